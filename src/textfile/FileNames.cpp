#include "textfile/FileNames.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/Ascii.h"
#include "runtime/RunError.h"

namespace sift {
namespace {

// Each entry must be four upper-case characters: the comparison reads exactly four and folds only
// the caller's name.
constexpr std::string_view kDeviceNames[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"};
constexpr std::string_view kForbidden = "\"+,:;<=>[]|";

bool IsSeparator(std::uint8_t b) { return b == '\\' || b == '/'; }

bool IsForbidden(std::uint8_t b) { return b < 0x20 || kForbidden.find(static_cast<char>(b)) != std::string_view::npos; }

// Components are gathered behind "X:" with a backslash before each.
class PathBuilder {
public:
    explicit PathBuilder(std::uint8_t driveLetter) {
        path_.bytes[0] = driveLetter;
        path_.bytes[1] = ':';
        path_.length = 2;
    }

    void AddComponent(std::span<const std::uint8_t> component) {
        if (component.empty()) return;
        if (component.size() == 1 && component[0] == '.') return;
        if (component.size() == 2 && component[0] == '.' && component[1] == '.') {
            if (path_.length == 2) RaiseRunError(runError::kBadFileName);  // above the root
            while (path_.bytes[path_.length - 1] != '\\') --path_.length;
            --path_.length;
            return;
        }
        // Counts the new backslash and component, but not the zero byte that Finish adds beyond
        // the length.
        if (path_.length + 1 + component.size() > kMaxFullPath) RaiseRunError(runError::kBadFileName);
        path_.bytes[path_.length++] = '\\';
        for (std::uint8_t b : component) path_.bytes[path_.length++] = ascii::ToUpper(b);
    }

    [[nodiscard]] FullPath Finish() {
        // With no components left, the bare drive becomes its root, as in C:\.
        if (path_.length == 2) path_.bytes[path_.length++] = '\\';
        path_.bytes[path_.length] = 0;
        return path_;
    }

private:
    FullPath path_;
};

// Splits on both separators and hands each component to the builder.
void AddComponents(PathBuilder& builder, std::span<const std::uint8_t> rest, bool checkCharacters) {
    std::size_t start = 0;
    // Runs one step past the last byte so that the final component, which has no separator behind
    // it, is handed over too. Leading or doubled separators give empty components, which the
    // builder drops.
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || IsSeparator(rest[i])) {
            builder.AddComponent(rest.subspan(start, i - start));
            start = i + 1;
        } else if (checkCharacters && IsForbidden(rest[i])) {
            RaiseRunError(runError::kBadFileName);
        }
    }
}

}  // namespace

bool IsDeviceName(std::span<const std::uint8_t> name) {
    if (name.size() < 5 || name[4] != ':') return false;
    for (std::string_view device : kDeviceNames) {
        bool same = true;
        for (std::size_t i = 0; i < 4 && same; ++i)
            same = ascii::ToUpper(name[i]) == static_cast<std::uint8_t>(device[i]);
        if (same) return true;
    }
    return false;
}

FullPath ResolveFileName(platform::Platform& dos, std::span<const std::uint8_t> name) {
    std::uint8_t drive = 0;  // 0 for A:
    if (name.size() >= 2 && name[1] == ':') {
        drive = static_cast<std::uint8_t>(ascii::ToUpper(name[0]) - 'A');
        name = name.subspan(2);
    } else {
        drive = dos.GetCurrentDrive();
    }
    PathBuilder builder(static_cast<std::uint8_t>('A' + drive));
    if (name.empty() || !IsSeparator(name[0])) {
        std::array<std::uint8_t, 64> directory{};
        const auto result = dos.GetCurrentDirectory(static_cast<std::uint8_t>(drive + 1), directory);
        if (!result.Ok()) RaiseRunError(runError::kDeviceUnavailable);
        const auto length = static_cast<std::size_t>(std::find(directory.begin(), directory.end(), std::uint8_t{0}) -
                                                     directory.begin());
        AddComponents(builder, std::span<const std::uint8_t>(directory.data(), length), false);
    }
    AddComponents(builder, name, true);
    FullPath path = builder.Finish();
    const auto text = path.Text();
    if (std::any_of(text.begin(), text.end(), [](std::uint8_t b) { return b == '*' || b == '?'; })) {
        RaiseRunError(runError::kBadFileName);
    }
    return path;
}

}  // namespace sift
