#include "platform/windows/WinFiles.h"

#include <windows.h>

#include <cstring>

#include "platform/windows/WinPaths.h"

namespace sift::platform::windows {
namespace {

constexpr std::uint16_t kDosFileAttributes = 0x27;  // read-only, hidden, system, archive

HANDLE Win(void* handle) { return static_cast<HANDLE>(handle); }

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

// The file's volume and id. FileIdInfo (Windows 8 and later) holds ReFS's 128-bit ids; Wine answers
// it for an inherited handle too, with a volume of 0, where the older call fails.
void Identify(WinFile& file) {
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(Win(file.handle), FileIdInfo, &id, sizeof id) != 0) {
        std::memcpy(file.fileId.data(), id.FileId.Identifier, file.fileId.size());
        file.volume = id.VolumeSerialNumber;
        file.identity = file.volume != 0 ? Identity::full : Identity::idOnly;
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(Win(file.handle), &info) != 0) {
        const std::uint64_t index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        file.fileId = {};
        std::memcpy(file.fileId.data(), &index, sizeof index);
        file.volume = info.dwVolumeSerialNumber;
        file.identity = Identity::full;
        return;
    }
    file.identity = Identity::none;
}

// Fills in what the kind of file decides: whether it is shared by the rule, read ahead, cut.
void Describe(WinFile& file) {
    const DWORD type = GetFileType(Win(file.handle));
    file.disk = type == FILE_TYPE_DISK;
    file.seekable = file.disk;
    file.characterDevice = type == FILE_TYPE_CHAR;
    file.console = file.characterDevice && IsConsole(Win(file.handle));
    if (file.disk) Identify(file);
}

DWORD AttributesOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) != 0) return info.dwFileAttributes;
    FILE_BASIC_INFO basic{};
    return GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0 ? basic.FileAttributes : 0;
}

// The handle's final path into `out`, zero-terminated; its length, 0 when Windows cannot tell.
std::size_t FinalPathOf(HANDLE handle, std::span<wchar_t> out) {
    const DWORD length = GetFinalPathNameByHandleW(handle, out.data(), static_cast<DWORD>(out.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_NT);
    return length > 0 && length < out.size() ? length : 0;
}

// A handle just opened that is given up: closed, whatever Windows says.
struct OpenedHandle {
    HANDLE handle;
    ~OpenedHandle() {
        if (handle != nullptr) static_cast<void>(CloseHandle(handle));
    }
    HANDLE Keep() {
        HANDLE kept = handle;
        handle = nullptr;
        return kept;
    }
};

}  // namespace

WinFiles::WinFiles(std::wstring root, CriticalErrorSink& sink)
    : DosFiles(sink),
      root_(std::move(root)),
      buffers_(new std::uint8_t[kBufferCount * kBufferSize]),
      path_(new wchar_t[kMaxWidePath]),
      finalPaths_(new wchar_t[2 * kMaxWidePath]) {
    AdoptStandardHandle(0, STD_INPUT_HANDLE);
    AdoptStandardHandle(1, STD_OUTPUT_HANDLE);
    AdoptStandardHandle(2, STD_ERROR_HANDLE);
}

WinFiles::~WinFiles() { CloseAll(); }

// A standard handle that is missing still stands in the table, so that no file lands on it; its
// calls fail as on a closed file.
void WinFiles::AdoptStandardHandle(DosHandle dosHandle, std::uint32_t which) {
    WinFile& file = MakeEntry(dosHandle);
    file = WinFile{};
    HANDLE handle = GetStdHandle(which);
    if (handle == INVALID_HANDLE_VALUE) handle = nullptr;
    file.inUse = true;
    file.absent = handle == nullptr;
    file.handle = handle;
    file.readable = which == STD_INPUT_HANDLE;
    file.writable = which != STD_INPUT_HANDLE;
    if (handle != nullptr) Describe(file);
}

std::uint8_t* WinFiles::TakeBuffer() {
    for (std::size_t i = 0; i < kBufferCount; ++i) {
        if (bufferTaken_[i]) continue;
        bufferTaken_[i] = true;
        return buffers_.get() + i * kBufferSize;
    }
    return nullptr;
}

void WinFiles::FreeRecord(WinFile& file) {
    if (file.buffer != nullptr) {
        bufferTaken_[static_cast<std::size_t>(file.buffer - buffers_.get()) / kBufferSize] = false;
    }
}

void WinFiles::LetGoOfHost(WinFile& file) {
    HANDLE const host = Win(file.handle);
    const bool owned = file.owned;
    file.handle = nullptr;
    file.owned = false;
    if (owned && host != nullptr) static_cast<void>(CloseHandle(host));  // nothing is held back
}

