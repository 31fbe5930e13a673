// The bulk line engine, the program's fast path: the filter run's loop carried out for runs of
// ordinary lines straight from the input channel's buffer, or from the input where the machine
// holds it in memory, with every DOS call where the line-by-line loop makes it.
//
// A line is ordinary when it stands whole in the input buffer, ends with CR LF, holds no NUL, no
// 0x1A and no lone LF, and is short enough that the store cannot run out of room for it (see
// BulkLines.cpp). Every other line, a character device on either side, and the end of the input are
// left to the line-by-line loop in FilterRun.cpp, which is the reference for what the engine does:
// RunBulkLines returns to it at a line start, with everything as the loop would hold it there.
//
// The engine keeps the filter's part (the drop test, the counts, the messages, the line in the
// store); the channels' buffers are the text file floor's, reached through LineRuns, and the calls
// in place the machine's, reached through that too.
#pragma once

#include "filter/FilterRun.h"

namespace sift {

// The longest line the engine takes when the texts have `textRoom` bytes of the store to themselves.
[[nodiscard]] std::uint32_t BulkLineLimit(std::uint32_t textRoom);

// Carries out the loop, from the end test on, for as many lines as the engine takes, and returns
// before the first one it does not take, with the run, the store and both channels as the loop
// would hold them there. Raises what the loop would raise, at the same DOS call.
void RunBulkLines(FilterRunState& run, StringStore& store, TextFiles& files, PrintedOutput& out);

}  // namespace sift
