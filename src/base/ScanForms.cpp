// The wider forms of the line scans. Each is built for its own instruction set (the rest of the
// program is not), so it may only run once the processor is known to have that set.
#include "base/ScanForms.h"

#include <algorithm>
#include <array>
#include <bit>

#include "base/ByteScan.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SIFT_WIDER_SCANS 1
#endif

namespace sift::bytescan {
namespace {

bool Always() { return true; }

std::size_t PlainLineStop(const std::uint8_t* p, std::size_t n) { return plain::FindLineStop(p, n); }
std::size_t PlainFoldedKey(const std::uint8_t* p, std::size_t n, const std::uint8_t* key, std::size_t k) {
    return plain::FindFoldedKey(p, n, key, k);
}

void PlainMarkStops(const std::uint8_t* p, std::size_t n, std::uint64_t* words) {
    for (std::size_t w = 0; w < (n + 63) / 64; ++w) words[w] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (plain::FindLineStop(p + i, 1) == 0) words[i / 64] |= std::uint64_t{1} << (i % 64);
    }
}

// findIrregular byte by byte over [from, to) of p[0, n), `lineStart` where the line that `from` stands
// in starts; kept up to date. `to` when nothing there breaks the run.
std::size_t IrregularFrom(const std::uint8_t* p, std::size_t n, std::size_t from, std::size_t to, std::size_t& lineStart) {
    for (std::size_t i = from; i < to; ++i) {
        const std::uint8_t c = p[i];
        if (i >= lineStart + kOrdinaryLineBytes || c == 0x00 || c == kEndMark) return i;
        if (c == kCr && i + 1 < n && p[i + 1] != kLf) return i;
        if (c == kLf) {
            if (i == 0 || p[i - 1] != kCr) return i;
            lineStart = i + 1;
        }
    }
    return to;
}

std::size_t PlainIrregular(const std::uint8_t* p, std::size_t n) {
    std::size_t lineStart = 0;
    return IrregularFrom(p, n, 0, n, lineStart);
}

std::size_t PlainLineFeeds(const std::uint8_t* p, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) count += p[i] == kLf ? 1 : 0;
    return count;
}

#if SIFT_WIDE_BYTE_SCAN
// --- 16-byte vectors, a whole run at once ----------------------------------------------------------

inline unsigned Stops16(const std::uint8_t* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(kCr)), _mm_cmpeq_epi8(v, _mm_set1_epi8(kLf))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, _mm_set1_epi8(kEndMark))));
    return static_cast<unsigned>(_mm_movemask_epi8(stops));
}

// Whole 64-byte pieces by vectors, the rest byte by byte.
void Sse2MarkStops(const std::uint8_t* p, std::size_t n, std::uint64_t* words) {
    std::size_t w = 0;
    for (; (w + 1) * 64 <= n; ++w) {
        const std::uint8_t* at = p + w * 64;
        words[w] = std::uint64_t{Stops16(at)} | std::uint64_t{Stops16(at + 16)} << 16 |
                   std::uint64_t{Stops16(at + 32)} << 32 | std::uint64_t{Stops16(at + 48)} << 48;
    }
    if (w * 64 < n) PlainMarkStops(p + w * 64, n - w * 64, words + w);
}
#endif

#if SIFT_WIDE_BYTE_SCAN
std::size_t WideLineStop(const std::uint8_t* p, std::size_t n) { return wide::FindLineStop(p, n); }
std::size_t WideFoldedKey(const std::uint8_t* p, std::size_t n, const std::uint8_t* key, std::size_t k) {
    return wide::FindFoldedKey(p, n, key, k);
}
#endif

#if SIFT_WIDE_BYTE_SCAN
// The vector forms pass 256 bytes at a time when every byte and byte pair there is ordinary and
// an LF stands among them: a line longer than the limit would hold 512 bytes without an LF, and so
// one whole such stretch of 256. At the first stretch that is not so, the bytes are looked at one
// by one from the start of the line they stand in.
constexpr std::size_t kStretch = 256;

