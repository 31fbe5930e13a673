// The terminal as the program's console: its modes (echo, the key wait), the break key, job
// control, and its hand-back when the process stops or is ended by a signal.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/DisplayView.h"

namespace sift::platform::posix {

// The size of the terminal on `fd`; zero rows and columns when it has none.
[[nodiscard]] TerminalSize QueryTerminalSize(int fd);

// Writes all of `bytes` to `fd`, waiting out a full non-blocking descriptor. A failure ends the
// write without a word: output nobody can receive is not an error of the program.
void WriteAllIgnoringErrors(int fd, std::span<const std::uint8_t> bytes);

// Whether the process group of the process is the foreground group of the terminal on `fd`.
[[nodiscard]] bool InForegroundOf(int fd);

// Signals that came since the last look, to be answered on the program's own flow.
struct TerminalEvents {
    bool continued = false;  // the process was stopped and has been continued
    bool resized = false;
};

// Holds back the signals this terminal answers while it lives: what they look at stays whole.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_{};
};

class HostTerminal {
public:
    // Touches nothing: the signal handlers come with TakeSignals.
    HostTerminal(bool stdinIsTerminal, bool stdoutIsTerminal);
    ~HostTerminal();
    HostTerminal(const HostTerminal&) = delete;
    HostTerminal& operator=(const HostTerminal&) = delete;

    // Puts the handlers of the signals this terminal answers in place, once; until then the modes
    // are left alone too.
    void TakeSignals();

    // Off: SIGINT is ignored and, on a terminal, keys are not echoed. On: both as found when
    // checking was switched off. The modes are changed only in the foreground; in the background
    // they wait for TakeModesIfForeground.
    void SetBreakChecking(bool on);
    [[nodiscard]] bool BreakChecking() const { return breakChecking_; }

    // Puts the modes the program runs with in force once the process is in the foreground.
    void TakeModesIfForeground();

    // Waits until the process is in the foreground (stopped, as a read in the background would be),
    // calls `inForeground`, discards the keys typed so far, then reads one key without echo. A key
    // that sends several bytes (an escape sequence, a UTF-8 character) is read whole.
    void DiscardKeysAndWaitForKey(const std::function<void()>& inForeground);

    // A job-control stop or a signal that ends the process gives the cursor back below this
    // terminal row (from 1; 0: the top-left corner), or, when `drawn` is false, leaves it alone.
    void NoteDisplayDrawn(bool drawn, int handBackRow);

    // What standard output has not received yet; a signal that ends the process writes it first.
    void NotePendingOutput(const std::uint8_t* bytes, std::size_t count);
    // One host write of the first `count` bytes of what NotePendingOutput last named, which then
    // names the rest: a signal at any point of it writes each byte once. Gives back write's result.
    using HostWrite = ssize_t (*)(int fd, const void* bytes, std::size_t count);
    [[nodiscard]] ssize_t WritePendingOutput(const std::uint8_t* bytes, std::size_t count, HostWrite write = ::write);
    // Stops and continues, resizes: what came since the last call.
    [[nodiscard]] static TerminalEvents TakeEvents();
    [[nodiscard]] static bool EventsPending();
    // Told on the program's flow after a signal broke into a host call, before the call is made again.
    static void SetAfterSignal(std::function<void()> afterSignal);

    // Puts the break setting and the terminal modes back as found.
    void GiveBack();

private:
    struct Saved;

    bool stdinIsTerminal_;
    bool stdoutIsTerminal_;
    bool breakChecking_ = true;
    std::unique_ptr<Saved> saved_;
};

}  // namespace sift::platform::posix
