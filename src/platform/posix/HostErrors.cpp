#include "platform/posix/HostErrors.h"

#include <cerrno>

namespace sift::platform::posix {
namespace {

using failure::Critical;
using failure::Dos;
using failure::kShort;
// The failure, not the critical error of the same name that `using namespace criticalError` brings.
using platform::kSharingViolation;

struct ErrnoRow {
    int error;
    HostFailure onOpen;
    HostFailure onRead;
    HostFailure onWrite;  // writes, cuts and seeks
    HostFailure onClose;
};

using namespace dosError;
using namespace criticalError;

// A full directory is DOS's "cannot make directory entry"; a full disk or the size limit during a
// write is a short write, which is how DOS says the disk is full. A close has no bytes left to
// shorten: a full disk reported there (as network file systems do for bytes already written)
// fails the close.
constexpr ErrnoRow kErrnoTable[] = {
    {ENOENT, Dos(kFileNotFound), Dos(kFileNotFound), Dos(kFileNotFound), Dos(kFileNotFound)},
    {ENOTDIR, Dos(kPathNotFound), Dos(kPathNotFound), Dos(kPathNotFound), Dos(kPathNotFound)},
    {ENAMETOOLONG, Dos(kPathNotFound), Dos(kPathNotFound), Dos(kPathNotFound), Dos(kPathNotFound)},
    {ELOOP, Dos(kPathNotFound), Dos(kPathNotFound), Dos(kPathNotFound), Dos(kPathNotFound)},
    {EMFILE, Dos(kTooManyOpenFiles), Dos(kTooManyOpenFiles), Dos(kTooManyOpenFiles), Dos(kTooManyOpenFiles)},
    {ENFILE, Dos(kTooManyOpenFiles), Dos(kTooManyOpenFiles), Dos(kTooManyOpenFiles), Dos(kTooManyOpenFiles)},
    {EACCES, Dos(kAccessDenied), Dos(kAccessDenied), Dos(kAccessDenied), Dos(kAccessDenied)},
    {EPERM, Dos(kAccessDenied), Dos(kAccessDenied), Dos(kAccessDenied), Dos(kAccessDenied)},
    {EISDIR, Dos(kAccessDenied), Dos(kAccessDenied), Dos(kAccessDenied), Dos(kAccessDenied)},
    {ETXTBSY, kSharingViolation, kSharingViolation, kSharingViolation, kSharingViolation},
    {EWOULDBLOCK, kSharingViolation, kSharingViolation, kSharingViolation, kSharingViolation},
    {ENOSPC, Dos(kAccessDenied, extendedError::kCannotMakeDirectoryEntry), Dos(kAccessDenied), kShort, Dos(kAccessDenied)},
    {EDQUOT, Dos(kAccessDenied, extendedError::kCannotMakeDirectoryEntry), Dos(kAccessDenied), kShort, Dos(kAccessDenied)},
    {EFBIG, Dos(kAccessDenied), Dos(kAccessDenied), kShort, Dos(kAccessDenied)},
    {EROFS, Critical(kWriteProtected), Critical(kWriteProtected), Critical(kWriteProtected), Critical(kWriteProtected)},
    {EIO, Critical(kReadFault), Critical(kReadFault), Critical(kWriteFault), Critical(kWriteFault)},
    {ENXIO, Critical(kDriveNotReady), Critical(kDriveNotReady), Critical(kDriveNotReady), Critical(kDriveNotReady)},
    {ENODEV, Critical(kDriveNotReady), Critical(kDriveNotReady), Critical(kDriveNotReady), Critical(kDriveNotReady)},
    {EBADF, Dos(kInvalidHandle), Dos(kInvalidHandle), Dos(kInvalidHandle), Dos(kInvalidHandle)},
    {EINVAL, Dos(kInvalidFunction), Dos(kInvalidFunction), Dos(kInvalidFunction), Dos(kInvalidFunction)},
};

// Anything else the host reports is a refusal.
constexpr HostFailure kOtherFailure = Dos(kAccessDenied);

}  // namespace

HostFailure TranslateErrno(int error, HostCall call) {
    for (const ErrnoRow& row : kErrnoTable) {
        if (row.error != error) continue;
        switch (call) {
            case HostCall::open: return row.onOpen;
            case HostCall::read: return row.onRead;
            case HostCall::write: return row.onWrite;
            case HostCall::close: return row.onClose;
        }
    }
    return kOtherFailure;
}

}  // namespace sift::platform::posix
