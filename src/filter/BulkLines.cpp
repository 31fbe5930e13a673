// The bulk line engine. It takes a line when the line-by-line loop would read it from bytes the
// input buffer holds, or from those and the next block when the machine has that block at hand.
// Whatever DOS call the loop makes on the way (the end test or a line that reads the next block, a
// kept line whose bytes find the output buffer full, a drop message) the engine makes through the
// loop's own code, at the same point, so the calls and their order are the loop's. When such a call
// could fail, the run and the store are first brought to what the loop holds at that moment.
//
// The store. Whether placing a text succeeds depends only on the lengths of the texts held at that
// moment (the free room, taken all together, decides), not on where they lie. The loop holds
// `currentLine` between lines and nothing else; the engine holds the same lengths whenever a
// placement can happen or a DOS call can fail, by storing the line it stands on into `currentLine`
// first. Between those points `currentLine` may lag behind: nothing looks at it there.
//
// The line-length limit. Let S be the room the texts have with both files open (the area less the
// two records) and h = 4 the header of a text. A line of n bytes read after a line of p
// bytes needs, at its worst moment (the last join of a line longer than the 255-byte staging area),
// the previous line, the piece being extended (under n bytes) and the joined text at once:
//     (p + h) + (n + h) + (n + h) <= S.
// The previous line passed the loop, so its upper-cased copy stood beside it: 2 (p + h) <= S. The
// first inequality then holds whenever 2 (n + h) <= S / 2, that is n <= S / 4 - h. The same n also
// passes its own upper-cased copy (2 (n + h) <= S / 2), the engine's own store of the line beside
// the previous one, and a drop message (under 60 bytes with its pieces) beside it. So a line of at
// most S / 4 - h bytes cannot fail in the store after any line that itself passed; with both files
// open in the usual area that is 15,038 bytes.
#include "filter/BulkLines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "base/Ascii.h"
#include "base/ByteScan.h"
#include "base/ScanForms.h"
#include "filter/TextOps.h"
#include "textfile/LineRuns.h"

namespace sift {
namespace {

using ascii::kCr;
using ascii::kEndMark;
using ascii::kLf;
// The drop key as the scans take it.
const std::uint8_t* DropKeyBytes() { return reinterpret_cast<const std::uint8_t*>(kDropKey.data()); }
constexpr std::size_t kDropKeyLength = kDropKey.size();
// Below this room the drop message alone could need a good part of it; the loop handles such a store.
constexpr std::uint32_t kLeastRoom = 256;

// The line the engine stands on, while `currentLine` may still hold an earlier one.
struct LineInBuffer {
    const std::uint8_t* bytes = nullptr;
    std::uint16_t length = 0;
    bool stored = true;
};

// `currentLine` becomes the line, as reading it would have made it: placed beside the previous line,
// which is released once the new one is stored.
void StoreCurrentLine(FilterRunState& run, StringStore& store, LineInBuffer& line) {
    if (line.stored) return;
    const TextValue text = store.Place(line.length);
    if (line.length != 0) bytescan::CopyRun(store.Writable(text).data(), line.bytes, line.length);
    store.StoreInto(run.currentLine, text);
    line.stored = true;
}

// Kept lines that stand one after another in the input buffer, each with its CR LF, are the bytes the
// loop puts into the output buffer for them; they go there in one copy. The run is put before
// anything that could make a DOS call or refill the input buffer, so that at every call the output
// buffer holds what the loop's puts would have left in it.
struct KeptRun {
    const std::uint8_t* from = nullptr;
    std::size_t bytes = 0;

