// The DOS services and the PC of the real program, met by the Linux host: files in the directory
// the program started in (drive C:), the terminal as console and display.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/InPlaceTransfers.h"
#include "platform/PlainLines.h"
#include "platform/Platform.h"
#include "platform/posix/HostFiles.h"
#include "platform/posix/HostTerminal.h"
#include "platform/posix/ScreenRenderer.h"

namespace sift::platform::posix {

// Writes to standard output as it is, unbuffered, ignoring failures: for a report made before
// the machine could be set up.
void WriteStandardOutput(std::span<const std::uint8_t> bytes);

struct HostOptions {
    // The directory that is the root of C:.
    std::string rootDirectory = ".";
    // false: the signal handlers wait for TakeSignals, so that a run can take all its memory first.
    bool signalsAtOnce = true;
    // true: EndProcess ends the process with its code once everything is handed back, as function
    // 4Ch does, and what the machine holds goes with the process (the program's own run); false: it
    // returns to the caller, which ends as it likes (the tests).
    bool endsTheProcess = false;
};

class HostPlatform final : public Platform,
                           public InPlaceTransfers,
                           private DisplayObserver,
                           private CriticalErrorSink {
public:
    HostPlatform();
    explicit HostPlatform(const HostOptions& options);

    // Whether the memory start-up takes (the machine's and `programBytes` more) is there at all,
    // and the stack the run's deepest path takes: looked at before anything is taken or set, so
    // that its absence is told without an exception, whose own memory may be missing too. Also
    // keeps room at the top of the heap from then on.
    [[nodiscard]] static bool StartupMemoryAvailable(std::size_t programBytes);
    ~HostPlatform() override;

    // The handlers of the signals the terminal answers, put in place once.
    void TakeSignals() { terminal_.TakeSignals(); }

    [[nodiscard]] DosVersion GetVersion() override { return kHostDosVersion; }
    [[nodiscard]] DosResult ResizeMemory(std::uint32_t bytes) override;
    [[nodiscard]] bool GetBreakChecking() override { return terminal_.BreakChecking(); }
    void SetBreakChecking(bool on) override { terminal_.SetBreakChecking(on); }
    void DirectConsoleOutput(std::uint8_t character) override;
    void DiscardKeysAndWaitForKey() override;
    void IdleStep() override;
    void EndProcess(std::uint8_t exitCode) override;
    void EndProcessWithoutCode() override { EndProcess(0); }
    [[nodiscard]] std::uint32_t MemoryGranted() override { return kHostMemoryGranted; }
    [[nodiscard]] bool StartFloatingPointSupport() override { return true; }

    [[nodiscard]] std::uint8_t GetCurrentDrive() override { return kDriveC; }
    [[nodiscard]] DosResult GetCurrentDirectory(std::uint8_t drive, std::span<std::uint8_t, 64> out) override;
    [[nodiscard]] DosResult OpenFile(std::span<const std::uint8_t> path, OpenAccess access) override;
    [[nodiscard]] DosResult CreateFile(std::span<const std::uint8_t> path, std::uint16_t attribute) override;
    [[nodiscard]] DosResult CloseFile(DosHandle handle) override;
    [[nodiscard]] DosResult ReadFile(DosHandle handle, std::span<std::uint8_t> buffer) override;
    [[nodiscard]] InPlaceTransfers* InPlace() override { return this; }

    // In place: the read-ahead of an input file and the output held for writing (HostFiles).
    [[nodiscard]] std::span<const std::uint8_t> InputAtHand(DosHandle handle, std::size_t count) override {
        return files_.InputAtHand(handle, count);
    }
    [[nodiscard]] bool OutputCertain(DosHandle handle, std::size_t count) override {
        return files_.OutputCertain(handle, count);
    }
    [[nodiscard]] std::span<const std::uint8_t> InputInMemory(DosHandle handle, std::size_t behind) override {
        return files_.InputInMemory(handle, behind);
    }
    [[nodiscard]] bool ReadInPlace(DosHandle handle, std::size_t count) override;
    [[nodiscard]] bool WriteCertain(DosHandle handle, std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] std::size_t InPlaceSequence(DosHandle in, DosHandle out, std::size_t count, std::uint64_t writes,
                                              std::size_t calls, const std::uint8_t* written) override;
    [[nodiscard]] bool InPlaceInAnyOrder(DosHandle in, DosHandle out, std::size_t count, std::size_t reads,
                                         std::size_t writes, const std::uint8_t* written) override;
    void NoteRunMemory(std::span<std::uint8_t> memory) override { files_.PresentWithLongInput(memory); }

    [[nodiscard]] DosResult WriteFile(DosHandle handle, std::span<const std::uint8_t> bytes) override;
    void WriteEachByte(DosHandle handle, std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] DosResult SeekFile(DosHandle handle, SeekOrigin origin, std::int64_t distance) override;
    [[nodiscard]] DosResult GetDeviceInformation(DosHandle handle) override;
    [[nodiscard]] DosResult SetDeviceInformation(DosHandle handle, std::uint16_t info) override;
    [[nodiscard]] std::uint16_t GetExtendedError() override { return files_.ExtendedError(); }
    void ResetDisk() override {}

    void PresentDisplay() override;

private:
    static constexpr std::size_t kPcMemoryBytes = 0x100000;  // the virtual PC's real-mode megabyte
    // The stack below start-up's check that the run may reach. The deepest path measured, the
    // first run error raised (its unwinding), needed a stack limit of 24 to 28 KB in all, of which
    // 8 to 10 KB are above the check (arguments, environment, the C library's start); with room.
    static constexpr std::size_t kStackBytes = 48 * 1024;
    [[nodiscard]] static bool StackAvailable();
    // Room besides, kept at the top of the heap, for what the C++ runtime takes during the run.
    static constexpr std::size_t kHeapTopRoom = 256 * 1024;

    struct Probe {
        PcConfig pc;
        bool stdinIsTerminal = false;
        bool stdoutIsTerminal = false;
        bool describedDrawn = false;  // the terminal can be drawn on, at a size that allows it
        bool drawn = false;           // the terminal shows the drawn screen, not plain lines
    };
    [[nodiscard]] static Probe ProbeHost();
    HostPlatform(const HostOptions& options, const Probe& probe);

    void BeforeVideoBios(const VideoRegisters& before) override;
    void OnVideoBios(const VideoRegisters& after) override;
    CriticalErrorAction OnHostCriticalError(const CriticalErrorInfo& info) override { return RaiseCriticalError(info); }
    // What the program has said so far is out before it waits for a writer that pauses.
    void BeforeReadThatMayWait() override {
        PresentDisplay();
        FlushStandardOutput();
    }

    void NoteDisplayChange();
    // Called from the frequent file calls: a frame held back by the rate limit is drawn soon even
    // when the program makes no further video call, and a stop or a resize is answered.
    // Once for each of `calls` calls: the clock is looked at when the count reaches a multiple of
    // the check's span.
    void TickDisplay(std::uint32_t calls = 1) {
        if (HostTerminal::EventsPending()) AnswerSignals();
        if (!displayPending_) return;
        const std::uint32_t before = ticks_;
        ticks_ += calls;
        if (((before ^ ticks_) & ~kTickCheckMask) != 0) DrawIfDue();
    }
    void DrawIfDue();
    // Brings the terminal up to date, in the foreground only: the drawn screen or plain lines.
    void DrawFrame();
    // After a continue the screen is drawn anew with the modes taken again; after a resize too.
    void AnswerSignals();
    // Whether plain lines follow what is printed: the plain presentation, or the drawn screen while
    // the program is in the background, where a run that ends writes every message as a line.
    [[nodiscard]] bool LinesFollowPage() const { return !drawn_ || !foreground_; }
    // A stop or a continue not answered yet may have changed the foreground.
    void LookAtForegroundAfterSignal() {
        if (HostTerminal::EventsPending()) foreground_ = InForegroundOf(STDOUT_FILENO);
    }
    void WritePlain(bool evenInBackground = false);

    void AppendStandardOutput(std::span<const std::uint8_t> bytes);
    void FlushStandardOutput();

    bool stdoutIsTerminal_;
    bool describedDrawn_;
    bool drawn_;
    bool endsTheProcess_;
    HostFiles files_;
    HostTerminal terminal_;
    ScreenRenderer renderer_;
    PlainLines lines_;

    // The display on the terminal.
    static constexpr std::uint32_t kTickCheckMask = 31;      // the clock is read once per 32 ticks
    static constexpr std::uint32_t kVideoCallCheckMask = 3;  // and once per 4 video calls
    static constexpr std::int64_t kFrameNanoseconds = 1'000'000'000 / 60;
    bool displayStarted_ = false;  // the program has cleared the screen or written to the console
    bool displayPending_ = false;
    bool inFrame_ = false;
    bool foreground_ = true;  // as last looked at, once a frame time at most
    std::uint32_t ticks_ = 0;
    std::uint32_t videoCalls_ = 0;
    std::int64_t lastFrame_ = 0;
    // Room for the largest frame (80 x 50 cells, each in its own colours), taken at start.
    static constexpr std::size_t kFrameRoom = 128 * 1024;
    std::vector<std::uint8_t> frame_;
    // Plain lines not written yet: a screenful at most between frames, a few writes for thousands.
    static constexpr std::size_t kPlainWriteAt = 8 * 1024;
    // Besides, a whole page as lines: 80 x 50 cells of up to three bytes, and the line ends.
    static constexpr std::size_t kPlainRoom = kPlainWriteAt + 80 * 50 * 3 + 50 * 2;
    std::vector<std::uint8_t> plain_;

    // Standard output when it is not a terminal: every path to it, in the order produced. Small, so
    // that thousands of messages cost a few writes and no more memory than a handful.
    static constexpr std::size_t kStandardOutputBuffer = 32 * 1024;
    std::vector<std::uint8_t> standardOutput_;

    std::uint32_t idleSteps_ = 0;
    bool ended_ = false;
};

}  // namespace sift::platform::posix
