#include "platform/posix/HostTerminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <utility>

#include "platform/posix/EndingSignals.h"
#include "platform/posix/Retry.h"

#if SIFT_COVERAGE_PROFILE
extern "C" int __llvm_profile_write_file(void);
#endif

namespace sift::platform::posix {
namespace {

// After the first byte of a key, the rest of its bytes arrive within this time.
constexpr int kKeyTailMilliseconds = 30;
// In the background with SIGTTIN ignored, the key wait looks for the foreground this often.
constexpr int kForegroundPollMilliseconds = 100;

// What the signal handlers need. Global because a handler can reach nothing else; written by the
// program only with these signals held, and holding nothing a handler would have to free.
struct SignalState {
    volatile sig_atomic_t armed = 0;
    volatile sig_atomic_t modesInForce = 0;  // the terminal has the program's modes, not `found`
    volatile sig_atomic_t wantModes = 0;     // the program runs with `ours`
    volatile sig_atomic_t showCursor = 0;    // the display is drawn and not handed back
    volatile sig_atomic_t handBackRow = 0;
    volatile sig_atomic_t continued = 0;
    volatile sig_atomic_t resized = 0;
    // Standard output not written yet. While the program writes it or moves the mark, what
    // `pending` says is not sure: the ending signals are held then (EndingSignalsHeld).
    const std::uint8_t* volatile pending = nullptr;
    volatile sig_atomic_t pendingCount = 0;
    int terminalFd = -1;  // the terminal whose modes are changed
    termios found{};      // as found before the program took them
    termios ours{};
};
SignalState gSignals;

std::function<void()>& AfterSignalHook() {
    static std::function<void()> hook;
    return hook;
}

// Every signal whose default action ends the process is answered as SIGTERM is (SIGPIPE and
// SIGXFSZ are ignored by the platform), and those of job control and resizes.
constexpr int kHeldSignals[] = {SIGTERM, SIGHUP,    SIGQUIT, SIGINT,  SIGUSR1, SIGUSR2, SIGALRM,
                                SIGXCPU, SIGVTALRM, SIGPROF, SIGTSTP, SIGCONT, SIGWINCH};

// The hand-back: cancels an escape sequence cut short by the signal, default colours, the cursor
// shown at column 1 of the row after the last one used, a fresh line for the shell. Only
// async-signal-safe steps.
void WriteHandBack() {
    char bytes[40];
    std::size_t n = 0;
    for (const char c : std::string_view("\x18\x1b[0m\x1b[")) bytes[n++] = c;
    int row = gSignals.handBackRow > 0 ? gSignals.handBackRow : 1;
    char digits[12];
    int d = 0;
    do {
        digits[d++] = static_cast<char>('0' + row % 10);
        row /= 10;
    } while (row > 0);
    while (d > 0) bytes[n++] = digits[--d];
    for (const char c : std::string_view(";1H\x1b[?25h")) bytes[n++] = c;
    if (gSignals.handBackRow > 0) bytes[n++] = '\n';
    static_cast<void>(::write(STDOUT_FILENO, bytes, n));
}

void GiveTerminalBackFromHandler() {
    if (gSignals.modesInForce != 0 && InForegroundOf(gSignals.terminalFd)) {
        static_cast<void>(::tcsetattr(gSignals.terminalFd, TCSANOW, &gSignals.found));
        gSignals.modesInForce = 0;
    }
    if (gSignals.showCursor != 0 && InForegroundOf(STDOUT_FILENO)) {
        WriteHandBack();
        gSignals.showCursor = 0;
    }
}

void HandBackAndDie(int signal);

// The handler before it is left in `previous` when given.
void InstallEndingHandler(int signal, struct sigaction* previous = nullptr) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (const int h : kHeldSignals) sigaddset(&action.sa_mask, h);
    action.sa_handler = HandBackAndDie;
    action.sa_flags = static_cast<int>(SA_RESETHAND);  // the flag is 0x80000000, an int in the struct
    static_cast<void>(::sigaction(signal, &action, previous));
}

// What standard output is owed goes first, the terminal is given back, then the signal ends the
// process as it would have without us. From a handler or from the program's flow.
[[noreturn]] void EndBySignal(int signal) {
    sigset_t held;
    sigemptyset(&held);
    for (const int s : kHeldSignals) sigaddset(&held, s);
    static_cast<void>(::sigprocmask(SIG_BLOCK, &held, nullptr));
    if (gSignals.armed != 0) {
        const std::uint8_t* pending = gSignals.pending;
        std::size_t done = 0;
        const auto count = static_cast<std::size_t>(gSignals.pendingCount);
        while (pending != nullptr && done < count) {
            const ssize_t wrote = ::write(STDOUT_FILENO, pending + done, count - done);
            if (wrote <= 0 && errno != EINTR) break;
            if (wrote > 0) done += static_cast<std::size_t>(wrote);
        }
        gSignals.pendingCount = 0;
    }
    // Every file receives the bytes its DOS writes accepted.
    WriteHeldBytes();
    if (gSignals.armed != 0) GiveTerminalBackFromHandler();
#if SIFT_COVERAGE_PROFILE
    static_cast<void>(__llvm_profile_write_file());  // a process ended by a signal writes none itself
#endif
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    static_cast<void>(::sigaction(signal, &fallback, nullptr));
    static_cast<void>(::raise(signal));
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, signal);
    static_cast<void>(::sigprocmask(SIG_UNBLOCK, &ending, nullptr));
    ::_exit(128 + signal);  // not reached: the default action of these signals ends the process
}

