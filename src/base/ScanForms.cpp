// The wider forms of the line scans. Each is built for its own instruction set (the rest of the
// program is not), so it may only run once the processor is known to have that set.
#include "base/ScanForms.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

#include "base/ByteScan.h"
#include "base/ScanStretches.h"

#if SIFT_NEON_SCANS
#include "base/NeonScans.h"
#endif

#if defined(__x86_64__) && SIFT_WIDE_BYTE_SCAN
#include <cpuid.h>
#include <immintrin.h>
#define SIFT_WIDER_SCANS 1
#endif

namespace sift::bytescan {
namespace {

// What the host told of the processor, if it did.
std::optional<VectorSupport> told;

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

// How far a scan for a line event has come: the start of the line it stands in and the LFs it passed.
struct EventScan {
    std::size_t lineStart = 0;
    std::size_t lineFeeds = 0;
};

// findLineEvent byte by byte over [at, to) of p[0, n): the event's place, or `to` when there is none.
std::size_t EventsFrom(const std::uint8_t* p, std::size_t n, std::size_t at, std::size_t to, const LineEventKey& key,
                       EventScan& scan) {
    for (std::size_t i = at; i < to; ++i) {
        const std::uint8_t c = p[i];
        if (i >= scan.lineStart + kOrdinaryLineBytes || c == 0x00 || c == kEndMark) return i;
        if (c == kCr && i + 1 < n && p[i + 1] != kLf) return i;
        if (c == kLf) {
            if (i == 0 || p[i - 1] != kCr) return i;
            scan.lineStart = i + 1;
            ++scan.lineFeeds;
        }
        if (i >= key.from && i + key.length <= n && (c | 0x20) == (key.bytes[0] | 0x20) &&
            plain::FindFoldedKey(p + i, key.length, key.bytes, key.length) == 0) {
            return i;
        }
    }
    return to;
}

std::size_t PlainLineEvent(const std::uint8_t* p, std::size_t n, const LineEventKey& key, std::size_t& lineFeeds) {
    EventScan scan;
    const std::size_t at = EventsFrom(p, n, 0, n, key, scan);
    lineFeeds = scan.lineFeeds;
    return at;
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
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(kCr)), _mm_cmpeq_epi8(v, _mm_set1_epi8(kLf))),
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

#if SIFT_WIDE_BYTE_SCAN || SIFT_NEON_SCANS
// The stretches, their masks and the passes of every vector form: base/ScanStretches.h.

// The set bits of a word, without the processor's own count, which not every processor has.
std::size_t BitCount(std::uint32_t x) {
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    return static_cast<std::size_t>((((x + (x >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

// The first event of the stretch at `a`, or a + kStretch; `scan` stands at the line of `a`.
std::size_t EventsInStretch(const std::uint8_t* p, std::size_t n, std::size_t a, const LineEventKey& key,
                            const StretchMasks& m, EventScan& scan) {
    for (std::size_t w = 0; w < kMaskWords; ++w) {
        const std::size_t base = a + 32 * w;
        const std::uint32_t feeds = m.lineFeeds[w];
        std::size_t first = n;
        if (m.lonePairs[w] != 0) {
            const auto j = static_cast<unsigned>(std::countr_zero(m.lonePairs[w]));
            first = base + j - ((feeds >> j & 1u) != 0 ? 0 : 1);  // a lone LF, or a lone CR before it
        }
        if (m.others[w] != 0) first = std::min(first, base + static_cast<std::size_t>(std::countr_zero(m.others[w])));
        const std::size_t tooLong = scan.lineStart + kOrdinaryLineBytes;
        if (tooLong < base + 32) {
            const std::uint32_t before = tooLong <= base ? 0u : (1u << (tooLong - base)) - 1u;
            if ((feeds & before) == 0) first = std::min(first, std::max(tooLong, base));
        }
        for (std::uint32_t starts = m.keyStarts[w]; starts != 0; starts &= starts - 1) {
            const std::size_t place = base + static_cast<std::size_t>(std::countr_zero(starts)) - kMarkEnd;
            if (place >= first) break;
            if (place >= key.from && place + key.length <= n &&
                plain::FindFoldedKey(p + place, key.length, key.bytes, key.length) == 0) {
                first = place;
                break;
            }
        }
        if (first != n) {
            const std::uint32_t passed = first <= base        ? 0u
                                         : first - base >= 32 ? feeds
                                                              : feeds & ((1u << (first - base)) - 1u);
            scan.lineFeeds += BitCount(passed);
            return first;
        }
        scan.lineFeeds += BitCount(feeds);
        if (feeds != 0) scan.lineStart = base + 32 - static_cast<std::size_t>(std::countl_zero(feeds));
    }
    return a + kStretch;
}

// The masks with the places before the stretch's `from`-th cleared.
void LeaveOutBefore(StretchMasks& m, std::size_t from) {
    for (std::size_t w = 0; w < kMaskWords; ++w) {
        const std::size_t base = 32 * w;
        const std::uint32_t keep = from <= base ? ~0u : from >= base + 32 ? 0u : ~0u << (from - base);
        m.lineFeeds[w] &= keep;
        m.lonePairs[w] &= keep;
        m.others[w] &= keep;
        m.keyStarts[w] &= keep;
    }
}

// The start of the line that holds p[at].
std::size_t LineStartOf(const std::uint8_t* p, std::size_t at) {
    while (at > 0 && p[at - 1] != kLf) --at;
    return at;
}

std::size_t EventsByStretches(const std::uint8_t* p, std::size_t n, const LineEventKey& key, std::size_t& lineFeeds,
                              StretchPass pass, StretchMasking masking) {
    EventScan scan;
    // Byte by byte: the first bytes, the first with no CR before it, and the places to leave out.
    std::size_t a = std::min(n, key.from + kMarkEnd);
    std::size_t at = EventsFrom(p, n, 0, a, key, scan);
    bool passable = a - scan.lineStart <= kStretch;
    while (at == a && a < n) {
        if (passable) {
            a = pass(p, a, n, key, scan.lineFeeds);
        }
        if (a + kStretch > n && n <= kStretch) {
            scan.lineStart = LineStartOf(p, a);
            at = EventsFrom(p, n, scan.lineStart, n, key, scan);
            break;
        }
        // Where the line in hand starts matters in this stretch only when it may grow too long here;
        // otherwise a place far enough back serves, and the real one is found when it is needed.
        scan.lineStart = passable ? a - std::min(a, kStretch) : LineStartOf(p, a);
        const std::size_t startBefore = scan.lineStart;
        // The last stretch ends where the run ends; the places it shares with the stretch before
        // were looked at there, and are left out.
        const std::size_t base = a + kStretch > n ? n - kStretch : a;
        StretchMasks masks;
        masking(p + base, key, masks);
        if (base != a) LeaveOutBefore(masks, a - base);
        at = EventsInStretch(p, n, base, key, masks, scan);
        if (base != a || at != a + kStretch) break;
        if (scan.lineStart == startBefore) scan.lineStart = LineStartOf(p, a);  // no LF in the stretch
        a += kStretch;
        passable = a - scan.lineStart <= kStretch;
    }
    lineFeeds = scan.lineFeeds;
    return at;
}

#endif

#if SIFT_WIDE_BYTE_SCAN
inline std::uint32_t Mask16(__m128i lo, __m128i hi) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(lo)) | static_cast<std::uint32_t>(_mm_movemask_epi8(hi)) << 16;
}

struct Sse2Lanes {
    __m128i feeds, lone, others, keyStarts;
};

// Where the bytes are the letter, in either case.
inline __m128i Sse2Folded(__m128i bytes, std::uint8_t letter) {
    return _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8(static_cast<char>(letter | 0x20)));
}

inline Sse2Lanes Sse2Look(const std::uint8_t* at, const LineEventKey& key) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    const __m128i feeds = _mm_cmpeq_epi8(v, _mm_set1_epi8(kLf));
    return {feeds, _mm_xor_si128(feeds, _mm_cmpeq_epi8(before, _mm_set1_epi8(kCr))),
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, _mm_set1_epi8(kEndMark))),
            _mm_and_si128(Sse2Folded(before, key.bytes[kMarkFrom]), Sse2Folded(v, key.bytes[kMarkFrom + 1]))};
}

std::size_t Sse2Pass(const std::uint8_t* p, std::size_t a, std::size_t n, const LineEventKey& key,
                     std::size_t& lineFeeds) {
    __m128i sums = _mm_setzero_si128();
    for (; a + kStretch <= n; a += kStretch) {
        __m128i events = _mm_setzero_si128();
        __m128i feedCount = _mm_setzero_si128();
        for (std::size_t k = 0; k < kStretch; k += 16) {
            const Sse2Lanes l = Sse2Look(p + a + k, key);
            events = _mm_or_si128(events, _mm_or_si128(_mm_or_si128(l.lone, l.others), l.keyStarts));
            feedCount = _mm_sub_epi8(feedCount, l.feeds);
        }
        if (_mm_movemask_epi8(events) != 0 ||
            _mm_movemask_epi8(_mm_cmpeq_epi8(feedCount, _mm_setzero_si128())) == 0xFFFF)
            break;
        sums = _mm_add_epi64(sums, _mm_sad_epu8(feedCount, _mm_setzero_si128()));
    }
    lineFeeds += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    return a;
}

void Sse2Masks(const std::uint8_t* at, const LineEventKey& key, StretchMasks& m) {
    for (std::size_t w = 0; w < kMaskWords; ++w) {
        const Sse2Lanes lo = Sse2Look(at + 32 * w, key);
        const Sse2Lanes hi = Sse2Look(at + 32 * w + 16, key);
        m.lineFeeds[w] = Mask16(lo.feeds, hi.feeds);
        m.lonePairs[w] = Mask16(lo.lone, hi.lone);
        m.others[w] = Mask16(lo.others, hi.others);
        m.keyStarts[w] = Mask16(lo.keyStarts, hi.keyStarts);
    }
}

std::size_t Sse2LineEvent(const std::uint8_t* p, std::size_t n, const LineEventKey& key, std::size_t& lineFeeds) {
    return EventsByStretches(p, n, key, lineFeeds, Sse2Pass, Sse2Masks);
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
        count +=
            static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
    }
    return count + PlainLineFeeds(p + i, n - i);
}
#endif