    // Whether the line (its CR LF behind it) joins the run without the output buffer running full.
    [[nodiscard]] bool Takes(const LineRuns& lines, const LineInBuffer& line) const {
        return line.bytes == from + bytes && lines.OutputHeld() + bytes + line.length + 2 <= lines.OutputSize();
    }
    void Put(LineRuns& lines) {
        if (bytes == 0) return;
        lines.AppendKeptLines({from, bytes});
        bytes = 0;
    }
};

// What PutBytes does with the line and its CR LF, where the line fills the output buffer: the
// buffer is written out when a byte finds it full, and the loop's state is needed only where that
// write could fail.
void PutKeptLine(FilterRunState& run, StringStore& store, LineRuns& lines, LineInBuffer& line) {
    run.step = MainStep::printKept;
    lines.PutKeptLine({line.bytes, line.length}, [&] { StoreCurrentLine(run, store, line); });
}

// The next line stop at or after `from` in the block whose stops `words` marks, `end` when none.
std::size_t NextStop(const std::array<std::uint64_t, kChannelBufferSize / 64>& words, std::size_t from,
                     std::size_t end) {
    if (from >= end) return end;
    std::size_t w = from / 64;
    std::uint64_t bits = words[w] & (~std::uint64_t{0} << (from % 64));
    const std::size_t lastWord = (end + 63) / 64;
    for (;;) {
        if (bits != 0) {
            const std::size_t at = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            return at < end ? at : end;
        }
        if (++w >= lastWord) return end;
        bits = words[w];
    }
}

// A line whose end stands in the next block: taken when the read of that block is certain to
// deliver the rest of the line and its line end (the machine has those bytes at hand). The read is
// then made where the loop makes it, while the line is being read, and cannot fail, so the loop's
// `currentLine` is not needed there; the line is gathered in `across`. False, with nothing read or
// changed, when the line is to be left to the loop.
bool TakeLineAcrossBlocks(FilterRunState& run, LineRuns& lines, std::uint32_t limit,
                          std::array<std::uint8_t, 2 * kChannelBufferSize>& across, LineInBuffer& line) {
    const std::optional<std::size_t> probe = lines.ProbeLineAcrossBlocks(limit);
    if (!probe) return false;
    run.step = MainStep::readLine;
    const std::span<const std::uint8_t> taken = lines.TakeLineAcrossBlocks(*probe, across);
    line = LineInBuffer{taken.data(), static_cast<std::uint16_t>(taken.size()), false};
    return true;
}

// --- Lines read where the machine holds them ------------------------------------------------------
//
// Where the machine holds the input in memory and can promise the next reads and writes, runs of
// ordinary lines are carried out without the channel buffers: the DOS reads are made in place, and
// each 512-byte write takes its bytes straight from the input where a run of kept lines holds them
// all. The calls stay the loop's: read k is made when the loop first needs a byte of block k (at the
// end test of the line that starts there, or while reading the line that holds that byte), write k
// when the byte after output block k is put. Within one line the reads come before the writes, so
// a read and a write in different lines go in line order, and in the same line the read goes first.
// Ordinary lines here are at most 512 bytes with their CR LF, so that a line holds at most one read
// and one write. Whenever a call is not certain, the run stops at a line start with the loop's state
// (or lets the loop's own steps write the line whose byte makes the write).
//
// The calls before the next event go to the machine together: as two counts where their order makes
// no difference to it (InPlaceInAnyOrder), otherwise as a sequence in the loop's order
// (InPlaceSequence). A run that stops at a write the loop makes leaves what its scan found ahead to
// the next run, which starts where it stopped, in input the machine still holds as it was.

constexpr std::size_t kBlockBytes = kChannelBufferSize;
constexpr std::size_t kSequenceCalls = 64;  // the most one InPlaceSequence takes
static_assert(bytescan::kOrdinaryLineBytes <= kBlockBytes, "an ordinary line holds at most one read and one write");

// The start of the line that holds `at`: the place after the last LF in [from, at), or `from`.
std::size_t LineStartBefore(const std::uint8_t* w, std::size_t from, std::size_t at) {
    return from + bytescan::AfterLastLineFeed(w + from, at - from);
}

// The place after the first LF in [from, to), or `to`.
std::size_t LineEndAfter(const std::uint8_t* w, std::size_t from, std::size_t to) {
    const void* lf = std::memchr(w + from, kLf, to - from);
    return lf == nullptr ? to : static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - w) + 1;
}

// What a run that stopped at a write the loop made had found ahead of where it stopped: the next
// event (or the end of the window, `end`, for none) and the LFs before it. Between that run and the
// next one the machine is asked for nothing but that write, so the input it holds is the same and
// the next run, starting there, need not look at those bytes again.
struct ScanAhead {
    const std::uint8_t* from = nullptr;
    const std::uint8_t* event = nullptr;
    const std::uint8_t* end = nullptr;
    std::size_t lineFeeds = 0;
};

class InPlaceRun {
public:
    InPlaceRun(FilterRunState& run, StringStore& store, PrintedOutput& out, LineRuns& lines,
               std::span<const std::uint8_t> window, ScanAhead& ahead)
        : run_(run),
          store_(store),
          out_(out),
          lines_(lines),
          ahead_(ahead),
          scans_(bytescan::ChosenScans()),
          w_(window.data()),
          size_(window.size()),
          entry_(lines.InputNext()),
          pos_(lines.InputNext()),
          readNext_(lines.InputFilled()),
          runFrom_(lines.InputNext()),
          held_(lines.OutputHeld()),
          counted_(lines.InputNext()) {}

