#include "platform/posix/UniqueFd.h"

#include <unistd.h>

namespace sift::platform::posix {

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0) static_cast<void>(::close(fd_));  // nothing is pending on a descriptor closed here
    fd_ = fd;
}

}  // namespace sift::platform::posix
