// PrintLine and the choice of where it goes.
#include "base/Ascii.h"
#include "output/PrintedOutput.h"
#include "output/ScreenWriter.h"
#include "runtime/RunError.h"

namespace sift {
namespace {

using ascii::kCrLf;

// A text fits when it needs no more than the columns left at the print position.
bool Fits(std::uint32_t length, std::uint32_t width, std::uint32_t used) {
    if (length >= 256 || used > width) return false;
    return length <= width - used;
}

// One byte a DOS call; a byte standard output does not take is lost.
void StdoutWrite(PrintedOutput& out, std::span<const std::uint8_t> bytes) {
    out.dos.WriteEachByte(1, bytes);
    for (std::uint8_t b : bytes) {
        if (b >= 0x20) ++out.screen.redirectedColumn;
    }
}

void StdoutLineEnd(PrintedOutput& out) {
    out.dos.WriteEachByte(1, kCrLf);
    out.screen.redirectedColumn = 1;
}

// Kept out of the line loop's way: a kept line goes to a file, only a dropped one to the screen.
[[gnu::noinline]] void PrintOnScreen(PrintedOutput& out, TextValue text) {
    const std::uint32_t width = out.screen.columns;
    const std::uint32_t used = out.stdoutNotConsole ? out.screen.redirectedColumn - 1u : out.screen.column - 1u;
    const bool fits = Fits(text.length, width, used);
    if (out.stdoutNotConsole) {
        if (used != 0 && !fits) StdoutLineEnd(out);
        StdoutWrite(out, out.store.Bytes(text));
        out.store.Release(text);
        StdoutLineEnd(out);
    } else {
        if (used != 0 && !fits) ScreenLineEnd(out);
        ScreenWriteText(out, out.store.Bytes(text));
        out.store.Release(text);
        ScreenLineEnd(out);
    }
}

void PrintIntoChannel(PrintedOutput& out, FileChannel& channel, TextValue text) {
    // A line width of 255 means no limit, so the fit check never acts on this program's files.
    if (channel.lineWidth != 255) {
        const std::uint32_t used = channel.Column();
        if (used != 0 && !Fits(text.length, channel.lineWidth, used)) PutBytes(out.files, channel, kCrLf);
    }
    if (PutLineIfRoom(channel, out.store.Bytes(text))) {
        out.store.Release(text);
        return;
    }
    PutBytes(out.files, channel, out.store.Bytes(text));
    out.store.Release(text);
    PutBytes(out.files, channel, kCrLf);
}

}  // namespace

void SelectOutputChannel(PrintedOutput& out, std::int16_t number) {
    if (number < 1 || number > 255) RaiseRunError(runError::kBadFileNameOrNumber);
    FileChannel* channel = FindChannel(out.files, number);
    if (channel == nullptr) RaiseRunError(runError::kBadFileNameOrNumber);
    if (channel->mode == ChannelMode::input) RaiseRunError(runError::kBadFileMode);
    out.target = channel;
}

void PrintLine(PrintedOutput& out, TextValue text) {
    FileChannel* channel = out.target;
    if (channel == nullptr) {
        PrintOnScreen(out, text);
        return;
    }
    // Whatever the print meets, the next one goes to the screen.
    struct BackToScreen {
        PrintedOutput& out;
        ~BackToScreen() { out.target = nullptr; }
    } backToScreen{out};
    PrintIntoChannel(out, *channel, text);
    if (channel->Has(channelFlag::kCharacterDevice)) FlushChannel(out.files, *channel);
}

void ResetOutputTarget(PrintedOutput& out) {
    out.target = nullptr;
    // A channel that the failure already closed is no longer in the table and is left alone.
    for (std::size_t i = 0; i < out.files.openCount; ++i) {
        FileChannel& channel = *out.files.open[i];
        if (channel.mode == ChannelMode::output && channel.Has(channelFlag::kCharacterDevice)) {
            FlushChannel(out.files, channel);
        }
    }
}

}  // namespace sift