    // Goes on until a line that is not ordinary, the end of what is held, or a call that is not
    // certain; the run, the store and both channels are then as the loop holds them at a line start.
    void Run() {
        for (;;) {
            // The next place, from the line start reached, that is not ordinary or where the key
            // stands. A match holds no CR or LF, so it lies in one line, which is dropped; the lines
            // before it are kept.
            std::size_t lineFeeds = 0;
            std::size_t at = 0;
            if (ahead_.from == w_ + pos_ && ahead_.end == w_ + size_) {
                at = static_cast<std::size_t>(ahead_.event - w_);
                lineFeeds = ahead_.lineFeeds;
            } else {
                const bytescan::LineEventKey key{DropKeyBytes(), kDropKeyLength, 0};
                at = pos_ + scans_.findLineEvent(w_ + pos_, size_ - pos_, key, lineFeeds);
            }
            ahead_ = {};
            const LineCount countedBefore = run_.linesRead;
            const std::size_t start = LineStartBefore(w_, pos_, at);
            if (!Walk(start)) {
                if (loopWrote_) {
                    // The lines the run counted on its way are LFs the scan counted too.
                    ahead_ = {w_ + pos_, w_ + at, w_ + size_,
                              lineFeeds - static_cast<std::size_t>(run_.linesRead - countedBefore)};
                }
                return;
            }
            run_.linesRead += static_cast<LineCount>(lineFeeds);  // the lines before `start`
            pos_ = counted_ = start;
            const std::uint8_t b = at < size_ ? w_[at] : 0;
            if (at == size_ || b == 0x00 || b == kCr || b == kLf || b == kEndMark ||
                at >= start + bytescan::kOrdinaryLineBytes)
                break;
            // The dropped line must be ordinary to its end, as it is up to the key: no other line
            // stop before its CR LF, and no longer than an ordinary line.
            const std::size_t lineEnd = LineEndAfter(w_, at, size_);
            if (w_[lineEnd - 1] != kLf || lineEnd - start > bytescan::kOrdinaryLineBytes ||
                lineEnd - at < 2 + kDropKeyLength ||
                scans_.findLineStop(w_ + at, lineEnd - 2 - at) != lineEnd - 2 - at || w_[lineEnd - 2] != kCr) {
                break;
            }
            while (readNext_ < lineEnd) {
                if (!Read()) return;
            }
            Drop(start, lineEnd);
            pos_ = lineEnd;
        }
        HandOver(pos_);
    }

    [[nodiscard]] bool MovedOn() const { return pos_ != entry_ || read_ || kept_; }

private:
    enum class Call { none, read, write };

    // The loop's next call before `limit`, with the next read at `x`, kept bytes from `from` not yet
    // written and `held` bytes in the output buffer; `y` is the kept byte that finds it full.
    Call NextCall(std::size_t x, std::size_t from, std::size_t held, std::size_t limit, std::size_t& y) const {
        y = from + kBlockBytes - held;
        const bool readDue = x < limit;
        const bool writeDue = y < limit;
        if (!readDue && !writeDue) return Call::none;
        return readDue && (!writeDue || x <= y || !LineFeedBetween(y, x)) ? Call::read : Call::write;
    }

    // Whether [from, to) holds an LF. The line that holds `from` mostly ends within 64 bytes, and
    // where the window holds them those are looked at in one go, so that the answer costs one
    // branch the processor mostly foresees.
    [[nodiscard]] bool LineFeedBetween(std::size_t from, std::size_t to) const {
        const std::size_t n = to - from;
        if (from + 64 > size_) return bytescan::HoldsLineFeed(w_ + from, n);
        const std::uint64_t feeds = bytescan::LineFeeds64(w_ + from);
        if (n < 64) return (feeds & ((std::uint64_t{1} << n) - 1)) != 0;
        return feeds != 0 || bytescan::HoldsLineFeed(w_ + from + 64, n - 64);
    }

