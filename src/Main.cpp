#include "CommandLine.h"
#include "lifecycle/Lifecycle.h"
#include "platform/posix/HostPlatform.h"

int main(int argc, char* argv[]) {
    // Answered before the machine is made: an answer opens no file and leaves the screen alone.
    if (const std::optional<int> answered = sift::AnswerCommandLine(argc, argv)) return *answered;
    sift::platform::posix::HostPlatform host;
    return sift::StartUp(host);
}
