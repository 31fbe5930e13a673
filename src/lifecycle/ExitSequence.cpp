// The one exit sequence every end shares.
#include "lifecycle/ExitSequence.h"

#include <optional>

#include "base/Ascii.h"
#include "lifecycle/FatalReport.h"

namespace sift {
namespace {

using platform::VirtualPc;
namespace addr = platform::pcAddress;
namespace vectors = platform::pcVector;

using ascii::kCrLf;
constexpr int kPauseSteps = 200 * 1000;

// Whether start-up got as far as the channels, which the exit sequence then closes.
enum class EndKind : std::uint8_t { afterStartUp, startupFailure };

void Report(Program& p, const RunError& error) {
    p.run.errorCode = RunErrorCode(error.number);
    p.out.target = nullptr;
    WriteFatalReport(p.dos, p.out, p.run.errorCode, CallSiteOf(p.filter.step));
}

void Prompt(Program& p) {
    WriteConsoleText(p.dos, p.out, kCrLf);
    WriteConsoleText(p.dos, p.out, MessageText(kPromptText));
    for (int i = 0; i < kPauseSteps; ++i) p.dos.IdleStep();
    p.dos.DiscardKeysAndWaitForKey();
    WriteConsoleText(p.dos, p.out, kCrLf);
}

void PutBackVectors(Program& p) {
    VirtualPc& pc = p.dos.Pc();
    const SavedMachineState& saved = p.run.saved;
    const std::uint8_t mask = pc.ReadPort(platform::pcPort::kPicMask);
    pc.WritePort(platform::pcPort::kPicMask, static_cast<std::uint8_t>(mask | platform::picLine::kTimer));
    pc.SetVector(vectors::kTimerTick, saved.timerTickVector);
    pc.SetVector(vectors::kKeyboard, pc.GetVector(vectors::kSpareEF));
    pc.SetVector(vectors::kSpareEF, saved.spareVectorEF);
    pc.SetVector(vectors::kSpareF0, saved.spareVectorF0);
    pc.WritePort(platform::pcPort::kPicMask,
                 static_cast<std::uint8_t>(pc.ReadPort(platform::pcPort::kPicMask) & ~platform::picLine::kTimer));
}

// Closes what is open, asks for a key after a reported run error at an interactive console, puts
// back every setting start-up changed, and ends the process. A run error raised while the channels
// are closed is reported and the sequence starts again; a channel whose closing failed is already
// released, so each channel causes at most one report.
int ExitSequence(Program& p, EndKind kind, std::uint8_t exitCode) {
    if (kind != EndKind::startupFailure) {
        for (;;) {
            try {
                CloseAllChannels(p.files);
                break;
            } catch (const RunError& error) {
                Report(p, error);
                exitCode = error.number;
            }
        }
    }
    if (kind != EndKind::startupFailure) {
        if (IsRunErrorCode(p.run.errorCode) && !p.run.stdinNotConsole && !p.run.stdoutNotConsole) Prompt(p);
        if (p.out.screen.used) {
            if (p.out.screen.adapter != platform::Adapter::vga) {
                p.dos.Pc().WriteByte(addr::kEquipment, p.run.saved.equipmentByte);
            }
            ScreenRestore(p.out);
        }
    }
    SavedMachineState& saved = p.run.saved;
    if (saved.vectorsSaved) PutBackVectors(p);
    if (saved.breakChanged) p.dos.SetBreakChecking(p.run.savedBreakSetting);
    if (saved.handlersInstalled) {
        p.dos.Pc().SetVector(vectors::kDivideError, saved.divideVector);
        p.dos.Pc().SetVector(vectors::kOverflow, saved.overflowVector);
        (void)p.dos.SetCriticalErrorHandler(saved.criticalHandler);  // ours, which is no longer needed
    }
    p.dos.PresentDisplay();
    p.dos.EndProcess(exitCode);
    return exitCode;
}

}  // namespace

int EndRun(Program& p) {
    p.run.errorCode = 0;
    return ExitSequence(p, EndKind::afterStartUp, 0);
}

int RaiseAndExit(Program& p, const RunError& error) {
    // The screen is the target again, and a device channel is written out, before the report.
    std::optional<RunError> second;
    try {
        ResetOutputTarget(p.out);
    } catch (const RunError& e) {
        second = e;
    }
    Report(p, error);
    std::uint8_t exitCode = error.number;
    if (second) {
        Report(p, *second);
        exitCode = second->number;
    }
    // A failure must not look like success to a script: the exit code is the error's number.
    return ExitSequence(p, EndKind::afterStartUp, exitCode);
}

namespace {

int StartupExitCode(MessageCode code) { return code == kRequiresDos210 ? 1 : runError::kOutOfMemory; }

}  // namespace

int StartupFailure(Program& p, MessageCode code) {
    p.run.errorCode = code;
    WriteFatalReport(p.dos, p.out, code, CallSite{});
    return ExitSequence(p, EndKind::startupFailure, static_cast<std::uint8_t>(StartupExitCode(code)));
}

int StartupWithoutMemory(WriteBytes write) {
    write(std::span<const std::uint8_t>(kCrLf));
    write(MessageText(kStartupOutOfMemory));
    write(std::span<const std::uint8_t>(kCrLf));
    return StartupExitCode(kStartupOutOfMemory);
}

int LowLevelFault(Program& p, MessageCode code) {
    WriteConsoleText(p.dos, p.out, MessageText(kRunTimeErrorLeadIn));
    WriteConsoleText(p.dos, p.out, MessageText(code));
    return ExitSequence(p, EndKind::afterStartUp, 255);
}

}  // namespace sift
