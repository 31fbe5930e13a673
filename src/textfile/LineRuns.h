// Runs of lines: an input and an output disk channel as a caller sees them that copies many lines
// from one to the other at a time, straight from the buffers, instead of one ReadLine and one
// PutBytes a line. Only this floor knows the channels' buffers; the caller asks it for the input's
// buffered bytes, to take lines from them, to append kept lines to the output's buffer, and for the
// calls in place the machine may offer on the two files.
//
// Every operation leaves both channels exactly as the line-by-line calls that it stands for would
// leave them, so that the caller can hand over to those calls at any line start. Where an operation
// could make a DOS call that may fail, it says so, and takes the caller's word for when to make it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/Ascii.h"
#include "base/ByteScan.h"
#include "platform/InPlaceTransfers.h"
#include "textfile/FileChannel.h"

namespace sift {

class LineRuns {
public:
    // The two channels of these numbers as a run of lines takes them: both open, the first for
    // input and the second for output, both on disk files, with buffers of at most the usual size;
    // nothing otherwise.
    [[nodiscard]] static std::optional<LineRuns> For(TextFiles& files, std::int16_t input, std::int16_t output);

    // Both buffers have the usual block size, which the calls in place take one block at a time.
    [[nodiscard]] bool UsualBlocks() const {
        return in_.bufferSize == kChannelBufferSize && out_.bufferSize == kChannelBufferSize;
    }

    // --- The input ----------------------------------------------------------------------------

    // False once the input's end has been met: no line is left to take.
    [[nodiscard]] bool InputGoesOn() const { return in_.Has(channelFlag::kMoreData); }

    // The block the input buffer holds, and the place in it of the next byte a read of a line
    // takes; every byte of the block before it has been taken.
    [[nodiscard]] const std::uint8_t* InputBlock() const { return in_.buffer; }
    [[nodiscard]] std::size_t InputFilled() const { return in_.fillCount; }
    [[nodiscard]] std::size_t InputNext() const { return in_.bufferIndex; }
    [[nodiscard]] bool InputSpent() const { return in_.bufferIndex == in_.fillCount; }

    // Takes the next `bytes` of the input buffer, a line and its CR LF, as ReadLine would.
    void PassInput(std::size_t bytes) { in_.bufferIndex = static_cast<std::uint16_t>(in_.bufferIndex + bytes); }

    // The bytes the next read of the input would deliver, when the machine is certain of them
    // (InPlaceTransfers::InputAtHand for a whole block); empty when it is not.
    [[nodiscard]] std::span<const std::uint8_t> NextBlockAtHand() const {
        return transfers_ == nullptr ? std::span<const std::uint8_t>{}
                                     : transfers_->InputAtHand(in_.handle, in_.bufferSize);
    }

    // Whether the line that starts at the input's next byte and goes on past the buffer is one
    // whose rest, at most `limit` bytes in all, and CR LF the next block is certain to deliver:
    // the line's bytes in that block, before its CR LF (0 where its CR ends this buffer).
    [[nodiscard]] std::optional<std::size_t> ProbeLineAcrossBlocks(std::size_t limit) const;

    // Takes that line, with `tail` bytes in the next block as the probe found, gathering its bytes
    // in `across` (room for two blocks), and gives them without the line end. It reads the next
    // block with the end test's own read (AtEndOfFile), which the probe found certain: that read is
    // a DOS call, made here.
    [[nodiscard]] std::span<const std::uint8_t> TakeLineAcrossBlocks(std::size_t tail, std::span<std::uint8_t> across);

    // The input as the machine holds it in memory from the start of the buffer's block
    // (InPlaceTransfers::InputInMemory); empty where it does not, or has no transfers in place.
    [[nodiscard]] std::span<const std::uint8_t> InputInMemory() const;

    // The input buffer becomes what the reads made in place would have left in it: `block`, the
    // last block read, with the next byte at `next`; or, with no block read, the next byte of the
    // block it holds at `next`.
    void SettleInput(std::span<const std::uint8_t> block, std::size_t next);
    void SettleInput(std::size_t next) { in_.bufferIndex = static_cast<std::uint16_t>(next); }

    // --- The output ---------------------------------------------------------------------------

    // Bytes the output buffer holds, and its size.
    [[nodiscard]] std::size_t OutputHeld() const { return out_.bufferIndex; }
    [[nodiscard]] std::size_t OutputSize() const { return out_.bufferSize; }

    // The file is still to be cut at its first write-out: the first write is not a plain one.
    [[nodiscard]] bool OutputCutPending() const { return out_.Has(channelFlag::kTruncatePending); }

    // Appends kept lines, each with its CR LF, to the output buffer, which has room for them; as
    // PutBytes would put them.
    void AppendKeptLines(std::span<const std::uint8_t> lines) {
        bytescan::CopyRun(out_.buffer + out_.bufferIndex, lines.data(), lines.size());
        out_.bufferIndex = static_cast<std::uint16_t>(out_.bufferIndex + lines.size());
        out_.column = 0;  // the last of them ends with CR LF
    }

