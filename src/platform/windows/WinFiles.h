// The host's part of the DOS file services over Win32 files: the sharing rule (Windows' share modes,
// and one file never open twice for output in this process), and the read-ahead buffer that serves
// the program's 512-byte reads. The handle table and the rules of DOS on it are the platform's
// (DosFiles). All their memory (the table, the buffers, the room for a path) is taken when they are
// made: the run allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/CriticalErrors.h"
#include "platform/Dos.h"
#include "platform/DosFiles.h"
#include "platform/windows/WinErrors.h"

namespace sift::platform::windows {

// How much of a file's identity Windows told: volume and file id, the file id alone (Wine tells
// no volume for an inherited handle), or nothing, when only the handle's final path can tell.
enum class Identity : std::uint8_t { full, idOnly, none };

// One handle of the table: what DOS knows of it, and the Win32 file behind it. `handle` is a Win32
// HANDLE, kept as a pointer so that this header needs no <windows.h>.
struct WinFile : DosFile {
    void* handle = nullptr;
    bool owned = false;  // the standard handles are never closed here
    bool disk = false;   // a file on a disk: shared by the rule, read ahead, cut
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

class WinFiles final : public DosFiles<WinFile> {
public:
    static constexpr std::size_t kBufferSize = 64 * 1024;
    // Read-ahead buffers: the program reads one file at a time; a further file is read without.
    static constexpr std::size_t kBufferCount = 4;

    // `root` is the start directory in the long form (LongRootOf). Takes all the memory the file
    // services will use; throws std::bad_alloc when it is not there.
    WinFiles(std::wstring root, CriticalErrorSink& sink);
    ~WinFiles() override;
    WinFiles(const WinFiles&) = delete;
    WinFiles& operator=(const WinFiles&) = delete;

    // The path the last open gave to Windows.
    [[nodiscard]] std::wstring_view LastPath() const { return {path_.get(), pathLength_}; }

private:
    // The host operations of the file services. Nothing is held for writing, so a close loses
    // nothing.
    [[nodiscard]] DosResult OpenOnHost(std::span<const std::uint8_t> path, const OpenRequest& request,
                                       WinFile& opened) override;
    [[nodiscard]] DosResult CloseOnHost(WinFile& file) override;
    void LetGoOfHost(WinFile& file) override;
    void FreeRecord(WinFile& file) override;
    [[nodiscard]] DosResult ReadFromHost(WinFile& file, std::span<std::uint8_t> out) override;
    [[nodiscard]] DosResult WriteToHost(WinFile& file, std::span<const std::uint8_t> bytes) override;
    // The zero-byte write: a disk file ends at the current position; a pipe or a device cannot be cut.
    [[nodiscard]] DosResult CutOnHost(WinFile& file) override;
    [[nodiscard]] DosResult SeekOnHost(WinFile& file, SeekOrigin origin, std::int64_t distance) override;

    [[nodiscard]] std::uint8_t* TakeBuffer();
    // Whether `a` and `b` may be one file: never "different" unless Windows said so.
    [[nodiscard]] bool MaybeSameFile(const WinFile& a, const WinFile& b) const;
    void AdoptStandardHandle(DosHandle dosHandle, std::uint32_t which);
    [[nodiscard]] bool OpenInProcess(const WinFile& file) const;

    // Transfers (WinTransfer.cpp).
    [[nodiscard]] DosResult ReadAhead(WinFile& file, std::span<std::uint8_t> out);
    [[nodiscard]] DosResult ReadHost(WinFile& file, std::uint8_t* to, std::size_t count, std::int64_t& got);
    [[nodiscard]] DosResult WriteHost(WinFile& file, std::span<const std::uint8_t> bytes);
    [[nodiscard]] DosResult DropReadAhead(WinFile& file);

    std::wstring root_;
    std::unique_ptr<std::uint8_t[]> buffers_;
    std::array<bool, kBufferCount> bufferTaken_{};
    // The path of an open, and two final paths compared where a file's identity is not known.
    std::unique_ptr<wchar_t[]> path_;
    std::size_t pathLength_ = 0;
    std::unique_ptr<wchar_t[]> finalPaths_;
};

}  // namespace sift::platform::windows
