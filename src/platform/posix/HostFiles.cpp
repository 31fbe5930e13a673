#include "platform/posix/HostFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/posix/HostPaths.h"
#include "platform/posix/Retry.h"

namespace sift::platform::posix {
namespace {

constexpr std::uint16_t kInvalidAccessCode = 12;
constexpr std::uint16_t kDiskDrive = 2;  // C:, in the low bits of a disk file's device information
constexpr std::uint16_t kCreateRefusedAttributes = 0x18;  // volume label, directory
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
    file.terminal = file.characterDevice && ::isatty(file.fd) == 1;
    file.nullDevice = file.characterDevice && static_cast<std::uint64_t>(st.st_rdev) == nullDevice;
    // A character device is read and written as it comes; a FIFO is read ahead like a disk file.
    file.readAhead = !file.characterDevice;
    file.writeBehind = file.regular;
    file.reserveUnsupported = !file.regular;
}

}  // namespace

HostFiles::HostFiles(UniqueFd root, CriticalErrorSink& sink)
    : root_(std::move(root)), sink_(sink), table_(kHandleCount) {
    struct stat null {};
    nullDevice_ = ::stat("/dev/null", &null) == 0 ? static_cast<std::uint64_t>(null.st_rdev) : 0;
    for (int fd = 0; fd <= 2; ++fd) AdoptStandardHandle(fd);
}

HostFiles::~HostFiles() { CloseAll(); }

void HostFiles::AdoptStandardHandle(int fd) {
    auto file = std::make_unique<HostFile>();
    file->fd = fd;
    struct stat st {};
    if (::fstat(fd, &st) == 0) Describe(*file, st, nullDevice_);
    const int flags = ::fcntl(fd, F_GETFL);
    const int access = flags < 0 ? O_RDWR : (flags & O_ACCMODE);
    file->readable = access != O_WRONLY;
    file->writable = access != O_RDONLY;
    // The standard handles are inherited and shared with other processes: no buffers of ours, so
    // that nothing is held back from a parent or a pipe partner.
    file->readAhead = false;
    file->writeBehind = false;
    table_[static_cast<std::size_t>(fd)] = std::move(file);
}

DosResult HostFiles::Fail(const HostFailure& failure) {
    extendedError_ = failure.extended;
    return {failure.error, 0};
}

CriticalErrorAction HostFiles::RaiseCritical(std::uint8_t code, const HostFile* file) {
    CriticalErrorInfo info;
    info.code = code;
    info.diskError = file == nullptr || !file->characterDevice;
    info.deviceAttribute = info.diskError ? 0 : kCharacterDeviceAttribute;
    // The handler asks for the extended error while it runs.
    extendedError_ = ExtendedErrorOfCritical(code);
    struct Raising {
        int& depth;
        explicit Raising(int& d) : depth(d) { ++depth; }
        ~Raising() { --depth; }
        Raising(const Raising&) = delete;
        Raising& operator=(const Raising&) = delete;
    } raising(raising_);
    return sink_.OnHostCriticalError(info);
}

bool HostFiles::SharedInProcess(std::uint64_t device, std::uint64_t inode, bool writing) const {
    for (const auto& other : table_) {
        if (other && other->regular && other->device == device && other->inode == inode &&
            (writing || other->writable)) {
            return true;
        }
    }
    return false;
}

DosResult HostFiles::Open(const std::uint8_t* path, OpenAccess access) {
    switch (access) {
        case OpenAccess::readOnly: return OpenPath(path, O_RDONLY, 0, false, false);
        case OpenAccess::writeOnly: return OpenPath(path, O_WRONLY, 0, true, false);
    }
    return Fail(kInvalidAccessCode);
}

DosResult HostFiles::Create(const std::uint8_t* path, std::uint16_t attribute) {
    if ((attribute & kCreateRefusedAttributes) != 0) return Fail(dosError::kAccessDenied);
    const unsigned mode = (attribute & kReadOnlyAttribute) != 0 ? 0444 : 0666;
    // Never O_TRUNC: a file another process holds locked must come through untouched, so it is
    // cut only once this process holds the lock.
    return OpenPath(path, O_RDWR | O_CREAT, mode, true, true);
}

