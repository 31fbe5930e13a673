// The NEON form of the line scans. On 32-bit ARM this file alone is built for NEON: it calls no
// inline function of a shared header (a copy built here could be the one the linker keeps for the
// whole program, and run on a processor without NEON), so its byte-by-byte tails are its own.
#include "base/NeonScans.h"

#include <arm_neon.h>

namespace sift::bytescan::neon {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kEndMark = 0x1A;

bool IsStop(std::uint8_t b) { return b == kCr || b == kLf || b == 0 || b == kEndMark; }

unsigned LowestBit(std::uint64_t m) { return static_cast<unsigned>(__builtin_ctzll(m)); }

std::uint8_t Folded(std::uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<std::uint8_t>(b - 0x20) : b; }

// Whether key[0, k) stands at p with p's letters a to z taken as A to Z.
bool FoldedKeyStands(const std::uint8_t* p, const std::uint8_t* key, std::size_t k) {
    for (std::size_t j = 0; j < k; ++j) {
        if (Folded(p[j]) != key[j]) return false;
    }
    return true;
}

std::size_t PlainFoldedKey(const std::uint8_t* p, std::size_t n, const std::uint8_t* key, std::size_t k) {
    for (std::size_t i = 0; i + k <= n; ++i) {
        if (FoldedKeyStands(p + i, key, k)) return i;
    }
    return n;
}

uint8x16_t Load(const std::uint8_t* p) { return vld1q_u8(p); }

// Whether any lane is set.
bool Any(uint8x16_t lanes) {
    const uint8x8_t folded = vorr_u8(vget_low_u8(lanes), vget_high_u8(lanes));
    return vget_lane_u64(vreinterpret_u64_u8(folded), 0) != 0;
}

// One bit a lane, lane i at bit i, for lanes that are all ones or all zeros: each lane keeps its
// own bit of its half, and three pairwise sums gather the halves' bits into a byte each.
unsigned Mask(uint8x16_t lanes) {
    static constexpr std::uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t bits = vandq_u8(lanes, vld1q_u8(kBits));
    uint8x8_t sums = vpadd_u8(vget_low_u8(bits), vget_high_u8(bits));
    sums = vpadd_u8(sums, sums);
    sums = vpadd_u8(sums, sums);
    return static_cast<unsigned>(vget_lane_u8(sums, 0)) | static_cast<unsigned>(vget_lane_u8(sums, 1)) << 8;
}

// The sum of the lanes.
std::uint64_t Sum(uint8x16_t lanes) {
    const uint64x2_t sums = vpaddlq_u32(vpaddlq_u16(vpaddlq_u8(lanes)));
    return vgetq_lane_u64(sums, 0) + vgetq_lane_u64(sums, 1);
}

uint8x16_t Stops(uint8x16_t v) {
    return vorrq_u8(vorrq_u8(vceqq_u8(v, vdupq_n_u8(kCr)), vceqq_u8(v, vdupq_n_u8(kLf))),
                    vorrq_u8(vceqq_u8(v, vdupq_n_u8(0)), vceqq_u8(v, vdupq_n_u8(kEndMark))));
}

// The stops of 16 bytes; every stop byte lies below 0x20, so a vector without such a byte is passed
// at the cost of one test.
unsigned StopsAt(const std::uint8_t* at) {
    const uint8x16_t v = Load(at);
    if (!Any(vcltq_u8(v, vdupq_n_u8(0x20)))) return 0;
    return Mask(Stops(v));
}

// Where the bytes are the letter, in either case.
uint8x16_t FoldedLanes(uint8x16_t bytes, std::uint8_t letter) {
    return vceqq_u8(vorrq_u8(bytes, vdupq_n_u8(0x20)), vdupq_n_u8(static_cast<std::uint8_t>(letter | 0x20)));
}

// Places from `at` on where the key's first two letters stand, in either case; reads p[at, at + 17).
unsigned Candidates(const std::uint8_t* at, std::uint8_t first, std::uint8_t second) {
    return Mask(vandq_u8(FoldedLanes(Load(at), first), FoldedLanes(Load(at + 1), second)));
}

struct Lanes {
    uint8x16_t feeds, lone, others, keyStarts;
};

Lanes Look(const std::uint8_t* at, const LineEventKey& key) {
    const uint8x16_t v = Load(at);
    const uint8x16_t before = Load(at - 1);
    const uint8x16_t feeds = vceqq_u8(v, vdupq_n_u8(kLf));
    return {feeds, veorq_u8(feeds, vceqq_u8(before, vdupq_n_u8(kCr))),
            vorrq_u8(vceqq_u8(v, vdupq_n_u8(0)), vceqq_u8(v, vdupq_n_u8(kEndMark))),
            vandq_u8(FoldedLanes(before, key.bytes[kMarkFrom]), FoldedLanes(v, key.bytes[kMarkFrom + 1]))};
}

std::uint32_t Mask32(uint8x16_t lo, uint8x16_t hi) { return Mask(lo) | Mask(hi) << 16; }

}  // namespace

