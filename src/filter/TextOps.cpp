/*
 * Builds new texts from those in the string store, and searches them. An operation that makes a
 * text settles its length first, places room, then looks up the input bytes and fills the result,
 * since a placement ends the validity of earlier spans. Inputs are released last, once their bytes
 * have been read.
 */
#include "filter/TextOps.h"

#include <algorithm>
#include <cstring>

#include "base/ByteScan.h"
#include "runtime/RunError.h"

namespace sift {

TextValue FoldUpper(StringStore& store, TextValue text) {
    // An empty text comes back as it is, with nothing placed or released.
    if (text.Empty()) return text;
    const TextValue result = store.Place(text.length);
    // Placing may move the input, so its bytes are looked up afterwards.
    const auto in = store.Bytes(text);
    bytescan::FoldUpper(in.data(), store.Writable(result).data(), in.size());
    store.Release(text);
    return result;
}

std::uint16_t FindText(StringStore& store, TextValue text, TextValue key) {
    const auto haystack = store.Bytes(text);
    const auto needle = store.Bytes(key);
    std::uint16_t position = 0;
    // The text is tested before the key, so an empty key in an empty text gives 0, not 1.
    if (haystack.empty()) {
        position = 0;
    } else if (needle.empty()) {
        position = 1;
    } else {
        const std::size_t at = bytescan::FindKey(haystack.data(), haystack.size(), needle.data(), needle.size());
        // FindKey gives the haystack's size for no match, which leaves 0; a match at offset 2
        // gives 3.
        if (at != haystack.size()) position = static_cast<std::uint16_t>(at + 1);
    }
    store.Release(text);
    store.Release(key);
    return position;
}

TextValue FormatInteger(StringStore& store, std::int64_t value) {
    std::uint8_t digits[20];
    std::size_t count = 0;
    // The magnitude is taken unsigned, so the most negative value has one too.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // Digits come out lowest first, and 0 still yields one digit. For -42 the buffer holds "24", 3
    // bytes are placed, and the digits are copied back to front after the sign.
    do {
        digits[count++] = static_cast<std::uint8_t>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const TextValue result = store.Place(static_cast<std::uint16_t>(count + 1));
    const auto out = store.Writable(result);
    out[0] = value < 0 ? '-' : ' ';
    for (std::size_t i = 0; i < count; ++i) out[1 + i] = digits[count - 1 - i];
    return result;
}

TextValue TrimLeadingBlanks(StringStore& store, TextValue text) {
    if (text.Empty()) return text;
    const auto in = store.Bytes(text);
    std::size_t blanks = 0;
    while (blanks < in.size() && in[blanks] == ' ') ++blanks;
    const auto length = static_cast<std::uint16_t>(in.size() - blanks);
    const TextValue result = store.Place(length);
    if (length != 0) {
        // The count of blanks is an offset, so it still holds if the placement moved the text.
        const auto moved = store.Bytes(text);
        std::memcpy(store.Writable(result).data(), moved.data() + blanks, length);
    }
    store.Release(text);
    return result;
}

TextValue JoinText(StringStore& store, TextValue left, TextValue right) {
    // Added in 32 bits, so 40,000 + 30,000 is refused as 70,000 instead of wrapping to 4,464 in
    // the cast below.
    const std::uint32_t length = static_cast<std::uint32_t>(left.length) + right.length;
    if (length > kMaxTextLength) RaiseRunError(runError::kIllegalFunctionCall);
    const TextValue result = store.Place(static_cast<std::uint16_t>(length));
    if (length != 0) {
        const auto out = store.Writable(result);
        const auto l = store.Bytes(left);
        const auto r = store.Bytes(right);
        if (!l.empty()) std::memcpy(out.data(), l.data(), l.size());
        if (!r.empty()) std::memcpy(out.data() + l.size(), r.data(), r.size());
    }
    store.Release(left);
    store.Release(right);
    return result;
}

}  // namespace sift
