/*
 * Runs the whole filter on the simulated machine and compares what it leaves behind: the exit
 * code, the messages and the output file. Where only the input matters, RunOnInput does the
 * setting up; tests that look at handles, written paths or the screen keep the machine and call
 * RunProgram on it. The cases go from which lines are dropped and how they are counted to failures
 * at the open and in mid-read, then to runs at the console.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/SimRun.h"

namespace sift {
namespace {

using test::RunOnInput;

// The wording does not change with the number, so a count of one still reads "1 lines".
std::string Summary(long long read, long long wrote, long long dropped) {
    return "Read " + std::to_string(read) + " lines, wrote " + std::to_string(wrote) + " lines, dropped " +
           std::to_string(dropped) + " lines.\r\n";
}

TEST(FilterRun, EmptyInputGivesAnEmptyOutputAndZeroCounts) {
    auto machine = test::NewMachine();
    machine->PutFile(test::kInputPath, "");
    // An output left from an earlier run must be emptied even when no line is written to it.
    machine->PutFile(test::kOutputPath, "old contents that must go");
    const auto r = test::RunProgram(*machine);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stdoutText, "Working...\r\n" + Summary(0, 0, 0));
    EXPECT_EQ(r.output, "");
}

TEST(FilterRun, ThreeLinesWithTheKeyInTheSecond) {
    // The closing 0x1A is the end mark and not a fourth line, so the count read stays 3.
    const auto r = RunOnInput("1,first\r\n2,Voxle\r\n3,third\r\n\x1A");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stdoutText, "Working...\r\nDropped line 2\r\n" + Summary(3, 2, 1));
    EXPECT_EQ(r.output, "1,first\r\n3,third\r\n");
}

TEST(FilterRun, WhichLinesAreDropped) {
    struct Case {
        std::string line;
        bool dropped;
    };
    // The key is found in any case and anywhere in a line, but must be unbroken: the last two rows
    // put its halves on neighbouring lines, and both are kept.
    const Case cases[] = {
        {"VOXLE at the start", true},
        {"at the end VOXLE", true},
        {"voxle", true},
        {"vOxLe", true},
        {"VOX LE", false},
        {"VOXL", false},
        {"", false},
        {"VOXLEVOXLE", true},
        {"V0XLE", false},
        {"Node,123,Voxle_BBS,Town,Sysop,1-2-3,9600,CM", true},
        {"split VOX", false},
        {"LE split", false},
    };
    std::string input;
    std::string kept;
    std::string messages = "Working...\r\n";
    int n = 0;
    int dropped = 0;
    for (const auto& c : cases) {
        ++n;
        input += c.line + "\r\n";
        if (c.dropped) {
            ++dropped;
            messages += "Dropped line " + std::to_string(n) + "\r\n";
        } else {
            kept += c.line + "\r\n";
        }
    }
    const auto r = RunOnInput(input);
    EXPECT_EQ(r.output, kept) << "lines are written as read, in their own case";
    EXPECT_EQ(r.stdoutText, messages + Summary(n, n - dropped, dropped));
}

TEST(FilterRun, CountsDoNotWrap) {
    std::string input;
    // 32768 is one more than a signed 16-bit number can hold, so a narrow counter would show in
    // the message as well as in the totals 40000 and 39999.
    for (int i = 1; i <= 40000; ++i) input += (i == 32768 ? "x voxle\r\n" : "line\r\n");
    const auto r = RunOnInput(input);
    EXPECT_EQ(r.stdoutText, "Working...\r\nDropped line 32768\r\n" + Summary(40000, 39999, 1));
}

// The input is opened before the output is touched. Were the order turned round, a missing input
// would cost the user the old output.
TEST(FilterRun, MissingInputIsReportedAndLeavesTheOutputAlone) {
    auto machine = test::NewMachine();
    machine->PutFile(test::kOutputPath, "keep me");
    const auto r = test::RunProgram(*machine);
    EXPECT_EQ(r.exitCode, 53);
    EXPECT_EQ(r.stdoutText, "Working...\r\n\r\nFile not found in module SIFT_NL  at address 0B2E:0034\r\n");
    EXPECT_EQ(r.output, "keep me");
    EXPECT_TRUE(machine->WrittenPaths().empty());
    EXPECT_EQ(machine->OpenFileHandles(), 0u);
}

TEST(FilterRun, ReadFailureStillWritesTheBufferedLines) {
    // Find the second read of the input and fail it: the lines before are in the output.
    std::string input;
    // Ten lines of 13 bytes and ninety of 14 make 1390 bytes, more than one 512-byte block, so
    // there is a second read to fail. None holds the key.
    for (int i = 0; i < 100; ++i) input += "kept line " + std::to_string(i) + "\r\n";
    test::FaultLoop loop(test::MachineWithInput(input));
    // The call's number comes from a run without faults and holds for the faulted one, since both
    // do the same up to that call. Zero means no such call was found.
    const std::uint64_t secondRead =
        test::FindCall(loop.CleanMachine(), test::OfKind(platform::sim::CallKind::readFile), 0, 2);
    ASSERT_NE(secondRead, 0u);

    const auto r =
        loop.RunWith({{secondRead, platform::sim::FaultEffect::dosError, platform::dosError::kAccessDenied}});
    auto* machine = &loop.Machine();
    EXPECT_EQ(r.exitCode, 75);
    EXPECT_NE(r.stdoutText.find("\r\n\r\nPath/File access error in module SIFT_NL  at address 0B2E:"),
              std::string::npos)
        << test::Escaped(r.stdoutText);
    EXPECT_EQ(r.stdoutText.find("Read "), std::string::npos) << "no summary after a failure";
    ASSERT_TRUE(r.output.has_value());
    EXPECT_FALSE(r.output->empty());
    // Only a prefix is asked for, so the test does not fix how many lines had been buffered.
    EXPECT_EQ(input.compare(0, r.output->size(), *r.output), 0) << "the output is a prefix of the input's kept lines";
    EXPECT_EQ(machine->OpenFileHandles(), 0u);
}

TEST(FilterRun, ConsoleRunShowsTheMessagesAndGivesTheCursorBack) {
    platform::sim::SimConfig config;
    config.stdoutIs = platform::sim::StdStream::console;
    config.stdinIs = platform::sim::StdStream::console;
    auto machine = test::NewMachine(config);
    machine->PutFile(test::kInputPath, "a\r\nvoxle\r\nc\r\n");
    const auto r = test::RunProgram(*machine);
    EXPECT_EQ(r.exitCode, 0);
    // With standard output at the console nothing is captured as text; the messages are read from
    // the screen rows instead.
    EXPECT_EQ(r.stdoutText, "");
    const auto rows = test::ScreenRows(machine->Pc());
    EXPECT_EQ(rows[0], "Working...");
    EXPECT_EQ(rows[1], "Dropped line 2");
    EXPECT_EQ(rows[2], "Read 3 lines, wrote 2 lines, dropped 1 lines.");
    // Rows count from 0: three messages fill rows 0 to 2, and the cursor waits at the start of the
    // next.
    EXPECT_EQ(machine->Pc().CursorRow(0), 3);
    EXPECT_EQ(machine->Pc().CursorColumn(0), 0);
    EXPECT_FALSE(machine->Pc().CursorHidden());
    EXPECT_FALSE(machine->WaitedForKey());
    EXPECT_TRUE(machine->BreakChecking()) << "put back at exit";
}

TEST(FilterRun, FailureAtTheConsoleAsksForAKey) {
    platform::sim::SimConfig config;
    config.stdoutIs = platform::sim::StdStream::console;
    config.stdinIs = platform::sim::StdStream::console;
    auto machine = test::NewMachine(config);
    // No input file is put on the machine, so the run fails with error 53. The "x" is typed before
    // the prompt, the space arrives while it waits.
    machine->TypeAhead("x");
    machine->KeysWhenWaiting(" ");
    const auto r = test::RunProgram(*machine);
    EXPECT_EQ(r.exitCode, 53);
    const auto rows = test::ScreenRows(machine->Pc());
    EXPECT_EQ(rows[0], "Working...");
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2], "File not found in module SIFT_NL  at address 0B2E:0034");
    EXPECT_EQ(rows[3], "");
    EXPECT_EQ(rows[4], "Hit any key to return to system");
    EXPECT_TRUE(machine->KeyAnsweredWait());
}

}  // namespace
}  // namespace sift
