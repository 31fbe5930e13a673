#include "platform/posix/HostFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <new>

#include "platform/posix/EndingSignals.h"
#include "platform/posix/HostPaths.h"

namespace sift::platform::posix {
namespace {

constexpr std::uint16_t kReadOnlyAttribute = 0x01;

std::int64_t FileSizeLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > static_cast<rlim_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(limit.rlim_cur);
}

// Fills in what the kind of host file decides: how it is buffered, whether it is shared and locked.
void Describe(HostFile& file, const struct stat& st, std::uint64_t nullDevice) {
    file.device = static_cast<std::uint64_t>(st.st_dev);
    file.inode = static_cast<std::uint64_t>(st.st_ino);
    file.regular = S_ISREG(st.st_mode);
    file.characterDevice = S_ISCHR(st.st_mode);
    file.seekable = file.regular || S_ISBLK(st.st_mode);
    if (file.regular) file.lengthAtOpen = static_cast<std::int64_t>(st.st_size);
    if (st.st_blksize > 0) file.blockSize = static_cast<std::int64_t>(st.st_blksize);
    file.console = file.characterDevice && ::isatty(file.fd.Get()) == 1;
    file.nullDevice = file.characterDevice && static_cast<std::uint64_t>(st.st_rdev) == nullDevice;
    // A character device is read and written as it comes; a FIFO is read ahead like a disk file.
    file.readAhead = !file.characterDevice;
    file.writeBehind = file.regular;
    file.reserving = file.regular;
}

// A lock held by another process with flock, and a POSIX record lock (fcntl, lockf): an
// open-file-description lock conflicts with the second, flock with the first.
enum class LockResult : std::uint8_t { taken, conflict, unsupported };

LockResult RecordLock(int fd, bool writing) {
    struct flock whole {};
    whole.l_type = static_cast<short>(writing ? F_WRLCK : F_RDLCK);
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;
    if (RetryAfterSignal([&] { return ::fcntl(fd, F_OFD_SETLK, &whole); }) == 0) return LockResult::taken;
    return errno == EAGAIN || errno == EACCES ? LockResult::conflict : LockResult::unsupported;
}

LockResult WholeFileLock(int fd, bool writing) {
    if (RetryAfterSignal([&] { return ::flock(fd, (writing ? LOCK_EX : LOCK_SH) | LOCK_NB); }) == 0) {
        return LockResult::taken;
    }
    return errno == EWOULDBLOCK ? LockResult::conflict : LockResult::unsupported;
}

// Whole pages, those that the piece shares with its neighbours too: making a page present changes
// none of its bytes.
void MakeWholePagesPresent(std::span<std::uint8_t> memory) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(memory.data()) / page * page;
    const auto to = (reinterpret_cast<std::uintptr_t>(memory.data()) + memory.size() + page - 1) / page * page;
    static_cast<void>(::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE));
}

std::uint8_t* MapBuffers() {
    void* p = ::mmap(nullptr, HostFiles::kPoolBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<std::uint8_t*>(p);
}

}  // namespace

void HostFiles::Unmap::operator()(std::uint8_t* p) const { static_cast<void>(::munmap(p, kPoolBytes)); }

HostFiles::HostFiles(Descriptor root, CriticalErrorSink& sink)
    : DosFiles(sink), root_(std::move(root)), buffers_(MapBuffers()) {
    struct stat null {};
    nullDevice_ = ::stat("/dev/null", &null) == 0 ? static_cast<std::uint64_t>(null.st_rdev) : 0;
    for (int fd = 0; fd <= 2; ++fd) AdoptStandardHandle(fd);
    SetHeldBytesWriter([](void* files) { static_cast<const HostFiles*>(files)->WriteOutHeld(); }, this);
}

HostFiles::~HostFiles() {
    if (HeldBytesWriterIs(this)) SetHeldBytesWriter(nullptr, nullptr);
    CloseAll();
}

void HostFiles::AdoptStandardHandle(int fd) {
    HostFile& file = MakeEntry(static_cast<std::size_t>(fd));
    file.fd = Descriptor::Borrowed(fd);
    struct stat st {};
    if (RetryAfterSignal([&] { return ::fstat(fd, &st); }) == 0) Describe(file, st, nullDevice_);
    const int flags = RetryAfterSignal([&] { return ::fcntl(fd, F_GETFL); });
    const int access = flags < 0 ? O_RDWR : (flags & O_ACCMODE);
    file.readable = access != O_WRONLY;
    file.writable = access != O_RDONLY;
    // The standard handles are inherited and shared with other processes: no buffers of ours, so
    // that nothing is held back from a parent or a pipe partner.
    file.readAhead = false;
    file.writeBehind = false;
    file.reserving = false;
    file.inUse = true;
}

