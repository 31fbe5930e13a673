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
    // handle is freed even when the close fails, so it is never closed twice.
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

    // Not a DOS call, and a machine without read-ahead may keep the answer "none": the bytes that ReadFile(handle, a buffer of `count` bytes) would deliver if it
    // were the very next call, when the machine is certain of them (they are at hand and the call
    // cannot fail); an empty span when it is not, or when that read would deliver nothing. Makes no
    // call, changes nothing, and the span is valid until the next call of this machine.
    [[nodiscard]] virtual std::span<const std::uint8_t> InputAtHand(DosHandle /*handle*/, std::size_t /*count*/) {
        return {};
    }

    // Not a DOS call: true when WriteFile(handle, `count` bytes) made as the very next call is certain
    // to take all of them (no failure, no short write). Makes no call and changes nothing.
    [[nodiscard]] virtual bool OutputCertain(DosHandle /*handle*/, std::size_t /*count*/) { return false; }

    // Not a DOS call, and a machine may keep the answer "none": the input of `handle` as the machine
    // holds it in memory, from `behind` bytes before the first byte the next ReadFile would deliver
    // (bytes the reads before it delivered) on to as far as the machine holds it; an empty span when
    // it does not hold those `behind` bytes. Bytes past those are what the next reads will deliver
    // as long as they succeed. Makes no call and changes nothing. The span and its bytes stay valid
    // until a call of this machine other than ReadInPlace on `handle`, a write on another handle
    // (WriteCertain or WriteFile), a key read, and the calls that put text on the console or
    // standard output.
    [[nodiscard]] virtual std::span<const std::uint8_t> InputInMemory(DosHandle /*handle*/, std::size_t /*behind*/) {
        return {};
    }

    // Function 3Fh of `count` bytes, made only when it is certain to deliver all of them (the bytes
    // InputAtHand would give): true when made, the bytes left where InputInMemory shows them rather
    // than copied; false, with no call made, when it is not certain.
    [[nodiscard]] virtual bool ReadInPlace(DosHandle /*handle*/, std::size_t /*count*/) { return false; }

    // Function 40h with `bytes`, made only when it is certain to take all of them (OutputCertain):
    // true when made; false, with no call made, when it is not certain.
    [[nodiscard]] virtual bool WriteCertain(DosHandle /*handle*/, std::span<const std::uint8_t> /*bytes*/) {
        return false;
    }

    // Not one call but a sequence of `calls` of the two above, at most 64, in the order bit i of
    // `writes` gives: set, call i is WriteCertain(out, the next `count` bytes from `written`, which
    // the writes take one after another); clear, ReadInPlace(in, count). Each is made as that call
    // makes it, and the sequence stops before the first that is not certain: the number made. A
    // machine that can tell at once that all of them are certain may make them all together.
    // The writes among the first `calls` of such a sequence, as bits of `writes`.
    [[nodiscard]] static constexpr std::uint64_t WritesAmong(std::uint64_t writes, std::size_t calls) {
        return calls >= 64 ? writes : writes & ((std::uint64_t{1} << calls) - 1);
    }
    [[nodiscard]] virtual std::size_t InPlaceSequence(DosHandle in, DosHandle out, std::size_t count,
                                                      std::uint64_t writes, std::size_t calls,
                                                      const std::uint8_t* written) {
        std::size_t made = 0;
        for (; made < calls; ++made) {
            const bool certain =
                (writes >> made & 1u) != 0 ? WriteCertain(out, {written, count}) : ReadInPlace(in, count);
            if (!certain) break;
            if ((writes >> made & 1u) != 0) written += count;
        }
        return made;
    }

    // Not one call but `reads` of ReadInPlace(in, count) and `writes` of WriteCertain(out, the next
    // `count` bytes from `written`), in no order given: made all together, and true, only by a
    // machine to which their order makes no difference (it keeps no record of it) and which can
    // tell that every one of them is certain; false, with none made, otherwise.
    [[nodiscard]] virtual bool InPlaceInAnyOrder(DosHandle /*in*/, DosHandle /*out*/, std::size_t /*count*/,
                                                 std::size_t /*reads*/, std::size_t /*writes*/,
                                                 const std::uint8_t* /*written*/) {
        return false;
    }

    // Function 42h: value = the new position, from the start.
    [[nodiscard]] virtual DosResult SeekFile(DosHandle handle, SeekOrigin origin, std::int64_t distance) = 0;

    // Function 4400h: value = the device information word (deviceInfo bits).
    [[nodiscard]] virtual DosResult GetDeviceInformation(DosHandle handle) = 0;

    // Function 4401h: sets the device information word of a character device (raw mode).
    [[nodiscard]] virtual DosResult SetDeviceInformation(DosHandle handle, std::uint16_t info) = 0;

    // Function 59h: the extended error of the last failed call or of the critical error being
    // handled.
    [[nodiscard]] virtual std::uint16_t GetExtendedError() = 0;

    // Function 0Dh: writes out what the machine holds for the disks.
    virtual void ResetDisk() = 0;

    // Not a DOS call: memory of the program that a run reaches more of the longer it goes (the
    // string store's area, whose texts move up through it). A machine may make it present at once
    // when a long input begins; it changes no byte of it, and may do nothing.
    virtual void NoteRunMemory(std::span<std::uint8_t> /*memory*/) {}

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
