// The host's part of the DOS file services over POSIX files: the sharing rule and locks, and the
// read-ahead and write-behind buffers that serve the program's 512-byte calls. The handle table and
// the rules of DOS on it are the platform's (DosFiles).
#pragma once

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <span>

#include "platform/CriticalErrors.h"
#include "platform/Dos.h"
#include "platform/DosFiles.h"
#include "platform/posix/Descriptor.h"
#include "platform/posix/EndingSignals.h"
#include "platform/posix/HostErrors.h"
#include "platform/posix/Retry.h"

namespace sift::platform::posix {

// One handle of the table, open or free: what DOS knows of it, and the host file behind it.
struct HostFile : DosFile {
    // Space reserved past the end of the file is freed again by cutting the file at its length.
    void GiveBackReservation();

    Descriptor fd;                    // borrowed for the standard handles, which are never closed here
    bool regular = false;             // a regular file: shared, locked, cut, written behind
    bool readAhead = false;           // reads are served from `buffer`
    bool writeBehind = false;         // writes may be held in `buffer`
    bool holdsLines = false;          // a terminal: its writes are held in `buffer` up to a line's end
    bool reserving = false;           // space can be reserved ahead, and the file system keeps its word
    bool reservedAsExpected = false;  // the last reservation stopped at the end the file was expected to have
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    // The host file offset; for a file that cannot seek, the count of bytes moved.
    std::int64_t hostPosition = 0;
    // The file-size limit of the process when the file was opened.
    std::int64_t sizeLimit = std::numeric_limits<std::int64_t>::max();
    // A regular file's length when it was opened, and the unit its space is allocated in.
    std::int64_t lengthAtOpen = 0;
    std::int64_t blockSize = 4096;

    // One buffer of the pool serves both directions: read-ahead is given up before a write, and
    // what is held for writing is written before a read. None for a file read and written as it
    // comes.
    std::uint8_t* buffer = nullptr;
    std::size_t readFill = 0;   // bytes read ahead
    std::size_t readSize = 0;   // how many a refill asks for: the buffer, or less for a short file
    std::size_t readIndex = 0;  // of which handed out
    std::size_t pending = 0;    // bytes held for writing, to go at hostPosition
    // The host's answer to a write of held bytes made where no call could be told of its failure
    // (ReturnLoans): the next write of them is answered so, and the bytes it did not take are held
    // on. `heldError` 0: the host wrote nothing and gave no error.
    bool heldFailed = false;
    int heldError = 0;
    bool borrowed = false;  // has held bytes as loans (HostFiles::Borrow)
    // Space in [hostPosition, reservedEnd) is known to be allocated, so holding bytes there cannot
    // lose them to a full disk.
    std::int64_t reservedEnd = 0;
    // The furthest any reservation reached, until a cut frees what lies past it; 0 when there is
    // nothing to give back at close.
    std::int64_t reservedTo = 0;

    [[nodiscard]] std::int64_t Position() const {
        return hostPosition - static_cast<std::int64_t>(readFill - readIndex) + static_cast<std::int64_t>(pending);
    }
};

class HostFiles final : public DosFiles<HostFile, EndingSignalsHeld> {
public:
    // Large enough that few runs of lines read in place end at a buffer's edge and few host calls
    // are made, small enough to stay in the processor's cache beside the program's own data (timed
    // on the 200 MB nodelist against 64 and 256 KB: 128 KB gave the shortest runs).
    static constexpr std::size_t kBufferSize = 128 * 1024;
    // A short file is read ahead in pieces of half that: its buffer's pages cost more than the host
    // calls that pieces of a whole buffer would save (the real nodelist 40 to 65 us faster, on
    // tmpfs and ext4, than with 128 KB; 32 KB gained less, 16 KB nothing).
    static constexpr std::size_t kShortReadAhead = 64 * 1024;
    static constexpr std::int64_t kShortFile = 512 * 1024;
    // Buffers taken at start; a file opened while all are in use is read and written as it comes.
    // The program has at most two files open at once.
    static constexpr std::size_t kBufferCount = 4;
    // The space reserved ahead grows with the file, as much again as it holds, from 256 KB up to
    // the bound, so that a long output costs few calls and a short one little space (on tmpfs
    // reserving means clearing pages; on ext4 each call costs about as much whatever its size).
    // Near the end the file is expected to have, a reservation goes to it (Reserve).
    static constexpr std::int64_t kReserveWindowMin = 256 * 1024;
    static constexpr std::int64_t kReserveWindowMax = 4 * 1024 * 1024;
    // The buffers' pool, one mapping.
    static constexpr std::size_t kPoolBytes = kBufferCount * kBufferSize;
    // All the memory the file services take, at start.
    static constexpr std::size_t kMemoryBytes = kHandleCount * sizeof(HostFile) + kPoolBytes;

