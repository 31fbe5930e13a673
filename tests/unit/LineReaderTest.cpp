#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/StringStore.h"
#include "runtime/RunError.h"
#include "platform/sim/SimPlatform.h"
#include "support/SimRun.h"
#include "textfile/FileChannel.h"
#include "support/Raised.h"

namespace sift {
namespace {

using namespace std::string_literals;

struct Lines {
    std::vector<std::string> lines;
    std::uint8_t error = 0;
};

// Reads every line of a file holding `bytes`, testing the end before each read as the filter does.
Lines ReadAll(const std::string& bytes, std::uint32_t storeBytes = StringStore::kAreaBytes) {
    platform::sim::SimPlatform machine;
    machine.PutFile(test::kInputPath, bytes);
    StringStore store(storeBytes);
    TextFiles files(machine, store);
    Lines result;
    result.error = test::RaisedBy([&] {
        OpenChannel(files, ConstantText("nodelist.199"), 1, ChannelMode::input);
        while (AtEndOfFile(files, 1) == 0) {
            const TextValue line = ReadLine(files, 1);
            const auto b = store.Bytes(line);
            result.lines.emplace_back(b.begin(), b.end());
            store.Release(line);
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
        {"end mark stops the file", "A\x1A" "B\r\n", {"A"}},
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
        {254, StringStore::kAreaBytes, 0},   {255, StringStore::kAreaBytes, 0},   {256, StringStore::kAreaBytes, 0},
        {509, StringStore::kAreaBytes, 0},   {510, StringStore::kAreaBytes, 0},   {511, StringStore::kAreaBytes, 0},
        {10000, StringStore::kAreaBytes, 0}, {28000, StringStore::kAreaBytes, 0},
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
