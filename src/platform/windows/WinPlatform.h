// The DOS services and the PC of the real program, met by Windows: files in the directory the
// program started in (drive C:), the console as console and display.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/windows/ConsoleRenderer.h"
#include "platform/windows/WinConsole.h"
#include "platform/windows/WinFiles.h"

namespace sift::platform::windows {

// Writes to the process's standard output as it is at start, ignoring failures: for start-up's
// "Out of memory" where no machine could be made.
void WriteStandardOutput(std::span<const std::uint8_t> bytes);

struct WinOptions {
    // The directory that is the root of C:; empty for the directory the program started in.
    std::wstring rootDirectory;
    // The console and clock calls; nullptr for Windows' own.
    const ConsoleCalls* calls = nullptr;
};

class WinPlatform final : public Platform, private DisplayObserver, private CriticalErrorSink {
public:
    // Takes all the memory the run will use; throws std::bad_alloc when it is not there.
    WinPlatform();
    explicit WinPlatform(const WinOptions& options);
    ~WinPlatform() override;

    [[nodiscard]] DosVersion GetVersion() override { return kHostDosVersion; }
    [[nodiscard]] DosResult ResizeMemory(std::uint32_t /*bytes*/) override { return {}; }
    [[nodiscard]] bool GetBreakChecking() override { return console_.BreakChecking(); }
    void SetBreakChecking(bool on) override { console_.SetBreakChecking(on); }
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
    [[nodiscard]] DosResult WriteFile(DosHandle handle, std::span<const std::uint8_t> bytes) override;
    void WriteEachByte(DosHandle handle, std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] DosResult SeekFile(DosHandle handle, SeekOrigin origin, std::int64_t distance) override;
    [[nodiscard]] DosResult GetDeviceInformation(DosHandle handle) override {
        return files_.GetDeviceInformation(handle);
    }
    [[nodiscard]] DosResult SetDeviceInformation(DosHandle handle, std::uint16_t info) override {
        return files_.SetDeviceInformation(handle, info);
    }
    [[nodiscard]] std::uint16_t GetExtendedError() override { return files_.ExtendedError(); }
    // The path the last open or create gave to Windows.
    [[nodiscard]] std::wstring_view LastHostPath() const { return files_.LastPath(); }
    void ResetDisk() override {}
    // Files are read and written through the plain calls only.
    [[nodiscard]] InPlaceTransfers* InPlace() override { return nullptr; }

    void PresentDisplay() override;

private:
    struct Probe {
        PcConfig pc;
        void* input = nullptr;
        void* output = nullptr;
        bool stdinIsConsole = false;
        bool stdoutIsConsole = false;
        std::wstring root;
        const ConsoleCalls* calls = nullptr;
    };
    [[nodiscard]] static Probe ProbeHost(const WinOptions& options);
    explicit WinPlatform(const Probe& probe);
    struct StartUpProbe {};
    static void WarmUpRunErrors();

    void OnVideoBios(const VideoRegisters& after) override;
    CriticalErrorAction OnHostCriticalError(const CriticalErrorInfo& info) override { return RaiseCriticalError(info); }
    void BeforeReadThatMayWait() override {
        if (displayPending_) DrawFrame();
    }

    void NoteDisplayChange();
    // Called from the frequent file calls: a frame held back by the rate limit is drawn soon even
    // when the program makes no further video call.
    void TickDisplay() {
        if (displayPending_ && (++ticks_ & kTicksPerClockCheck) == 0) DrawIfDue();
    }
    void DrawIfDue();
    void DrawFrame();
    void HandBackDisplay();

    void AppendStandardOutput(std::span<const std::uint8_t> bytes);
    void FlushStandardOutput();
    void WriteStandardOutput(std::span<const std::uint8_t> bytes);

    void* output_;
    bool stdoutIsConsole_;
    WinFiles files_;
    WinConsole console_;
    ConsoleRenderer renderer_;

    // The display in the console.
    static constexpr std::uint32_t kTicksPerClockCheck = 31;  // a mask: one check per 32 ticks
    static constexpr std::uint32_t kCallsPerClockCheck = 3;   // a mask: one check per 4 video calls
    static constexpr std::uint64_t kFrameMilliseconds = 1000 / 60;
    bool displayTouched_ = false;
    bool displayPending_ = false;
    std::uint32_t ticks_ = 0;
    std::uint32_t videoCalls_ = 0;
    std::uint64_t lastFrame_ = 0;

    // Standard output when it is not the console: every path to it, in the order produced.
    static constexpr std::size_t kStandardOutputBuffer = 32 * 1024;
    std::vector<std::uint8_t> standardOutput_;

    // The pause before the prompt: its steps are counted, its length is measured on the clock.
    static constexpr std::uint32_t kIdleStepsPerPause = 200'000;
    static constexpr std::uint64_t kPauseMicroseconds = 200'000;
    const ConsoleCalls& calls_;
    std::uint32_t idleSteps_ = 0;
    std::uint64_t pauseEnd_ = 0;
    bool pauseOver_ = false;
    bool ended_ = false;
};

}  // namespace sift::platform::windows
