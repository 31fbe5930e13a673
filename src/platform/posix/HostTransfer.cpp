// Reads, writes, seeks and cuts on open handles, with the read-ahead and write-behind buffers.
//
// Write-behind keeps three promises: every byte a write call accepted reaches the file by the
// close; a full disk or the file-size limit shows as a short write at a write call, never as a
// loss; and the file then holds exactly the bytes accepted. A byte is held in the buffer only when
// the space it will occupy is already allocated (fallocate, keeping the size) and lies below the
// file-size limit; otherwise what is held is written and the call's bytes go straight to the host,
// whose short count is then the call's answer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/HostFiles.h"
#include "platform/posix/Retry.h"

namespace sift::platform::posix {
namespace {

std::int64_t Signed(std::size_t count) { return static_cast<std::int64_t>(count); }

void EnsureBuffer(HostFile& file) {
    if (!file.buffer) file.buffer.reset(new std::uint8_t[HostFiles::kBufferSize]);
}

}  // namespace

void HostFile::GiveBackReservation() {
    if (!reserved || fd < 0) return;
    reserved = false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    // The same length again: the file keeps every byte and loses the blocks past its end.
    static_cast<void>(RetryAfterSignal([&] { return ::ftruncate(fd, st.st_size); }));  // only space is at stake
}

DosResult HostFiles::Read(DosHandle handle, std::span<std::uint8_t> out) {
    HostFile* file = Find(handle);
    if (file == nullptr) return Fail(dosError::kInvalidHandle);
    if (!file->readable) return Fail(dosError::kAccessDenied);
    if (out.empty()) return {};
    if (file->pending > 0) {
        const DosResult flushed = Flush(*file, FlushContext::otherCall);
        if (!flushed.Ok()) return flushed;
    }
    return file->readAhead ? ReadAhead(*file, out) : ReadDirect(*file, out);
}

// A read the read-ahead meets whole makes no host call, so it cannot fail.
std::span<const std::uint8_t> HostFiles::InputAtHand(DosHandle handle, std::size_t count) const {
    const HostFile* file = Find(handle);
    if (file == nullptr || !file->readable || !file->readAhead || file->pending > 0) return {};
    if (count == 0 || file->readFill - file->readIndex < count) return {};
    return {file->buffer.get() + file->readIndex, count};
}

// Such a write makes no host call, so it cannot fail.
bool HostFiles::OutputCertain(DosHandle handle, std::size_t count) const {
    const HostFile* file = Find(handle);
    if (file == nullptr || !file->writable || !file->writeBehind || file->readFill > 0 || count == 0) return false;
    if (file->buffer == nullptr || count > kBufferSize - file->pending) return false;
    const std::int64_t end = file->hostPosition + Signed(file->pending + count);
    return end <= file->reservedEnd && end <= file->sizeLimit;
}

HostFiles::HostRead HostFiles::ReadHost(HostFile& file, std::uint8_t* to, std::size_t count) {
    if (!file.regular) sink_.BeforeReadThatMayWait();
    for (;;) {
        const ssize_t got = RetryAfterSignal([&] { return ::read(file.fd, to, count); });
        if (got >= 0) {
            file.hostPosition += got;
            return {got, false, {}};
        }
        const HostFailure failure = TranslateErrno(errno, HostCall::read);
        if (failure.kind != FailureKind::critical) return {0, true, Fail(failure)};
        const CriticalErrorAction action = RaiseCritical(failure.critical, &file);
        if (file.fd < 0) return {0, true, Fail(dosError::kInvalidHandle)};  // the handler closed it
        if (action == CriticalErrorAction::retry) continue;
        if (action == CriticalErrorAction::ignore) return {0, false, {}};
        return {0, true, Fail(failure)};
    }
}

// A disk file answers a read with all it asks for unless the end comes first, so a FIFO is read
// until the request is met or its writer is gone.
DosResult HostFiles::ReadAhead(HostFile& file, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        if (file.readIndex == file.readFill) {
            EnsureBuffer(file);
            file.readIndex = 0;
            file.readFill = 0;
            const HostRead got = ReadHost(file, file.buffer.get(), kBufferSize);
            // Bytes already handed over are the answer; a lasting failure shows at the next call.
            if (got.failed) return done > 0 ? DosResult{dosError::kNone, Signed(done)} : got.result;
            if (got.bytes == 0) break;
            file.readFill = static_cast<std::size_t>(got.bytes);
        }
        const std::size_t take = std::min(out.size() - done, file.readFill - file.readIndex);
        std::memcpy(out.data() + done, file.buffer.get() + file.readIndex, take);
        file.readIndex += take;
        done += take;
    }
    return {dosError::kNone, Signed(done)};
}

