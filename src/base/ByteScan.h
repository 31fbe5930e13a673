// Scans over runs of bytes: where a line stops, where a key stands, folding to upper case, copying
// and the column a run leaves. Each comes in a plain form, byte by byte, that says exactly what it does, and
// where the processor has 16-byte vectors in a wide form that works a vector or two (the copy) a
// step; the system uses the wide form when there is one, and the tests hold it to the plain one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/Ascii.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define SIFT_WIDE_BYTE_SCAN 1
#endif

namespace sift::bytescan {

using ascii::kCr;
using ascii::kEndMark;
using ascii::kLf;

namespace plain {

// Index of the first byte of p[0, n) that stops a run of line bytes (CR, LF, NUL, 0x1A); n when none does.
inline std::size_t FindLineStop(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] == kCr || p[i] == kLf || p[i] == 0 || p[i] == kEndMark) return i;
    }
    return n;
}

// Index of the first place in p[0, n) where key[0, k) stands whole; n when there is none. k >= 1.
inline std::size_t FindKey(const std::uint8_t* p, std::size_t n, const std::uint8_t* key, std::size_t k) {
    for (std::size_t i = 0; i + k <= n; ++i) {
        if (std::memcmp(p + i, key, k) == 0) return i;
    }
    return n;
}

// Index of the first place in p[0, n) where key[0, k) stands with the letters a to z of p taken as
// A to Z (as FoldUpper would make them); n when there is none. k >= 1.
inline std::size_t FindFoldedKey(const std::uint8_t* p, std::size_t n, const std::uint8_t* key, std::size_t k) {
    for (std::size_t i = 0; i + k <= n; ++i) {
        std::size_t j = 0;
        while (j < k) {
            const std::uint8_t b = p[i + j];
            if ((b >= 'a' && b <= 'z' ? b - 0x20 : b) != key[j]) break;
            ++j;
        }
        if (j == k) return i;
    }
    return n;
}

// out[i] is in[i] with the letters a to z made A to Z. `in` and `out` are the same or do not overlap.
inline void FoldUpper(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = ascii::ToUpper(in[i]);
    }
}

// to[0, n) = from[0, n); the two do not overlap.
inline void CopyRun(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    if (n != 0) std::memcpy(to, from, n);
}

// Bit i set where p[i] is an LF, for p[0, 64).
inline std::uint64_t LineFeeds64(const std::uint8_t* p) {
    std::uint64_t feeds = 0;
    for (std::size_t i = 0; i < 64; ++i) feeds |= p[i] == kLf ? std::uint64_t{1} << i : 0u;
    return feeds;
}

// Whether p[0, n) holds an LF.
inline bool HoldsLineFeed(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] == kLf) return true;
    }
    return false;
}

// The place after the last LF of p[0, n); 0 when there is none.
inline std::size_t AfterLastLineFeed(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = n; i > 0; --i) {
        if (p[i - 1] == kLf) return i;
    }
    return 0;
}

// The column after p[0, n) from `column`: 0 after a CR, one more (in 8 bits) after each byte from 0x20 up.
inline std::uint8_t ColumnAfter(std::uint8_t column, const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] == kCr) {
            column = 0;
        } else if (p[i] >= 0x20) {
            column = static_cast<std::uint8_t>(column + 1);
        }
    }
    return column;
}

}  // namespace plain

#if SIFT_WIDE_BYTE_SCAN
namespace wide {

// A run too short for one vector goes byte by byte. A run whose length is not a multiple of 16 ends
// with a vector that overlaps the one before it, so that no byte past the run is read.

inline __m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline __m128i Splat(std::uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }

// Lanes of 0xFF where v <= limit, unsigned.
inline __m128i AtMost(__m128i v, std::uint8_t limit) { return _mm_cmpeq_epi8(_mm_min_epu8(v, Splat(limit)), v); }

inline unsigned Mask(__m128i lanes) { return static_cast<unsigned>(_mm_movemask_epi8(lanes)); }

inline std::size_t FindLineStop(const std::uint8_t* p, std::size_t n) {
    if (n < 16) return plain::FindLineStop(p, n);
    // Every stop byte lies below 0x20: a vector without such a byte is passed at the cost of one test.
    auto stops = [p](std::size_t at) {
        const __m128i v = Load(p + at);
        if (Mask(AtMost(v, 0x1F)) == 0) return 0u;
        return Mask(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, Splat(kCr)), _mm_cmpeq_epi8(v, Splat(kLf))),
                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, Splat(kEndMark)))));
    };
    std::size_t at = 0;
    for (; at + 16 <= n; at += 16) {
        if (const unsigned m = stops(at); m != 0) return at + static_cast<std::size_t>(std::countr_zero(m));
    }
    if (at == n) return n;
    // The bytes the last vector shares with the one before are known not to stop the run.
    const unsigned m = stops(n - 16);
    return m != 0 ? n - 16 + static_cast<std::size_t>(std::countr_zero(m)) : n;
}

