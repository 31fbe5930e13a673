// Buffered writing into an output channel.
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

void TrackColumn(FileChannel& channel, std::uint8_t b) {
    if (b == kCr) {
        channel.column = 0;
    } else if (b >= 0x20) {
        channel.column = static_cast<std::uint8_t>(channel.column + 1);
    }
}

}  // namespace

void FlushChannel(TextFiles& files, FileChannel& channel) {
    const bool device = channel.Has(channelFlag::kCharacterDevice);
    if (channel.Has(channelFlag::kTruncatePending)) {
        // The position is still at the start, so a write of nothing cuts the file to length 0.
        channel.Clear(channelFlag::kTruncatePending);
        if (!files.dos.WriteFile(channel.handle, {}).Ok()) RaiseRunError(MapTransferFailure(files.dos, device));
    }
    const std::uint16_t count = channel.bufferIndex;
    channel.bufferIndex = 0;
    if (count == 0) return;
    const auto r = files.dos.WriteFile(channel.handle, std::span<const std::uint8_t>(channel.buffer, count));
    if (!r.Ok()) RaiseRunError(MapTransferFailure(files.dos, device));
    if (r.value < count) {
        DiscardChannel(files, channel);
        RaiseRunError(device ? runError::kDeviceIoError : runError::kDiskFull);
    }
}

void PutByte(TextFiles& files, FileChannel& channel, std::uint8_t byte) {
    if (byte == kEndMark && channel.Has(channelFlag::kCharacterDevice)) return;
    if (channel.bufferIndex == channel.bufferSize) FlushChannel(files, channel);
    channel.buffer[channel.bufferIndex++] = byte;
    TrackColumn(channel, byte);
}

bool PutLineIfRoom(FileChannel& channel, std::span<const std::uint8_t> line) {
    if (channel.Has(channelFlag::kCharacterDevice)) return false;
    if (line.size() + 2 > static_cast<std::size_t>(channel.bufferSize - channel.bufferIndex)) return false;
    std::uint8_t* at = channel.buffer + channel.bufferIndex;
    bytescan::CopyRun(at, line.data(), line.size());
    at[line.size()] = kCr;
    at[line.size() + 1] = kLf;
    channel.bufferIndex = static_cast<std::uint16_t>(channel.bufferIndex + line.size() + 2);
    // The carriage return sets the column to 0 and the line feed leaves it, whatever the line held.
    channel.column = 0;
    return true;
}

void PutBytes(TextFiles& files, FileChannel& channel, std::span<const std::uint8_t> bytes) {
    if (channel.Has(channelFlag::kCharacterDevice)) {
        for (std::uint8_t b : bytes) PutByte(files, channel, b);
        return;
    }
    // Same as byte by byte: the buffer is written out only when a byte finds it full.
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (channel.bufferIndex == channel.bufferSize) FlushChannel(files, channel);
        const std::size_t room = channel.bufferSize - channel.bufferIndex;
        const std::size_t n = bytes.size() - at < room ? bytes.size() - at : room;
        bytescan::CopyRun(channel.buffer + channel.bufferIndex, bytes.data() + at, n);
        channel.bufferIndex = static_cast<std::uint16_t>(channel.bufferIndex + n);
        channel.column = bytescan::ColumnAfter(channel.column, bytes.data() + at, n);
        at += n;
    }
}

}  // namespace sift
