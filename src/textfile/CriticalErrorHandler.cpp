#include "textfile/CriticalErrorHandler.h"

#include "runtime/RunError.h"

namespace sift {
namespace {

namespace code = platform::criticalError;

enum class On : std::uint8_t { any, disk, characterDevice };

struct CriticalRule {
    int criticalCode;  // -1: any code
    On on;
    std::uint8_t runError;
};

constexpr int kAnyCode = -1;

// Below the sharing rule, which comes first; the first row that applies wins.
constexpr CriticalRule kCriticalRules[] = {
    {code::kWriteProtected, On::any, runError::kPermissionDenied},
    {code::kUnknownUnit, On::any, runError::kDeviceUnavailable},
    {code::kPrinterOutOfPaper, On::any, runError::kOutOfPaper},
    {code::kWriteFault, On::any, runError::kDeviceFault},
    {code::kDriveNotReady, On::disk, runError::kDiskNotReady},
    {code::kUnknownMedia, On::disk, runError::kDiskMediaError},
    {code::kDriveNotReady, On::characterDevice, runError::kDeviceTimeout},
    {kAnyCode, On::any, runError::kDeviceIoError},
};

// A failure is on a character device when DOS says it is no disk error and the device header's
// attribute word has bit 7 clear.
bool OnCharacterDevice(const platform::CriticalErrorInfo& info) {
    return !info.diskError && (info.deviceAttribute & 0x0080) == 0;
}

}  // namespace

std::uint8_t CriticalErrorToRunError(const platform::CriticalErrorInfo& info, bool sharingOrLock) {
    if (sharingOrLock) return runError::kPermissionDenied;
    const On where = OnCharacterDevice(info) ? On::characterDevice : On::disk;
    for (const CriticalRule& rule : kCriticalRules) {
        if (rule.criticalCode != kAnyCode && rule.criticalCode != info.code) continue;
        if (rule.on != On::any && rule.on != where) continue;
        return rule.runError;
    }
    return runError::kDeviceIoError;
}

platform::CriticalErrorAction SystemCriticalErrorHandler::OnCriticalError(const platform::CriticalErrorInfo& info) {
    // A critical error met while the handler resets the disk is let go.
    if (resettingDisk_) return platform::CriticalErrorAction::ignore;
    platform::Platform& dos = files_.dos;
    if (info.code == code::kWriteProtected) {
        resettingDisk_ = true;
        dos.ResetDisk();
        resettingDisk_ = false;
    }
    const std::uint16_t extended = dos.GetExtendedError();
    const bool modernDos = dos.GetVersion().major >= 3;
    const bool sharingOrLock = modernDos && platform::IsSharingOrLockFailure(extended);
    // The handle being closed is closed and its record freed before the error goes on.
    if (FileChannel* closing = files_.closing; closing != nullptr) {
        files_.closing = nullptr;
        DiscardChannel(files_, *closing);
    }
    if (files_.closingCreatedHandle >= 0) {
        const auto created = static_cast<platform::DosHandle>(files_.closingCreatedHandle);
        files_.closingCreatedHandle = -1;
        (void)dos.CloseFile(created);  // the open fails either way
    }
    RaiseRunError(CriticalErrorToRunError(info, sharingOrLock));
}

}  // namespace sift
