// The Windows build under Wine, where another Windows process can hold a file: SIFT_E2E_HOLDER
// names the holder program (hold_file.exe), started under the same runner as the program. These
// cases are the end-to-end harness's (e2e_tests, a host program), which tests/e2e/wine_e2e.sh runs
// against sift_nl.exe.
#include <chrono>
#include <thread>

#include "e2e/E2eSupport.h"

namespace {

using namespace sift::e2e;

// Waits until `file` holds `text`, at most half a minute (Wine may start its server first).
bool WaitFor(const fs::path& file, const std::string& text) {
    for (int i = 0; i < 600; ++i) {
        if (ReadFile(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Windows' share modes hold between processes: a nodelist.out that another program has open is
// refused as a sharing violation, and comes through untouched.
TEST(WindowsHost, OutputHeldByAnotherProcessIsRefused) {
    const char* holder = std::getenv("SIFT_E2E_HOLDER");
    if (holder == nullptr || *holder == '\0' || !UnderRunner()) GTEST_SKIP() << "no Windows holder process to start";
    TempDir dir;
    WriteFile(dir.Path() / "nodelist.199", "a\r\nvoxle\r\nb\r\n");
    WriteFile(dir.Path() / "nodelist.out", "held by another program");
    const std::string runner = std::getenv("SIFT_E2E_RUNNER");
    ASSERT_EQ(RunShell(dir.Path(), runner + " '" + fs::absolute(holder).string() +
                                       "' nodelist.out > .held 2> /dev/null < /dev/null &"),
              0);
    ASSERT_TRUE(WaitFor(dir.Path() / ".held", "held")) << "the holder did not open nodelist.out";

    const RunOutcome r = RunIn(dir.Path());
    WriteFile(dir.Path() / "release", "");
    EXPECT_TRUE(WaitFor(dir.Path() / ".held", "done"));

    EXPECT_EQ(r.exitCode, 70);
    const std::string head = "Working...\r\n\r\nPermission denied in module SIFT_NL  at address 0B2E:";
    EXPECT_EQ(r.stdoutText.substr(0, head.size()), head) << r.stdoutText;
    EXPECT_EQ(r.output, "held by another program");

    // Once it is let go, the same directory runs through.
    const RunOutcome after = RunIn(dir.Path());
    EXPECT_EQ(after.exitCode, 0);
    EXPECT_EQ(after.output, "a\r\nb\r\n");
}

}  // namespace

namespace {

// Standard output sent to the very file the run would write: Windows cannot always tell which file
// an inherited handle is (Wine tells no volume for it), and a file it cannot tell apart is taken
// for the same one, so both builds refuse the output alike.
TEST(WindowsHost, StandardOutputOntoTheOutputIsRefused) {
    TempDir dir;
    WriteFile(dir.Path() / "nodelist.199", "a\r\nvoxle\r\nb\r\n");
    EXPECT_EQ(RunShell(dir.Path(), kBinary + " > nodelist.out 2> .stderr < /dev/null"), 70);
    const std::string head = "Working...\r\n\r\nPermission denied in module SIFT_NL  at address 0B2E:";
    const std::string out = ReadFile(dir.Path() / "nodelist.out");
    EXPECT_EQ(out.substr(0, head.size()), head) << out;
    // Another file on standard output is no obstacle.
    const RunOutcome other = RunIn(dir.Path());
    EXPECT_EQ(other.exitCode, 0);
    EXPECT_EQ(other.output, "a\r\nb\r\n");
}

}  // namespace
