#include "platform/posix/HostPlatform.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
// The header is written for C; its _Bool is bool here (g++ knows the name, clang++ does not).
#if defined(__clang__)
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#if defined(__clang__)
#undef _Bool
#endif
#define SIFT_LIBRARY_KNOWS_PROCESSOR 1
#endif

#include "base/ScanForms.h"
#include "platform/Cp437.h"
#include "platform/DisplayView.h"
#include "platform/posix/EndingSignals.h"
#include "platform/posix/Retry.h"
#include "platform/posix/TerminalDescription.h"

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
        if (RetryAfterSignal([&] { return ::fcntl(fd, F_GETFD); }) != -1 || errno != EBADF) continue;
        const int opened = RetryAfterSignal([] { return ::open("/dev/null", O_RDWR); });
        if (opened >= 0 && opened != fd) {
            static_cast<void>(RetryAfterSignal([&] { return ::dup2(opened, fd); }));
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

Descriptor OpenRoot(const std::string& directory) {
    const int fd = RetryAfterSignal([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd >= 0) return Descriptor::Owned(fd);
    // The working directory that cannot be opened can still be named by AT_FDCWD.
    if (directory == ".") return Descriptor::Borrowed(AT_FDCWD);
    throw std::system_error(errno, std::generic_category(), directory);
}

bool TerminalTakesUtf8() { return LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")); }

// The C library asked the processor at its start-up, and weighed what the system saves; the line
// scans take its answer rather than asking again.
void TellScansTheProcessor() {
#if SIFT_LIBRARY_KNOWS_PROCESSOR
    bytescan::KnowVectorSupport(
        {.avx2 = CPU_FEATURE_ACTIVE(AVX2),
         .avx512 = CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(POPCNT)});
#elif defined(__arm__) && defined(__linux__)
    // A 32-bit ARM processor may lack NEON; the kernel says whether it has it.
    bytescan::KnowVectorSupport({.neon = (::getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0});
#endif
}

}  // namespace

void WriteStandardOutput(std::span<const std::uint8_t> bytes) { WriteAllIgnoringErrors(STDOUT_FILENO, bytes); }

HostPlatform::Probe HostPlatform::ProbeHost() {
    TellScansTheProcessor();
    EnsureStandardHandles();
    // A reader that went away, or the file-size limit, is a failing write, never the end of the process.
    IgnoreSignal(SIGPIPE);
    IgnoreSignal(SIGXFSZ);
    Probe probe;
    probe.stdinIsTerminal = ::isatty(STDIN_FILENO) == 1;
    probe.stdoutIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    const TerminalSize size = probe.stdoutIsTerminal ? QueryTerminalSize(STDOUT_FILENO) : TerminalSize{};
    probe.pc = PcConfigForTerminal(size);
    const bool sized = size.rows > 0 && size.columns > 0;
    const int columns = probe.pc.mode == 1 ? 40 : 80;
    probe.describedDrawn =
        probe.stdoutIsTerminal &&
        TerminalIsDrawn(std::getenv("TERM"), TerminfoDirectories(std::getenv("TERMINFO"), std::getenv("HOME"),
                                                                 std::getenv("TERMINFO_DIRS")));
    probe.drawn = probe.describedDrawn && (!sized || !NeedsPlainPresentation(size, columns));
    return probe;
}

// The limit counts the whole stack, from its top (the page above the program's file name, the
// last thing the kernel put there) down to the frame of the deepest call.
bool HostPlatform::StackAvailable() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto* name = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    volatile std::uint8_t here = 0;
    const auto low = reinterpret_cast<std::uintptr_t>(&here);
    const std::uintptr_t top =
        name != nullptr ? (reinterpret_cast<std::uintptr_t>(name) + std::strlen(name) + page) / page * page : low;
    const std::uintptr_t used = top > low ? top - low : 0;
    return limit.rlim_cur >= used && limit.rlim_cur - used >= kStackBytes;
}

bool HostPlatform::StartupMemoryAvailable(std::size_t programBytes) {
    if (!StackAvailable()) return false;
    // Each growth of the heap keeps room at its top, so that what the C++ runtime takes later comes
    // from memory already there: the first run error raised makes it sort its unwind tables (tens of
    // kilobytes in the static program), besides the error's own object. Raising one at start-up
    // instead would cost every run the sort, a few milliseconds.
    static_cast<void>(
        ::mallopt(M_TOP_PAD, static_cast<int>(kHeapTopRoom)));  // without it the run is only less sure of its memory
    // Nor is the heap's top given back as the blocks are freed at the end: the exit gives back all
    // of it at once.
    static_cast<void>(::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max()));
    const std::size_t bytes =
        kPcMemoryBytes + HostFiles::kMemoryBytes + kFrameRoom + kStandardOutputBuffer + programBytes + kHeapTopRoom;
    // Mapped and given back untouched: the address space and the commitment are what is asked
    // about, and a page written would only cost a fault.
    void* probe = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return false;
    static_cast<void>(::munmap(probe, bytes));
    return true;
}

HostPlatform::HostPlatform() : HostPlatform(HostOptions{}) {}

HostPlatform::HostPlatform(const HostOptions& options) : HostPlatform(options, ProbeHost()) {}

HostPlatform::HostPlatform(const HostOptions& options, const Probe& probe)
    : Platform(probe.pc),
      stdoutIsTerminal_(probe.stdoutIsTerminal),
      describedDrawn_(probe.describedDrawn),
      drawn_(probe.drawn),
      endsTheProcess_(options.endsTheProcess),
      files_(OpenRoot(options.rootDirectory), *this),
      terminal_(probe.stdinIsTerminal, probe.stdoutIsTerminal),
      renderer_(TerminalTakesUtf8()),
      lines_(TerminalTakesUtf8()) {
    if (stdoutIsTerminal_) {
        frame_.reserve(kFrameRoom);
        plain_.reserve(kPlainRoom);
        foreground_ = InForegroundOf(STDOUT_FILENO);
        Pc().SetDisplayObserver(this);
        HostTerminal::SetAfterSignal([this] { AnswerSignals(); });
    } else {
        standardOutput_.reserve(kStandardOutputBuffer);
        // Thousands of messages fill it in a long run.
        files_.PresentWithLongInput({standardOutput_.data(), standardOutput_.capacity()});
    }
    if (options.signalsAtOnce) TakeSignals();
}

HostPlatform::~HostPlatform() {
    Pc().SetDisplayObserver(nullptr);
    HostTerminal::SetAfterSignal(nullptr);
    if (!ended_) {
        if (renderer_.Drawn() && InForegroundOf(STDOUT_FILENO)) {
            frame_.clear();
            renderer_.ComposeHandBack(frame_);
            WriteAllIgnoringErrors(STDOUT_FILENO, frame_);
        }
        FlushStandardOutput();
    }
}

DosResult HostPlatform::ResizeMemory(std::uint32_t /*bytes*/) { return {}; }

// --- The display --------------------------------------------------------------------------------

void HostPlatform::BeforeVideoBios(const VideoRegisters& before) {
    // Plain lines are taken before a scroll or a clear takes rows away; in the background also
    // those of the drawn screen, which is not shown there.
    if (!displayStarted_ || before.ah() != 0x06) return;
    LookAtForegroundAfterSignal();
    if (!LinesFollowPage()) return;
    lines_.CatchUp(Pc(), plain_);
    // Held longer, they would outgrow their room: a long run in the background writes them as it goes.
    if (plain_.size() >= kPlainWriteAt) WritePlain(true);
}

void HostPlatform::OnVideoBios(const VideoRegisters& after) {
    const std::uint8_t function = after.ah();
    if (function == 0x06) lines_.Scrolled(after.ch(), after.dh(), after.al());
    if (function == 0x00) lines_.Reset();
    // Nothing is drawn before the program first clears the screen: the set-up stays unseen.
    if (!displayStarted_ && (function == 0x00 || (function == 0x06 && after.al() == 0))) {
        displayStarted_ = true;
        lastFrame_ = MonotonicNanoseconds();
    }
    if (displayStarted_ && ChangesDisplay(function)) NoteDisplayChange();
}

void HostPlatform::NoteDisplayChange() {
    displayPending_ = true;
    // At most one frame a frame time, the clock looked at only every few calls.
    if ((++videoCalls_ & kVideoCallCheckMask) == 0) DrawIfDue();
}

void HostPlatform::DrawIfDue() {
    if (MonotonicNanoseconds() - lastFrame_ >= kFrameNanoseconds) DrawFrame();
}

void HostPlatform::DrawFrame() {
    if (!stdoutIsTerminal_ || !displayStarted_ || inFrame_) return;
    // In the background the terminal is the shell's: nothing is drawn until the program is brought
    // to the foreground.
    foreground_ = InForegroundOf(STDOUT_FILENO);
    if (!foreground_) return;
    inFrame_ = true;
    terminal_.TakeModesIfForeground();
    frame_.clear();
    TerminalSize size = QueryTerminalSize(STDOUT_FILENO);
    if (size.rows <= 0 || size.columns <= 0) size = {Pc().Rows(), Pc().Columns()};
    // A terminal resized below the least size goes on in plain lines, and back when it grows.
    const bool drawnNow = describedDrawn_ && !NeedsPlainPresentation(size, Pc().Columns());
    if (drawnNow != drawn_) {
        if (drawn_) {
            // The lines go on from the print position, where the terminal's cursor stands.
            renderer_.ComposeLeaveForLines(frame_);
            WriteAllIgnoringErrors(STDOUT_FILENO, frame_);
            frame_.clear();
        } else {
            WritePlain();
            renderer_.Forget();
        }
        drawn_ = drawnNow;
    }
    if (drawn_) {
        plain_.clear();  // lines held in the background: the screen drawn anew shows the page instead
        renderer_.Compose(Pc(), size, frame_);
        lines_.SkipToCursor(Pc());
        WriteAllIgnoringErrors(STDOUT_FILENO, frame_);
    } else {
        lines_.CatchUp(Pc(), plain_);
        WritePlain();
    }
    terminal_.NoteDisplayDrawn(drawn_, renderer_.HandBackRow());
    displayPending_ = false;
    lastFrame_ = MonotonicNanoseconds();
    inFrame_ = false;
}

void HostPlatform::AnswerSignals() {
    if (inFrame_ || ended_) return;
    const TerminalEvents events = HostTerminal::TakeEvents();
    if (events.continued) {
        // The shell has written on the terminal meanwhile: the drawn screen comes anew, and plain
        // lines show again the one that awaits its key.
        foreground_ = InForegroundOf(STDOUT_FILENO);
        renderer_.Forget();
        terminal_.TakeModesIfForeground();
        if (!drawn_ && foreground_ && displayStarted_) {
            lines_.CatchUp(Pc(), plain_);
            lines_.RepeatOpenLine(Pc(), plain_);
            displayPending_ = true;
        }
    }
    if (events.continued || events.resized) DrawFrame();
}

// In the background the lines wait, unless told otherwise, until the foreground or the end. No
// frame is drawn meanwhile: a signal answered inside the write leaves the lines as they are.
void HostPlatform::WritePlain(bool evenInBackground) {
    if (plain_.empty()) return;
    foreground_ = InForegroundOf(STDOUT_FILENO);
    if (!foreground_ && !evenInBackground) return;
    const bool inFrame = inFrame_;
    inFrame_ = true;
    WriteAllIgnoringErrors(STDOUT_FILENO, plain_);
    plain_.clear();
    inFrame_ = inFrame;
}

void HostPlatform::PresentDisplay() {
    if (displayPending_) DrawFrame();
}

// --- Process and console ------------------------------------------------------------------------

void HostPlatform::DirectConsoleOutput(std::uint8_t character) {
    if (!stdoutIsTerminal_) {
        AppendStandardOutput({&character, 1});
        return;
    }
    displayStarted_ = true;
    VirtualPc& pc = Pc();
    const std::uint8_t page = pc.ActivePage();
    const bool printable = character != 0x0D && character != 0x0A && character != 0x08 && character != 0x07;
    const bool scrolls = pc.CursorRow(page) + 1 >= pc.Rows() &&
                         (character == 0x0A || (printable && pc.CursorColumn(page) + 1 >= pc.Columns()));
    // Plain lines take the teletype's bytes as they come, after what was printed before them.
    LookAtForegroundAfterSignal();
    const bool plainNow = LinesFollowPage();
    if (plainNow) {
        lines_.CatchUp(pc, plain_);
        lines_.AppendTeletype(character, plain_);
    }
    pc.Teletype(character);
    if (scrolls) lines_.Scrolled(0, pc.Rows() - 1, 1);
    if (plainNow) lines_.SkipToCursor(pc);
    NoteDisplayChange();
}

void HostPlatform::DiscardKeysAndWaitForKey() {
    PresentDisplay();
    FlushStandardOutput();
    terminal_.DiscardKeysAndWaitForKey([this] {
        FlushStandardOutput();
        DrawFrame();
    });
}

void HostPlatform::IdleStep() {
    if (++idleSteps_ % kIdleStepsPerPause == 0) {
        timespec pause{0, kIdlePauseNanoseconds};
        static_cast<void>(::nanosleep(&pause, nullptr));  // a pause cut short by a signal is still a pause
    }
    TickDisplay();
}

void HostPlatform::EndProcess(std::uint8_t exitCode) {
    if (ended_) return;
    ended_ = true;
    if (stdoutIsTerminal_ && displayStarted_) {
        static_cast<void>(HostTerminal::TakeEvents());  // the hand-back draws what is due anyway
        if (drawn_ && InForegroundOf(STDOUT_FILENO)) {
            DrawFrame();
            frame_.clear();
            renderer_.ComposeHandBack(frame_);
            WriteAllIgnoringErrors(STDOUT_FILENO, frame_);
        } else {
            // Plain lines; also a run that ends in the background leaves the drawn screen alone
            // and writes what it has not shown as lines.
            lines_.Finish(Pc(), plain_);
            if (!plain_.empty()) WriteAllIgnoringErrors(STDOUT_FILENO, plain_);
            plain_.clear();
        }
        terminal_.NoteDisplayDrawn(false, 0);
    }
    terminal_.GiveBack();
    FlushStandardOutput();
    files_.CloseAll();
    // The exit hands back the memory and the descriptors still open all at once; giving them back
    // one by one first (the objects' destructors) only costs time.
    if (endsTheProcess_) std::exit(exitCode);
}

void HostPlatform::AppendStandardOutput(std::span<const std::uint8_t> bytes) {
    if (standardOutput_.size() + bytes.size() > kStandardOutputBuffer) FlushStandardOutput();
    if (bytes.size() >= kStandardOutputBuffer) {
        WriteAllIgnoringErrors(STDOUT_FILENO, bytes);
        return;
    }
    // Within the capacity reserved at start: the bytes never move, so a signal handler can write them.
    standardOutput_.insert(standardOutput_.end(), bytes.begin(), bytes.end());
    terminal_.NotePendingOutput(standardOutput_.data(), standardOutput_.size());
}

// The handler of a signal that ends the process writes what is not written yet: the mark moves
// with each host write.
void HostPlatform::FlushStandardOutput() {
    std::size_t done = 0;
    const std::size_t count = standardOutput_.size();
    while (done < count) {
        const ssize_t wrote =
            RetryAfterSignal([&] { return terminal_.WritePendingOutput(standardOutput_.data() + done, count - done); });
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EAGAIN) {
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            if (RetryAfterSignal([&] { return ::poll(&out, 1, -1); }) > 0) continue;
        }
        break;  // nobody is told of output that cannot be delivered
    }
    standardOutput_.clear();
    terminal_.NotePendingOutput(standardOutput_.data(), 0);
}

