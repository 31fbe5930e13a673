#include "platform/DosFiles.h"

namespace sift::platform {

std::uint16_t DeviceInformationOf(const DosFile& file) {
    if (!file.characterDevice) return file.drive;
    std::uint16_t info = deviceInfo::kCharacterDevice | file.rawMode;
    if (file.console) info |= deviceInfo::kConsoleInput | deviceInfo::kConsoleOutput;
    if (file.nullDevice) info |= deviceInfo::kNullDevice;
    return info;
}

bool SetDeviceInformationOf(DosFile& file, std::uint16_t info) {
    if (!file.characterDevice) return false;
    file.rawMode = info & deviceInfo::kRawMode;
    return true;
}

DosResult DosFileErrors::Fail(const HostFailure& failure) {
    extendedError_ = failure.extended;
    return {failure.error, 0};
}

// `raising_` counts the handlers running, so that a handle closed by one is not given out again
// while a call on it still waits for the answer.
CriticalErrorAction DosFileErrors::RaiseCritical(std::uint8_t code, bool characterDevice) {
    CriticalErrorInfo info;
    info.code = code;
    info.diskError = !characterDevice;
    info.deviceAttribute = info.diskError ? 0 : kCharacterDeviceAttribute;
    extendedError_ = ExtendedErrorOfCritical(code);
    struct Raising {
        int& depth;
        explicit Raising(int& d) : depth(d) { ++depth; }
        ~Raising() { --depth; }
        Raising(const Raising&) = delete;
        Raising& operator=(const Raising&) = delete;
    } guard(raising_);
    return sink_.OnHostCriticalError(info);
}

}  // namespace sift::platform
