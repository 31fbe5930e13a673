// The simulated machine of the tests: in-memory drives and directories, captured standard output,
// scripted keys, and faults injected at a chosen platform call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DosFiles.h"
#include "platform/InPlaceTransfers.h"
#include "platform/Platform.h"

namespace sift::platform::sim {

// The kinds of platform call, for counting and for aiming faults.
enum class CallKind : std::uint8_t {
    getVersion,
    resizeMemory,
    getBreak,
    setBreak,
    directConsoleOutput,
    waitForKey,
    endProcess,
    getCurrentDrive,
    getCurrentDirectory,
    openFile,
    createFile,
    closeFile,
    readFile,
    writeFile,
    seekFile,
    getDeviceInformation,
    setDeviceInformation,
    getExtendedError,
    resetDisk,
    memoryGranted,
    startFloatingPoint,
    endProcessWithoutCode,
};
inline constexpr std::size_t kCallKinds = static_cast<std::size_t>(CallKind::endProcessWithoutCode) + 1;

[[nodiscard]] std::string_view CallKindName(CallKind kind);

// What an injected fault does to the call it hits.
enum class FaultEffect : std::uint8_t {
    dosError,       // the call fails with dosError; the extended error becomes `extended`
    criticalError,  // DOS enters the critical-error handler with `critical` before the call finishes;
                    // the extended error is then 19 + `critical`, as on every machine
    shortWrite,     // a write takes only `shortBytes` bytes
};

// Which call a fault strikes: the `atCall`th (1-based) of all platform calls the machine has had
// or, with `onlyKind`, of the calls of that kind alone. A lasting fault goes
// on striking every later call of the kind it first struck, as a dead disk or a full one does.
struct Fault {
    std::uint64_t atCall = 0;
    FaultEffect effect = FaultEffect::dosError;
    std::uint16_t dosError = dosError::kAccessDenied;
    std::uint16_t extended = 0;  // 0: the same as dosError
    std::uint8_t critical = criticalError::kWriteFault;
    bool criticalOnDisk = true;
    std::int64_t shortBytes = 0;
    std::optional<CallKind> onlyKind = std::nullopt;
    bool lasting = false;
};

// What standard input or output is.
enum class StdStream : std::uint8_t { console, file, nullDevice, printer };

struct SimConfig {
    PcConfig pc{};
    DosVersion version{5, 0};
    StdStream stdoutIs = StdStream::file;
    StdStream stdinIs = StdStream::file;
    std::uint8_t currentDrive = kDriveC;
    std::set<std::uint8_t> drives{kDriveC};
    std::uint32_t memoryAvailable = 0xFFFF0;
    std::uint16_t maxHandles = 20;  // including the five standard ones
    bool floatingPointLoads = true;
    // Takes reads in place and certain writes in any order (InPlaceInAnyOrder), as a machine that
    // keeps no record of their order may; the log then shows the reads first. Never while a fault
    // is armed.
    bool inPlaceInAnyOrder = false;
    // How much of an input file the machine holds in memory: 0, all of it; otherwise as a host's
    // read-ahead does, one block of this many bytes (a multiple of 512) at a time, from the file's
    // start, the next one only once a read has taken the whole of the one before.
    std::size_t readAheadBytes = 0;
};

struct SimCall {
    CallKind kind;
    DosHandle handle = 0;
    std::string path;       // for the calls that take one
    std::size_t bytes = 0;  // for reads and writes: the count asked for
};

// One handle of the simulated machine: a file of its drives, or a standard handle.
struct SimFile : DosFile {
    std::string path;  // empty for a standard handle
    std::int64_t position = 0;
    bool standardOutput = false;  // handle 1: what is written is captured or shown
};

class SimPlatform;

// The DOS file services of the simulated machine, over its drives in memory: the same table and
// rules as on the real machines. The faults are struck by the machine's calls before they get here.
class SimFiles final : public DosFiles<SimFile> {
public:
    SimFiles(SimPlatform& machine, CriticalErrorSink& sink, std::size_t handleLimit);
    ~SimFiles() override { CloseAll(); }
    SimFiles(const SimFiles&) = delete;
    SimFiles& operator=(const SimFiles&) = delete;

