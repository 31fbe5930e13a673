// Reading an input channel: the end test with its look-ahead, and lines.
#include <array>
#include <cstring>

#include "base/Ascii.h"
#include "base/ByteScan.h"
#include "runtime/RunError.h"
#include "textfile/DosFailures.h"
#include "textfile/FileChannel.h"

namespace sift {
namespace {

using ascii::kCr;
using ascii::kEndMark;
using ascii::kLf;

// Bytes that a line's run of ordinary bytes stops at.
constexpr std::array<bool, 256> kStopsRun = [] {
    std::array<bool, 256> t{};
    t[kCr] = t[kLf] = t[0x00] = t[kEndMark] = true;
    return t;
}();

// The first byte from `p` on that stops a run of ordinary bytes, or `end`.
const std::uint8_t* SkipOrdinary(const std::uint8_t* p, const std::uint8_t* end) {
    return p + bytescan::FindLineStop(p, static_cast<std::size_t>(end - p));
}

// Reads the next block into the used-up buffer; false at the end. Out of line, so that what calls
// it for every byte stays small.
[[gnu::noinline]] bool ReadBlock(TextFiles& files, FileChannel& channel) {
    const auto r = files.dos.ReadFile(channel.handle, std::span<std::uint8_t>(channel.buffer, channel.bufferSize));
    if (!r.Ok()) RaiseRunError(MapTransferFailure(files.dos, channel.Has(channelFlag::kCharacterDevice)));
    if (r.value == 0) {
        channel.Clear(channelFlag::kMoreData);
        return false;
    }
    channel.fillCount = static_cast<std::uint16_t>(r.value);
    channel.bufferIndex = 0;
    return true;
}

// Makes sure the buffer has a byte to hand out, reading the next block when it is used up. False
// when the channel has no byte left.
bool Refill(TextFiles& files, FileChannel& channel) {
    if (!channel.Has(channelFlag::kMoreData)) return false;
    if (channel.bufferIndex != channel.fillCount) return true;
    return ReadBlock(files, channel);
}

// Takes one byte; -1 when there is none. The end-of-file mark of a disk file is not handed out: it
// stays unread and the channel has no more data.
int TakeByte(TextFiles& files, FileChannel& channel) {
    if (!Refill(files, channel)) return -1;
    const std::uint8_t b = channel.buffer[channel.bufferIndex++];
    if (b == kEndMark && !channel.Has(channelFlag::kCharacterDevice)) {
        --channel.bufferIndex;
        channel.Clear(channelFlag::kMoreData);
        return -1;
    }
    return b;
}

// The byte just taken is given back, so the next request takes it again.
void GiveBack(FileChannel& channel) { --channel.bufferIndex; }

FileChannel& InputChannel(TextFiles& files, std::int16_t number) {
    FileChannel* channel = (number >= 1 && number <= 255) ? FindChannel(files, number) : nullptr;
    if (channel == nullptr) RaiseRunError(runError::kBadFileNameOrNumber);
    return *channel;
}

// Gathers a line: bytes are staged in the 255-byte area, and a full area is joined to the line
// gathered so far once another byte of the line arrives for it (the first full area becomes that
// line). A line that ends on a full area so makes no join of nothing, and one of 255 bytes or fewer
// is never joined.
class LineBuilder {
public:
    explicit LineBuilder(TextFiles& files) : files_(files) {}

    void Store(std::uint8_t b) {
        if (staged_ == kStagingSize) Spill();
        files_.staging[staged_++] = b;
    }

    // Stores a run of ordinary bytes at once.
    void StoreRun(const std::uint8_t* bytes, std::size_t count) {
        while (count != 0) {
            if (staged_ == kStagingSize) Spill();
            const std::size_t room = kStagingSize - staged_;
            const std::size_t n = count < room ? count : room;
            bytescan::CopyRun(files_.staging.data() + staged_, bytes, n);
            staged_ = static_cast<std::uint16_t>(staged_ + n);
            bytes += n;
            count -= n;
        }
    }

    [[nodiscard]] TextValue Finish() {
        if (!gathered_) return Stage(staged_);
        // The last join carries one end byte more than the line, which is cut off again: it needs
        // room for that byte too.
        const std::uint32_t length = static_cast<std::uint32_t>(line_.length) + staged_;
        if (length + 1 > kMaxTextLength) RaiseRunError(runError::kIllegalFunctionCall);
        return files_.store.Shorten(Join(static_cast<std::uint16_t>(length + 1)), static_cast<std::uint16_t>(length));
    }

private:
    void Spill() {
        if (!gathered_) {
            line_ = Stage(static_cast<std::uint16_t>(kStagingSize));
            gathered_ = true;
        } else {
            const std::uint32_t length = static_cast<std::uint32_t>(line_.length) + kStagingSize;
            if (length > kMaxTextLength) RaiseRunError(runError::kIllegalFunctionCall);
            line_ = Join(static_cast<std::uint16_t>(length));
        }
        staged_ = 0;
    }

