/*
 * Packs the message texts into one byte block at compile time and finds them again by code. The
 * list of messages is the single source: the block's size and contents are both derived from it,
 * and a lookup walks the packed entries, not the list. The spans handed out point into that
 * constant block, so they stay valid for the whole run and need no release.
 */
#include "lifecycle/MessageTable.h"

#include <array>
#include <string_view>

#include "runtime/RunError.h"

namespace sift {
namespace {

// The text must hold no zero byte, since a zero ends the entry in the block, and the code must
// differ from the end code.
struct Message {
    MessageCode code;
    std::string_view text;
};

// The walk takes the first entry with a matching code, so a duplicate further down would never be
// found. "Out of memory" stands here twice under different codes: only the one in the run error
// group is reported with an address.
constexpr Message kMessages[] = {
    {RunErrorCode(runError::kIllegalFunctionCall), "Illegal function call"},
    {RunErrorCode(runError::kOverflow), "Overflow"},
    {RunErrorCode(runError::kOutOfMemory), "Out of memory"},
    {RunErrorCode(runError::kDivisionByZero), "Division by zero"},
    {RunErrorCode(runError::kOutOfStringSpace), "Out of string space"},
    {RunErrorCode(runError::kStringFormulaTooComplex), "String formula too complex"},
    {RunErrorCode(runError::kDeviceTimeout), "Device timeout"},
    {RunErrorCode(runError::kDeviceFault), "Device fault"},
    {RunErrorCode(runError::kOutOfPaper), "Out of paper"},
    {RunErrorCode(runError::kBadFileNameOrNumber), "Bad file name or number"},
    {RunErrorCode(runError::kFileNotFound), "File not found"},
    {RunErrorCode(runError::kBadFileMode), "Bad file mode"},
    {RunErrorCode(runError::kFileAlreadyOpen), "File already open"},
    {RunErrorCode(runError::kDeviceIoError), "Device I/O error"},
    {RunErrorCode(runError::kDiskFull), "Disk full"},
    {RunErrorCode(runError::kInputPastEndOfFile), "Input past end of file"},
    {RunErrorCode(runError::kBadRecordNumber), "Bad record number"},
    {RunErrorCode(runError::kBadFileName), "Bad file name"},
    {RunErrorCode(runError::kTooManyFiles), "Too many files"},
    {RunErrorCode(runError::kDeviceUnavailable), "Device unavailable"},
    {RunErrorCode(runError::kPermissionDenied), "Permission denied"},
    {RunErrorCode(runError::kDiskNotReady), "Disk not ready"},
    {RunErrorCode(runError::kDiskMediaError), "Disk-media error"},
    {RunErrorCode(runError::kPathFileAccessError), "Path/File access error"},
    {RunErrorCode(runError::kPathNotFound), "Path not found"},
    {kUnprintableError, "Unprintable error"},
    {kPromptText, "Hit any key to return to system"},
    {kInText, " in "},
    {kModuleText, "module "},
    {kAtAddressText, " at address "},
    {kRequiresDos210, "Requires DOS 2.10 or later"},
    {kStartupOutOfMemory, "Out of memory"},
    {kFloatingPointNotLoaded, "R6002\r\n- floating point not loaded\r\n"},
    {kRunTimeErrorLeadIn, "\r\nrun-time error "},
};

constexpr std::string_view kMarker = "<<FMSG>>";
constexpr MessageCode kEndOfTable = 0xFFFF;

// Must count exactly what the builder below writes: 8 marker bytes and 2 for the end code, plus 3
// bytes beyond the text for each entry, so "Overflow" takes 11. A size too small would stop the
// build, because the block is filled in a constant expression.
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
        // Code 0x8007 is stored as 07 80, the order in which FindEntry puts it together again.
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
        // Tested before any text is read, which keeps the walk inside the block; asking for the
        // end code itself therefore finds nothing.
        if (code == kEndOfTable) return {};
        at += 2;
        std::size_t end = at;
        while (kBlock[end] != 0) ++end;
        if (code == wanted) return std::span<const std::uint8_t>(kBlock.data() + at, end - at);
        // Steps over the zero byte to the next entry's code.
        at = end + 1;
    }
}

}  // namespace

std::span<const std::uint8_t> MessageTableBlock() { return kBlock; }

std::span<const std::uint8_t> MessageText(MessageCode code) {
    const auto text = FindEntry(code);
    // The pointer is tested, not the length, so an entry with an empty text would still count as
    // found. The fallback relies on the "Unprintable error" entry staying in the list.
    if (text.data() != nullptr) return text;
    return FindEntry(kUnprintableError);
}

}  // namespace sift