// The stretches from `a` on (a >= 1, p[a] a line start or p[0, a) already passed) that `ordinary`
// passes, each next one from a line start behind a stretch it did not pass and the bytes had to.
std::size_t IrregularByStretches(const std::uint8_t* p, std::size_t n, std::size_t a, bool (*ordinary)(const std::uint8_t*)) {
    for (;;) {
        while (a + kStretch <= n && ordinary(p + a)) a += kStretch;
        std::size_t lineStart = a;
        while (lineStart > 0 && p[lineStart - 1] != kLf) --lineStart;
        if (a + kStretch > n) return IrregularFrom(p, n, lineStart, n, lineStart);
        std::size_t to = a + kStretch;
        if (const std::size_t at = IrregularFrom(p, n, lineStart, to, lineStart); at != to) return at;
        // On to the end of the line in hand, so that the next stretch starts a line.
        while (lineStart < to) {
            if (to == n) return n;
            if (IrregularFrom(p, n, to, to + 1, lineStart) != to + 1) return to;
            ++to;
        }
        a = lineStart;
    }
}

bool Sse2StretchOrdinary(const std::uint8_t* at) {
    __m128i odd = _mm_setzero_si128();
    __m128i anyFeed = _mm_setzero_si128();
    for (std::size_t k = 0; k < kStretch; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k - 1));
        const __m128i feeds = _mm_cmpeq_epi8(v, _mm_set1_epi8(kLf));
        odd = _mm_or_si128(odd, _mm_xor_si128(feeds, _mm_cmpeq_epi8(before, _mm_set1_epi8(kCr))));
        odd = _mm_or_si128(odd, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()),
                                             _mm_cmpeq_epi8(v, _mm_set1_epi8(kEndMark))));
        anyFeed = _mm_or_si128(anyFeed, feeds);
    }
    return _mm_movemask_epi8(odd) == 0 && _mm_movemask_epi8(anyFeed) != 0;
}

std::size_t Sse2Irregular(const std::uint8_t* p, std::size_t n) {
    std::size_t lineStart = 0;
    if (n < 16) return IrregularFrom(p, n, 0, n, lineStart);
    if (const std::size_t at = IrregularFrom(p, n, 0, 16, lineStart); at != 16) return at;
    return IrregularByStretches(p, n, 16, Sse2StretchOrdinary);
}

std::size_t Sse2LineFeeds(const std::uint8_t* p, std::size_t n) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (n - i >= 16) {
        // Each lane counts up to 255 before the lanes are summed.
        const std::size_t vectors = std::min<std::size_t>((n - i) / 16, 255);
        __m128i lanes = _mm_setzero_si128();
        for (std::size_t k = 0; k < vectors; ++k, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, _mm_set1_epi8(kLf)));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
    }
    return count + PlainLineFeeds(p + i, n - i);
}
#endif

bool Letter(std::uint8_t b) { return b >= 'A' && b <= 'Z'; }

#if SIFT_WIDER_SCANS
// --- 32-byte vectors -------------------------------------------------------------------------------
// As in the 16-byte form: a run whose length is not a multiple of the vector ends with a vector that
// overlaps the one before it, and no byte past the run is read.

bool HasAvx2() { return __builtin_cpu_supports("avx2") != 0; }

[[gnu::target("avx2")]] inline unsigned Stops32(const std::uint8_t* at) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    // Every stop byte lies below 0x20: a vector without such a byte is passed at the cost of one test.
    const __m256i low = _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v);
    if (_mm256_testz_si256(low, low) != 0) return 0;
    const __m256i stops = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(kCr)), _mm256_cmpeq_epi8(v, _mm256_set1_epi8(kLf))),
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()), _mm256_cmpeq_epi8(v, _mm256_set1_epi8(kEndMark))));
    return static_cast<unsigned>(_mm256_movemask_epi8(stops));
}

[[gnu::target("avx2")]] std::size_t Avx2LineStop(const std::uint8_t* p, std::size_t n) {
    if (n < 32) return wide::FindLineStop(p, n);
    std::size_t at = 0;
    for (; at + 32 <= n; at += 32) {
        if (const unsigned m = Stops32(p + at); m != 0) return at + static_cast<std::size_t>(std::countr_zero(m));
    }
    if (at == n) return n;
    const unsigned m = Stops32(p + n - 32);
    return m != 0 ? n - 32 + static_cast<std::size_t>(std::countr_zero(m)) : n;
}