    TextValue Stage(std::uint16_t length) {
        const TextValue text = files_.store.Place(length);
        if (length != 0) bytescan::CopyRun(files_.store.Writable(text).data(), files_.staging.data(), length);
        return text;
    }

    // A new text of `room` bytes that starts with the line so far and the staged bytes, placed while
    // the line so far is held.
    TextValue Join(std::uint16_t room) {
        const TextValue joined = files_.store.Place(room);
        const auto out = files_.store.Writable(joined);
        const auto head = files_.store.Bytes(line_);
        bytescan::CopyRun(out.data(), head.data(), head.size());
        bytescan::CopyRun(out.data() + head.size(), files_.staging.data(), staged_);
        files_.store.Release(line_);
        return joined;
    }

    TextFiles& files_;
    std::uint16_t staged_ = 0;
    TextValue line_{};
    bool gathered_ = false;
};

}  // namespace

std::int16_t AtEndOfFile(TextFiles& files, std::int16_t number) {
    FileChannel* channel = FindChannel(files, number);
    if (channel == nullptr) RaiseRunError(runError::kBadFileNameOrNumber);
    if (channel->mode == ChannelMode::output) RaiseRunError(runError::kBadFileMode);
    if (!channel->Has(channelFlag::kMoreData)) return -1;
    if (TakeByte(files, *channel) < 0) return -1;
    GiveBack(*channel);
    return 0;
}

TextValue ReadLine(TextFiles& files, std::int16_t number) {
    FileChannel& channel = InputChannel(files, number);
    if (files.wholeLineReads && channel.Has(channelFlag::kMoreData) && channel.bufferIndex < channel.fillCount) {
        // A line of at most 255 bytes that stands whole in the buffer with its CR LF is placed straight
        // from the buffer: the staging area would hold it in one piece, so this is the same single
        // placement, one copy fewer. A longer line goes through the area and its joins.
        const std::uint8_t* start = channel.buffer + channel.bufferIndex;
        const std::uint8_t* end = channel.buffer + channel.fillCount;
        const std::uint8_t* limit = static_cast<std::size_t>(end - start) > kStagingSize ? start + kStagingSize : end;
        const std::uint8_t* stop = SkipOrdinary(start, limit);
        if (end - stop >= 2 && stop[0] == kCr && stop[1] == kLf) {
            const auto length = static_cast<std::uint16_t>(stop - start);
            channel.bufferIndex = static_cast<std::uint16_t>(channel.bufferIndex + length + 2);
            const TextValue line = files.store.Place(length);
            if (length != 0) bytescan::CopyRun(files.store.Writable(line).data(), start, length);
            return line;
        }
    }
    int b = TakeByte(files, channel);
    if (b < 0) RaiseRunError(runError::kInputPastEndOfFile);
    LineBuilder line(files);
    while (b >= 0) {
        const auto byte = static_cast<std::uint8_t>(b);
        if (!kStopsRun[byte]) {
            // The byte and the ordinary bytes behind it in the buffer go at once.
            const std::uint8_t* start = channel.buffer + channel.bufferIndex - 1;
            const std::uint8_t* end = channel.buffer + channel.fillCount;
            const std::uint8_t* p = SkipOrdinary(start + 1, end);
            line.StoreRun(start, static_cast<std::size_t>(p - start));
            channel.bufferIndex = static_cast<std::uint16_t>(p - channel.buffer);
        } else if (byte == kCr) {
            const int next = TakeByte(files, channel);
            if (next >= 0 && next != kLf) GiveBack(channel);
            break;
        } else if (byte == kLf) {
            // Line feeds are data; so is a carriage return right behind one.
            line.Store(kLf);
            int next = TakeByte(files, channel);
            while (next == kLf) {
                line.Store(kLf);
                next = TakeByte(files, channel);
            }
            if (next == kCr) {
                line.Store(kCr);
            } else if (next >= 0) {
                GiveBack(channel);
            } else {
                break;
            }
        } else if (byte != 0) {
            line.Store(byte);  // the end-of-file mark of a character device is data
        }
        // A zero byte is dropped.
        b = TakeByte(files, channel);
    }
    return line.Finish();
}

}  // namespace sift