    // Standard handle 0, 1 or 2, standing for `stream`.
    void AdoptStandardHandle(DosHandle handle, StdStream stream);
    // The files opened, from handle 5 up.
    [[nodiscard]] std::size_t OpenFiles() const;
    // Another handle has the file open against the sharing rule: reading is shared, and a handle
    // that writes shares its file with no other.
    [[nodiscard]] bool SharedAgainstTheRule(const std::string& path, bool writing) const;
    using DosFiles::Find;
    using DosFiles::RaiseCritical;

private:
    [[nodiscard]] DosResult OpenOnHost(std::span<const std::uint8_t> path, const OpenRequest& request,
                                       SimFile& opened) override;
    [[nodiscard]] DosResult CloseOnHost(SimFile& file) override;
    void LetGoOfHost(SimFile& /*file*/) override {}
    [[nodiscard]] DosResult ReadFromHost(SimFile& file, std::span<std::uint8_t> out) override;
    [[nodiscard]] DosResult WriteToHost(SimFile& file, std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] DosResult CutOnHost(SimFile& file) override;
    [[nodiscard]] DosResult SeekOnHost(SimFile& file, SeekOrigin origin, std::int64_t distance) override;

    SimPlatform& machine_;
};

class SimPlatform final : public Platform, public InPlaceTransfers, private CriticalErrorSink {
public:
    explicit SimPlatform(const SimConfig& config = {});

    // --- Drives and files. Paths are full DOS paths such as "C:\SUB\FILE.TXT".
    void AddDirectory(std::string_view fullPath);
    void PutFile(std::string_view fullPath, std::string_view bytes, bool readOnly = false);
    [[nodiscard]] std::optional<std::string> FileText(std::string_view fullPath) const;
    void SetCurrentDirectory(std::uint8_t drive, std::string_view directory);  // without drive or leading backslash
    void SetDriveCapacity(std::uint8_t drive, std::int64_t bytes);             // a full disk past this many bytes
    void SetDirectoryFull(std::string_view fullPath, bool full);               // no room for a new entry

    // --- Faults, calls and what came out.
    void InjectFault(const Fault& fault) { faults_.push_back(Armed{fault, std::nullopt}); }
    // How many calls the injected faults struck: 0 when the run never came to the call aimed at.
    [[nodiscard]] std::uint64_t FaultsStruck() const { return faultsStruck_; }
    [[nodiscard]] std::uint64_t CallCount() const { return callLog_.size(); }
    [[nodiscard]] const std::vector<SimCall>& Calls() const { return callLog_; }
    [[nodiscard]] std::uint64_t CountOf(CallKind kind) const;
    [[nodiscard]] const std::string& Stdout() const { return stdout_; }
    [[nodiscard]] bool EndedWithoutCode() const { return endedWithoutCode_; }
    [[nodiscard]] std::size_t OpenFileHandles() const;
    [[nodiscard]] std::set<std::string> WrittenPaths() const { return written_; }
    [[nodiscard]] bool WaitedForKey() const { return waitedForKey_; }
    [[nodiscard]] bool KeyAnsweredWait() const { return keyAnsweredWait_; }
    [[nodiscard]] std::uint64_t IdleSteps() const { return idleSteps_; }

    // --- Keys: typed ahead (before anything waits) and typed once the program waits.
    void TypeAhead(std::string_view keys) { typeAhead_.insert(typeAhead_.end(), keys.begin(), keys.end()); }
    void KeysWhenWaiting(std::string_view keys) { keysLater_.insert(keysLater_.end(), keys.begin(), keys.end()); }

