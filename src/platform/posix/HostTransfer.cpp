// Reads, writes, seeks and cuts on open handles, with the read-ahead and write-behind buffers.
//
// Write-behind keeps three promises: every byte a write call accepted reaches the file by the
// close; a full disk or the file-size limit shows as a short write at a write call, never as a
// loss; and the file then holds exactly the bytes accepted. A byte is held in the buffer only when
// the space it will occupy is already allocated (fallocate, keeping the size, and seen allocated
// afterwards) and lies below the file-size limit; otherwise what is held is written and the call's
// bytes go straight to the host, whose short count is then the call's answer.
//
// Held bytes that stand in another file's read-ahead, as those of a copied run of lines do, are not
// copied: they are lent, and written from there before that buffer changes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/EndingSignals.h"
#include "platform/posix/HostFiles.h"
#include "platform/posix/Retry.h"

namespace sift::platform::posix {
namespace {

std::int64_t Signed(std::size_t count) { return static_cast<std::int64_t>(count); }

constexpr std::int64_t kStatBlock = 512;  // the unit of st_blocks

bool OutOfSpace(int error) { return error == ENOSPC || error == EDQUOT; }

std::int64_t RoundedUp(std::int64_t bytes, std::int64_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

void HostFile::GiveBackReservation() {
    const std::int64_t reachedTo = reservedTo;
    if (reachedTo == 0 || !fd.Open()) return;
    reservedTo = 0;
    struct stat st {};
    if (RetryAfterSignal([&] { return ::fstat(fd.Get(), &st); }) != 0) return;
    // Nothing to give back when no reservation reached past the block the file ends in.
    if (RoundedUp(reachedTo, blockSize) <= RoundedUp(static_cast<std::int64_t>(st.st_size), blockSize)) return;
    // The same length again: the file keeps every byte and loses the blocks past its end.
    static_cast<void>(RetryAfterSignal([&] { return ::ftruncate(fd.Get(), st.st_size); }));  // only space is at stake
}

DosResult HostFiles::ReadFromHost(HostFile& file, std::span<std::uint8_t> out) {
    if (file.pending > 0 && file.holdsLines) {
        const DosResult written = WriteHeldLine(file, 0);
        if (!written.Ok()) return written;
    } else if (file.pending > 0) {
        const FlushResult flushed = Flush(file, FlushContext::otherCall);
        if (flushed.outcome == Flushed::failed) return flushed.result;
    }
    return file.readAhead ? ReadAhead(file, out) : ReadDirect(file, out);
}

// A read the read-ahead meets whole makes no host call, so it cannot fail.
std::span<const std::uint8_t> HostFiles::InputAtHand(DosHandle handle, std::size_t count) const {
    const HostFile* file = Find(handle);
    if (file == nullptr || !file->readable || !file->readAhead || file->pending > 0) return {};
    if (count == 0 || file->readFill - file->readIndex < count) return {};
    return {file->buffer + file->readIndex, count};
}

// Such a write makes no host call, so it cannot fail.
bool HostFiles::OutputCertain(DosHandle handle, std::size_t count) const {
    const HostFile* file = Find(handle);
    if (file == nullptr || !file->writable || !file->writeBehind || file->readFill > 0 || count == 0) return false;
    if (file->buffer == nullptr || count > Room(*file)) return false;
    const std::int64_t end = file->hostPosition + Signed(file->pending + count);
    return end <= file->reservedEnd && end <= file->sizeLimit;
}

std::span<const std::uint8_t> HostFiles::InputInMemory(DosHandle handle, std::size_t behind) const {
    const HostFile* file = Find(handle);
    if (file == nullptr || !file->readable || !file->readAhead || file->pending > 0 || file->readIndex < behind)
        return {};
    return {file->buffer + file->readIndex - behind, file->readFill - file->readIndex + behind};
}

bool HostFiles::ConsumeReadAhead(DosHandle handle, std::size_t count) {
    if (InputAtHand(handle, count).size() != count) return false;
    Find(handle)->readIndex += count;
    return true;
}

// What Write does with bytes that go into the buffer, without the paths for those that do not.
bool HostFiles::HoldIfCertain(DosHandle handle, std::span<const std::uint8_t> bytes) {
    if (!OutputCertain(handle, bytes.size())) return false;
    HostFile& file = *Find(handle);
    const EndingSignalsHeld held;
    if (!Borrow(file, bytes)) Hold(file, bytes);
    return true;
}

void HostFiles::Hold(HostFile& file, std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kBufferSize - file.pending) std::abort();  // Room keeps held bytes within the buffer
    // The buffer of a file that takes no loans fills up: its pages are made present at once.
    if (!file.borrowed && present_[Slot(file)] < kBufferSize && !LoansExpected(file, bytes.size())) MakePresent(file);
    std::memcpy(file.buffer + file.pending, bytes.data(), bytes.size());
    file.pending += bytes.size();
}

const HostFile* HostFiles::Lender(const HostFile& file, std::span<const std::uint8_t> bytes) const {
    const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
    const auto pool = reinterpret_cast<std::uintptr_t>(buffers_.get());
    if (at < pool || at - pool >= kPoolBytes) return nullptr;
    const std::uint8_t* const buffer = buffers_.get() + (at - pool) / kBufferSize * kBufferSize;
    const auto offset = static_cast<std::size_t>(bytes.data() - buffer);
    for (std::size_t handle = kFirstFileHandle; handle < TableEnd(); ++handle) {
        const HostFile& other = Entry(handle);
        if (!other.inUse || other.buffer != buffer) continue;
        return &other != &file && other.readAhead && offset + bytes.size() <= other.readFill ? &other : nullptr;
    }
    return nullptr;
}

bool HostFiles::Borrow(HostFile& file, std::span<const std::uint8_t> bytes) {
    // Bytes held after a failed write of loans wait behind that failure, in the buffer.
    if (file.heldFailed || (borrower_ != nullptr && borrower_ != &file)) return false;
    if (!LoansExpected(file, bytes.size())) return false;
    const HostFile* const lender = Lender(file, bytes);
    if (lender == nullptr || (lender_ != nullptr && lender_ != lender)) return false;
    if (loanCount_ > 0) {
        Loan& last = loans_[loanCount_ - 1];
        if (last.at + last.count == file.pending && last.from + last.count == bytes.data()) {
            last.count += bytes.size();
            file.pending += bytes.size();
            return true;
        }
    }
    if (loanCount_ == kLoanCount) return false;
    loans_[loanCount_++] = {file.pending, bytes.data(), bytes.size()};
    file.borrowed = true;
    borrower_ = &file;
    lender_ = lender;
    file.pending += bytes.size();
    return true;
}

bool HostFiles::LoansExpected(const HostFile& file, std::size_t count) const {
    const std::int64_t needed = file.hostPosition + Signed(file.pending + count);
    return needed <= kLoansWithin && ExpectedEnd(file, needed) <= kLoansWithin;
}

void HostFiles::ReturnLoans(const HostFile& lender) {
    if (lender_ == &lender && borrower_ != nullptr) WriteLoans(*borrower_);
}

void HostFiles::WriteLoans(HostFile& file) {
    if (borrower_ != &file) return;
    const EndingSignalsHeld held;
    std::array<iovec, 2 * kLoanCount + 1> parts{};
    std::size_t partCount = 0;
    ForEachHeldPart(file, [&](const std::uint8_t* from, std::size_t bytes) {
        // writev only reads from the parts it is given.
        parts[partCount++] = {const_cast<std::uint8_t*>(from), bytes};
    });
    std::size_t done = 0;
    std::size_t first = 0;
    while (first < partCount) {
        const ssize_t wrote = RetryAfterSignal(
            [&] { return ::writev(file.fd.Get(), &parts[first], static_cast<int>(partCount - first)); });
        if (wrote <= 0) {
            file.heldFailed = true;
            file.heldError = wrote < 0 ? errno : 0;
            break;
        }
        done += static_cast<std::size_t>(wrote);
        for (auto left = static_cast<std::size_t>(wrote); left > 0;) {
            const std::size_t taken = std::min(left, parts[first].iov_len);
            parts[first].iov_base = static_cast<std::uint8_t*>(parts[first].iov_base) + taken;
            parts[first].iov_len -= taken;
            left -= taken;
            if (parts[first].iov_len == 0) ++first;
        }
    }
    file.hostPosition += Signed(done);
    // The rest is held on, in the buffer, from its start.
    for (std::size_t i = 0; i < loanCount_; ++i) {
        const Loan& loan = loans_[i];
        const std::size_t from = std::max(loan.at, done);
        if (from < loan.at + loan.count)
            std::memcpy(file.buffer + from, loan.from + (from - loan.at), loan.at + loan.count - from);
    }
    if (done < file.pending && done != 0) std::memmove(file.buffer, file.buffer + done, file.pending - done);
    file.pending -= done;
    borrower_ = nullptr;
    lender_ = nullptr;
    loanCount_ = 0;
}

void HostFiles::WriteOutHeld() const {
    auto writeAll = [](int fd, const std::uint8_t* from, std::size_t count) {
        while (count > 0) {
            const ssize_t wrote = ::write(fd, from, count);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return;  // nobody is left to be told
            from += wrote;
            count -= static_cast<std::size_t>(wrote);
        }
    };
    const int savedErrno = errno;
    for (std::size_t handle = kFirstFileHandle; handle < TableEnd(); ++handle) {
        const HostFile& file = Entry(handle);
        if (!file.inUse || file.pending == 0 || !file.fd.Open()) continue;
        ForEachHeldPart(file,
                        [&](const std::uint8_t* from, std::size_t count) { writeAll(file.fd.Get(), from, count); });
    }
    errno = savedErrno;
}

HostFiles::Attempted HostFiles::ReadHost(HostFile& file, std::uint8_t* to, std::size_t count) {
    if (!file.regular) BeforeReadThatMayWait();
    Attempted got = Attempt(&file, HostCall::read, [&] { return ::read(file.fd.Get(), to, count); });
    if (got.outcome == Outcome::done) file.hostPosition += got.value;
    if (got.outcome == Outcome::refused) got.result = Fail(got.failure);
    return got;
}

// A disk file answers a read with all it asks for unless the end comes first. A pipe, a FIFO or a
// device answers with what is there, as read(2) does: a writer that sends a few lines and pauses
// has them handled at once.
DosResult HostFiles::ReadAhead(HostFile& file, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        if (file.readIndex == file.readFill) {
            if (done > 0 && !file.regular) break;
            ReturnLoans(file);
            if (file.readSize == kBufferSize && !longRunSeen_) BeginLongRun();
            MakePresent(file, file.readSize);
            file.readIndex = 0;
            file.readFill = 0;
            const Attempted got = ReadHost(file, file.buffer, file.readSize);
            // Bytes already handed over are the answer; a lasting failure shows at the next call.
            if (got.outcome == Outcome::refused || got.outcome == Outcome::failed) {
                return done > 0 ? DosResult{dosError::kNone, Signed(done)} : got.result;
            }
            if (got.value == 0) break;  // the end, or a read fault let go
            file.readFill = static_cast<std::size_t>(got.value);
        }
        const std::size_t take = std::min(out.size() - done, file.readFill - file.readIndex);
        std::memcpy(out.data() + done, file.buffer + file.readIndex, take);
        file.readIndex += take;
        done += take;
    }
    return {dosError::kNone, Signed(done)};
}

// A device answers with what it has, a terminal a line at a time.
DosResult HostFiles::ReadDirect(HostFile& file, std::span<std::uint8_t> out) {
    const Attempted got = ReadHost(file, out.data(), out.size());
    if (got.outcome == Outcome::refused || got.outcome == Outcome::failed) return got.result;
    return {dosError::kNone, got.value};
}

DosResult HostFiles::WriteToHost(HostFile& file, std::span<const std::uint8_t> bytes) {
    if (file.holdsLines) return HoldLine(file, bytes);
    if (!file.writeBehind) return WriteDirect(file, bytes);
    // A regular file: no call here waits long, so an ending signal may wait for the write to return.
    const EndingSignalsHeld held;
    if (file.readFill > 0) {
        const DosResult dropped = DropReadAhead(file);
        if (!dropped.Ok()) return dropped;
    }
    if (!Accepts(file, bytes.size())) {
        if (file.pending > 0) {
            const FlushResult flushed = Flush(file, FlushContext::writeCall);
            if (flushed.outcome == Flushed::failed) return flushed.result;
            // Held bytes were refused although their space had been reserved and seen allocated:
            // the disk is full at this call, the first that can still say so.
            if (flushed.outcome == Flushed::spaceLost) return {dosError::kNone, 0};
        }
        if (!Accepts(file, bytes.size())) return WriteDirect(file, bytes);
    }
    Hold(file, bytes);
    return {dosError::kNone, Signed(bytes.size())};
}

bool HostFiles::Accepts(HostFile& file, std::size_t count) {
    if (count > Room(file)) return false;
    const std::int64_t end = file.hostPosition + Signed(file.pending + count);
    // Past the limit the host itself must say how much it takes.
    if (end > file.sizeLimit) return false;
    if (end <= file.reservedEnd) return true;
    return file.reserving && Reserve(file, end);
}

std::int64_t HostFiles::ExpectedEnd(const HostFile& file, std::int64_t needed) const {
    std::int64_t left = 0;
    bool reading = false;
    for (std::size_t handle = kFirstFileHandle; handle < TableEnd(); ++handle) {
        const HostFile& other = Entry(handle);
        if (!other.inUse || &other == &file || !other.regular || !other.readable || other.writable) continue;
        reading = true;
        // A file that grew since it was opened has at least what was read of it.
        left += std::max<std::int64_t>(0, std::max(other.lengthAtOpen, other.hostPosition) - other.Position());
    }
    if (!reading) return std::numeric_limits<std::int64_t>::max();
    // Space is allocated in whole blocks: the rest of the last one costs nothing.
    return RoundedUp(needed + left + kHeldByTheProgram, file.blockSize);
}

// Reserves space from the written end as far ahead as the file is long (256 KB at least,
// the bound at most); near a full disk, where that does not fit, only what the buffer can hold. Whether
// the space is really there is then looked at: a file system that reports space it did not
// allocate is written through from then on.
//
// The program writes its output as it reads its input, and the output is seldom longer. So once
// the end the file is expected to have (ExpectedEnd: it takes as much as its input has left) is no
// more than the largest window away, the reservation goes there in one call, and no further: space
// reserved past the final end must be freed again at close, and on a file system that discards
// freed blocks that waits for the device (150 to 300 us on ext4 here, against 10 us for a cut
// that frees nothing). A file that reaches such an end has outgrown it, and its next reservation
// is a window again.
bool HostFiles::Reserve(HostFile& file, std::int64_t needed) {
    const std::int64_t from = std::max(file.reservedEnd, file.hostPosition);
    const std::int64_t window = std::clamp(file.hostPosition, kReserveWindowMin, kReserveWindowMax);
    std::int64_t to = std::min(file.hostPosition + window, file.sizeLimit);
    const bool outgrown = file.reservedAsExpected;
    file.reservedAsExpected = false;
    if (const std::int64_t expected = ExpectedEnd(file, needed);
        !outgrown && expected - file.hostPosition <= kReserveWindowMax) {
        to = std::min(expected, file.sizeLimit);
        file.reservedAsExpected = true;
    }
    auto reserve = [&] {
        return RetryAfterSignal([&] { return ::fallocate(file.fd.Get(), FALLOC_FL_KEEP_SIZE, from, to - from); });
    };
    int reserved = reserve();
    if (reserved != 0 && OutOfSpace(errno)) {
        to = std::min(to, std::min(file.hostPosition + Signed(kBufferSize), file.sizeLimit));
        reserved = reserve();
    }
    if (reserved != 0) {
        // Without reservations every write goes to the host as it comes. A full disk or quota is
        // asked again at the next call: space may have come free.
        if (!OutOfSpace(errno)) file.reserving = false;
        return false;
    }
    file.reservedTo = std::max(file.reservedTo, to);
    struct stat st {};
    // The file is written from its start, so its blocks cover everything up to the reserved end.
    if (RetryAfterSignal([&] { return ::fstat(file.fd.Get(), &st); }) != 0 || st.st_blocks * kStatBlock < to) {
        file.reserving = false;
        return false;
    }
    file.reservedEnd = to;
    return true;
}

HostFiles::FlushResult HostFiles::Flush(HostFile& file, FlushContext context) {
    const EndingSignalsHeld held;
    WriteLoans(file);
    const std::size_t count = file.pending;
    // The buffer is spent whatever follows: bytes that failed are not written again, and a
    // handler that closes the handle finds nothing left to write.
    file.pending = 0;
    std::size_t done = 0;
    while (done < count) {
        const Attempted wrote = Attempt(&file, HostCall::write, [&] {
            if (file.heldFailed) {  // the answer of the write that WriteLoans made
                file.heldFailed = false;
                errno = file.heldError;
                return file.heldError != 0 ? ssize_t{-1} : ssize_t{0};
            }
            return ::write(file.fd.Get(), file.buffer + done, count - done);
        });
        if (wrote.outcome == Outcome::done && wrote.value > 0) {
            done += static_cast<std::size_t>(wrote.value);
            file.hostPosition += wrote.value;
            continue;
        }
        if (context == FlushContext::quiet) return {};
        if (wrote.outcome == Outcome::ignored) return {};
        if (wrote.outcome == Outcome::failed) return {Flushed::failed, wrote.result};
        // A write of nothing, or a refusal: the space reserved for these bytes was not there after
        // all. A write call can still say the disk is full; any other call only that the device
        // did not write what it had taken.
        file.reserving = false;
        file.reservedEnd = file.hostPosition;
        if (wrote.outcome == Outcome::refused && wrote.failure.kind == FailureKind::dosError) {
            return {Flushed::failed, Fail(wrote.failure)};
        }
        if (context == FlushContext::writeCall) return {Flushed::spaceLost, {}};
        const HostFailure fault = TranslateErrno(EIO, HostCall::write);
        const CriticalErrorAction action = RaiseCritical(fault.critical, &file);
        if (!file.fd.Open()) return {Flushed::failed, Fail(dosError::kInvalidHandle)};
        if (action == CriticalErrorAction::ignore) return {};
        // The bytes are spent, so a retry has nothing left to write again.
        if (action == CriticalErrorAction::retry) return {};
        return {Flushed::failed, Fail(fault)};
    }
    return {};
}

DosResult HostFiles::WriteDirect(HostFile& file, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const Attempted wrote = Attempt(
            &file, HostCall::write, [&] { return ::write(file.fd.Get(), bytes.data() + done, bytes.size() - done); });
        if (wrote.outcome == Outcome::done) {
            if (wrote.value == 0) break;
            done += static_cast<std::size_t>(wrote.value);
            file.hostPosition += wrote.value;
            continue;
        }
        if (wrote.outcome == Outcome::ignored) return {dosError::kNone, Signed(bytes.size())};
        if (wrote.outcome == Outcome::failed) return wrote.result;
        if (wrote.failure.kind == FailureKind::shortWrite) break;
        // Bytes already taken are the answer; the failure shows at the next call.
        if (done > 0) break;
        return Fail(wrote.failure);
    }
    return {dosError::kNone, Signed(done)};
}

