// What a failing host call is in DOS terms. The one translation of errno; nothing above the host
// platform ever sees errno.
#pragma once

#include <cstdint>

#include "platform/Dos.h"

namespace sift::platform::posix {

// The kind of DOS call that met the failure: the same errno can mean different things to DOS
// depending on whether a file was being opened, read or changed.
enum class HostCall : std::uint8_t { open, read, write };

enum class FailureKind : std::uint8_t {
    dosError,    // the call fails with `error`, extended error `extended`
    shortWrite,  // the call succeeds with fewer bytes than asked: the disk is full
    critical,    // interrupt 24h is raised with `critical`; failing, the call gives error 31
};

struct HostFailure {
    FailureKind kind = FailureKind::dosError;
    std::uint16_t error = dosError::kAccessDenied;
    std::uint16_t extended = dosError::kAccessDenied;
    std::uint8_t critical = 0;
};

[[nodiscard]] HostFailure TranslateErrno(int error, HostCall call);

// Another open of the file in this process, or a lock held by another one.
inline constexpr HostFailure kSharingViolation{FailureKind::dosError, dosError::kAccessDenied,
                                               extendedError::kSharingViolation, 0};

}  // namespace sift::platform::posix