// A run whose length is not a multiple of 16 ends with a vector that overlaps the one before it, so
// that no byte past the run is read.
std::size_t FindLineStop(const std::uint8_t* p, std::size_t n) {
    if (n < 16) {
        for (std::size_t i = 0; i < n; ++i) {
            if (IsStop(p[i])) return i;
        }
        return n;
    }
    std::size_t at = 0;
    for (; at + 16 <= n; at += 16) {
        if (const unsigned m = StopsAt(p + at); m != 0) return at + LowestBit(m);
    }
    if (at == n) return n;
    const unsigned m = StopsAt(p + n - 16);
    return m != 0 ? n - 16 + LowestBit(m) : n;
}

// A byte b folds to the upper-case letter L exactly when b | 0x20 equals L | 0x20, so the places
// where the key's first two letters stand are found 16 at a time; only those are compared further.
std::size_t FindFoldedKey(const std::uint8_t* p, std::size_t n, const std::uint8_t* key, std::size_t k) {
    auto letter = [](std::uint8_t b) { return b >= 'A' && b <= 'Z'; };
    if (k < 2 || n < 17 || !letter(key[0]) || !letter(key[1])) return PlainFoldedKey(p, n, key, k);
    if (k > n) return n;
    const std::size_t last = n - k;  // the last place the key can start
    auto confirm = [&](std::size_t at, unsigned m) {
        for (; m != 0; m &= m - 1) {
            const std::size_t i = at + LowestBit(m);
            if (i > last) return n;
            if (FoldedKeyStands(p + i + 2, key + 2, k - 2)) return i;
        }
        return n;
    };
    // A vector of candidates at `at` reads up to p[at + 16], and starts no later than `last`.
    const std::size_t ends = n - 16 < last + 1 ? n - 16 : last + 1;
    std::size_t at = 0;
    for (; at < ends; at += 16) {
        if (const unsigned m = Candidates(p + at, key[0], key[1]); m != 0) {
            if (const std::size_t found = confirm(at, m); found != n) return found;
        }
    }
    if (at > last) return n;
    const std::size_t base = n - 17;
    return confirm(base, Candidates(p + base, key[0], key[1]) & (~0u << (at - base)));
}

// Whole 64-byte pieces by vectors, the rest byte by byte.
void MarkLineStops(const std::uint8_t* p, std::size_t n, std::uint64_t* words) {
    std::size_t w = 0;
    for (; (w + 1) * 64 <= n; ++w) {
        const std::uint8_t* at = p + w * 64;
        words[w] = std::uint64_t{Mask(Stops(Load(at)))} | std::uint64_t{Mask(Stops(Load(at + 16)))} << 16 |
                   std::uint64_t{Mask(Stops(Load(at + 32)))} << 32 | std::uint64_t{Mask(Stops(Load(at + 48)))} << 48;
    }
    if (w * 64 < n) {
        words[w] = 0;
        for (std::size_t i = w * 64; i < n; ++i) {
            if (IsStop(p[i])) words[w] |= std::uint64_t{1} << (i % 64);
        }
    }
}

std::size_t CountLineFeeds(const std::uint8_t* p, std::size_t n) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (n - i >= 16) {
        // Each lane counts up to 255 before the lanes are summed.
        const std::size_t vectors = (n - i) / 16 < 255 ? (n - i) / 16 : 255;
        uint8x16_t lanes = vdupq_n_u8(0);
        for (std::size_t k = 0; k < vectors; ++k, i += 16)
            lanes = vsubq_u8(lanes, vceqq_u8(Load(p + i), vdupq_n_u8(kLf)));
        count += static_cast<std::size_t>(Sum(lanes));
    }
    for (; i < n; ++i) count += p[i] == kLf ? 1 : 0;
    return count;
}

std::size_t PassStretches(const std::uint8_t* p, std::size_t a, std::size_t n, const LineEventKey& key,
                          std::size_t& lineFeeds) {
    std::uint64_t count = 0;
    for (; a + kStretch <= n; a += kStretch) {
        uint8x16_t events = vdupq_n_u8(0);
        uint8x16_t feedCount = vdupq_n_u8(0);
        for (std::size_t k = 0; k < kStretch; k += 16) {
            const Lanes l = Look(p + a + k, key);
            events = vorrq_u8(events, vorrq_u8(vorrq_u8(l.lone, l.others), l.keyStarts));
            feedCount = vsubq_u8(feedCount, l.feeds);
        }
        if (Any(events) || !Any(feedCount)) break;
        count += Sum(feedCount);
    }
    lineFeeds += static_cast<std::size_t>(count);
    return a;
}

void MaskStretch(const std::uint8_t* at, const LineEventKey& key, StretchMasks& m) {
    for (std::size_t w = 0; w < kMaskWords; ++w) {
        const Lanes lo = Look(at + 32 * w, key);
        const Lanes hi = Look(at + 32 * w + 16, key);
        m.lineFeeds[w] = Mask32(lo.feeds, hi.feeds);
        m.lonePairs[w] = Mask32(lo.lone, hi.lone);
        m.others[w] = Mask32(lo.others, hi.others);
        m.keyStarts[w] = Mask32(lo.keyStarts, hi.keyStarts);
    }
}

}  // namespace sift::bytescan::neon
