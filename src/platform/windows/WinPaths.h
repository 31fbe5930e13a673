// DOS full paths named on Windows: drive C: is the directory the program started in. Windows finds
// names without regard to case itself, so a name is given in lower case: an existing file of any
// spelling is found, and a file that must be created gets its name in lower case.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/windows/WinErrors.h"

namespace sift::platform::windows {

struct WidePath {
    bool failed = false;
    HostFailure failure;  // when failed
    std::wstring path;   // the root joined with the components
};

// `root` is the start directory without a trailing backslash; `dosPath` is a full DOS path
// without its zero byte: "C:\NODELIST.199", "C:\SUB\X.OUT".
[[nodiscard]] WidePath WindowsPathOf(const std::wstring& root, std::span<const std::uint8_t> dosPath);

}  // namespace sift::platform::windows
