// Opening, finding and closing channels.
#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "runtime/RunError.h"
#include "textfile/DosFailures.h"
#include "textfile/FileChannel.h"
#include "textfile/FileNames.h"

namespace sift {
namespace {

using platform::DosResult;
using platform::OpenAccess;

// Records are moved with their bytes when another channel closes.
static_assert(std::is_trivially_copyable_v<FileChannel>);

// Channel numbers run from 1 to 255; 0, negative numbers and 256 upwards are refused. Together
// with the check for a number already open, this keeps the table to at most 255 channels.
bool ValidNumber(std::int16_t number) { return number >= 1 && number <= 255; }

// Closes the gap by moving the later entries down one place, so the used entries stay contiguous
// and in opening order: removing A from A, B, C leaves B, C and a null, with the count at 2. A
// channel that is not in the table changes nothing.
void RemoveFromTable(TextFiles& files, FileChannel& channel) {
    auto* end = files.open.begin() + files.openCount;
    auto* at = std::find(files.open.begin(), end, &channel);
    if (at == end) return;
    std::move(at + 1, end, at);
    files.open[--files.openCount] = nullptr;
}

// The table entry and the closing mark go first, because giving the record back can slide other
// records and call RecordMoved, which matches channels by address. Afterwards the reference passed
// in is dead, and a pointer to another channel fetched earlier may be stale.
void FreeRecord(TextFiles& files, FileChannel& channel) {
    RemoveFromTable(files, channel);
    if (files.closing == &channel) files.closing = nullptr;
    channel.~FileChannel();
    files.store.GiveBackRecord(reinterpret_cast<std::uint8_t*>(&channel));
}

platform::DosHandle OpenForInput(TextFiles& files, const FullPath& path) {
    const DosResult r = files.dos.OpenFile(path.Text(), OpenAccess::readOnly);
    if (!r.Ok()) RaiseRunError(MapOpenFailure(files.dos, OpenKind::input, r.error));
    return static_cast<platform::DosHandle>(r.value);
}

platform::DosHandle OpenForOutput(TextFiles& files, const FullPath& path) {
    for (std::size_t i = 0; i < files.openCount; ++i) {
        const FileChannel* other = files.open[i];
        // Compares whole resolved paths byte by byte, and skips channels with a nonzero device
        // kind. An input channel on the same file also blocks the open.
        if (other->deviceKind == 0 && std::strcmp(reinterpret_cast<const char*>(other->fullPath),
                                                  reinterpret_cast<const char*>(path.bytes.data())) == 0) {
            RaiseRunError(runError::kFileAlreadyOpen);
        }
    }
    // The old contents stay until the first write-out cuts them.
    DosResult r = files.dos.OpenFile(path.Text(), OpenAccess::writeOnly);
    if (r.Ok()) return static_cast<platform::DosHandle>(r.value);
    // Only a missing file leads on to creation; any other failure ends the open here.
    if (r.error != platform::dosError::kFileNotFound)
        RaiseRunError(MapOpenFailure(files.dos, OpenKind::outputFirst, r.error));

    r = files.dos.CreateFile(path.Text(), 0);
    if (!r.Ok()) RaiseRunError(MapOpenFailure(files.dos, OpenKind::create, r.error));
    const auto created = static_cast<platform::DosHandle>(r.value);
    // Set just for the duration of the close, so that a critical error raised inside it lets the
    // handler close this handle; -1 means there is none.
    files.closingCreatedHandle = created;
    r = files.dos.CloseFile(created);
    files.closingCreatedHandle = -1;
    if (!r.Ok()) RaiseRunError(MapTransferFailure(files.dos, false));

    r = files.dos.OpenFile(path.Text(), OpenAccess::writeOnly);
    if (!r.Ok()) RaiseRunError(MapOpenFailure(files.dos, OpenKind::outputSecond, r.error));
    return static_cast<platform::DosHandle>(r.value);
}

FileChannel& SetUpRecord(TextFiles& files, std::int16_t number, ChannelMode mode, platform::DosHandle handle,
                         const FullPath& path) {
    // One record holds the channel's fields, then its buffer, then its path. Taking it may move
    // texts in the store, so no text bytes looked up earlier may be used after this.
    std::uint8_t* room = files.store.TakeRecord(kChannelRecordBytes, files);
    if (room == nullptr) {
        (void)files.dos.CloseFile(handle);  // the handle would otherwise stay open for the rest of the run
        RaiseRunError(runError::kOutOfMemory);
    }
    auto* channel = new (room) FileChannel{};
    channel->buffer = room + kChannelFieldsRoom;
    channel->fullPath = channel->buffer + kChannelBufferSize;
    channel->mode = mode;
    channel->handle = handle;
    channel->number = number;
    // The extra byte is the terminating zero, which the path comparison in OpenForOutput relies
    // on.
    std::memcpy(channel->fullPath, path.bytes.data(), path.length + 1);
    channel->Set(channelFlag::kMoreData);
    // Entered in the table before the device calls below, so that a failure there finds a channel
    // that can be discarded or closed like any other.
    files.open[files.openCount++] = channel;

    const DosResult info = files.dos.GetDeviceInformation(handle);
    const auto word = static_cast<std::uint16_t>(info.value);
    if (info.Ok() && (word & platform::deviceInfo::kCharacterDevice) != 0) {
        channel->Set(channelFlag::kCharacterDevice);
        // Bits 0 and 1 of the device word land in bits 3 and 4 of the flags: a word ending in
        // binary 10 adds 0x10.
        channel->flags = static_cast<std::uint8_t>(channel->flags | ((word & 0x03) << 3));
        const DosResult raw = files.dos.SetDeviceInformation(
            handle, static_cast<std::uint16_t>((word & 0x00FF) | platform::deviceInfo::kRawMode));
        if (!raw.Ok()) {
            DiscardChannel(files, *channel);
            RaiseRunError(runError::kDeviceIoError);
        }
        // With room for one byte, PutByte writes the previous byte out when the next one arrives;
        // the last one waits for a flush.
        channel->bufferSize = 1;
    } else if (mode == ChannelMode::output) {
        // The cut happens in the first FlushChannel, even with nothing buffered, so a file opened
        // for output and closed unwritten ends up empty.
        channel->Set(channelFlag::kTruncatePending);
    }
    return *channel;
}

}  // namespace

// The record was moved whole, so only the pointers to it and into it change.
void TextFiles::RecordMoved(std::uint8_t* from, std::uint8_t* to) {
    auto* const moved = std::launder(reinterpret_cast<FileChannel*>(to));
    moved->buffer = to + kChannelFieldsRoom;
    moved->fullPath = moved->buffer + kChannelBufferSize;
    // Used only as an address to compare; the bytes there may already belong to another record.
    const auto* const old = reinterpret_cast<const FileChannel*>(from);
    for (std::size_t i = 0; i < openCount; ++i) {
        if (open[i] == old) open[i] = moved;
    }
    if (closing == old) closing = moved;
}

FileChannel* FindChannel(TextFiles& files, std::int16_t number) {
    for (std::size_t i = 0; i < files.openCount; ++i) {
        if (files.open[i]->number == number) return files.open[i];
    }
    return nullptr;
}

void OpenChannel(TextFiles& files, TextValue name, std::int16_t number, ChannelMode mode) {
    if (name.Empty()) RaiseRunError(runError::kBadFileNameOrNumber);
    const auto bytes = files.store.Bytes(name);
    const bool device = IsDeviceName(bytes);
    const FullPath path = device ? FullPath{} : ResolveFileName(files.dos, bytes);
    // The name is released only once the path has been worked out from its bytes, and before the
    // number checks, so their errors leave no temporary held.
    files.store.Release(name);
    if (!ValidNumber(number)) RaiseRunError(runError::kBadFileNameOrNumber);
    if (FindChannel(files, number) != nullptr) RaiseRunError(runError::kFileAlreadyOpen);
    if (device) RaiseRunError(runError::kDeviceUnavailable);

    const platform::DosHandle handle =
        mode == ChannelMode::input ? OpenForInput(files, path) : OpenForOutput(files, path);
    (void)SetUpRecord(files, number, mode, handle, path);
}

void DiscardChannel(TextFiles& files, FileChannel& channel) {
    // Marked as being closed, so that a critical error in this close also frees the record: the
    // exit must find no record of a handle that is gone.
    files.closing = &channel;
    ReleaseChannel(files, channel);
}

// Unlike DiscardChannel, this does not mark the channel as closing first. The reference is dead on
// return.
void ReleaseChannel(TextFiles& files, FileChannel& channel) {
    (void)files.dos.CloseFile(channel.handle);  // already failing; the channel counts as closed either way
    FreeRecord(files, channel);
}

// A number that is not open is ignored. On failure the error still reaches the caller, but the
// channel is gone from the table by then.
void CloseChannel(TextFiles& files, std::int16_t number) {
    FileChannel* channel = FindChannel(files, number);
    if (channel == nullptr) return;
    files.closing = channel;
    try {
        if (channel->mode == ChannelMode::output && !channel->Has(channelFlag::kCharacterDevice)) {
            FlushChannel(files, *channel);
            if (!files.dos.SeekFile(channel->handle, platform::SeekOrigin::end, 0).Ok()) {
                RaiseRunError(runError::kBadRecordNumber);
            }
        } else if (channel->mode == ChannelMode::output) {
            FlushChannel(files, *channel);
        }
        const DosResult r = files.dos.CloseFile(channel->handle);
        if (!r.Ok()) {
            // The error is worked out before the record is freed, since it reads the channel's
            // flags. Freeing before raising keeps the catch block from closing the handle again:
            // FindChannel no longer finds the number.
            const std::uint8_t error = MapTransferFailure(files.dos, channel->Has(channelFlag::kCharacterDevice));
            FreeRecord(files, *channel);
            RaiseRunError(error);
        }
        FreeRecord(files, *channel);
    } catch (...) {
        // A channel whose closing failed counts as closed: its handle is closed and its record
        // freed before the error goes on, unless the failure already did both.
        if (FindChannel(files, number) == channel) DiscardChannel(files, *channel);
        files.closing = nullptr;
        throw;
    }
    files.closing = nullptr;
}

// Takes the first entry each time, because closing shifts the rest down. An error from one close
// leaves the loop with the later channels still open; calling again carries on with them, as the
// failed one has already left the table.
void CloseAllChannels(TextFiles& files) {
    while (files.openCount != 0) CloseChannel(files, files.open[0]->number);
}

}  // namespace sift
