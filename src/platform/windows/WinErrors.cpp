#include "platform/windows/WinErrors.h"

#include <windows.h>

namespace sift::platform::windows {
namespace {

using failure::Critical;
using failure::Dos;
using failure::kShort;
// The failure, not the critical error of the same name that `using namespace criticalError` brings.
using platform::kSharingViolation;

// On an open, a read and a write (writes, cuts, seeks and closes), as WinCall counts them.
using Win32Row = FailureRow<std::uint32_t, static_cast<std::size_t>(WinCall::write) + 1>;

using namespace dosError;
using namespace criticalError;

constexpr HostFailure kLockViolation{FailureKind::dosError, kAccessDenied, extendedError::kLockViolation, 0};
constexpr HostFailure kFull = Dos(kAccessDenied, extendedError::kCannotMakeDirectoryEntry);
constexpr HostFailure kDeviceFailure[] = {Critical(kReadFault), Critical(kReadFault), Critical(kWriteFault)};

// The codes up to 34 are the DOS codes themselves. Those above are Windows' own: 50 and later
// (ERROR_NOT_SUPPORTED, ERROR_DEV_NOT_EXIST, ERROR_NETNAME_DELETED, ERROR_INVALID_PARAMETER,
// ERROR_DISK_FULL, ERROR_INVALID_NAME, ERROR_BAD_PATHNAME, ERROR_FILENAME_EXCED_RANGE,
// ERROR_FILE_TOO_LARGE, ERROR_DIRECTORY, ERROR_DELETE_PENDING, ERROR_IO_DEVICE,
// ERROR_NO_MEDIA_IN_DRIVE, ERROR_USER_MAPPED_FILE) are given the DOS code nearest in meaning. A
// full disk during a write is a short write, which is how DOS says the disk is full.
constexpr Win32Row kWin32Table[] = {
    {ERROR_FILE_NOT_FOUND, {Dos(kFileNotFound), Dos(kFileNotFound), Dos(kFileNotFound)}},
    {ERROR_PATH_NOT_FOUND, {Dos(kPathNotFound), Dos(kPathNotFound), Dos(kPathNotFound)}},
    {ERROR_TOO_MANY_OPEN_FILES, {Dos(kTooManyOpenFiles), Dos(kTooManyOpenFiles), Dos(kTooManyOpenFiles)}},
    {ERROR_ACCESS_DENIED, {Dos(kAccessDenied), Dos(kAccessDenied), Dos(kAccessDenied)}},
    {ERROR_INVALID_HANDLE, {Dos(kInvalidHandle), Dos(kInvalidHandle), Dos(kInvalidHandle)}},
    {ERROR_INVALID_DRIVE, {Dos(kInvalidDrive), Dos(kInvalidDrive), Dos(kInvalidDrive)}},
    {ERROR_WRITE_PROTECT, {Critical(kWriteProtected), Critical(kWriteProtected), Critical(kWriteProtected)}},
    {ERROR_BAD_UNIT, {Critical(kUnknownUnit), Critical(kUnknownUnit), Critical(kUnknownUnit)}},
    {ERROR_NOT_READY, {Critical(kDriveNotReady), Critical(kDriveNotReady), Critical(kDriveNotReady)}},
    {ERROR_CRC, {kDeviceFailure[0], kDeviceFailure[1], kDeviceFailure[2]}},
    {ERROR_SEEK, {kDeviceFailure[0], kDeviceFailure[1], kDeviceFailure[2]}},
    {ERROR_NOT_DOS_DISK, {Critical(kUnknownMedia), Critical(kUnknownMedia), Critical(kUnknownMedia)}},
    {ERROR_SECTOR_NOT_FOUND, {kDeviceFailure[0], kDeviceFailure[1], kDeviceFailure[2]}},
    {ERROR_WRITE_FAULT, {Critical(kWriteFault), Critical(kWriteFault), Critical(kWriteFault)}},
    {ERROR_READ_FAULT, {Critical(kReadFault), Critical(kReadFault), Critical(kReadFault)}},
    {ERROR_GEN_FAILURE, {kDeviceFailure[0], kDeviceFailure[1], kDeviceFailure[2]}},
    {ERROR_SHARING_VIOLATION, {kSharingViolation, kSharingViolation, kSharingViolation}},
    {ERROR_LOCK_VIOLATION, {kLockViolation, kLockViolation, kLockViolation}},
    {ERROR_HANDLE_DISK_FULL, {kFull, Dos(kAccessDenied), kShort}},
    {ERROR_NOT_SUPPORTED, {Dos(kInvalidFunction), Dos(kInvalidFunction), Dos(kInvalidFunction)}},
    {ERROR_DEV_NOT_EXIST, {Critical(kDriveNotReady), Critical(kDriveNotReady), Critical(kDriveNotReady)}},
    {ERROR_NETNAME_DELETED, {Critical(kDriveNotReady), Critical(kDriveNotReady), Critical(kDriveNotReady)}},
    {ERROR_INVALID_PARAMETER, {Dos(kInvalidFunction), Dos(kInvalidFunction), Dos(kInvalidFunction)}},
    {ERROR_DISK_FULL, {kFull, Dos(kAccessDenied), kShort}},
    {ERROR_INVALID_NAME, {Dos(kPathNotFound), Dos(kPathNotFound), Dos(kPathNotFound)}},
    {ERROR_BAD_PATHNAME, {Dos(kPathNotFound), Dos(kPathNotFound), Dos(kPathNotFound)}},
    {ERROR_FILENAME_EXCED_RANGE, {Dos(kPathNotFound), Dos(kPathNotFound), Dos(kPathNotFound)}},
    {ERROR_FILE_TOO_LARGE, {Dos(kAccessDenied), Dos(kAccessDenied), kShort}},
    {ERROR_DIRECTORY, {Dos(kPathNotFound), Dos(kPathNotFound), Dos(kPathNotFound)}},
    {ERROR_DELETE_PENDING, {Dos(kAccessDenied), Dos(kAccessDenied), Dos(kAccessDenied)}},
    {ERROR_IO_DEVICE, {kDeviceFailure[0], kDeviceFailure[1], kDeviceFailure[2]}},
    {ERROR_NO_MEDIA_IN_DRIVE, {Critical(kDriveNotReady), Critical(kDriveNotReady), Critical(kDriveNotReady)}},
    {ERROR_USER_MAPPED_FILE, {kSharingViolation, kSharingViolation, kSharingViolation}},
};

}  // namespace

HostFailure TranslateWin32Error(std::uint32_t error, WinCall call) {
    return TranslateByTable(kWin32Table, error, call);
}

}  // namespace sift::platform::windows
