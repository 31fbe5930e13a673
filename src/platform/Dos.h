// The words DOS speaks across the platform door: error codes, handles, access codes, device
// information bits and what the critical-error interrupt is told.
#pragma once

#include <cstdint>

namespace sift::platform {

using DosHandle = std::uint16_t;

// Error codes that DOS calls return (carry set, code in AX).
namespace dosError {
inline constexpr std::uint16_t kNone = 0;
inline constexpr std::uint16_t kInvalidFunction = 1;
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInvalidHandle = 6;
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
}  // namespace criticalError

// Access codes of function 3Dh, compatibility sharing mode.
enum class OpenAccess : std::uint8_t { readOnly = 0, writeOnly = 1 };

// Origins of function 42h.
enum class SeekOrigin : std::uint8_t { start = 0, current = 1, end = 2 };

// Bits of the device information word (function 4400h).
namespace deviceInfo {
inline constexpr std::uint16_t kConsoleInput = 0x0001;
inline constexpr std::uint16_t kConsoleOutput = 0x0002;
inline constexpr std::uint16_t kNullDevice = 0x0004;
inline constexpr std::uint16_t kRawMode = 0x0020;
inline constexpr std::uint16_t kCharacterDevice = 0x0080;
}  // namespace deviceInfo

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
    std::uint8_t code = 0;            // low byte of DI
    bool diskError = true;            // AH bit 7 clear: DOS reports the failure as a disk error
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
