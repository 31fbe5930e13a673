// The one door between the system and the machine: the DOS services the system calls and the PC it
// runs on. Everything above this header reaches files, the console and the display only through it.
//
// Three machines stand behind it: the POSIX host (files, the terminal), the Windows host (files, the
// console) and the simulated machine of the tests (in-memory drives, scripted keys, injected
// faults). All carry the same VirtualPc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/Dos.h"
#include "platform/VirtualPc.h"

namespace sift::platform {

class InPlaceTransfers;  // platform/InPlaceTransfers.h

// Every service a machine provides is pure virtual here, with its rule on its declaration. Results
// are in DOS terms (DosResult: an error code, or a value). Handles 0 to 4 belong to the machine and
// are never closed by the program; a handle that OpenFile or CreateFile gives back belongs to the
// caller, who closes it once. Paths are full DOS paths ("C:\DIR\FILE.EXT"), upper case, given
// as their characters without a zero byte, at most kMaxFullPath of them.
class Platform {
public:
    explicit Platform(const PcConfig& pc) : pc_(pc) {}
    virtual ~Platform() = default;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // --- Process services -------------------------------------------------------------------

    // Function 30h. A version of 3 or later has the extended error (function 59h).
    [[nodiscard]] virtual DosVersion GetVersion() = 0;

    // Bytes the loader granted beyond the program's image.
    [[nodiscard]] virtual std::uint32_t MemoryGranted() = 0;

    // Starts the floating-point support; false when it cannot be loaded.
    [[nodiscard]] virtual bool StartFloatingPointSupport() = 0;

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
    // without echo. A key that sends several bytes counts as one. The display is brought up to date
    // before the wait.
    virtual void DiscardKeysAndWaitForKey() = 0;

    // One idle step of the pause before the prompt; a machine may sleep or do nothing.
    virtual void IdleStep() = 0;

    // Function 4Ch: the process ends with this exit code. The machine hands back everything it took
    // from the host (terminal modes, buffered output); the caller then returns the code from main.
    virtual void EndProcess(std::uint8_t exitCode) = 0;

    // The termination call of DOS 1, which carries no exit code: ends as EndProcess(0) does.
    virtual void EndProcessWithoutCode() = 0;

    // --- File services ------------------------------------------------------------------------
    // A failing call sets the extended error (function 59h), as does a critical error: 19 + its code.

    // Function 19h: the current drive, 0 for A:.
    [[nodiscard]] virtual std::uint8_t GetCurrentDrive() = 0;

    // Function 47h: the current directory of a drive (0 = current drive, 1 = A:, ...), without drive
    // or leading backslash, ended by a zero byte within the 64 bytes; empty for the root. Error 15
    // for a drive DOS refuses.
    [[nodiscard]] virtual DosResult GetCurrentDirectory(std::uint8_t drive, std::span<std::uint8_t, 64> out) = 0;

    // Function 3Dh: opens an existing file or device. value = the handle, 5 or more. Error 2 when the
    // file is not there, 3 when a directory of its path is not, 4 when no handle is free, 5 when it
    // is a directory, read-only for writing, or shared against the rule (extended error 32).
    [[nodiscard]] virtual DosResult OpenFile(std::span<const std::uint8_t> path, OpenAccess access) = 0;

    // Function 3Ch: creates a file, or cuts an existing one to zero, and opens it for reading and
    // writing. value = the handle. Errors as OpenFile; a full directory is error 5 with extended
    // error 82.
    [[nodiscard]] virtual DosResult CreateFile(std::span<const std::uint8_t> path, std::uint16_t attribute) = 0;

    // Function 3Eh: every byte a write accepted reaches the file before the close succeeds. The
    // handle is freed even when the close fails, so it is never closed twice. A handle closed while
    // the critical-error handler runs, or whose close began before it, is not given out again by an
    // open or create until no handler runs: a call on it may still wait for the handler's answer.
    [[nodiscard]] virtual DosResult CloseFile(DosHandle handle) = 0;

