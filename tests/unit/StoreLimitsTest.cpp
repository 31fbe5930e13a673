// Whole runs on the simulated machine against the limits of the string store: long lines, and a
// shared area smaller than the usual one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/StringStore.h"
#include "lifecycle/Lifecycle.h"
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
        {"a line of 10,000 bytes is read and written", {"first", tenThousand, "last"}, 0, Summary(3, 3, 0),
         "first\r\n" + tenThousand + "\r\nlast\r\n"},
        {"the key at the end of a long line is found", {"a", keyAtTheEnd, "b"}, 0, "Dropped line 2\r\n" + Summary(3, 2, 1),
         "a\r\nb\r\n"},
        {"the longest line that fits beside its upper-cased copy", {longest}, 0, Summary(1, 1, 0), longest + "\r\n"},
        {"one byte more is out of room when the line is tested", {"before", oneMore}, 14,
         Report("Out of string space", "0089"), "before\r\n"},
        {"a line of 40,000 bytes is out of room while it is read", {"one", "two VOXLE", "three", fortyThousand, "after"}, 14,
         "Dropped line 2\r\n" + Report("Out of string space", "006B"), "one\r\nthree\r\n"},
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
        {"room for the input's record only", kRecordRoom + kRecordRoom - 1, "x\r\n", 7, Report("Out of memory", "0046"), true},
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

}  // namespace
}  // namespace sift
