/*
 * Builds synthetic nodelist text for benchmarks out of small word tables and one seeded random
 * generator. GenerateNodelist owns the generator and the output string and passes both to
 * AppendLine, which adds one line per call. Every choice draws from the same generator state, so
 * an added, dropped or reordered draw changes the bytes that follow it.
 */
#include "NodelistGen.h"

#include <array>
#include <string_view>

namespace sift::bench {
namespace {

// splitmix64: fixed seed, so every run times the same input.
class Random {
public:
    [[nodiscard]] std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must not be zero. The remainder favours low values slightly, which does not matter for
    // ranges this small beside 2^64.
    [[nodiscard]] std::uint64_t Below(std::uint64_t n) { return Next() % n; }
    template <std::size_t N>
    [[nodiscard]] std::string_view Pick(const std::array<std::string_view, N>& words) {
        return words[static_cast<std::size_t>(Below(N))];
    }

private:
    std::uint64_t state_ = 199;
};

constexpr std::array<std::string_view, 8> kKeywords = {"", "", "", "", "", "Hub", "Pvt", "Down"};
constexpr std::array<std::string_view, 12> kNameWords = {"The",    "Night", "Owl",   "Data",  "Harbor",  "Byte",
                                                         "Castle", "Lost",  "River", "Modem", "Station", "Grey"};
constexpr std::array<std::string_view, 10> kTowns = {"Springfield_IL", "Portland_OR", "Austin_TX", "Dayton_OH",
                                                     "Fresno_CA",      "Albany_NY",   "Boise_ID",  "Tulsa_OK",
                                                     "Reno_NV",        "Salem_MA"};
constexpr std::array<std::string_view, 10> kPeople = {"Ann_Miller", "Bob_Jones", "Carl_Young", "Dora_Smith",
                                                      "Ed_Baker",   "Fay_Clark", "Gus_Moore",  "Hal_Price",
                                                      "Ida_Stone",  "Jo_Walsh"};
constexpr std::array<std::string_view, 4> kSpeeds = {"2400", "9600", "14400", "300"};
constexpr std::array<std::string_view, 6> kFlags = {",CM", ",XA", ",V32B", ",V42B", ",MNP", ",HST"};

// Writes exactly `digits` characters, filled from the right: 7 in 3 digits gives 007, and 1234 in
// 2 digits gives 34, the higher digits being lost. `digits` must not exceed 20, the size of buf.
void AppendNumber(std::string& out, std::uint64_t value, int digits) {
    char buf[20];
    for (int i = digits - 1; i >= 0; --i) {
        buf[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(buf, static_cast<std::size_t>(digits));
}

// The drop key with each letter in a case of its own.
void AppendKey(std::string& out, Random& random) {
    for (char c : std::string_view("voxle")) {
        // Taking 0x20 from an ASCII lower-case letter gives its capital, so the word above must
        // stay all lower-case letters.
        out.push_back(random.Below(2) == 0 ? c : static_cast<char>(c - 0x20));
    }
}

void AppendLine(std::string& out, Random& random) {
    // Lengths below are measured from here, since `out` already holds the earlier lines.
    const std::size_t start = out.size();
    if (random.Below(40) == 0) {
        out += ";S Nodelist segment ";
        AppendNumber(out, random.Below(1000), 3);
        out += " of region ";
        AppendNumber(out, random.Below(100), 2);
        out += " for the week";
    } else {
        out += random.Pick(kKeywords);
        out += ',';
        AppendNumber(out, 1 + random.Below(9999), 1 + static_cast<int>(random.Below(4)));
        out += ',';
        if (random.Below(100) == 0) {
            AppendKey(out, random);
        } else {
            out += random.Pick(kNameWords);
        }
        out += '_';
        out += random.Pick(kNameWords);
        out += ',';
        out += random.Pick(kTowns);
        out += ',';
        out += random.Pick(kPeople);
        out += ",1-";
        AppendNumber(out, 200 + random.Below(800), 3);
        out += '-';
        AppendNumber(out, random.Below(1000), 3);
        out += '-';
        AppendNumber(out, random.Below(10000), 4);
        out += ',';
        out += random.Pick(kSpeeds);
        const std::uint64_t flags = random.Below(7);
        // The longest flag is 5 bytes, so a line at 83 can still take one and ends at 88, under
        // the cut at 90 below.
        for (std::uint64_t i = 0; i < flags && out.size() - start < 84; ++i) out += random.Pick(kFlags);
    }
    while (out.size() - start < 40) out += ",XX";
    if (out.size() - start > 90) out.resize(start + 90);
    out += "\r\n";
}

}  // namespace

std::string GenerateNodelist(std::uint64_t bytes) {
    Random random;
    std::string out;
    // The last line starts below `bytes` and adds at most 92 with its CR LF, so 128 spare bytes
    // also cover the end mark and the string does not grow again.
    out.reserve(static_cast<std::size_t>(bytes) + 128);
    while (out.size() < bytes) AppendLine(out, random);
    out.push_back('\x1A');
    return out;
}

}  // namespace sift::bench
