#include "platform/posix/HostErrors.h"

#include <cerrno>

namespace sift::platform::posix {
namespace {

using failure::Critical;
using failure::Dos;
using failure::kShort;
// The failure, not the critical error of the same name that `using namespace criticalError` brings.
using platform::kSharingViolation;

// On an open, a read, a write (writes, cuts and seeks) and a close, as HostCall counts them.
using ErrnoRow = FailureRow<int, static_cast<std::size_t>(HostCall::close) + 1>;

using namespace dosError;
using namespace criticalError;

// A full directory is DOS's "cannot make directory entry"; a full disk or the size limit during a
// write is a short write, which is how DOS says the disk is full. A close has no bytes left to
// shorten: a full disk reported there (as network file systems do for bytes already written)
// fails the close.
constexpr ErrnoRow kErrnoTable[] = {
    {ENOENT, {Dos(kFileNotFound), Dos(kFileNotFound), Dos(kFileNotFound), Dos(kFileNotFound)}},
    {ENOTDIR, {Dos(kPathNotFound), Dos(kPathNotFound), Dos(kPathNotFound), Dos(kPathNotFound)}},
    {ENAMETOOLONG, {Dos(kPathNotFound), Dos(kPathNotFound), Dos(kPathNotFound), Dos(kPathNotFound)}},
    {ELOOP, {Dos(kPathNotFound), Dos(kPathNotFound), Dos(kPathNotFound), Dos(kPathNotFound)}},
    {EMFILE, {Dos(kTooManyOpenFiles), Dos(kTooManyOpenFiles), Dos(kTooManyOpenFiles), Dos(kTooManyOpenFiles)}},
    {ENFILE, {Dos(kTooManyOpenFiles), Dos(kTooManyOpenFiles), Dos(kTooManyOpenFiles), Dos(kTooManyOpenFiles)}},
    {EACCES, {Dos(kAccessDenied), Dos(kAccessDenied), Dos(kAccessDenied), Dos(kAccessDenied)}},
    {EPERM, {Dos(kAccessDenied), Dos(kAccessDenied), Dos(kAccessDenied), Dos(kAccessDenied)}},
    {EISDIR, {Dos(kAccessDenied), Dos(kAccessDenied), Dos(kAccessDenied), Dos(kAccessDenied)}},
    {ETXTBSY, {kSharingViolation, kSharingViolation, kSharingViolation, kSharingViolation}},
    {EWOULDBLOCK, {kSharingViolation, kSharingViolation, kSharingViolation, kSharingViolation}},
    {ENOSPC,
     {Dos(kAccessDenied, extendedError::kCannotMakeDirectoryEntry), Dos(kAccessDenied), kShort, Dos(kAccessDenied)}},
    {EDQUOT,
     {Dos(kAccessDenied, extendedError::kCannotMakeDirectoryEntry), Dos(kAccessDenied), kShort, Dos(kAccessDenied)}},
    {EFBIG, {Dos(kAccessDenied), Dos(kAccessDenied), kShort, Dos(kAccessDenied)}},
    {EROFS,
     {Critical(kWriteProtected), Critical(kWriteProtected), Critical(kWriteProtected), Critical(kWriteProtected)}},
    {EIO, {Critical(kReadFault), Critical(kReadFault), Critical(kWriteFault), Critical(kWriteFault)}},
    {ENXIO, {Critical(kDriveNotReady), Critical(kDriveNotReady), Critical(kDriveNotReady), Critical(kDriveNotReady)}},
    {ENODEV, {Critical(kDriveNotReady), Critical(kDriveNotReady), Critical(kDriveNotReady), Critical(kDriveNotReady)}},
    {EBADF, {Dos(kInvalidHandle), Dos(kInvalidHandle), Dos(kInvalidHandle), Dos(kInvalidHandle)}},
    {EINVAL, {Dos(kInvalidFunction), Dos(kInvalidFunction), Dos(kInvalidFunction), Dos(kInvalidFunction)}},
};

}  // namespace

HostFailure TranslateErrno(int error, HostCall call) { return TranslateByTable(kErrnoTable, error, call); }

}  // namespace sift::platform::posix
