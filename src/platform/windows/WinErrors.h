// What a failing Win32 call is in DOS terms. The one translation of GetLastError(); nothing above
// the Windows machine ever sees a Win32 code.
#pragma once

#include <cstdint>

#include "platform/HostFailure.h"

namespace sift::platform::windows {

// The kind of DOS call that met the failure: a device failure is a read fault on a read and a
// write fault on anything that changes the file; a close has no bytes left to shorten.
enum class WinCall : std::uint8_t { open, read, write, close };

[[nodiscard]] HostFailure TranslateWin32Error(std::uint32_t error, WinCall call);

}  // namespace sift::platform::windows
