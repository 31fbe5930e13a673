/*
 * Prints on a simulated PC and checks what arrives in video memory, on standard output or in a
 * file channel. Each test builds a fresh Screen, which sets up the display and keeps the machine,
 * the channels and the output state together. Tests of the display clear it first, so that lines
 * start on the top row whatever the starting cursor. The BIOS and port logs are switched on after
 * the set-up, and the calls of the set-up therefore never appear in what a test compares.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/PrintedOutput.h"
#include "platform/sim/SimPlatform.h"
#include "runtime/RunError.h"
#include "runtime/StringStore.h"
#include "support/Raised.h"
#include "support/SimRun.h"
#include "textfile/FileChannel.h"

namespace sift {
namespace {

using platform::sim::SimConfig;
using platform::sim::SimPlatform;
using platform::sim::StdStream;

// Both standard streams are the console, so lines go to video memory. The cursor starts on row 5,
// counted from 0, so a first line found in row 0 also proves that the clear moved the print
// position.
SimConfig Console(std::uint8_t mode = 3, platform::Adapter adapter = platform::Adapter::vga) {
    SimConfig c;
    c.stdoutIs = StdStream::console;
    c.stdinIs = StdStream::console;
    c.pc.mode = mode;
    c.pc.adapter = adapter;
    c.pc.cursorRow = 5;
    return c;
}

// The members are built in the order they are declared, and each takes the ones above it: files
// needs machine and store, out needs all three. Moving one up would hand on an object not yet
// built.
struct Screen {
    explicit Screen(SimConfig config = Console()) : machine(config) {
        ScreenSetup(out);
        // The test sets this itself from the configuration. When it is true, lines go to the
        // machine's standard output and leave video memory alone.
        out.stdoutNotConsole = config.stdoutIs != StdStream::console;
    }
    void Print(const std::string& text) { PrintLine(out, ConstantText(text)); }
    // Rows come back without their trailing blanks, so a blank row equals "".
    std::vector<std::string> Rows() { return test::ScreenRows(machine.Pc()); }

    SimPlatform machine;
    StringStore store;
    TextFiles files{machine, store};
    PrintedOutput out{machine, files, store};
};

TEST(PrintLine, LinesStandOnRowsFromTheTopAfterClearing) {
    Screen s;
    ClearScreen(s.out);
    s.Print("Working...");
    s.Print("Dropped line 2");
    const auto rows = s.Rows();
    EXPECT_EQ(rows[0], "Working...");
    EXPECT_EQ(rows[1], "Dropped line 2");
    EXPECT_EQ(rows[2], "");
    // The print position counts from 1 while rows[] counts from 0: two line ends take it from row
    // 1 to row 3.
    EXPECT_EQ(s.out.screen.row, 3);
    EXPECT_EQ(s.out.screen.column, 1);
    EXPECT_EQ(s.machine.Pc().CellAttribute(0, 0), 0x07);
}

TEST(PrintLine, TheTwentyFourthLineEndScrollsTheTextArea) {
    Screen s;
    ClearScreen(s.out);
    std::vector<std::string> printed{"Working..."};
    // With the first text and the summary these make 24 lines, one for each row of the text area
    // on a 25-row screen.
    for (int i = 1; i <= 22; ++i) printed.push_back("Dropped line " + std::to_string(i));
    printed.push_back("Read 22 lines, wrote 0 lines, dropped 22 lines.");
    for (const auto& line : printed) s.Print(line);
    const auto rows = s.Rows();
    // The last line end scrolls once and drops printed[0], so row r holds printed[r + 1] and the
    // 23 lines left fill rows 0 to 22.
    for (int r = 0; r < 23; ++r)
        EXPECT_EQ(rows[static_cast<std::size_t>(r)], printed[static_cast<std::size_t>(r + 1)]) << "row " << r + 1;
    EXPECT_EQ(rows[23], "");
    EXPECT_EQ(rows[24], "");
    // Scrolling keeps the print position on row 24; the BIOS cursor names the same row from 0, as
    // 23.
    EXPECT_EQ(s.out.screen.row, 24);
    EXPECT_EQ(s.machine.Pc().CursorRow(0), 23);
}

TEST(PrintLine, FortyColumnsWrapAtTheRightEdge) {
    // Mode 1 is a 40-column text mode. The 45 characters split into 40 and 5, and the line end
    // then follows the second part, which puts "next" on the third row.
    Screen s(Console(1));
    ASSERT_EQ(s.out.screen.columns, 40);
    ClearScreen(s.out);
    const std::string summary = "Read 0 lines, wrote 0 lines, dropped 0 lines.";
    ASSERT_EQ(summary.size(), 45u);
    s.Print(summary);
    s.Print("next");
    const auto rows = s.Rows();
    EXPECT_EQ(rows[0], summary.substr(0, 40));
    EXPECT_EQ(rows[1], summary.substr(40));
    EXPECT_EQ(rows[2], "next");
}

TEST(PrintLine, ATextOfExactlyTheWidthTakesOneRow) {
    Screen s;
    ClearScreen(s.out);
    // A full row must not wrap until another character comes. Wrapping at once would leave an
    // empty row here and push "after" down to rows[2].
    s.Print(std::string(80, '='));
    s.Print("after");
    const auto rows = s.Rows();
    EXPECT_EQ(rows[0], std::string(80, '='));
    EXPECT_EQ(rows[1], "after");
}

TEST(ClearScreen, BlanksAndHidesTheCursorWithTheseBiosCalls) {
    Screen s;
    // Something on the screen and on the reserved bottom row before the clear.
    s.machine.Pc().Bytes(0xB8000, 2)[0] = 'Z';
    // 24 rows of 160 bytes, 80 cells of a character and an attribute each, lie before the bottom
    // row.
    s.machine.Pc().Bytes(0xB8000 + 24 * 160, 2)[0] = 'Z';
    s.machine.Pc().EnableLogs(true);
    ClearScreen(s.out);
    s.Print("Working...");
    std::vector<std::pair<std::uint16_t, std::uint16_t>> calls;  // AX, and DX or CX
    // Function 01h takes the cursor shape in CX, so CX is compared for it and DX for the others.
    for (const auto& r : s.machine.Pc().VideoLog()) calls.emplace_back(r.ax, r.ah() == 0x01 ? r.cx : r.dx);
    // DX holds a row in its high byte and a column in its low byte: 0x174F is row 23, column 79.
    // The order counts as well as the values. No call appears for the characters of the text,
    // which reach video memory without the BIOS.
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> expected = {
        {0x1002, 0x0000},                    // first use: the VGA's palette
        {0x0600, 0x174F},                    // blank the text area, rows 0 to 23
        {0x0200, 0x0000}, {0x0100, 0x2707},  // cursor to the top left, hidden
        {0x0200, 0x1800}, {0x0920, 0x0000},  // the reserved bottom row blanked
        {0x0200, 0x0000}, {0x0200, 0x0000},  // back to the top left; the print position
        {0x0200, 0x0100},                    // the line end of "Working..."; no shape call
    };
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(s.Rows()[24], "");
    EXPECT_TRUE(s.machine.Pc().CursorHidden());
    EXPECT_EQ(s.machine.Pc().ReadWord(platform::pcAddress::kCursorPositions), 0x0100);
}

TEST(PrintLine, RedirectedStandardOutputGetsTheLinesAndTheDisplayOnlyTheClear) {
    SimConfig c = Console();
    c.stdoutIs = StdStream::file;
    Screen s(c);
    // Without this mark an untouched display would look the same as a cleared one.
    s.machine.Pc().Bytes(0xB8000, 2)[0] = 'Z';
    ClearScreen(s.out);
    s.Print("Working...");
    s.Print(std::string(100, 'w'));  // no wrapping either
    EXPECT_EQ(s.machine.Stdout(), "Working...\r\n" + std::string(100, 'w') + "\r\n");
    for (const auto& row : s.Rows()) EXPECT_EQ(row, "");
    EXPECT_EQ(s.out.screen.redirectedColumn, 1);
}

TEST(PrintLine, RedirectedStandardOutputTakesOneByteACallAndLosesOnlyAFailedByte) {
    SimConfig c = Console();
    c.stdoutIs = StdStream::file;
    Screen s(c);
    ClearScreen(s.out);
    const auto before = s.machine.Calls().size();
    // The third call from here fails: W and o go out, r is refused, and printing carries on with
    // k.
    s.machine.InjectFault(
        {s.machine.CallCount() + 3, platform::sim::FaultEffect::dosError, platform::dosError::kAccessDenied});
    s.Print("Working...");
    std::size_t oneByteWrites = 0;
    for (std::size_t i = before; i < s.machine.Calls().size(); ++i) {
        const auto& call = s.machine.Calls()[i];
        // The refused write is logged too, so the count is 12 although 11 bytes arrive.
        if (call.kind == platform::sim::CallKind::writeFile && call.handle == 1 && call.bytes == 1) ++oneByteWrites;
    }
    EXPECT_EQ(oneByteWrites, 12u) << "ten bytes, CR and LF";
    EXPECT_EQ(s.machine.Stdout(), "Woking...\r\n");
}

TEST(PrintLine, CgaCellsWaitForTheRetrace) {
    Screen s(Console(3, platform::Adapter::cga));
    ClearScreen(s.out);
    s.machine.Pc().EnableLogs(true);
    s.Print("Working...");
    EXPECT_EQ(s.Rows()[0], "Working...");
    const auto& ports = s.machine.Pc().PortLog();
    ASSERT_FALSE(ports.empty());
    // 3DAh is the CGA's status register; printing may touch no other port.
    for (const auto& access : ports) EXPECT_EQ(access.port, 0x3DA);
    EXPECT_GE(ports.size(), 10u) << "at least one status read per cell outside a vertical retrace";
    // Interrupts are switched during the printing and have to be on again once the line is done.
    EXPECT_GT(s.machine.Pc().InterruptToggles(), 0u);
    EXPECT_TRUE(s.machine.Pc().InterruptsEnabled());
}

TEST(SelectOutputChannel, RefusesWhatIsNoOutputChannel) {
    Screen s;
    s.machine.PutFile(test::kInputPath, "");
    OpenChannel(s.files, ConstantText("nodelist.199"), 1, ChannelMode::input);
    auto raised = [&](std::int16_t n) {
        return static_cast<int>(test::RaisedBy([&] { SelectOutputChannel(s.out, n); }));
    };
    // Channel 1 is open, but for input, which is a different error from a number with no open
    // channel, such as 3 or 0.
    EXPECT_EQ(raised(1), runError::kBadFileMode);
    EXPECT_EQ(raised(3), runError::kBadFileNameOrNumber);
    EXPECT_EQ(raised(0), runError::kBadFileNameOrNumber);
    EXPECT_EQ(s.out.target, nullptr);
}

TEST(PrintLine, IntoAFileTheBytesGoUnchangedWithCrLf) {
    Screen s;
    OpenChannel(s.files, ConstantText("nodelist.out"), 2, ChannelMode::output);
    // An empty line, one longer than a screen row, and a tab with bytes above 7Fh: a file gets no
    // wrapping, tab expansion or translation.
    const std::string lines[] = {"", std::string(300, 'L'), "\t\x80\xFF mixed Case"};
    std::string expected;
    for (const auto& line : lines) {
        // A selection lasts for one PrintLine, so it is made again for each line.
        SelectOutputChannel(s.out, 2);
        s.Print(line);
        EXPECT_EQ(s.out.target, nullptr) << "the screen is the target again";
        expected += line + "\r\n";
    }
    CloseAllChannels(s.files);
    EXPECT_EQ(s.machine.FileText(test::kOutputPath), expected);
}

}  // namespace
}  // namespace sift
