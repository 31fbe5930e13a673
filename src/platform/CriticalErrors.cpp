/*
 * Builds the error record from the code and the kind of device, then returns the sink's answer to
 * the caller unchanged.
 */
#include "platform/CriticalErrors.h"

namespace sift::platform {

CriticalErrorAction RaiseCriticalError(CriticalErrorSink& sink, std::uint8_t code, bool characterDevice,
                                       std::uint16_t& extendedError, int& raising) {
    CriticalErrorInfo info;
    info.code = code;
    info.diskError = !characterDevice;
    info.deviceAttribute = info.diskError ? 0 : kCharacterDeviceAttribute;
    extendedError = ExtendedErrorOfCritical(code);
    // A destructor lowers the count, so it also falls when the handler abandons the call by
    // throwing.
    struct Raising {
        int& depth;
        explicit Raising(int& d) : depth(d) { ++depth; }
        ~Raising() { --depth; }
        Raising(const Raising&) = delete;
        Raising& operator=(const Raising&) = delete;
    } guard(raising);
    return sink.OnHostCriticalError(info);
}

}  // namespace sift::platform
