// Transfers in place: what a machine that holds a file's bytes in memory may offer beside the DOS
// calls, so that a caller can look at the bytes the next reads will deliver, make those reads and
// certain writes without copying, and make many of them in one go.
//
// None of it is a DOS call, and a machine need not have it: Platform::InPlace() gives this
// capability or nothing. Every call here is made only when it is certain, that is, when the DOS
// call it stands for, made as the very next call of the machine, could not fail and would deliver
// or take every byte asked for; a call that is not certain is not made, changes nothing, and says
// so. The caller then makes the plain DOS call itself, which may fail as DOS calls do.
//
// A machine that has the capability gives the same result, in the files, the extended error and
// everything a caller can see, as the plain calls the capability's calls stand for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/Dos.h"

namespace sift::platform {

class InPlaceTransfers {
public:
    InPlaceTransfers() = default;
    InPlaceTransfers(const InPlaceTransfers&) = delete;
    InPlaceTransfers& operator=(const InPlaceTransfers&) = delete;

    // The bytes that ReadFile(handle, a buffer of `count` bytes) would deliver if it were the very
    // next call, when the machine is certain of them (they are at hand and the call cannot fail);
    // an empty span when it is not, or when that read would deliver nothing. Makes no call, changes
    // nothing, and the span is valid until the next call of this machine.
    [[nodiscard]] virtual std::span<const std::uint8_t> InputAtHand(DosHandle handle, std::size_t count) = 0;

    // True when WriteFile(handle, `count` bytes) made as the very next call is certain to take all
    // of them (no failure, no short write). Makes no call and changes nothing.
    [[nodiscard]] virtual bool OutputCertain(DosHandle handle, std::size_t count) = 0;

    // The input of `handle` as the machine holds it in memory, from `behind` bytes before the first
    // byte the next ReadFile would deliver (bytes the reads before it delivered) on to as far as the
    // machine holds it; an empty span when it does not hold those `behind` bytes. Bytes past those
    // are what the next reads will deliver as long as they succeed. Makes no call and changes
    // nothing. The span and its bytes stay valid until a call of this machine other than
    // ReadInPlace on `handle`, a write on another handle (WriteCertain or WriteFile), a key read,
    // and the calls that put text on the console or standard output.
    [[nodiscard]] virtual std::span<const std::uint8_t> InputInMemory(DosHandle handle, std::size_t behind) = 0;

    // Function 3Fh of `count` bytes, made only when it is certain to deliver all of them (the bytes
    // InputAtHand would give): true when made, the bytes left where InputInMemory shows them rather
    // than copied; false, with no call made, when it is not certain.
    [[nodiscard]] virtual bool ReadInPlace(DosHandle handle, std::size_t count) = 0;

    // Function 40h with `bytes`, made only when it is certain to take all of them (OutputCertain):
    // true when made; false, with no call made, when it is not certain.
    [[nodiscard]] virtual bool WriteCertain(DosHandle handle, std::span<const std::uint8_t> bytes) = 0;

    // Not one call but a sequence of `calls` of the two above, at most 64, in the order bit i of
    // `writes` gives: set, call i is WriteCertain(out, the next `count` bytes from `written`, which
    // the writes take one after another); clear, ReadInPlace(in, count). Each is made as that call
    // makes it, and the sequence stops before the first that is not certain: the number made. A
    // machine that can tell at once that all of them are certain may make them all together.
    [[nodiscard]] virtual std::size_t InPlaceSequence(DosHandle in, DosHandle out, std::size_t count,
                                                      std::uint64_t writes, std::size_t calls,
                                                      const std::uint8_t* written) = 0;

    // The writes among the first `calls` of such a sequence, as bits of `writes`.
    [[nodiscard]] static constexpr std::uint64_t WritesAmong(std::uint64_t writes, std::size_t calls) {
        return calls >= 64 ? writes : writes & ((std::uint64_t{1} << calls) - 1);
    }

    // Not one call but `reads` of ReadInPlace(in, count) and `writes` of WriteCertain(out, the next
    // `count` bytes from `written`), in no order given: made all together, and true, only by a
    // machine to which their order makes no difference (it keeps no record of it) and which can
    // tell that every one of them is certain; false, with none made, otherwise.
    [[nodiscard]] virtual bool InPlaceInAnyOrder(DosHandle in, DosHandle out, std::size_t count, std::size_t reads,
                                                 std::size_t writes, const std::uint8_t* written) = 0;

    // Memory of the program that a run reaches more of the longer it goes (the string store's
    // area, whose texts move up through it). The machine may make it present at once when a long
    // input begins; it changes no byte of it, and may do nothing.
    virtual void NoteRunMemory(std::span<std::uint8_t> memory) = 0;

protected:
    ~InPlaceTransfers() = default;

    // InPlaceSequence made one call after another, each as its own call makes it: for a machine
    // that has no quicker way, or none for the sequence at hand.
    std::size_t SequenceOneByOne(DosHandle in, DosHandle out, std::size_t count, std::uint64_t writes,
                                 std::size_t calls, const std::uint8_t* written) {
        std::size_t made = 0;
        for (; made < calls; ++made) {
            const bool write = (writes >> made & 1u) != 0;
            if (!(write ? WriteCertain(out, {written, count}) : ReadInPlace(in, count))) break;
            if (write) written += count;
        }
        return made;
    }
};

}  // namespace sift::platform
