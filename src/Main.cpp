#include "lifecycle/Lifecycle.h"
#if defined(_WIN32)
#include "platform/windows/WinPlatform.h"
#else
#include "platform/posix/HostPlatform.h"
#endif

int main() {
#if defined(_WIN32)
    sift::platform::windows::WinPlatform host;
#else
    sift::platform::posix::HostPlatform host;
#endif
    return sift::StartUp(host);
}
