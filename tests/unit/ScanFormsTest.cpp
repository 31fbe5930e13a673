// The line scans of the bulk line engine: the plain form against what it must give, and every other
// form against the plain one, on each length and place that matters. A form this processor cannot
// run is skipped, saying so. Inputs live in heap blocks of exactly their length, so that a sanitized
// build sees any read past the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ByteScan.h"
#include "base/ScanForms.h"

namespace sift::bytescan {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(ScanFormsPlain, FindFoldedKey) {
    struct Case {
        std::string text;
        std::string key;
        std::size_t at;  // the text's length when absent
    };
    const Case
        cases
            [] =
                {
                    {"voxle", "VOXLE", 0},    {"xx vOxLe", "VOXLE", 3},
                    {"VOXL", "VOXLE", 4},     {"vox le", "VOXLE", 6},
                    {"voxvoxle", "VOXLE", 3}, {"", "VOXLE", 0},
                    {"\xD6OXLE", "VOXLE", 5},  // 0xD6 is no letter, whatever its low bits
                    {"6OXLE", "VOXLE", 5},    {"a1b", "A1B", 0},
                    {"A1B", "a1b", 3},  // the text is folded, not the key
                };
    for (const Case& c : cases) {
        const Bytes t = Of(c.text);
        const Bytes k = Of(c.key);
        EXPECT_EQ(plain::FindFoldedKey(t.data(), t.size(), k.data(), k.size()), c.at) << c.text << " / " << c.key;
    }
}

constexpr std::uint8_t kVoxle[] = {'V', 'O', 'X', 'L', 'E'};

TEST(ScanFormsPlain, FindLineEvent) {
    struct Case {
        std::string text;
        std::size_t from;
        std::size_t at;  // the text's length when there is no event
        std::size_t lineFeeds;
    };
    const std::string line510 = std::string(510, 'x') + "\r\n";
    const std::string line511 = std::string(511, 'x') + "\r\n";
    const Case cases[] = {
        {"ab\r\ncd\r\n", 0, 8, 2},
        {"\r\n\r\n", 0, 4, 2},
        {"\nab", 0, 0, 0},
        {"ab\ncd", 0, 2, 0},
        {"ab\rcd", 0, 2, 0},
        {"ab\r", 0, 3, 0},  // what follows the CR is not known
        {"a\0b\r\n", 0, 1, 0},
        {"a\r\n\x1A", 0, 3, 1},
        {"ab\r\n\n", 0, 4, 1},
        {"\r\r\n", 0, 0, 0},
        {line510 + line510, 0, 1024, 2},
        {line511, 0, 512, 0},
        {"a\r\n" + line511, 0, 515, 1},
        {"a\r\nxvOxLe\r\n", 0, 4, 1},
        {"a\r\nxvOxLe\r\n", 5, 11, 2},  // the key before `from` is left out
        {"a\r\nVOXL\r\nvoxlevoxle", 0, 9, 2},
        {"VOXL", 0, 4, 0},  // a key that would reach past the end is none
        {"vox\r\nle", 0, 7, 1},
    };
    for (const Case& c : cases) {
        const Bytes t = Of(c.text);
        std::size_t lineFeeds = 99;
        const LineEventKey key{kVoxle, sizeof kVoxle, c.from};
        EXPECT_EQ(ScanForms()[0].findLineEvent(t.data(), t.size(), key, lineFeeds), c.at) << c.text.size() << " bytes";
        EXPECT_EQ(lineFeeds, c.lineFeeds) << c.text.size() << " bytes";
    }
}

TEST(ScanFormsPlain, ChosenIsOneTheProcessorRuns) {
    const ScanForm& chosen = ChosenScans();
    EXPECT_TRUE(chosen.supported());
    // The widest form it runs.
    for (const ScanForm& form : ScanForms()) {
        if (&form > &chosen) {
            EXPECT_FALSE(form.supported()) << form.name;
        }
    }
    EXPECT_EQ(std::string(ScanForms()[0].name), "plain");
}

class ScanFormTest : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        if (!Form().supported()) GTEST_SKIP() << "this processor cannot run the " << Form().name << " form";
    }
    [[nodiscard]] const ScanForm& Form() const { return ScanForms()[GetParam()]; }
};

std::vector<std::size_t> Lengths() {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 140; ++n) lengths.push_back(n);
    for (std::size_t n : {191u, 192u, 193u, 255u, 256u, 511u, 512u, 513u, 1000u}) lengths.push_back(n);
    return lengths;
}

TEST_P(ScanFormTest, FindLineStopAgreesWithPlain) {
    constexpr std::uint8_t kSpecial[] = {0x00, 0x0A, 0x0D, 0x1A, 0x09, 0x1F, 0x20, 0x8A, 0x8D, 0x9A, 0xFF};
    for (const std::size_t n : Lengths()) {
        for (std::size_t at = 0; at <= n; at += (n > 140 ? 7 : 1)) {
            for (const std::uint8_t special : kSpecial) {
                Bytes b(n);
                for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>("nodelist,Node_1:2/3"[i % 19]);
                if (at < n) b[at] = special;
                if (at + 40 < n) b[at + 40] = 0x0D;
                ASSERT_EQ(Form().findLineStop(b.data(), n), plain::FindLineStop(b.data(), n))
                    << Form().name << ", length " << n << ", byte " << int(special) << " at " << at;
            }
        }
    }
}