    // Function 3Fh: value = bytes read, at most buffer.size(), 0 at the end of the file. A disk file
    // gives fewer than asked only at its end; a device, pipe or FIFO gives what is there (at least
    // one byte) and may give fewer before its end.
    [[nodiscard]] virtual DosResult ReadFile(DosHandle handle, std::span<std::uint8_t> buffer) = 0;

    // Function 40h: value = bytes written; fewer than asked (and no error) means the disk is full or
    // the file at its size limit, and the file holds exactly the bytes accepted. A count of zero cuts
    // a disk file at the current position and does nothing to a file that cannot be cut.
    [[nodiscard]] virtual DosResult WriteFile(DosHandle handle, std::span<const std::uint8_t> bytes) = 0;

    // Function 40h once for each byte, one byte a call, every result ignored: how text goes to a
    // standard output that is not the console. A machine that can take the bytes at once may, as
    // long as the order with every other path to standard output is kept.
    virtual void WriteEachByte(DosHandle handle, std::span<const std::uint8_t> bytes) = 0;

    // Function 42h: value = the new position, from the start. A handle that cannot be positioned (a
    // pipe, a FIFO, a device) moves nowhere: the call succeeds with the count of bytes its reads and
    // writes have passed through it.
    [[nodiscard]] virtual DosResult SeekFile(DosHandle handle, SeekOrigin origin, std::int64_t distance) = 0;

    // Function 4400h: value = the device information word (deviceInfo bits).
    [[nodiscard]] virtual DosResult GetDeviceInformation(DosHandle handle) = 0;

    // Function 4401h: sets the device information word of a character device (raw mode).
    [[nodiscard]] virtual DosResult SetDeviceInformation(DosHandle handle, std::uint16_t info) = 0;

    // Function 59h: the extended error of the last failed call or of the critical error being
    // handled.
    [[nodiscard]] virtual std::uint16_t GetExtendedError() = 0;

    // Function 0Dh: writes out what the machine holds for the disks in buffers of its own. Bytes it
    // holds behind for a file still open, in room certain to take them, may stay held until the
    // close, as DOS tells a file's new size only at the close.
    virtual void ResetDisk() = 0;

    // --- Beside the DOS calls ---------------------------------------------------------------

    // Transfers in place on the files this machine holds in memory, or nullptr on a machine that
    // has none; the same answer for the whole life of the machine.
    [[nodiscard]] virtual InPlaceTransfers* InPlace() = 0;

    // --- Interrupt 24h ------------------------------------------------------------------------

    // Installs the program's critical-error handler and gives back the one it replaces.
    CriticalErrorHandler* SetCriticalErrorHandler(CriticalErrorHandler* handler) {
        CriticalErrorHandler* previous = criticalErrorHandler_;
        criticalErrorHandler_ = handler;
        return previous;
    }

    // --- The PC -------------------------------------------------------------------------------

    [[nodiscard]] VirtualPc& Pc() { return pc_; }

    // Brings the shown display up to date on whatever shows it; nothing on a headless machine.
    virtual void PresentDisplay() = 0;

protected:
    // WriteEachByte as DOS does it: a WriteFile call per byte.
    void WriteOneByteACall(DosHandle handle, std::span<const std::uint8_t> bytes) {
        for (const std::uint8_t& b : bytes) {
            (void)WriteFile(handle, std::span<const std::uint8_t>(&b, 1));  // a byte not taken is lost
        }
    }

    // Called by a machine inside a DOS call that meets a critical error, after it has set the
    // extended error to ExtendedErrorOfCritical(info.code). The handler may throw, abandoning the
    // call; without a handler the call fails.
    CriticalErrorAction RaiseCriticalError(const CriticalErrorInfo& info) {
        if (criticalErrorHandler_ == nullptr) return CriticalErrorAction::fail;
        return criticalErrorHandler_->OnCriticalError(info);
    }

private:
    VirtualPc pc_;
    CriticalErrorHandler* criticalErrorHandler_ = nullptr;
};

}  // namespace sift::platform