#if SIFT_WIDER_SCANS
bool Letter(std::uint8_t b) { return b >= 'A' && b <= 'Z'; }

// --- 32-byte vectors -------------------------------------------------------------------------------
// As in the 16-byte form: a run whose length is not a multiple of the vector ends with a vector that
// overlaps the one before it, and no byte past the run is read.

// What the processor and the system offer, found out once: the 32- and 64-byte forms need the
// instructions (the 64-byte one counts bits too) and a system that saves the vector registers. Each
// question put to the processor leaves a virtual machine for its host (1.4 to 6 us apiece on the
// machines measured), so what the host already knows is taken when it tells; otherwise the
// processor is asked here, rather than through the compiler's own table, whose start-up asks far
// more.

VectorSupport AskProcessor() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return {};
    const bool popcnt = (c & bit_POPCNT) != 0;
    unsigned saved = 0;
    unsigned savedHigh = 0;
    __asm__("xgetbv" : "=a"(saved), "=d"(savedHigh) : "c"(0));
    constexpr unsigned kYmm = 0x06;  // SSE and AVX state
    constexpr unsigned kZmm = 0xE6;  // and the AVX-512 mask and upper registers
    if ((saved & kYmm) != kYmm || __get_cpuid_max(0, nullptr) < 7) return {};
    __cpuid_count(7, 0, a, b, c, d);
    return {(b & bit_AVX2) != 0, (saved & kZmm) == kZmm && (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0 && popcnt};
}

