#include "CommandLine.h"
#include "lifecycle/Lifecycle.h"
#if defined(_WIN32)
#include "platform/windows/WinPlatform.h"
#else
#include "platform/posix/HostPlatform.h"
#endif

int main(int argc, char* argv[]) {
    // Answered before the machine is made: an answer opens no file and leaves the screen alone.
    if (const std::optional<int> answered = sift::AnswerCommandLine(argc, argv)) return *answered;
#if defined(_WIN32)
    sift::platform::windows::WinPlatform host;
#else
    sift::platform::posix::HostPlatform host;
#endif
    return sift::StartUp(host);
}