DosResult HostFiles::OpenPath(const std::uint8_t* path, int flags, unsigned mode, bool writing, bool cut) {
    if (raising_ == 0) retired_.clear();
    UniqueFd fd;
    for (;;) {
        PathLookup where = LookUpDosPath(root_.Get(), path);
        HostFailure failure = where.failure;
        if (!where.failed) {
            const int opened = RetryAfterSignal([&] {
                return ::openat(where.directory, where.name.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
            });
            if (opened >= 0) {
                fd.Reset(opened);
                break;
            }
            failure = TranslateErrno(errno, HostCall::open);
        }
        if (failure.kind != FailureKind::critical) return Fail(failure);
        // No handle can come of an ignored open, so only a retry goes on.
        if (RaiseCritical(failure.critical, nullptr) != CriticalErrorAction::retry) return Fail(failure);
    }

    auto file = std::make_unique<HostFile>();
    file->fd = fd.Get();
    struct stat st {};
    if (::fstat(file->fd, &st) != 0) return Fail(TranslateErrno(errno, HostCall::open));
    if (S_ISDIR(st.st_mode)) return Fail(dosError::kAccessDenied);
    Describe(*file, st, nullDevice_);
    file->readable = (flags & O_ACCMODE) != O_WRONLY;
    file->writable = (flags & O_ACCMODE) != O_RDONLY;

    if (file->regular) {
        if (SharedInProcess(file->device, file->inode, writing)) return Fail(kSharingViolation);
        const int lock = (writing ? LOCK_EX : LOCK_SH) | LOCK_NB;
        if (RetryAfterSignal([&] { return ::flock(file->fd, lock); }) != 0 && errno == EWOULDBLOCK) {
            return Fail(kSharingViolation);
        }
        // Any other failure to lock (a file system without locks) leaves the file unlocked.
        if (cut && RetryAfterSignal([&] { return ::ftruncate(file->fd, 0); }) != 0) {
            return Fail(TranslateErrno(errno, HostCall::write));
        }
        if (writing) file->sizeLimit = FileSizeLimit();
    }

    for (std::size_t handle = kFirstFileHandle; handle < table_.size(); ++handle) {
        if (table_[handle]) continue;
        file->owned = std::move(fd);
        table_[handle] = std::move(file);
        return {dosError::kNone, static_cast<std::int64_t>(handle)};
    }
    return Fail(dosError::kTooManyOpenFiles);
}

DosResult HostFiles::Close(DosHandle handle) {
    if (raising_ == 0) retired_.clear();
    if (Find(handle) == nullptr) return Fail(dosError::kInvalidHandle);
    // The handle is free from here on, whatever happens below, also when the critical-error
    // handler abandons the call.
    std::unique_ptr<HostFile> owner = std::move(table_[handle]);
    HostFile* const file = owner.get();
    if (raising_ > 0) retired_.push_back(std::move(owner));
    if (!file->owned.Valid()) return {dosError::kNone, 0};

    DosResult result = file->pending > 0 ? Flush(*file, FlushContext::otherCall) : DosResult{};
    file->GiveBackReservation();
    file->fd = -1;
    if (::close(file->owned.Release()) != 0 && errno == EIO && result.Ok()) {
        // The descriptor is gone; only an answer that ignores the error makes the close succeed.
        const HostFailure failure = TranslateErrno(EIO, HostCall::write);
        if (RaiseCritical(failure.critical, file) != CriticalErrorAction::ignore) result = Fail(failure);
    }
    return result;
}

void HostFiles::CloseAll() {
    for (std::size_t handle = kFirstFileHandle; handle < table_.size(); ++handle) {
        const std::unique_ptr<HostFile> file = std::move(table_[handle]);
        if (!file) continue;
        if (file->pending > 0) static_cast<void>(Flush(*file, FlushContext::quiet));  // nobody to tell
        file->GiveBackReservation();
        file->fd = -1;
        file->owned.Reset();
    }
    if (raising_ == 0) retired_.clear();
}

DosResult HostFiles::GetDeviceInformation(DosHandle handle) {
    const HostFile* file = Find(handle);
    if (file == nullptr) return Fail(dosError::kInvalidHandle);
    if (!file->characterDevice) return {dosError::kNone, kDiskDrive};
    std::uint16_t info = deviceInfo::kCharacterDevice | file->rawMode;
    // A terminal is the console, one device for input and output as DOS's CON.
    if (file->terminal) info |= deviceInfo::kConsoleInput | deviceInfo::kConsoleOutput;
    if (file->nullDevice) info |= deviceInfo::kNullDevice;
    return {dosError::kNone, info};
}

DosResult HostFiles::SetDeviceInformation(DosHandle handle, std::uint16_t info) {
    HostFile* file = Find(handle);
    if (file == nullptr) return Fail(dosError::kInvalidHandle);
    if (!file->characterDevice) return Fail(dosError::kInvalidFunction);
    file->rawMode = info & deviceInfo::kRawMode;
    return {dosError::kNone, 0};
}

}  // namespace sift::platform::posix
