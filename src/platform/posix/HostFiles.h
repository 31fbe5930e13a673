// DOS file handles over host files: the handle table, the sharing rule and locks, and the
// read-ahead and write-behind buffers that serve the program's 512-byte calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "platform/Dos.h"
#include "platform/posix/HostErrors.h"
#include "platform/posix/UniqueFd.h"

namespace sift::platform::posix {

// Where a critical error met inside a file call goes: interrupt 24h of the platform. Told also
// before a read that may wait for its data (a pipe, a terminal), so that what the display holds is
// shown while the program waits.
class CriticalErrorSink {
public:
    virtual CriticalErrorAction OnHostCriticalError(const CriticalErrorInfo& info) = 0;
    virtual void BeforeReadThatMayWait() {}

protected:
    ~CriticalErrorSink() = default;
};

// One open handle.
struct HostFile {
    HostFile() = default;
    ~HostFile() { GiveBackReservation(); }
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    // Space reserved past the end of the file is freed again by cutting the file at its length.
    void GiveBackReservation();

    UniqueFd owned;  // empty for the standard handles, whose descriptors are never closed here
    int fd = -1;
    bool readable = false;
    bool writable = false;
    bool regular = false;          // a regular file: shared, locked, cut, written behind
    bool seekable = false;
    bool characterDevice = false;
    bool terminal = false;
    bool nullDevice = false;
    bool readAhead = false;        // reads are served from `buffer`
    bool writeBehind = false;      // writes may be held in `buffer`
    bool reserved = false;         // space was ever reserved beyond what was written
    std::uint16_t rawMode = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    // The host file offset; for a file that cannot seek, the count of bytes moved.
    std::int64_t hostPosition = 0;
    // The file-size limit of the process when the file was opened.
    std::int64_t sizeLimit = std::numeric_limits<std::int64_t>::max();

    // One buffer serves both directions: read-ahead is given up before a write, and what is held
    // for writing is written before a read.
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t readFill = 0;    // bytes read ahead
    std::size_t readIndex = 0;   // of which handed out
    std::size_t pending = 0;     // bytes held for writing, to go at hostPosition
    // Space in [hostPosition, reservedEnd) is known to be allocated, so holding bytes there cannot
    // lose them to a full disk.
    std::int64_t reservedEnd = 0;
    bool reserveUnsupported = false;

    [[nodiscard]] std::int64_t Position() const {
        return hostPosition - static_cast<std::int64_t>(readFill - readIndex) + static_cast<std::int64_t>(pending);
    }
};

class HostFiles {
public:
    // Small enough to stay in the processor's cache beside the program's own data: with larger ones
    // each host read and write copies slower per byte.
    static constexpr std::size_t kBufferSize = 64 * 1024;
    // How far ahead of the written bytes space is reserved for those the buffer will hold.
    static constexpr std::size_t kReserveWindow = 4 * 1024 * 1024;
    static constexpr std::size_t kHandleCount = 255;

    HostFiles(UniqueFd root, CriticalErrorSink& sink);
    ~HostFiles();
    HostFiles(const HostFiles&) = delete;
    HostFiles& operator=(const HostFiles&) = delete;

    [[nodiscard]] DosResult Open(const std::uint8_t* path, OpenAccess access);
    [[nodiscard]] DosResult Create(const std::uint8_t* path, std::uint16_t attribute);
    [[nodiscard]] DosResult Close(DosHandle handle);
    [[nodiscard]] DosResult Read(DosHandle handle, std::span<std::uint8_t> out);
    // The next `count` bytes a Read would hand out, when the read-ahead holds all of them.
    [[nodiscard]] std::span<const std::uint8_t> InputAtHand(DosHandle handle, std::size_t count) const;
    // Whether a Write of `count` bytes goes into the write-behind buffer, in space already reserved.
    [[nodiscard]] bool OutputCertain(DosHandle handle, std::size_t count) const;
    [[nodiscard]] DosResult Write(DosHandle handle, std::span<const std::uint8_t> bytes);
    [[nodiscard]] DosResult Seek(DosHandle handle, SeekOrigin origin, std::int64_t distance);
    [[nodiscard]] DosResult GetDeviceInformation(DosHandle handle);
    [[nodiscard]] DosResult SetDeviceInformation(DosHandle handle, std::uint16_t info);
    [[nodiscard]] std::uint16_t ExtendedError() const { return extendedError_; }
    // A call of the platform that failed outside the file table still sets the extended error.
    [[nodiscard]] DosResult Refuse(std::uint16_t error) { return Fail(error); }
    [[nodiscard]] bool IsOpen(DosHandle handle) const { return Find(handle) != nullptr; }

    // Closes every handle from 5 up, writing out what is held; failures are not reported, since
    // nothing is left to report them to.
    void CloseAll();

private:
    enum class FlushContext : std::uint8_t { writeCall, otherCall, quiet };
    // What Flush answers in a write call when the host refused bytes the buffer had accepted.
    static constexpr std::int64_t kSpaceLost = -1;

    struct HostRead {
        std::int64_t bytes = 0;  // 0 at the end, or when the handler ignored a failure
        bool failed = false;
        DosResult result;
    };

    [[nodiscard]] HostFile* Find(DosHandle handle) const {
        return handle < table_.size() ? table_[handle].get() : nullptr;
    }
    void AdoptStandardHandle(int fd);
    [[nodiscard]] DosResult OpenPath(const std::uint8_t* path, int flags, unsigned mode, bool writing, bool cut);
    [[nodiscard]] bool SharedInProcess(std::uint64_t device, std::uint64_t inode, bool writing) const;

    // Transfers (HostTransfer.cpp).
    [[nodiscard]] DosResult ReadAhead(HostFile& file, std::span<std::uint8_t> out);
    [[nodiscard]] DosResult ReadDirect(HostFile& file, std::span<std::uint8_t> out);
    [[nodiscard]] HostRead ReadHost(HostFile& file, std::uint8_t* to, std::size_t count);
    [[nodiscard]] DosResult WriteDirect(HostFile& file, std::span<const std::uint8_t> bytes);
    [[nodiscard]] DosResult Cut(HostFile& file);
    [[nodiscard]] DosResult Flush(HostFile& file, FlushContext context);
    [[nodiscard]] DosResult DropReadAhead(HostFile& file);
    [[nodiscard]] bool Accepts(HostFile& file, std::size_t count);

    // The answer of interrupt 24h to a critical error on `file` (none for an open).
    [[nodiscard]] CriticalErrorAction RaiseCritical(std::uint8_t code, const HostFile* file);
    [[nodiscard]] DosResult Fail(const HostFailure& failure);
    [[nodiscard]] DosResult Fail(std::uint16_t error) { return Fail(HostFailure{FailureKind::dosError, error, error, 0}); }

    UniqueFd root_;
    CriticalErrorSink& sink_;
    std::vector<std::unique_ptr<HostFile>> table_;
    // Records closed while a critical-error handler runs: a call on that handle may still be
    // waiting for the handler's answer, so they are freed at the next open or close.
    std::vector<std::unique_ptr<HostFile>> retired_;
    int raising_ = 0;
    std::uint64_t nullDevice_ = 0;
    std::uint16_t extendedError_ = 0;
};

}  // namespace sift::platform::posix
