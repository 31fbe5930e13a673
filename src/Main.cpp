#include "lifecycle/Lifecycle.h"
#include "platform/host/HostPlatform.h"

int main() {
    sift::platform::host::HostPlatform host;
    return sift::StartUp(host);
}
