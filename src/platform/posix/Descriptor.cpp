#include "platform/posix/Descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace sift::platform::posix {

int Descriptor::Close() {
    const bool owned = Owns();
    const int fd = fd_;
    Forget();
    if (!owned) return 0;
    return ::close(fd) == 0 ? 0 : errno;
}

void Descriptor::Reset() { static_cast<void>(Close()); }  // nothing is pending on a descriptor let go here

}  // namespace sift::platform::posix
