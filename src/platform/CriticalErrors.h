// How a machine's file services put a critical error met inside a host call to interrupt 24h.
#pragma once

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

}  // namespace sift::platform