// The search loop of both key searches. `candidates(at)` marks, one bit a place, the 16 places from
// `at` on where the key may start (it reads p[at, at + 17)); `stands(i)` tells whether the whole key
// stands at i. Gives the first place where it does, or n. n >= 17 and k <= n.
template <class Candidates, class Stands>
std::size_t FirstPlace(std::size_t n, std::size_t k, Candidates candidates, Stands stands) {
    const std::size_t last = n - k;  // the last place the key can start
    auto confirm = [&](std::size_t at, unsigned m) {
        for (; m != 0; m &= m - 1) {
            const std::size_t i = at + static_cast<std::size_t>(std::countr_zero(m));
            if (i > last) return n;
            if (stands(i)) return i;
        }
        return n;
    };
    // A vector of candidates at `at` reads up to p[at + 16], and starts no later than `last`.
    const std::size_t ends = n - 16 < last + 1 ? n - 16 : last + 1;
    std::size_t at = 0;
    for (; at < ends; at += 16) {
        if (const unsigned m = candidates(at); m != 0) {
            if (const std::size_t found = confirm(at, m); found != n) return found;
        }
    }
    if (at > last) return n;
    const std::size_t base = n - 17;
    return confirm(base, candidates(base) & (~0u << (at - base)));
}

// The places where the key's first two bytes stand are found 16 at a time; only those are compared
// further, and in text such as a nodelist's they are rare.
inline std::size_t FindKey(const std::uint8_t* p, std::size_t n, const std::uint8_t* key, std::size_t k) {
    if (k < 2 || n < 17) return plain::FindKey(p, n, key, k);
    if (k > n) return n;
    const __m128i first = Splat(key[0]);
    const __m128i second = Splat(key[1]);
    return FirstPlace(
        n, k,
        [&](std::size_t at) {
            return Mask(_mm_and_si128(_mm_cmpeq_epi8(Load(p + at), first), _mm_cmpeq_epi8(Load(p + at + 1), second)));
        },
        [&](std::size_t i) { return std::memcmp(p + i + 2, key + 2, k - 2) == 0; });
}

// A byte b folds to the upper-case letter L exactly when b | 0x20 equals L | 0x20, so the places
// where the key's first two letters stand, in either case, are found 16 at a time without a folded
// copy; only those are compared further.
inline std::size_t FindFoldedKey(const std::uint8_t* p, std::size_t n, const std::uint8_t* key, std::size_t k) {
    auto letter = [](std::uint8_t b) { return b >= 'A' && b <= 'Z'; };
    if (k < 2 || n < 17 || !letter(key[0]) || !letter(key[1])) return plain::FindFoldedKey(p, n, key, k);
    if (k > n) return n;
    const __m128i lower = Splat(0x20);
    const __m128i first = Splat(static_cast<std::uint8_t>(key[0] | 0x20));
    const __m128i second = Splat(static_cast<std::uint8_t>(key[1] | 0x20));
    return FirstPlace(
        n, k,
        [&](std::size_t at) {
            return Mask(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(Load(p + at), lower), first),
                                      _mm_cmpeq_epi8(_mm_or_si128(Load(p + at + 1), lower), second)));
        },
        [&](std::size_t i) { return plain::FindFoldedKey(p + i + 2, k - 2, key + 2, k - 2) == 0; });
}

inline void FoldUpper(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    if (n < 16) {
        plain::FoldUpper(in, out, n);
        return;
    }
    auto fold = [in, out](std::size_t at) {
        const __m128i v = Load(in + at);
        const __m128i letter = AtMost(_mm_sub_epi8(v, Splat('a')), 'z' - 'a');
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_sub_epi8(v, _mm_and_si128(letter, Splat(0x20))));
    };
    std::size_t at = 0;
    for (; at + 16 <= n; at += 16) fold(at);
    // Folding a byte twice gives what folding it once gives, so the overlap does no harm.
    if (at != n) fold(n - 16);
}

