#include "platform/windows/WinPlatform.h"

#include <windows.h>
// The DOS services of the same names are meant here, not Win32's ANSI-or-wide macros.
#undef CreateFile
#undef GetCurrentDirectory

#include "platform/DisplayView.h"
#include "platform/windows/WinPaths.h"

namespace sift::platform::windows {
namespace {

// The video functions after which the shown page or its cursor may look different. The registers
// seen are those after the call: function 0Fh leaves the column count in AH, never one of these.
constexpr std::uint8_t kDisplayChangingFunctions[] = {0x00, 0x01, 0x02, 0x05, 0x06, 0x09, 0x0E};

bool ChangesDisplay(std::uint8_t function) {
    for (const std::uint8_t f : kDisplayChangingFunctions) {
        if (f == function) return true;
    }
    return false;
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

std::wstring StartDirectory() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring directory(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, directory.data());
    directory.resize(length < size ? length : 0);
    // The root of a drive comes with its backslash, every other directory without.
    if (!directory.empty() && directory.back() == L'\\') directory.pop_back();
    return directory;
}

void WriteAllIgnoringErrors(HANDLE handle, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        if (::WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &wrote, nullptr) == 0 ||
            wrote == 0) {
            return;  // output nobody can receive is not an error of the program
        }
        done += wrote;
    }
}

}  // namespace

void WriteStandardOutput(std::span<const std::uint8_t> bytes) {
    HANDLE const output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output != nullptr && output != INVALID_HANDLE_VALUE) WriteAllIgnoringErrors(output, bytes);
}

WinPlatform::Probe WinPlatform::ProbeHost(const WinOptions& options) {
    Probe probe;
    probe.input = GetStdHandle(STD_INPUT_HANDLE);
    probe.output = GetStdHandle(STD_OUTPUT_HANDLE);
    probe.stdinIsConsole = IsConsole(probe.input);
    probe.stdoutIsConsole = IsConsole(probe.output);
    probe.calls = options.calls != nullptr ? options.calls : &WindowsConsoleCalls();
    probe.root = LongRootOf(options.rootDirectory.empty() ? StartDirectory() : options.rootDirectory);
    TerminalSize window;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (probe.stdoutIsConsole && GetConsoleScreenBufferInfo(probe.output, &info) != 0) {
        window.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
        window.columns = info.srWindow.Right - info.srWindow.Left + 1;
    }
    probe.pc = PcConfigForTerminal(window);
    return probe;
}

WinPlatform::WinPlatform() : WinPlatform(WinOptions{}) {}

WinPlatform::WinPlatform(const WinOptions& options) : WinPlatform(ProbeHost(options)) {}

WinPlatform::WinPlatform(const Probe& probe)
    : Platform(probe.pc),
      output_(probe.output),
      stdoutIsConsole_(probe.stdoutIsConsole),
      files_(probe.root, *this),
      console_(probe.input, probe.stdinIsConsole, probe.output, probe.stdoutIsConsole, *probe.calls),
      renderer_(console_.FoundAttributes()),
      calls_(*probe.calls) {
    if (stdoutIsConsole_) {
        Pc().SetDisplayObserver(this);
    } else {
        standardOutput_.reserve(kStandardOutputBuffer);
    }
    WarmUpRunErrors();
}

// The first exception a thread throws makes the C++ runtime take memory for good: the thread's
// exception state and the locks of the unwinder (winpthreads makes a lock's memory at its first
// use). One thrown and caught here, at start, leaves a run error later only its own object to take,
// and that from an emergency pool when the heap has nothing.
void WinPlatform::WarmUpRunErrors() {
    try {
        throw StartUpProbe{};
    } catch (const StartUpProbe&) {}
}

WinPlatform::~WinPlatform() {
    Pc().SetDisplayObserver(nullptr);
    if (!ended_) {
        HandBackDisplay();
        FlushStandardOutput();
    }
}

// --- The display --------------------------------------------------------------------------------

void WinPlatform::OnVideoBios(const VideoRegisters& after) {
    if (ChangesDisplay(after.ah())) NoteDisplayChange();
}

void WinPlatform::NoteDisplayChange() {
    displayTouched_ = true;
    displayPending_ = true;
    // The first frame goes at once; later ones at most once a frame time, the clock looked at only
    // every few calls.
    if (!renderer_.Drawn() || (++videoCalls_ & kCallsPerClockCheck) == 0) DrawIfDue();
}

void WinPlatform::DrawIfDue() {
    if (!renderer_.Drawn() || GetTickCount64() - lastFrame_ >= kFrameMilliseconds) DrawFrame();
}

void WinPlatform::DrawFrame() {
    renderer_.Draw(Pc(), console_);
    if (Pc().CursorHidden()) {
        console_.HideCursor();
    } else {
        const ConsoleRenderer::Cell at = renderer_.PrintPosition(Pc());
        console_.ShowCursorAt(at.row, at.column);
    }
    displayPending_ = false;
    lastFrame_ = GetTickCount64();
}

void WinPlatform::PresentDisplay() {
    if (stdoutIsConsole_ && displayTouched_) DrawFrame();
}

