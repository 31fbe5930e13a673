// DOS file handles over Win32 files: the handle table, the sharing rule (Windows' share modes, and
// one file never open twice for output in this process), and the read-ahead buffer that serves the
// program's 512-byte reads. All their memory (the table, the buffers, the room for a path) is taken
// when they are made: the run allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/CriticalErrors.h"
#include "platform/Dos.h"
#include "platform/windows/WinErrors.h"

namespace sift::platform::windows {

// How much of a file's identity Windows told: volume and file id, the file id alone (Wine tells
// no volume for an inherited handle), or nothing, when only the handle's final path can tell.
enum class Identity : std::uint8_t { full, idOnly, none };

// One open handle. `handle` is a Win32 HANDLE, kept as a pointer so that this header needs no
// <windows.h>.
struct WinFile {
    bool inUse = false;
    // Closed while a critical-error handler ran: not given to another open until it has returned.
    bool retired = false;
    void* handle = nullptr;
    bool owned = false;  // the standard handles are never closed here
    bool readable = false;
    bool writable = false;
    bool disk = false;  // a file on a disk: shared by the rule, read ahead, cut
    bool characterDevice = false;
    bool console = false;
    std::uint16_t rawMode = 0;
    // The file whatever its name: the volume's serial number and the file's id on it.
    Identity identity = Identity::none;
    std::uint64_t volume = 0;
    std::array<std::uint8_t, 16> fileId{};

    // Read-ahead, in a buffer of the pool once the file is first read: the host position is past
    // the bytes not yet handed out.
    std::uint8_t* buffer = nullptr;
    std::size_t readFill = 0;
    std::size_t readIndex = 0;
};

class WinFiles {
public:
    static constexpr std::size_t kBufferSize = 64 * 1024;
    // Read-ahead buffers: the program reads one file at a time; a further file is read without.
    static constexpr std::size_t kBufferCount = 4;
    static constexpr std::size_t kHandleCount = 255;

    // `root` is the start directory in the long form (LongRootOf). Takes all the memory the file
    // services will use; throws std::bad_alloc when it is not there.
    WinFiles(std::wstring root, CriticalErrorSink& sink);
    ~WinFiles();
    WinFiles(const WinFiles&) = delete;
    WinFiles& operator=(const WinFiles&) = delete;

    [[nodiscard]] DosResult Open(std::span<const std::uint8_t> path, OpenAccess access);
    [[nodiscard]] DosResult Create(std::span<const std::uint8_t> path, std::uint16_t attribute);
    [[nodiscard]] DosResult Close(DosHandle handle);
    [[nodiscard]] DosResult Read(DosHandle handle, std::span<std::uint8_t> out);
    [[nodiscard]] DosResult Write(DosHandle handle, std::span<const std::uint8_t> bytes);
    [[nodiscard]] DosResult Seek(DosHandle handle, SeekOrigin origin, std::int64_t distance);
    [[nodiscard]] DosResult GetDeviceInformation(DosHandle handle);
    [[nodiscard]] DosResult SetDeviceInformation(DosHandle handle, std::uint16_t info);
    [[nodiscard]] std::uint16_t ExtendedError() const { return extendedError_; }
    // A call of the platform that failed outside the file table still sets the extended error.
    [[nodiscard]] DosResult Refuse(std::uint16_t error) { return Fail(error); }
    [[nodiscard]] bool IsOpen(DosHandle handle) const { return Find(handle) != nullptr; }
    // The path the last open gave to Windows.
    [[nodiscard]] std::wstring_view LastPath() const { return {path_.get(), pathLength_}; }

    // Closes every handle from 5 up; nothing is held for writing, so nothing can be lost.
    void CloseAll();

private:
    [[nodiscard]] WinFile* Find(DosHandle handle) const {
        return handle < kHandleCount && table_[handle].inUse ? &table_[handle] : nullptr;
    }
    void Release(WinFile& file);
    void EndRetirement();
    [[nodiscard]] std::uint8_t* TakeBuffer();
    // Whether `a` and `b` may be one file: never "different" unless Windows said so.
    [[nodiscard]] bool MaybeSameFile(const WinFile& a, const WinFile& b) const;
    void AdoptStandardHandle(DosHandle dosHandle, std::uint32_t which);
    [[nodiscard]] DosResult OpenPath(std::span<const std::uint8_t> path, std::uint32_t access, std::uint32_t share,
                                     std::uint32_t disposition, std::uint32_t attributes, bool cut);
    [[nodiscard]] bool OpenInProcess(const WinFile& file) const;

    // Transfers (WinTransfer.cpp).
    [[nodiscard]] DosResult ReadAhead(WinFile& file, std::span<std::uint8_t> out);
    [[nodiscard]] DosResult ReadHost(WinFile& file, std::uint8_t* to, std::size_t count, std::int64_t& got);
    [[nodiscard]] DosResult WriteHost(WinFile& file, std::span<const std::uint8_t> bytes);
    [[nodiscard]] DosResult Cut(WinFile& file);
    [[nodiscard]] DosResult DropReadAhead(WinFile& file);

    // The answer of interrupt 24h to a critical error on `file` (none for an open).
    [[nodiscard]] CriticalErrorAction RaiseCritical(std::uint8_t code, const WinFile* file);
    [[nodiscard]] DosResult Fail(const HostFailure& failure);
    [[nodiscard]] DosResult Fail(std::uint16_t error) {
        return Fail(HostFailure{FailureKind::dosError, error, error, 0});
    }

    std::wstring root_;
    CriticalErrorSink& sink_;
    // Records closed while a critical-error handler runs stay retired (a call on that handle may
    // still be waiting for the handler's answer) until the next open or close after it.
    std::unique_ptr<WinFile[]> table_;
    std::unique_ptr<std::uint8_t[]> buffers_;
    std::array<bool, kBufferCount> bufferTaken_{};
    // The path of an open, and two final paths compared where a file's identity is not known.
    std::unique_ptr<wchar_t[]> path_;
    std::size_t pathLength_ = 0;
    std::unique_ptr<wchar_t[]> finalPaths_;
    int raising_ = 0;
    std::uint16_t extendedError_ = 0;
};

}  // namespace sift::platform::windows
