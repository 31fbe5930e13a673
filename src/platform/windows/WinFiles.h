// DOS file handles over Win32 files: the handle table, the sharing rule (Windows' share modes, and
// one file never open twice for output in this process), and the read-ahead buffer that serves the
// program's 512-byte reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/CriticalErrors.h"
#include "platform/Dos.h"
#include "platform/windows/WinErrors.h"

namespace sift::platform::windows {

// One open handle. `handle` is a Win32 HANDLE, kept as a pointer so that this header needs no
// <windows.h>.
struct WinFile {
    WinFile() = default;
    ~WinFile();
    WinFile(const WinFile&) = delete;
    WinFile& operator=(const WinFile&) = delete;

    void* handle = nullptr;
    bool owned = false;            // the standard handles are never closed here
    bool readable = false;
    bool writable = false;
    bool disk = false;             // a file on a disk: shared by the rule, read ahead, cut
    bool characterDevice = false;
    bool console = false;
    std::uint16_t rawMode = 0;
    std::uint32_t volume = 0;      // volume serial number and file index: the file whatever its name
    std::uint64_t fileIndex = 0;

    // Read-ahead: the host position is past the bytes not yet handed out.
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t readFill = 0;
    std::size_t readIndex = 0;
};

class WinFiles {
public:
    static constexpr std::size_t kBufferSize = 64 * 1024;
    static constexpr std::size_t kHandleCount = 255;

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
    // The Win32 handle behind a DOS handle, nullptr when it is not open.
    [[nodiscard]] void* HostHandle(DosHandle handle) const;

    // Closes every handle from 5 up; nothing is held for writing, so nothing can be lost.
    void CloseAll();

private:
    [[nodiscard]] WinFile* Find(DosHandle handle) const {
        return handle < table_.size() ? table_[handle].get() : nullptr;
    }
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
    [[nodiscard]] DosResult Fail(std::uint16_t error) { return Fail(HostFailure{FailureKind::dosError, error, error, 0}); }

    std::wstring root_;
    CriticalErrorSink& sink_;
    std::vector<std::unique_ptr<WinFile>> table_;
    // Records closed while a critical-error handler runs: a call on that handle may still be
    // waiting for the handler's answer, so they are freed at the next open or close.
    std::vector<std::unique_ptr<WinFile>> retired_;
    int raising_ = 0;
    std::uint16_t extendedError_ = 0;
};

}  // namespace sift::platform::windows
