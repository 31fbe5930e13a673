#include <new>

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
    try {
        // The machine and the program's records take all their memory here, before the console or
        // any setting is touched; nothing allocates later in the run.
        sift::platform::windows::WinPlatform host;
        sift::Program program(host);
        return sift::StartUp(program);
    } catch (const std::bad_alloc&) {
        return sift::StartupWithoutMemory(sift::platform::windows::WriteStandardOutput);
    }
#else
    using sift::platform::posix::HostPlatform;
    if (!HostPlatform::StartupMemoryAvailable(sift::StringStore::kAreaBytes)) {
        return sift::StartupWithoutMemory(sift::platform::posix::WriteStandardOutput);
    }
    try {
        // The machine and the program's records take all their memory here, before the terminal or
        // any setting is touched, a signal handler included; nothing allocates later in the run.
        HostPlatform host(
            sift::platform::posix::HostOptions{.rootDirectory = ".", .signalsAtOnce = false, .endsTheProcess = true});
        sift::Program program(host);
        host.TakeSignals();
        return sift::StartUp(program);
    } catch (const std::bad_alloc&) {
        return sift::StartupWithoutMemory(sift::platform::posix::WriteStandardOutput);
    }
#endif
}
