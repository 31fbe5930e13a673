// The filter run: one pass that copies every line of nodelist.199 to nodelist.out unless it holds
// the drop key, reporting each dropped line and, at the end, the counts.
#pragma once

#include <cstdint>
#include <string_view>

#include "output/PrintedOutput.h"
#include "runtime/StringStore.h"
#include "textfile/FileChannel.h"

namespace sift {

// The steps of the main routine, each marking the place just after its call. A failure is
// reported at the step that led to it.
enum class MainStep : std::uint8_t {
    start,
    clearScreen,
    printWorking,
    openInput,
    openOutput,
    testEnd,
    readLine,
    testLine,
    printDropped,
    selectOutput,
    printKept,
    closeInput,
    closeOutput,
    summary,
    printSummary,
    end,
};

// The channels the pass opens nodelist.199 and nodelist.out on, and the key of the lines it drops.
inline constexpr std::int16_t kInputChannel = 1;
inline constexpr std::int16_t kOutputChannel = 2;
inline constexpr std::string_view kDropKey = "VOXLE";

// Counts are 64 bits, so that no count wraps on a long nodelist.
using LineCount = std::int64_t;

// Whether a run carries out runs of ordinary lines in bulk (BulkLines.h) unless it is told
// otherwise: yes, but in a build that keeps to the line-by-line loop (SIFT_FORCE_EXACT).
#if defined(SIFT_FORCE_EXACT)
inline constexpr bool kBulkLinesByDefault = false;
#else
inline constexpr bool kBulkLinesByDefault = true;
#endif

struct FilterRunState {
    LineCount linesRead = 0;
    LineCount linesDropped = 0;
    LineCount linesWritten = 0;
    TextVariable currentLine{0};
    MainStep step = MainStep::start;
    // Runs of ordinary lines through the bulk line engine, or every line through the line-by-line
    // loop, which must give the same run; tests set it to run their cases both ways.
    bool bulkLines = kBulkLinesByDefault;
};

// Prints "Dropped line " and the line's number on the screen.
void PrintDropMessage(StringStore& store, PrintedOutput& out, LineCount lineNumber);

// Runs the whole pass. Returns at its normal end, after the summary line; every failure is raised.
void FilterRun(FilterRunState& run, StringStore& store, TextFiles& files, PrintedOutput& out);

}  // namespace sift
