// Placing and releasing texts: the search for a free piece, the joins, and compaction.
#include "runtime/StringStore.h"

#include "runtime/RunError.h"

namespace sift {
namespace {

// The most a header's 16-bit room can say; only an area larger than the real one lets free blocks
// join beyond it.
constexpr std::uint32_t kMaxRoom = 0xFFFF;

}  // namespace

StringStore::StringStore(std::uint32_t areaBytes) { Reset(areaBytes); }

StringStore::~StringStore() = default;

bool StringStore::SetUp(std::uint32_t bytes) {
    if (bytes == 0) return false;
    Reset(bytes);
    return true;
}

// An empty store over an area of `areaBytes`. The storage is only replaced when it is too small.
void StringStore::Reset(std::uint32_t areaBytes) {
    if (storage_ == nullptr || storageBytes_ < areaBytes + kRecordAlignment) {
        storageBytes_ = areaBytes + kRecordAlignment;
        // Not cleared: every byte of the area is written before it is read, and pages the run never
        // reaches are never touched.
        storage_ = std::make_unique_for_overwrite<std::uint8_t[]>(storageBytes_);
    }
    const auto top = reinterpret_cast<std::uintptr_t>(storage_.get()) + areaBytes;
    area_ = storage_.get() + (kRecordAlignment - top % kRecordAlignment) % kRecordAlignment;
    areaBytes_ = areaBytes;
    textEnd_ = 0;
    bump_ = 0;
    recordsBottom_ = areaBytes;
    owners_ = {};
    freeTemporaries_ = (1u << kTemporarySlots) - 1;
    recordCount_ = 0;
}

void StringStore::RaiseTooComplex() { RaiseRunError(runError::kStringFormulaTooComplex); }

// Room for the bytes and their header, looked for in this order: the piece behind the last text
// placed; the free pieces from the start, each joined with the free ones right behind it, up to
// the room above the texts, which also holds whatever closed files gave back; and last the whole
// store compacted. Raises 14, placing nothing, when even then there is none.
std::uint32_t StringStore::Allocate(std::uint16_t length, std::uint16_t owner) {
    const std::uint32_t need = kHeaderBytes + length;
    std::uint32_t piece = PieceAt(bump_);
    if (piece >= need) return Carve(bump_, piece, length, owner);

    for (std::uint32_t at = 0;;) {
        piece = PieceAt(at);
        if (piece >= need) return Carve(at, piece, length, owner);
        if (at == textEnd_) break;  // that was the room above the texts
        at += piece != 0 ? piece : kHeaderBytes + RoomAt(at);
    }

    Compact();
    piece = PieceAt(textEnd_);
    if (piece >= need) return Carve(textEnd_, piece, length, owner);
    RaiseRunError(runError::kOutOfStringSpace);
}

// The size of the free piece at a block boundary: the room above the texts, or a free block joined
// with the free blocks right behind it; a run that reaches the top of the texts joins the room
// above them as well. 0 when a held text starts there.
std::uint32_t StringStore::PieceAt(std::uint32_t at) {
    if (at == textEnd_) return recordsBottom_ - textEnd_;
    if (OwnerAt(at) != kNoOwner) return 0;
    std::uint32_t end = at + kHeaderBytes + RoomAt(at);
    while (end < textEnd_ && OwnerAt(end) == kNoOwner) {
        const std::uint32_t next = end + kHeaderBytes + RoomAt(end);
        if (next != textEnd_ && next - at - kHeaderBytes > kMaxRoom) break;
        end = next;
    }
    if (end == textEnd_) {
        textEnd_ = at;
        if (bump_ > at) bump_ = at;
        return recordsBottom_ - at;
    }
    // The bump may not point into the middle of the joined block.
    if (bump_ > at && bump_ < end) bump_ = at;
    WriteHeader(at, static_cast<std::uint16_t>(end - at - kHeaderBytes), kNoOwner);
    return end - at;
}

// Places the text at the start of the piece. What is left of a free block becomes a free block of
// its own, or stays with the text when it is too small for a header.
std::uint32_t StringStore::Carve(std::uint32_t at, std::uint32_t piece, std::uint16_t length, std::uint16_t owner) {
    std::uint32_t room = length;
    if (at == textEnd_) {
        textEnd_ = at + kHeaderBytes + length;
    } else {
        const std::uint32_t rest = piece - kHeaderBytes - length;
        if (rest >= kHeaderBytes) {
            WriteHeader(at + kHeaderBytes + length, static_cast<std::uint16_t>(rest - kHeaderBytes), kNoOwner);
        } else {
            room += rest;
        }
    }
    WriteHeader(at, static_cast<std::uint16_t>(room), owner);
    bump_ = at + kHeaderBytes + room;
    return at + kHeaderBytes;
}

// A text at the top of the texts gives its room straight back to the room above them; one just
// below the bump is where the next text is tried first.
void StringStore::FreeText(Descriptor& text) {
    text.live = false;
    const std::uint32_t at = text.offset - kHeaderBytes;
    const std::uint32_t end = text.offset + RoomAt(at);
    if (end == textEnd_) {
        textEnd_ = at;
        if (bump_ > at) bump_ = at;
        return;
    }
    WriteHeader(at, RoomAt(at), kNoOwner);
    if (end == bump_) bump_ = at;
}

// Every held text moves down, in order, so that all free room forms one piece above them. A text
// keeps its bytes and length; the header's owner tells which descriptor to show the new place.
void StringStore::Compact() {
    std::uint32_t to = 0;
    for (std::uint32_t at = 0; at < textEnd_;) {
        const std::uint16_t owner = OwnerAt(at);
        const std::uint32_t next = at + kHeaderBytes + RoomAt(at);
        if (owner != kNoOwner) {
            Descriptor& text = owners_[owner];
            if (to != at) std::memmove(area_ + to + kHeaderBytes, area_ + text.offset, text.length);
            WriteHeader(to, text.length, owner);
            text.offset = to + kHeaderBytes;
            to += kHeaderBytes + text.length;
        }
        at = next;
    }
    textEnd_ = to;
    bump_ = to;
    ++compactions_;
}

void StringStore::Release(TextValue text) {
    if (text.kind != TextKind::temporary || !owners_[text.slot].live) return;
    FreeText(owners_[text.slot]);
    freeTemporaries_ |= 1u << text.slot;
}

void StringStore::StoreInto(TextVariable variable, TextValue text) {
    if (text.kind == TextKind::variable && text.slot == variable.number) return;
    const auto owner = static_cast<std::uint16_t>(kTemporarySlots + variable.number);
    Descriptor& target = owners_[owner];
    if (target.live) FreeText(target);
    target.length = 0;
    if (text.kind == TextKind::temporary) {
        Descriptor& source = owners_[text.slot];
        if (!source.live) return;  // a temporary already consumed holds nothing
        target = source;
        source.live = false;
        freeTemporaries_ |= 1u << text.slot;
        const std::uint32_t at = target.offset - kHeaderBytes;
        WriteHeader(at, RoomAt(at), owner);
    } else if (text.length != 0) {
        target.offset = Allocate(text.length, owner);
        target.length = text.length;
        target.live = true;
        const auto from = Bytes(text);  // looked up after the placement, which may have moved it
        std::memcpy(area_ + target.offset, from.data(), from.size());
    }
}

std::uint32_t StringStore::FreeRoom() const {
    std::uint32_t free = recordsBottom_ - textEnd_;
    for (std::uint32_t at = 0; at < textEnd_;) {
        const std::uint16_t room = RoomAt(at);
        const std::uint16_t owner = OwnerAt(at);
        // Room a text holds beyond its length comes free when the store is compacted.
        free += owner == kNoOwner ? kHeaderBytes + room : room - owners_[owner].length;
        at += kHeaderBytes + room;
    }
    return free;
}

}  // namespace sift
