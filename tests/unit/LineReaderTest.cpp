#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/SimPlatform.h"
#include "runtime/RunError.h"
#include "runtime/StringStore.h"
#include "support/LineModel.h"
#include "support/Raised.h"
#include "support/SimRun.h"
#include "textfile/FileChannel.h"

namespace sift {
namespace {

using namespace std::string_literals;

struct Lines {
    std::vector<std::string> lines;
    std::uint8_t error = 0;
    bool operator==(const Lines&) const = default;
};

// Reads every line of a file holding `bytes`, testing the end before each read and keeping each
// line in a variable until the next replaces it, as the filter does.
Lines ReadAll(const std::string& bytes, std::uint32_t storeBytes = StringStore::kAreaBytes,
              bool wholeLineReads = true) {
    platform::sim::SimPlatform machine;
    machine.PutFile(test::kInputPath, bytes);
    StringStore store(storeBytes);
    TextFiles files(machine, store);
    files.wholeLineReads = wholeLineReads;
    constexpr TextVariable kCurrent{0};
    Lines result;
    result.error = test::RaisedBy([&] {
        OpenChannel(files, ConstantText("nodelist.199"), 1, ChannelMode::input);
        while (AtEndOfFile(files, 1) == 0) {
            store.StoreInto(kCurrent, ReadLine(files, 1));
            const auto b = store.Bytes(store.ValueOf(kCurrent));
            result.lines.emplace_back(b.begin(), b.end());
        }
        EXPECT_EQ(store.LiveTemporaries(), 0);
        CloseChannel(files, 1);
    });
    return result;
}

struct LineCase {
    std::string name;
    std::string input;
    std::vector<std::string> lines;
};

const std::vector<LineCase>& Cases() {
    static const std::vector<LineCase> cases = {
        {"empty", "", {}},
        {"only the end mark", "\x1A", {}},
        {"CR LF lines", "A\r\nB\r\n", {"A", "B"}},
        {"last line without end", "A\r\nB", {"A", "B"}},
        {"lone CR ends a line", "A\rB\r", {"A", "B"}},
        {"CR CR LF", "A\r\r\nB", {"A", "", "B"}},
        {"line feeds are data", "A\nB\n", {"A\nB\n"}},
        {"LF CR is data", "A\n\rB\r\n", {"A\n\rB"}},
        {"LF LF CR is data", "A\n\n\rB\r\n", {"A\n\n\rB"}},
        {"end mark stops the file",
         "A\x1A"
         "B\r\n",
         {"A"}},
        {"NUL dropped", "A\0B\r\n"s, {"AB"}},
        {"NUL counts for the end test", "A\r\n\0"s, {"A", ""}},
        {"ends with CR", "A\r", {"A"}},
        {"LF at the very end", "A\n", {"A\n"}},
        {"CR then end mark", "A\r\x1A", {"A"}},
        {"empty lines", "\r\n\r\n", {"", ""}},
        {"high bytes kept", "\x80\xFF\t\r\n", {"\x80\xFF\t"}},
    };
    return cases;
}

TEST(ReadLine, LineRules) {
    for (const auto& c : Cases()) {
        const Lines got = ReadAll(c.input);
        EXPECT_EQ(got.error, 0) << c.name;
        EXPECT_EQ(got.lines, c.lines) << c.name;
    }
}

// Every case again with its bytes placed across a 512-byte block boundary at every offset.
TEST(ReadLine, LineRulesAcrossEveryBlockBoundary) {
    for (const auto& c : Cases()) {
        for (std::size_t before = 0; before <= c.input.size() + 1; ++before) {
            const std::string pad(510 - before, 'x');
            std::vector<std::string> expected{pad};
            expected.insert(expected.end(), c.lines.begin(), c.lines.end());
            const Lines got = ReadAll(pad + "\r\n" + c.input);
            EXPECT_EQ(got.lines, expected) << c.name << ", " << before << " bytes before the boundary";
        }
    }
}

TEST(ReadLine, CrAndLfSplitByTheBlockBoundaryFormOneLineEnd) {
    const std::string first(511, 'a');
    const Lines got = ReadAll(first + "\r\nB\r\n");
    EXPECT_EQ(got.lines, (std::vector<std::string>{first, "B"}));
}

TEST(ReadLine, LongLinesAreJoinedUpToTheLimit) {
    // A store large enough for two of the longest texts shows the length rule; the real one runs out
    // of room first, when a join needs the joined text beside the piece it extends.
    constexpr std::uint32_t kRoomForTwo = 2 * (32767 + StringStore::kHeaderBytes) + 1024;
    struct Case {
        std::size_t length;
        std::uint32_t storeBytes;
        std::uint8_t error;
    };
    const Case cases[] = {
        {254, StringStore::kAreaBytes, 0},
        {255, StringStore::kAreaBytes, 0},
        {256, StringStore::kAreaBytes, 0},
        {509, StringStore::kAreaBytes, 0},
        {510, StringStore::kAreaBytes, 0},
        {511, StringStore::kAreaBytes, 0},
        {10000, StringStore::kAreaBytes, 0},
        {28000, StringStore::kAreaBytes, 0},
        {32766, StringStore::kAreaBytes, runError::kOutOfStringSpace},
        {40000, StringStore::kAreaBytes, runError::kOutOfStringSpace},
        {32766, kRoomForTwo, 0},
        {32767, kRoomForTwo, runError::kIllegalFunctionCall},
        {40000, kRoomForTwo, runError::kIllegalFunctionCall},
    };
    for (const Case& c : cases) {
        const std::string line(c.length, 'n');
        const Lines got = ReadAll(line + "\r\nz\r\n", c.storeBytes);
        EXPECT_EQ(got.error, c.error) << c.length << " bytes in a store of " << c.storeBytes;
        if (c.error == 0) {
            ASSERT_EQ(got.lines.size(), 2u) << c.length;
            EXPECT_TRUE(got.lines[0] == line) << c.length;
            EXPECT_EQ(got.lines[1], "z") << c.length;
        }
    }
}

// What reading the lines of `bytes` in a store of `storeBytes` gives by the model of the store's
// room: the lines up to the one whose read does not fit, and its error.
Lines ModelReadAll(const std::string& bytes, std::uint32_t storeBytes) {
    Lines result;
    if (storeBytes < model::kRecordRoom) {
        result.error = runError::kOutOfMemory;
        return result;
    }
    std::uint64_t previous = 0;
    for (const std::string& line : model::SplitLines(bytes)) {
        model::Ledger store(storeBytes - model::kRecordRoom - model::Held(previous));
        if (const int error = model::ReadLine(store, line.size()); error != 0) {
            result.error = static_cast<std::uint8_t>(error);
            return result;
        }
        result.lines.push_back(line);
        previous = line.size();
    }
    return result;
}

// Both ways of reading, in tight stores: a short line that stands whole in the buffer is placed
// from there, or it goes through the staging area as every other line does; either way the lines,
// the room they need and the error when it is missing are the same, and the model's. The line
// cases run in every store size from the input's record alone up to one that holds them; the lines
// at the staging area's sizes, after lines of several lengths and with every ending, run in the
// store sizes around the least one that reads them.
TEST(ReadLine, BothWaysOfReadingNeedTheSameRoom) {
    constexpr std::uint32_t kRecord = model::kRecordRoom;
    auto expectSame = [](const std::string& input, std::uint32_t storeBytes, const std::string& what) {
        const Lines whole = ReadAll(input, storeBytes, true);
        const Lines staged = ReadAll(input, storeBytes, false);
        EXPECT_TRUE(whole == staged) << what << ": the ways of reading differ in a store of " << storeBytes;
        EXPECT_TRUE(whole == ModelReadAll(input, storeBytes))
            << what << ": not the model's in a store of " << storeBytes;
        return whole.error == 0;
    };
    for (const auto& c : Cases()) {
        for (std::uint32_t size = kRecord; size <= kRecord + 16; ++size) (void)expectSame(c.input, size, c.name);
        for (std::size_t before = 0; before <= c.input.size() + 1; ++before) {
            const std::string input = std::string(510 - before, 'x') + "\r\n" + c.input;
            (void)expectSame(input, kRecord + 2 * 514, c.name + " across a block boundary");
        }
    }
    const std::string ends[] = {"\r\nz\r\n", "\rz\r", "", "\r\nz\r\n"};
    for (const std::size_t length : {254u, 255u, 256u, 257u, 509u, 510u, 511u, 512u, 765u, 766u, 1020u, 1021u}) {
        for (const std::size_t previous : {0u, 1u, 255u, 256u}) {
            for (std::size_t e = 0; e < 4; ++e) {
                std::string input = std::string(previous, 'p') + "\r\n" + std::string(length, 'n') + ends[e];
                if (e == 3) {
                    // A leading line puts the CR last in a 512-byte block and its LF first in the next.
                    input.insert(0, std::string((1023 - input.find('z') % 512) % 512, 'l') + "\r\n");
                    EXPECT_EQ(input.find('z') % 512, 1u);
                }
                const std::string what = std::to_string(previous) + " then " + std::to_string(length) +
                                         " bytes, ending " + std::to_string(e);
                std::uint32_t least = kRecord;
                while (ModelReadAll(input, least).error != 0) ++least;
                for (std::uint32_t size = least - 2; size <= least + 1; ++size) {
                    EXPECT_EQ(expectSame(input, size, what), size >= least) << what << " in a store of " << size;
                }
            }
        }
    }
}

TEST(ReadLine, ErrorsOfTheChannel) {
    platform::sim::SimPlatform machine;
    machine.PutFile(test::kInputPath, "A\r\n");
    StringStore store;
    TextFiles files(machine, store);
    EXPECT_EQ(test::RaisedBy([&] { (void)ReadLine(files, 1); }), runError::kBadFileNameOrNumber);
    EXPECT_EQ(test::RaisedBy([&] { (void)ReadLine(files, 0); }), runError::kBadFileNameOrNumber);
    EXPECT_EQ(test::RaisedBy([&] { (void)ReadLine(files, 256); }), runError::kBadFileNameOrNumber);
    EXPECT_EQ(test::RaisedBy([&] { (void)AtEndOfFile(files, 1); }), runError::kBadFileNameOrNumber);
    OpenChannel(files, ConstantText("nodelist.199"), 1, ChannelMode::input);
    OpenChannel(files, ConstantText("nodelist.out"), 2, ChannelMode::output);
    EXPECT_EQ(test::RaisedBy([&] { (void)AtEndOfFile(files, 2); }), runError::kBadFileMode);
    store.Release(ReadLine(files, 1));
    EXPECT_EQ(AtEndOfFile(files, 1), -1);
    const auto readsAtEnd = machine.CountOf(platform::sim::CallKind::readFile);
    EXPECT_EQ(AtEndOfFile(files, 1), -1);
    EXPECT_EQ(machine.CountOf(platform::sim::CallKind::readFile), readsAtEnd) << "the end is known without DOS";
    EXPECT_EQ(test::RaisedBy([&] { (void)ReadLine(files, 1); }), runError::kInputPastEndOfFile);
}

TEST(ReadLine, ReadFailureIsMapped) {
    const std::pair<std::uint16_t, std::uint8_t> cases[] = {
        {platform::dosError::kAccessDenied, runError::kPathFileAccessError},
        {platform::extendedError::kSharingViolation, runError::kPermissionDenied},
        {platform::extendedError::kLockViolation, runError::kPermissionDenied},
    };
    for (const auto& [extended, expected] : cases) {
        platform::sim::SimPlatform machine;
        machine.PutFile(test::kInputPath, "A\r\n");
        StringStore store;
        TextFiles files(machine, store);
        OpenChannel(files, ConstantText("nodelist.199"), 1, ChannelMode::input);
        machine.InjectFault({machine.CallCount() + 1, platform::sim::FaultEffect::dosError,
                             platform::dosError::kAccessDenied, extended});
        EXPECT_EQ(test::RaisedBy([&] { (void)AtEndOfFile(files, 1); }), expected) << "extended " << extended;
    }
}

}  // namespace
}  // namespace sift