bool HostFiles::SharedInProcess(std::uint64_t device, std::uint64_t inode, bool writing) const {
    for (std::size_t handle = 0; handle < TableEnd(); ++handle) {
        const HostFile& other = Entry(handle);
        if (other.inUse && other.regular && other.device == device && other.inode == inode &&
            (writing || other.writable)) {
            return true;
        }
    }
    return false;
}

std::uint8_t* HostFiles::TakeBuffer() {
    for (std::size_t i = 0; i < kBufferCount; ++i) {
        if (bufferTaken_[i]) continue;
        bufferTaken_[i] = true;
        return buffers_.get() + i * kBufferSize;
    }
    return nullptr;
}

// Only for reading, which fills the whole buffer at once, and for writing where no loans are
// taken: the buffer of a file whose writes are mostly loans is touched no further than the held
// bytes copied reach.
void HostFiles::MakePresent(const HostFile& file, std::size_t bytes) {
    std::size_t& present = present_[Slot(file)];
    if (present >= bytes) return;
    MakeWholePagesPresent({file.buffer + present, bytes - present});
    present = bytes;
}

void HostFiles::PresentWithLongInput(std::span<std::uint8_t> memory) {
    if (memory.empty() || longRunPieces_ == kLongRunPieces) return;
    longRunMemory_[longRunPieces_++] = memory;
    if (longRunSeen_) MakeWholePagesPresent(memory);
}

void HostFiles::BeginLongRun() {
    longRunSeen_ = true;
    for (std::size_t i = 0; i < longRunPieces_; ++i) MakeWholePagesPresent(longRunMemory_[i]);
}

void HostFiles::LetGoOfHost(HostFile& file) {
    ReturnLoans(file);
    if (borrower_ == &file) {  // written already, unless the close gave up on them
        borrower_ = nullptr;
        lender_ = nullptr;
        loanCount_ = 0;
    }
    file.GiveBackReservation();
    file.fd.Reset();
}

void HostFiles::FreeRecord(HostFile& file) {
    if (file.buffer != nullptr) bufferTaken_[Slot(file)] = false;
}

DosResult HostFiles::Lock(HostFile& file, bool writing) {
    if (SharedInProcess(file.device, file.inode, writing)) return Fail(kSharingViolation);
    // A file system without locks (ENOLCK, EOPNOTSUPP, EINVAL) leaves the file unlocked; only a
    // lock that conflicts is a refusal.
    if (RecordLock(file.fd.Get(), writing) == LockResult::conflict) return Fail(kSharingViolation);
    if (WholeFileLock(file.fd.Get(), writing) == LockResult::conflict) return Fail(kSharingViolation);
    return {};
}

