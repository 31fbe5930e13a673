/*
 * Runs the program on the simulated machine to check how it begins and ends. Start-up tests the
 * DOS version, the memory and the floating-point support, and a failure there stops the run before
 * a file is opened. Later errors go through the exit sequence, which reports them, writes out
 * buffered lines, asks for a key when both standard handles are the console, and puts back what
 * start-up changed. The last tests look at the message table behind the reports and at the address
 * that tells one failing step from another.
 */
#include <gtest/gtest.h>

#include <string>

#include "lifecycle/MessageTable.h"
#include "support/SimRun.h"

namespace sift {
namespace {

using platform::sim::CallKind;
using platform::sim::SimConfig;
using platform::sim::StdStream;

// Both handles are set because the key prompt appears only when input and output are both the
// console.
SimConfig ConsoleConfig() {
    SimConfig c;
    c.stdoutIs = StdStream::console;
    c.stdinIs = StdStream::console;
    return c;
}

std::string Text(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(StartUp, FailuresBeforeTheRun) {
    struct Case {
        const char* name;
        platform::DosVersion version;
        std::uint32_t memory;
        bool floatingPoint;
        std::string stdoutText;
        int exitCode;
    };
    // The minor version is a plain number, so 2.09 is {2, 9} and falls just below the least
    // accepted, {2, 10}. DOS 1 ends silently, with no message and no exit code.
    const Case cases[] = {
        {"DOS 1", {1, 10}, 0xFFFF0, true, "", 0},
        {"DOS 2.00", {2, 0}, 0xFFFF0, true, "\r\nRequires DOS 2.10 or later\r\n", 1},
        {"DOS 2.09", {2, 9}, 0xFFFF0, true, "\r\nRequires DOS 2.10 or later\r\n", 1},
        {"no room for the stack", {5, 0}, 2000, true, "\r\nOut of memory\r\n", 7},
        {"no floating point",
         {5, 0},
         0xFFFF0,
         false,
         "\r\nrun-time error R6002\r\n- floating point not loaded\r\n",
         255},
    };
    for (const auto& c : cases) {
        SimConfig config = ConsoleConfig();
        // Sent to a file so that the message can be read back as text.
        config.stdoutIs = StdStream::file;
        config.version = c.version;
        config.memoryAvailable = c.memory;
        config.floatingPointLoads = c.floatingPoint;
        auto machine = test::NewMachine(config);
        // With the input in place, a missing file cannot be the reason why none is opened.
        machine->PutFile(test::kInputPath, "a\r\n");
        // Has to be on before the run, because the video calls are examined after it.
        machine->Pc().EnableLogs(true);
        const auto r = test::RunProgram(*machine);
        EXPECT_EQ(r.stdoutText, c.stdoutText) << c.name;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(machine->CountOf(CallKind::openFile), 0u) << c.name;
        EXPECT_FALSE(r.output.has_value()) << c.name;
        // Function 0x06 of the video BIOS scrolls or clears a window. The check passes when there
        // was no video call, or when the first was not this one.
        EXPECT_TRUE(machine->Pc().VideoLog().empty() || machine->Pc().VideoLog()[0].ah() != 0x06)
            << "not cleared: " << c.name;
        EXPECT_TRUE(machine->BreakChecking()) << c.name;
        EXPECT_FALSE(machine->WaitedForKey()) << c.name;
        // Ending a program with an exit code came with DOS 2, so only the DOS 1 row ends without
        // one.
        EXPECT_EQ(machine->EndedWithoutCode(), c.version.major < 2) << c.name;
    }
}

TEST(StartUp, DosTwoTenRuns) {
    SimConfig config;
    config.version = {2, 10};
    auto machine = test::NewMachine(config);
    machine->PutFile(test::kInputPath, "a\r\n");
    const auto r = test::RunProgram(*machine);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "a\r\n");
}

// No input file exists in these runs, so each ends with error 53 and reaches the point where the
// prompt is decided.
TEST(ExitSequence, PromptOnlyWhenBothStandardHandlesAreTheConsole) {
    const std::pair<StdStream, StdStream> cases[] = {
        {StdStream::console, StdStream::console},    {StdStream::console, StdStream::file},
        {StdStream::file, StdStream::console},       {StdStream::nullDevice, StdStream::console},
        {StdStream::console, StdStream::nullDevice},
    };
    for (const auto& [out, in] : cases) {
        SimConfig config;
        config.stdoutIs = out;
        config.stdinIs = in;
        auto machine = test::NewMachine(config);
        machine->KeysWhenWaiting("k");
        const auto r = test::RunProgram(*machine);
        const bool both = out == StdStream::console && in == StdStream::console;
        EXPECT_EQ(r.exitCode, 53);
        EXPECT_EQ(machine->WaitedForKey(), both) << static_cast<int>(out) << "/" << static_cast<int>(in);
        // The idle steps belong to the wait for a key: without a prompt there must be none.
        EXPECT_EQ(machine->IdleSteps(), both ? 200000u : 0u);
        // Only a file captures the text. Its exact match also shows that no prompt was written
        // there.
        if (out == StdStream::file) {
            EXPECT_EQ(r.stdoutText, "Working...\r\n\r\nFile not found in module SIFT_NL  at address 0B2E:0034\r\n");
        }
    }
}

TEST(ExitSequence, KeysTypedBeforeThePromptDoNotAnswerIt) {
    auto machine = test::NewMachine(ConsoleConfig());
    // No key is set to come during the wait, so an answer could only be one of these, left in the
    // buffer.
    machine->TypeAhead("typed during the run");
    (void)test::RunProgram(*machine);
    EXPECT_TRUE(machine->WaitedForKey());
    EXPECT_FALSE(machine->KeyAnsweredWait()) << "the keys typed ahead were discarded";
}

TEST(ExitSequence, ScreenAfterAPromptedFailure) {
    auto machine = test::NewMachine(ConsoleConfig());
    machine->KeysWhenWaiting(" ");
    (void)test::RunProgram(*machine);
    const auto rows = test::ScreenRows(machine->Pc());
    EXPECT_EQ(rows[0], "Working...");
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2], "File not found in module SIFT_NL  at address 0B2E:0034");
    EXPECT_EQ(rows[3], "");
    EXPECT_EQ(rows[4], "Hit any key to return to system");
    EXPECT_FALSE(machine->Pc().CursorHidden()) << "shown again after the key";
    // The prompt stands on row 4 and is followed by a line end, which takes the cursor to the
    // start of row 5.
    EXPECT_EQ(machine->Pc().CursorRow(0), 5);
    EXPECT_EQ(machine->Pc().CursorColumn(0), 0);
}

