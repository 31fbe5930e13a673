// The byte scans: the plain forms against what they must give, and the wide forms against the
// plain ones over every length and every place of the bytes that matter. Every input lives in a heap
// block of exactly its length, so that a sanitized build sees any read past the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ByteScan.h"

namespace sift::bytescan {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(ByteScanPlain, FindLineStop) {
    struct Case {
        std::string bytes;
        std::size_t stop;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"ab\rc", 2},
        {"\nab", 0},
        {"a\0b"s, 1},
        {"ab\x1A", 2},
        {"\t\x1F \x7F\x80\x8D\x9A\xFF", 8},  // near the stop bytes, but none of them
    };
    for (const Case& c : cases) {
        const Bytes b = Of(c.bytes);
        EXPECT_EQ(plain::FindLineStop(b.data(), b.size()), c.stop) << c.bytes;
    }
}

TEST(ByteScanPlain, FindKey) {
    struct Case {
        std::string text;
        std::string key;
        std::size_t at;  // the text's length when absent
    };
    const Case cases[] = {
        {"VOXLE", "VOXLE", 0},    {"VOXL", "VOXLE", 4},   {"", "V", 0},
        {"VOXVOXLE", "VOXLE", 3},  // a failed candidate hides no match that overlaps it
        {"ABCVOXLE", "VOXLE", 3}, {"VOX LE", "VOXLE", 6}, {"AAAB", "AAB", 1},
        {"ABAB", "B", 1},
    };
    for (const Case& c : cases) {
        const Bytes t = Of(c.text);
        const Bytes k = Of(c.key);
        EXPECT_EQ(plain::FindKey(t.data(), t.size(), k.data(), k.size()), c.at) << c.text << " / " << c.key;
    }
}

TEST(ByteScanPlain, FoldUpperChangesOnlyTheLetters) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    Bytes out(256);
    plain::FoldUpper(all.data(), out.data(), all.size());
    for (int i = 0; i < 256; ++i) {
        const int expected = i >= 'a' && i <= 'z' ? i - 0x20 : i;
        EXPECT_EQ(out[static_cast<std::size_t>(i)], expected) << i;
    }
}

TEST(ByteScanPlain, LineFeeds) {
    struct Case {
        std::string text;
        bool holds;
        std::size_t afterLast;
    };
    const Case cases[] = {
        {"", false, 0}, {"ab\r", false, 0}, {"\n", true, 1}, {"a\r\nb\r\nc", true, 6}, {"\x8A\x0B", false, 0}};
    for (const Case& c : cases) {
        const Bytes b = Of(c.text);
        EXPECT_EQ(plain::HoldsLineFeed(b.data(), b.size()), c.holds) << c.text.size() << " bytes";
        EXPECT_EQ(plain::AfterLastLineFeed(b.data(), b.size()), c.afterLast) << c.text.size() << " bytes";
    }
    const Bytes b = Of("\n" + std::string(61, 'x') + "\r\n");
    EXPECT_EQ(plain::LineFeeds64(b.data()), 0x8000000000000001u);
}

TEST(ByteScanPlain, ColumnAfter) {
    struct Case {
        std::uint8_t from;
        std::string bytes;
        std::uint8_t column;
    };
    const Case cases[] = {
        {5, "ab", 7},       {5, "", 5},         {9, "a\rbc", 2},
        {9, "abc\r", 0},    {3, "\t\n\x01", 3},  // bytes below 0x20 other than CR leave it
        {255, "x", 0},                           // 8 bits, wrapping
        {0, "\x80\xFF", 2},
    };
    for (const Case& c : cases) {
        const Bytes b = Of(c.bytes);
        EXPECT_EQ(plain::ColumnAfter(c.from, b.data(), b.size()), c.column) << c.bytes;
    }
}

#if SIFT_WIDE_BYTE_SCAN

// Bytes that stop a line, that are near those that do, letters at the edges of a to z, and others.
constexpr std::uint8_t kSpecial[] = {0x00, 0x0A, 0x0D, 0x1A, 0x09, 0x1F, 0x20, 0x7F, 0x80, 0x8A,
                                     0x8D, 0x9A, 0xFF, 'a',  'z',  '`',  '{',  'A',  'Z'};

