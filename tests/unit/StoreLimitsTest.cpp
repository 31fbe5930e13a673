// Whole runs on the simulated machine against the limits of the string store: long lines, and a
// shared area smaller than the usual one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lifecycle/Lifecycle.h"
#include "runtime/StringStore.h"
#include "support/LineModel.h"
#include "support/SimRun.h"
#include "textfile/FileChannel.h"

namespace sift {
namespace {

constexpr std::uint32_t kRecordRoom = StringStore::RecordRoom(kChannelRecordBytes);
constexpr std::uint32_t kHeader = StringStore::kHeaderBytes;

// While a line is tested the store holds it twice, as the current line and as its upper-cased
// copy, beside the records of both open files.
constexpr std::size_t LongestLine(std::uint32_t sharedArea) { return (sharedArea - 2 * kRecordRoom - 2 * kHeader) / 2; }

std::string Report(const char* message, const char* address) {
    return std::string("\r\n") + message + " in module SIFT_NL  at address 0B2E:" + address + "\r\n";
}

std::string Summary(int read, int wrote, int dropped) {
    return "Read " + std::to_string(read) + " lines, wrote " + std::to_string(wrote) + " lines, dropped " +
           std::to_string(dropped) + " lines.\r\n";
}

struct LongLineCase {
    const char* name;
    std::vector<std::string> lines;
    int exitCode;
    std::string messages;  // after "Working..."
    std::string output;
};

TEST(StoreLimits, LongLines) {
    const std::string tenThousand(10000, 't');
    const std::string keyAtTheEnd = std::string(20000, 'k') + "voxle";
    const std::string longest(LongestLine(kSharedAreaBytes), 'm');
    const std::string oneMore = longest + "m";
    const std::string fortyThousand(40000, 'f');
    const LongLineCase cases[] = {
        {"a line of 10,000 bytes is read and written",
         {"first", tenThousand, "last"},
         0,
         Summary(3, 3, 0),
         "first\r\n" + tenThousand + "\r\nlast\r\n"},
        {"the key at the end of a long line is found",
         {"a", keyAtTheEnd, "b"},
         0,
         "Dropped line 2\r\n" + Summary(3, 2, 1),
         "a\r\nb\r\n"},
        {"the longest line that fits beside its upper-cased copy", {longest}, 0, Summary(1, 1, 0), longest + "\r\n"},
        {"one byte more is out of room when the line is tested",
         {"before", oneMore},
         14,
         Report("Out of string space", "0089"),
         "before\r\n"},
        {"a line of 40,000 bytes is out of room while it is read",
         {"one", "two VOXLE", "three", fortyThousand, "after"},
         14,
         "Dropped line 2\r\n" + Report("Out of string space", "006B"),
         "one\r\nthree\r\n"},
    };
    for (const LongLineCase& c : cases) {
        std::string input;
        for (const std::string& line : c.lines) input += line + "\r\n";
        const test::RunResult r = test::RunOnInput(input);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(r.stdoutText, "Working...\r\n" + c.messages) << c.name;
        ASSERT_TRUE(r.output.has_value()) << c.name;
        EXPECT_TRUE(*r.output == c.output) << c.name << ": nodelist.out holds " << r.output->size() << " bytes";
    }
}

TEST(StoreLimits, TheStoreIsTheSharedAreaStartUpLeaves) {
    struct Case {
        const char* name;
        std::uint32_t sharedArea;
        std::string input;
        int exitCode;
        std::string messages;
        bool outputCreated;
    };
    constexpr std::uint32_t kSmall = 2 * kRecordRoom + 100;
    const std::string fits(LongestLine(kSmall), 's');
    const Case cases[] = {
        {"lines that fit beside both records", kSmall, "x\r\n" + fits + "\r\n", 0, Summary(2, 2, 0), true},
        {"a line one byte longer", kSmall, "x\r\n" + fits + "s\r\n", 14, Report("Out of string space", "0089"), true},
        {"room for the input's record only", kRecordRoom + kRecordRoom - 1, "x\r\n", 7, Report("Out of memory", "0046"),
         true},
        {"no room for the input's record", kRecordRoom - 1, "x\r\n", 7, Report("Out of memory", "0034"), false},
    };
    for (const Case& c : cases) {
        platform::sim::SimConfig config;
        config.memoryAvailable = kStackBytes + c.sharedArea;
        auto machine = test::NewMachine(config);
        machine->PutFile(test::kInputPath, c.input);
        const test::RunResult r = test::RunProgram(*machine);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(r.stdoutText, "Working...\r\n" + c.messages) << c.name;
        EXPECT_EQ(r.output.has_value(), c.outputCreated) << c.name;
        EXPECT_EQ(machine->OpenFileHandles(), 0u) << c.name;
    }
}

// Every size of the shared area from nothing up to one that suffices: each run ends with a clean
// report of 7 or 14 or normally, the input untouched, nodelist.out a byte prefix of the right
// output, no file left open; and once a size suffices, every larger one does.
TEST(StoreLimits, EverySizeOfTheSharedArea) {
    const std::string input = "1:2/3,first\r\n2,Voxle_BBS\r\n" + std::string(700, 'w') + "\r\n" +
                              std::string(300, 'v') + "VOXLE\r\nlast\r\n\x1A";
    const std::string correct = "1:2/3,first\r\n" + std::string(700, 'w') + "\r\nlast\r\n";
    const std::string old = "an older output";
    int outOfMemory = 0;
    int outOfSpace = 0;
    std::uint32_t firstNormal = 0;
    for (std::uint32_t area = 0; area <= 2 * kRecordRoom + 2048; area += 4) {
        const std::string what = "shared area of " + std::to_string(area) + " bytes";
        platform::sim::SimConfig config;
        config.memoryAvailable = kStackBytes + area;
        auto machine = test::NewMachine(config);
        machine->PutFile(test::kInputPath, input);
        machine->PutFile(test::kOutputPath, old);
        const test::RunResult r = test::RunProgram(*machine);
        EXPECT_EQ(machine->FileText(test::kInputPath), input) << what;
        EXPECT_EQ(machine->OpenFileHandles(), 0u) << what;
        ASSERT_TRUE(r.output.has_value()) << what;
        if (*r.output != old) {
            EXPECT_EQ(correct.compare(0, r.output->size(), *r.output), 0) << "nodelist.out is a prefix: " << what;
        }
        if (r.exitCode == 0) {
            if (firstNormal == 0) firstNormal = area;
            EXPECT_EQ(*r.output, correct) << what;
            continue;
        }
        EXPECT_EQ(firstNormal, 0u) << "a larger store failed where a smaller one sufficed: " << what;
        const char* text = r.exitCode == 7 ? "Out of memory" : "Out of string space";
        ASSERT_TRUE(r.exitCode == 7 || r.exitCode == 14) << what << " ended with " << r.exitCode;
        (r.exitCode == 7 ? outOfMemory : outOfSpace)++;
        const std::string head = "\r\n" + std::string(text) + " in module SIFT_NL  at address 0B2E:";
        EXPECT_NE(r.stdoutText.find(head), std::string::npos) << what;
        EXPECT_EQ(r.stdoutText.find(" in module "), r.stdoutText.rfind(" in module ")) << "one report: " << what;
    }
    EXPECT_GT(outOfMemory, 0);
    EXPECT_GT(outOfSpace, 0);
    EXPECT_NE(firstNormal, 0u);
}

// --- A line after a line: the room at every join, by both ways of reading, whatever ends the line.

enum class Ending : std::uint8_t { crLf, cr, endOfFile, crLfAcrossBlocks };
constexpr Ending kEndings[] = {Ending::crLf, Ending::cr, Ending::endOfFile, Ending::crLfAcrossBlocks};
constexpr test::LinePath kPaths[] = {test::LinePath::wholeLinesFromTheBuffer, test::LinePath::stagingOnly};

const char* NameOf(Ending ending) {
    switch (ending) {
        case Ending::crLf: return "CR LF";
        case Ending::cr: return "CR";
        case Ending::endOfFile: return "the end of the file";
        case Ending::crLfAcrossBlocks: return "CR LF across a block boundary";
    }
    return "?";
}

// A line of `previous` bytes, then one of `length` bytes ended as asked; unless the file ends there,
// a dropped line and a short one follow. For the CR LF across blocks a leading line puts the long
// line's CR last in a 512-byte block.
std::string PairInput(std::size_t previous, std::size_t length, Ending ending) {
    std::string pair = std::string(previous, 'p') + "\r\n" + std::string(length, 'n');
    switch (ending) {
        case Ending::crLf: return pair + "\r\nVOXLE\r\nz\r\n";
        case Ending::cr: return pair + "\rVOXLE\rz\r";
        case Ending::endOfFile: return pair;
        case Ending::crLfAcrossBlocks: {
            const std::size_t lead = (509 + 512 - pair.size() % 512) % 512;
            std::string input = std::string(lead, 'l') + "\r\n" + pair;
            EXPECT_EQ(input.size() % 512, 511u);
            return input + "\r\nVOXLE\r\nz\r\n";
        }
    }
    return pair;
}

test::RunResult RunInArea(const std::string& input, std::uint64_t area, test::LinePath path) {
    platform::sim::SimConfig config;
    config.memoryAvailable = static_cast<std::uint32_t>(kStackBytes + area);
    auto machine = test::NewMachine(config);
    machine->PutFile(test::kInputPath, input);
    return test::RunProgram(*machine, {.path = path});
}

// The run agrees with the model in full: exit code, messages, nodelist.out.
void ExpectModelRun(const std::string& input, std::uint64_t area, test::LinePath path, const std::string& what) {
    const test::RunResult r = RunInArea(input, area, path);
    const model::Outcome want = model::ExpectedRun(input, area);
    EXPECT_EQ(r.exitCode, want.exitCode) << what;
    EXPECT_EQ(r.stdoutText, want.messages) << what;
    EXPECT_TRUE(r.output == want.output) << what << ": nodelist.out differs from the model";
}

std::string Describe(std::size_t previous, std::size_t length, Ending ending, test::LinePath path) {
    return std::to_string(previous) + " then " + std::to_string(length) + " bytes ended by " + NameOf(ending) +
           (path == test::LinePath::stagingOnly ? ", staging only" : ", whole lines from the buffer");
}

// The pairs that show the room at the last join, with their sums worked by hand (60,170 bytes for
// texts): the run ends where the line does not fit, after the lines before it, and goes on where
// it fits.
TEST(StoreLimits, LongLineAfterAnother) {
    struct Case {
        std::size_t previous;
        std::size_t length;
        bool fits;
    };
    const Case cases[] = {
        {242, 30'081, false},  // 246 + 29,839 + 30,086 = 60,171
        {241, 30'081, true},   // 60,170
        {600, 29'835, true},   // 604 + 29,584 + 29,840 = 60,028: no join of nothing after 117 full areas
        {600, 29'836, false},  // 604 + 29,839 + 29,841 = 60,284
    };
    for (const Case& c : cases) {
        for (const Ending ending : kEndings) {
            for (const test::LinePath path : kPaths) {
                const std::string what = Describe(c.previous, c.length, ending, path);
                const std::string input = PairInput(c.previous, c.length, ending);
                const test::RunResult r = RunInArea(input, kSharedAreaBytes, path);
                const std::string lead =
                    ending == Ending::crLfAcrossBlocks ? input.substr(0, input.find('\r') + 2) : "";
                const std::string before = lead + std::string(c.previous, 'p') + "\r\n";
                if (c.fits) {
                    const bool more = ending != Ending::endOfFile;
                    const int lines = (lead.empty() ? 2 : 3) + (more ? 2 : 0);
                    EXPECT_EQ(r.exitCode, 0) << what;
                    EXPECT_EQ(r.stdoutText, "Working...\r\n" +
                                                (more ? "Dropped line " + std::to_string(lines - 1) + "\r\n" : "") +
                                                Summary(lines, more ? lines - 1 : lines, more ? 1 : 0))
                        << what;
                    EXPECT_TRUE(r.output == before + std::string(c.length, 'n') + "\r\n" + (more ? "z\r\n" : ""))
                        << what;
                } else {
                    EXPECT_EQ(r.exitCode, 14) << what;
                    EXPECT_EQ(r.stdoutText, "Working...\r\n" + Report("Out of string space", "006B")) << what;
                    EXPECT_TRUE(r.output == before) << what;
                }
            }
        }
    }
}

// Around every length where the reader changes its ways, after lines of several lengths: in the
// smallest shared area that the model says holds the run, the run ends normally, and one byte less
// ends it where the model says; both ways of reading give that same run.
TEST(StoreLimits, EveryJoinAtItsLimitInATightArea) {
    const std::size_t lengths[] = {254, 255, 256, 257, 509, 510, 511, 512, 764, 765, 766, 1020, 1021};
    const std::size_t previous[] = {0, 241, 242, 243};
    for (const std::size_t length : lengths) {
        for (const std::size_t before : previous) {
            for (const Ending ending : kEndings) {
                const std::string input = PairInput(before, length, ending);
                std::uint64_t fails = 2 * model::kRecordRoom;
                std::uint64_t fits = model::kSharedAreaBytes;
                ASSERT_EQ(model::ExpectedRun(input, fits).exitCode, 0);
                while (fits - fails > 1) {
                    const std::uint64_t mid = fails + (fits - fails) / 2;
                    (model::ExpectedRun(input, mid).exitCode == 0 ? fits : fails) = mid;
                }
                for (const test::LinePath path : kPaths) {
                    const std::string what = Describe(before, length, ending, path) + ", area of ";
                    ExpectModelRun(input, fits, path, what + std::to_string(fits));
                    ExpectModelRun(input, fits - 1, path, what + std::to_string(fits - 1));
                }
            }
        }
    }
}

// Lines near the limit of the usual store, on both ways of reading and with every ending, as the
// model has them: multiples of 255 and their neighbours after short lines and after the longest.
TEST(StoreLimits, LongLinesNearTheLimitAsTheModelHasThem) {
    const std::pair<std::size_t, std::size_t> pairs[] = {
        {241, 30'080}, {242, 30'080}, {243, 30'080},    {241, 30'082},    {243, 30'081}, {599, 29'835},
        {601, 29'835}, {599, 29'834}, {600, 29'834},    {601, 29'836},    {0, 30'081},   {0, 30'082},
        {0, 30'090},   {0, 30'091},   {30'081, 15'045}, {30'081, 15'046},
    };
    for (const auto& [before, length] : pairs) {
        for (const Ending ending : kEndings) {
            for (const test::LinePath path : kPaths) {
                ExpectModelRun(PairInput(before, length, ending), kSharedAreaBytes, path,
                               Describe(before, length, ending, path));
            }
        }
    }
}

}  // namespace
}  // namespace sift
