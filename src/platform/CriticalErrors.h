// How a machine's file services put a critical error met inside a host call to interrupt 24h.
#pragma once

#include <cstdint>

#include "platform/Dos.h"

namespace sift::platform {

// Where a critical error met inside a file call goes: interrupt 24h of the platform. Told also
// before a read that may wait for its data (a pipe, a terminal or console), so that what the
// display holds is shown while the program waits.
class CriticalErrorSink {
public:
    virtual CriticalErrorAction OnHostCriticalError(const CriticalErrorInfo& info) = 0;
    virtual void BeforeReadThatMayWait() {}

protected:
    ~CriticalErrorSink() = default;
};

// Puts critical error `code` to `sink`, met on a character device or (also for an open) a disk
// file, and gives its answer. The extended error is set first, since the handler asks for it
// while it runs; `raising` counts the handlers running, so that a handle closed by one is not
// given out again while a call on it still waits for the answer.
[[nodiscard]] CriticalErrorAction RaiseCriticalError(CriticalErrorSink& sink, std::uint8_t code, bool characterDevice,
                                                     std::uint16_t& extendedError, int& raising);

}  // namespace sift::platform
