#include "platform/windows/WinPaths.h"

#include <string_view>

#include "platform/Cp437.h"

namespace sift::platform::windows {
namespace {

constexpr std::uint8_t kCurrentDrive = 'C';

constexpr bool IsSeparator(std::uint8_t c) { return c == '\\' || c == '/'; }

// Bytes that Windows would read as a pattern, a stream or a device path, never part of a DOS name.
constexpr bool Forbidden(std::uint8_t c) {
    return c < 0x20 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
}

wchar_t WideOf(std::uint8_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<wchar_t>(c + ('a' - 'A'));
    if (c < 0x80) return static_cast<wchar_t>(c);
    return static_cast<wchar_t>(Cp437CodePoint(c));
}

WidePath Failed(std::uint16_t error) {
    WidePath failed;
    failed.failed = true;
    failed.failure = HostFailure{FailureKind::dosError, error, error, 0};
    return failed;
}

}  // namespace

WidePath WindowsPathOf(const std::wstring& root, std::span<const std::uint8_t> dosPath) {
    if (dosPath.size() > kMaxFullPath) return Failed(dosError::kPathNotFound);
    std::basic_string_view<std::uint8_t> rest(dosPath.data(), dosPath.size());

    if (rest.size() >= 2 && rest[1] == ':') {
        if ((rest[0] & 0xDF) != kCurrentDrive) return Failed(dosError::kPathNotFound);
        rest.remove_prefix(2);
    }
    // The current directory of C: is its root, so a relative path starts there too.
    if (!rest.empty() && IsSeparator(rest[0])) rest.remove_prefix(1);

    WidePath result;
    result.path = root;
    for (;;) {
        std::size_t end = 0;
        while (end < rest.size() && !IsSeparator(rest[end])) ++end;
        const auto component = rest.substr(0, end);
        const bool last = end == rest.size();
        if (component.empty()) return Failed(dosError::kPathNotFound);
        const bool dot = component.size() == 1 && component[0] == '.';
        // Full paths come folded; ".." would leave the drive, and a last "." names no file.
        if ((component.size() == 2 && component[0] == '.' && component[1] == '.') || (dot && last)) {
            return Failed(dosError::kPathNotFound);
        }
        if (!dot) {
            result.path.push_back(L'\\');
            for (const std::uint8_t c : component) {
                if (Forbidden(c)) return Failed(last ? dosError::kFileNotFound : dosError::kPathNotFound);
                result.path.push_back(WideOf(c));
            }
        }
        if (last) return result;
        rest.remove_prefix(end + 1);
    }
}

}  // namespace sift::platform::windows
