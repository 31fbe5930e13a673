#include "platform/posix/HostPlatform.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/Cp437.h"
#include "platform/posix/Retry.h"

namespace sift::platform::posix {
namespace {

// The video functions after which the shown page or its cursor may look different. The registers
// seen are those after the call: function 0Fh leaves the column count in AH, never one of these.
constexpr std::uint8_t kDisplayChangingFunctions[] = {0x00, 0x01, 0x02, 0x05, 0x06, 0x09, 0x0E};

// The pause before the prompt: a millisecond every thousand of its 200,000 steps.
constexpr std::uint32_t kIdleStepsPerPause = 1000;
constexpr long kIdlePauseNanoseconds = 1'000'000;

bool ChangesDisplay(std::uint8_t function) {
    for (const std::uint8_t f : kDisplayChangingFunctions) {
        if (f == function) return true;
    }
    return false;
}

// No file the program opens may land on 0, 1 or 2.
void EnsureStandardHandles() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = RetryAfterSignal([] { return ::open("/dev/null", O_RDWR); });
        if (opened >= 0 && opened != fd) {
            static_cast<void>(::dup2(opened, fd));
            static_cast<void>(::close(opened));
        }
    }
}

void IgnoreSignal(int signal) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    static_cast<void>(::sigaction(signal, &ignore, nullptr));
}