    // Makes the reads and writes that fall in the lines before `limit`, in the loop's order. Those
    // that follow one another as reads the window holds and writes of the run's own bytes (none held
    // before them in the output buffer) go to the machine as one sequence; any other, and one the
    // sequence found not certain, is made by itself. False when the run had to stop.
    bool Walk(std::size_t limit) {
        for (;;) {
            if (WalkInAnyOrder(limit)) return true;
            std::uint64_t writes = 0;
            std::size_t calls = 0;
            std::size_t x = readNext_;
            std::size_t from = runFrom_;
            std::size_t y = 0;
            Call next = NextCall(x, from, held_, limit, y);
            const bool writesJoin = held_ == 0 && !lines_.OutputCutPending();
            while (calls < kSequenceCalls && next != Call::none) {
                if (next == Call::read) {
                    if (x + kBlockBytes > size_) break;
                    x += kBlockBytes;
                } else {
                    if (!writesJoin) break;
                    writes |= std::uint64_t{1} << calls;
                    from = y;
                }
                ++calls;
                next = NextCall(x, from, held_, limit, y);
            }
            if (calls != 0) {
                const std::size_t made = lines_.BlockSequence(writes, calls, w_ + runFrom_);
                const auto writesMade =
                    static_cast<std::size_t>(std::popcount(platform::InPlaceTransfers::WritesAmong(writes, made)));
                Made(made - writesMade, writesMade);
                if (made == calls && next == Call::none) return true;
                if (made == calls && calls == kSequenceCalls) continue;
            }
            next = NextCall(readNext_, runFrom_, held_, limit, y);
            if (next == Call::none) return true;
            if (!(next == Call::read ? Read() : Write(y))) return false;
        }
    }

    // All the reads and writes before `limit` at once, where the machine can take them in any order:
    // their counts are known without their order. False, with none made, where it cannot, or where
    // they are not all reads the window holds and writes of the run's own bytes.
    bool WalkInAnyOrder(std::size_t limit) {
        if (held_ != 0 || lines_.OutputCutPending()) return false;
        const std::size_t firstWrite = runFrom_ + kBlockBytes;
        const std::size_t reads = readNext_ < limit ? (limit - readNext_ + kBlockBytes - 1) / kBlockBytes : 0;
        const std::size_t writes = firstWrite < limit ? (limit - firstWrite + kBlockBytes - 1) / kBlockBytes : 0;
        if (reads + writes == 0 || readNext_ + reads * kBlockBytes > size_) return false;
        if (!lines_.BlocksInAnyOrder(reads, writes, w_ + runFrom_)) return false;
        Made(reads, writes);
        return true;
    }

    // The run after `reads` reads in place and `writes` writes of its own bytes, none held before
    // them in the output buffer.
    void Made(std::size_t reads, std::size_t writes) {
        if (reads != 0) {
            readNext_ += reads * kBlockBytes;
            blockStart_ = readNext_ - kBlockBytes;
            read_ = true;
        }
        if (writes != 0) {
            runFrom_ += writes * kBlockBytes;
            kept_ = true;
        }
    }

    bool Read() {
        const std::size_t x = readNext_;
        if (x + kBlockBytes > size_ || !lines_.ReadBlockInPlace()) {
            HandOver(LineStartBefore(w_, pos_, x));
            return false;
        }
        Made(1, 0);
        return true;
    }

    bool Write(std::size_t y) {
        if (!lines_.OutputCutPending()) {
            std::span<const std::uint8_t> bytes{w_ + runFrom_, kBlockBytes};
            if (held_ != 0) {
                lines_.PlaceOutput(held_, {w_ + runFrom_, y - runFrom_});
                bytes = lines_.OutputBlock();
            }
            if (lines_.WriteBlockCertain(bytes)) {
                runFrom_ = y;
                held_ = 0;
                kept_ = true;
                return true;
            }
        }
        // The write could fail: the line whose byte makes it is written by the loop's own steps, with
        // the loop's state. Its read, if it has one, is made already.
        const std::size_t start = LineStartBefore(w_, pos_, y);
        const std::size_t end = LineEndAfter(w_, y, size_);
        CountLinesTo(end);
        PutKeptBytes(start);
        TakeInputBuffer(end);
        LineInBuffer line{w_ + start, static_cast<std::uint16_t>(end - 2 - start), false};
        PutKeptLine(run_, store_, lines_, line);
        StoreCurrentLine(run_, store_, line);
        pos_ = end;
        kept_ = true;
        loopWrote_ = true;
        return false;
    }

