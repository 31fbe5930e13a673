/*
 * Follows the display through take-over, first use, printing and hand-back on simulated PCs with
 * different adapters and start states. A table holds each start state with what each stage should
 * do, and one test walks every row through ScreenSetup, FirstUseOfScreen, ClearScreen, PrintLine
 * and ScreenRestore in that order. BIOS calls and port accesses are turned into short strings and
 * compared, and the logs are cleared between stages so that each string covers one stage. The
 * set-up asks and records, while changes that can be seen wait for the first use. Two further
 * tests look closely at a cursor on the bottom row and at the display after whole program runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "output/PrintedOutput.h"
#include "platform/sim/SimPlatform.h"
#include "runtime/StringStore.h"
#include "support/SimRun.h"
#include "textfile/FileChannel.h"

namespace sift {
namespace {

using platform::Adapter;
using platform::PcConfig;
using platform::VirtualPc;
using platform::sim::SimConfig;
using platform::sim::SimPlatform;
using platform::sim::StdStream;

// The value none stands for palette registers that still hold 17 zeros, as expected in the cases
// whose first use makes no 10/02 call.
enum class PaletteLoaded { none, enhancedColour, ordinaryColour, monochrome };

using Palette = std::array<std::uint8_t, 17>;
// Function 10h/02h takes 17 bytes, sixteen colours and then the border, so each table has that
// length.
const Palette kEnhancedColour = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38,
                                 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x00};
const Palette kOrdinaryColour = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10,
                                 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x00};
const Palette kMonochrome = {0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x00,
                             0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x00};

// Compares the loaded registers with each table in turn. A palette that matches none of them and
// is not all zeros records a failure but still returns none, because a function with a return
// value cannot use the ASSERT macros.
PaletteLoaded PaletteOf(const VirtualPc& pc) {
    const auto loaded = pc.Palette();
    // The length comes from the table p, so the loaded palette must have at least 17 entries.
    auto is = [&](const Palette& p) { return std::equal(p.begin(), p.end(), loaded.begin()); };
    if (is(kEnhancedColour)) return PaletteLoaded::enhancedColour;
    if (is(kOrdinaryColour)) return PaletteLoaded::ordinaryColour;
    if (is(kMonochrome)) return PaletteLoaded::monochrome;
    EXPECT_EQ(std::count(loaded.begin(), loaded.end(), 0), 17) << "a palette that is none of the standard ones";
    return PaletteLoaded::none;
}

// The video BIOS functions called, with the subfunction of 10h, 11h (AL) and 12h (BL).
std::string Functions(const VirtualPc& pc) {
    std::string s;
    for (const auto& r : pc.VideoLog()) {
        char call[8];
        // AX 1002h becomes "10/02", while AH 12h with BL 10h becomes "12/10".
        if (r.ah() == 0x10 || r.ah() == 0x11) {
            std::snprintf(call, sizeof call, "%02X/%02X", r.ah(), r.al());
        } else if (r.ah() == 0x12) {
            std::snprintf(call, sizeof call, "%02X/%02X", r.ah(), r.bl());
        } else {
            // AL is dropped here: a mode set shows as "00" whatever the mode, and the test checks
            // the mode itself in the BIOS data area.
            std::snprintf(call, sizeof call, "%02X", r.ah());
        }
        // The blank goes in front of each call but the first, so an empty log gives "", which the
        // table uses for "no calls".
        if (!s.empty()) s += ' ';
        s += call;
    }
    return s;
}

// Gives the writes in order as port=value in hex, such as "3D4=0A 3D5=06". Reads are left out,
// because waiting for the retrace on a CGA makes many of them and their number is not fixed.
std::string PortWrites(const VirtualPc& pc) {
    std::string s;
    for (const auto& access : pc.PortLog()) {
        if (!access.write) continue;
        char write[12];
        std::snprintf(write, sizeof write, "%03X=%02X", access.port, access.value);
        if (!s.empty()) s += ' ';
        s += write;
    }
    return s;
}

// Looks at reads since the logs were last cleared, so the caller must clear them just before the
// step it asks about.
bool ReadCgaStatus(const VirtualPc& pc) {
    for (const auto& access : pc.PortLog()) {
        if (!access.write && access.port == 0x3DA) return true;
    }
    return false;
}

// The two lists differ in 12/10 alone, the EGA query, which is not needed once 1B has been
// answered. Both end by asking for the mode (0F) and font information (11/30), selecting the page
// (05) and reading its cursor (03). The strings are compared whole, so a change in the order of
// the calls fails the test.
constexpr const char* kClassify = "1B 12/10 EF 0F 11/30 05 03";  // no state buffer: the EGA query follows
constexpr const char* kClassifyState = "1B EF 0F 11/30 05 03";   // a VGA or an MCGA

struct StartCase {
    const char* name;
    PcConfig pc;
    // The adapter found to be in use, which can differ from pc.adapter: an EGA or VGA beside an
    // active monochrome adapter gives mda.
    Adapter adapter;
    const char* setupCalls;
    // Expected in one case, the Hercules card that answers with DH 0.
    const char* setupPorts;
    // 10/02 loads the palette, 06 scrolls for a cursor on the bottom row, and "00 05" sets a text
    // mode and selects the page. 12/30 chooses the scan lines and must come before 00, since the
    // choice takes effect at the next mode set.
    const char* firstUseCalls;
    // The mode in force after first use. It equals pc.mode for a text mode; the graphics modes 5,
    // 12h and 13h give 1, 2 and 0.
    std::uint8_t textMode;
    std::uint8_t columns;
    // Usually the rows found. An EGA with an ordinary colour display goes from 43 back to 25 by a
    // mode set.
    std::uint8_t rows;
    std::uint16_t segment;
    // Bytes from one page to the next, padding included. A 25-row page takes 4096 at 80 columns
    // and 2048 at 40; taller ones take their cells plus 256, so 43 * 160 = 6880 gives 7136 and 50
    // * 160 = 8000 gives 8256.
    std::uint16_t pageSize;
    // The starting page is kept if it fits. Page 3 of a CGA ends at 4 * 4096 = 16384, just within
    // its memory, but with 50 rows it would end at 4 * 8256 = 33024, past the 32768 bytes of
    // colour text memory, and page 0 is expected.
    std::uint8_t page;
    // Counted from 1. A cursor on the reserved bottom row gives the row above it, 24 of 25 or 49
    // of 50. The cases with a mode set or a fall back to page 0 give row 1, column 1.
    std::uint8_t row;  // print position taken at start
    std::uint8_t column;
    PaletteLoaded palette;
    // The cursor shape after the hand-back, start line in the high byte and end line in the low
    // one. A visible shape returns as it was. A hidden or inverted one returns as a single visible
    // line: 0x2607 and 0x0706 both give 0x0707, and 0x200C gives 0x0C0C.
    std::uint16_t shapeBack;
    // Expected for the 43-row EGA, where register 0Ah of the CRT controller, the cursor start, is
    // written directly with 6.
    const char* restorePorts;
};

// The cursor is found at row 11, column 5 (10 and 4 counted from 0) unless a case says otherwise.
// A table, laid out by hand, a row to a case.
// clang-format off
const StartCase kCases[] = {
    {"MDA", {.adapter = Adapter::mda, .mode = 7, .cursorRow = 10, .cursorColumn = 4, .cursorShape = 0x0B0C},
     Adapter::mda, kClassify, "", "", 7, 80, 25, 0xB000, 4096, 0, 11, 5, PaletteLoaded::none, 0x0B0C, ""},
    {"MDA with a hidden cursor",
     {.adapter = Adapter::mda, .mode = 7, .cursorRow = 10, .cursorColumn = 4, .cursorShape = 0x200C},
     Adapter::mda, kClassify, "", "", 7, 80, 25, 0xB000, 4096, 0, 11, 5, PaletteLoaded::none, 0x0C0C, ""},
    {"CGA", {.adapter = Adapter::cga, .mode = 3, .cursorRow = 10, .cursorColumn = 4},
     Adapter::cga, kClassify, "", "", 3, 80, 25, 0xB800, 4096, 0, 11, 5, PaletteLoaded::none, 0x0607, ""},
    {"CGA on its last page with an inverted cursor",
     {.adapter = Adapter::cga, .mode = 3, .page = 3, .cursorRow = 10, .cursorColumn = 4, .cursorShape = 0x0706},
     Adapter::cga, kClassify, "", "", 3, 80, 25, 0xB800, 4096, 3, 11, 5, PaletteLoaded::none, 0x0707, ""},
    {"CGA in graphics mode 5",
     {.adapter = Adapter::cga, .mode = 5, .cursorRow = 10, .cursorColumn = 4},
     Adapter::cga, kClassify, "", "00 05", 1, 40, 25, 0xB800, 2048, 0, 1, 1, PaletteLoaded::none, 0x0607, ""},
    {"EGA, enhanced colour display",
     {.adapter = Adapter::ega, .enhancedDisplay = true, .mode = 3, .cursorRow = 10, .cursorColumn = 4},
     Adapter::ega, kClassify, "", "10/02", 3, 80, 25, 0xB800, 4096, 0, 11, 5, PaletteLoaded::enhancedColour, 0x0607,
     ""},
    {"EGA, ordinary colour display",
     {.adapter = Adapter::ega, .enhancedDisplay = false, .mode = 3, .cursorRow = 10, .cursorColumn = 4},
     Adapter::ega, kClassify, "", "10/02", 3, 80, 25, 0xB800, 4096, 0, 11, 5, PaletteLoaded::ordinaryColour, 0x0607,
     ""},
    {"EGA, enhanced colour display, 43 rows",
     {.adapter = Adapter::ega, .enhancedDisplay = true, .mode = 3, .rows = 43, .cursorRow = 10, .cursorColumn = 4},
     Adapter::ega, kClassify, "", "10/02", 3, 80, 43, 0xB800, 7136, 0, 11, 5, PaletteLoaded::enhancedColour, 0x0607,
     "3D4=0A 3D5=06"},
    {"EGA, ordinary colour display, 43 rows are not taken",
     {.adapter = Adapter::ega, .enhancedDisplay = false, .mode = 3, .rows = 43, .cursorRow = 10, .cursorColumn = 4},
     Adapter::ega, kClassify, "", "00 05 10/02", 3, 80, 25, 0xB800, 4096, 0, 1, 1, PaletteLoaded::ordinaryColour,
     0x0607, ""},
    {"EGA, monochrome display, hidden cursor",
     {.adapter = Adapter::ega, .monochromeDisplay = true, .mode = 7, .cursorRow = 10, .cursorColumn = 4,
      .cursorShape = 0x2000},
     Adapter::ega, kClassify, "", "10/02", 7, 80, 25, 0xB000, 4096, 0, 11, 5, PaletteLoaded::monochrome, 0x0C0C, ""},
    {"EGA beside an active monochrome adapter",
     {.adapter = Adapter::ega, .mode = 7, .cursorRow = 10, .cursorColumn = 4, .cursorShape = 0x0B0C,
      .secondMonochromeActive = true},
     Adapter::mda, kClassify, "", "", 7, 80, 25, 0xB000, 4096, 0, 11, 5, PaletteLoaded::none, 0x0B0C, ""},
    {"MCGA", {.adapter = Adapter::mcga, .mode = 3, .cursorRow = 10, .cursorColumn = 4},
     Adapter::mcga, kClassifyState, "", "", 3, 80, 25, 0xB800, 4096, 0, 11, 5, PaletteLoaded::none, 0x0607, ""},
    {"MCGA in graphics mode 13h",
     {.adapter = Adapter::mcga, .mode = 0x13, .cursorRow = 10, .cursorColumn = 4},
     Adapter::mcga, kClassifyState, "", "12/30 00 05", 0, 40, 25, 0xB800, 2048, 0, 1, 1, PaletteLoaded::none, 0x0607,
     ""},
    {"VGA, 25 rows", {.adapter = Adapter::vga, .mode = 3, .cursorRow = 10, .cursorColumn = 4},
     Adapter::vga, kClassifyState, "", "10/02", 3, 80, 25, 0xB800, 4096, 0, 11, 5, PaletteLoaded::enhancedColour,
     0x0607, ""},
    {"VGA, 43 rows", {.adapter = Adapter::vga, .mode = 3, .rows = 43, .cursorRow = 10, .cursorColumn = 4},
     Adapter::vga, kClassifyState, "", "10/02", 3, 80, 43, 0xB800, 7136, 0, 11, 5, PaletteLoaded::enhancedColour,
     0x0607, ""},
    {"VGA, 50 rows", {.adapter = Adapter::vga, .mode = 3, .rows = 50, .cursorRow = 10, .cursorColumn = 4},
     Adapter::vga, kClassifyState, "", "10/02", 3, 80, 50, 0xB800, 8256, 0, 11, 5, PaletteLoaded::enhancedColour,
     0x0607, ""},
    {"VGA, 50 rows, on page 3, which runs past the text memory: page 0 and its cursor",
     {.adapter = Adapter::vga, .mode = 3, .rows = 50, .page = 3, .cursorRow = 10, .cursorColumn = 4},
     Adapter::vga, kClassifyState, "", "10/02", 3, 80, 50, 0xB800, 8256, 0, 1, 1, PaletteLoaded::enhancedColour,
     0x0607, ""},
    {"VGA in graphics mode 12h", {.adapter = Adapter::vga, .mode = 0x12, .cursorRow = 10, .cursorColumn = 4},
     Adapter::vga, kClassifyState, "", "12/30 00 05 10/02", 2, 80, 25, 0xB800, 4096, 0, 1, 1,
     PaletteLoaded::enhancedColour, 0x0607, ""},
    {"VGA, 40 columns", {.adapter = Adapter::vga, .mode = 1, .cursorRow = 10, .cursorColumn = 4},
     Adapter::vga, kClassifyState, "", "10/02", 1, 40, 25, 0xB800, 2048, 0, 11, 5, PaletteLoaded::enhancedColour,
     0x0607, ""},
    {"VGA, cursor on the bottom row", {.adapter = Adapter::vga, .mode = 3, .cursorRow = 24, .cursorColumn = 4},
     Adapter::vga, kClassifyState, "", "06 10/02", 3, 80, 25, 0xB800, 4096, 0, 24, 5, PaletteLoaded::enhancedColour,
     0x0607, ""},
    {"VGA, 50 rows, cursor on the bottom row",
     {.adapter = Adapter::vga, .mode = 3, .rows = 50, .cursorRow = 49, .cursorColumn = 0},
     Adapter::vga, kClassifyState, "", "06 10/02", 3, 80, 50, 0xB800, 8256, 0, 49, 1, PaletteLoaded::enhancedColour,
     0x0607, ""},
    {"VGA on page 1 with a hidden cursor",
     {.adapter = Adapter::vga, .mode = 3, .page = 1, .cursorRow = 10, .cursorColumn = 4, .cursorShape = 0x2607},
     Adapter::vga, kClassifyState, "", "10/02", 3, 80, 25, 0xB800, 4096, 1, 11, 5, PaletteLoaded::enhancedColour,
     0x0707, ""},
    {"VGA, monochrome display, 50 rows, hidden cursor",
     {.adapter = Adapter::vga, .monochromeDisplay = true, .mode = 7, .rows = 50, .cursorRow = 10, .cursorColumn = 4,
      .cursorShape = 0x2000},
     Adapter::vga, kClassifyState, "", "10/02", 7, 80, 50, 0xB000, 8256, 0, 11, 5, PaletteLoaded::monochrome, 0x0707,
     ""},
    {"VGA beside an active monochrome adapter",
     {.adapter = Adapter::vga, .mode = 7, .cursorRow = 10, .cursorColumn = 4, .cursorShape = 0x0B0C,
      .secondMonochromeActive = true},
     Adapter::mda, kClassifyState, "", "", 7, 80, 25, 0xB000, 4096, 0, 11, 5, PaletteLoaded::none, 0x0B0C, ""},
    {"Hercules", {.adapter = Adapter::hercules, .mode = 7, .cursorRow = 10, .cursorColumn = 4, .cursorShape = 0x0B0C},
     Adapter::hercules, kClassify, "3BF=01", "", 7, 80, 25, 0xB000, 4096, 0, 11, 5, PaletteLoaded::none, 0x0B0C, ""},
    {"Hercules answering with DH other than 0",
     {.adapter = Adapter::hercules, .mode = 7, .cursorRow = 10, .cursorColumn = 4, .cursorShape = 0x0B0C,
      .herculesModeDh = true},
     Adapter::hercules, kClassify, "", "", 7, 80, 25, 0xB000, 4096, 0, 11, 5, PaletteLoaded::none, 0x0B0C, ""},
};
// clang-format on

struct Console {
    // Does not call ScreenSetup, so a test can switch on the logs or fill the display beforehand.
    explicit Console(const PcConfig& pc) : machine(Config(pc)) {}
    // Static because it runs while machine is being built, before there is a whole Console, and
    // because the test of whole runs uses it without one.
    static SimConfig Config(const PcConfig& pc) {
        SimConfig c;
        c.pc = pc;
        c.stdoutIs = StdStream::console;
        c.stdinIs = StdStream::console;
        return c;
    }
    // Must stay first: files and out are built from it, and members are built in the order they
    // are declared.
    SimPlatform machine;
    StringStore store;
    TextFiles files{machine, store};
    PrintedOutput out{machine, files, store};
};

// Each case is taken over without a visible change, prepared at first use, printed on until the
// text area scrolls, and handed back.
TEST(ScreenSetup, EachAdapterAndStartStateIsTakenOverAndHandedBack) {
    for (const StartCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Console console(c.pc);
        PrintedOutput& out = console.out;
        // A reference, not a copy, so the checks after each stage see the state as it then is.
        const ScreenState& s = out.screen;
        VirtualPc& pc = console.machine.Pc();
        // On before the set-up, since the calls that tell the adapters apart are part of what is
        // compared.
        pc.EnableLogs(true);

        ScreenSetup(out);
        EXPECT_EQ(Functions(pc), c.setupCalls);
        EXPECT_EQ(PortWrites(pc), c.setupPorts);
        EXPECT_EQ(s.adapter, c.adapter);
        EXPECT_EQ(s.textMode, c.textMode);
        EXPECT_EQ(s.columns, c.columns);
        EXPECT_EQ(s.rows, c.rows);
        // The last row is kept out of the text area: 25 rows give a text bottom of 24.
        EXPECT_EQ(s.textBottom, c.rows - 1);
        EXPECT_EQ(s.videoSegment, c.segment);
        EXPECT_EQ(s.pageSize, c.pageSize);
        EXPECT_EQ(s.page, c.page);
        EXPECT_EQ(s.row, c.row);
        EXPECT_EQ(s.column, c.column);
        // The set-up alone must not count as use, or the preparation at first use would be left
        // out.
        EXPECT_FALSE(s.used);
        pc.ClearLogs();

        // Called by itself so that its BIOS calls stand apart from those of the clear that
        // follows.
        FirstUseOfScreen(out);
        EXPECT_EQ(Functions(pc), c.firstUseCalls);
        EXPECT_EQ(pc.ReadByte(platform::pcAddress::kVideoMode), c.textMode);
        EXPECT_EQ(pc.Columns(), c.columns);
        EXPECT_EQ(pc.Rows(), c.rows);
        // A segment times 16 is the linear address: 0xB800 gives 0xB8000.
        EXPECT_EQ(pc.VideoBase(), c.segment * 16u);
        EXPECT_EQ(pc.ActivePage(), c.page);
        EXPECT_EQ(PaletteOf(pc), c.palette);

        // R - 1 lines after the clear: the last line end scrolls the text area; row R keeps its mark.
        ClearScreen(out);
        // Start of the page plus the rows above the last, two bytes to a cell. For the CGA on page
        // 3 that is 0xB8000 + 3 * 4096 + 24 * 160 = 0xBBF00.
        const std::uint32_t bottomRow = c.segment * 16u + c.page * c.pageSize + (c.rows - 1u) * c.columns * 2u;
        // Marked after the clear, which blanks the bottom row as well and would wipe the mark.
        pc.Bytes(bottomRow, 2)[0] = '#';
        pc.ClearLogs();
        for (int i = 1; i < c.rows; ++i) PrintLine(out, ConstantText("line " + std::to_string(i)));
        const auto rows = test::ScreenRows(pc);
        // Stops here on a wrong count, because the checks below would index past the end.
        ASSERT_EQ(rows.size(), c.rows);
        EXPECT_EQ(rows[0], "line 2");
        EXPECT_EQ(rows[c.rows - 3u], "line " + std::to_string(c.rows - 1));
        EXPECT_EQ(rows[c.rows - 2u], "");
        EXPECT_EQ(rows[c.rows - 1u], "#");
        EXPECT_EQ(s.row, c.rows - 1);
        EXPECT_EQ(ReadCgaStatus(pc), c.adapter == Adapter::cga) << "only a CGA waits for the retrace";
        pc.ClearLogs();

        ScreenRestore(out);
        // A palette that was loaded at first use is loaded again; then come cursor position (02),
        // page (05), position again and, last, the shape (01).
        EXPECT_EQ(Functions(pc), std::string(c.palette == PaletteLoaded::none ? "" : "10/02 ") + "02 05 02 01");
        EXPECT_EQ(PortWrites(pc), c.restorePorts);
        EXPECT_EQ(pc.ActivePage(), c.page);
        // The print position is row R - 1 counted from 1, which the BIOS counts as R - 2: 23 on a
        // 25-row screen.
        EXPECT_EQ(pc.CursorRow(c.page), c.rows - 2) << "column 1 of the row after the last line printed";
        EXPECT_EQ(pc.CursorColumn(c.page), 0);
        EXPECT_EQ(pc.CursorShape(), c.shapeBack);
        EXPECT_FALSE(pc.CursorHidden());
        // The controller's start register has to agree with the high byte of the shape: 0x0607
        // gives 6.
        EXPECT_EQ(pc.CursorStartRegister(), c.shapeBack >> 8);
    }
}

// What was on the display scrolls up by one line before anything is printed, and row R stays.
TEST(ScreenSetup, ACursorOnTheBottomRowScrollsOnceAtFirstUse) {
    Console console({.adapter = Adapter::vga, .mode = 3, .cursorRow = 24, .cursorColumn = 7});
    VirtualPc& pc = console.machine.Pc();
    // Writes the character in column 0 and leaves its attribute alone; a row is 80 cells of two
    // bytes, 160 in all.
    auto put = [&](std::uint32_t row, char ch) { pc.Bytes(0xB8000 + row * 160, 2)[0] = static_cast<std::uint8_t>(ch); };
    // The marks sit at both ends of the text area and on the reserved row, so a scroll that takes
    // in too few or too many rows shows.
    put(0, 'a');
    put(1, 'b');
    put(23, 'y');
    put(24, 'z');
    ScreenSetup(console.out);
    EXPECT_EQ(test::ScreenRows(pc)[0], "a") << "nothing moves during the set-up";
    FirstUseOfScreen(console.out);
    const auto rows = test::ScreenRows(pc);
    // One scroll of rows 0 to 23: a is gone, b moves from 1 to 0 and y from 23 to 22, which frees
    // row 23 for the first line printed.
    EXPECT_EQ(rows[0], "b");
    EXPECT_EQ(rows[22], "y");
    EXPECT_EQ(rows[23], "");
    EXPECT_EQ(rows[24], "z");
}

// Whole runs: the messages stand at the top of the display as it was handed back, with the cursor
// shown at column 1 of the row after the summary line.
TEST(ScreenSetup, AfterARunTheCursorStandsBelowTheSummary) {
    struct RunCase {
        const char* name;
        PcConfig pc;
        // This and the fields below are what the machine must show after the run, not how it
        // starts: graphics mode 12h ends in text mode 2.
        std::uint8_t mode;
        std::uint8_t rows;
        std::uint32_t base;
        std::uint16_t shape;
    };
    const RunCase cases[] = {
        {"VGA, 50 rows, hidden cursor",
         {.adapter = Adapter::vga, .mode = 3, .rows = 50, .cursorShape = 0x2607},
         3,
         50,
         0xB8000,
         0x0707},
        {"MDA, hidden cursor", {.adapter = Adapter::mda, .mode = 7, .cursorShape = 0x200C}, 7, 25, 0xB0000, 0x0C0C},
        {"EGA, 43 rows", {.adapter = Adapter::ega, .mode = 3, .rows = 43}, 3, 43, 0xB8000, 0x0607},
        {"VGA in a graphics mode", {.adapter = Adapter::vga, .mode = 0x12, .cursorRow = 20}, 2, 25, 0xB8000, 0x0607},
        {"CGA, cursor on the bottom row",
         {.adapter = Adapter::cga, .mode = 3, .cursorRow = 24},
         3,
         25,
         0xB8000,
         0x0607},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto machine = test::NewMachine(Console::Config(c.pc));
        machine->PutFile(test::kInputPath, "a\r\nvoxle\r\nc\r\n");
        const auto r = test::RunProgram(*machine);
        EXPECT_EQ(r.exitCode, 0);
        VirtualPc& pc = machine->Pc();
        EXPECT_EQ(pc.ReadByte(platform::pcAddress::kVideoMode), c.mode);
        EXPECT_EQ(pc.Rows(), c.rows);
        EXPECT_EQ(pc.VideoBase(), c.base);
        const auto rows = test::ScreenRows(pc);
        // The messages begin at the top even where the cursor started on row 20 or 24, since the
        // run clears the display first.
        EXPECT_EQ(rows[0], "Working...");
        EXPECT_EQ(rows[1], "Dropped line 2");
        EXPECT_EQ(rows[2], "Read 3 lines, wrote 2 lines, dropped 1 lines.");
        // Three messages fill rows 0 to 2, so the cursor is on row 3. Page 0 is the one to ask
        // about because none of these cases starts on another page.
        EXPECT_EQ(pc.CursorRow(0), 3);
        EXPECT_EQ(pc.CursorColumn(0), 0);
        EXPECT_EQ(pc.CursorShape(), c.shape);
        EXPECT_EQ(pc.CursorStartRegister(), c.shape >> 8);
    }
}

}  // namespace
}  // namespace sift