void HandBackAndDie(int signal) {
    const int savedErrno = errno;
    if (DeferEndingSignal(signal)) {
        // SA_RESETHAND took the handler away: it is back for the signal raised again once the
        // hold is over, and for a second signal before that.
        InstallEndingHandler(signal);
        errno = savedErrno;
        return;
    }
    EndBySignal(signal);
}

// Brackets a step that moves the mark of standard output: a signal that came meanwhile ends the
// process after it.
using MarkMoving = EndingSignalsHeld;

void Stop(int /*signal*/);

void InstallStopHandler() {
    struct sigaction action {};
    action.sa_handler = Stop;
    sigemptyset(&action.sa_mask);
    for (const int s : kHeldSignals) sigaddset(&action.sa_mask, s);
    static_cast<void>(::sigaction(SIGTSTP, &action, nullptr));
}

// The terminal goes back to the shell as at exit, the process stops as it would have without us,
// and once continued takes its modes again if it is in the foreground.
void Stop(int /*signal*/) {
    const int savedErrno = errno;
    GiveTerminalBackFromHandler();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    static_cast<void>(::sigaction(SIGTSTP, &stop, nullptr));
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGTSTP);
    static_cast<void>(::raise(SIGTSTP));
    static_cast<void>(::sigprocmask(SIG_UNBLOCK, &unblock, nullptr));  // stops here until continued
    InstallStopHandler();
    if (gSignals.wantModes != 0 && gSignals.modesInForce == 0 && InForegroundOf(gSignals.terminalFd)) {
        static_cast<void>(::tcsetattr(gSignals.terminalFd, TCSANOW, &gSignals.ours));
        gSignals.modesInForce = 1;
    }
    gSignals.continued = 1;
    errno = savedErrno;
}

void NoteContinued(int /*signal*/) { gSignals.continued = 1; }
void NoteResized(int /*signal*/) { gSignals.resized = 1; }

