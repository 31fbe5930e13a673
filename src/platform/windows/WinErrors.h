// What a failing Win32 call is in DOS terms. The one translation of GetLastError(); nothing above
// the Windows machine ever sees a Win32 code.
#pragma once

#include <cstdint>

#include "platform/Dos.h"

namespace sift::platform::windows {

// The kind of DOS call that met the failure: a device failure is a read fault on a read and a
// write fault on anything that changes the file.
enum class WinCall : std::uint8_t { open, read, write };

enum class FailureKind : std::uint8_t {
    dosError,    // the call fails with `error`, extended error `extended`
    shortWrite,  // the call succeeds with fewer bytes than asked: the disk is full
    critical,    // interrupt 24h is raised with `critical`; failing, the call gives error 31
};

struct WinFailure {
    FailureKind kind = FailureKind::dosError;
    std::uint16_t error = dosError::kAccessDenied;
    std::uint16_t extended = dosError::kAccessDenied;
    std::uint8_t critical = 0;
};

[[nodiscard]] WinFailure TranslateWin32Error(std::uint32_t error, WinCall call);

// Another open of the file in this process, or one in another process that Windows' share modes
// refuse.
inline constexpr WinFailure kSharingViolation{FailureKind::dosError, dosError::kAccessDenied,
                                              extendedError::kSharingViolation, 0};

}  // namespace sift::platform::windows