// The lines are short: a copy in vectors costs less than starting a string instruction or a call.
inline void CopyRun(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    if (n < 16) {
        plain::CopyRun(to, from, n);
        return;
    }
    auto move = [to, from](std::size_t at) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), Load(from + at)); };
    if (n <= 32) {
        move(0);
        move(n - 16);
        return;
    }
    std::size_t at = 0;
    for (; at + 32 <= n; at += 32) {
        move(at);
        move(at + 16);
    }
    if (at != n) {
        move(n - 32);
        move(n - 16);
    }
}

inline unsigned LineFeeds16(const std::uint8_t* p) { return Mask(_mm_cmpeq_epi8(Load(p), Splat(kLf))); }

// Bit i set where p[i] is an LF, for p[0, 64).
inline std::uint64_t LineFeeds64(const std::uint8_t* p) {
    return std::uint64_t{LineFeeds16(p)} | std::uint64_t{LineFeeds16(p + 16)} << 16 |
           std::uint64_t{LineFeeds16(p + 32)} << 32 | std::uint64_t{LineFeeds16(p + 48)} << 48;
}

// Lines are short, so the first vector or two mostly answer; a call would cost more than they do.
inline bool HoldsLineFeed(const std::uint8_t* p, std::size_t n) {
    if (n < 16) return plain::HoldsLineFeed(p, n);
    std::size_t at = 0;
    for (; at + 16 <= n; at += 16) {
        if (LineFeeds16(p + at) != 0) return true;
    }
    return at != n && LineFeeds16(p + n - 16) != 0;
}

// From the end back, a vector at a time.
inline std::size_t AfterLastLineFeed(const std::uint8_t* p, std::size_t n) {
    std::size_t end = n;
    for (; end >= 16; end -= 16) {
        if (const unsigned m = LineFeeds16(p + end - 16); m != 0)
            return end - 16 + static_cast<std::size_t>(std::bit_width(m));
    }
    return plain::AfterLastLineFeed(p, end);
}

inline std::uint8_t ColumnAfter(std::uint8_t column, const std::uint8_t* p, std::size_t n) {
    if (n < 16) return plain::ColumnAfter(column, p, n);
    // Each lane counts, in 8 bits, the bytes below 0x20 that passed it; the sum of the lanes in 8 bits
    // is then the count of the whole run in 8 bits, which is all the column keeps.
    __m128i controls = _mm_setzero_si128();
    __m128i carriageReturns = _mm_setzero_si128();
    auto take = [&](std::size_t at, __m128i keep) {
        const __m128i v = Load(p + at);
        controls = _mm_sub_epi8(controls, _mm_and_si128(AtMost(v, 0x1F), keep));
        carriageReturns = _mm_or_si128(carriageReturns, _mm_and_si128(_mm_cmpeq_epi8(v, Splat(kCr)), keep));
    };
    const __m128i all = _mm_set1_epi8(static_cast<char>(0xFF));
    std::size_t at = 0;
    for (; at + 16 <= n; at += 16) take(at, all);
    if (at != n) {
        // The last vector counts only the lanes the one before did not.
        alignas(16) static constexpr std::uint8_t kNewLanes[32] = {
            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        take(n - 16, Load(kNewLanes + (n - at)));
    }
    if (Mask(carriageReturns) != 0) {
        // Only what follows the last carriage return counts.
        std::size_t from = n;
        while (p[from - 1] != kCr) --from;
        return plain::ColumnAfter(0, p + from, n - from);
    }
    const __m128i sums = _mm_sad_epu8(controls, _mm_setzero_si128());
    const auto below = static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    return static_cast<std::uint8_t>(column + n - below);
}

}  // namespace wide

using wide::AfterLastLineFeed;
using wide::ColumnAfter;
using wide::CopyRun;
using wide::FindFoldedKey;
using wide::FindKey;
using wide::FindLineStop;
using wide::FoldUpper;
using wide::HoldsLineFeed;
using wide::LineFeeds64;
#else
using plain::AfterLastLineFeed;
using plain::ColumnAfter;
using plain::CopyRun;
using plain::FindFoldedKey;
using plain::FindKey;
using plain::FindLineStop;
using plain::FoldUpper;
using plain::HoldsLineFeed;
using plain::LineFeeds64;
#endif

}  // namespace sift::bytescan
