/*
 * Answers a program's DOS calls from memory, with a map of full paths to nodes for the drives and
 * faults that strike at chosen calls. A call goes through Enter, which logs it and picks the fault
 * due, then, where it can fail, through Strike, which turns the fault into a result or lets the
 * call go on. The handle table in files_ does the handle work and reaches the nodes through the
 * hooks of SimFiles and the OnDrive functions. striking_ carries a fault across that trip for
 * closes and writes. The in-place calls first check that an ordinary call must succeed and then
 * make it, so the log stays complete.
 */
#include "platform/sim/SimPlatform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/Ascii.h"

namespace sift::platform::sim {
namespace {

// Folds the paths given at setup to the capitals the node map is keyed by. The path of an open is
// not folded here, so it finds its node only when it is already in capitals.
std::string Upper(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = ascii::ToUpper(c);
    return s;
}

std::string PathText(std::span<const std::uint8_t> path) { return std::string(path.begin(), path.end()); }

}  // namespace

SimFiles::SimFiles(SimPlatform& machine, CriticalErrorSink& sink, std::size_t handleLimit)
    : DosFiles(sink, handleLimit), machine_(machine) {}

// A standard handle is a stream whatever it stands for: the machine captures what is written to
// it and keeps no position.
void SimFiles::AdoptStandardHandle(DosHandle handle, StdStream stream) {
    // Starting from a fresh SimFile drops whatever the entry held and leaves the path empty. The
    // empty path is how ReadOnDrive and WriteOnDrive tell a stream from a file on a drive.
    SimFile& file = MakeEntry(handle);
    file = SimFile{};
    file.inUse = true;
    file.readable = handle == 0;
    file.writable = handle != 0;
    file.standardOutput = handle == 1;
    file.characterDevice = stream != StdStream::file;
    file.console = stream == StdStream::console;
    file.nullDevice = stream == StdStream::nullDevice;
}

std::size_t SimFiles::OpenFiles() const {
    std::size_t open = 0;
    for (std::size_t handle = kFirstFileHandle; handle < TableEnd(); ++handle)
        if (Entry(handle).inUse) ++open;
    return open;
}

// Many readers may share a path, but a writer shares with nobody: a second open for reading passes
// beside a reader and is refused beside a writer, and an open for writing is refused beside
// either.
bool SimFiles::SharedAgainstTheRule(const std::string& path, bool writing) const {
    for (std::size_t handle = kFirstFileHandle; handle < TableEnd(); ++handle) {
        const SimFile& other = Entry(handle);
        if (other.inUse && other.path == path && (writing || other.writable)) return true;
    }
    return false;
}

DosResult SimFiles::OpenOnHost(std::span<const std::uint8_t> path, const OpenRequest& request, SimFile& opened) {
    return machine_.OpenOnDrive(PathText(path), request.create, request.access, request.handleFree, opened);
}

// The fault the close struck comes after the handle is free, as the host's close frees it even when
// it fails.
DosResult SimFiles::CloseOnHost(SimFile& /*file*/) {
    // Taken out and cleared in one step, so the fault strikes this close once and cannot leak into
    // a later write, which looks at striking_ too.
    const Fault* const fault = std::exchange(machine_.striking_, nullptr);
    if (auto r = machine_.Strike(fault)) return *r;
    return {};
}

DosResult SimFiles::ReadFromHost(SimFile& file, std::span<std::uint8_t> out) { return machine_.ReadOnDrive(file, out); }

DosResult SimFiles::WriteToHost(SimFile& file, std::span<const std::uint8_t> bytes) {
    return machine_.WriteOnDrive(file, bytes);
}

// The empty span is the sign by which WriteOnDrive cuts the file at its position.
DosResult SimFiles::CutOnHost(SimFile& file) { return machine_.WriteOnDrive(file, {}); }

// A position before the start is the start.
DosResult SimFiles::SeekOnHost(SimFile& file, SeekOrigin origin, std::int64_t distance) {
    // In a file of 100 bytes, -150 from the end gives 0 and +20 from the end gives 120. A position
    // past the end is kept; the file grows only when something is written there.
    const auto size = static_cast<std::int64_t>(machine_.nodes_[file.path].data.size());
    const std::int64_t base = origin == SeekOrigin::start ? 0 : origin == SeekOrigin::current ? file.position : size;
    file.position = std::max<std::int64_t>(0, base + distance);
    return DosResult{dosError::kNone, file.position};
}

// Indexed by the value of the kind, so the names must stand in the order of CallKind; a kind added
// there needs its name at the same place here.
std::string_view CallKindName(CallKind kind) {
    constexpr std::string_view kNames[] = {
        "getVersion",
        "resizeMemory",
        "getBreak",
        "setBreak",
        "directConsoleOutput",
        "waitForKey",
        "endProcess",
        "getCurrentDrive",
        "getCurrentDirectory",
        "openFile",
        "createFile",
        "closeFile",
        "readFile",
        "writeFile",
        "seekFile",
        "getDeviceInformation",
        "setDeviceInformation",
        "getExtendedError",
        "resetDisk",
        "memoryGranted",
        "startFloatingPoint",
        "endProcessWithoutCode",
    };
    return kNames[static_cast<std::size_t>(kind)];
}

SimPlatform::SimPlatform(const SimConfig& config)
    : Platform(config.pc), config_(config), files_(*this, *this, config_.maxHandles) {
    // Drive 0 becomes "A:\". An open looks for the parent directory first, so without this root
    // node nothing directly under the drive could be opened or created.
    for (std::uint8_t drive : config_.drives) {
        nodes_[std::string(1, static_cast<char>('A' + drive)) + ":\\"] = Node{true, false, false, {}};
    }
    files_.AdoptStandardHandle(0, config_.stdinIs);
    files_.AdoptStandardHandle(1, config_.stdoutIs);
    // Standard error takes what it is given and shows none of it.
    files_.AdoptStandardHandle(2, StdStream::nullDevice);
}

// Parents are not made along with it. A node already at the path is replaced, its bytes and its
// full mark included; PutFile replaces in the same way.
void SimPlatform::AddDirectory(std::string_view fullPath) { nodes_[Upper(fullPath)] = Node{true, false, false, {}}; }

void SimPlatform::PutFile(std::string_view fullPath, std::string_view bytes, bool readOnly) {
    nodes_[Upper(fullPath)] = Node{false, readOnly, false, std::string(bytes)};
}

std::optional<std::string> SimPlatform::FileText(std::string_view fullPath) const {
    const auto it = nodes_.find(Upper(fullPath));
    if (it == nodes_.end() || it->second.directory) return std::nullopt;
    return it->second.data;
}

// The text is kept as given but for its case and is not checked against the nodes.
void SimPlatform::SetCurrentDirectory(std::uint8_t drive, std::string_view directory) {
    currentDirectories_[drive] = Upper(directory);
}

void SimPlatform::SetDriveCapacity(std::uint8_t drive, std::int64_t bytes) { capacity_[drive] = bytes; }

void SimPlatform::SetDirectoryFull(std::string_view fullPath, bool full) { nodes_[Upper(fullPath)].full = full; }

std::uint64_t SimPlatform::CountOf(CallKind kind) const { return callsOfKind_[static_cast<std::size_t>(kind)]; }

std::size_t SimPlatform::OpenFileHandles() const { return files_.OpenFiles(); }

// The call is logged and counted before the faults are looked at, so the first call has number 1.
// At most one fault is returned, the first in the list that is due.
const Fault* SimPlatform::Enter(CallKind kind, DosHandle handle, std::string path, std::size_t bytes,
                                bool reachesDevice) {
    callLog_.push_back(SimCall{kind, handle, std::move(path), bytes});
    const std::uint64_t ofKind = ++callsOfKind_[static_cast<std::size_t>(kind)];
    const Fault* striking = nullptr;
    for (Armed& armed : faults_) {
        // A call that reaches no device still uses up its number. A fault set for exactly that
        // number is passed over and does not come later, since the test below is for equality.
        if (!reachesDevice) break;
        const Fault& f = armed.fault;
        // A fault that has struck once comes back only if it is lasting, and then only for the
        // kind of call it first struck, even when it was armed for any kind.
        if (armed.struckKind.has_value()) {
            if (f.lasting && *armed.struckKind == kind && striking == nullptr) striking = &f;
            continue;
        }
        if (f.onlyKind.has_value() && *f.onlyKind != kind) continue;
        // With atCall 3, a fault for readFile strikes the third read, while one without a kind
        // strikes the third call of the whole log.
        if ((f.onlyKind.has_value() ? ofKind : callLog_.size()) != f.atCall) continue;
        // Marked even when an earlier fault in the list wins this call, so a one-time fault that
        // loses is spent as well.
        armed.struckKind = kind;
        if (striking == nullptr) striking = &f;
    }
    if (striking != nullptr) ++faultsStruck_;
    return striking;
}

// A call on a handle that is not open fails with error 6 before any device is touched, so no
// fault strikes it.
const Fault* SimPlatform::EnterOnHandle(CallKind kind, DosHandle handle, const Handle* h, std::size_t bytes) {
    return Enter(kind, handle, h != nullptr ? h->path : std::string(), bytes, h != nullptr);
}

// Errors go through files_, the same place GetExtendedError asks.
DosResult SimPlatform::Fail(std::uint16_t error, std::uint16_t extended) {
    return files_.Refuse(failure::Dos(error, extended));
}

// An empty result means that the call goes on. That is so without a fault, after a critical error
// that was answered with ignore, and for a short write, which WriteOnDrive carries out by trimming
// the count.
std::optional<DosResult> SimPlatform::Strike(const Fault* fault) {
    if (fault == nullptr) return std::nullopt;
    if (fault->effect == FaultEffect::dosError) return Fail(fault->dosError, fault->extended);
    if (fault->effect == FaultEffect::criticalError) {
        if (files_.RaiseCritical(fault->critical, !fault->criticalOnDisk) == CriticalErrorAction::ignore) {
            return std::nullopt;
        }
        return Fail(dosError::kGeneralFailure, ExtendedErrorOfCritical(fault->critical));
    }
    return std::nullopt;
}

// The parent of "A:\X" keeps its backslash, "A:\", because the roots are keyed that way; that of
// "A:\D\X" is "A:\D".
std::string SimPlatform::ParentOf(const std::string& path) const {
    const auto slash = path.rfind('\\');
    if (slash == std::string::npos) return {};
    if (slash == 2) return path.substr(0, 3);
    return path.substr(0, slash);
}

// Only the bytes of the files count: directories and entries take no room.
std::int64_t SimPlatform::UsedOnDrive(std::uint8_t drive) const {
    std::int64_t used = 0;
    const char letter = static_cast<char>('A' + drive);
    for (const auto& [path, node] : nodes_) {
        if (!path.empty() && path[0] == letter) used += static_cast<std::int64_t>(node.data.size());
    }
    return used;
}

// The standard handles give null even when open. The in-place calls therefore promise nothing on
// them, and a read from handle 0 is logged without a path and is not struck by a fault.
SimPlatform::Handle* SimPlatform::FindHandle(DosHandle handle) {
    return handle < kFirstFileHandle ? nullptr : files_.Find(handle);
}

// There is no way to report failure here, so a fault due at this call is counted as struck and
// changes nothing. The same holds for the other calls that throw away what Enter returns.
DosVersion SimPlatform::GetVersion() {
    (void)Enter(CallKind::getVersion);
    return config_.version;
}

// The size granted is not recorded: the request is only compared with the configured amount, which
// MemoryGranted goes on reporting.
DosResult SimPlatform::ResizeMemory(std::uint32_t bytes) {
    if (auto r = Strike(Enter(CallKind::resizeMemory))) return *r;
    if (bytes > config_.memoryAvailable) return Fail(dosError::kInsufficientMemory);
    return {};
}

bool SimPlatform::GetBreakChecking() {
    (void)Enter(CallKind::getBreak);
    return breakChecking_;
}

void SimPlatform::SetBreakChecking(bool on) {
    (void)Enter(CallKind::setBreak);
    breakChecking_ = on;
}

void SimPlatform::DirectConsoleOutput(std::uint8_t character) {
    (void)Enter(CallKind::directConsoleOutput);
    if (config_.stdoutIs == StdStream::console) {
        Pc().Teletype(character);
    } else if (config_.stdoutIs == StdStream::file) {
        stdout_.push_back(static_cast<char>(character));
    }
}

// Does not block. Keys typed ahead are dropped first, so that only a key from keysLater_ can
// answer the wait; with none left it returns all the same, and keyAnsweredWait_ is not set.
void SimPlatform::DiscardKeysAndWaitForKey() {
    (void)Enter(CallKind::waitForKey);
    typeAhead_.clear();
    waitedForKey_ = true;
    if (!keysLater_.empty()) {
        keysLater_.pop_front();
        keyAnsweredWait_ = true;
    }
}

void SimPlatform::IdleStep() { ++idleSteps_; }

// Returns to its caller, and the exit code is not kept; the log entry is the trace of the end.
void SimPlatform::EndProcess(std::uint8_t /*exitCode*/) { (void)Enter(CallKind::endProcess); }

std::uint32_t SimPlatform::MemoryGranted() {
    (void)Enter(CallKind::memoryGranted);
    return config_.memoryAvailable;
}

bool SimPlatform::StartFloatingPointSupport() {
    (void)Enter(CallKind::startFloatingPoint);
    return config_.floatingPointLoads;
}

void SimPlatform::EndProcessWithoutCode() {
    (void)Enter(CallKind::endProcessWithoutCode);
    endedWithoutCode_ = true;
}

std::uint8_t SimPlatform::GetCurrentDrive() {
    (void)Enter(CallKind::getCurrentDrive);
    return config_.currentDrive;
}

DosResult SimPlatform::GetCurrentDirectory(std::uint8_t drive, std::span<std::uint8_t, 64> out) {
    if (auto r = Strike(Enter(CallKind::getCurrentDirectory))) return *r;
    // 0 asks for the current drive and 1 for drive A, while the maps here count from 0 for A.
    const std::uint8_t d = drive == 0 ? config_.currentDrive : static_cast<std::uint8_t>(drive - 1);
    if (config_.drives.count(d) == 0) return Fail(dosError::kInvalidDrive);
    const std::string& dir = currentDirectories_[d];
    // Cleared first and filled with at most 63 bytes, so the text always ends in a zero: a
    // directory of 70 characters is cut to 63.
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    std::memcpy(out.data(), dir.data(), std::min<std::size_t>(dir.size(), 63));
    return {};
}

DosResult SimPlatform::OpenFile(std::span<const std::uint8_t> path, OpenAccess access) {
    // A fault strikes before the handle table is asked, so an open that fails this way takes no
    // handle.
    if (auto r = Strike(Enter(CallKind::openFile, 0, PathText(path)))) return *r;
    return files_.Open(path, access);
}

DosResult SimPlatform::CreateFile(std::span<const std::uint8_t> path, std::uint16_t attribute) {
    if (auto r = Strike(Enter(CallKind::createFile, 0, PathText(path)))) return *r;
    return files_.Create(path, attribute);
}

// Without a handle left the file is not touched: a create makes nothing.
DosResult SimPlatform::OpenOnDrive(const std::string& p, bool create, OpenAccess access, bool handleFree,
                                   Handle& file) {
    // The order of the checks decides which error is reported: parent, node, sharing, and the free
    // handle last. Nothing is changed until all have passed.
    const auto parent = nodes_.find(ParentOf(p));
    if (parent == nodes_.end() || !parent->second.directory) return Fail(dosError::kPathNotFound);
    const auto it = nodes_.find(p);
    if (create) {
        if (it != nodes_.end() && (it->second.directory || it->second.readOnly)) return Fail(dosError::kAccessDenied);
        // A full directory refuses only a new entry; a file already in it can still be created
        // over.
        if (it == nodes_.end() && parent->second.full) {
            return Fail(dosError::kAccessDenied, extendedError::kCannotMakeDirectoryEntry);
        }
    } else {
        if (it == nodes_.end()) return Fail(dosError::kFileNotFound);
        if (it->second.directory) return Fail(dosError::kAccessDenied);
        if (access == OpenAccess::writeOnly && it->second.readOnly) return Fail(dosError::kAccessDenied);
    }
    // A create counts as writing, since it empties the file under anyone who has it open.
    if (files_.SharedAgainstTheRule(p, create || access == OpenAccess::writeOnly)) {
        return Fail(dosError::kAccessDenied, extendedError::kSharingViolation);
    }
    if (!handleFree) return Fail(dosError::kTooManyOpenFiles);
    if (create) {
        // Replaces an existing file by an empty one that is not read-only.
        nodes_[p] = Node{false, false, false, {}};
        written_.insert(p);
    }
    file.path = p;
    // A file opened is read or written; a file created, both.
    file.readable = create || access == OpenAccess::readOnly;
    file.writable = create || access == OpenAccess::writeOnly;
    file.seekable = true;
    file.drive = static_cast<std::uint8_t>(p[0] - 'A');
    return {};
}

DosResult SimPlatform::CloseFile(DosHandle handle) {
    // The fault is parked rather than struck, so that CloseOnHost can raise it once the handle is
    // free. For a handle that is not open it is null, and nothing is left behind.
    striking_ = EnterOnHandle(CallKind::closeFile, handle, FindHandle(handle));
    return files_.Close(handle);
}

DosResult SimPlatform::ReadFile(DosHandle handle, std::span<std::uint8_t> buffer) {
    Handle* h = FindHandle(handle);
    if (auto r = Strike(EnterOnHandle(CallKind::readFile, handle, h, buffer.size()))) return *r;
    return files_.Read(handle, buffer);
}

// Nothing is typed to standard input but the keys of the key wait.
DosResult SimPlatform::ReadOnDrive(Handle& file, std::span<std::uint8_t> out) {
    // A standard stream is at its end from the start.
    if (file.path.empty()) return {};
    const std::string& data = nodes_[file.path].data;
    const std::int64_t size = static_cast<std::int64_t>(data.size());
    // Of 20 bytes asked at position 90 in a file of 100, 10 are read; at position 120 the
    // difference is -20 and the lower bound makes it 0.
    const std::int64_t n =
        std::max<std::int64_t>(0, std::min<std::int64_t>(static_cast<std::int64_t>(out.size()), size - file.position));
    if (n > 0) std::memcpy(out.data(), data.data() + file.position, static_cast<std::size_t>(n));
    file.position += n;
    return DosResult{dosError::kNone, n};
}

// Asks what Enter would find for the next call, without logging it or marking a fault, hence the +
// 1 on both counts. A change to the tests in Enter must be made here as well.
bool SimPlatform::NextCallMayFault(CallKind kind) const {
    for (const Armed& armed : faults_) {
        const Fault& f = armed.fault;
        if (armed.struckKind.has_value()) {
            if (f.lasting && *armed.struckKind == kind) return true;
            continue;
        }
        if (f.onlyKind.has_value() && *f.onlyKind != kind) continue;
        const std::uint64_t next =
            f.onlyKind.has_value() ? callsOfKind_[static_cast<std::size_t>(kind)] + 1 : callLog_.size() + 1;
        if (next == f.atCall) return true;
    }
    return false;
}

SimPlatform::HeldBytes SimPlatform::HeldOf(const Handle& h, std::int64_t size) const {
    if (config_.readAheadBytes == 0) return {0, size};
    // Nothing is read ahead before the first read; a block read to its end is held until the next
    // read refills.
    if (h.position <= 0) return {0, 0};
    const auto block = static_cast<std::int64_t>(config_.readAheadBytes);
    // With blocks of 512, position 512 still belongs to the block from 0, which is used up, and
    // position 513 to the block from 512. The last block ends with the file.
    const std::int64_t from = (h.position - 1) / block * block;
    return {from, std::min(from + block, size)};
}

// Certain unless a fault may strike the next call. A machine that reads ahead in blocks promises
// all the bytes asked for or none, as a host's read-ahead does.
std::span<const std::uint8_t> SimPlatform::InputAtHand(DosHandle handle, std::size_t count) {
    if (NextCallMayFault(CallKind::readFile)) return {};
    Handle* h = FindHandle(handle);
    if (h == nullptr || !h->readable) return {};
    const std::string& data = nodes_[h->path].data;
    const std::int64_t size = static_cast<std::int64_t>(data.size());
    const HeldBytes held = HeldOf(*h, size);
    std::int64_t n =
        std::max<std::int64_t>(0, std::min<std::int64_t>(static_cast<std::int64_t>(count), held.to - h->position));
    // At position 500 in blocks of 512, a request for 20 finds 12 held and gets nothing. The span
    // points into the node's own bytes, so it holds only until that file is changed.
    if (config_.readAheadBytes != 0 && n != static_cast<std::int64_t>(count)) n = 0;
    return {reinterpret_cast<const std::uint8_t*>(data.data()) + h->position, static_cast<std::size_t>(n)};
}

// Certain unless a fault may strike the next call or the drive may be too full for the bytes.
bool SimPlatform::OutputCertain(DosHandle handle, std::size_t count) {
    if (NextCallMayFault(CallKind::writeFile) || handle == 1 || handle == 2) return false;
    Handle* h = FindHandle(handle);
    if (h == nullptr || !h->writable) return false;
    const auto cap = capacity_.find(static_cast<std::uint8_t>(h->path[0] - 'A'));
    // Every byte is taken as growth, though bytes written over old ones need no room. With 990 of
    // 1000 used, 20 bytes are refused here even in the middle of a file; the ordinary write
    // settles such cases.
    return cap == capacity_.end() || cap->second - UsedOnDrive(cap->first) >= static_cast<std::int64_t>(count);
}

// The whole file is held, or the block read ahead; the calls below keep its bytes where they are.
std::span<const std::uint8_t> SimPlatform::InputInMemory(DosHandle handle, std::size_t behind) {
    // The span starts `behind` bytes before the position and runs to the end of what is held. In a
    // long file with blocks of 512, position 700 and 100 behind give the 424 bytes from 600 to
    // 1024; 200 behind would start at 500, in the block before, and gives nothing.
    Handle* h = FindHandle(handle);
    if (h == nullptr || !h->readable || h->position < static_cast<std::int64_t>(behind)) return {};
    const std::string& data = nodes_[h->path].data;
    if (h->position > static_cast<std::int64_t>(data.size())) return {};
    const HeldBytes held = HeldOf(*h, static_cast<std::int64_t>(data.size()));
    const std::int64_t from = h->position - static_cast<std::int64_t>(behind);
    if (from < held.from) return {};
    return {reinterpret_cast<const std::uint8_t*>(data.data()) + from, static_cast<std::size_t>(held.to - from)};
}

// The very read the program would make, logged as such; its copy goes to a scratch buffer.
bool SimPlatform::ReadInPlace(DosHandle handle, std::size_t count) {
    // Zero is turned away, as an empty span could not be told from a refusal.
    if (count == 0 || InputAtHand(handle, count).size() != count) return false;
    inPlaceScratch_.resize(count);
    const DosResult r = ReadFile(handle, inPlaceScratch_);
    if (!r.Ok() || r.value != static_cast<std::int64_t>(count)) std::abort();  // InputAtHand broke its word
    return true;
}

bool SimPlatform::WriteCertain(DosHandle handle, std::span<const std::uint8_t> bytes) {
    // An empty write would cut the file, so it is left to WriteFile.
    if (bytes.empty() || !OutputCertain(handle, bytes.size())) return false;
    const DosResult r = WriteFile(handle, bytes);
    if (!r.Ok() || r.value != static_cast<std::int64_t>(bytes.size())) std::abort();  // OutputCertain broke its word
    return true;
}

bool SimPlatform::InPlaceInAnyOrder(DosHandle in, DosHandle out, std::size_t count, std::size_t reads,
                                    std::size_t writes, const std::uint8_t* written) {
    // Moving calls about changes which number each one has, so one armed fault, even a spent one,
    // rules this out. One handle for both is refused because its reads and writes share a
    // position.
    if (!config_.inPlaceInAnyOrder || !faults_.empty() || count == 0 || reads + writes == 0 || in == out) return false;
    // Both totals are checked before the first call is made, so the answer is all or nothing. With
    // blocks of 512 at position 100, 4 reads of 100 fit in the 412 bytes left, and 5 do not.
    if (reads != 0 && InputAtHand(in, reads * count).size() != reads * count) return false;
    if (writes != 0 && !OutputCertain(out, writes * count)) return false;
    for (std::size_t i = 0; i < reads; ++i) {
        if (!ReadInPlace(in, count)) std::abort();  // InputAtHand broke its word
    }
    for (std::size_t i = 0; i < writes; ++i, written += count) {
        if (!WriteCertain(out, {written, count})) std::abort();  // OutputCertain broke its word
    }
    return true;
}

// The standard handles are always there for a fault to strike, open or not.
DosResult SimPlatform::WriteFile(DosHandle handle, std::span<const std::uint8_t> bytes) {
    const Fault* fault = handle == 1 || handle == 2
                             ? Enter(CallKind::writeFile, handle, {}, bytes.size())
                             : EnterOnHandle(CallKind::writeFile, handle, FindHandle(handle), bytes.size());
    if (auto r = Strike(fault)) return *r;
    // What is left by now is a short write, an ignored critical error or no fault. WriteOnDrive
    // reads it from here, and it is cleared afterwards so that no other write sees it.
    striking_ = fault;
    const DosResult written = files_.Write(handle, bytes);
    striking_ = nullptr;
    return written;
}

// Standard output takes every byte: a file's are captured, the console's shown, the others' lost.
// A count of zero cuts a file at its position.
DosResult SimPlatform::WriteOnDrive(Handle& file, std::span<const std::uint8_t> bytes) {
    if (file.path.empty()) {
        if (file.standardOutput && config_.stdoutIs == StdStream::file)
            stdout_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (file.standardOutput && config_.stdoutIs == StdStream::console) {
            for (std::uint8_t b : bytes) Pc().Teletype(b);
        }
        return DosResult{dosError::kNone, static_cast<std::int64_t>(bytes.size())};
    }
    std::string& data = nodes_[file.path].data;
    written_.insert(file.path);
    if (bytes.empty()) {
        // A file of 100 bytes at position 40 keeps its first 40; the position stays.
        data.resize(static_cast<std::size_t>(file.position));
        return {};
    }
    std::int64_t n = static_cast<std::int64_t>(bytes.size());
    if (striking_ != nullptr && striking_->effect == FaultEffect::shortWrite) n = std::min(n, striking_->shortBytes);
    const auto cap = capacity_.find(static_cast<std::uint8_t>(file.path[0] - 'A'));
    if (cap != capacity_.end()) {
        // Only growth needs room. With 50 bytes free, 100 bytes at position 80 of a 100-byte file
        // would grow it by 80, so 30 are dropped: 70 are written and the file ends at 150. The
        // smaller count comes back without an error.
        const std::int64_t growth =
            std::max<std::int64_t>(0, file.position + n - static_cast<std::int64_t>(data.size()));
        const std::int64_t room = std::max<std::int64_t>(0, cap->second - UsedOnDrive(cap->first));
        if (growth > room) n -= growth - room;
    }
    if (n > 0) {
        const auto end = static_cast<std::size_t>(file.position + n);
        // Growing fills with zeros, so after a seek past the end the gap reads as zeros.
        if (data.size() < end) data.resize(end);
        std::memcpy(data.data() + file.position, bytes.data(), static_cast<std::size_t>(n));
        file.position += n;
    }
    return DosResult{dosError::kNone, n};
}

void SimPlatform::WriteEachByte(DosHandle handle, std::span<const std::uint8_t> bytes) {
    WriteOneByteACall(handle, bytes);
}

DosResult SimPlatform::SeekFile(DosHandle handle, SeekOrigin origin, std::int64_t distance) {
    Handle* h = FindHandle(handle);
    if (auto r = Strike(EnterOnHandle(CallKind::seekFile, handle, h))) return *r;
    return files_.Seek(handle, origin, distance);
}

DosResult SimPlatform::GetDeviceInformation(DosHandle handle) {
    // Enter is used without looking up the handle, so unlike a read or a seek this call can be
    // struck even on a handle that is not open.
    if (auto r = Strike(Enter(CallKind::getDeviceInformation, handle))) return *r;
    return files_.GetDeviceInformation(handle);
}

DosResult SimPlatform::SetDeviceInformation(DosHandle handle, std::uint16_t info) {
    if (auto r = Strike(Enter(CallKind::setDeviceInformation, handle))) return *r;
    return files_.SetDeviceInformation(handle, info);
}

std::uint16_t SimPlatform::GetExtendedError() {
    (void)Enter(CallKind::getExtendedError);
    return files_.ExtendedError();
}

void SimPlatform::ResetDisk() {
    const Fault* fault = Enter(CallKind::resetDisk);
    // There is no result to give back, so only a critical error matters: it is raised, and the
    // outcome is dropped. Other faults pass without effect.
    if (fault != nullptr && fault->effect == FaultEffect::criticalError) (void)Strike(fault);
}

}  // namespace sift::platform::sim