    // Takes all the memory the file services will use (the table and the buffers): they allocate
    // nothing later. Throws std::bad_alloc when it is not there.
    HostFiles(Descriptor root, CriticalErrorSink& sink);
    ~HostFiles() override;
    HostFiles(const HostFiles&) = delete;
    HostFiles& operator=(const HostFiles&) = delete;

    // The next `count` bytes a Read would hand out, when the read-ahead holds all of them.
    [[nodiscard]] std::span<const std::uint8_t> InputAtHand(DosHandle handle, std::size_t count) const;
    // Whether a Write of `count` bytes goes into the write-behind buffer, in space already reserved.
    [[nodiscard]] bool OutputCertain(DosHandle handle, std::size_t count) const;
    // The read-ahead from `behind` bytes before the next byte a Read would hand out to its end, when
    // it still holds those bytes.
    [[nodiscard]] std::span<const std::uint8_t> InputInMemory(DosHandle handle, std::size_t behind) const;
    // Hands out the next `count` bytes of the read-ahead without a copy, when it holds all of them (as
    // InputAtHand promises); false, with nothing changed, when it does not.
    [[nodiscard]] bool ConsumeReadAhead(DosHandle handle, std::size_t count);
    // Holds `bytes` for writing when OutputCertain(handle, bytes.size()) holds; false, with nothing
    // changed, when it does not. Bytes that stand in another file's read-ahead stay there until
    // it is to change, and are written from there (a loan).
    [[nodiscard]] bool HoldIfCertain(DosHandle handle, std::span<const std::uint8_t> bytes);

    // Memory that a long run reaches all of (at most kLongRunPieces pieces): made present together
    // with the read-ahead of the first input read a whole buffer at a time (a file longer than
    // kShortFile, a pipe), in one call a piece rather than a fault a page, so that every long run
    // holds the same memory from its start. A short input leaves it to be touched as reached.
    void PresentWithLongInput(std::span<std::uint8_t> memory);
    static constexpr std::size_t kLongRunPieces = 4;

    // From the handler of a signal that ends the process: writes what every file holds, copied and
    // lent, with async-signal-safe calls only. What is held is changed only while the ending
    // signals are held off (EndingSignalsHeld), so it is whole here: the bytes of the DOS writes
    // that returned, and on the in-place path those of the writes made there.
    void WriteOutHeld() const;

private:
    enum class FlushContext : std::uint8_t { writeCall, otherCall, quiet };

    // How a flush of the held bytes ended.
    enum class Flushed : std::uint8_t {
        written,    // every held byte reached the host, or the handler let the failure go
        spaceLost,  // the host refused held bytes for want of space that had been reserved
        failed,     // the call fails with the result given
    };
    struct FlushResult {
        Flushed outcome = Flushed::written;
        DosResult result;
    };

    // How a host call ended once every critical error met on the way had its answer.
    enum class Outcome : std::uint8_t {
        done,     // `value` is what the host call returned
        refused,  // a failure that is no critical error, for the caller to read: `failure`
        ignored,  // the handler let a critical error go
        failed,   // the DOS call fails with `result`
    };
    struct Attempted {
        Outcome outcome = Outcome::done;
        std::int64_t value = 0;
        HostFailure failure;
        DosResult result;
        int error = 0;  // errno of the failure
    };

    // The host operations of the file services. `path` is opened as DOS gives it, upper case: the
    // host finds it without case (HostPaths).
    [[nodiscard]] DosResult OpenOnHost(std::span<const std::uint8_t> path, const OpenRequest& request,
                                       HostFile& opened) override;
    void EquipRecord(HostFile& opened) override;
    [[nodiscard]] DosResult CloseOnHost(HostFile& file) override;
    void WriteOutQuietly(HostFile& file) override;
    // Gives back the loans and the space reserved, and closes the descriptor (its failure not
    // looked at).
    void LetGoOfHost(HostFile& file) override;
    void FreeRecord(HostFile& file) override;
    [[nodiscard]] DosResult ReadFromHost(HostFile& file, std::span<std::uint8_t> out) override;
    [[nodiscard]] DosResult WriteToHost(HostFile& file, std::span<const std::uint8_t> bytes) override;
    // The zero-byte write: a disk file ends at the current position; a FIFO or a device cannot be cut.
    [[nodiscard]] DosResult CutOnHost(HostFile& file) override;
    [[nodiscard]] DosResult SeekOnHost(HostFile& file, SeekOrigin origin, std::int64_t distance) override;