const VectorSupport& Support() {
    static const VectorSupport support = told ? *told : AskProcessor();
    return support;
}

bool HasAvx2() { return Support().avx2; }

[[gnu::target("avx2")]] inline unsigned Stops32(const std::uint8_t* at) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    // Every stop byte lies below 0x20: a vector without such a byte is passed at the cost of one test.
    const __m256i low = _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v);
    if (_mm256_testz_si256(low, low) != 0) return 0;
    const __m256i stops = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(kCr)), _mm256_cmpeq_epi8(v, _mm256_set1_epi8(kLf))),
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()),
                        _mm256_cmpeq_epi8(v, _mm256_set1_epi8(kEndMark))));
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
    return static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, second))));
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
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()),
                        _mm256_cmpeq_epi8(v, _mm256_set1_epi8(kEndMark))));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(stops));
}

[[gnu::target("avx2")]] void Avx2MarkStops(const std::uint8_t* p, std::size_t n, std::uint64_t* words) {
    std::size_t w = 0;
    for (; (w + 1) * 64 <= n; ++w) words[w] = AllStops32(p + w * 64) | AllStops32(p + w * 64 + 32) << 32;
    if (w * 64 < n) PlainMarkStops(p + w * 64, n - w * 64, words + w);
}

struct Avx2Lanes {
    __m256i feeds, lone, others, keyStarts;
};

[[gnu::target("avx2")]] inline __m256i Avx2Folded(__m256i bytes, std::uint8_t letter) {
    return _mm256_cmpeq_epi8(_mm256_or_si256(bytes, _mm256_set1_epi8(0x20)),
                             _mm256_set1_epi8(static_cast<char>(letter | 0x20)));
}