// The key wait's modes, and the modes from before them again when it goes, also when the wait is
// abandoned by an exception. A stop in between takes the raw modes again on continuing.
class RawKeyModes {
public:
    RawKeyModes(int fd, const termios& before, const termios& raw) : fd_(fd), before_(before) {
        SignalsHeld held;
        previousOurs_ = gSignals.ours;
        previousWant_ = gSignals.wantModes;
        gSignals.ours = raw;
        gSignals.wantModes = 1;
        ok_ = RetryAfterSignal([&] { return ::tcsetattr(fd_, TCSANOW, &raw); }) == 0;
        if (ok_) gSignals.modesInForce = 1;
    }
    ~RawKeyModes() {
        SignalsHeld held;
        gSignals.ours = previousOurs_;
        gSignals.wantModes = previousWant_;
        static_cast<void>(RetryAfterSignal([&] { return ::tcsetattr(fd_, TCSANOW, &before_); }));
        gSignals.modesInForce = previousWant_;
    }
    RawKeyModes(const RawKeyModes&) = delete;
    RawKeyModes& operator=(const RawKeyModes&) = delete;
    [[nodiscard]] bool Ok() const { return ok_; }

private:
    int fd_;
    termios before_;
    termios previousOurs_{};
    sig_atomic_t previousWant_ = 0;
    bool ok_ = false;
};

bool ByteWithin(int milliseconds) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return RetryAfterSignal([&] { return ::poll(&input, 1, milliseconds); }) > 0 && (input.revents & POLLIN) != 0;
}

bool SignalIsDefault(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL;
}

// In the background the process stops as a read of the terminal would stop it, until it is brought
// to the foreground; false when that cannot happen (the terminal is gone, or no shell continues it).
bool WaitForForeground() {
    while (!InForegroundOf(STDIN_FILENO)) {
        if (::tcgetpgrp(STDIN_FILENO) == -1) return false;  // the terminal is gone
        if (SignalIsDefault(SIGTTIN)) {
            gSignals.continued = 0;
            static_cast<void>(::kill(0, SIGTTIN));
            // A group with no shell to continue it is not stopped; a read would fail there.
            if (gSignals.continued == 0 && !InForegroundOf(STDIN_FILENO)) return false;
        } else {
            static_cast<void>(::poll(nullptr, 0, kForegroundPollMilliseconds));
        }
        AfterInterruptedCall();
    }
    return true;
}

}  // namespace

void AfterInterruptedCall() {
    if (const std::function<void()>& hook = AfterSignalHook()) hook();
}

SignalsHeld::SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kHeldSignals) sigaddset(&set, s);
    static_cast<void>(::sigprocmask(SIG_BLOCK, &set, &previous_));
}

SignalsHeld::~SignalsHeld() { static_cast<void>(::sigprocmask(SIG_SETMASK, &previous_, nullptr)); }

struct HostTerminal::Saved {
    bool ownsHandlers = false;
    struct sigaction previous[std::size(kHeldSignals)]{};
    bool replaced[std::size(kHeldSignals)]{};
    struct sigaction interruptWhileOff {};
    bool haveFound = false;  // `found` holds the modes from before the program took them
};

TerminalSize QueryTerminalSize(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return {};
    return {size.ws_row, size.ws_col};
}

bool InForegroundOf(int fd) {
    const pid_t group = ::tcgetpgrp(fd);
    return group != -1 && group == ::getpgrp();
}

void WriteAllIgnoringErrors(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = RetryAfterSignal([&] { return ::write(fd, bytes.data() + done, bytes.size() - done); });
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EAGAIN) {
            pollfd out{fd, POLLOUT, 0};
            if (RetryAfterSignal([&] { return ::poll(&out, 1, -1); }) > 0) continue;
        }
        return;
    }
}

HostTerminal::HostTerminal(bool stdinIsTerminal, bool stdoutIsTerminal)
    : stdinIsTerminal_(stdinIsTerminal), stdoutIsTerminal_(stdoutIsTerminal), saved_(std::make_unique<Saved>()) {}