bool WinFiles::MaybeSameFile(const WinFile& a, const WinFile& b) const {
    if (a.identity != Identity::none && b.identity != Identity::none) {
        // One file has one id; the volume decides only where both are known.
        if (a.fileId != b.fileId) return false;
        if (a.identity == Identity::full && b.identity == Identity::full) {
            return static_cast<std::uint32_t>(a.volume) == static_cast<std::uint32_t>(b.volume);
        }
        return true;
    }
    const std::span<wchar_t> first(finalPaths_.get(), kMaxWidePath);
    const std::span<wchar_t> second(finalPaths_.get() + kMaxWidePath, kMaxWidePath);
    const std::size_t firstLength = FinalPathOf(Win(a.handle), first);
    const std::size_t secondLength = FinalPathOf(Win(b.handle), second);
    if (firstLength == 0 || secondLength == 0) return true;
    return CompareStringOrdinal(first.data(), static_cast<int>(firstLength), second.data(),
                                static_cast<int>(secondLength), TRUE) == CSTR_EQUAL;
}

bool WinFiles::OpenInProcess(const WinFile& file) const {
    for (std::size_t i = 0; i < TableEnd(); ++i) {
        const WinFile& other = Entry(i);
        if (!other.inUse || &other == &file || !other.disk || other.handle == nullptr) continue;
        if ((file.writable || other.writable) && MaybeSameFile(file, other)) return true;
    }
    return false;
}

// The input shares reading only; the output denies every other open, so a second run, or any
// program writing the file, is refused by Windows itself. A create is never CREATE_ALWAYS: a file
// another process holds must come through untouched, so it is cut only once this process holds it
// alone.
DosResult WinFiles::OpenOnHost(std::span<const std::uint8_t> path, const OpenRequest& request, WinFile& file) {
    const bool writing = request.access == OpenAccess::writeOnly;
    const DWORD access = request.create ? GENERIC_READ | GENERIC_WRITE : writing ? GENERIC_WRITE : GENERIC_READ;
    const DWORD share = request.create || writing ? 0 : FILE_SHARE_READ;
    const DWORD disposition = request.create ? OPEN_ALWAYS : OPEN_EXISTING;
    const DWORD attributes = request.create ? request.attribute & kDosFileAttributes : 0;
    const bool cut = request.create;
    const WidePath where = WindowsPathOf(root_, path, {path_.get(), kMaxWidePath});
    pathLength_ = where.failed ? 0 : where.length;
    if (where.failed) return Fail(where.failure);
    OpenedHandle opened{nullptr};
    bool existed = false;
    for (;;) {
        HANDLE handle = CreateFileW(path_.get(), access, share, nullptr, disposition,
                                    attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            existed = disposition == OPEN_EXISTING || GetLastError() == ERROR_ALREADY_EXISTS;
            opened.handle = handle;
            break;
        }
        const HostFailure failure = TranslateWin32Error(GetLastError(), WinCall::open);
        if (failure.kind != FailureKind::critical) return Fail(failure);
        // No handle can come of an ignored open, so only a retry goes on.
        if (RaiseCritical(failure.critical, nullptr) != CriticalErrorAction::retry) return Fail(failure);
    }

    file.handle = opened.handle;
    file.owned = true;
    file.readable = (access & GENERIC_READ) != 0;
    file.writable = (access & GENERIC_WRITE) != 0;
    // A directory opens only with backup semantics, and a read-only file not for writing; one that
    // opens anyway (Wine run by root writes any file) is still refused.
    const DWORD found = AttributesOf(opened.handle);
    if ((found & FILE_ATTRIBUTE_DIRECTORY) != 0) return Fail(dosError::kAccessDenied);
    if ((found & FILE_ATTRIBUTE_READONLY) != 0 && file.writable && existed) {
        return Fail(dosError::kAccessDenied);
    }
    Describe(file);
    if (file.disk && OpenInProcess(file)) return Fail(kSharingViolation);
    if (cut && file.disk && SetEndOfFile(opened.handle) == 0) {
        return Fail(TranslateWin32Error(GetLastError(), WinCall::write));
    }
    file.handle = opened.Keep();
    return {};
}

// The record lets go of the handle first, so that nothing closes it again.
DosResult WinFiles::CloseOnHost(WinFile& file) {
    HANDLE const host = Win(file.handle);
    const bool owned = file.owned;
    file.handle = nullptr;
    file.owned = false;
    if (!owned || host == nullptr) return {};
    if (CloseHandle(host) != 0) return {};
    const HostFailure failure = TranslateWin32Error(GetLastError(), WinCall::close);
    if (failure.kind != FailureKind::critical) return Fail(failure);
    // The handle is gone; only an answer that ignores the error makes the close succeed.
    if (RaiseCritical(failure.critical, &file) == CriticalErrorAction::ignore) return {};
    return Fail(failure);
}

}  // namespace sift::platform::windows