    // The line [start, end), whose start the lines are counted to, is dropped.
    void Drop(std::size_t start, std::size_t end) {
        ++run_.linesRead;  // it has one LF, at its end
        counted_ = end;
        PutKeptBytes(start);
        runFrom_ = end;
        held_ = lines_.OutputHeld();
        ++run_.linesDropped;
        LineInBuffer line{w_ + start, static_cast<std::uint16_t>(end - 2 - start), false};
        StoreCurrentLine(run_, store_, line);
        run_.step = MainStep::printDropped;
        PrintDropMessage(store_, out_, run_.linesRead);
    }

    // The loop's state at the line start `at`.
    void HandOver(std::size_t at) {
        pos_ = at;
        CountLinesTo(at);
        PutKeptBytes(at);
        TakeInputBuffer(at);
        if (at > entry_) {
            const std::size_t start = LineStartBefore(w_, entry_, at - 1);
            LineInBuffer line{w_ + start, static_cast<std::uint16_t>(at - 2 - start), false};
            StoreCurrentLine(run_, store_, line);
        }
    }

    void CountLinesTo(std::size_t at) {
        run_.linesRead += static_cast<LineCount>(scans_.countLineFeeds(w_ + counted_, at - counted_));
        counted_ = at;
    }

    // The kept bytes before `at` into the output buffer, where the loop's puts would have left them.
    void PutKeptBytes(std::size_t at) {
        if (at > runFrom_) {
            lines_.PlaceOutput(held_, {w_ + runFrom_, at - runFrom_});
            held_ += at - runFrom_;
            runFrom_ = at;
            kept_ = true;
        }
        lines_.SettleOutput(held_, kept_);  // under one block, as the writes were made
    }

    // The input buffer holds the block last read, at `at`.
    void TakeInputBuffer(std::size_t at) {
        if (read_) {
            lines_.SettleInput({w_ + blockStart_, readNext_ - blockStart_}, at - blockStart_);
        } else {
            lines_.SettleInput(at - blockStart_);
        }
    }

    FilterRunState& run_;
    StringStore& store_;
    PrintedOutput& out_;
    LineRuns& lines_;
    ScanAhead& ahead_;
    const bytescan::ScanForm& scans_;
    const std::uint8_t* w_;  // the input held, from the start of the input buffer's block
    std::size_t size_;
    std::size_t entry_;           // the line start the run began at
    std::size_t pos_;             // the line start reached
    std::size_t blockStart_ = 0;  // the block the loop's input buffer would hold
    std::size_t readNext_;        // where the bytes of the next read begin
    std::size_t runFrom_;         // kept bytes from here on are not in the output buffer yet
    std::size_t held_;            // bytes in the output buffer
    std::size_t counted_;         // the lines before this place are counted
    bool read_ = false;           // a read was made
    bool kept_ = false;           // a kept line was put
    bool loopWrote_ = false;      // the run ended at a write made by the loop's own steps
};

// True when it moved on: took a line or made a call.
bool RunInPlace(FilterRunState& run, StringStore& store, PrintedOutput& out, LineRuns& lines,
                std::span<const std::uint8_t> window, ScanAhead& ahead) {
    InPlaceRun inPlace(run, store, out, lines, window, ahead);
    inPlace.Run();
    return inPlace.MovedOn();
}

}  // namespace

std::uint32_t BulkLineLimit(std::uint32_t textRoom) {
    return textRoom < kLeastRoom ? 0 : textRoom / 4 - StringStore::kHeaderBytes;
}