void HostTerminal::TakeSignals() {
    // Only one owner of the handlers at a time; a signal found handled or ignored is left so.
    if (gSignals.armed != 0 || saved_->ownsHandlers) return;
    SignalsHeld held;
    gSignals.modesInForce = 0;
    gSignals.wantModes = 0;
    gSignals.showCursor = 0;
    gSignals.handBackRow = 0;
    gSignals.continued = 0;
    gSignals.resized = 0;
    gSignals.pending = nullptr;
    gSignals.pendingCount = 0;
    gSignals.terminalFd = STDIN_FILENO;
    gSignals.armed = 1;
    saved_->ownsHandlers = true;
    for (std::size_t i = 0; i < std::size(kHeldSignals); ++i) {
        const int s = kHeldSignals[i];
        const bool ending = s != SIGTSTP && s != SIGCONT && s != SIGWINCH;
        if (ending) {
            // Installed and the handler before it read in one call: the signals are held, so none
            // can meet ours before one found handled or ignored is put back.
            InstallEndingHandler(s, &saved_->previous[i]);
            if (saved_->previous[i].sa_handler == SIG_DFL) {
                saved_->replaced[i] = true;
            } else {
                static_cast<void>(::sigaction(s, &saved_->previous[i], nullptr));
            }
            continue;
        }
        // Job control and resizes matter only with a terminal.
        if (!stdinIsTerminal_ && !stdoutIsTerminal_) continue;
        static_cast<void>(::sigaction(s, nullptr, &saved_->previous[i]));
        if (saved_->previous[i].sa_handler != SIG_DFL) continue;
        saved_->replaced[i] = true;
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        for (const int h : kHeldSignals) sigaddset(&action.sa_mask, h);
        // No SA_RESTART: a wait broken into is told, so the program can redraw before it waits on.
        action.sa_handler = s == SIGTSTP ? Stop : (s == SIGCONT ? NoteContinued : NoteResized);
        static_cast<void>(::sigaction(s, &action, nullptr));
    }
}

HostTerminal::~HostTerminal() {
    GiveBack();
    if (!saved_->ownsHandlers) return;
    SignalsHeld held;
    for (std::size_t i = 0; i < std::size(kHeldSignals); ++i) {
        if (saved_->replaced[i]) static_cast<void>(::sigaction(kHeldSignals[i], &saved_->previous[i], nullptr));
    }
    gSignals.armed = 0;
    gSignals.pending = nullptr;
    gSignals.pendingCount = 0;
    AfterSignalHook() = nullptr;
}

void HostTerminal::TakeModesIfForeground() {
    if (!saved_->ownsHandlers || gSignals.wantModes == 0 || gSignals.modesInForce != 0) return;
    if (!InForegroundOf(STDIN_FILENO)) return;
    SignalsHeld held;
    if (!saved_->haveFound) {
        // Taken first in the foreground: the modes the shell gave the program to run with.
        if (::tcgetattr(STDIN_FILENO, &gSignals.found) != 0) return;
        saved_->haveFound = true;
        termios quiet = gSignals.found;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
        gSignals.ours = quiet;
    }
    if (RetryAfterSignal([&] { return ::tcsetattr(STDIN_FILENO, TCSANOW, &gSignals.ours); }) == 0) {
        gSignals.modesInForce = 1;
    }
}

void HostTerminal::SetBreakChecking(bool on) {
    if (on == breakChecking_) return;
    if (!on) {
        breakChecking_ = false;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        static_cast<void>(::sigaction(SIGINT, &ignore, &saved_->interruptWhileOff));
        if (stdinIsTerminal_ && saved_->ownsHandlers) {
            // The modes are read when first taken, in the foreground: in the background the shell's
            // line editor may hold the terminal in modes of its own.
            SignalsHeld held;
            if (saved_->haveFound) {
                termios quiet = gSignals.found;
                quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
                gSignals.ours = quiet;
            }
            gSignals.wantModes = 1;
        }
        TakeModesIfForeground();
        return;
    }
    GiveBack();
}

