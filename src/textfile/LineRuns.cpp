#include "textfile/LineRuns.h"

#include <cstdlib>

namespace sift {
namespace {

bool DiskChannel(const FileChannel* channel, ChannelMode mode) {
    return channel != nullptr && channel->mode == mode && !channel->Has(channelFlag::kCharacterDevice);
}

}  // namespace

std::optional<LineRuns> LineRuns::For(TextFiles& files, std::int16_t input, std::int16_t output) {
    FileChannel* in = FindChannel(files, input);
    FileChannel* out = FindChannel(files, output);
    if (!DiskChannel(in, ChannelMode::input) || !DiskChannel(out, ChannelMode::output)) return std::nullopt;
    if (in->bufferSize > kChannelBufferSize || in->fillCount > in->bufferSize) return std::nullopt;
    return LineRuns(files, *in, *out);
}

std::optional<std::size_t> LineRuns::ProbeLineAcrossBlocks(std::size_t limit) const {
    const std::span<const std::uint8_t> next = NextBlockAtHand();
    if (CrEndsInput()) {
        if (next.empty() || next[0] != ascii::kLf) return std::nullopt;
        return 0;
    }
    const std::size_t head = static_cast<std::size_t>(in_.fillCount - in_.bufferIndex);
    const std::size_t tail = bytescan::FindLineStop(next.data(), next.size());
    if (tail + 2 > next.size() || next[tail] != ascii::kCr || next[tail + 1] != ascii::kLf || head + tail > limit) {
        return std::nullopt;
    }
    return tail;
}

std::span<const std::uint8_t> LineRuns::TakeLineAcrossBlocks(std::size_t tail, std::span<std::uint8_t> across) {
    const bool crInHead = CrEndsInput();
    const auto taken = static_cast<std::size_t>(in_.fillCount - in_.bufferIndex) - (crInHead ? 1 : 0);
    bytescan::CopyRun(across.data(), in_.buffer + in_.bufferIndex, taken);
    in_.bufferIndex = in_.fillCount;
    // The end test's read of the next block, which reads it as a line's read would and gives its
    // first byte back.
    if (AtEndOfFile(files_, in_.number) == -1 || static_cast<std::size_t>(in_.fillCount) < (crInHead ? 1u : tail + 2)) {
        std::abort();  // the machine broke its word that those bytes were at hand
    }
    bytescan::CopyRun(across.data() + taken, in_.buffer, tail);
    in_.bufferIndex = static_cast<std::uint16_t>(crInHead ? 1 : tail + 2);
    return across.first(taken + tail);
}

std::span<const std::uint8_t> LineRuns::InputInMemory() const {
    if (transfers_ == nullptr) return {};
    const std::span<const std::uint8_t> window = transfers_->InputInMemory(in_.handle, in_.fillCount);
    if (window.size() < in_.fillCount || in_.bufferIndex > in_.fillCount) return {};
    return window;
}

void LineRuns::SettleInput(std::span<const std::uint8_t> block, std::size_t next) {
    bytescan::CopyRun(in_.buffer, block.data(), block.size());
    in_.fillCount = static_cast<std::uint16_t>(block.size());
    in_.bufferIndex = static_cast<std::uint16_t>(next);
}

}  // namespace sift
