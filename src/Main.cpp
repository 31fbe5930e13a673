#include "lifecycle/Lifecycle.h"
#include "platform/posix/HostPlatform.h"

int main() {
    sift::platform::posix::HostPlatform host;
    return sift::StartUp(host);
}