    // --- Platform.
    DosVersion GetVersion() override;
    DosResult ResizeMemory(std::uint32_t bytes) override;
    bool GetBreakChecking() override;
    void SetBreakChecking(bool on) override;
    void DirectConsoleOutput(std::uint8_t character) override;
    void DiscardKeysAndWaitForKey() override;
    void IdleStep() override;
    void EndProcess(std::uint8_t exitCode) override;
    std::uint32_t MemoryGranted() override;
    bool StartFloatingPointSupport() override;
    void EndProcessWithoutCode() override;
    std::uint8_t GetCurrentDrive() override;
    DosResult GetCurrentDirectory(std::uint8_t drive, std::span<std::uint8_t, 64> out) override;
    DosResult OpenFile(std::span<const std::uint8_t> path, OpenAccess access) override;
    DosResult CreateFile(std::span<const std::uint8_t> path, std::uint16_t attribute) override;
    DosResult CloseFile(DosHandle handle) override;
    DosResult ReadFile(DosHandle handle, std::span<std::uint8_t> buffer) override;
    DosResult WriteFile(DosHandle handle, std::span<const std::uint8_t> bytes) override;
    void WriteEachByte(DosHandle handle, std::span<const std::uint8_t> bytes) override;
    InPlaceTransfers* InPlace() override { return this; }
    std::span<const std::uint8_t> InputAtHand(DosHandle handle, std::size_t count) override;
    bool OutputCertain(DosHandle handle, std::size_t count) override;
    std::span<const std::uint8_t> InputInMemory(DosHandle handle, std::size_t behind) override;
    bool ReadInPlace(DosHandle handle, std::size_t count) override;
    bool WriteCertain(DosHandle handle, std::span<const std::uint8_t> bytes) override;
    std::size_t InPlaceSequence(DosHandle in, DosHandle out, std::size_t count, std::uint64_t writes, std::size_t calls,
                                const std::uint8_t* written) override {
        return SequenceOneByOne(in, out, count, writes, calls, written);
    }
    bool InPlaceInAnyOrder(DosHandle in, DosHandle out, std::size_t count, std::size_t reads, std::size_t writes,
                           const std::uint8_t* written) override;
    void NoteRunMemory(std::span<std::uint8_t> /*memory*/) override {}
    DosResult SeekFile(DosHandle handle, SeekOrigin origin, std::int64_t distance) override;
    DosResult GetDeviceInformation(DosHandle handle) override;
    DosResult SetDeviceInformation(DosHandle handle, std::uint16_t info) override;
    std::uint16_t GetExtendedError() override;
    void ResetDisk() override;
    void PresentDisplay() override {}

    [[nodiscard]] bool BreakChecking() const { return breakChecking_; }

private:
    friend class SimFiles;
    struct Node {
        bool directory = false;
        bool readOnly = false;
        bool full = false;
        std::string data;
    };
    using Handle = SimFile;
    CriticalErrorAction OnHostCriticalError(const CriticalErrorInfo& info) override { return RaiseCriticalError(info); }
    // The fault aimed at this call, if any; records the call either way.
    const Fault* Enter(CallKind kind, DosHandle handle = 0, std::string path = {}, std::size_t bytes = 0,
                       bool reachesDevice = true);
    // The bytes [from, to) of the handle's file that the machine holds in memory.
    struct HeldBytes {
        std::int64_t from = 0;
        std::int64_t to = 0;
    };
    [[nodiscard]] HeldBytes HeldOf(const Handle& h, std::int64_t size) const;
    const Fault* EnterOnHandle(CallKind kind, DosHandle handle, const Handle* h, std::size_t bytes = 0);
    // Whether a fault may strike the next call if it is of this kind.
    [[nodiscard]] bool NextCallMayFault(CallKind kind) const;
    // Applies a dosError or criticalError fault: the call's result, or nothing when it goes on.
    std::optional<DosResult> Strike(const Fault* fault);
    DosResult Fail(std::uint16_t error, std::uint16_t extended = 0);
    [[nodiscard]] std::string ParentOf(const std::string& path) const;
    [[nodiscard]] std::int64_t UsedOnDrive(std::uint8_t drive) const;
    // An open file, from handle 5 up.
    Handle* FindHandle(DosHandle handle);
    // The host's part of the file services (SimFiles).
    DosResult OpenOnDrive(const std::string& path, bool create, OpenAccess access, bool handleFree, Handle& file);
    DosResult ReadOnDrive(Handle& file, std::span<std::uint8_t> out);
    DosResult WriteOnDrive(Handle& file, std::span<const std::uint8_t> bytes);

    SimConfig config_;
    SimFiles files_;
    // The fault the call on its way to the file services struck, for them to act on.
    const Fault* striking_ = nullptr;
    std::map<std::string, Node> nodes_;
    std::map<std::uint8_t, std::string> currentDirectories_;
    std::map<std::uint8_t, std::int64_t> capacity_;
    struct Armed {
        Fault fault;
        std::optional<CallKind> struckKind;  // set once it has struck
    };
    std::vector<Armed> faults_;
    std::uint64_t faultsStruck_ = 0;
    std::array<std::uint64_t, kCallKinds> callsOfKind_{};
    std::vector<std::uint8_t> inPlaceScratch_;
    std::vector<SimCall> callLog_;
    std::set<std::string> written_;
    std::string stdout_;
    std::deque<std::uint8_t> typeAhead_;
    std::deque<std::uint8_t> keysLater_;
    bool breakChecking_ = true;
    bool waitedForKey_ = false;
    bool endedWithoutCode_ = false;
    bool keyAnsweredWait_ = false;
    std::uint64_t idleSteps_ = 0;
};

}  // namespace sift::platform::sim
