// Start-up, the exit sequence and the end of a failed run.
#include "lifecycle/FatalReport.h"
#include "lifecycle/Lifecycle.h"
#include "lifecycle/RunError.h"

#include <optional>

namespace sift {
namespace {

constexpr std::uint8_t kCrLf[] = {0x0D, 0x0A};
constexpr int kPauseSteps = 200 * 1000;

bool IsConsole(platform::Platform& dos, platform::DosHandle handle, std::uint16_t consoleBit) {
    const platform::DosResult r = dos.GetDeviceInformation(handle);
    const auto info = static_cast<std::uint16_t>(r.value);
    return r.Ok() && (info & platform::deviceInfo::kCharacterDevice) != 0 && (info & consoleBit) != 0;
}

// The report of a run error; the output target is the screen again before it is written.
void ReportRunError(Program& p, const RunError& error) {
    p.run.errorCode = RunErrorCode(error.number);
    p.run.lastError = error.number;
    p.out.target = nullptr;
    WriteFatalReport(p.dos, p.out, p.run.errorCode, CallSiteOf(p.filter.step));
}

bool IsRunError(MessageCode code) { return (code >> 8) == (kRunErrorGroup >> 8); }

// Every end goes through here. A run error raised while the channels are closed is reported and
// the sequence starts again; a channel whose closing failed is already released, so each channel
// causes at most one report.
int ExitSequence(Program& p) {
    for (;;) {
        try {
            CloseAllChannels(p.files);
            break;
        } catch (const RunError& error) {
            ReportRunError(p, error);
        }
    }
    if (IsRunError(p.run.errorCode) && !p.run.stdinNotConsole && !p.run.stdoutNotConsole) {
        WriteConsoleText(p.dos, p.out, kCrLf);
        WriteConsoleText(p.dos, p.out, MessageText(kPromptText));
        for (int i = 0; i < kPauseSteps; ++i) p.dos.IdleStep();
        p.dos.PresentDisplay();
        p.dos.DiscardKeysAndWaitForKey();
        WriteConsoleText(p.dos, p.out, kCrLf);
    }
    if (p.out.screen.used) ScreenRestore(p.out);
    if (p.run.breakChanged) p.dos.SetBreakChecking(p.run.savedBreakSetting);
    // A failure must not look like success to a script: the exit code is the error's number.
    const auto code = static_cast<std::uint8_t>(IsRunError(p.run.errorCode) ? p.run.lastError : 0);
    p.dos.EndProcess(code);
    return code;
}

}  // namespace

int StartUp(platform::Platform& platform) {
    Program p(platform);
    ScreenSetup(p.out);
    p.run.stdoutNotConsole = !IsConsole(platform, 1, platform::deviceInfo::kConsoleOutput);
    p.run.stdinNotConsole = !IsConsole(platform, 0, platform::deviceInfo::kConsoleInput);
    p.out.stdoutNotConsole = p.run.stdoutNotConsole;
    p.run.savedBreakSetting = platform.GetBreakChecking();
    platform.SetBreakChecking(false);
    p.run.breakChanged = true;

    try {
        FilterRun(p.filter, p.store, p.files, p.out);
        p.run.errorCode = 0;
    } catch (const RunError& error) {
        // The screen is the target again, and a device channel is written out, before the report.
        std::optional<RunError> second;
        try {
            ResetOutputTarget(p.out);
        } catch (const RunError& e) {
            second = e;
        }
        ReportRunError(p, error);
        if (second) ReportRunError(p, *second);
    }
    return ExitSequence(p);
}

}  // namespace sift
