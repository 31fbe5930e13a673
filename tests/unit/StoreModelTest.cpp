// The reference model of the store's room, held to the program's figures and to sums worked by hand.
#include <gtest/gtest.h>

#include "lifecycle/Lifecycle.h"
#include "runtime/StringStore.h"
#include "support/StoreModel.h"
#include "textfile/FileChannel.h"

namespace sift {
namespace {

using model::Step;

TEST(StoreModel, FiguresAreThoseOfTheProgram) {
    EXPECT_EQ(model::kSharedAreaBytes, kSharedAreaBytes);
    EXPECT_EQ(model::kHeaderBytes, StringStore::kHeaderBytes);
    EXPECT_EQ(model::kRecordRoom, StringStore::RecordRoom(kChannelRecordBytes));
    EXPECT_EQ(model::kStagingBytes, kStagingSize);
    EXPECT_EQ(model::kMaxTextLength, kMaxTextLength);
    EXPECT_EQ(model::kRoomWithBothOpen, 60'170u);
}

// The least room in which a line is read with nothing else held, worked out by hand: one piece up
// to 255 bytes; beyond, the last join (the line and its end byte) beside the whole areas before it.
TEST(StoreModel, RoomToReadALine) {
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 0},           {1, 5},           {254, 258},       {255, 259},
        {256, 259 + 261},                    // 255 + 4 beside 257 + 4
        {509, 259 + 514}, {510, 259 + 515},  // a line of two full areas makes no join of nothing after them
        {511, 514 + 516}, {765, 514 + 770}, {766, 769 + 771}, {29'835, 29'584 + 29'840},  // 117 x 255
    };
    for (const auto& [length, need] : cases) {
        model::Ledger enough(need);
        EXPECT_EQ(model::ReadLine(enough, length), 0) << length;
        EXPECT_EQ(enough.Free(), need - model::Held(length)) << length << ": the line is all that stays held";
        if (need == 0) continue;
        model::Ledger short1(need - 1);
        EXPECT_EQ(model::ReadLine(short1, length), model::kOutOfStringSpace) << length;
        EXPECT_EQ(short1.Free(), need - 1) << length << ": nothing stays held after a failure";
    }
}

TEST(StoreModel, LinesAtTheLimitsOfTheUsualStore) {
    struct Case {
        std::uint64_t previous;
        std::uint64_t length;
        Step failsAt;
    };
    const Case cases[] = {
        // 246 + 29,839 + 30,086 = 60,171: one byte more than there is.
        {242, 30'081, Step::readLine},
        {241, 30'081, Step::none},
        {243, 30'081, Step::readLine},
        {242, 30'080, Step::none},
        {0, 30'081, Step::none},
        {0, 30'082, Step::testLine},  // 2 x 30,086 = 60,172
        // 604 + 29,584 + 29,840 = 60,028: kept.
        {600, 29'835, Step::none},
        {601, 29'835, Step::none},
        {600, 29'836, Step::readLine},  // 604 + 29,839 + 29,841 = 60,284
        {600, 29'834, Step::none},
        // After the longest line: 30,085 + 14,794 + 15,050 = 59,929, then 30,085 + 15,049 + 15,051.
        {30'081, 15'045, Step::none},  // 59 x 255
        {30'081, 15'046, Step::readLine},
    };
    for (const Case& c : cases) {
        const model::Failure f = model::LineFate(c.previous, c.length, model::kRoomWithBothOpen);
        EXPECT_EQ(f.step, c.failsAt) << c.previous << " then " << c.length;
        if (!f.Fits()) {
            EXPECT_EQ(f.error, model::kOutOfStringSpace) << c.previous << " then " << c.length;
        }
    }
    EXPECT_EQ(model::LongestLine(0, model::kRoomWithBothOpen), 30'081u);
    EXPECT_EQ(model::LongestLine(242, model::kRoomWithBothOpen), 30'080u);
    // 118 x 255 is read (29,839 + 30,095), one byte more is not (30,094 + 30,096); it fails its test.
    EXPECT_EQ(model::LongestRead(0, model::kRoomWithBothOpen), 30'090u);
}

TEST(StoreModel, ShortLinesInATinyStore) {
    // 32 bytes for texts: a line of 12 bytes is tested (2 x 16), one of 13 is not; a dropped line of
    // 5 bytes leaves room for its message (9 + 2 + 21), one of 6 does not.
    EXPECT_TRUE(model::LineFate(0, 12, 32).Fits());
    EXPECT_EQ(model::LineFate(0, 13, 32).step, Step::testLine);
    EXPECT_EQ(model::LineFate(12, 13, 32).step, Step::readLine);  // 16 + 17
    EXPECT_TRUE(model::LineFate(0, 5, 32, 7).Fits());
    EXPECT_EQ(model::LineFate(0, 6, 32, 7).step, Step::dropMessage);
    EXPECT_EQ(model::LineFate(0, 5, 32, 10).step, Step::dropMessage);  // two digits: 9 + 4 + 21
}

TEST(StoreModel, LengthRuleInALargeStore) {
    constexpr std::uint64_t kLarge = 200'000;
    EXPECT_TRUE(model::LineFate(0, 32'766, kLarge).Fits());
    EXPECT_EQ(model::LineFate(0, 32'767, kLarge).error, model::kIllegalFunctionCall);
    EXPECT_EQ(model::LineFate(0, 40'000, kLarge).error, model::kIllegalFunctionCall);
    EXPECT_EQ(model::LongestLine(0, kLarge), 32'766u);
}

TEST(StoreModel, OpensAndSummaryInASmallArea) {
    const model::LineShape lines[] = {{3, false}, {5, true}};
    EXPECT_EQ(model::StoreRun(lines, model::kRecordRoom - 1).failure.step, Step::openInput);
    EXPECT_EQ(model::StoreRun(lines, 2 * model::kRecordRoom - 1).failure.step, Step::openOutput);
    EXPECT_TRUE(model::StoreRun(lines, 2 * model::kRecordRoom + 32).failure.Fits());
    // Closing gives both records back, so the summary has room whenever the last line was tested;
    // in less room it does not fit: "Read 2 lines, wrote 1 lines, dropped 1 lines." is 45 bytes, and
    // its last join needs 38 + 4 + 45 + 4 beside the last line (5 + 4).
    EXPECT_TRUE(model::SummaryFits(5, 2, 1, 9 + 91));
    EXPECT_FALSE(model::SummaryFits(5, 2, 1, 9 + 90));
}

}  // namespace
}  // namespace sift
