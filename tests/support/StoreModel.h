// The room of the string store as a run uses it: a reference model for the tests, sharing nothing
// with the program, that says whether reading, testing and reporting each line fit, and where the
// run ends when one does not.
//
// The store's rules, as the model takes them:
// - A text of n bytes takes n bytes and a 4-byte header; the empty text takes nothing. A placement
//   fits exactly when the free room, all its pieces together, holds the text and its header: the
//   store compacts before it gives up. The open files' records come out of the same area.
// - Reading a line of L bytes while the line before it (P bytes) is still held places, in order:
//     L = 0        nothing;
//     L <= 255     the line itself, in one piece: never joined, however it ends;
//     L > 255      the first full 255-byte staging area, which becomes the line; then each time a byte
//                  of the line arrives for a full area, the line so far joined with that area, 255k
//                  bytes beside the 255(k - 1) it extends; and once the line has ended, the last join
//                  of the line so far (G = 255 * floor((L - 1) / 255) bytes) with the rest of the area
//                  and one end byte that is cut off again, L + 1 bytes beside G.
//   A line that ends on a full area makes no join of nothing after it, and whatever ends the line
//   (CR LF, a lone CR, 0x1A, the end of the file) and whichever way it is read, the room is the same.
//   A join of more than 32,767 bytes (the last one with its end byte) fails with 5 before it asks for
//   room; a placement without room fails with 14.
// - Testing a line holds it twice, as the current line and its upper-cased copy; the line before it
//   was released when the new one was stored.
// - Reporting a dropped line with the number n (d digits) places, beside the line, the formatted
//   number (d + 1 bytes, a sign position first), its trimmed text (d bytes) beside that, and the
//   message "Dropped line " n (13 + d bytes) beside the trimmed text.
// - The summary line is made after both files are closed, so the whole area serves texts again,
//   beside the last line that is still held; its pieces are joined from left to right, each count's
//   text made as for the drop message.
//
// With both files open this gives, in a 61,546-byte area, 60,170 bytes for texts: the longest line
// is 30,081 bytes (tested: 2 x (30,081 + 4) = 60,170); after a line of P bytes the read's last join
// needs Held(P) + (G + 4) + (L + 5), so a 242-byte line followed by one of 30,081 bytes needs 60,171
// and ends the run, where a 600-byte line followed by one of 29,835 (117 x 255) needs 60,028 and
// goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sift::model {

// The figures of the store.
inline constexpr std::uint64_t kSharedAreaBytes = 61'546;  // texts and file records, as start-up leaves it
inline constexpr std::uint64_t kHeaderBytes = 4;           // in front of every text placed
inline constexpr std::uint64_t kRecordRoom = 688;          // one open file's record in the area
inline constexpr std::uint64_t kStagingBytes = 255;        // the line reader's staging area
inline constexpr std::uint64_t kMaxTextLength = 32'767;

// The room left for texts while both files are open, in an area of `area` bytes that holds both
// records.
[[nodiscard]] constexpr std::uint64_t TextRoom(std::uint64_t area) { return area - 2 * kRecordRoom; }
inline constexpr std::uint64_t kRoomWithBothOpen = TextRoom(kSharedAreaBytes);  // 60,170

// What a text of `length` bytes takes from the store.
[[nodiscard]] constexpr std::uint64_t Held(std::uint64_t length) { return length == 0 ? 0 : length + kHeaderBytes; }

// The free room of a store, text by text.
class Ledger {
public:
    constexpr explicit Ledger(std::uint64_t room) : free_(room) {}
    // Places a text; false, placing nothing, when the room lacks it and its header.
    [[nodiscard]] constexpr bool Place(std::uint64_t length) {
        if (Held(length) > free_) return false;
        free_ -= Held(length);
        return true;
    }
    constexpr void Release(std::uint64_t length) { free_ += Held(length); }
    [[nodiscard]] constexpr std::uint64_t Free() const { return free_; }

private:
    std::uint64_t free_;
};

inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kOutOfStringSpace = 14;

// Reads a line of `length` bytes into the ledger, placement by placement as above: 0 when the line
// is placed (and held), else the error, with the pieces made so far released.
[[nodiscard]] constexpr int ReadLine(Ledger& store, std::uint64_t length) {
    if (length <= kStagingBytes) return store.Place(length) ? 0 : kOutOfStringSpace;
    if (!store.Place(kStagingBytes)) return kOutOfStringSpace;
    std::uint64_t gathered = kStagingBytes;
    for (;;) {
        const bool last = length - gathered <= kStagingBytes;
        const std::uint64_t joined = last ? length + 1 : gathered + kStagingBytes;
        if (joined > kMaxTextLength) {
            store.Release(gathered);
            return kIllegalFunctionCall;
        }
        if (!store.Place(joined)) {
            store.Release(gathered);
            return kOutOfStringSpace;
        }
        store.Release(gathered);
        if (last) {
            // The end byte is cut off again; its room comes back with the next compaction.
            store.Release(joined);
            (void)store.Place(length);
            return 0;
        }
        gathered = joined;
    }
}

// The number of decimal digits of a count.
[[nodiscard]] constexpr std::uint64_t Digits(std::uint64_t count) {
    std::uint64_t digits = 1;
    while (count >= 10) {
        count /= 10;
        ++digits;
    }
    return digits;
}