// --- Files --------------------------------------------------------------------------------------

DosResult HostPlatform::GetCurrentDirectory(std::uint8_t drive, std::span<std::uint8_t, 64> out) {
    // 0 is the current drive, 3 is C:; the directory is always its root.
    if (drive != 0 && drive != kDriveC + 1) return files_.Refuse(dosError::kInvalidDrive);
    out[0] = 0;
    return {};
}

// An open may wait (a FIFO without its other end): the display is shown first.
DosResult HostPlatform::OpenFile(std::span<const std::uint8_t> path, OpenAccess access) {
    PresentDisplay();
    return files_.Open(path, access);
}

DosResult HostPlatform::CreateFile(std::span<const std::uint8_t> path, std::uint16_t attribute) {
    PresentDisplay();
    return files_.Create(path, attribute);
}

DosResult HostPlatform::CloseFile(DosHandle handle) {
    if (handle == STDOUT_FILENO) FlushStandardOutput();
    return files_.Close(handle);
}

DosResult HostPlatform::ReadFile(DosHandle handle, std::span<std::uint8_t> buffer) {
    TickDisplay();
    return files_.Read(handle, buffer);
}

// The call is made, and the display's clock ticks, only when it is certain.
bool HostPlatform::ReadInPlace(DosHandle handle, std::size_t count) {
    if (count == 0 || !files_.ConsumeReadAhead(handle, count)) return false;
    TickDisplay();
    return true;
}

