#include "platform/windows/WinPaths.h"

#include <windows.h>

#include "platform/Cp437.h"

namespace sift::platform::windows {
namespace {

constexpr std::uint8_t kCurrentDrive = 'C';

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
constexpr std::wstring_view kUncPrefix = L"\\\\?\\UNC\\";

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

std::wstring LongFormOf(std::wstring_view fullPath) {
    std::wstring result;
    if (fullPath.starts_with(kLongPrefix) || fullPath.starts_with(kDevicePrefix)) {
        result = fullPath;
    } else if (fullPath.size() >= 2 && fullPath[0] == L'\\' && fullPath[1] == L'\\') {
        result = kUncPrefix;
        result.append(fullPath.substr(2));
    } else {
        result = kLongPrefix;
        result.append(fullPath);
    }
    // The root of a drive comes with its backslash, every other directory without.
    while (!result.empty() && result.back() == L'\\') result.pop_back();
    return result;
}

std::wstring LongRootOf(const std::wstring& directory) {
    const DWORD size = GetFullPathNameW(directory.c_str(), 0, nullptr, nullptr);
    if (size == 0) return LongFormOf(directory);
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(directory.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return LongFormOf(directory);
    full.resize(length);
    return LongFormOf(full);
}

WidePath WindowsPathOf(std::wstring_view root, std::span<const std::uint8_t> dosPath, std::span<wchar_t> out) {
    if (dosPath.size() > kMaxFullPath) return Failed(dosError::kPathNotFound);
    // Each byte of the DOS path gives at most one character; the zero is the last.
    if (root.size() + dosPath.size() + 2 > out.size()) return Failed(dosError::kPathNotFound);
    std::basic_string_view<std::uint8_t> rest(dosPath.data(), dosPath.size());

    if (rest.size() >= 2 && rest[1] == ':') {
        if ((rest[0] & 0xDF) != kCurrentDrive) return Failed(dosError::kPathNotFound);
        rest.remove_prefix(2);
    }
    // The current directory of C: is its root, so a relative path starts there too.
    if (!rest.empty() && IsSeparator(rest[0])) rest.remove_prefix(1);

    std::size_t length = root.copy(out.data(), root.size());
    for (;;) {
        std::size_t end = 0;
        while (end < rest.size() && !IsSeparator(rest[end])) ++end;
        auto component = rest.substr(0, end);
        const bool last = end == rest.size();
        if (component.empty()) return Failed(dosError::kPathNotFound);
        const bool dot = component.size() == 1 && component[0] == '.';
        const bool dotDot = component.size() == 2 && component[0] == '.' && component[1] == '.';
        // Trailing dots and blanks name no other file, as DOS and Windows' short form have it;
        // the long form would keep them.
        if (!dot && !dotDot) {
            while (!component.empty() && (component.back() == '.' || component.back() == ' '))
                component.remove_suffix(1);
            if (component.empty()) return Failed(last ? dosError::kFileNotFound : dosError::kPathNotFound);
        }
        // Full paths come folded; ".." would leave the drive, and a last "." names no file. The
        // long form is not normalized by Windows, so neither may reach it.
        if (dotDot || (dot && last)) {
            return Failed(dosError::kPathNotFound);
        }
        if (!dot) {
            out[length++] = L'\\';
            for (const std::uint8_t c : component) {
                if (Forbidden(c)) return Failed(last ? dosError::kFileNotFound : dosError::kPathNotFound);
                out[length++] = WideOf(c);
            }
        }
        if (last) {
            out[length] = L'\0';
            WidePath result;
            result.length = length;
            return result;
        }
        rest.remove_prefix(end + 1);
    }
}

}  // namespace sift::platform::windows
