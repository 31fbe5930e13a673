// The ways a test's run of the program takes its lines, chosen in one place for every machine.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "filter/FilterRun.h"
#include "lifecycle/Lifecycle.h"

namespace sift::test {

// How the line reader takes lines: a short line that stands whole in the buffer straight from it, or
// every line through the staging area (which must give the same run).
enum class LinePath : std::uint8_t { wholeLinesFromTheBuffer, stagingOnly };

// Which loop carries the lines: the bulk line engine where it can, or the line-by-line loop alone
// (which must give the same run); or as the test program is run, see SetUpRun.
enum class LineEngine : std::uint8_t { asTheTestRunSays, bulk, lineByLine };

[[nodiscard]] constexpr LineEngine EngineOf(bool bulk) { return bulk ? LineEngine::bulk : LineEngine::lineByLine; }

struct RunWays {
    LinePath path = LinePath::wholeLinesFromTheBuffer;
    LineEngine engine = LineEngine::asTheTestRunSays;
};

// Sets a program's ways before its start-up. LineEngine::asTheTestRunSays takes the line-by-line
// loop when SIFT_TEST_FORCE_EXACT=1 (ctest runs the unit tests once more so, as exact.*), else what
// the build takes; it is read here, as each run is set up, so that no test changes another.
inline void SetUpRun(Program& program, RunWays ways) {
    program.files.wholeLineReads = ways.path == LinePath::wholeLinesFromTheBuffer;
    switch (ways.engine) {
        case LineEngine::asTheTestRunSays: {
            const char* exact = std::getenv("SIFT_TEST_FORCE_EXACT");
            program.filter.bulkLines = kBulkLinesByDefault && !(exact != nullptr && exact[0] == '1');
            break;
        }
        case LineEngine::bulk: program.filter.bulkLines = true; break;
        case LineEngine::lineByLine: program.filter.bulkLines = false; break;
    }
}

}  // namespace sift::test