// Lengths around every multiple of the vector, and a few whole buffers.
std::vector<std::size_t> Lengths() {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 70; ++n) lengths.push_back(n);
    for (std::size_t n : {95u, 96u, 97u, 255u, 256u, 511u, 512u, 513u, 1000u}) lengths.push_back(n);
    return lengths;
}

// Ordinary text with `special` at `at`, and the same byte again `gap` bytes later when that fits.
Bytes Planted(std::size_t n, std::size_t at, std::uint8_t special, std::size_t gap) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>("nodelist,Node_1:2/3"[i % 19]);
    if (at < n) b[at] = special;
    if (at + gap < n) b[at + gap] = special;
    return b;
}

TEST(ByteScanWide, AgreesWithPlainOnEveryLengthAndPlace) {
    for (const std::size_t n : Lengths()) {
        // In the longer runs a step of 7 still meets every place within a vector.
        for (std::size_t at = 0; at <= n; at += (n > 80 ? 7 : 1)) {
            for (const std::uint8_t special : kSpecial) {
                for (const std::size_t gap : {1u, 17u}) {
                    const Bytes b = Planted(n, at, special, gap);
                    const std::string where = "length " + std::to_string(n) + ", byte " + std::to_string(special) +
                                              " at " + std::to_string(at);
                    ASSERT_EQ(wide::FindLineStop(b.data(), n), plain::FindLineStop(b.data(), n)) << where;
                    ASSERT_EQ(wide::HoldsLineFeed(b.data(), n), plain::HoldsLineFeed(b.data(), n)) << where;
                    if (n >= 64) {
                        ASSERT_EQ(wide::LineFeeds64(b.data() + n - 64), plain::LineFeeds64(b.data() + n - 64)) << where;
                    }
                    ASSERT_EQ(wide::AfterLastLineFeed(b.data(), n), plain::AfterLastLineFeed(b.data(), n)) << where;
                    for (const std::uint8_t column : {std::uint8_t{0}, std::uint8_t{200}}) {
                        ASSERT_EQ(wide::ColumnAfter(column, b.data(), n), plain::ColumnAfter(column, b.data(), n))
                            << where;
                    }
                    Bytes folded(n), expected(n);
                    wide::FoldUpper(b.data(), folded.data(), n);
                    plain::FoldUpper(b.data(), expected.data(), n);
                    ASSERT_EQ(folded, expected) << where;
                    Bytes copy(n);
                    wide::CopyRun(copy.data(), b.data(), n);
                    ASSERT_EQ(copy, b) << where;
                    Bytes inPlace = b;
                    wide::FoldUpper(inPlace.data(), inPlace.data(), n);
                    ASSERT_EQ(inPlace, expected) << where << ", in place";
                }
            }
        }
    }
}

TEST(ByteScanWide, ColumnCountsWrapOverLongRuns) {
    // More than 255 bytes below 0x20 in one vector lane, and a count of printable bytes past 256.
    for (const std::size_t n : {4096u + 7, 8192u}) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = (i % 3 == 0) ? 0x01 : 'p';
        ASSERT_EQ(wide::ColumnAfter(17, b.data(), n), plain::ColumnAfter(17, b.data(), n)) << n;
    }
}

TEST(ByteScanWide, FindKeyAgreesWithPlain) {
    const std::vector<std::string> keys = {"VOXLE", "V", "VO", "VV", "XLE", "VOXLEVOXLE", "VOV"};
    // Texts over the key's own letters, where candidates are many, with the key planted or not.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (const std::string& keyText : keys) {
        const Bytes key = Of(keyText);
        for (const std::size_t n : Lengths()) {
            for (std::size_t plantAt = 0; plantAt <= n; plantAt += (n > 80 ? 37 : 1)) {
                Bytes t(n);
                for (std::uint8_t& c : t) c = static_cast<std::uint8_t>("VOXLEV"[next() % 6]);
                if (plantAt + key.size() <= n)
                    std::copy(key.begin(), key.end(), t.begin() + static_cast<std::ptrdiff_t>(plantAt));
                ASSERT_EQ(wide::FindKey(t.data(), n, key.data(), key.size()),
                          plain::FindKey(t.data(), n, key.data(), key.size()))
                    << "key " << keyText << ", length " << n << ", planted at " << plantAt << ": "
                    << std::string(t.begin(), t.end());
            }
        }
    }
}

#endif

}  // namespace
}  // namespace sift::bytescan