// On a text area that has scrolled, the line ends of the report and the prompt leave the print
// position on the text area's bottom row, never on the reserved row below it: the cursor handed
// back stands there, at the start of the prompt's row, which the teletype has scrolled up to it.
TEST(ExitSequence, ScreenAfterAPromptedFailureOnAScrolledTextArea) {
    auto machine = test::NewMachine(ConsoleConfig());
    std::string input;
    // Thirty "Dropped line" messages after "Working..." make 31 rows, more than the 24 of the text
    // area, so it scrolls before the failure.
    for (int i = 1; i <= 30; ++i) input += "voxle " + std::to_string(i) + "\r\n";
    // A line of 40000 bytes does not fit in the string store and ends the run with error 14.
    input += std::string(40000, 'x') + "\r\n";
    machine->PutFile(test::kInputPath, input);
    machine->KeysWhenWaiting(" ");
    const auto r = test::RunProgram(*machine);
    EXPECT_EQ(r.exitCode, 14);
    const auto rows = test::ScreenRows(machine->Pc());
    EXPECT_EQ(rows[23], "Hit any key to return to system");
    EXPECT_EQ(rows[22], "");
    EXPECT_EQ(rows[21], "Out of string space in module SIFT_NL  at address 0B2E:006B");
    EXPECT_EQ(rows[24], "") << "the reserved row";
    EXPECT_EQ(int{machine->Pc().CursorRow(0)}, 23) << "the print position left the text area";
    EXPECT_EQ(int{machine->Pc().CursorColumn(0)}, 0);
}

