// The frame around the filter run: start-up, the one exit sequence every end shares, and the fatal
// error report.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "filter/FilterRun.h"
#include "lifecycle/MessageTable.h"
#include "output/PrintedOutput.h"
#include "platform/Platform.h"
#include "runtime/StringStore.h"
#include "textfile/CriticalErrorHandler.h"
#include "textfile/FileChannel.h"

namespace sift {

// The machine state start-up changes, kept so that the exit puts back exactly what was changed.
struct SavedMachineState {
    bool handlersInstalled = false;
    std::uint32_t divideVector = 0;
    std::uint32_t overflowVector = 0;
    platform::CriticalErrorHandler* criticalHandler = nullptr;

    bool vectorsSaved = false;
    std::uint8_t equipmentByte = 0;
    std::uint32_t timerTickVector = 0;  // 1Ch
    std::uint32_t spareVectorEF = 0;
    std::uint32_t spareVectorF0 = 0;

    bool breakChanged = false;
    bool floatingPointStarted = false;
};

struct RunState {
    MessageCode errorCode = 0;
    bool savedBreakSetting = true;
    bool stdoutNotConsole = false;
    bool stdinNotConsole = false;
    bool mainLevelSet = false;
    std::uint32_t sharedAreaBytes = 0;
    SavedMachineState saved;
};

// Every record of one process.
struct Program {
    explicit Program(platform::Platform& platformRef)
        : dos(platformRef), files(platformRef, store), out(platformRef, files, store), critical(files) {}

    platform::Platform& dos;
    StringStore store;
    TextFiles files;
    PrintedOutput out;
    SystemCriticalErrorHandler critical;
    FilterRunState filter;
    RunState run;
};

// The process entry: start-up, the filter run once, and the exit. Gives back the exit code the
// platform has been told.
[[nodiscard]] int StartUp(platform::Platform& platform);
// The same over records made beforehand, which tests set up first (the way lines are read, say).
[[nodiscard]] int StartUp(Program& p);

// Start-up's "Out of memory" where not even the machine found the memory it takes at start: the
// report, written through `write` as any start-up failure's is, and the exit code to end with.
// Nothing has been changed yet, so nothing is put back.
using WriteBytes = void (*)(std::span<const std::uint8_t> bytes);
[[nodiscard]] int StartupWithoutMemory(WriteBytes write);

}  // namespace sift
