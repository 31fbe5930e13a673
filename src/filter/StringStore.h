// The string store: the one area that holds the bytes of every text that is not a constant, and
// from which the records of open files are taken while they are open.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "filter/TextValue.h"

namespace sift {

class StringStore {
public:
    static constexpr std::uint8_t kTemporarySlots = 20;
    static constexpr std::uint8_t kVariables = 4;

    StringStore();
    StringStore(const StringStore&) = delete;
    StringStore& operator=(const StringStore&) = delete;
    ~StringStore();

    // Sets the store up in a shared area of `bytes`; false when the area is empty.
    [[nodiscard]] bool SetUp(std::uint32_t bytes) { return bytes != 0; }

    // Room for a new temporary of `length` bytes, whose bytes the caller fills through Writable()
    // before anything else is placed. Length 0 gives the empty text and takes no room.
    // Raises 16 when every temporary slot is in use, 14 when the store lacks the room.
    [[nodiscard]] TextValue Place(std::uint16_t length);

    // The bytes of a temporary just placed, to be filled.
    [[nodiscard]] std::span<std::uint8_t> Writable(TextValue temporary);

    // The bytes of any text; valid until the next placement.
    [[nodiscard]] std::span<const std::uint8_t> Bytes(TextValue text) const;

    // Releases a temporary. A constant or a variable's value is left alone: a variable gives its
    // bytes up only when it receives a new value.
    void Release(TextValue text);

    // Gives the variable a new value. A temporary is handed over without copying; a constant or
    // another variable's value is copied (which can raise 14).
    void StoreInto(TextVariable variable, TextValue text);
    [[nodiscard]] TextValue ValueOf(TextVariable variable) const;

    // Room for a file record of `bytes`, zero-filled, or nullptr when even the store's free room
    // cannot make space. Given back by GiveBackRecord.
    [[nodiscard]] std::uint8_t* TakeRecord(std::uint32_t bytes);
    void GiveBackRecord(std::uint8_t* record, std::uint32_t bytes);

    [[nodiscard]] std::uint8_t LiveTemporaries() const;

private:
    struct Slot;
    std::unique_ptr<Slot[]> temporaries_;
    std::unique_ptr<Slot[]> variables_;
};

}  // namespace sift