void RunBulkLines(FilterRunState& run, StringStore& store, TextFiles& files, PrintedOutput& out) {
    std::optional<LineRuns> channels = LineRuns::For(files, kInputChannel, kOutputChannel);
    if (!channels || out.target != nullptr) return;
    LineRuns& lines = *channels;
    // Between lines the loop holds `currentLine` and no other text, so the texts' room is the area
    // less the records.
    if (store.LiveTemporaries() != 0) return;
    const std::uint16_t previous = store.ValueOf(run.currentLine).length;
    const std::uint32_t room = store.AreaBytes() - store.RecordsRoom();
    const std::uint32_t limit = BulkLineLimit(room);
    // The limit's reasoning needs the line held now to have passed its upper-cased copy.
    if (limit == 0 || 2u * (previous + StringStore::kHeaderBytes) > room) return;

    const bytescan::ScanForm& scans = bytescan::ChosenScans();
    LineInBuffer line;
    KeptRun kept;
    // The first place at or after the line in hand where the key stands in the input buffer; in text
    // where the key is rare, one search serves many lines. A match holds no CR, so it lies inside the
    // line it starts in. Null once a read has refilled the buffer.
    const std::uint8_t* nextKey = nullptr;
    std::array<std::uint8_t, 2 * kChannelBufferSize> across;
    // The line stops of the input buffer, marked in one pass after every refill.
    std::array<std::uint64_t, kChannelBufferSize / 64> stops{};
    bool stopsMarked = false;
    // Lines read in place need every line they take, at most a block long, to be within the limit.
    const bool inPlace = limit >= kChannelBufferSize && lines.UsualBlocks();
    // Kept only from one run to the next, the machine asked for nothing else between them.
    ScanAhead ahead;
    for (;;) {
        if (!lines.InputGoesOn()) break;
        if (const auto window = inPlace ? lines.InputInMemory() : std::span<const std::uint8_t>{}; !window.empty()) {
            kept.Put(lines);
            StoreCurrentLine(run, store, line);
            if (RunInPlace(run, store, out, lines, window, ahead)) {
                nextKey = nullptr;
                stopsMarked = false;
                continue;
            }
        }
        ahead = {};
        if (lines.InputSpent()) {
            kept.Put(lines);
            // The end test reads the next block: the loop's own test, with the loop's state whenever
            // that read could fail.
            if (lines.NextBlockAtHand().empty()) StoreCurrentLine(run, store, line);
            run.step = MainStep::testEnd;
            if (AtEndOfFile(files, kInputChannel) == -1) return;
            nextKey = nullptr;
            stopsMarked = false;
        }
        if (!stopsMarked) {
            scans.markLineStops(lines.InputBlock(), lines.InputFilled(), stops.data());
            stopsMarked = true;
        }
        const std::uint8_t* start = lines.InputBlock() + lines.InputNext();
        const std::size_t left = lines.InputFilled() - lines.InputNext();
        const std::size_t length = NextStop(stops, lines.InputNext(), lines.InputFilled()) - lines.InputNext();
        if (length + 2 <= left) {
            // A line the engine does not take is read by the loop.
            if (start[length] != kCr || start[length + 1] != kLf || length > limit) break;
            line = LineInBuffer{start, static_cast<std::uint16_t>(length), false};  // under 512 bytes
            lines.PassInput(length + 2);
        } else {
            // The line goes on in the next block, or its LF stands there.
            if ((length != left && (length + 1 != left || start[length] != kCr)) || left > limit) break;
            kept.Put(lines);
            if (!TakeLineAcrossBlocks(run, lines, limit, across, line)) break;
            stopsMarked = false;
        }
        ++run.linesRead;
        bool dropped;
        if (line.bytes == across.data()) {
            dropped = scans.findFoldedKey(line.bytes, line.length, DropKeyBytes(), kDropKeyLength) != line.length;
            nextKey = nullptr;
        } else {
            if (nextKey == nullptr || nextKey < line.bytes) {
                const auto rest = static_cast<std::size_t>(lines.InputBlock() + lines.InputFilled() - line.bytes);
                nextKey = line.bytes + scans.findFoldedKey(line.bytes, rest, DropKeyBytes(), kDropKeyLength);
            }
            dropped = nextKey < line.bytes + line.length;
        }
        if (dropped) {
            ++run.linesDropped;
            kept.Put(lines);
            StoreCurrentLine(run, store, line);
            run.step = MainStep::printDropped;
            PrintDropMessage(store, out, run.linesRead);
        } else if (kept.Takes(lines, line)) {
            kept.bytes += line.length + 2u;
        } else {
            kept.Put(lines);
            if (line.bytes != across.data() && lines.OutputHeld() + line.length + 2u <= lines.OutputSize()) {
                kept = KeptRun{line.bytes, line.length + 2u};
            } else if (!lines.PutLineIfRoom({line.bytes, line.length})) {
                // The line fills the output buffer, which is written out when its next byte finds it
                // full; the loop's state is needed there only when that write could fail.
                PutKeptLine(run, store, lines, line);
            }
        }
    }
    kept.Put(lines);
    StoreCurrentLine(run, store, line);
}

}  // namespace sift
