/*
 * Keeps the program's texts in two fixed sets of slots, one for temporaries and one for variables.
 * A text value is a handle: it names a slot or points at constant bytes, and Bytes turns it into a
 * view. A temporary is claimed by Place, filled through Writable, and ends when it is released or
 * stored into a variable.
 */
#include "filter/StringStore.h"

#include <cstring>
#include <vector>

#include "lifecycle/RunError.h"

namespace sift {

// Each slot owns room for the longest text, reserved once, so that no placement allocates.
struct StringStore::Slot {
    std::vector<std::uint8_t> bytes;
    std::uint16_t length = 0;
    // For a temporary this means the slot is taken; for a variable, that its text is not empty.
    bool live = false;
};

StringStore::StringStore()
    : temporaries_(std::make_unique<Slot[]>(kTemporarySlots)), variables_(std::make_unique<Slot[]>(kVariables)) {
    for (std::uint8_t i = 0; i < kTemporarySlots; ++i) temporaries_[i].bytes.resize(kMaxTextLength);
    for (std::uint8_t i = 0; i < kVariables; ++i) variables_[i].bytes.resize(kMaxTextLength);
}

// Defined here because destroying the slot arrays needs the complete Slot type.
StringStore::~StringStore() = default;

// Takes the lowest free slot and leaves its old bytes in place, so the caller must fill all of the
// length, which must not exceed kMaxTextLength. An empty text uses no slot. When every slot is
// live, this raises.
TextValue StringStore::Place(std::uint16_t length) {
    if (length == 0) return TextValue{};
    for (std::uint8_t i = 0; i < kTemporarySlots; ++i) {
        Slot& slot = temporaries_[i];
        if (!slot.live) {
            slot.live = true;
            slot.length = length;
            return TextValue{TextKind::temporary, i, length, nullptr};
        }
    }
    RaiseRunError(runError::kStringFormulaTooComplex);
}

// Needs a nonempty temporary that is still live; the kind is not checked.
std::span<std::uint8_t> StringStore::Writable(TextValue temporary) {
    Slot& slot = temporaries_[temporary.slot];
    return {slot.bytes.data(), slot.length};
}

std::span<const std::uint8_t> StringStore::Bytes(TextValue text) const {
    switch (text.kind) {
        case TextKind::constant: return {text.constant, text.length};
        case TextKind::temporary: return {temporaries_[text.slot].bytes.data(), temporaries_[text.slot].length};
        case TextKind::variable: return {variables_[text.slot].bytes.data(), variables_[text.slot].length};
    }
    return {};
}

void StringStore::Release(TextValue text) {
    if (text.kind == TextKind::temporary) temporaries_[text.slot].live = false;
}

void StringStore::StoreInto(TextVariable variable, TextValue text) {
    Slot& target = variables_[variable.number];
    if (text.kind == TextKind::temporary) {
        Slot& source = temporaries_[text.slot];
        // Swapping hands over the text without a copy, and both slots keep a full-size buffer. A
        // view of the temporary taken earlier now shows the variable's bytes.
        target.bytes.swap(source.bytes);
        target.length = source.length;
        source.live = false;
    } else {
        const auto bytes = Bytes(text);
        // The source may be this same variable, so the copy must allow overlap.
        if (!bytes.empty()) std::memmove(target.bytes.data(), bytes.data(), bytes.size());
        target.length = text.length;
    }
    target.live = target.length != 0;
}

TextValue StringStore::ValueOf(TextVariable variable) const {
    const Slot& slot = variables_[variable.number];
    // No bytes are copied: after a later StoreInto, Bytes on this handle gives the new text, while
    // the handle's own length stays the old one.
    return TextValue{TextKind::variable, variable.number, slot.length, nullptr};
}

std::uint8_t* StringStore::TakeRecord(std::uint32_t bytes) {
    // The trailing parentheses zero the record. It lies outside the slots and belongs to the
    // caller until GiveBackRecord.
    return new std::uint8_t[bytes]();
}

void StringStore::GiveBackRecord(std::uint8_t* record, std::uint32_t /*bytes*/) { delete[] record; }

std::uint8_t StringStore::LiveTemporaries() const {
    std::uint8_t live = 0;
    for (std::uint8_t i = 0; i < kTemporarySlots; ++i) live = static_cast<std::uint8_t>(live + (temporaries_[i].live ? 1 : 0));
    return live;
}

}  // namespace sift
