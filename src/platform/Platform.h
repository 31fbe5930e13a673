// The one door between the system and the machine: the DOS services the system calls and the PC it
// runs on. Everything above this header reaches files, the console and the display only through it.
//
// Two machines stand behind it: the host (POSIX files, the terminal) and the simulated machine of the
// tests (in-memory drives, scripted keys, injected faults). Both carry the same VirtualPc.
#pragma once

#include <cstdint>
#include <span>

#include "platform/Dos.h"
#include "platform/VirtualPc.h"

namespace sift::platform {

class Platform {
public:
    explicit Platform(const PcConfig& pc) : pc_(pc) {}
    virtual ~Platform() = default;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // --- Process services -------------------------------------------------------------------

    // Function 30h.
    [[nodiscard]] virtual DosVersion GetVersion() = 0;

    // Bytes the loader granted beyond the program's image.
    [[nodiscard]] virtual std::uint32_t MemoryGranted() { return 0x90000; }

    // Starts the floating-point support; false when it cannot be loaded.
    [[nodiscard]] virtual bool StartFloatingPointSupport() { return true; }

    // The termination call of DOS 1, which carries no exit code.
    virtual void EndProcessWithoutCode() { EndProcess(0); }

    // Function 4Ah on the program's own block: keep `bytes` of memory beyond the image. Fails with
    // error 8 (insufficient memory) when the block cannot be kept at that size.
    [[nodiscard]] virtual DosResult ResizeMemory(std::uint32_t bytes) = 0;

    // Function 33h: the break-checking setting. Off means a break key press is not acted upon.
    [[nodiscard]] virtual bool GetBreakChecking() = 0;
    virtual void SetBreakChecking(bool on) = 0;

    // Function 06h with a character: written unbuffered, without a break check. On the console it
    // goes to the display as a teletype; otherwise to standard output in order with handle 1.
    virtual void DirectConsoleOutput(std::uint8_t character) = 0;

    // Function 0Ch with 08h: every key typed so far is discarded, then one key is awaited and read
    // without echo. A key that sends several bytes counts as one.
    virtual void DiscardKeysAndWaitForKey() = 0;

    // One idle step of the pause before the prompt.
    virtual void IdleStep() {}

    // Function 4Ch: the process ends with this exit code. The implementation hands back everything it
    // took from the host (terminal modes, buffered output); the caller then returns the code from main.
    virtual void EndProcess(std::uint8_t exitCode) = 0;

    // --- File services (all results in DOS terms) ----------------------------------------------

    // Function 19h: the current drive, 0 for A:.
    [[nodiscard]] virtual std::uint8_t GetCurrentDrive() = 0;

    // Function 47h: the current directory of a drive (0 = current drive, 1 = A:, ...), without drive
    // or leading backslash, ended by a zero byte; empty for the root. Error 15 for a drive DOS refuses.
    [[nodiscard]] virtual DosResult GetCurrentDirectory(std::uint8_t drive, std::span<std::uint8_t, 64> out) = 0;

    // Function 3Dh: opens an existing file by its full path (zero-ended). value = the handle.
    [[nodiscard]] virtual DosResult OpenFile(const std::uint8_t* path, OpenAccess access) = 0;

    // Function 3Ch: creates (or cuts to zero) a file and opens it for reading and writing.
    [[nodiscard]] virtual DosResult CreateFile(const std::uint8_t* path, std::uint16_t attribute) = 0;

    // Function 3Eh.
    [[nodiscard]] virtual DosResult CloseFile(DosHandle handle) = 0;

    // Function 3Fh: value = bytes read, 0 at the end of the file.
    [[nodiscard]] virtual DosResult ReadFile(DosHandle handle, std::span<std::uint8_t> buffer) = 0;

    // Function 40h: value = bytes written; fewer than asked means the disk is full. A count of zero
    // cuts a disk file at the current position.
    [[nodiscard]] virtual DosResult WriteFile(DosHandle handle, std::span<const std::uint8_t> bytes) = 0;

    // Function 40h once for each byte, one byte a call, every result ignored: how text goes to a
    // standard output that is not the console. A machine that can take the bytes at once may.
    virtual void WriteEachByte(DosHandle handle, std::span<const std::uint8_t> bytes) {
        for (const std::uint8_t& b : bytes) {
            (void)WriteFile(handle, std::span<const std::uint8_t>(&b, 1));  // a byte not taken is lost
        }
    }

    // Not a DOS call: the bytes that ReadFile(handle, a buffer of `count` bytes) would deliver if it
    // were the very next call, when the machine is certain of them (they are at hand and the call
    // cannot fail); an empty span when it is not, or when that read would deliver nothing. Makes no
    // call, changes nothing, and the span is valid until the next call of this machine.
    [[nodiscard]] virtual std::span<const std::uint8_t> InputAtHand(DosHandle /*handle*/, std::size_t /*count*/) {
        return {};
    }

    // Not a DOS call: true when WriteFile(handle, `count` bytes) made as the very next call is certain
    // to take all of them (no failure, no short write). Makes no call and changes nothing.
    [[nodiscard]] virtual bool OutputCertain(DosHandle /*handle*/, std::size_t /*count*/) { return false; }

    // Function 42h: value = the new position.
    [[nodiscard]] virtual DosResult SeekFile(DosHandle handle, SeekOrigin origin, std::int64_t distance) = 0;

    // Function 4400h: value = the device information word.
    [[nodiscard]] virtual DosResult GetDeviceInformation(DosHandle handle) = 0;

    // Function 4401h: sets the device information word of a character device (raw mode).
    [[nodiscard]] virtual DosResult SetDeviceInformation(DosHandle handle, std::uint16_t info) = 0;

    // Function 59h: the extended error of the last failed call.
    [[nodiscard]] virtual std::uint16_t GetExtendedError() = 0;

    // Function 0Dh.
    virtual void ResetDisk() = 0;

    // --- Interrupt 24h ------------------------------------------------------------------------

    // Installs the program's critical-error handler and gives back the one it replaces.
    CriticalErrorHandler* SetCriticalErrorHandler(CriticalErrorHandler* handler) {
        CriticalErrorHandler* previous = criticalErrorHandler_;
        criticalErrorHandler_ = handler;
        return previous;
    }

    // --- The PC -------------------------------------------------------------------------------

    [[nodiscard]] VirtualPc& Pc() { return pc_; }

    // Brings the shown display up to date on whatever shows it (nothing on a headless machine).
    virtual void PresentDisplay() {}

protected:
    // Called by an implementation inside a DOS call that meets a critical error. The handler may
    // throw, abandoning the call; without a handler the call fails.
    CriticalErrorAction RaiseCriticalError(const CriticalErrorInfo& info) {
        if (criticalErrorHandler_ == nullptr) return CriticalErrorAction::fail;
        return criticalErrorHandler_->OnCriticalError(info);
    }

private:
    VirtualPc pc_;
    CriticalErrorHandler* criticalErrorHandler_ = nullptr;
};

}  // namespace sift::platform