// A device answers with what it has, a terminal a line at a time.
DosResult HostFiles::ReadDirect(HostFile& file, std::span<std::uint8_t> out) {
    const HostRead got = ReadHost(file, out.data(), out.size());
    return got.failed ? got.result : DosResult{dosError::kNone, got.bytes};
}

DosResult HostFiles::Write(DosHandle handle, std::span<const std::uint8_t> bytes) {
    HostFile* file = Find(handle);
    if (file == nullptr) return Fail(dosError::kInvalidHandle);
    if (!file->writable) return Fail(dosError::kAccessDenied);
    if (bytes.empty()) return Cut(*file);
    if (!file->writeBehind) return WriteDirect(*file, bytes);
    if (file->readFill > 0) {
        const DosResult dropped = DropReadAhead(*file);
        if (!dropped.Ok()) return dropped;
    }
    if (!Accepts(*file, bytes.size())) {
        if (file->pending > 0) {
            const DosResult flushed = Flush(*file, FlushContext::writeCall);
            if (!flushed.Ok()) return flushed;
            if (flushed.value == kSpaceLost) return {dosError::kNone, 0};
        }
        if (!Accepts(*file, bytes.size())) return WriteDirect(*file, bytes);
    }
    EnsureBuffer(*file);
    std::memcpy(file->buffer.get() + file->pending, bytes.data(), bytes.size());
    file->pending += bytes.size();
    return {dosError::kNone, Signed(bytes.size())};
}

bool HostFiles::Accepts(HostFile& file, std::size_t count) {
    if (count > kBufferSize - file.pending) return false;
    const std::int64_t end = file.hostPosition + Signed(file.pending + count);
    // Past the limit the host itself must say how much it takes.
    if (end > file.sizeLimit) return false;
    if (end <= file.reservedEnd) return true;
    if (file.reserveUnsupported) return false;
    // Space is reserved a window of several buffers ahead, so that a long output costs few calls; near
    // a full disk, where the window does not fit, only what the buffer can hold from here.
    const std::int64_t from = std::max(file.reservedEnd, file.hostPosition);
    std::int64_t to = std::min(file.hostPosition + Signed(kReserveWindow), file.sizeLimit);
    auto reserve = [&] { return RetryAfterSignal([&] { return ::fallocate(file.fd, FALLOC_FL_KEEP_SIZE, from, to - from); }); };
    int reserved = reserve();
    if (reserved != 0 && (errno == ENOSPC || errno == EDQUOT)) {
        to = std::min(file.hostPosition + Signed(kBufferSize), file.sizeLimit);
        reserved = reserve();
    }
    if (reserved != 0) {
        // Without reservations every write goes to the host as it comes. A full disk or quota is
        // asked again at the next call: space may have come free.
        if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL || errno == ENODEV) {
            file.reserveUnsupported = true;
        }
        return false;
    }
    file.reserved = true;
    file.reservedEnd = to;
    return true;
}

DosResult HostFiles::Flush(HostFile& file, FlushContext context) {
    const std::size_t count = file.pending;
    // The buffer is spent whatever follows: bytes that failed are not written again, and a
    // handler that closes the handle finds nothing left to write.
    file.pending = 0;
    std::size_t done = 0;
    while (done < count) {
        const ssize_t wrote =
            RetryAfterSignal([&] { return ::write(file.fd, file.buffer.get() + done, count - done); });
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
            file.hostPosition += wrote;
            continue;
        }
        if (context == FlushContext::quiet) return {};
        HostFailure failure = TranslateErrno(wrote == 0 ? ENOSPC : errno, HostCall::write);
        if (failure.kind == FailureKind::shortWrite) {
            // The space reserved for these bytes was not there after all: a write call can still
            // say the disk is full, any other call only that the write failed.
            if (context == FlushContext::writeCall) return {dosError::kNone, kSpaceLost};
            failure = TranslateErrno(EIO, HostCall::write);
        }
        if (failure.kind != FailureKind::critical) return Fail(failure);
        const CriticalErrorAction action = RaiseCritical(failure.critical, &file);
        if (file.fd < 0) return Fail(dosError::kInvalidHandle);
        if (action == CriticalErrorAction::retry) continue;
        if (action == CriticalErrorAction::ignore) return {};
        return Fail(failure);
    }
    return {};
}