TEST(ExitSequence, ReadFailureWritesTheBufferedLinesAndAFailingWriteOutGivesASecondReport) {
    std::string input;
    // Ten lines of 24 bytes and fifty of 25 make 1490 bytes, so the input takes more than one
    // 512-byte read.
    for (int i = 0; i < 60; ++i) input += "line " + std::to_string(i) + " of the nodelist\r\n";
    test::FaultLoop loop(test::MachineWithInput(input));
    const std::uint64_t secondRead = test::FindCall(loop.CleanMachine(), test::OfKind(CallKind::readFile), 0, 2);
    ASSERT_NE(secondRead, 0u);
    const platform::sim::Fault readRefused{secondRead, platform::sim::FaultEffect::dosError,
                                           platform::dosError::kAccessDenied};

    // Alone, the read failure: the exit writes out the lines read before it.
    auto r = loop.RunWith({readRefused});
    EXPECT_EQ(r.exitCode, 75);
    ASSERT_TRUE(r.output.has_value());
    // The first 512 bytes hold twenty whole lines, 10 * 24 + 10 * 25 = 490 bytes. The allowance of
    // 40 leaves room for the line cut by the end of the block.
    EXPECT_GE(r.output->size(), 512u - 40u) << "about a block of lines reached the file";
    EXPECT_EQ(input.compare(0, r.output->size(), *r.output), 0);

    // With the write-out at the exit failing too: a second report, at the same place.
    const std::uint64_t firstOutputWrite =
        test::FindCall(loop.Machine(), test::IsOutputWrite, static_cast<std::size_t>(secondRead));
    ASSERT_NE(firstOutputWrite, 0u);
    // The cut succeeds; the block after it is short.
    r = loop.RunWith({readRefused, {firstOutputWrite + 1, platform::sim::FaultEffect::shortWrite, 0, 0, 0, true, 10}});
    EXPECT_EQ(r.exitCode, 61) << "the last error's number";
    const std::string first = "\r\nPath/File access error in module SIFT_NL  at address 0B2E:";
    const std::string second = "\r\nDisk full in module SIFT_NL  at address 0B2E:";
    const auto a = r.stdoutText.find(first);
    const auto b = r.stdoutText.find(second);
    ASSERT_NE(a, std::string::npos) << test::Escaped(r.stdoutText);
    ASSERT_NE(b, std::string::npos) << test::Escaped(r.stdoutText);
    EXPECT_LT(a, b);
    // Compares the four digits after "0B2E:". The error met during the exit is reported at the
    // step that failed first, not at a place of its own.
    EXPECT_EQ(r.stdoutText.substr(a + first.size(), 4), r.stdoutText.substr(b + second.size(), 4))
        << "the second report names the same place";
    EXPECT_EQ(r.output, input.substr(0, 10));
    EXPECT_EQ(loop.Machine().OpenFileHandles(), 0u);
}