// Places from `at` on where the key's first two letters stand, in either case; reads p[at, at + 33).
[[gnu::target("avx2")]] inline unsigned Candidates32(const std::uint8_t* at, __m256i first, __m256i second) {
    const __m256i lower = _mm256_set1_epi8(0x20);
    const __m256i a = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), lower);
    const __m256i b = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1)), lower);
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, second))));
}

// The first candidate of `m` (places from `at` on) where the whole key stands and that starts no
// later than `last`; `none` when there is none.
std::size_t Confirm(const std::uint8_t* p, std::size_t at, std::uint64_t m, std::size_t last, const std::uint8_t* key,
                    std::size_t k, std::size_t none) {
    for (; m != 0; m &= m - 1) {
        const std::size_t i = at + static_cast<std::size_t>(std::countr_zero(m));
        if (i > last) return none;
        if (plain::FindFoldedKey(p + i + 2, k - 2, key + 2, k - 2) == 0) return i;
    }
    return none;
}

[[gnu::target("avx2")]] std::size_t Avx2FoldedKey(const std::uint8_t* p, std::size_t n, const std::uint8_t* key,
                                                  std::size_t k) {
    if (k < 2 || n < 33 || !Letter(key[0]) || !Letter(key[1])) return wide::FindFoldedKey(p, n, key, k);
    if (k > n) return n;
    const std::size_t last = n - k;
    const __m256i first = _mm256_set1_epi8(static_cast<char>(key[0] | 0x20));
    const __m256i second = _mm256_set1_epi8(static_cast<char>(key[1] | 0x20));
    const std::size_t ends = n - 32 < last + 1 ? n - 32 : last + 1;
    std::size_t at = 0;
    for (; at < ends; at += 32) {
        if (const unsigned m = Candidates32(p + at, first, second); m != 0) {
            if (const std::size_t found = Confirm(p, at, m, last, key, k, n); found != n) return found;
        }
    }
    if (at > last) return n;
    const std::size_t base = n - 33;
    return Confirm(p, base, Candidates32(p + base, first, second) & (~0u << (at - base)), last, key, k, n);
}

[[gnu::target("avx2")]] inline std::uint64_t AllStops32(const std::uint8_t* at) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i stops = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(kCr)), _mm256_cmpeq_epi8(v, _mm256_set1_epi8(kLf))),
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()), _mm256_cmpeq_epi8(v, _mm256_set1_epi8(kEndMark))));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(stops));
}

[[gnu::target("avx2")]] void Avx2MarkStops(const std::uint8_t* p, std::size_t n, std::uint64_t* words) {
    std::size_t w = 0;
    for (; (w + 1) * 64 <= n; ++w) words[w] = AllStops32(p + w * 64) | AllStops32(p + w * 64 + 32) << 32;
    if (w * 64 < n) PlainMarkStops(p + w * 64, n - w * 64, words + w);
}

[[gnu::target("avx2")]] bool Avx2StretchOrdinary(const std::uint8_t* at) {
    __m256i odd = _mm256_setzero_si256();
    __m256i anyFeed = _mm256_setzero_si256();
    for (std::size_t k = 0; k < kStretch; k += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + k));
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + k - 1));
        const __m256i feeds = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(kLf));
        odd = _mm256_or_si256(odd, _mm256_xor_si256(feeds, _mm256_cmpeq_epi8(before, _mm256_set1_epi8(kCr))));
        odd = _mm256_or_si256(odd, _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()),
                                                   _mm256_cmpeq_epi8(v, _mm256_set1_epi8(kEndMark))));
        anyFeed = _mm256_or_si256(anyFeed, feeds);
    }
    return _mm256_testz_si256(odd, odd) != 0 && _mm256_testz_si256(anyFeed, anyFeed) == 0;
}

std::size_t Avx2Irregular(const std::uint8_t* p, std::size_t n) {
    std::size_t lineStart = 0;
    if (n < 32) return IrregularFrom(p, n, 0, n, lineStart);
    if (const std::size_t at = IrregularFrom(p, n, 0, 32, lineStart); at != 32) return at;
    return IrregularByStretches(p, n, 32, Avx2StretchOrdinary);
}

[[gnu::target("avx2")]] std::size_t Avx2LineFeeds(const std::uint8_t* p, std::size_t n) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (n - i >= 32) {
        const std::size_t vectors = std::min<std::size_t>((n - i) / 32, 255);
        __m256i lanes = _mm256_setzero_si256();
        for (std::size_t k = 0; k < vectors; ++k, i += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(kLf)));
        }
        const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
        count += static_cast<std::size_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                          _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
    }
    return count + PlainLineFeeds(p + i, n - i);
}

