// A fatal error of the run. Raising one abandons the operation under way; it is caught only by the
// lifecycle, which reports it and ends the process.
#pragma once

#include <cstdint>

namespace sift {

// The numbers the system raises. The texts live in the message table alone.
namespace runError {
inline constexpr std::uint8_t kIllegalFunctionCall = 5;
inline constexpr std::uint8_t kOverflow = 6;
inline constexpr std::uint8_t kOutOfMemory = 7;
inline constexpr std::uint8_t kDivisionByZero = 11;
inline constexpr std::uint8_t kOutOfStringSpace = 14;
inline constexpr std::uint8_t kStringFormulaTooComplex = 16;
inline constexpr std::uint8_t kDeviceTimeout = 24;
inline constexpr std::uint8_t kDeviceFault = 25;
inline constexpr std::uint8_t kOutOfPaper = 27;
inline constexpr std::uint8_t kBadFileNameOrNumber = 52;
inline constexpr std::uint8_t kFileNotFound = 53;
inline constexpr std::uint8_t kBadFileMode = 54;
inline constexpr std::uint8_t kFileAlreadyOpen = 55;
inline constexpr std::uint8_t kDeviceIoError = 57;
inline constexpr std::uint8_t kDiskFull = 61;
inline constexpr std::uint8_t kInputPastEndOfFile = 62;
inline constexpr std::uint8_t kBadRecordNumber = 63;
inline constexpr std::uint8_t kBadFileName = 64;
inline constexpr std::uint8_t kTooManyFiles = 67;
inline constexpr std::uint8_t kDeviceUnavailable = 68;
inline constexpr std::uint8_t kPermissionDenied = 70;
inline constexpr std::uint8_t kDiskNotReady = 71;
inline constexpr std::uint8_t kDiskMediaError = 72;
inline constexpr std::uint8_t kPathFileAccessError = 75;
inline constexpr std::uint8_t kPathNotFound = 76;
}  // namespace runError

struct RunError {
    std::uint8_t number;
};

[[noreturn]] inline void RaiseRunError(std::uint8_t number) { throw RunError{number}; }

}  // namespace sift