    void AdoptStandardHandle(int fd);
    [[nodiscard]] bool SharedInProcess(std::uint64_t device, std::uint64_t inode, bool writing) const;
    [[nodiscard]] DosResult Lock(HostFile& file, bool writing);
    [[nodiscard]] std::uint8_t* TakeBuffer();

    // The host call `call`, made again after a retry answer; `file` is null for an open.
    template <typename Call>
    [[nodiscard]] Attempted Attempt(HostFile* file, HostCall kind, Call&& call);

    // Transfers (HostTransfer.cpp).
    [[nodiscard]] DosResult ReadAhead(HostFile& file, std::span<std::uint8_t> out);
    [[nodiscard]] DosResult ReadDirect(HostFile& file, std::span<std::uint8_t> out);
    [[nodiscard]] Attempted ReadHost(HostFile& file, std::uint8_t* to, std::size_t count);
    [[nodiscard]] DosResult WriteDirect(HostFile& file, std::span<const std::uint8_t> bytes);
    // A terminal takes each line whole, its CR LF with it: the bytes of the DOS writes are
    // held up to the line feed (or a full buffer), and written at the write of that byte.
    [[nodiscard]] DosResult HoldLine(HostFile& file, std::span<const std::uint8_t> bytes);
    // Writes what a terminal holds; `asked` of it came with the call made now, which a
    // short write makes short.
    [[nodiscard]] DosResult WriteHeldLine(HostFile& file, std::size_t asked);
    [[nodiscard]] FlushResult Flush(HostFile& file, FlushContext context);
    [[nodiscard]] DosResult DropReadAhead(HostFile& file);
    [[nodiscard]] bool Accepts(HostFile& file, std::size_t count);
    // How many more bytes the write-behind buffer takes. Past the loans, held bytes end at the next
    // multiple of its size in the file, so that its writes start and end there from the second on.
    [[nodiscard]] static std::size_t Room(const HostFile& file) {
        constexpr auto kSize = static_cast<std::int64_t>(kBufferSize);
        const std::int64_t end = file.hostPosition < kLoansWithin ? kSize : kSize - file.hostPosition % kSize;
        return static_cast<std::size_t>(std::max<std::int64_t>(0, end - static_cast<std::int64_t>(file.pending)));
    }
    // Bytes Accepts took into the write-behind buffer.
    void Hold(HostFile& file, std::span<const std::uint8_t> bytes);
    // The buffer's pages made present in one call rather than one fault each as the first read or
    // write reaches them (2 against 3.5 us a page here); a kernel without the call leaves them to
    // the faults.
    void MakePresent(const HostFile& file, std::size_t bytes = kBufferSize);
    // The first input read a whole buffer at a time: the memory told of in PresentWithLongInput is
    // made present, and what is told of later at once.
    void BeginLongRun();
    // The buffer of the pool that `file` has.
    [[nodiscard]] std::size_t Slot(const HostFile& file) const {
        return static_cast<std::size_t>(file.buffer - buffers_.get()) / kBufferSize;
    }