// --- 64-byte vectors -------------------------------------------------------------------------------

bool HasAvx512() {
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
}

[[gnu::target("avx512f,avx512bw")]] inline std::uint64_t Stops64(const std::uint8_t* at) {
    const __m512i v = _mm512_loadu_si512(at);
    if (_mm512_cmple_epu8_mask(v, _mm512_set1_epi8(0x1F)) == 0) return 0;
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(kCr)) | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(kLf)) |
           _mm512_cmpeq_epi8_mask(v, _mm512_setzero_si512()) | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(kEndMark));
}

[[gnu::target("avx512f,avx512bw")]] std::size_t Avx512LineStop(const std::uint8_t* p, std::size_t n) {
    if (n < 64) return Avx2LineStop(p, n);
    std::size_t at = 0;
    for (; at + 64 <= n; at += 64) {
        if (const std::uint64_t m = Stops64(p + at); m != 0) return at + static_cast<std::size_t>(std::countr_zero(m));
    }
    if (at == n) return n;
    const std::uint64_t m = Stops64(p + n - 64);
    return m != 0 ? n - 64 + static_cast<std::size_t>(std::countr_zero(m)) : n;
}

[[gnu::target("avx512f,avx512bw")]] inline std::uint64_t Candidates64(const std::uint8_t* at, __m512i first, __m512i second) {
    const __m512i lower = _mm512_set1_epi8(0x20);
    return _mm512_cmpeq_epi8_mask(_mm512_or_si512(_mm512_loadu_si512(at), lower), first) &
           _mm512_cmpeq_epi8_mask(_mm512_or_si512(_mm512_loadu_si512(at + 1), lower), second);
}

[[gnu::target("avx512f,avx512bw")]] std::size_t Avx512FoldedKey(const std::uint8_t* p, std::size_t n,
                                                                const std::uint8_t* key, std::size_t k) {
    if (k < 2 || n < 65 || !Letter(key[0]) || !Letter(key[1])) return Avx2FoldedKey(p, n, key, k);
    if (k > n) return n;
    const std::size_t last = n - k;
    const __m512i first = _mm512_set1_epi8(static_cast<char>(key[0] | 0x20));
    const __m512i second = _mm512_set1_epi8(static_cast<char>(key[1] | 0x20));
    const std::size_t ends = n - 64 < last + 1 ? n - 64 : last + 1;
    std::size_t at = 0;
    for (; at < ends; at += 64) {
        if (const std::uint64_t m = Candidates64(p + at, first, second); m != 0) {
            if (const std::size_t found = Confirm(p, at, m, last, key, k, n); found != n) return found;
        }
    }
    if (at > last) return n;
    const std::size_t base = n - 65;
    return Confirm(p, base, Candidates64(p + base, first, second) & (~std::uint64_t{0} << (at - base)), last, key, k, n);
}
#endif

constexpr ScanForm kForms[] = {
    {"plain", Always, PlainLineStop, PlainFoldedKey, PlainMarkStops, PlainIrregular, PlainLineFeeds},
#if SIFT_WIDE_BYTE_SCAN
    {"sse2", Always, WideLineStop, WideFoldedKey, Sse2MarkStops, Sse2Irregular, Sse2LineFeeds},
#endif
#if SIFT_WIDER_SCANS
    {"avx2", HasAvx2, Avx2LineStop, Avx2FoldedKey, Avx2MarkStops, Avx2Irregular, Avx2LineFeeds},
    {"avx512bw", HasAvx512, Avx512LineStop, Avx512FoldedKey, Avx2MarkStops, Avx2Irregular, Avx2LineFeeds},
#endif
};

const ScanForm& Choose() {
    const ScanForm* chosen = &kForms[0];
    for (const ScanForm& form : kForms) {
        if (form.supported()) chosen = &form;
    }
    return *chosen;
}

}  // namespace

std::span<const ScanForm> ScanForms() { return kForms; }

const ScanForm& ChosenScans() {
    static const ScanForm& chosen = Choose();
    return chosen;
}

}  // namespace sift::bytescan