TEST_P(ScanFormTest, MarkLineStopsAgreesWithPlain) {
    constexpr std::uint8_t kSpecial[] = {0x00, 0x0A, 0x0D, 0x1A, 0x09, 0x1F, 0x8A, 0x8D, 0x9A, 0xFF};
    for (const std::size_t n : Lengths()) {
        for (std::size_t at = 0; at <= n; at += (n > 140 ? 5 : 1)) {
            for (const std::uint8_t special : kSpecial) {
                Bytes b(n + 1, 0x0D);  // a stop just past the run, which must not show
                for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>("Zone,2,Node_1:2/3"[i % 17]);
                if (at < n) b[at] = special;
                if (at + 63 < n) b[at + 63] = 0x0A;
                std::vector<std::uint64_t> got((n + 63) / 64, ~std::uint64_t{0});
                std::vector<std::uint64_t> want((n + 63) / 64, 0);
                Form().markLineStops(b.data(), n, got.data());
                for (std::size_t i = 0; i < n; ++i) {
                    if (plain::FindLineStop(b.data() + i, 1) == 0) want[i / 64] |= std::uint64_t{1} << (i % 64);
                }
                ASSERT_EQ(got, want) << Form().name << ", length " << n << ", byte " << int(special) << " at " << at;
            }
        }
    }
}

TEST_P(ScanFormTest, FindFoldedKeyAgreesWithPlain) {
    const std::vector<std::string> keys = {"VOXLE", "V", "VO", "VV", "VOXLEVOXLE", "1VOX"};
    // Texts over the key's letters in both cases and bytes that differ from them only in bits 5 and 7,
    // where candidates are many, with the key planted or not.
    const std::string alphabet = "VvOoXxLlEe6\xD6\xF6";
    std::uint32_t seed = 16;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (const std::string& keyText : keys) {
        const Bytes key = Of(keyText);
        for (const std::size_t n : Lengths()) {
            for (std::size_t plantAt = 0; plantAt <= n; plantAt += (n > 140 ? 37 : 3)) {
                Bytes t(n);
                for (std::uint8_t& c : t) c = static_cast<std::uint8_t>(alphabet[next() % alphabet.size()]);
                if (plantAt + key.size() <= n) {
                    for (std::size_t i = 0; i < key.size(); ++i) {
                        // The planted key in a mix of cases.
                        const bool letter = key[i] >= 'A' && key[i] <= 'Z';
                        t[plantAt + i] = static_cast<std::uint8_t>(letter && next() % 2 ? key[i] | 0x20 : key[i]);
                    }
                }
                ASSERT_EQ(Form().findFoldedKey(t.data(), n, key.data(), key.size()),
                          plain::FindFoldedKey(t.data(), n, key.data(), key.size()))
                    << Form().name << ", key " << keyText << ", length " << n << ", planted at " << plantAt;
            }
        }
    }
}

// Lines of many lengths, ordinary or broken at one place by one of the bytes that break a run, the
// key and near misses among them, lines about as long as an ordinary line may be, and texts cut
// anywhere; looked at from several places on.
TEST_P(ScanFormTest, FindLineEventAndCountLineFeedsAgreeWithPlain) {
    // Beside the bytes that break a run, bytes that share their low or high four bits with them.
    constexpr std::uint8_t kSpecial[] = {0x00, 0x0A, 0x0D, 0x1A, 0x09, 'x', 0x10, 0x80, 0x8A, 0x9A, 0xFA, 0xFF};
    const char* words[] = {"Node,2:5020/1", "VOXLE", "vOxLe", "vox", "VoxL", "Vogel", "o"};
    const ScanForm& plainForm = ScanForms()[0];
    std::uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const std::size_t target = next() % 1800;
        const bool withKeys = round % 3 != 0;
        while (text.size() < target) {
            const std::size_t longest = next() % 6 == 0 ? 530 : 90;
            std::string line;
            const std::size_t length = next() % longest;
            while (line.size() < length) line += withKeys ? words[next() % 7] : words[0];
            text += line.substr(0, length) + "\r\n";
        }
        if (round % 4 != 0 && !text.empty())
            text[next() % text.size()] = static_cast<char>(kSpecial[next() % sizeof kSpecial]);
        const std::size_t cut = text.empty() ? 0 : next() % (text.size() + 1);
        const Bytes b = Of(text.substr(0, round % 2 == 0 ? text.size() : cut));
        const LineEventKey key{kVoxle, sizeof kVoxle, round % 5 == 0 && !b.empty() ? next() % b.size() : 0};
        std::size_t plainFeeds = 0;
        std::size_t feeds = 0;
        const std::size_t want = plainForm.findLineEvent(b.data(), b.size(), key, plainFeeds);
        ASSERT_EQ(Form().findLineEvent(b.data(), b.size(), key, feeds), want)
            << Form().name << ", round " << round << ", " << b.size() << " bytes, from " << key.from;
        ASSERT_EQ(feeds, plainFeeds) << Form().name << ", round " << round;
        ASSERT_EQ(Form().countLineFeeds(b.data(), b.size()), plainForm.countLineFeeds(b.data(), b.size()))
            << Form().name << ", round " << round;
    }
    const Bytes feeds(9000, 0x0A);  // more than 255 vectors' worth of LFs in a row
    EXPECT_EQ(Form().countLineFeeds(feeds.data(), feeds.size()), 9000u) << Form().name;
}

INSTANTIATE_TEST_SUITE_P(EveryForm, ScanFormTest, ::testing::Range<std::size_t>(0, ScanForms().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             return std::string(ScanForms()[param.param].name);
                         });

}  // namespace
}  // namespace sift::bytescan
