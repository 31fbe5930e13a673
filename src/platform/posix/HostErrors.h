// What a failing host call is in DOS terms. The one translation of errno; nothing above the host
// platform ever sees errno.
#pragma once

#include <cstdint>

#include "platform/HostFailure.h"

namespace sift::platform::posix {

// The kind of DOS call that met the failure: the same errno can mean different things to DOS
// depending on whether a file was being opened, read, changed or closed.
enum class HostCall : std::uint8_t { open, read, write, close };

[[nodiscard]] HostFailure TranslateErrno(int error, HostCall call);

}  // namespace sift::platform::posix