    // Held bytes that stay in another file's read-ahead (the lender's) until it is to change: the
    // `count` bytes held from `at` are at `from`. One file borrows at a time, from one lender.
    struct Loan {
        std::size_t at = 0;
        const std::uint8_t* from = nullptr;
        std::size_t count = 0;
    };
    static constexpr std::size_t kLoanCount = 64;
    // Holds `bytes` as a loan, when they stand in the read-ahead of another open file and the
    // table has room; false, with nothing changed, otherwise.
    [[nodiscard]] bool Borrow(HostFile& file, std::span<const std::uint8_t> bytes);
    // The open file other than `file` whose read-ahead holds all of `bytes`, or null.
    [[nodiscard]] const HostFile* Lender(const HostFile& file, std::span<const std::uint8_t> bytes) const;
    // Before the lender's buffer changes or is given up: the borrower's held bytes are written
    // (WriteLoans).
    void ReturnLoans(const HostFile& lender);
    // Loans are taken for a file expected to stay short (ExpectedEnd). They are written when the
    // lender's buffer is refilled, where the held bytes end, and the next write starts there; a
    // file system that caches in large folios (ext4 here) takes such writes more slowly than ones
    // that start and end at a multiple of the buffer's size, by about 20 us for each of 128 KB.
    // What loans save is the copy (5 us for 128 KB) and, where they are all the file's writes, the
    // write-behind buffer's pages (2 to 3.5 us each here, 64 to 110 us for all): more than those
    // writes cost for an output of up to four buffers.
    static constexpr std::int64_t kLoansWithin = 512 * 1024;
    // Whether the file, once `count` bytes more are held, is still expected to end within that.
    [[nodiscard]] bool LoansExpected(const HostFile& file, std::size_t count) const;
    // Writes the borrower's held bytes, loans and all, in as few host calls as it takes, and ends
    // the loans: what is not written is copied into the buffer and held on, from its start. Where
    // the host fails a write its answer is kept for the next write of the held bytes (heldFailed);
    // no critical error is raised here.
    void WriteLoans(HostFile& file);
    // Hands `part(from, count)` the file's held bytes in order, no empty part: the loans, when it
    // is the borrower, and between them what was copied into its buffer. Safe in a signal handler.
    template <typename Part>
    void ForEachHeldPart(const HostFile& file, Part&& part) const {
        std::size_t at = 0;
        if (borrower_ == &file) {
            for (std::size_t i = 0; i < loanCount_; ++i) {
                const Loan& loan = loans_[i];
                if (loan.at > at) part(file.buffer + at, loan.at - at);
                if (loan.count != 0) part(loan.from, loan.count);
                at = loan.at + loan.count;
            }
        }
        if (file.pending > at) part(file.buffer + at, file.pending - at);
    }
    // Reserves space for the file to reach `needed` bytes and more; false when the host has none.
    [[nodiscard]] bool Reserve(HostFile& file, std::int64_t needed);
    // Where a file being written ends, once `needed` bytes long, if it then takes what the files
    // open only for reading have left and what the program holds between its reads and its
    // writes (a block read and a block not yet written), rounded up to a whole block; the largest
    // offset when no regular file is open only for reading.
    [[nodiscard]] std::int64_t ExpectedEnd(const HostFile& file, std::int64_t needed) const;
    static constexpr std::int64_t kHeldByTheProgram = 2 * 512;

    Descriptor root_;
    // Mapped on their own, so page-aligned (the kernel copies into and out of them fastest at that
    // alignment) with no page of the heap's bookkeeping in front of them.
    struct Unmap {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t[], Unmap> buffers_;
    bool bufferTaken_[kBufferCount] = {};
    std::size_t present_[kBufferCount] = {};  // how far its pages were made present
    std::array<std::span<std::uint8_t>, kLongRunPieces> longRunMemory_{};
    std::size_t longRunPieces_ = 0;
    bool longRunSeen_ = false;
    HostFile* borrower_ = nullptr;
    const HostFile* lender_ = nullptr;
    std::array<Loan, kLoanCount> loans_{};
    std::size_t loanCount_ = 0;
    std::uint64_t nullDevice_ = 0;
};

// The one loop that puts a critical error to the handler and acts on its answer.
template <typename Call>
HostFiles::Attempted HostFiles::Attempt(HostFile* file, HostCall kind, Call&& call) {
    for (;;) {
        const auto got = RetryAfterSignal(call);
        if (got >= 0) return {Outcome::done, static_cast<std::int64_t>(got), {}, {}, 0};
        const int error = errno;
        const HostFailure failure = TranslateErrno(error, kind);
        if (failure.kind != FailureKind::critical) return {Outcome::refused, 0, failure, {}, error};
        const CriticalErrorAction action = RaiseCritical(failure.critical, file);
        // A handler that closed the handle leaves nothing to do again.
        if (file != nullptr && !file->fd.Open()) {
            return {Outcome::failed, 0, failure, Fail(dosError::kInvalidHandle), error};
        }
        if (action == CriticalErrorAction::retry) continue;
        if (action == CriticalErrorAction::ignore) return {Outcome::ignored, 0, failure, {}, error};
        return {Outcome::failed, 0, failure, Fail(failure), error};
    }
}

}  // namespace sift::platform::posix
