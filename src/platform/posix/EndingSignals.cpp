/*
 * Counts nested holds in a flag that a signal handler can test, keeps a signal that arrives
 * meanwhile, and raises it again when the count returns to 0. Separately, it publishes one writer
 * and its context for the handler to call.
 */
#include "platform/posix/EndingSignals.h"

#include <signal.h>

#include <atomic>

namespace sift::platform::posix {
namespace {

// Written by the program only; a handler reads them.
volatile sig_atomic_t gHolds = 0;
volatile sig_atomic_t gDeferred = 0;
std::atomic<HeldBytesWriter> gWriter{nullptr};
std::atomic<void*> gWriterContext{nullptr};
static_assert(std::atomic<HeldBytesWriter>::is_always_lock_free && std::atomic<void*>::is_always_lock_free,
              "a handler reads them");

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() noexcept {
    gHolds = gHolds + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

EndingSignalsHeld::~EndingSignalsHeld() {
    // Keeps the compiler from moving the guarded changes below the decrement, where a handler
    // would no longer defer.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gHolds = gHolds - 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (gHolds != 0 || gDeferred == 0) return;
    const int signal = gDeferred;
    // Cleared before the raise, or the next hold to end would raise it again.
    gDeferred = 0;
    static_cast<void>(::raise(signal));
}

bool DeferEndingSignal(int signal) {
    if (gHolds == 0) return false;
    // A second signal during the same hold replaces the first; only the last is raised.
    gDeferred = signal;
    return true;
}

void SetHeldBytesWriter(HeldBytesWriter writer, void* context) {
    // The handler reads the context after the writer: a writer is never seen with another's context.
    gWriter.store(nullptr);
    gWriterContext.store(context);
    gWriter.store(writer);
}

bool HeldBytesWriterIs(const void* context) { return gWriter.load() != nullptr && gWriterContext.load() == context; }

void WriteHeldBytes() {
    const HeldBytesWriter writer = gWriter.load();
    if (writer != nullptr) writer(gWriterContext.load());
}

}  // namespace sift::platform::posix