// Standard output and error are never certain: their writes have their own paths.
bool HostPlatform::WriteCertain(DosHandle handle, std::span<const std::uint8_t> bytes) {
    if (handle == STDOUT_FILENO || handle == STDERR_FILENO || !files_.HoldIfCertain(handle, bytes)) return false;
    TickDisplay();
    return true;
}

// Reads of one file and writes of another do not touch each other's buffers, so when all the
// reads are met by the read-ahead and all the writes are certain together, each one is, in any
// order; nothing here keeps a record of the order.
bool HostPlatform::InPlaceInAnyOrder(DosHandle in, DosHandle out, std::size_t count, std::size_t reads,
                                     std::size_t writes, const std::uint8_t* written) {
    const std::size_t readBytes = reads * count;
    const std::size_t writeBytes = writes * count;
    if (count == 0 || reads + writes == 0 || in == out || out == STDOUT_FILENO || out == STDERR_FILENO) return false;
    if (readBytes != 0 && files_.InputAtHand(in, readBytes).size() != readBytes) return false;
    if (writeBytes != 0 && !files_.OutputCertain(out, writeBytes)) return false;
    {
        // The calls are made together: an ending signal finds all of them made or none.
        const EndingSignalsHeld held;
        if (readBytes != 0 && !files_.ConsumeReadAhead(in, readBytes)) std::abort();  // InputAtHand said otherwise
        if (writeBytes != 0 && !files_.HoldIfCertain(out, {written, writeBytes})) std::abort();  // as OutputCertain
    }
    TickDisplay(static_cast<std::uint32_t>(reads + writes));
    return true;
}

std::size_t HostPlatform::InPlaceSequence(DosHandle in, DosHandle out, std::size_t count, std::uint64_t writes,
                                          std::size_t calls, const std::uint8_t* written) {
    const auto writeCalls = static_cast<std::size_t>(std::popcount(WritesAmong(writes, calls)));
    if (calls <= 64 && InPlaceInAnyOrder(in, out, count, calls - writeCalls, writeCalls, written)) return calls;
    return SequenceOneByOne(in, out, count, writes, calls, written);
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