// Makes the decimal text of a count (held when true): the formatted number with its sign position,
// then the trimmed text beside it, the formatted one released.
[[nodiscard]] constexpr bool DecimalText(Ledger& store, std::uint64_t count) {
    const std::uint64_t d = Digits(count);
    if (!store.Place(d + 1)) return false;
    const bool trimmed = store.Place(d);
    store.Release(d + 1);
    return trimmed;
}

// Joins a held text of `left` bytes with a held one of `right` bytes (0 for a constant, which takes
// no room) into a new held text; both inputs are released either way.
[[nodiscard]] constexpr bool Join(Ledger& store, std::uint64_t left, std::uint64_t right, std::uint64_t bytes) {
    const bool placed = store.Place(bytes);
    store.Release(left);
    store.Release(right);
    return placed;
}

// Where the handling of a line, or a run, runs out of room.
enum class Step : std::uint8_t { none, openInput, openOutput, readLine, testLine, dropMessage, summary };

struct Failure {
    Step step = Step::none;
    int error = 0;
    [[nodiscard]] constexpr bool Fits() const { return step == Step::none; }
};

// How a line of `length` bytes fares after one of `previous` bytes, with `room` bytes for texts (the
// records of the open files already taken): read, tested and, when `dropNumber` is not 0, reported
// as dropped line `dropNumber`.
[[nodiscard]] constexpr Failure LineFate(std::uint64_t previous, std::uint64_t length, std::uint64_t room,
                                         std::uint64_t dropNumber = 0) {
    Ledger store(room);
    if (!store.Place(previous)) return {Step::readLine, kOutOfStringSpace};  // the previous line never fit
    if (const int error = ReadLine(store, length); error != 0) return {Step::readLine, error};
    store.Release(previous);
    if (!store.Place(length)) return {Step::testLine, kOutOfStringSpace};
    store.Release(length);
    if (dropNumber == 0) return {};
    const std::uint64_t d = Digits(dropNumber);
    if (!DecimalText(store, dropNumber) || !Join(store, 0, d, 13 + d)) return {Step::dropMessage, kOutOfStringSpace};
    return {};
}

// The largest length from 0 up to 32,766 for which `fits` holds, for a test `fits` that holds up
// to some length and fails beyond it.
template <class Fits>
[[nodiscard]] constexpr std::uint64_t LongestFitting(Fits fits) {
    std::uint64_t yes = 0;
    std::uint64_t no = kMaxTextLength;  // the last join of such a line is too long
    while (no - yes > 1) {
        const std::uint64_t mid = yes + (no - yes) / 2;
        (fits(mid) ? yes : no) = mid;
    }
    return yes;
}

// The longest line that is read and tested after one of `previous` bytes, with `room` bytes for
// texts (0 when only the empty line is). What reading and testing need grows with the length, so
// the lengths that fit are exactly those up to this bound.
[[nodiscard]] constexpr std::uint64_t LongestLine(std::uint64_t previous, std::uint64_t room) {
    return LongestFitting([&](std::uint64_t length) { return LineFate(previous, length, room).Fits(); });
}

// The longest line whose read fits after one of `previous` bytes; its test may still run out.
[[nodiscard]] constexpr std::uint64_t LongestRead(std::uint64_t previous, std::uint64_t room) {
    return LongestFitting(
        [&](std::uint64_t length) { return LineFate(previous, length, room).step != Step::readLine; });
}

// Whether the summary line of a run that read `read` lines and dropped `dropped` can be made, with
// `room` bytes for texts (both files closed) and the last line, of `last` bytes, still held.
[[nodiscard]] constexpr bool SummaryFits(std::uint64_t last, std::uint64_t read, std::uint64_t dropped,
                                         std::uint64_t room) {
    Ledger store(room);
    if (!store.Place(last)) return false;
    const std::uint64_t counts[] = {read, read - dropped, dropped};
    const std::uint64_t tails[] = {14, 16, 7};  // " lines, wrote ", " lines, dropped ", " lines."
    std::uint64_t summary = 5;                  // "Read "
    std::uint64_t held = 0;                     // a constant so far, which takes no room
    for (std::size_t i = 0; i < 3; ++i) {
        if (!DecimalText(store, counts[i])) return false;
        const std::uint64_t d = Digits(counts[i]);
        if (!Join(store, held, d, summary + d)) return false;
        summary += d;
        if (!Join(store, summary, 0, summary + tails[i])) return false;
        summary += tails[i];
        held = summary;
    }
    return true;
}

// One line of a run as the store sees it.
struct LineShape {
    std::uint64_t length = 0;
    bool dropped = false;
};

// Where a whole run over these lines ends: `line` is the index of the line that fails (the number
// of lines when the summary fails, 0 when an open fails); a run that ends normally has Fits().
struct RunEnd {
    Failure failure;
    std::size_t line = 0;
};

[[nodiscard]] constexpr RunEnd StoreRun(std::span<const LineShape> lines, std::uint64_t area = kSharedAreaBytes) {
    if (area < kRecordRoom) return {{Step::openInput, kOutOfMemory}, 0};
    if (area < 2 * kRecordRoom) return {{Step::openOutput, kOutOfMemory}, 0};
    std::uint64_t previous = 0;
    std::uint64_t dropped = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].dropped) ++dropped;
        const Failure f = LineFate(previous, lines[i].length, TextRoom(area), lines[i].dropped ? i + 1 : 0);
        if (!f.Fits()) return {f, i};
        previous = lines[i].length;
    }
    if (!SummaryFits(previous, lines.size(), dropped, area)) return {{Step::summary, kOutOfStringSpace}, lines.size()};
    return {};
}

}  // namespace sift::model