DosResult HostFiles::WriteDirect(HostFile& file, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote =
            RetryAfterSignal([&] { return ::write(file.fd, bytes.data() + done, bytes.size() - done); });
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
            file.hostPosition += wrote;
            continue;
        }
        if (wrote == 0) break;
        const HostFailure failure = TranslateErrno(errno, HostCall::write);
        if (failure.kind == FailureKind::shortWrite) break;
        if (failure.kind == FailureKind::dosError) {
            // Bytes already taken are the answer; the failure shows at the next call.
            if (done > 0) break;
            return Fail(failure);
        }
        const CriticalErrorAction action = RaiseCritical(failure.critical, &file);
        if (file.fd < 0) return Fail(dosError::kInvalidHandle);
        if (action == CriticalErrorAction::retry) continue;
        if (action == CriticalErrorAction::ignore) return {dosError::kNone, Signed(bytes.size())};
        return Fail(failure);
    }
    return {dosError::kNone, Signed(done)};
}

DosResult HostFiles::DropReadAhead(HostFile& file) {
    if (file.seekable && file.readIndex < file.readFill) {
        const std::int64_t position = file.Position();
        if (RetryAfterSignal([&] { return ::lseek(file.fd, position, SEEK_SET); }) < 0) {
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

// The zero-byte write: a disk file ends at the current position; a FIFO or a device cannot be cut.
DosResult HostFiles::Cut(HostFile& file) {
    if (!file.regular) return {};
    if (file.pending > 0) {
        const DosResult flushed = Flush(file, FlushContext::writeCall);
        if (!flushed.Ok()) return flushed;
        if (flushed.value == kSpaceLost) return {dosError::kNone, 0};
    }
    const DosResult dropped = DropReadAhead(file);
    if (!dropped.Ok()) return dropped;
    for (;;) {
        if (RetryAfterSignal([&] { return ::ftruncate(file.fd, file.hostPosition); }) == 0) break;
        const HostFailure failure = TranslateErrno(errno, HostCall::write);
        // Lengthening past the size limit: nothing was to be written, so nothing is short.
        if (failure.kind == FailureKind::shortWrite) return {};
        if (failure.kind != FailureKind::critical) return Fail(failure);
        const CriticalErrorAction action = RaiseCritical(failure.critical, &file);
        if (file.fd < 0) return Fail(dosError::kInvalidHandle);
        if (action == CriticalErrorAction::retry) continue;
        if (action == CriticalErrorAction::ignore) return {};
        return Fail(failure);
    }
    // The cut freed whatever was reserved past it.
    file.reservedEnd = file.hostPosition;
    return {};
}

DosResult HostFiles::Seek(DosHandle handle, SeekOrigin origin, std::int64_t distance) {
    HostFile* file = Find(handle);
    if (file == nullptr) return Fail(dosError::kInvalidHandle);
    // A stream has no position to move; DOS is told how far it has come.
    if (!file->seekable) return {dosError::kNone, file->Position()};
    int whence = SEEK_SET;
    switch (origin) {
        case SeekOrigin::start: whence = SEEK_SET; break;
        case SeekOrigin::current: whence = SEEK_CUR; break;
        case SeekOrigin::end: whence = SEEK_END; break;
        default: return Fail(dosError::kInvalidFunction);
    }
    if (file->pending > 0) {
        const DosResult flushed = Flush(*file, FlushContext::otherCall);
        if (!flushed.Ok()) return flushed;
    }
    const DosResult dropped = DropReadAhead(*file);
    if (!dropped.Ok()) return dropped;
    const off_t moved = RetryAfterSignal([&] { return ::lseek(file->fd, distance, whence); });
    if (moved < 0) return Fail(TranslateErrno(errno, HostCall::write));
    file->hostPosition = moved;
    file->reservedEnd = moved;
    return {dosError::kNone, moved};
}

}  // namespace sift::platform::posix