DosResult HostFiles::HoldLine(HostFile& file, std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kBufferSize - file.pending) {
        // More than a line the buffer holds: what is held goes first, then these bytes as they are.
        if (file.pending > 0) {
            const DosResult held = WriteHeldLine(file, 0);
            if (!held.Ok()) return held;
        }
        return WriteDirect(file, bytes);
    }
    {
        const EndingSignalsHeld held;
        std::memcpy(file.buffer + file.pending, bytes.data(), bytes.size());
        file.pending += bytes.size();
    }
    if (bytes.back() != 0x0A && file.pending < kBufferSize) return {dosError::kNone, Signed(bytes.size())};
    return WriteHeldLine(file, bytes.size());
}

// Each host write is made with the ending signals held, and what it took is no longer held when
// the hold ends: a signal that comes meanwhile ends the process then, and its handler writes the
// rest once. A write a signal breaks into ends the hold before it is made again.
DosResult HostFiles::WriteHeldLine(HostFile& file, std::size_t asked) {
    const std::size_t earlier = file.pending - asked;
    std::size_t done = 0;
    while (file.pending > 0) {
        ssize_t wrote = 0;
        int error = 0;
        {
            const EndingSignalsHeld held;
            wrote = ::write(file.fd.Get(), file.buffer, file.pending);
            error = errno;
            if (wrote > 0) {
                const auto taken = static_cast<std::size_t>(wrote);
                std::memmove(file.buffer, file.buffer + taken, file.pending - taken);
                file.pending -= taken;
                file.hostPosition += wrote;
                done += taken;
            }
        }
        if (wrote > 0) continue;
        if (wrote < 0 && error == EINTR) {
            AfterInterruptedCall();
            continue;
        }
        // The rest is spent, as a block whose write failed: the failure is told once, at this call.
        {
            const EndingSignalsHeld held;
            file.pending = 0;
        }
        if (wrote < 0) {
            const Attempted failed = Attempt(&file, HostCall::write, [&, first = true]() mutable {
                if (!first) return ssize_t{0};  // a retry finds nothing left to write
                first = false;
                errno = error;
                return ssize_t{-1};
            });
            if (failed.outcome == Outcome::ignored) return {dosError::kNone, Signed(asked)};
            if (failed.outcome == Outcome::failed) return failed.result;
            if (failed.outcome == Outcome::refused && failed.failure.kind != FailureKind::shortWrite) {
                return Fail(failed.failure);
            }
        }
        break;
    }
    return {dosError::kNone, Signed(done > earlier ? done - earlier : 0)};
}

