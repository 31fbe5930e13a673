// The one place where a host call interrupted by a signal is made again: DOS never sees EINTR.
#pragma once

#include <cerrno>

namespace sift::platform::posix {

// What the program must do on its own flow once a signal has broken into a call (a redraw after a
// stop or a resize); told before the call is made again.
void AfterInterruptedCall();

// For calls that return -1 and set errno. Not for close(2): Linux has released the descriptor even
// when close reports EINTR, so closing again could close a descriptor opened meanwhile.
template <typename Call>
[[nodiscard]] auto RetryAfterSignal(Call&& call) -> decltype(call()) {
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR) return result;
        AfterInterruptedCall();
    }
}

}  // namespace sift::platform::posix
