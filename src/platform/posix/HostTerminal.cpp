#include "platform/posix/HostTerminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "platform/posix/Retry.h"

namespace sift::platform::posix {
namespace {

// After the first byte of a key, the rest of its bytes arrive within this time.
constexpr int kKeyTailMilliseconds = 30;

// What a handler of a fatal signal needs to give the terminal back. Global because a signal
// handler can reach nothing else; written only with these signals blocked, read only by the
// handler, and holding nothing the handler would have to free.
struct SignalHandBack {
    volatile sig_atomic_t armed = 0;
    volatile sig_atomic_t restoreModes = 0;   // the terminal modes were changed
    volatile sig_atomic_t showCursor = 0;     // the display was drawn and not yet handed back
    termios modes{};                          // as found at start
};
SignalHandBack gHandBack;

// Cancels an escape sequence cut short by the signal, then default colours, the cursor to the last
// row, shown, and a fresh line for the shell.
constexpr char kCursorHandBack[] = "\x18\x1b[0m\x1b[999;1H\x1b[?25h\r\n";

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};

bool InForeground() {
    const pid_t group = ::tcgetpgrp(STDIN_FILENO);
    return group != -1 && group == ::getpgrp();
}

// Only async-signal-safe calls. SA_RESETHAND has put the default action back, so the signal raised
// again ends the process as it would have without us.
void HandBackAndDie(int signal) {
    const int savedErrno = errno;
    if (gHandBack.armed != 0) {
        if (gHandBack.restoreModes != 0 && InForeground()) {
            static_cast<void>(::tcsetattr(STDIN_FILENO, TCSANOW, &gHandBack.modes));
        }
        if (gHandBack.showCursor != 0) {
            static_cast<void>(::write(STDOUT_FILENO, kCursorHandBack, sizeof kCursorHandBack - 1));
        }
    }
    errno = savedErrno;
    static_cast<void>(::raise(signal));
}

class BlockEndingSignals {
public:
    BlockEndingSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (const int s : kEndingSignals) sigaddset(&set, s);
        static_cast<void>(::sigprocmask(SIG_BLOCK, &set, &previous_));
    }
    ~BlockEndingSignals() { static_cast<void>(::sigprocmask(SIG_SETMASK, &previous_, nullptr)); }
    BlockEndingSignals(const BlockEndingSignals&) = delete;
    BlockEndingSignals& operator=(const BlockEndingSignals&) = delete;

private:
    sigset_t previous_{};
};

// Restores the modes it found when it goes, also when the wait is abandoned by an exception.
class ModeGuard {
public:
    explicit ModeGuard(const termios& modes) : modes_(modes) {}
    ~ModeGuard() { static_cast<void>(RetryAfterSignal([&] { return ::tcsetattr(STDIN_FILENO, TCSANOW, &modes_); })); }
    ModeGuard(const ModeGuard&) = delete;
    ModeGuard& operator=(const ModeGuard&) = delete;

private:
    termios modes_;
};

bool ByteWithin(int milliseconds) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return RetryAfterSignal([&] { return ::poll(&input, 1, milliseconds); }) > 0 && (input.revents & POLLIN) != 0;
}

}  // namespace

struct HostTerminal::Saved {
    bool ownsHandlers = false;
    struct sigaction previous[sizeof kEndingSignals / sizeof kEndingSignals[0]]{};
    struct sigaction interruptWhileOff {};
    termios found{};           // the modes at start
    bool haveFound = false;
    termios beforeEchoOff{};   // the modes when break checking went off
    bool echoChanged = false;
};

