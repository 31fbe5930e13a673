// Numbered channels over files: the record of one open channel, and the state of all of them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/Platform.h"
#include "runtime/StringStore.h"
#include "runtime/TextValue.h"

namespace sift {

enum class ChannelMode : std::uint8_t { input = 1, output = 2 };

namespace channelFlag {
inline constexpr std::uint8_t kMoreData = 0x01;
inline constexpr std::uint8_t kTruncatePending = 0x02;
inline constexpr std::uint8_t kCharacterDevice = 0x04;
inline constexpr std::uint8_t kDeviceBits = 0x18;  // console-input and console-output bits of the device
}  // namespace channelFlag

inline constexpr std::uint16_t kChannelBufferSize = 512;
using platform::kFullPathRoom;
inline constexpr std::size_t kStagingSize = 255;

// The record of one open channel. It lives in room taken from the string store's area, with the
// channel's buffer and full path right behind it.
struct FileChannel {
    ChannelMode mode = ChannelMode::input;
    platform::DosHandle handle = 0;
    std::int8_t deviceKind = 0;    // 0: a disk file
    std::uint8_t lineWidth = 255;  // 255: no line width limit
    std::uint8_t flags = 0;
    std::uint16_t bufferSize = kChannelBufferSize;
    std::uint16_t fillCount = 0;
    std::uint16_t bufferIndex = 0;
    std::uint8_t column = 0;
    std::int16_t number = 0;
    std::uint8_t* buffer = nullptr;
    std::uint8_t* fullPath = nullptr;

    // The column on the line that the next byte put goes to, 0 at a line's start; only this floor
    // moves it.
    [[nodiscard]] std::uint8_t Column() const { return column; }
    [[nodiscard]] bool Has(std::uint8_t flag) const { return (flags & flag) != 0; }
    void Set(std::uint8_t flag) { flags = static_cast<std::uint8_t>(flags | flag); }
    void Clear(std::uint8_t flag) { flags = static_cast<std::uint8_t>(flags & ~flag); }
};

// The record's fields take the same room on every processor, the room they need where pointers
// have 64 bits, so that the store's figures never hang on the width of a pointer. The buffer and
// the full path follow them.
inline constexpr std::uint32_t kChannelFieldsRoom = 40;
static_assert(sizeof(FileChannel) <= kChannelFieldsRoom);
inline constexpr std::uint32_t kChannelRecordBytes =
    static_cast<std::uint32_t>(kChannelFieldsRoom + kChannelBufferSize + kFullPathRoom);

// Every open channel, in the order opened, and what reading a line needs. The records live in the
// store, which tells this table when closing one channel slides another's record to a new place.
struct TextFiles final : RecordHolder {
    TextFiles(platform::Platform& platformRef, StringStore& storeRef) : dos(platformRef), store(storeRef) {}
    TextFiles(const TextFiles&) = delete;
    TextFiles& operator=(const TextFiles&) = delete;
    ~TextFiles() = default;

    void RecordMoved(std::uint8_t* from, std::uint8_t* to) override;

    platform::Platform& dos;
    StringStore& store;
    std::array<FileChannel*, 255> open{};
    std::size_t openCount = 0;
    std::array<std::uint8_t, kStagingSize> staging{};
    // A short line that stands whole in the buffer is placed from there; tests turn this off to send
    // every line through the staging area, which must give the same lines with the same room.
    bool wholeLineReads = true;
    // The handle being closed while a file operation may still fail, for the critical-error handler.
    FileChannel* closing = nullptr;
    std::int32_t closingCreatedHandle = -1;
};

// Opens `name` on channel `number` (1 to 255) for input or output.
void OpenChannel(TextFiles& files, TextValue name, std::int16_t number, ChannelMode mode);

// The open channel of that number, or nullptr.
[[nodiscard]] FileChannel* FindChannel(TextFiles& files, std::int16_t number);

// -1 when no byte is left to read on the input channel, else 0. Looks one byte ahead.
[[nodiscard]] std::int16_t AtEndOfFile(TextFiles& files, std::int16_t number);

// The next line without its line end, as a new temporary.
[[nodiscard]] TextValue ReadLine(TextFiles& files, std::int16_t number);

// Writes the buffered bytes of an output channel, cutting the file first on the first write-out.
void FlushChannel(TextFiles& files, FileChannel& channel);

// Puts bytes into an output channel's buffer, writing it out each time it holds 512 bytes.
void PutByte(TextFiles& files, FileChannel& channel, std::uint8_t byte);
void PutBytes(TextFiles& files, FileChannel& channel, std::span<const std::uint8_t> bytes);

// Puts a line and CR LF into a disk file's buffer, as PutBytes would, when they fit without a
// write-out; false, with nothing put, when they do not.
[[nodiscard]] bool PutLineIfRoom(FileChannel& channel, std::span<const std::uint8_t> line);

// Closes a channel; one that is not open is passed over.
void CloseChannel(TextFiles& files, std::int16_t number);

// Closes every open channel, the first opened first.
void CloseAllChannels(TextFiles& files);

// Closes the handle (its result not looked at) and frees the record, after a failure: the channel
// then counts as closed. A critical error during that close leaves the channel closed as well.
void DiscardChannel(TextFiles& files, FileChannel& channel);

// The same for the critical-error handler, which is itself the end of a failing close.
void ReleaseChannel(TextFiles& files, FileChannel& channel);

}  // namespace sift
