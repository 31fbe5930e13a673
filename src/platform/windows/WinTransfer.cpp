// Reads, writes, seeks and cuts on open handles. Reads of a disk file are served from a buffer
// read ahead; writes go to Windows at the DOS call's own size, so that a full disk is the short
// count of the very call that met it and the file holds exactly the bytes accepted.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/windows/WinFiles.h"

namespace sift::platform::windows {
namespace {

std::int64_t Signed(std::size_t count) { return static_cast<std::int64_t>(count); }

HANDLE Win(void* handle) { return static_cast<HANDLE>(handle); }

// One Win32 call moves at most this many bytes.
constexpr std::size_t kMaxTransfer = std::numeric_limits<DWORD>::max() / 2;

}  // namespace

DosResult WinFiles::ReadFromHost(WinFile& file, std::span<std::uint8_t> out) {
    if (file.disk && file.buffer == nullptr) file.buffer = TakeBuffer();
    if (file.disk && file.buffer != nullptr) return ReadAhead(file, out);
    // A pipe or a device answers with what it has; so does a disk file when no buffer is left.
    std::int64_t got = 0;
    const DosResult result = ReadHost(file, out.data(), std::min(out.size(), kMaxTransfer), got);
    return result.Ok() ? DosResult{dosError::kNone, got} : result;
}

DosResult WinFiles::ReadHost(WinFile& file, std::uint8_t* to, std::size_t count, std::int64_t& got) {
    if (!file.disk) BeforeReadThatMayWait();
    got = 0;
    for (;;) {
        DWORD read = 0;
        if (ReadFile(Win(file.handle), to, static_cast<DWORD>(count), &read, nullptr) != 0) {
            got = read;
            return {};
        }
        const DWORD error = GetLastError();
        // The writer of a pipe is gone: the end of the input.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {};
        const HostFailure failure = TranslateWin32Error(error, WinCall::read);
        if (failure.kind != FailureKind::critical) return Fail(failure);
        const CriticalErrorAction action = RaiseCritical(failure.critical, &file);
        if (file.handle == nullptr) return Fail(dosError::kInvalidHandle);  // the handler closed it
        if (action == CriticalErrorAction::retry) continue;
        if (action == CriticalErrorAction::ignore) return {};
        return Fail(failure);
    }
}

DosResult WinFiles::ReadAhead(WinFile& file, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        if (file.readIndex == file.readFill) {
            file.readIndex = 0;
            file.readFill = 0;
            std::int64_t got = 0;
            const DosResult result = ReadHost(file, file.buffer, kBufferSize, got);
            // Bytes already handed over are the answer; a lasting failure shows at the next call.
            if (!result.Ok()) return done > 0 ? DosResult{dosError::kNone, Signed(done)} : result;
            if (got == 0) break;
            file.readFill = static_cast<std::size_t>(got);
        }
        const std::size_t take = std::min(out.size() - done, file.readFill - file.readIndex);
        std::memcpy(out.data() + done, file.buffer + file.readIndex, take);
        file.readIndex += take;
        done += take;
    }
    return {dosError::kNone, Signed(done)};
}

DosResult WinFiles::WriteToHost(WinFile& file, std::span<const std::uint8_t> bytes) {
    const DosResult dropped = DropReadAhead(file);
    if (!dropped.Ok()) return dropped;
    return WriteHost(file, bytes);
}

DosResult WinFiles::WriteHost(WinFile& file, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        const std::size_t count = std::min(bytes.size() - done, kMaxTransfer);
        if (WriteFile(Win(file.handle), bytes.data() + done, static_cast<DWORD>(count), &wrote, nullptr) != 0) {
            if (wrote == 0) break;
            done += wrote;
            continue;
        }
        const HostFailure failure = TranslateWin32Error(GetLastError(), WinCall::write);
        if (failure.kind == FailureKind::shortWrite) break;
        if (failure.kind == FailureKind::dosError) {
            // Bytes already taken are the answer; the failure shows at the next call.
            if (done > 0) break;
            return Fail(failure);
        }
        const CriticalErrorAction action = RaiseCritical(failure.critical, &file);
        if (file.handle == nullptr) return Fail(dosError::kInvalidHandle);
        if (action == CriticalErrorAction::retry) continue;
        if (action == CriticalErrorAction::ignore) return {dosError::kNone, Signed(bytes.size())};
        return Fail(failure);
    }
    return {dosError::kNone, Signed(done)};
}

// Bytes read ahead but not handed out are given back to the file position.
DosResult WinFiles::DropReadAhead(WinFile& file) {
    if (file.readIndex < file.readFill) {
        LARGE_INTEGER back{};
        back.QuadPart = -Signed(file.readFill - file.readIndex);
        if (SetFilePointerEx(Win(file.handle), back, nullptr, FILE_CURRENT) == 0) {
            return Fail(TranslateWin32Error(GetLastError(), WinCall::write));
        }
    }
    file.readIndex = 0;
    file.readFill = 0;
    return {};
}

DosResult WinFiles::CutOnHost(WinFile& file) {
    if (!file.disk) return {};
    const DosResult dropped = DropReadAhead(file);
    if (!dropped.Ok()) return dropped;
    for (;;) {
        if (SetEndOfFile(Win(file.handle)) != 0) return {};
        const HostFailure failure = TranslateWin32Error(GetLastError(), WinCall::write);
        // Lengthening onto a full disk: nothing was to be written, so nothing is short.
        if (failure.kind == FailureKind::shortWrite) return {};
        if (failure.kind != FailureKind::critical) return Fail(failure);
        const CriticalErrorAction action = RaiseCritical(failure.critical, &file);
        if (file.handle == nullptr) return Fail(dosError::kInvalidHandle);
        if (action == CriticalErrorAction::retry) continue;
        if (action == CriticalErrorAction::ignore) return {};
        return Fail(failure);
    }
}

DosResult WinFiles::SeekOnHost(WinFile& file, SeekOrigin origin, std::int64_t distance) {
    DWORD method = FILE_BEGIN;
    switch (origin) {
        case SeekOrigin::start: method = FILE_BEGIN; break;
        case SeekOrigin::current: method = FILE_CURRENT; break;
        case SeekOrigin::end: method = FILE_END; break;
    }
    const DosResult dropped = DropReadAhead(file);
    if (!dropped.Ok()) return dropped;
    LARGE_INTEGER move{};
    move.QuadPart = distance;
    LARGE_INTEGER moved{};
    if (SetFilePointerEx(Win(file.handle), move, &moved, method) == 0) {
        return Fail(TranslateWin32Error(GetLastError(), WinCall::write));
    }
    return {dosError::kNone, moved.QuadPart};
}

}  // namespace sift::platform::windows