// Each byte's entry by its low four bits, for bytes below 0x80 (the others look up 0): the NUL and
// the 0x1A stand where they are their own entry, and no other byte is.
[[gnu::target("avx2")]] inline __m256i Avx2NulOrEndMark(__m256i v) {
    const __m256i own = _mm256_setr_epi8(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, kEndMark, -1, -1, -1, -1, -1,  //
                                         0, -1, -1, -1, -1, -1, -1, -1, -1, -1, kEndMark, -1, -1, -1, -1, -1);
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(own, v), v);
}

[[gnu::target("avx2")]] inline Avx2Lanes Avx2Look(const std::uint8_t* at, const LineEventKey& key) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
    const __m256i feeds = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(kLf));
    return {feeds, _mm256_xor_si256(feeds, _mm256_cmpeq_epi8(before, _mm256_set1_epi8(kCr))), Avx2NulOrEndMark(v),
            _mm256_and_si256(Avx2Folded(before, key.bytes[kMarkFrom]), Avx2Folded(v, key.bytes[kMarkFrom + 1]))};
}

[[gnu::target("avx2")]] std::size_t Avx2Pass(const std::uint8_t* p, std::size_t a, std::size_t n,
                                             const LineEventKey& key, std::size_t& lineFeeds) {
    __m256i sums = _mm256_setzero_si256();
    for (; a + kStretch <= n; a += kStretch) {
        __m256i events = _mm256_setzero_si256();
        __m256i feedCount = _mm256_setzero_si256();
        for (std::size_t k = 0; k < kStretch; k += 32) {
            const Avx2Lanes l = Avx2Look(p + a + k, key);
            events = _mm256_or_si256(events, _mm256_or_si256(_mm256_or_si256(l.lone, l.others), l.keyStarts));
            feedCount = _mm256_sub_epi8(feedCount, l.feeds);
        }
        if (_mm256_testz_si256(events, events) == 0 || _mm256_testz_si256(feedCount, feedCount) != 0) break;
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(feedCount, _mm256_setzero_si256()));
    }
    lineFeeds += static_cast<std::size_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                          _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
    return a;
}

[[gnu::target("avx2")]] void Avx2Masks(const std::uint8_t* at, const LineEventKey& key, StretchMasks& m) {
    for (std::size_t w = 0; w < kMaskWords; ++w) {
        const Avx2Lanes l = Avx2Look(at + 32 * w, key);
        m.lineFeeds[w] = static_cast<std::uint32_t>(_mm256_movemask_epi8(l.feeds));
        m.lonePairs[w] = static_cast<std::uint32_t>(_mm256_movemask_epi8(l.lone));
        m.others[w] = static_cast<std::uint32_t>(_mm256_movemask_epi8(l.others));
        m.keyStarts[w] = static_cast<std::uint32_t>(_mm256_movemask_epi8(l.keyStarts));
    }
}

std::size_t Avx2LineEvent(const std::uint8_t* p, std::size_t n, const LineEventKey& key, std::size_t& lineFeeds) {
    return EventsByStretches(p, n, key, lineFeeds, Avx2Pass, Avx2Masks);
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

bool HasAvx512() { return Support().avx512; }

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

[[gnu::target("avx512f,avx512bw")]] inline std::uint64_t Candidates64(const std::uint8_t* at, __m512i first,
                                                                      __m512i second) {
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
    return Confirm(p, base, Candidates64(p + base, first, second) & (~std::uint64_t{0} << (at - base)), last, key, k,
                   n);
}

// The stretch pass and masks with 64-byte vectors, each comparison giving its mask at once.
struct Avx512Lanes {
    std::uint64_t feeds, lone, others, keyStarts;
};

[[gnu::target("avx512f,avx512bw")]] inline std::uint64_t Avx512Folded(__m512i bytes, std::uint8_t letter) {
    return _mm512_cmpeq_epi8_mask(_mm512_or_si512(bytes, _mm512_set1_epi8(0x20)),
                                  _mm512_set1_epi8(static_cast<char>(letter | 0x20)));
}

[[gnu::target("avx512f,avx512bw")]] inline Avx512Lanes Avx512Look(const std::uint8_t* at, const LineEventKey& key) {
    const __m512i v = _mm512_loadu_si512(at);
    const __m512i before = _mm512_loadu_si512(at - 1);
    const std::uint64_t feeds = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(kLf));
    return {feeds, feeds ^ _mm512_cmpeq_epi8_mask(before, _mm512_set1_epi8(kCr)),
            _mm512_testn_epi8_mask(v, v) | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(kEndMark)),
            Avx512Folded(before, key.bytes[kMarkFrom]) & Avx512Folded(v, key.bytes[kMarkFrom + 1])};
}