// The console's cursor shown at column 1 of the line below the last lines printed.
void WinPlatform::HandBackDisplay() {
    if (!stdoutIsConsole_ || !renderer_.Drawn()) return;
    const ConsoleRenderer::Cell at = renderer_.HandBackPosition();
    console_.HandBackCursorAt(at.row, at.column);
}

// --- Process and console ------------------------------------------------------------------------

void WinPlatform::DirectConsoleOutput(std::uint8_t character) {
    if (stdoutIsConsole_) {
        Pc().Teletype(character);
        NoteDisplayChange();
    } else {
        AppendStandardOutput({&character, 1});
    }
}

void WinPlatform::DiscardKeysAndWaitForKey() {
    idleSteps_ = 0;  // a pause after this one is a pause of its own
    PresentDisplay();
    FlushStandardOutput();
    console_.DiscardKeysAndWaitForKey();
}

// The pause lasts its time on the monotonic clock, however long a sleep takes (a millisecond, or
// the 15.6 ms of the default timer resolution since Windows 10 2004): the steps sleep until the
// deadline and take no time after it, and the last step waits out what is left.
void WinPlatform::IdleStep() {
    if (idleSteps_ == 0) {
        pauseEnd_ = calls_.microseconds() + kPauseMicroseconds;
        pauseOver_ = false;
    }
    const bool last = ++idleSteps_ == kIdleStepsPerPause;
    while (!pauseOver_) {
        if (calls_.microseconds() >= pauseEnd_) {
            pauseOver_ = true;
            break;
        }
        calls_.sleep(1);
        if (!last) break;
    }
    if (last) idleSteps_ = 0;
    TickDisplay();
}

void WinPlatform::EndProcess(std::uint8_t /*exitCode*/) {
    if (ended_) return;
    ended_ = true;
    if (stdoutIsConsole_ && displayTouched_) DrawFrame();
    HandBackDisplay();
    console_.GiveBack();
    FlushStandardOutput();
    files_.CloseAll();
}

void WinPlatform::AppendStandardOutput(std::span<const std::uint8_t> bytes) {
    if (standardOutput_.size() + bytes.size() > kStandardOutputBuffer) FlushStandardOutput();
    if (bytes.size() >= kStandardOutputBuffer) {
        WriteStandardOutput(bytes);
        return;
    }
    standardOutput_.insert(standardOutput_.end(), bytes.begin(), bytes.end());
}

void WinPlatform::FlushStandardOutput() {
    if (standardOutput_.empty()) return;
    WriteStandardOutput(standardOutput_);
    standardOutput_.clear();
}

void WinPlatform::WriteStandardOutput(std::span<const std::uint8_t> bytes) {
    if (output_ != nullptr && output_ != INVALID_HANDLE_VALUE) WriteAllIgnoringErrors(output_, bytes);
}

// --- Files --------------------------------------------------------------------------------------

DosResult WinPlatform::GetCurrentDirectory(std::uint8_t drive, std::span<std::uint8_t, 64> out) {
    // 0 is the current drive, 3 is C:; the directory is always its root.
    if (drive != 0 && drive != kDriveC + 1) return files_.Refuse(dosError::kInvalidDrive);
    out[0] = 0;
    return {};
}

// An open may wait (a pipe with no writer yet), so what the display holds is shown first.
DosResult WinPlatform::OpenFile(std::span<const std::uint8_t> path, OpenAccess access) {
    if (displayPending_) DrawFrame();
    return files_.Open(path, access);
}

DosResult WinPlatform::CreateFile(std::span<const std::uint8_t> path, std::uint16_t attribute) {
    if (displayPending_) DrawFrame();
    return files_.Create(path, attribute);
}

DosResult WinPlatform::CloseFile(DosHandle handle) {
    if (handle == 1) FlushStandardOutput();
    return files_.Close(handle);
}

DosResult WinPlatform::ReadFile(DosHandle handle, std::span<std::uint8_t> buffer) {
    TickDisplay();
    return files_.Read(handle, buffer);
}

DosResult WinPlatform::WriteFile(DosHandle handle, std::span<const std::uint8_t> bytes) {
    TickDisplay();
    if (handle == 1 && files_.IsOpen(handle)) {
        // Nobody is told of output that cannot be delivered; the program does not look anyway.
        if (stdoutIsConsole_) {
            PresentDisplay();
            WriteStandardOutput(bytes);
        } else {
            AppendStandardOutput(bytes);
        }
        return {dosError::kNone, static_cast<std::int64_t>(bytes.size())};
    }
    // Standard error may be the same file or pipe: what standard output holds goes first.
    if (handle == 2) FlushStandardOutput();
    return files_.Write(handle, bytes);
}

// Buffered standard output takes any byte and fails no call, so the bytes of one-byte calls go at once.
void WinPlatform::WriteEachByte(DosHandle handle, std::span<const std::uint8_t> bytes) {
    if (handle == 1 && !stdoutIsConsole_ && files_.IsOpen(handle)) {
        TickDisplay();
        AppendStandardOutput(bytes);
        return;
    }
    WriteOneByteACall(handle, bytes);
}

DosResult WinPlatform::SeekFile(DosHandle handle, SeekOrigin origin, std::int64_t distance) {
    if (handle == 1) FlushStandardOutput();
    return files_.Seek(handle, origin, distance);
}

}  // namespace sift::platform::windows
