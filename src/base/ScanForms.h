// The line scans of the bulk line engine in every form this build holds, and the one chosen for the
// processor at start-up: the plain form, 16-byte vectors (every x86-64 processor has them), and
// 32- and 64-byte vectors where the processor has them; on ARM, NEON (every AArch64 processor, and
// a 32-bit one that the host says has it). Chosen at run time through a pointer, so
// one program runs on every processor of its kind and uses the widest form each one has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sift::bytescan {

// The longest ordinary line, its CR LF included.
inline constexpr std::size_t kOrdinaryLineBytes = 512;

// The key a line event looks for, from a place on: at least four bytes, the first four letters. As
// plain::FindFoldedKey does, the text's letters are taken in either case.
struct LineEventKey {
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    std::size_t from = 0;
};

struct ScanForm {
    const char* name;
    // Whether this processor can run the form.
    bool (*supported)();
    // As plain::FindLineStop and plain::FindFoldedKey.
    std::size_t (*findLineStop)(const std::uint8_t* p, std::size_t n);
    std::size_t (*findFoldedKey)(const std::uint8_t* p, std::size_t n, const std::uint8_t* key, std::size_t k);
    // Every line stop of p[0, n) in one pass: bit i % 64 of words[i / 64] is set when p[i] is a CR,
    // LF, NUL or 0x1A, clear otherwise; the (n + 63) / 64 words are written whole, bits past n clear.
    // Reads no byte past the run.
    void (*markLineStops)(const std::uint8_t* p, std::size_t n, std::uint64_t* words);
    // The first line event of p[0, n), where p[0] starts a line: a place that breaks a run of
    // ordinary lines, or from `key.from` on a place where the whole key stands. n when there is none.
    // `lineFeeds` is set to the number of LFs before the place. A run of ordinary lines is broken by
    // a NUL or 0x1A; a CR with a byte other than LF behind it; an LF without a CR before it (p[0]
    // has none); a line's byte past the kOrdinaryLineBytes-th without an LF among them. A CR as the
    // last byte breaks nothing, as what comes behind it is not known.
    std::size_t (*findLineEvent)(const std::uint8_t* p, std::size_t n, const LineEventKey& key, std::size_t& lineFeeds);
    // How many LF bytes p[0, n) holds.
    std::size_t (*countLineFeeds)(const std::uint8_t* p, std::size_t n);
};

// Every form this build holds, the plain one first, each next one wider.
[[nodiscard]] std::span<const ScanForm> ScanForms();

// What the processor and the system offer the 32- and 64-byte forms.
struct VectorSupport {
    bool avx2 = false;
    bool avx512 = false;  // AVX-512 F and BW, and the bit count
    bool neon = false;    // on 32-bit ARM; every AArch64 processor has it
};

// What the host already knows of the processor (its C library asked at its own start-up), so that
// the choice need not ask the processor again; told before the first ChosenScans(), or never.
void KnowVectorSupport(const VectorSupport& known);

// The widest form the processor runs: chosen on the first call, which start-up makes, and kept.
[[nodiscard]] const ScanForm& ChosenScans();

// Makes `form`, one of ScanForms() that the processor runs, the one ChosenScans() gives from now on:
// for the tests that hold every form's whole run to the plain form's.
void UseScans(const ScanForm& form);

}  // namespace sift::bytescan
