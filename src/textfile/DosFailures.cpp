#include "textfile/DosFailures.h"

#include <span>

#include "runtime/RunError.h"

namespace sift {
namespace {

using platform::dosError::kAccessDenied;
using platform::dosError::kFileNotFound;
using platform::dosError::kPathNotFound;

enum class Extended : std::uint8_t {
    any,
    sharingOrLock,    // extended error 32 or 33, DOS 3 or later
    noEntryOrOldDos,  // extended error 82, or DOS older than 3
};

// One bit per OpenKind lets a row serve several kinds: outputFirst is 2 and outputSecond 8, so a
// row with kOutputOpens, 10, applies to both.
constexpr std::uint8_t kInput = 1u << static_cast<unsigned>(OpenKind::input);
constexpr std::uint8_t kOutputFirst = 1u << static_cast<unsigned>(OpenKind::outputFirst);
constexpr std::uint8_t kCreate = 1u << static_cast<unsigned>(OpenKind::create);
constexpr std::uint8_t kOutputSecond = 1u << static_cast<unsigned>(OpenKind::outputSecond);
constexpr std::uint8_t kOutputOpens = kOutputFirst | kOutputSecond;
// Wildcard in a row's dosError, not a code to compare with.
constexpr std::uint16_t kAnyError = 0;

struct OpenRule {
    std::uint8_t kinds;
    std::uint16_t dosError;
    Extended extended;
    std::uint8_t runError;
};

// The first row that applies wins.
constexpr OpenRule kOpenRules[] = {
    {kInput, kPathNotFound, Extended::any, runError::kPathNotFound},
    {kInput, kAccessDenied, Extended::sharingOrLock, runError::kPermissionDenied},
    {kInput, kAccessDenied, Extended::any, runError::kPathFileAccessError},
    {kInput, kAnyError, Extended::any, runError::kFileNotFound},

    {kOutputOpens, kPathNotFound, Extended::any, runError::kPathNotFound},
    {kOutputOpens, kAccessDenied, Extended::sharingOrLock, runError::kPermissionDenied},
    {kOutputOpens, kAccessDenied, Extended::any, runError::kPathFileAccessError},
    {kOutputSecond, kFileNotFound, Extended::any, runError::kFileNotFound},
    {kOutputOpens, kAnyError, Extended::any, runError::kTooManyFiles},

    {kCreate, kAccessDenied, Extended::noEntryOrOldDos, runError::kTooManyFiles},
    {kCreate, kAccessDenied, Extended::any, runError::kPathFileAccessError},
    {kCreate, kFileNotFound, Extended::any, runError::kFileNotFound},
    {kCreate, kAnyError, Extended::any, runError::kTooManyFiles},
};

bool HasExtendedError(platform::Platform& dos) { return dos.GetVersion().major >= 3; }

bool Matches(Extended test, bool modernDos, std::uint16_t extended) {
    switch (test) {
        case Extended::any: return true;
        case Extended::sharingOrLock: return modernDos && platform::IsSharingOrLockFailure(extended);
        case Extended::noEntryOrOldDos:
            return !modernDos || extended == platform::extendedError::kCannotMakeDirectoryEntry;
    }
    return false;
}

}  // namespace

std::uint8_t MapOpenFailure(platform::Platform& dos, OpenKind kind, std::uint16_t dosError) {
    const bool modernDos = HasExtendedError(dos);
    const std::uint16_t extended = modernDos ? dos.GetExtendedError() : 0;
    const auto kindBit = static_cast<std::uint8_t>(1u << static_cast<unsigned>(kind));
    for (const OpenRule& rule : kOpenRules) {
        if ((rule.kinds & kindBit) == 0) continue;
        // For example, file not found on outputSecond stops at its own row, while on outputFirst
        // it falls through to the wildcard row and gives kTooManyFiles.
        if (rule.dosError != kAnyError && rule.dosError != dosError) continue;
        if (!Matches(rule.extended, modernDos, extended)) continue;
        return rule.runError;
    }
    // Not reached while each kind's rows end with one that takes any code and any extended error;
    // a new OpenKind needs such a row too.
    return runError::kFileNotFound;
}

std::uint8_t MapTransferFailure(platform::Platform& dos, bool characterDevice) {
    if (characterDevice) return runError::kDeviceIoError;
    const bool modernDos = HasExtendedError(dos);
    const std::uint16_t extended = modernDos ? dos.GetExtendedError() : 0;
    return Matches(Extended::sharingOrLock, modernDos, extended) ? runError::kPermissionDenied
                                                                 : runError::kPathFileAccessError;
}

}  // namespace sift
