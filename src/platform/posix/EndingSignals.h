// What a signal that ends the process must leave behind besides the terminal: the bytes the
// program holds for its files. Their state is changed only while the ending signals are held off
// by a flag (no system call), so that a handler finds it whole; a signal that comes meanwhile ends
// the process once the outermost hold is over.
#pragma once

namespace sift::platform::posix {

class EndingSignalsHeld {
public:
    EndingSignalsHeld() noexcept;
    // A signal that came meanwhile is raised again here, when no hold is left.
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
};

// For the handler of an ending signal: true when a hold is in force, and then `signal` is raised
// again once it is over (the handler is to be in place by then).
[[nodiscard]] bool DeferEndingSignal(int signal);

// Writes out what the files hold, from a signal handler: only async-signal-safe steps. One writer
// at a time; null takes it away.
using HeldBytesWriter = void (*)(void* context);
void SetHeldBytesWriter(HeldBytesWriter writer, void* context);
// Whether `context` is the writer's: each owner takes away only its own.
[[nodiscard]] bool HeldBytesWriterIs(const void* context);
void WriteHeldBytes();

}  // namespace sift::platform::posix