TerminalSize QueryTerminalSize(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return {};
    return {size.ws_row, size.ws_col};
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
    : stdinIsTerminal_(stdinIsTerminal), stdoutIsTerminal_(stdoutIsTerminal), saved_(std::make_unique<Saved>()) {
    if (stdinIsTerminal_) saved_->haveFound = ::tcgetattr(STDIN_FILENO, &saved_->found) == 0;
    // Only one owner of the hand-back at a time; a signal found ignored stays ignored.
    if ((!stdinIsTerminal_ && !stdoutIsTerminal_) || gHandBack.armed != 0) return;
    BlockEndingSignals blocked;
    gHandBack.modes = saved_->found;
    gHandBack.restoreModes = 0;
    gHandBack.showCursor = 0;
    gHandBack.armed = 1;
    saved_->ownsHandlers = true;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        struct sigaction action {};
        action.sa_handler = HandBackAndDie;
        action.sa_flags = static_cast<int>(SA_RESETHAND);  // the flag is 0x80000000, an int in the struct
        sigemptyset(&action.sa_mask);
        static_cast<void>(::sigaction(kEndingSignals[i], nullptr, &saved_->previous[i]));
        if (saved_->previous[i].sa_handler == SIG_DFL) static_cast<void>(::sigaction(kEndingSignals[i], &action, nullptr));
    }
}

HostTerminal::~HostTerminal() {
    GiveBack();
    if (!saved_->ownsHandlers) return;
    BlockEndingSignals blocked;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        static_cast<void>(::sigaction(kEndingSignals[i], &saved_->previous[i], nullptr));
    }
    gHandBack.armed = 0;
}

void HostTerminal::SetBreakChecking(bool on) {
    if (on == breakChecking_) return;
    breakChecking_ = on;
    if (!on) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        static_cast<void>(::sigaction(SIGINT, &ignore, &saved_->interruptWhileOff));
        if (stdinIsTerminal_ && InForeground() && ::tcgetattr(STDIN_FILENO, &saved_->beforeEchoOff) == 0) {
            termios quiet = saved_->beforeEchoOff;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
            if (saved_->ownsHandlers) gHandBack.restoreModes = 1;
            saved_->echoChanged = RetryAfterSignal([&] { return ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet); }) == 0;
        }
        return;
    }
    if (saved_->echoChanged) {
        static_cast<void>(RetryAfterSignal([&] { return ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_->beforeEchoOff); }));
        saved_->echoChanged = false;
    }
    static_cast<void>(::sigaction(SIGINT, &saved_->interruptWhileOff, nullptr));
}

void HostTerminal::DiscardKeysAndWaitForKey() {
    std::uint8_t key[64];
    if (!stdinIsTerminal_ || !InForeground()) {
        // Not a keyboard: one byte stands for the key, and the end of the input answers as well.
        static_cast<void>(RetryAfterSignal([&] { return ::read(STDIN_FILENO, key, 1); }));
        return;
    }
    termios current{};
    if (::tcgetattr(STDIN_FILENO, &current) != 0) return;
    static_cast<void>(::tcflush(STDIN_FILENO, TCIFLUSH));
    termios raw = current;
    // Ctrl-C too is a key here, as it is for DOS's wait.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (saved_->ownsHandlers) gHandBack.restoreModes = 1;
    ModeGuard guard(current);
    if (RetryAfterSignal([&] { return ::tcsetattr(STDIN_FILENO, TCSANOW, &raw); }) != 0) return;
    const ssize_t got = RetryAfterSignal([&] { return ::read(STDIN_FILENO, key, sizeof key); });
    if (got <= 0) return;
    if (key[0] != 0x1B && key[0] < 0x80) return;
    while (ByteWithin(kKeyTailMilliseconds)) {
        if (RetryAfterSignal([&] { return ::read(STDIN_FILENO, key, sizeof key); }) <= 0) return;
    }
}

void HostTerminal::NoteDisplayDrawn() {
    if (saved_->ownsHandlers && stdoutIsTerminal_) gHandBack.showCursor = 1;
}

void HostTerminal::NoteDisplayHandedBack() {
    if (saved_->ownsHandlers) gHandBack.showCursor = 0;
}

void HostTerminal::GiveBack() {
    SetBreakChecking(true);
    if (saved_->haveFound && InForeground()) {
        static_cast<void>(RetryAfterSignal([&] { return ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_->found); }));
    }
}

}  // namespace sift::platform::posix
