#include "platform/windows/WinErrors.h"

#include <windows.h>

namespace sift::platform::windows {
namespace {

using failure::Critical;
using failure::Dos;
using failure::kShort;
// The failure, not the critical error of the same name that `using namespace criticalError` brings.
using platform::kSharingViolation;

// On an open, a read, a write (writes, cuts and seeks) and a close, as WinCall counts them.
using Win32Row = FailureRow<std::uint32_t, static_cast<std::size_t>(WinCall::close) + 1>;

using namespace dosError;
using namespace criticalError;

// Codes that the headers of the toolchain do not all name.
enum : std::uint32_t {
    kStoppedOnSymlink = 681,
    kFileSystemLimitation = 665,
    kDataChecksumError = 323,
    kDeviceHardwareError = 483,
    kDiskQuotaExceeded = 1295,
    kHostUnreachable = 1232,
    kConnectionAborted = 1236,
    kCloudProviderNotRunning = 362,
    kCloudMetadataCorrupt = 363,
    kCloudNotInSync = 377,
    kCloudNotSupported = 379,
    kCloudInvalidRequest = 380,
    kCloudReadOnlyVolume = 381,
    kCloudConnectedProviderOnly = 382,
    kCloudValidationFailed = 383,
    kCloudAuthenticationFailed = 386,
    kCloudInsufficientResources = 387,
    kCloudNetworkUnavailable = 388,
    kCloudUnsuccessful = 389,
    kCloudNotUnderSyncRoot = 390,
    kCloudInUse = 391,
    kCloudPinned = 392,
    kCloudRequestAborted = 393,
    kCloudPropertyCorrupt = 394,
    kCloudAccessDenied = 395,
    kCloudIncompatibleHardlinks = 396,
    kCloudPropertyLockConflict = 397,
    kCloudRequestCanceled = 398,
    kCloudProviderTerminated = 404,
};

// The same failure on every kind of call.
constexpr Win32Row Row(std::uint32_t code, HostFailure failure) { return {code, {failure, failure, failure, failure}}; }

// A fault of the device or of the medium: a read fault on a read, a write fault on anything that
// changes the file, as EIO is on Linux.
constexpr Win32Row Device(std::uint32_t code) {
    return {code, {Critical(kReadFault), Critical(kReadFault), Critical(kWriteFault), Critical(kWriteFault)}};
}

// No room: a full directory on an open, a short write on a write (how DOS says the disk is full),
// and a failed close where the bytes already written could not be kept, as ENOSPC is on Linux.
constexpr Win32Row Full(std::uint32_t code, std::uint16_t extendedOnOpen) {
    return {code, {Dos(kAccessDenied, extendedOnOpen), Dos(kAccessDenied), kShort, Dos(kAccessDenied)}};
}

// A drive, a share or a provider that is not there now: "drive not ready", which the run reports
// as the disk not being ready.
constexpr Win32Row Away(std::uint32_t code) { return Row(code, Critical(kDriveNotReady)); }

// The network codes 50 to 72 are DOS's own extended errors of the same numbers: an access
// failure that keeps its number, or a name that is not found.
constexpr Win32Row Network(std::uint32_t code) {
    return Row(code, Dos(kAccessDenied, static_cast<std::uint16_t>(code)));
}
constexpr Win32Row NetworkName(std::uint32_t code) {
    return Row(code, Dos(kPathNotFound, static_cast<std::uint16_t>(code)));
}

constexpr HostFailure kLockViolation{FailureKind::dosError, kAccessDenied, extendedError::kLockViolation, 0};

// The codes up to 34 are the DOS codes themselves. Those above are Windows' own and get the DOS
// failure the same condition gets on Linux: a reparse point that cannot be followed is the
// symlink loop's "path not found", a full disk or quota the short write, a device or a share that
// went away "drive not ready". Anything not here is a refusal, access denied.
constexpr Win32Row kWin32Table[] = {
    Row(ERROR_FILE_NOT_FOUND, Dos(kFileNotFound)),
    Row(ERROR_PATH_NOT_FOUND, Dos(kPathNotFound)),
    Row(ERROR_TOO_MANY_OPEN_FILES, Dos(kTooManyOpenFiles)),
    Row(ERROR_ACCESS_DENIED, Dos(kAccessDenied)),
    Row(ERROR_INVALID_HANDLE, Dos(kInvalidHandle)),
    Row(ERROR_INVALID_DRIVE, Dos(kInvalidDrive)),
    Row(ERROR_WRITE_PROTECT, Critical(kWriteProtected)),
    Row(ERROR_BAD_UNIT, Critical(kUnknownUnit)),
    Away(ERROR_NOT_READY),
    Device(ERROR_CRC),
    Device(ERROR_SEEK),
    Row(ERROR_NOT_DOS_DISK, Critical(kUnknownMedia)),
    Device(ERROR_SECTOR_NOT_FOUND),
    Row(ERROR_WRITE_FAULT, Critical(kWriteFault)),
    Row(ERROR_READ_FAULT, Critical(kReadFault)),
    Device(ERROR_GEN_FAILURE),
    Row(ERROR_SHARING_VIOLATION, kSharingViolation),
    Row(ERROR_LOCK_VIOLATION, kLockViolation),
    Full(ERROR_HANDLE_DISK_FULL, extendedError::kCannotMakeDirectoryEntry),
    Row(ERROR_NOT_SUPPORTED, Dos(kInvalidFunction)),

    // The network, 50 to 72, and what Windows adds for it.
    Away(ERROR_REM_NOT_LIST),
    Network(ERROR_DUP_NAME),
    NetworkName(ERROR_BAD_NETPATH),
    Away(ERROR_NETWORK_BUSY),
    Away(ERROR_DEV_NOT_EXIST),
    Away(ERROR_TOO_MANY_CMDS),
    Device(ERROR_ADAP_HDW_ERR),
    Device(ERROR_BAD_NET_RESP),
    Device(ERROR_UNEXP_NET_ERR),
    Device(ERROR_BAD_REM_ADAP),
    Full(ERROR_PRINTQ_FULL, ERROR_PRINTQ_FULL),
    Full(ERROR_NO_SPOOL_SPACE, ERROR_NO_SPOOL_SPACE),
    Network(ERROR_PRINT_CANCELLED),
    Away(ERROR_NETNAME_DELETED),
    Network(ERROR_NETWORK_ACCESS_DENIED),
    NetworkName(ERROR_BAD_DEV_TYPE),
    NetworkName(ERROR_BAD_NET_NAME),
    Network(ERROR_TOO_MANY_NAMES),
    Network(ERROR_TOO_MANY_SESS),
    Away(ERROR_SHARING_PAUSED),
    Away(ERROR_REQ_NOT_ACCEP),
    Away(ERROR_REDIR_PAUSED),
    Row(ERROR_NET_WRITE_FAULT, Critical(kWriteFault)),
    Away(ERROR_SEM_TIMEOUT),
    Away(ERROR_NETWORK_UNREACHABLE),
    Away(kHostUnreachable),
    Away(kConnectionAborted),

    Row(ERROR_INVALID_PARAMETER, Dos(kInvalidFunction)),
    Full(ERROR_DISK_FULL, extendedError::kCannotMakeDirectoryEntry),
    Full(kDiskQuotaExceeded, extendedError::kCannotMakeDirectoryEntry),
    Row(ERROR_NEGATIVE_SEEK, Dos(kInvalidFunction)),

    // Names and paths: too long, malformed, or a link that cannot be followed.
    Row(ERROR_INVALID_NAME, Dos(kPathNotFound)),
    Row(ERROR_BAD_PATHNAME, Dos(kPathNotFound)),
    Row(ERROR_FILENAME_EXCED_RANGE, Dos(kPathNotFound)),
    Row(ERROR_DIRECTORY, Dos(kPathNotFound)),
    Row(ERROR_CANT_RESOLVE_FILENAME, Dos(kPathNotFound)),
    Row(kStoppedOnSymlink, Dos(kPathNotFound)),
    Row(ERROR_NOT_A_REPARSE_POINT, Dos(kPathNotFound)),
    Row(ERROR_INVALID_REPARSE_DATA, Dos(kPathNotFound)),
    Row(ERROR_REPARSE_TAG_INVALID, Dos(kPathNotFound)),
    Row(ERROR_CANT_ACCESS_FILE, Dos(kAccessDenied)),

    // The file too large for its file system: EFBIG.
    {ERROR_FILE_TOO_LARGE, {Dos(kAccessDenied), Dos(kAccessDenied), kShort, Dos(kAccessDenied)}},
    {kFileSystemLimitation, {Dos(kAccessDenied), Dos(kAccessDenied), kShort, Dos(kAccessDenied)}},
    Row(ERROR_DELETE_PENDING, Dos(kAccessDenied)),
    Row(ERROR_USER_MAPPED_FILE, kSharingViolation),

    // Devices and media.
    Device(ERROR_IO_DEVICE),
    Device(ERROR_DISK_OPERATION_FAILED),
    Device(ERROR_FILE_CORRUPT),
    Device(ERROR_DISK_CORRUPT),
    Device(kDataChecksumError),
    Device(kDeviceHardwareError),
    Away(ERROR_NO_MEDIA_IN_DRIVE),
    Away(ERROR_MEDIA_CHANGED),
    Away(ERROR_DEVICE_NOT_CONNECTED),
    Away(ERROR_DEVICE_REMOVED),
    Away(ERROR_DEVICE_NOT_AVAILABLE),
    Away(ERROR_FILE_OFFLINE),
    Row(ERROR_UNRECOGNIZED_VOLUME, Critical(kUnknownMedia)),

    // Files kept by a cloud provider: a provider that is not there is a drive not ready, its data
    // damaged or not delivered a device fault, a file it holds a sharing violation, and what it
    // will not do a refusal.
    Away(kCloudProviderNotRunning),
    Away(kCloudNetworkUnavailable),
    Away(kCloudProviderTerminated),
    Away(kCloudConnectedProviderOnly),
    Device(kCloudMetadataCorrupt),
    Device(kCloudPropertyCorrupt),
    Device(kCloudValidationFailed),
    Device(kCloudUnsuccessful),
    Device(kCloudRequestAborted),
    Device(kCloudRequestCanceled),
    Device(kCloudInsufficientResources),
    Device(kCloudNotInSync),
    Row(kCloudInUse, kSharingViolation),
    Row(kCloudPropertyLockConflict, kSharingViolation),
    Row(kCloudReadOnlyVolume, Critical(kWriteProtected)),
    Row(kCloudAccessDenied, Dos(kAccessDenied)),
    Row(kCloudAuthenticationFailed, Dos(kAccessDenied)),
    Row(kCloudPinned, Dos(kAccessDenied)),
    Row(kCloudNotSupported, Dos(kAccessDenied)),
    Row(kCloudInvalidRequest, Dos(kAccessDenied)),
    Row(kCloudNotUnderSyncRoot, Dos(kAccessDenied)),
    Row(kCloudIncompatibleHardlinks, Dos(kAccessDenied)),
};

}  // namespace

HostFailure TranslateWin32Error(std::uint32_t error, WinCall call) {
    return TranslateByTable(kWin32Table, error, call);
}

}  // namespace sift::platform::windows
