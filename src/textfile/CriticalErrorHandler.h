// The program's own handler of the DOS critical-error interrupt: it never retries and never asks
// the operator; it abandons the DOS call and raises the run error its table gives.
#pragma once

#include "platform/Platform.h"
#include "textfile/FileChannel.h"

namespace sift {

class SystemCriticalErrorHandler final : public platform::CriticalErrorHandler {
public:
    explicit SystemCriticalErrorHandler(TextFiles& files) : files_(files) {}

    platform::CriticalErrorAction OnCriticalError(const platform::CriticalErrorInfo& info) override;

private:
    TextFiles& files_;
    bool resettingDisk_ = false;
};

// The run error of a critical error, by the first row of the table that applies.
[[nodiscard]] std::uint8_t CriticalErrorToRunError(const platform::CriticalErrorInfo& info, bool sharingOrLock);

}  // namespace sift
