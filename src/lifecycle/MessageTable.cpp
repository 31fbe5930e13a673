#include "lifecycle/MessageTable.h"

#include <array>
#include <string_view>

namespace sift {
namespace {

struct Message {
    MessageCode code;
    std::string_view text;
};

constexpr Message kMessages[] = {
    {0x1005, "Illegal function call"},
    {0x1006, "Overflow"},
    {0x1007, "Out of memory"},
    {0x100B, "Division by zero"},
    {0x100E, "Out of string space"},
    {0x1010, "String formula too complex"},
    {0x1018, "Device timeout"},
    {0x1019, "Device fault"},
    {0x101B, "Out of paper"},
    {0x1034, "Bad file name or number"},
    {0x1035, "File not found"},
    {0x1036, "Bad file mode"},
    {0x1037, "File already open"},
    {0x1039, "Device I/O error"},
    {0x103D, "Disk full"},
    {0x103E, "Input past end of file"},
    {0x103F, "Bad record number"},
    {0x1040, "Bad file name"},
    {0x1043, "Too many files"},
    {0x1044, "Device unavailable"},
    {0x1046, "Permission denied"},
    {0x1047, "Disk not ready"},
    {0x1048, "Disk-media error"},
    {0x104B, "Path/File access error"},
    {0x104C, "Path not found"},
    {0x10FF, "Unprintable error"},
    {0x8007, "Hit any key to return to system"},
    {0x8008, " in "},
    {0x800B, "module "},
    {0x800C, " at address "},
    {0x9800, "Requires DOS 2.10 or later"},
    {0x9802, "Out of memory"},
    {0x9A02, "R6002\r\n- floating point not loaded\r\n"},
    {0x9AFF, "\r\nrun-time error "},
};

constexpr std::string_view kMarker = "<<FMSG>>";
constexpr MessageCode kEndOfTable = 0xFFFF;

constexpr std::size_t BlockSize() {
    std::size_t size = kMarker.size() + 2;
    for (const Message& m : kMessages) size += 2 + m.text.size() + 1;
    return size;
}

// The marker, then each entry as its code (low byte first), its text and a zero byte, then the end
// code.
constexpr std::array<std::uint8_t, BlockSize()> kBlock = [] {
    std::array<std::uint8_t, BlockSize()> block{};
    std::size_t at = 0;
    for (char c : kMarker) block[at++] = static_cast<std::uint8_t>(c);
    for (const Message& m : kMessages) {
        block[at++] = static_cast<std::uint8_t>(m.code & 0xFF);
        block[at++] = static_cast<std::uint8_t>(m.code >> 8);
        for (char c : m.text) block[at++] = static_cast<std::uint8_t>(c);
        block[at++] = 0;
    }
    block[at++] = static_cast<std::uint8_t>(kEndOfTable & 0xFF);
    block[at++] = static_cast<std::uint8_t>(kEndOfTable >> 8);
    return block;
}();

// Walks the entries from the first; an empty span when the code has none.
std::span<const std::uint8_t> FindEntry(MessageCode wanted) {
    std::size_t at = kMarker.size();
    for (;;) {
        const auto code = static_cast<MessageCode>(kBlock[at] | (kBlock[at + 1] << 8));
        if (code == kEndOfTable) return {};
        at += 2;
        std::size_t end = at;
        while (kBlock[end] != 0) ++end;
        if (code == wanted) return std::span<const std::uint8_t>(kBlock.data() + at, end - at);
        at = end + 1;
    }
}

}  // namespace

std::span<const std::uint8_t> MessageTableBlock() { return kBlock; }

std::span<const std::uint8_t> MessageText(MessageCode code) {
    const auto text = FindEntry(code);
    if (text.data() != nullptr) return text;
    return FindEntry(kUnprintableError);
}

}  // namespace sift
