// Texts: byte strings of 0 to 32,767 bytes, any byte value allowed, no terminator.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace sift {

inline constexpr std::uint16_t kMaxTextLength = 32767;

// Where a text's bytes live, and so who releases them.
enum class TextKind : std::uint8_t {
    constant,   // fixed in the program; never placed, never released
    variable,   // held by a variable until it receives a new value
    temporary,  // the result of an operation, released by whatever consumes it
};

// A handle on a text. The bytes of a variable or temporary are in the string store and may move when
// the store compacts, so they are looked up through the store each time they are used.
struct TextValue {
    TextKind kind = TextKind::constant;
    std::uint8_t slot = 0;  // temporary slot or variable number
    std::uint16_t length = 0;
    const std::uint8_t* constant = nullptr;

    [[nodiscard]] bool Empty() const { return length == 0; }
};

// A constant text over bytes that live as long as the program.
[[nodiscard]] inline TextValue ConstantText(std::string_view bytes) {
    return TextValue{TextKind::constant, 0, static_cast<std::uint16_t>(bytes.size()),
                     reinterpret_cast<const std::uint8_t*>(bytes.data())};
}

// A variable: a name for a text that the store keeps until the variable is given a new value.
struct TextVariable {
    std::uint8_t number = 0;
};

}  // namespace sift
