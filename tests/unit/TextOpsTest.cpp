/*
 * Runs the filter's text operations on small stores and compares results byte for byte. The
 * operations take constants, temporaries or the empty text, and the slot counts show that
 * temporaries passed in are consumed, so that calls can be nested without releasing anything in
 * between. Errors are read as codes through RaisedBy.
 */
#include <gtest/gtest.h>

#include <string>

#include "filter/TextOps.h"
#include "runtime/RunError.h"
#include "support/Raised.h"

namespace sift {
namespace {

std::string AsString(StringStore& store, TextValue t) {
    const auto b = store.Bytes(t);
    return std::string(b.begin(), b.end());
}

TextValue Temporary(StringStore& store, const std::string& bytes) {
    const TextValue t = store.Place(static_cast<std::uint16_t>(bytes.size()));
    // The empty text has no bytes to fill in, so Writable is not asked for it.
    if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), store.Writable(t).begin());
    return t;
}

using test::RaisedBy;

TEST(FoldUpper, FoldsOnlyTheLettersAToZ) {
    StringStore store;
    std::string all;
    // Byte b stands at index b, so folded[b] shows what became of it: 0x61 turns into 0x41, while
    // 0x7B and all bytes from 0x80 up stay.
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string folded = AsString(store, FoldUpper(store, Temporary(store, all)));
    ASSERT_EQ(folded.size(), 256u);
    for (int b = 0; b < 256; ++b) {
        const int expected = (b >= 0x61 && b <= 0x7A) ? b - 0x20 : b;
        // Plain char may be signed, and bytes above 0x7F would then compare as negative numbers.
        EXPECT_EQ(static_cast<unsigned char>(folded[static_cast<std::size_t>(b)]), expected) << "byte " << b;
    }
    EXPECT_EQ(store.LiveTemporaries(), 1) << "the input temporary is released";
}

TEST(FoldUpper, EmptyTextComesBackWithoutRoom) {
    StringStore store;
    const TextValue empty = FoldUpper(store, TextValue{});
    EXPECT_TRUE(empty.Empty());
    EXPECT_EQ(store.LiveTemporaries(), 0);
}

struct FindCase {
    std::string text;
    std::string key;
    std::uint16_t position;
};

TEST(FindText, Positions) {
    // Positions count from 1, and 0 means not found. An empty key is found at 1, except in an
    // empty text. The case with a zero byte gives its length, as the literal alone would end at
    // that byte.
    const FindCase cases[] = {
        {"", "", 0},
        {"", "VOXLE", 0},
        {"ABC", "", 1},
        {"VOXLE", "VOXLE", 1},
        {"VOXL", "VOXLE", 0},
        {"1:2/3,VOXLE", "VOXLE", 7},  // at the very end: L - K + 1
        {"VOXVOXLE", "VOXLE", 4},     // a failed candidate hides no overlapping match
        {"VOXLEVOXLE", "VOXLE", 1},
        {"VOX LE", "VOXLE", 0},
        {"voxle", "VOXLE", 0},  // exact bytes: folding is the caller's job
        {std::string("A\0VOXLE", 7), "VOXLE", 3},
    };
    for (const auto& c : cases) {
        // A new store for each case, so the count below belongs to this one call.
        StringStore store;
        EXPECT_EQ(FindText(store, Temporary(store, c.text), ConstantText(c.key)), c.position)
            << '"' << c.text << "\" in \"" << c.key << '"';
        EXPECT_EQ(store.LiveTemporaries(), 0) << "both temporaries released";
    }
}

TEST(FormatInteger, SignPositionAndDigits) {
    // The first character is the sign: a blank for zero and above, a minus below. INT64_MIN has no
    // positive counterpart in 64 bits, so negating it first would overflow.
    const std::pair<std::int64_t, std::string> cases[] = {
        {0, " 0"},
        {7, " 7"},
        {-7, "-7"},
        {32767, " 32767"},
        {-32768, "-32768"},
        {40000, " 40000"},
        {INT64_MAX, " 9223372036854775807"},
        {INT64_MIN, "-9223372036854775808"},
    };
    for (const auto& [value, text] : cases) {
        StringStore store;
        EXPECT_EQ(AsString(store, FormatInteger(store, value)), text);
    }
}

TEST(TrimLeadingBlanks, DropsOnlyLeadingBlanks) {
    // Only spaces count as blanks: a leading tab stays and also keeps the space behind it.
    const std::pair<std::string, std::string> cases[] = {
        {"  17", "17"}, {"\t 17", "\t 17"}, {"   ", ""}, {"", ""}, {" a b ", "a b "}, {"x", "x"},
    };
    for (const auto& [in, expected] : cases) {
        StringStore store;
        EXPECT_EQ(AsString(store, TrimLeadingBlanks(store, Temporary(store, in))), expected) << '"' << in << '"';
        // Input and result must not both stay live; an empty result may hold no slot at all.
        EXPECT_LE(store.LiveTemporaries(), 1);
    }
}

TEST(JoinText, JoinsAndKeepsTheLengthLimit) {
    StringStore store;
    EXPECT_EQ(AsString(store, JoinText(store, ConstantText("Dropped line "), Temporary(store, "17"))),
              "Dropped line 17");
    EXPECT_EQ(AsString(store, JoinText(store, TextValue{}, ConstantText("x"))), "x");

    // The longest result is 32767 bytes. Both failing joins come to 32768, the second from two
    // halves that are each well within the limit.
    const std::string big(32767, 'a');
    const std::string half(16384, 'b');
    EXPECT_EQ(AsString(store, JoinText(store, ConstantText(big), TextValue{})), big);
    EXPECT_EQ(RaisedBy([&] { (void)JoinText(store, ConstantText(big), ConstantText("x")); }),
              runError::kIllegalFunctionCall);
    EXPECT_EQ(RaisedBy([&] { (void)JoinText(store, ConstantText(half), ConstantText(half)); }),
              runError::kIllegalFunctionCall);
}

}  // namespace
}  // namespace sift