std::int64_t MonotonicNanoseconds() {
    timespec now{};
    static_cast<void>(::clock_gettime(CLOCK_MONOTONIC, &now));
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

UniqueFd OpenRoot(const std::string& directory) {
    const int fd = RetryAfterSignal([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd >= 0) return UniqueFd(fd);
    // The working directory that cannot be opened can still be named by AT_FDCWD.
    if (directory == ".") return UniqueFd(AT_FDCWD);
    throw std::system_error(errno, std::generic_category(), directory);
}

bool TerminalTakesUtf8() {
    return LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

}  // namespace

HostPlatform::Probe HostPlatform::ProbeHost() {
    EnsureStandardHandles();
    // A reader that went away, or the file-size limit, is a failing write, never the end of the process.
    IgnoreSignal(SIGPIPE);
    IgnoreSignal(SIGXFSZ);
    Probe probe;
    probe.stdinIsTerminal = ::isatty(STDIN_FILENO) == 1;
    probe.stdoutIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    probe.pc = PcConfigForTerminal(probe.stdoutIsTerminal ? QueryTerminalSize(STDOUT_FILENO) : TerminalSize{});
    return probe;
}

HostPlatform::HostPlatform() : HostPlatform(HostOptions{}) {}

HostPlatform::HostPlatform(const HostOptions& options) : HostPlatform(options, ProbeHost()) {}

HostPlatform::HostPlatform(const HostOptions& options, const Probe& probe)
    : Platform(probe.pc),
      stdoutIsTerminal_(probe.stdoutIsTerminal),
      files_(OpenRoot(options.rootDirectory), *this),
      terminal_(probe.stdinIsTerminal, probe.stdoutIsTerminal),
      renderer_(TerminalTakesUtf8()) {
    if (stdoutIsTerminal_) {
        Pc().SetDisplayObserver(this);
    } else {
        standardOutput_.reserve(kStandardOutputBuffer);
    }
}

HostPlatform::~HostPlatform() {
    Pc().SetDisplayObserver(nullptr);
    if (!ended_) {
        if (renderer_.Drawn()) {
            frame_.clear();
            renderer_.ComposeExit(Pc(), QueryTerminalSize(STDOUT_FILENO), frame_);
            WriteAllIgnoringErrors(STDOUT_FILENO, frame_);
        }
        FlushStandardOutput();
    }
}

DosResult HostPlatform::ResizeMemory(std::uint32_t /*bytes*/) { return {}; }

// --- The display --------------------------------------------------------------------------------

void HostPlatform::OnVideoBios(const VideoRegisters& after) {
    if (ChangesDisplay(after.ah())) NoteDisplayChange();
}

void HostPlatform::NoteDisplayChange() {
    displayTouched_ = true;
    displayPending_ = true;
    // The first frame goes at once; later ones at most once a frame time, the clock looked at only
    // every few calls.
    if (!renderer_.Drawn() || (++videoCalls_ & kVideoCallCheckMask) == 0) DrawIfDue();
}

void HostPlatform::DrawIfDue() {
    if (!renderer_.Drawn() || MonotonicNanoseconds() - lastFrame_ >= kFrameNanoseconds) DrawFrame();
}

void HostPlatform::DrawFrame() {
    TerminalSize size = QueryTerminalSize(STDOUT_FILENO);
    if (size.rows <= 0 || size.columns <= 0) size = {Pc().Rows(), Pc().Columns()};
    frame_.clear();
    renderer_.Compose(Pc(), size, frame_);
    WriteAllIgnoringErrors(STDOUT_FILENO, frame_);
    terminal_.NoteDisplayDrawn();
    displayPending_ = false;
    lastFrame_ = MonotonicNanoseconds();
}

void HostPlatform::PresentDisplay() {
    if (stdoutIsTerminal_ && displayTouched_) DrawFrame();
}

// --- Process and console ------------------------------------------------------------------------

void HostPlatform::DirectConsoleOutput(std::uint8_t character) {
    if (stdoutIsTerminal_) {
        Pc().Teletype(character);
        NoteDisplayChange();
    } else {
        AppendStandardOutput({&character, 1});
    }
}

void HostPlatform::DiscardKeysAndWaitForKey() {
    PresentDisplay();
    FlushStandardOutput();
    terminal_.DiscardKeysAndWaitForKey();
}

void HostPlatform::IdleStep() {
    if (++idleSteps_ % kIdleStepsPerPause == 0) {
        timespec pause{0, kIdlePauseNanoseconds};
        static_cast<void>(::nanosleep(&pause, nullptr));  // a pause cut short by a signal is still a pause
    }
    TickDisplay();
}

void HostPlatform::EndProcess(std::uint8_t /*exitCode*/) {
    if (ended_) return;
    ended_ = true;
    if (stdoutIsTerminal_ && displayTouched_) {
        DrawFrame();
        frame_.clear();
        TerminalSize size = QueryTerminalSize(STDOUT_FILENO);
        if (size.rows <= 0 || size.columns <= 0) size = {Pc().Rows(), Pc().Columns()};
        renderer_.ComposeExit(Pc(), size, frame_);
        WriteAllIgnoringErrors(STDOUT_FILENO, frame_);
        terminal_.NoteDisplayHandedBack();
    }
    terminal_.GiveBack();
    FlushStandardOutput();
    files_.CloseAll();
}

void HostPlatform::AppendStandardOutput(std::span<const std::uint8_t> bytes) {
    if (standardOutput_.size() + bytes.size() > kStandardOutputBuffer) FlushStandardOutput();
    if (bytes.size() >= kStandardOutputBuffer) {
        WriteAllIgnoringErrors(STDOUT_FILENO, bytes);
        return;
    }
    standardOutput_.insert(standardOutput_.end(), bytes.begin(), bytes.end());
}

void HostPlatform::FlushStandardOutput() {
    if (standardOutput_.empty()) return;
    WriteAllIgnoringErrors(STDOUT_FILENO, standardOutput_);
    standardOutput_.clear();
}

// --- Files --------------------------------------------------------------------------------------

DosResult HostPlatform::GetCurrentDirectory(std::uint8_t drive, std::span<std::uint8_t, 64> out) {
    // 0 is the current drive, 3 is C:; the directory is always its root.
    if (drive != 0 && drive != kDriveC + 1) return files_.Refuse(dosError::kInvalidDrive);
    out[0] = 0;
    return {};
}

// The host's path lookup takes the path ended by a zero byte, as DOS has it in memory.
bool HostPlatform::ZeroEnded(std::span<const std::uint8_t> path, std::array<std::uint8_t, kFullPathRoom>& out) {
    if (path.size() > kMaxFullPath) return false;
    std::copy(path.begin(), path.end(), out.begin());
    out[path.size()] = 0;
    return true;
}

DosResult HostPlatform::OpenFile(std::span<const std::uint8_t> path, OpenAccess access) {
    std::array<std::uint8_t, kFullPathRoom> zeroEnded;
    if (!ZeroEnded(path, zeroEnded)) return files_.Refuse(dosError::kPathNotFound);
    return files_.Open(zeroEnded.data(), access);
}

DosResult HostPlatform::CreateFile(std::span<const std::uint8_t> path, std::uint16_t attribute) {
    std::array<std::uint8_t, kFullPathRoom> zeroEnded;
    if (!ZeroEnded(path, zeroEnded)) return files_.Refuse(dosError::kPathNotFound);
    return files_.Create(zeroEnded.data(), attribute);
}

DosResult HostPlatform::CloseFile(DosHandle handle) {
    if (handle == STDOUT_FILENO) FlushStandardOutput();
    return files_.Close(handle);
}

DosResult HostPlatform::ReadFile(DosHandle handle, std::span<std::uint8_t> buffer) {
    TickDisplay();
    return files_.Read(handle, buffer);
}

DosResult HostPlatform::WriteFile(DosHandle handle, std::span<const std::uint8_t> bytes) {
    TickDisplay();
    if (handle == STDOUT_FILENO && files_.IsOpen(handle)) {
        // Nobody is told of output that cannot be delivered; the program does not look anyway.
        if (stdoutIsTerminal_) {
            PresentDisplay();
            WriteAllIgnoringErrors(STDOUT_FILENO, bytes);
        } else {
            AppendStandardOutput(bytes);
        }
        return {dosError::kNone, static_cast<std::int64_t>(bytes.size())};
    }
    // Standard error may be the same file or pipe: what standard output holds goes first.
    if (handle == STDERR_FILENO) FlushStandardOutput();
    return files_.Write(handle, bytes);
}

// Buffered standard output takes any byte and fails no call, so the bytes of one-byte calls go at once.
void HostPlatform::WriteEachByte(DosHandle handle, std::span<const std::uint8_t> bytes) {
    if (handle == STDOUT_FILENO && !stdoutIsTerminal_ && files_.IsOpen(handle)) {
        TickDisplay();
        AppendStandardOutput(bytes);
        return;
    }
    WriteOneByteACall(handle, bytes);
}

DosResult HostPlatform::SeekFile(DosHandle handle, SeekOrigin origin, std::int64_t distance) {
    if (handle == STDOUT_FILENO) FlushStandardOutput();
    return files_.Seek(handle, origin, distance);
}

DosResult HostPlatform::GetDeviceInformation(DosHandle handle) { return files_.GetDeviceInformation(handle); }

DosResult HostPlatform::SetDeviceInformation(DosHandle handle, std::uint16_t info) {
    return files_.SetDeviceInformation(handle, info);
}

}  // namespace sift::platform::posix