TEST(ExitSequence, PutsBackWhatStartUpChanged) {
    for (const std::uint8_t model : {std::uint8_t{0xFC}, std::uint8_t{0xFE}}) {
        SimConfig config;
        config.pc.modelByte = model;
        auto machine = test::NewMachine(config);
        machine->PutFile(test::kInputPath, "a\r\n");
        platform::VirtualPc& pc = machine->Pc();
        // Every vector gets a value of its own, 0x1C for example 0x1234001C, so one put back in
        // another's place would be noticed.
        for (const int v : {0x00, 0x04, 0x08, 0x09, 0x1C, 0xEF, 0xF0})
            pc.SetVector(static_cast<std::uint8_t>(v), 0x12340000u + static_cast<std::uint32_t>(v));
        const std::uint8_t maskBefore = pc.ReadPort(0x21);
        (void)test::RunProgram(*machine);
        for (const int v : {0x00, 0x04, 0x08, 0x09, 0x1C, 0xEF, 0xF0}) {
            EXPECT_EQ(pc.GetVector(static_cast<std::uint8_t>(v)), 0x12340000u + static_cast<std::uint32_t>(v))
                << "vector " << v;
        }
        // Port 0x21 is the interrupt mask, where a set bit disables a line. On model 0xFC bit 0x04
        // must end up clear: a mask of 0xBC before would be 0xB8 after. On the other model the
        // mask must come back unchanged.
        const std::uint8_t expectedMask = model == 0xFC ? static_cast<std::uint8_t>(maskBefore & ~0x04) : maskBefore;
        EXPECT_EQ(pc.ReadPort(0x21), expectedMask) << "the cascade line stays enabled on model 0xFC";
        EXPECT_TRUE(machine->BreakChecking());
        // The call returns the handler that was in place, so null shows that none outlived the
        // run.
        EXPECT_EQ(machine->SetCriticalErrorHandler(nullptr), nullptr) << "the handler was removed";
    }
}

TEST(MessageTable, OneBlockWalkedFromTheStart) {
    const auto block = MessageTableBlock();
    // The least possible block: 8 bytes of mark, a 2-byte code and the 2-byte end code.
    ASSERT_GE(block.size(), 12u);
    EXPECT_EQ(Text(block.subspan(0, 8)), "<<FMSG>>");
    // The first code is 0x1005, stored as 05 10. The block closes with the code 0xFFFF.
    EXPECT_EQ(block[8], 0x05) << "codes low byte first";
    EXPECT_EQ(block[9], 0x10);
    EXPECT_EQ(block[block.size() - 2], 0xFF);
    EXPECT_EQ(block[block.size() - 1], 0xFF);
    EXPECT_EQ(Text(MessageText(RunErrorCode(53))), "File not found");
    EXPECT_EQ(Text(MessageText(RunErrorCode(7))), "Out of memory");
    // The start-up failure has a code of its own but the same text as run error 7.
    EXPECT_EQ(Text(MessageText(kStartupOutOfMemory)), "Out of memory");
    EXPECT_EQ(Text(MessageText(kPromptText)), "Hit any key to return to system");
    // A code that is not in the table gives this text instead of failing, so a report always has
    // something to print.
    EXPECT_EQ(Text(MessageText(RunErrorCode(99))), "Unprintable error");
    EXPECT_EQ(Text(MessageText(0x7777)), "Unprintable error");
}

TEST(CallSite, StepsAreToldApartAndFailuresInOneStepShareAPlace) {
    // Runs the program on a machine changed by prepare and returns the address from its report, or
    // an empty string when there is no report.
    auto location = [](auto&& prepare) {
        auto machine = test::NewMachine();
        prepare(*machine);
        const auto r = test::RunProgram(*machine);
        const auto at = r.stdoutText.find(" at address ");
        // " at address " is 12 characters long, and an address such as "0B2E:0034" is 9.
        return at == std::string::npos ? std::string() : r.stdoutText.substr(at + 12, 9);
    };
    const std::string missingInput = location([](auto&) {});
    // The input is present here, so the run gets past the first open and fails at the read-only
    // output.
    const std::string readOnlyOutput = location([](auto& m) {
        m.PutFile(test::kInputPath, "a\r\n");
        m.PutFile(test::kOutputPath, "x", true);
    });
    const std::string noRoomForOutput = location([](auto& m) {
        m.PutFile(test::kInputPath, "a\r\n");
        m.SetDirectoryFull("C:\\", true);
    });
    EXPECT_EQ(missingInput, "0B2E:0034");
    // Checking the prefix also rules out an empty string, so the equality below cannot hold merely
    // because neither run reported anything.
    EXPECT_EQ(readOnlyOutput.substr(0, 5), "0B2E:");
    EXPECT_NE(readOnlyOutput, missingInput);
    EXPECT_EQ(readOnlyOutput, noRoomForOutput) << "two failures of the output open";
}

}  // namespace
}  // namespace sift