[[gnu::target("avx512f,avx512bw,popcnt")]] std::size_t Avx512Pass(const std::uint8_t* p, std::size_t a, std::size_t n,
                                                                  const LineEventKey& key, std::size_t& lineFeeds) {
    std::size_t count = 0;
    for (; a + kStretch <= n; a += kStretch) {
        std::uint64_t events = 0;
        std::size_t feeds = 0;
        for (std::size_t k = 0; k < kStretch; k += 64) {
            const Avx512Lanes l = Avx512Look(p + a + k, key);
            events |= l.lone | l.others | l.keyStarts;
            feeds += static_cast<std::size_t>(std::popcount(l.feeds));
        }
        if (events != 0 || feeds == 0) break;
        count += feeds;
    }
    lineFeeds += count;
    return a;
}

[[gnu::target("avx512f,avx512bw")]] void Avx512Masks(const std::uint8_t* at, const LineEventKey& key, StretchMasks& m) {
    for (std::size_t w = 0; w < kMaskWords; w += 2) {
        const Avx512Lanes l = Avx512Look(at + 32 * w, key);
        m.lineFeeds[w] = static_cast<std::uint32_t>(l.feeds);
        m.lineFeeds[w + 1] = static_cast<std::uint32_t>(l.feeds >> 32);
        m.lonePairs[w] = static_cast<std::uint32_t>(l.lone);
        m.lonePairs[w + 1] = static_cast<std::uint32_t>(l.lone >> 32);
        m.others[w] = static_cast<std::uint32_t>(l.others);
        m.others[w + 1] = static_cast<std::uint32_t>(l.others >> 32);
        m.keyStarts[w] = static_cast<std::uint32_t>(l.keyStarts);
        m.keyStarts[w + 1] = static_cast<std::uint32_t>(l.keyStarts >> 32);
    }
}

std::size_t Avx512LineEvent(const std::uint8_t* p, std::size_t n, const LineEventKey& key, std::size_t& lineFeeds) {
    return EventsByStretches(p, n, key, lineFeeds, Avx512Pass, Avx512Masks);
}
#endif

#if SIFT_NEON_SCANS
// --- NEON, on ARM ----------------------------------------------------------------------------------
// Every AArch64 processor has it; a 32-bit one may not, and only the host can tell (the processor's
// own registers that say so are the system's alone).
bool HasNeon() {
#if defined(__aarch64__)
    return true;
#else
    return told.has_value() && told->neon;
#endif
}

std::size_t NeonLineEvent(const std::uint8_t* p, std::size_t n, const LineEventKey& key, std::size_t& lineFeeds) {
    return EventsByStretches(p, n, key, lineFeeds, neon::PassStretches, neon::MaskStretch);
}
#endif

constexpr ScanForm kForms[] = {
    {"plain", Always, PlainLineStop, PlainFoldedKey, PlainMarkStops, PlainLineEvent, PlainLineFeeds},
#if SIFT_WIDE_BYTE_SCAN
    {"sse2", Always, WideLineStop, WideFoldedKey, Sse2MarkStops, Sse2LineEvent, Sse2LineFeeds},
#endif
#if SIFT_WIDER_SCANS
    {"avx2", HasAvx2, Avx2LineStop, Avx2FoldedKey, Avx2MarkStops, Avx2LineEvent, Avx2LineFeeds},
    {"avx512bw", HasAvx512, Avx512LineStop, Avx512FoldedKey, Avx2MarkStops, Avx512LineEvent, Avx2LineFeeds},
#endif
#if SIFT_NEON_SCANS
    {"neon", HasNeon, neon::FindLineStop, neon::FindFoldedKey, neon::MarkLineStops, NeonLineEvent,
     neon::CountLineFeeds},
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

void KnowVectorSupport(const VectorSupport& known) { told = known; }

namespace {

const ScanForm*& Chosen() {
    static const ScanForm* chosen = &Choose();
    return chosen;
}

}  // namespace

const ScanForm& ChosenScans() { return *Chosen(); }

void UseScans(const ScanForm& form) { Chosen() = &form; }

}  // namespace sift::bytescan
