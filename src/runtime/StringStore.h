// The string store: the one area that holds the bytes of every text that is not a constant, and
// from which the records of open files are taken while they are open.
//
// Texts grow from the bottom of the area, each behind a header that gives its room and the owner
// that holds it; file records are stacked from the top down. Between them lies the free room that
// both draw on. Placing a text is a bump above the last one in the common case; a freed text leaves
// a piece that later texts reuse, joined with the free pieces right behind it; compaction, which
// moves every held text down, comes only when no piece is large enough.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "runtime/TextValue.h"

namespace sift {

// Whoever holds file records is told when closing another file slides one of them up, so that
// every pointer into it can follow.
class RecordHolder {
public:
    virtual void RecordMoved(std::uint8_t* from, std::uint8_t* to) = 0;

protected:
    ~RecordHolder() = default;
};

// Memory plan: static data and stack are fixed; the shared area, which the store manages, gets the
// rest of the 64 KB data area.
inline constexpr std::uint32_t kDataAreaLimit = 65536;
inline constexpr std::uint32_t kStaticDataBytes = 1944;
inline constexpr std::uint32_t kStackBytes = 2046;
inline constexpr std::uint32_t kSharedAreaBytes = kDataAreaLimit - kStaticDataBytes - kStackBytes;
static_assert(kSharedAreaBytes == 61'546);

class StringStore {
public:
    // The shared area of a run that was granted all it asked for.
    static constexpr std::uint32_t kAreaBytes = kSharedAreaBytes;
    // Room (16 bits) and owner (16 bits) in front of every text.
    static constexpr std::uint32_t kHeaderBytes = 4;
    // File records take whole multiples of this, counted from the top of the area, so that each
    // starts on a boundary fit for any object. The same on every processor, whatever its own
    // alignment of objects, so that the room a record takes is too.
    static constexpr std::uint32_t kRecordAlignment = 16;
    static_assert(alignof(std::max_align_t) <= kRecordAlignment);
    static constexpr std::uint8_t kTemporarySlots = 20;
    static constexpr std::uint8_t kVariables = 4;
    static constexpr std::uint16_t kMaxRecords = 255;

    StringStore() : StringStore(kAreaBytes) {}
    // An area of another size, for tests that need to reach past the real one.
    explicit StringStore(std::uint32_t areaBytes);
    StringStore(const StringStore&) = delete;
    StringStore& operator=(const StringStore&) = delete;
    ~StringStore();

    // Sets the store up, empty, in a shared area of `bytes`; false when the area is empty.
    [[nodiscard]] bool SetUp(std::uint32_t bytes);

    // Room for a new temporary of `length` bytes, whose bytes the caller fills through Writable()
    // before anything else is placed. Length 0 gives the empty text and takes no room.
    // Raises 16 when every temporary slot is in use, 14 when even the compacted store lacks the
    // room; either way nothing is placed.
    [[nodiscard]] TextValue Place(std::uint16_t length);

    // The bytes of a temporary just placed, to be filled.
    [[nodiscard]] std::span<std::uint8_t> Writable(TextValue temporary);

    // The bytes of any text; valid until the next placement, which may move them.
    [[nodiscard]] std::span<const std::uint8_t> Bytes(TextValue text) const;

    // Cuts a temporary to its first `length` bytes. The room behind them stays with it and comes
    // free when the store is compacted, so the free room counts it at once.
    [[nodiscard]] TextValue Shorten(TextValue temporary, std::uint16_t length);

    // Releases a temporary. A constant or a variable's value is left alone: a variable gives its
    // bytes up only when it receives a new value.
    void Release(TextValue text);

    // Gives the variable a new value, its previous bytes released first. A temporary is handed
    // over without copying; a constant or another variable's value is copied (which can raise 14).
    void StoreInto(TextVariable variable, TextValue text);
    [[nodiscard]] TextValue ValueOf(TextVariable variable) const;

    // Room for a file record of `bytes`, zero-filled and aligned for any object, or nullptr when
    // even the texts' free room, compacted, cannot make space. The record stays where it is until
    // it is given back or a record above it is; then the holder is told where it went.
    [[nodiscard]] std::uint8_t* TakeRecord(std::uint32_t bytes, RecordHolder& holder);
    // Gives the record's room back to the texts at once.
    void GiveBackRecord(std::uint8_t* record);
    // What a record of `bytes` takes from the area.
    [[nodiscard]] static constexpr std::uint32_t RecordRoom(std::uint32_t bytes) {
        return (bytes + kRecordAlignment - 1) / kRecordAlignment * kRecordAlignment;
    }

    [[nodiscard]] std::uint8_t LiveTemporaries() const;

    // The room a text and its header could use, all pieces taken together; a text of n bytes can
    // be placed when this is at least n + kHeaderBytes.
    [[nodiscard]] std::uint32_t FreeRoom() const;
    [[nodiscard]] std::uint32_t AreaBytes() const { return areaBytes_; }
    // The area's memory, for a machine to make present (Platform::NoteRunMemory).
    [[nodiscard]] std::span<std::uint8_t> AreaMemory() { return {area_, areaBytes_}; }
    // The room the open files' records take from the area; the texts have the rest.
    [[nodiscard]] std::uint32_t RecordsRoom() const { return areaBytes_ - recordsBottom_; }
    [[nodiscard]] std::uint64_t Compactions() const { return compactions_; }

private:
    // The owner of a text: a temporary slot, or kTemporarySlots + a variable's number.
    struct Descriptor {
        std::uint32_t offset = 0;  // of the bytes, just past the header
        std::uint16_t length = 0;
        bool live = false;
    };
    struct Record {
        std::uint32_t offset = 0;
        std::uint32_t room = 0;
        RecordHolder* holder = nullptr;
    };
    static constexpr std::uint16_t kNoOwner = 0xFFFF;
    static constexpr std::uint8_t kOwners = kTemporarySlots + kVariables;

    void Reset(std::uint32_t areaBytes);
    [[nodiscard]] std::uint32_t Allocate(std::uint16_t length, std::uint16_t owner);
    [[noreturn]] static void RaiseTooComplex();
    [[nodiscard]] std::uint32_t PieceAt(std::uint32_t at);
    [[nodiscard]] std::uint32_t Carve(std::uint32_t at, std::uint32_t piece, std::uint16_t length, std::uint16_t owner);
    void FreeText(Descriptor& text);
    void Compact();

    [[nodiscard]] const Descriptor& Held(TextValue text) const {
        return owners_[text.kind == TextKind::variable ? kTemporarySlots + text.slot : text.slot];
    }
    [[nodiscard]] std::uint16_t RoomAt(std::uint32_t at) const;
    [[nodiscard]] std::uint16_t OwnerAt(std::uint32_t at) const;
    void WriteHeader(std::uint32_t at, std::uint16_t room, std::uint16_t owner);

    std::unique_ptr<std::uint8_t[]> storage_;
    std::uint32_t storageBytes_ = 0;
    std::uint8_t* area_ = nullptr;  // inside storage_, placed so that its top is aligned for records
    std::uint32_t areaBytes_ = 0;
    std::uint32_t textEnd_ = 0;        // every block lies below; from here up to recordsBottom_ is free
    std::uint32_t bump_ = 0;           // end of the last text placed: where the next one is tried first
    std::uint32_t recordsBottom_ = 0;  // the lowest file record, or the top of the area
    std::array<Descriptor, kOwners> owners_{};
    std::uint32_t freeTemporaries_ = 0;          // one bit per free slot
    std::array<Record, kMaxRecords> records_{};  // the first taken at the top, each next one below
    std::uint16_t recordCount_ = 0;
    std::uint64_t compactions_ = 0;
};

// The calls of every line, kept inline: placing is a bump above the last text unless that room is
// short, and only then does Allocate look further.

inline TextValue StringStore::Place(std::uint16_t length) {
    if (length == 0) return TextValue{};
    if (freeTemporaries_ == 0) RaiseTooComplex();
    const auto slot = static_cast<std::uint8_t>(std::countr_zero(freeTemporaries_));
    Descriptor& text = owners_[slot];
    if (bump_ == textEnd_ && recordsBottom_ - textEnd_ >= kHeaderBytes + length) {
        WriteHeader(textEnd_, length, slot);
        text.offset = textEnd_ + kHeaderBytes;
        textEnd_ = bump_ = text.offset + length;
    } else {
        text.offset = Allocate(length, slot);
    }
    text.length = length;
    text.live = true;
    freeTemporaries_ &= ~(1u << slot);
    return TextValue{TextKind::temporary, slot, length, nullptr};
}

inline std::span<std::uint8_t> StringStore::Writable(TextValue temporary) {
    const Descriptor& text = owners_[temporary.slot];
    return {area_ + text.offset, text.length};
}

inline std::span<const std::uint8_t> StringStore::Bytes(TextValue text) const {
    if (text.kind == TextKind::constant) return {text.constant, text.length};
    const Descriptor& held = Held(text);
    return {area_ + held.offset, held.length};
}

inline TextValue StringStore::Shorten(TextValue temporary, std::uint16_t length) {
    if (length == 0) {
        Release(temporary);
        return TextValue{};
    }
    owners_[temporary.slot].length = length;
    temporary.length = length;
    return temporary;
}

inline TextValue StringStore::ValueOf(TextVariable variable) const {
    return TextValue{TextKind::variable, variable.number, owners_[kTemporarySlots + variable.number].length, nullptr};
}

inline std::uint8_t StringStore::LiveTemporaries() const {
    return static_cast<std::uint8_t>(kTemporarySlots - std::popcount(freeTemporaries_));
}

inline std::uint16_t StringStore::RoomAt(std::uint32_t at) const {
    std::uint16_t room;
    std::memcpy(&room, area_ + at, sizeof room);
    return room;
}

inline std::uint16_t StringStore::OwnerAt(std::uint32_t at) const {
    std::uint16_t owner;
    std::memcpy(&owner, area_ + at + 2, sizeof owner);
    return owner;
}

inline void StringStore::WriteHeader(std::uint32_t at, std::uint16_t room, std::uint16_t owner) {
    std::memcpy(area_ + at, &room, sizeof room);
    std::memcpy(area_ + at + 2, &owner, sizeof owner);
}

}  // namespace sift
