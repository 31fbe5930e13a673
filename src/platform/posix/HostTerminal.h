// The terminal as the program's console: its modes (echo, the key wait), the break key, and its
// hand-back when the process is ended by a signal.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/posix/ScreenRenderer.h"

namespace sift::platform::posix {

// The size of the terminal on `fd`; zero rows and columns when it has none.
[[nodiscard]] TerminalSize QueryTerminalSize(int fd);

// Writes all of `bytes` to `fd`, waiting out a full non-blocking descriptor. A failure ends the
// write without a word: output nobody can receive is not an error of the program.
void WriteAllIgnoringErrors(int fd, std::span<const std::uint8_t> bytes);

class HostTerminal {
public:
    HostTerminal(bool stdinIsTerminal, bool stdoutIsTerminal);
    ~HostTerminal();
    HostTerminal(const HostTerminal&) = delete;
    HostTerminal& operator=(const HostTerminal&) = delete;

    // Off: SIGINT is ignored and, on a terminal, keys are not echoed. On: both as found when
    // checking was switched off.
    void SetBreakChecking(bool on);
    [[nodiscard]] bool BreakChecking() const { return breakChecking_; }

    // Discards the keys typed so far, then reads one key without echo. A key that sends several
    // bytes (an escape sequence, a UTF-8 character) is read whole.
    void DiscardKeysAndWaitForKey();

    // From now on the display has been drawn: a signal that ends the process shows the cursor again.
    void NoteDisplayDrawn();
    // The display has handed the cursor back itself.
    void NoteDisplayHandedBack();

    // Puts the break setting and the terminal modes back as found at start.
    void GiveBack();

private:
    struct Saved;

    bool stdinIsTerminal_;
    bool stdoutIsTerminal_;
    bool breakChecking_ = true;
    std::unique_ptr<Saved> saved_;
};

}  // namespace sift::platform::posix
