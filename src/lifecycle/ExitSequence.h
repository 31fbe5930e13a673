// Every way the process ends: the normal end, a run error, a start-up failure, a low-level fault.
#pragma once

#include <cstdint>

#include "lifecycle/Lifecycle.h"
#include "runtime/RunError.h"

namespace sift {

// errorCode 0 and the exit sequence with exit code 0.
[[nodiscard]] int EndRun(Program& p);

// The report of a run error, then the exit sequence with the error's number as the exit code.
[[nodiscard]] int RaiseAndExit(Program& p, const RunError& error);

// CR LF, the message, CR LF; exit code 1 for the DOS version, 7 for memory.
[[nodiscard]] int StartupFailure(Program& p, MessageCode code);

// The lead-in, the fault's text, and the exit sequence with exit code 255.
[[nodiscard]] int LowLevelFault(Program& p, MessageCode code);

}  // namespace sift
