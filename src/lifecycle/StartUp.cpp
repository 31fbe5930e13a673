// Start-up in its order, and the ends that come before the filter run.
#include "base/ScanForms.h"
#include "lifecycle/ExitSequence.h"
#include "lifecycle/FatalReport.h"
#include "lifecycle/Lifecycle.h"
#include "platform/InPlaceTransfers.h"
#include "runtime/RunError.h"

namespace sift {
namespace {

using platform::VirtualPc;
namespace addr = platform::pcAddress;
namespace vectors = platform::pcVector;

// Far pointers of the system's own fault handlers, in its code segment.
constexpr std::uint32_t kDivideHandler = 0x0B2E0200;
constexpr std::uint32_t kOverflowHandler = 0x0B2E0210;

bool IsConsole(platform::Platform& dos, platform::DosHandle handle, std::uint16_t consoleBit) {
    const platform::DosResult r = dos.GetDeviceInformation(handle);
    const auto info = static_cast<std::uint16_t>(r.value);
    return r.Ok() && (info & platform::deviceInfo::kCharacterDevice) != 0 && (info & consoleBit) != 0;
}

void InstallHandlers(Program& p) {
    VirtualPc& pc = p.dos.Pc();
    SavedMachineState& saved = p.run.saved;
    saved.divideVector = pc.GetVector(vectors::kDivideError);
    saved.overflowVector = pc.GetVector(vectors::kOverflow);
    pc.SetVector(vectors::kDivideError, kDivideHandler);
    pc.SetVector(vectors::kOverflow, kOverflowHandler);
    saved.criticalHandler = p.dos.SetCriticalErrorHandler(&p.critical);
    saved.handlersInstalled = true;
}

void SaveMachineState(Program& p) {
    VirtualPc& pc = p.dos.Pc();
    SavedMachineState& saved = p.run.saved;
    saved.equipmentByte = pc.ReadByte(addr::kEquipment);
    if (pc.ReadByte(addr::kModelByte) == 0xFC) {
        // Lets the cascade from the second controller through; this mask is not put back.
        pc.WritePort(platform::pcPort::kPicMask,
                     static_cast<std::uint8_t>(pc.ReadPort(platform::pcPort::kPicMask) & ~platform::picLine::kCascade));
    }
    saved.spareVectorEF = pc.GetVector(vectors::kSpareEF);
    saved.spareVectorF0 = pc.GetVector(vectors::kSpareF0);
    saved.timerTickVector = pc.GetVector(vectors::kTimerTick);
    pc.SetVector(vectors::kSpareEF, pc.GetVector(vectors::kKeyboard));
    pc.SetVector(vectors::kSpareF0, pc.GetVector(vectors::kTimer));
    saved.vectorsSaved = true;
}

// The data area is the memory granted, never more than 64 KB; what is above it goes back to DOS.
// The shared area is what the static data and the stack leave of it. False when nothing is left.
bool PlaceSharedArea(Program& p) {
    const std::uint32_t granted = p.dos.MemoryGranted();
    const std::uint32_t beyondImage = kDataAreaLimit - kStaticDataBytes;
    const std::uint32_t kept = granted < beyondImage ? granted : beyondImage;
    (void)p.dos.ResizeMemory(kept);  // shrinking the program's own block cannot fail
    if (kept < kStackBytes) return false;
    p.run.sharedAreaBytes = kept - kStackBytes;
    return true;
}

// Start-up from the console test on, and the run. The critical-error handler is in place, so a
// device failure from here on is a run error like any other.
int ConsoleTestsAndRun(Program& p) {
    platform::Platform& dos = p.dos;
    try {
        p.run.stdoutNotConsole = !IsConsole(dos, 1, platform::deviceInfo::kConsoleOutput);
        p.run.stdinNotConsole = !IsConsole(dos, 0, platform::deviceInfo::kConsoleInput);
        p.out.stdoutNotConsole = p.run.stdoutNotConsole;
        p.run.savedBreakSetting = dos.GetBreakChecking();
        dos.SetBreakChecking(false);
        p.run.saved.breakChanged = true;
        if (!p.store.SetUp(p.run.sharedAreaBytes)) RaiseRunError(runError::kOutOfMemory);
        if (platform::InPlaceTransfers* inPlace = p.dos.InPlace()) inPlace->NoteRunMemory(p.store.AreaMemory());
        p.run.mainLevelSet = true;
        FilterRun(p.filter, p.store, p.files, p.out);
    } catch (const RunError& error) {
        return RaiseAndExit(p, error);
    }
    return EndRun(p);
}

}  // namespace

int StartUp(platform::Platform& platform) {
    Program p(platform);
    return StartUp(p);
}

int StartUp(Program& p) {
    (void)bytescan::ChosenScans();  // the line scans for this processor, chosen once before any line
    platform::Platform& platform = p.dos;
    const platform::DosVersion version = platform.GetVersion();
    if (version.major < 2) {
        platform.EndProcessWithoutCode();
        return 0;
    }
    const bool areaPlaced = PlaceSharedArea(p);
    if (!platform.StartFloatingPointSupport()) return LowLevelFault(p, kFloatingPointNotLoaded);
    p.run.saved.floatingPointStarted = true;
    if (version.major == 2 && version.minor < 10) return StartupFailure(p, kRequiresDos210);

    InstallHandlers(p);
    SaveMachineState(p);
    ScreenSetup(p.out);
    if (!areaPlaced) return StartupFailure(p, kStartupOutOfMemory);
    return ConsoleTestsAndRun(p);
}

}  // namespace sift
