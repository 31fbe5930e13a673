// The frame around the filter run: start-up, the one exit sequence every end shares, and the fatal
// error report.
#pragma once

#include <cstdint>

#include "filter/FilterRun.h"
#include "filter/StringStore.h"
#include "lifecycle/MessageTable.h"
#include "output/PrintedOutput.h"
#include "platform/Platform.h"
#include "textfile/FileChannel.h"

namespace sift {

struct RunState {
    MessageCode errorCode = 0;
    bool savedBreakSetting = true;
    bool stdoutNotConsole = false;
    bool stdinNotConsole = false;
    bool breakChanged = false;
    std::uint8_t lastError = 0;
};

// Every record of one process.
struct Program {
    explicit Program(platform::Platform& platformRef)
        : dos(platformRef), files(platformRef, store), out(platformRef, files, store) {}

    platform::Platform& dos;
    StringStore store;
    TextFiles files;
    PrintedOutput out;
    FilterRunState filter;
    RunState run;
};

// The process entry. Runs the filter once and gives back the exit code that the platform has
// already been told through EndProcess.
[[nodiscard]] int StartUp(platform::Platform& platform);

}  // namespace sift