    // Puts a kept line and its CR LF into the output buffer when they fit without a write-out, as
    // PutBytes would; false, with nothing put, when they do not.
    [[nodiscard]] bool PutLineIfRoom(std::span<const std::uint8_t> line) { return sift::PutLineIfRoom(out_, line); }

    // Puts kept bytes at `at` in the output buffer without counting them held yet; SettleOutput
    // counts them.
    void PlaceOutput(std::size_t at, std::span<const std::uint8_t> bytes) {
        bytescan::CopyRun(out_.buffer + at, bytes.data(), bytes.size());
    }

    // The output buffer's bytes, held or placed, for a write of the whole block.
    [[nodiscard]] std::span<const std::uint8_t> OutputBlock() const { return {out_.buffer, out_.bufferSize}; }

    // The output buffer holds `held` bytes; when `lineEnded`, the last of them end a kept line.
    void SettleOutput(std::size_t held, bool lineEnded) {
        out_.bufferIndex = static_cast<std::uint16_t>(held);
        if (lineEnded) out_.column = 0;
    }

    // Puts a kept line and its CR LF into the output buffer as PutBytes does, writing the buffer out
    // each time a byte finds it full. Before a write-out that could fail, `beforeUncertainWrite()`
    // is called, so that the caller's state is the line-by-line loop's when it fails; the channel's
    // column is then as PutBytes leaves it at that byte.
    template <typename BeforeUncertainWrite>
    void PutKeptLine(std::span<const std::uint8_t> line, BeforeUncertainWrite&& beforeUncertainWrite) {
        const std::span<const std::uint8_t> pieces[] = {line, ascii::kCrLf};
        const std::uint8_t columnBefore = out_.column;
        for (std::span<const std::uint8_t> bytes : pieces) {
            const bool inLine = bytes.data() == line.data();
            while (!bytes.empty()) {
                if (out_.bufferIndex == out_.bufferSize) {
                    if (!OutputBlockCertain()) {
                        beforeUncertainWrite();
                        const std::size_t put =
                            inLine ? static_cast<std::size_t>(bytes.data() - line.data()) : line.size();
                        out_.column =
                            inLine || bytes.size() == 2 ? bytescan::ColumnAfter(columnBefore, line.data(), put) : 0;
                    }
                    FlushChannel(files_, out_);
                }
                const std::size_t n = std::min<std::size_t>(bytes.size(), out_.bufferSize - out_.bufferIndex);
                bytescan::CopyRun(out_.buffer + out_.bufferIndex, bytes.data(), n);
                out_.bufferIndex = static_cast<std::uint16_t>(out_.bufferIndex + n);
                bytes = bytes.subspan(n);
            }
        }
        out_.column = 0;
    }

    // --- Calls in place -----------------------------------------------------------------------
    // Each stands for DOS calls on the two files and is made only when certain, as
    // InPlaceTransfers says; false or 0 when not made, always so without transfers in place.

    [[nodiscard]] bool ReadBlockInPlace() {
        return transfers_ != nullptr && transfers_->ReadInPlace(in_.handle, Block());
    }
    [[nodiscard]] bool WriteBlockCertain(std::span<const std::uint8_t> bytes) {
        return transfers_ != nullptr && transfers_->WriteCertain(out_.handle, bytes);
    }
    [[nodiscard]] std::size_t BlockSequence(std::uint64_t writes, std::size_t calls, const std::uint8_t* written) {
        return transfers_ == nullptr
                   ? 0
                   : transfers_->InPlaceSequence(in_.handle, out_.handle, Block(), writes, calls, written);
    }
    [[nodiscard]] bool BlocksInAnyOrder(std::size_t reads, std::size_t writes, const std::uint8_t* written) {
        return transfers_ != nullptr &&
               transfers_->InPlaceInAnyOrder(in_.handle, out_.handle, Block(), reads, writes, written);
    }

private:
    LineRuns(TextFiles& files, FileChannel& in, FileChannel& out)
        : files_(files), in_(in), out_(out), transfers_(files.dos.InPlace()) {}

    [[nodiscard]] std::size_t Block() const { return kChannelBufferSize; }
    // The input buffer's last byte is a CR, whose LF stands in the next block.
    [[nodiscard]] bool CrEndsInput() const { return in_.buffer[in_.fillCount - 1] == ascii::kCr; }

    // A write-out of the full output buffer is certain: a plain write the machine promises to take.
    [[nodiscard]] bool OutputBlockCertain() const {
        return !out_.Has(channelFlag::kTruncatePending) && transfers_ != nullptr &&
               transfers_->OutputCertain(out_.handle, out_.bufferSize);
    }

    TextFiles& files_;
    FileChannel& in_;
    FileChannel& out_;
    platform::InPlaceTransfers* transfers_;
};

}  // namespace sift