DosResult HostFiles::DropReadAhead(HostFile& file) {
    ReturnLoans(file);
    if (file.seekable && file.readIndex < file.readFill) {
        const std::int64_t position = file.Position();
        if (RetryAfterSignal([&] { return ::lseek(file.fd.Get(), position, SEEK_SET); }) < 0) {
            return Fail(TranslateErrno(errno, HostCall::write));
        }
        file.hostPosition = position;
        // Nothing is known to be allocated behind the old offset.
        file.reservedEnd = position;
    }
    file.readIndex = 0;
    file.readFill = 0;
    return {};
}

DosResult HostFiles::CutOnHost(HostFile& file) {
    if (!file.regular) return {};
    if (file.pending > 0) {
        const FlushResult flushed = Flush(file, FlushContext::writeCall);
        if (flushed.outcome == Flushed::failed) return flushed.result;
        if (flushed.outcome == Flushed::spaceLost) return {dosError::kNone, 0};
    }
    const DosResult dropped = DropReadAhead(file);
    if (!dropped.Ok()) return dropped;
    // A file that already ends here, with nothing reserved past it, has nothing to cut.
    struct stat st {};
    if (file.reservedTo <= file.hostPosition && RetryAfterSignal([&] { return ::fstat(file.fd.Get(), &st); }) == 0 &&
        st.st_size == file.hostPosition) {
        return {};
    }
    const Attempted cut =
        Attempt(&file, HostCall::write, [&] { return ::ftruncate(file.fd.Get(), file.hostPosition); });
    if (cut.outcome == Outcome::failed) return cut.result;
    if (cut.outcome == Outcome::refused) {
        // Lengthening past the size limit: nothing was to be written, so nothing is short. Any
        // other refusal, EFBIG for a cut that shortens the file included (a network or FUSE file
        // system may answer so), leaves bytes that should be gone, so the call fails.
        if (cut.error == EFBIG && file.hostPosition > file.sizeLimit) return {};
        return Fail(cut.failure.kind == FailureKind::dosError ? cut.failure : HostFailure{});
    }
    // The cut freed whatever was reserved past it.
    file.reservedEnd = file.hostPosition;
    file.reservedTo = file.hostPosition;
    return {};
}

DosResult HostFiles::SeekOnHost(HostFile& file, SeekOrigin origin, std::int64_t distance) {
    int whence = SEEK_SET;
    switch (origin) {
        case SeekOrigin::start: whence = SEEK_SET; break;
        case SeekOrigin::current: whence = SEEK_CUR; break;
        case SeekOrigin::end: whence = SEEK_END; break;
    }
    if (file.pending > 0) {
        const FlushResult flushed = Flush(file, FlushContext::otherCall);
        if (flushed.outcome == Flushed::failed) return flushed.result;
    }
    const DosResult dropped = DropReadAhead(file);
    if (!dropped.Ok()) return dropped;
    const off_t moved = RetryAfterSignal([&] { return ::lseek(file.fd.Get(), distance, whence); });
    if (moved < 0) return Fail(TranslateErrno(errno, HostCall::write));
    file.hostPosition = moved;
    file.reservedEnd = moved;
    return {dosError::kNone, moved};
}

}  // namespace sift::platform::posix
