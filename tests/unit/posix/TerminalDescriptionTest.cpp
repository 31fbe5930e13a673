// Whether a terminal is drawn on or given plain lines, from its compiled terminal description.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <vector>

#include "HostTestSupport.h"
#include "platform/posix/TerminalDescription.h"

namespace sift::platform::posix::test {
namespace {

// Low byte first, as compiled descriptions store their numbers. A value of -1 becomes FF FF, the
// mark of an absent capability.
void PutShort(std::vector<std::uint8_t>& b, int value) {
    b.push_back(static_cast<std::uint8_t>(value & 0xFF));
    b.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// A compiled description with `strings` string capabilities, cup (the 11th) present or not.
std::vector<std::uint8_t> Description(int magic, int strings, bool cursorAddress) {
    const std::string names = "t|test terminal";
    std::vector<std::uint8_t> b;
    const int booleans = 3;  // an odd end of names and booleans needs the pad byte
    const int numbers = 2;
    PutShort(b, magic);
    // The size of the names includes their zero byte: 15 + 1 = 16.
    PutShort(b, static_cast<int>(names.size()) + 1);
    PutShort(b, booleans);
    PutShort(b, numbers);
    PutShort(b, strings);
    PutShort(b, 8);
    b.insert(b.end(), names.begin(), names.end());
    b.push_back(0);
    for (int i = 0; i < booleans; ++i) b.push_back(1);
    // The header's 12 bytes, 16 of names and 3 booleans make 31, so one pad byte brings the
    // numbers to an even offset, 32.
    if (b.size() % 2 != 0) b.push_back(0);
    for (int i = 0; i < numbers; ++i) {
        PutShort(b, 80);
        // The format with magic 01036 holds its numbers in 32 bits; this is the high half.
        if (magic == 01036) PutShort(b, 0);
    }
    // Each entry is an offset into the string table, so 0 means present, at its start. With 5
    // strings the loop ends before index 10 and cup has no entry at all.
    for (int i = 0; i < strings; ++i) PutShort(b, i == 10 ? (cursorAddress ? 0 : -1) : -1);
    const std::string table = "\x1b[%p1%d";
    b.insert(b.end(), table.begin(), table.end());
    return b;
}

void Install(const std::string& dir, const std::string& sub, const std::string& name,
             const std::vector<std::uint8_t>& bytes) {
    ::mkdir((dir + "/" + sub).c_str(), 0755);
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    // A directory that exists already, as for the second "negative" entry, does no harm: mkdir's
    // failure is ignored.
    std::ofstream(dir + "/" + sub + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(TerminalDescription, CursorAddressingDecidesBetweenDrawnAndPlain) {
    TempDir dir;
    Install(dir / "", "a", "addressing", Description(0432, 20, true));
    Install(dir / "", "w", "wide", Description(01036, 20, true));
    Install(dir / "", "6e", "nocup", Description(0432, 20, false));  // the hexadecimal directory form
    Install(dir / "", "s", "short", Description(0432, 5, false));
    // The right magic number, but the header ends after three bytes.
    Install(dir / "", "b", "broken", {0x1A, 0x01, 0x00});
    std::vector<std::uint8_t> wrongMagic = Description(0432, 20, true);
    // The magic number now reads 0x021A, which is neither of the two formats.
    wrongMagic[1] = 0x02;
    Install(dir / "", "m", "magic", wrongMagic);
    // A count read as negative, or a string table cut off before cup: not this terminal's description.
    for (int count = 1; count <= 4; ++count) {
        std::vector<std::uint8_t> negative = Description(0432, 20, false);
        // This is the high byte of one header count: byte 3 for the first, byte 9 for the fourth.
        // These descriptions lack cup, so one accepted in spite of the bad count would give plain
        // lines and fail the case.
        negative[static_cast<std::size_t>(2 * count + 1)] = 0x80;
        Install(dir / "", "n", "negative" + std::to_string(count), negative);
    }
    std::vector<std::uint8_t> cut = Description(0432, 20, false);
    // Header, names, booleans, pad, numbers and ten string offsets are kept, and one byte of the
    // eleventh: 57 bytes in all.
    cut.resize(12 + 16 + 3 + 1 + 4 + 2 * 10 + 1);
    Install(dir / "", "c", "cut", cut);
    const std::vector<std::string> dirs = {dir / ""};
    struct Case {
        const char* term;
        bool drawn;
    };
    // An unreadable or absent description counts as a terminal that can be drawn on. Plain lines
    // need a readable description without cup, an empty name, or "dumb", which is refused although
    // no entry for it is installed here.
    for (const Case c :
         {Case{"addressing", true}, Case{"wide", true}, Case{"nocup", false}, Case{"short", false},
          Case{"broken", true}, Case{"not-described", true}, Case{"dumb", false}, Case{"", false},
          Case{"../a/addressing", true}, Case{"magic", true}, Case{"negative1", true}, Case{"negative2", true},
          Case{"negative3", true}, Case{"negative4", true}, Case{"cut", true}}) {
        EXPECT_EQ(TerminalIsDrawn(c.term, dirs), c.drawn) << c.term;
    }
    EXPECT_FALSE(TerminalIsDrawn(nullptr, dirs)) << "no TERM at all";
}

TEST(TerminalDescription, SystemEntriesAndTheSearchOrder) {
    const std::vector<std::string> system = TerminfoDirectories(nullptr, nullptr, nullptr);
    // Without an entry for xterm the machine has nothing to compare with, so the test is skipped,
    // not failed.
    if (DescribedCursorAddressing("xterm", system) == CursorAddressing::unknown) GTEST_SKIP() << "no terminfo database";
    EXPECT_EQ(DescribedCursorAddressing("xterm", system), CursorAddressing::yes);
    EXPECT_EQ(DescribedCursorAddressing("dumb", system), CursorAddressing::no);

    const std::vector<std::string> dirs = TerminfoDirectories("/own", "/home/u", "/one::/two");
    // The own directory comes first, then the one under the home directory, then the list. The
    // empty element between the two colons stands for the system directories, which therefore come
    // before "/two".
    const std::vector<std::string> expected = {"/own",          "/home/u/.terminfo",   "/one", "/etc/terminfo",
                                               "/lib/terminfo", "/usr/share/terminfo", "/two"};
    EXPECT_EQ(dirs, expected);
    // Empty settings count as unset.
    EXPECT_EQ(TerminfoDirectories("", "", ""), system);
}

}  // namespace
}  // namespace sift::platform::posix::test
