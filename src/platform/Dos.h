// The words DOS speaks across the platform door: error codes, handles, access codes, device
// information bits, path room and what the critical-error interrupt is told. Every machine takes
// these rules from here, so that the host and the simulated machine answer alike.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sift::platform {

using DosHandle = std::uint16_t;

// Handles 0 to 4 are the standard ones DOS opens for the process; the first file opened gets 5.
inline constexpr DosHandle kFirstFileHandle = 5;

// Drives are numbered from 0 for A: (function 19h); C:, where the program starts, is 2.
inline constexpr std::uint8_t kDriveC = 2;

// A full path DOS accepts: drive, colon, backslash and components, at most 129 characters; with its
// zero byte it needs 130.
inline constexpr std::size_t kMaxFullPath = 129;
inline constexpr std::size_t kFullPathRoom = kMaxFullPath + 1;

// Error codes that DOS calls return (carry set, code in AX).
namespace dosError {
inline constexpr std::uint16_t kNone = 0;
inline constexpr std::uint16_t kInvalidFunction = 1;
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInvalidHandle = 6;
inline constexpr std::uint16_t kInsufficientMemory = 8;
inline constexpr std::uint16_t kInvalidAccessCode = 12;
inline constexpr std::uint16_t kInvalidDrive = 15;
inline constexpr std::uint16_t kGeneralFailure = 31;
}  // namespace dosError

// Extended error codes (function 59h) beyond the plain ones.
namespace extendedError {
inline constexpr std::uint16_t kSharingViolation = 32;
inline constexpr std::uint16_t kLockViolation = 33;
inline constexpr std::uint16_t kCannotMakeDirectoryEntry = 82;
}  // namespace extendedError

// Codes DOS hands to the critical-error interrupt (24h) in the low byte of DI.
namespace criticalError {
inline constexpr std::uint8_t kWriteProtected = 0;
inline constexpr std::uint8_t kUnknownUnit = 1;
inline constexpr std::uint8_t kDriveNotReady = 2;
inline constexpr std::uint8_t kUnknownMedia = 7;
inline constexpr std::uint8_t kPrinterOutOfPaper = 9;
inline constexpr std::uint8_t kWriteFault = 10;
inline constexpr std::uint8_t kReadFault = 11;
inline constexpr std::uint8_t kSharingViolation = 13;
inline constexpr std::uint8_t kLockViolation = 14;
}  // namespace criticalError

// DOS reports critical error n, while the handler runs and when it fails the call, as extended
// error 19 + n: a sharing violation (13) is extended error 32, a lock violation (14) is 33.
[[nodiscard]] constexpr std::uint16_t ExtendedErrorOfCritical(std::uint8_t code) {
    return static_cast<std::uint16_t>(19 + code);
}
static_assert(ExtendedErrorOfCritical(criticalError::kSharingViolation) == extendedError::kSharingViolation);
static_assert(ExtendedErrorOfCritical(criticalError::kLockViolation) == extendedError::kLockViolation);

// A sharing or lock failure, as the extended error tells it.
[[nodiscard]] constexpr bool IsSharingOrLockFailure(std::uint16_t extended) {
    return extended == extendedError::kSharingViolation || extended == extendedError::kLockViolation;
}

// Access codes of function 3Dh, compatibility sharing mode.
enum class OpenAccess : std::uint8_t { readOnly = 0, writeOnly = 1 };

// Origins of function 42h.
enum class SeekOrigin : std::uint8_t { start = 0, current = 1, end = 2 };

// Bits of the device information word (function 4400h). For a character device the low bits say
// which device it is; for a disk file they hold the drive (0 = A:). The machines keep no "not
// written" bit (bit 6) for a disk file, which nothing asks about.
namespace deviceInfo {
inline constexpr std::uint16_t kConsoleInput = 0x0001;
inline constexpr std::uint16_t kConsoleOutput = 0x0002;
inline constexpr std::uint16_t kNullDevice = 0x0004;
inline constexpr std::uint16_t kSpecialDevice = 0x0010;  // output through the fast console call
inline constexpr std::uint16_t kRawMode = 0x0020;
inline constexpr std::uint16_t kCharacterDevice = 0x0080;
inline constexpr std::uint16_t kDriveMask = 0x003F;
}  // namespace deviceInfo

// Bit 15 of a device header's attribute word: the device is a character device.
inline constexpr std::uint16_t kCharacterDeviceAttribute = 0x8000;

// What a DOS call gives back: an error code (0 for success) and, on success, a value such as
// a handle, a byte count or a file position.
struct DosResult {
    std::uint16_t error = dosError::kNone;
    std::int64_t value = 0;

    [[nodiscard]] bool Ok() const { return error == dosError::kNone; }
};

struct DosVersion {
    std::uint8_t major = 5;
    std::uint8_t minor = 0;
};

// What DOS tells the critical-error interrupt about the failing operation.
struct CriticalErrorInfo {
    std::uint8_t code = 0;              // low byte of DI
    bool diskError = true;              // AH bit 7 clear: DOS reports the failure as a disk error
    std::uint16_t deviceAttribute = 0;  // attribute word of the failing device's header
};

// The answer the handler gives when it returns to DOS at all.
enum class CriticalErrorAction : std::uint8_t { ignore = 0, retry = 1, abort = 2, fail = 3 };

// The program's handler of interrupt 24h. It is entered inside a DOS call; it either returns an
// action to DOS or abandons the call by throwing, in which case DOS never sees the call finish.
class CriticalErrorHandler {
public:
    virtual CriticalErrorAction OnCriticalError(const CriticalErrorInfo& info) = 0;

protected:
    ~CriticalErrorHandler() = default;
};

}  // namespace sift::platform
