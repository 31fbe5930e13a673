#include "platform/windows/WinFiles.h"

#include <windows.h>

#include "platform/windows/WinPaths.h"

namespace sift::platform::windows {
namespace {

constexpr std::uint16_t kDiskDrive = 2;  // C:, in the low bits of a disk file's device information
constexpr std::uint16_t kCreateRefusedAttributes = 0x18;  // volume label, directory
constexpr std::uint16_t kDosFileAttributes = 0x27;        // read-only, hidden, system, archive

HANDLE Win(void* handle) { return static_cast<HANDLE>(handle); }

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

// Fills in what the kind of file decides: whether it is shared by the rule, read ahead, cut.
void Describe(WinFile& file) {
    const DWORD type = GetFileType(Win(file.handle));
    file.disk = type == FILE_TYPE_DISK;
    file.characterDevice = type == FILE_TYPE_CHAR;
    file.console = file.characterDevice && IsConsole(Win(file.handle));
    BY_HANDLE_FILE_INFORMATION info{};
    if (file.disk && GetFileInformationByHandle(Win(file.handle), &info) != 0) {
        file.volume = info.dwVolumeSerialNumber;
        file.fileIndex = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
}

DWORD AttributesOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(handle, &info) != 0 ? info.dwFileAttributes : 0;
}

}  // namespace

WinFile::~WinFile() {
    if (owned && handle != nullptr) static_cast<void>(CloseHandle(Win(handle)));  // nothing is held back
}

WinFiles::WinFiles(std::wstring root, CriticalErrorSink& sink)
    : root_(std::move(root)), sink_(sink), table_(kHandleCount) {
    AdoptStandardHandle(0, STD_INPUT_HANDLE);
    AdoptStandardHandle(1, STD_OUTPUT_HANDLE);
    AdoptStandardHandle(2, STD_ERROR_HANDLE);
}

WinFiles::~WinFiles() { CloseAll(); }

// A standard handle that is missing still stands in the table, so that no file lands on it; its
// calls fail as on a closed file.
void WinFiles::AdoptStandardHandle(DosHandle dosHandle, std::uint32_t which) {
    auto file = std::make_unique<WinFile>();
    HANDLE handle = GetStdHandle(which);
    if (handle == INVALID_HANDLE_VALUE) handle = nullptr;
    file->handle = handle;
    file->readable = which == STD_INPUT_HANDLE;
    file->writable = which != STD_INPUT_HANDLE;
    if (handle != nullptr) Describe(*file);
    table_[dosHandle] = std::move(file);
}

void* WinFiles::HostHandle(DosHandle handle) const {
    const WinFile* file = Find(handle);
    return file == nullptr ? nullptr : file->handle;
}

DosResult WinFiles::Fail(const HostFailure& failure) {
    extendedError_ = failure.extended;
    return {failure.error, 0};
}

CriticalErrorAction WinFiles::RaiseCritical(std::uint8_t code, const WinFile* file) {
    return RaiseCriticalError(sink_, code, file != nullptr && file->characterDevice, extendedError_, raising_);
}

bool WinFiles::OpenInProcess(const WinFile& file) const {
    for (const auto& other : table_) {
        if (other && other.get() != &file && other->disk && other->volume == file.volume &&
            other->fileIndex == file.fileIndex && (file.writable || other->writable)) {
            return true;
        }
    }
    return false;
}

// The input shares reading only; the output denies every other open, so a second run, or any
// program writing the file, is refused by Windows itself.
DosResult WinFiles::Open(std::span<const std::uint8_t> path, OpenAccess access) {
    switch (access) {
        case OpenAccess::readOnly: return OpenPath(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0, false);
        case OpenAccess::writeOnly: return OpenPath(path, GENERIC_WRITE, 0, OPEN_EXISTING, 0, false);
    }
    return Fail(dosError::kInvalidAccessCode);
}

DosResult WinFiles::Create(std::span<const std::uint8_t> path, std::uint16_t attribute) {
    if ((attribute & kCreateRefusedAttributes) != 0) return Fail(dosError::kAccessDenied);
    // Never CREATE_ALWAYS: a file another process holds must come through untouched, so it is
    // cut only once this process holds it alone.
    return OpenPath(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS, attribute & kDosFileAttributes, true);
}

DosResult WinFiles::OpenPath(std::span<const std::uint8_t> path, std::uint32_t access, std::uint32_t share,
                             std::uint32_t disposition, std::uint32_t attributes, bool cut) {
    if (raising_ == 0) retired_.clear();
    const WidePath where = WindowsPathOf(root_, path);
    if (where.failed) return Fail(where.failure);
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool existed = false;
    for (;;) {
        handle = CreateFileW(where.path.c_str(), access, share, nullptr, disposition,
                             attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            existed = disposition == OPEN_EXISTING || GetLastError() == ERROR_ALREADY_EXISTS;
            break;
        }
        const HostFailure failure = TranslateWin32Error(GetLastError(), WinCall::open);
        if (failure.kind != FailureKind::critical) return Fail(failure);
        // No handle can come of an ignored open, so only a retry goes on.
        if (RaiseCritical(failure.critical, nullptr) != CriticalErrorAction::retry) return Fail(failure);
    }

    auto file = std::make_unique<WinFile>();
    file->handle = handle;
    file->owned = true;
    file->readable = (access & GENERIC_READ) != 0;
    file->writable = (access & GENERIC_WRITE) != 0;
    // A directory opens only with backup semantics, and a read-only file not for writing; one that
    // opens anyway (Wine run by root writes any file) is still refused.
    const DWORD found = AttributesOf(handle);
    if ((found & FILE_ATTRIBUTE_DIRECTORY) != 0) return Fail(dosError::kAccessDenied);
    if ((found & FILE_ATTRIBUTE_READONLY) != 0 && file->writable && existed) {
        return Fail(dosError::kAccessDenied);
    }
    Describe(*file);
    if (file->disk && OpenInProcess(*file)) return Fail(kSharingViolation);
    if (cut && file->disk && SetEndOfFile(handle) == 0) {
        return Fail(TranslateWin32Error(GetLastError(), WinCall::write));
    }

    for (std::size_t dosHandle = kFirstFileHandle; dosHandle < table_.size(); ++dosHandle) {
        if (table_[dosHandle]) continue;
        table_[dosHandle] = std::move(file);
        return {dosError::kNone, static_cast<std::int64_t>(dosHandle)};
    }
    return Fail(dosError::kTooManyOpenFiles);
}

DosResult WinFiles::Close(DosHandle handle) {
    if (raising_ == 0) retired_.clear();
    if (Find(handle) == nullptr) return Fail(dosError::kInvalidHandle);
    // The handle is free from here on, whatever happens below, also when the critical-error
    // handler abandons the call.
    std::unique_ptr<WinFile> owner = std::move(table_[handle]);
    WinFile* const file = owner.get();
    if (raising_ > 0) retired_.push_back(std::move(owner));
    if (!file->owned) return {};
    HANDLE const host = Win(file->handle);
    file->handle = nullptr;
    if (CloseHandle(host) != 0) return {};
    const HostFailure failure = TranslateWin32Error(GetLastError(), WinCall::close);
    if (failure.kind != FailureKind::critical) return Fail(failure);
    // The handle is gone; only an answer that ignores the error makes the close succeed.
    if (RaiseCritical(failure.critical, file) == CriticalErrorAction::ignore) return {};
    return Fail(failure);
}

void WinFiles::CloseAll() {
    for (std::size_t handle = kFirstFileHandle; handle < table_.size(); ++handle) table_[handle].reset();
    if (raising_ == 0) retired_.clear();
}

DosResult WinFiles::GetDeviceInformation(DosHandle handle) {
    const WinFile* file = Find(handle);
    if (file == nullptr || file->handle == nullptr) return Fail(dosError::kInvalidHandle);
    if (!file->characterDevice) return {dosError::kNone, kDiskDrive};
    std::uint16_t info = deviceInfo::kCharacterDevice | file->rawMode;
    // The console is one device for input and output, as DOS's CON.
    if (file->console) info |= deviceInfo::kConsoleInput | deviceInfo::kConsoleOutput;
    return {dosError::kNone, info};
}

DosResult WinFiles::SetDeviceInformation(DosHandle handle, std::uint16_t info) {
    WinFile* file = Find(handle);
    if (file == nullptr || file->handle == nullptr) return Fail(dosError::kInvalidHandle);
    if (!file->characterDevice) return Fail(dosError::kInvalidFunction);
    file->rawMode = info & deviceInfo::kRawMode;
    return {};
}

}  // namespace sift::platform::windows
