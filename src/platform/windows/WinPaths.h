// DOS full paths named on Windows: drive C: is the directory the program started in. Windows finds
// names without regard to case itself, so a name is given in lower case: an existing file of any
// spelling is found, and a file that must be created gets its name in lower case.
//
// Every path is given to the wide file functions in the long form ("\\?\C:\...", or
// "\\?\UNC\server\share\..." below a UNC start directory), which Windows takes at any length
// whatever its long-path setting, so the program works in every directory it can be started in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/windows/WinErrors.h"

namespace sift::platform::windows {

// The longest path the wide file functions take, in characters, with its terminating zero.
inline constexpr std::size_t kMaxWidePath = 32768;

// `fullPath` (a normalized absolute path, as GetFullPathNameW gives it) in the long form, without a
// trailing backslash. A path already in a form Windows does not normalize ("\\?\", "\\.\") is kept.
[[nodiscard]] std::wstring LongFormOf(std::wstring_view fullPath);

// The long form of `directory` (relative or absolute, any separators) made absolute and normalized
// by Windows; the directory as given when Windows cannot.
[[nodiscard]] std::wstring LongRootOf(const std::wstring& directory);

struct WidePath {
    bool failed = false;
    HostFailure failure;     // when failed
    std::size_t length = 0;  // of the path written into the buffer, before its zero
};

// Writes the Windows path of `dosPath` (a full DOS path without its zero byte: "C:\NODELIST.199",
// "C:\SUB\X.OUT") below `root` (LongRootOf's answer) into `out`, zero-terminated. A path that
// does not fit is "path not found", as a name too long is on Linux.
[[nodiscard]] WidePath WindowsPathOf(std::wstring_view root, std::span<const std::uint8_t> dosPath,
                                     std::span<wchar_t> out);

}  // namespace sift::platform::windows