DosResult HostFiles::OpenOnHost(std::span<const std::uint8_t> dosPath, const OpenRequest& request, HostFile& file) {
    // The lookup takes the path ended by a zero byte, as DOS has it in memory.
    std::array<std::uint8_t, kFullPathRoom> path{};
    if (dosPath.size() > kMaxFullPath) return Fail(dosError::kPathNotFound);
    std::copy(dosPath.begin(), dosPath.end(), path.begin());
    // Never O_TRUNC: a file another process holds locked must come through untouched, so it is
    // cut only once this process holds the lock.
    const bool cut = request.create;
    const bool writing = request.create || request.access == OpenAccess::writeOnly;
    const int flags = request.create ? O_RDWR | O_CREAT : writing ? O_WRONLY : O_RDONLY;
    const unsigned mode = request.create && (request.attribute & kReadOnlyAttribute) != 0 ? 0444 : 0666;

    Descriptor fd;
    // A file the lookup did not find is created as a new one, and a new file needs no cut. One
    // that turns up meanwhile is opened as it is, and cut.
    bool createNew = cut && (flags & O_CREAT) != 0;
    for (;;) {
        PathLookup where = LookUpDosPath(root_.Get(), path.data());
        if (where.failed) {
            if (where.failure.kind != FailureKind::critical) return Fail(where.failure);
            // No handle can come of an ignored open, so only a retry goes on.
            if (RaiseCritical(where.failure.critical, nullptr) != CriticalErrorAction::retry)
                return Fail(where.failure);
            continue;
        }
        createNew = createNew && !where.found;
        const Attempted opened = Attempt(nullptr, HostCall::open, [&] {
            return ::openat(where.directory.Get(), where.name, flags | (createNew ? O_EXCL : 0) | O_CLOEXEC | O_NOCTTY,
                            mode);
        });
        if (opened.outcome == Outcome::done) {
            fd = Descriptor::Owned(static_cast<int>(opened.value));
            break;
        }
        if (createNew && opened.outcome == Outcome::refused && opened.error == EEXIST) {
            createNew = false;
            continue;
        }
        if (opened.outcome == Outcome::refused) return Fail(opened.failure);
        return opened.outcome == Outcome::failed ? opened.result : Fail(opened.failure);
    }

    file.fd = std::move(fd);
    struct stat st {};
    // The status of the descriptor just opened fails as its open would have, critical errors and
    // all, and is asked again after a signal.
    const Attempted status = Attempt(nullptr, HostCall::open, [&] { return ::fstat(file.fd.Get(), &st); });
    if (status.outcome == Outcome::failed) return status.result;
    if (status.outcome != Outcome::done) return Fail(status.failure);
    if (S_ISDIR(st.st_mode)) return Fail(dosError::kAccessDenied);
    Describe(file, st, nullDevice_);
    file.readable = (flags & O_ACCMODE) != O_WRONLY;
    file.writable = (flags & O_ACCMODE) != O_RDONLY;

    if (file.regular) {
        for (;;) {
            const DosResult locked = Lock(file, writing);
            if (locked.Ok()) break;
            // A create met by a lock of another process (a run that made the file a moment before)
            // is a sharing violation as DOS tells one: through interrupt 24h, whose handler names it
            // whatever the create's own failure would have been.
            if (!cut || ExtendedError() != extendedError::kSharingViolation) return locked;
            if (RaiseCritical(criticalError::kSharingViolation, nullptr) != CriticalErrorAction::retry) return locked;
        }
        if (cut && !createNew) {
            const Attempted cutDone = Attempt(&file, HostCall::write, [&] { return ::ftruncate(file.fd.Get(), 0); });
            // A file that cannot be cut is refused, whatever the host says is missing.
            if (cutDone.outcome == Outcome::refused) {
                return Fail(cutDone.failure.kind == FailureKind::dosError ? cutDone.failure : HostFailure{});
            }
            if (cutDone.outcome == Outcome::failed) return cutDone.result;
        }
        if (writing) file.sizeLimit = FileSizeLimit();
    }
    return {};
}

void HostFiles::EquipRecord(HostFile& file) {
    file.holdsLines = file.console && file.writable;
    if (file.readAhead || file.writeBehind || file.holdsLines) file.buffer = TakeBuffer();
    file.readSize = file.regular && !file.writable && file.lengthAtOpen <= kShortFile ? kShortReadAhead : kBufferSize;
    if (file.buffer == nullptr) {
        file.readAhead = false;
        file.writeBehind = false;
        file.holdsLines = false;
    }
}

// What it holds is written here, or by the handler of an ending signal that comes meanwhile once
// the close is over (the file services hold the signals off through it); never by both, never by
// neither.
DosResult HostFiles::CloseOnHost(HostFile& file) {
    if (!file.fd.Owns()) return {};

    // Held bytes the host refuses here are a write fault (Flush), never a silent loss.
    DosResult result;
    if (file.pending > 0)
        result = file.holdsLines ? WriteHeldLine(file, 0) : Flush(file, FlushContext::otherCall).result;
    file.GiveBackReservation();
    const int error = file.fd.Close();
    // EINTR: the descriptor is released and nothing is known to be lost.
    if (error == 0 || error == EINTR || !result.Ok()) return result;
    const HostFailure failure = TranslateErrno(error, HostCall::close);
    if (failure.kind != FailureKind::critical) return Fail(failure);
    // The descriptor is gone; only an answer that ignores the error makes the close succeed.
    if (RaiseCritical(failure.critical, &file) != CriticalErrorAction::ignore) return Fail(failure);
    return {};
}

// Nobody is left to tell.
void HostFiles::WriteOutQuietly(HostFile& file) {
    if (file.pending > 0)
        static_cast<void>(file.holdsLines ? WriteHeldLine(file, 0) : Flush(file, FlushContext::quiet).result);
}

}  // namespace sift::platform::posix