void HostTerminal::DiscardKeysAndWaitForKey(const std::function<void()>& inForeground) {
    std::uint8_t key[64];
    if (!stdinIsTerminal_) {
        // Not a keyboard: one byte stands for the key, and the end of the input answers as well.
        inForeground();
        static_cast<void>(RetryAfterSignal([&] { return ::read(STDIN_FILENO, key, 1); }));
        return;
    }
    if (!WaitForForeground()) return;
    TakeModesIfForeground();
    inForeground();
    termios current{};
    if (::tcgetattr(STDIN_FILENO, &current) != 0) return;
    if (saved_->ownsHandlers && !saved_->haveFound) {
        SignalsHeld held;
        gSignals.found = current;
        saved_->haveFound = true;
    }
    static_cast<void>(::tcflush(STDIN_FILENO, TCIFLUSH));
    termios raw = current;
    // Ctrl-C too is a key here, as it is for DOS's wait; so is every key that would send a signal
    // but the suspend key, which stops the job here as anywhere else.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    const bool suspends = (current.c_lflag & ISIG) != 0 && current.c_cc[VSUSP] != _POSIX_VDISABLE;
    RawKeyModes modes(STDIN_FILENO, current, raw);
    if (!modes.Ok()) return;
    for (;;) {
        const ssize_t got = RetryAfterSignal([&] { return ::read(STDIN_FILENO, key, sizeof key); });
        if (got <= 0) return;
        if (!suspends || key[0] != current.c_cc[VSUSP]) break;
        // As the terminal would send it, to the foreground group: the stop's handler gives the
        // terminal back and takes the key wait's modes again when continued in the foreground.
        static_cast<void>(::kill(0, SIGTSTP));
        AfterInterruptedCall();  // the screen drawn anew
        if (!WaitForForeground()) return;
    }
    if (key[0] != 0x1B && key[0] < 0x80) return;
    while (ByteWithin(kKeyTailMilliseconds)) {
        if (RetryAfterSignal([&] { return ::read(STDIN_FILENO, key, sizeof key); }) <= 0) return;
    }
}

void HostTerminal::NoteDisplayDrawn(bool drawn, int handBackRow) {
    if (!saved_->ownsHandlers || !stdoutIsTerminal_) return;
    gSignals.handBackRow = handBackRow;
    gSignals.showCursor = drawn ? 1 : 0;
}

void HostTerminal::NotePendingOutput(const std::uint8_t* bytes, std::size_t count) {
    if (!saved_->ownsHandlers) return;
    MarkMoving moving;
    gSignals.pending = bytes;
    gSignals.pendingCount = static_cast<sig_atomic_t>(count);
}

ssize_t HostTerminal::WritePendingOutput(const std::uint8_t* bytes, std::size_t count, HostWrite write) {
    if (!saved_->ownsHandlers) return write(STDOUT_FILENO, bytes, count);
    ssize_t wrote = 0;
    int error = 0;
    {
        // The bytes the host took are not owed any more, the others still are, whenever a signal comes.
        MarkMoving moving;
        wrote = write(STDOUT_FILENO, bytes, count);
        error = errno;
        if (wrote > 0) {
            gSignals.pending = bytes + wrote;
            gSignals.pendingCount = static_cast<sig_atomic_t>(count - static_cast<std::size_t>(wrote));
        }
    }
    errno = error;
    return wrote;
}

TerminalEvents HostTerminal::TakeEvents() {
    TerminalEvents events;
    if (gSignals.continued != 0) {
        gSignals.continued = 0;
        events.continued = true;
    }
    if (gSignals.resized != 0) {
        gSignals.resized = 0;
        events.resized = true;
    }
    return events;
}

bool HostTerminal::EventsPending() { return gSignals.continued != 0 || gSignals.resized != 0; }

void HostTerminal::SetAfterSignal(std::function<void()> afterSignal) { AfterSignalHook() = std::move(afterSignal); }

void HostTerminal::GiveBack() {
    if (!breakChecking_) {
        breakChecking_ = true;
        static_cast<void>(::sigaction(SIGINT, &saved_->interruptWhileOff, nullptr));
    }
    if (!saved_->ownsHandlers) return;
    SignalsHeld held;
    gSignals.wantModes = 0;
    if (gSignals.modesInForce != 0 && InForegroundOf(STDIN_FILENO)) {
        static_cast<void>(RetryAfterSignal([&] { return ::tcsetattr(STDIN_FILENO, TCSANOW, &gSignals.found); }));
    }
    gSignals.modesInForce = 0;
}

}  // namespace sift::platform::posix
