// File records in the string store's area: stacked from the top down with no gap between them, so
// that the texts below can use everything else.
#include "runtime/StringStore.h"

namespace sift {

std::uint8_t* StringStore::TakeRecord(std::uint32_t bytes, RecordHolder& holder) {
    if (recordCount_ == kMaxRecords) return nullptr;
    const std::uint32_t room = RecordRoom(bytes);
    if (recordsBottom_ - textEnd_ < room) {
        Compact();
        if (recordsBottom_ - textEnd_ < room) return nullptr;
    }
    recordsBottom_ -= room;
    records_[recordCount_++] = Record{recordsBottom_, room, &holder};
    std::memset(area_ + recordsBottom_, 0, room);
    return area_ + recordsBottom_;
}

// The records below the one given back slide up over it, so that its room joins the free room
// above the texts at once. They are moved and their holders told from the top down, so a holder
// never sees a new place that another record still has as its old one.
void StringStore::GiveBackRecord(std::uint8_t* record) {
    const auto offset = static_cast<std::uint32_t>(record - area_);
    std::uint16_t i = 0;
    while (i < recordCount_ && records_[i].offset != offset) ++i;
    if (i == recordCount_) return;
    const std::uint32_t room = records_[i].room;
    std::memmove(area_ + recordsBottom_ + room, area_ + recordsBottom_, offset - recordsBottom_);
    recordsBottom_ += room;
    for (std::uint16_t j = static_cast<std::uint16_t>(i + 1); j < recordCount_; ++j) {
        Record moved = records_[j];
        const std::uint32_t from = moved.offset;
        moved.offset = from + room;
        records_[j - 1u] = moved;
        moved.holder->RecordMoved(area_ + from, area_ + moved.offset);
    }
    --recordCount_;
}

}  // namespace sift
