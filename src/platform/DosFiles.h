// The DOS file services written once, over a thin set of host operations that each machine gives:
// the handle table, the retirement of a handle closed while the critical-error handler runs, the
// refusals, the device information word, the seek of a handle that cannot be positioned, and what
// the real machines report of themselves. A machine keeps only its host's calls (open, close,
// read, write, cut, seek and what it holds for them) and its own table of host errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "platform/CriticalErrors.h"
#include "platform/Dos.h"
#include "platform/HostFailure.h"

namespace sift::platform {

// What a machine over a host's files reports: DOS 5.00, so the extended error is always there, and
// memory granted beyond the image: more than the run ever keeps.
inline constexpr DosVersion kHostDosVersion{5, 0};
inline constexpr std::uint32_t kHostMemoryGranted = 0x90000;

// What DOS knows of one handle, whatever stands behind it. A machine's record of a handle derives
// from it and adds what its host needs.
struct DosFile {
    bool inUse = false;
    // Closed while a critical-error handler ran, or being closed: a call on the handle may still be
    // waiting for the handler's answer, so the handle and what its record holds are not given out
    // again until no handler runs.
    bool retired = false;
    // A standard handle the host did not give: it stands in the table, so that no file lands on it,
    // and every call on it but the close fails as on a closed handle.
    bool absent = false;
    bool readable = false;
    bool writable = false;
    bool seekable = false;  // has a position that the host moves
    bool characterDevice = false;
    bool console = false;  // the console, one device for input and output as DOS's CON
    bool nullDevice = false;
    std::uint8_t drive = kDriveC;  // of a disk file
    std::uint16_t rawMode = 0;
    // The bytes that its reads and writes have passed through it, by their results.
    std::int64_t passed = 0;
};

// Function 4400h: the device information word of `file`.
[[nodiscard]] std::uint16_t DeviceInformationOf(const DosFile& file);

// Function 4401h: `info` set as the device information of `file`, raw mode the one bit kept; false
// for a disk file, which has no such setting (error 1).
[[nodiscard]] bool SetDeviceInformationOf(DosFile& file, std::uint16_t info);

// Function 42h on a handle that cannot be positioned (a pipe, a FIFO, a device): the call succeeds,
// there is no position to move, and DOS is told how far the handle has come.
[[nodiscard]] inline DosResult SeekWithoutPosition(const DosFile& file) { return {dosError::kNone, file.passed}; }

// Holds nothing: for a machine that needs nothing held off while a record changes.
struct NothingHeld {};

// The errors of the file services: the extended error of the last failure, and interrupt 24h.
class DosFileErrors {
public:
    [[nodiscard]] std::uint16_t ExtendedError() const { return extendedError_; }
    // A call of the platform that failed outside the file table still sets the extended error.
    [[nodiscard]] DosResult Refuse(std::uint16_t error) { return Fail(error); }
    [[nodiscard]] DosResult Refuse(const HostFailure& failure) { return Fail(failure); }

protected:
    explicit DosFileErrors(CriticalErrorSink& sink) : sink_(sink) {}
    ~DosFileErrors() = default;
    DosFileErrors(const DosFileErrors&) = delete;
    DosFileErrors& operator=(const DosFileErrors&) = delete;

    // The call fails as `failure` says, which sets the extended error.
    [[nodiscard]] DosResult Fail(const HostFailure& failure);
    [[nodiscard]] DosResult Fail(std::uint16_t error) { return Fail(failure::Dos(error)); }

    // Puts critical error `code` to interrupt 24h, met on a character device or (also for an open)
    // a disk file, and gives its answer. The extended error is set first, since the handler asks
    // for it while it runs.
    [[nodiscard]] CriticalErrorAction RaiseCritical(std::uint8_t code, bool characterDevice);
    // The same, met on `file`; none for an open.
    [[nodiscard]] CriticalErrorAction RaiseCritical(std::uint8_t code, const DosFile* file) {
        return RaiseCritical(code, file != nullptr && file->characterDevice);
    }
    // Whether a critical-error handler runs.
    [[nodiscard]] bool Raising() const { return raising_ > 0; }
    // Before a read that may wait for its data (a pipe, a terminal or console).
    void BeforeReadThatMayWait() { sink_.BeforeReadThatMayWait(); }

private:
    CriticalErrorSink& sink_;
    int raising_ = 0;
    std::uint16_t extendedError_ = 0;
};

// The file services over `Record`s (each a DosFile and what the machine's host needs), with the
// host's part left to the machine's overrides. `Hold` is held (constructed, then destroyed) while a
// record changes hands: a machine whose signal handlers read the table holds them off so.
template <typename Record, typename Hold = NothingHeld>
class DosFiles : public DosFileErrors {
    static_assert(std::is_base_of_v<DosFile, Record>);

public:
    static constexpr std::size_t kHandleCount = 255;

    // The table's room is taken here, all of it; its entries are made only as handles reach them,
    // so the pages of handles never used are never touched. Throws std::bad_alloc when the room is
    // not there. The handles from `handleLimit` up are never given out (a smaller table).
    explicit DosFiles(CriticalErrorSink& sink, std::size_t handleLimit = kHandleCount)
        : DosFileErrors(sink),
          table_(new EntryRoom[kHandleCount]),
          handleLimit_(handleLimit < kHandleCount ? handleLimit : kHandleCount) {}
    // The machine closes what is open (CloseAll) before this runs.
    virtual ~DosFiles() {
        for (std::size_t handle = 0; handle < tableEnd_; ++handle) std::destroy_at(&Entry(handle));
    }

    // Function 3Dh.
    [[nodiscard]] DosResult Open(std::span<const std::uint8_t> path, OpenAccess access) {
        if (access != OpenAccess::readOnly && access != OpenAccess::writeOnly) {
            return Fail(dosError::kInvalidAccessCode);
        }
        return OpenAs(path, OpenRequest{false, access, 0, true});
    }

    // Function 3Ch. A volume label or a directory is not made as a file.
    [[nodiscard]] DosResult Create(std::span<const std::uint8_t> path, std::uint16_t attribute) {
        if ((attribute & kCreateRefusedAttributes) != 0) return Fail(dosError::kAccessDenied);
        return OpenAs(path, OpenRequest{true, OpenAccess::writeOnly, attribute, true});
    }

    // Function 3Eh. The handle is free once the call begins, whatever happens in it, also when the
    // critical-error handler abandons it: it is never closed twice.
    [[nodiscard]] DosResult Close(DosHandle handle) {
        if (!Raising()) EndRetirement();
        Record* const file = Find(handle);
        if (file == nullptr) return Fail(dosError::kInvalidHandle);
        [[maybe_unused]] const Hold held{};
        file->inUse = false;
        file->retired = true;
        struct Released {
            DosFiles& files;
            Record& file;
            Released(DosFiles& owner, Record& f) : files(owner), file(f) {}
            ~Released() { files.Release(file); }
            Released(const Released&) = delete;
            Released& operator=(const Released&) = delete;
        } released(*this, *file);
        return CloseOnHost(*file);
    }

    // Function 3Fh.
    [[nodiscard]] DosResult Read(DosHandle handle, std::span<std::uint8_t> out) {
        Record* const file = Usable(handle);
        if (file == nullptr) return Fail(dosError::kInvalidHandle);
        if (!file->readable) return Fail(dosError::kAccessDenied);
        if (out.empty()) return {};
        const DosResult result = ReadFromHost(*file, out);
        Passed(*file, result);
        return result;
    }

    // Function 40h; a count of zero cuts the file at its position.
    [[nodiscard]] DosResult Write(DosHandle handle, std::span<const std::uint8_t> bytes) {
        Record* const file = Usable(handle);
        if (file == nullptr) return Fail(dosError::kInvalidHandle);
        if (!file->writable) return Fail(dosError::kAccessDenied);
        if (bytes.empty()) return CutOnHost(*file);
        const DosResult result = WriteToHost(*file, bytes);
        Passed(*file, result);
        return result;
    }

    // Function 42h.
    [[nodiscard]] DosResult Seek(DosHandle handle, SeekOrigin origin, std::int64_t distance) {
        Record* const file = Usable(handle);
        if (file == nullptr) return Fail(dosError::kInvalidHandle);
        if (!file->seekable) return SeekWithoutPosition(*file);
        if (origin != SeekOrigin::start && origin != SeekOrigin::current && origin != SeekOrigin::end) {
            return Fail(dosError::kInvalidFunction);
        }
        return SeekOnHost(*file, origin, distance);
    }

    // Function 4400h.
    [[nodiscard]] DosResult GetDeviceInformation(DosHandle handle) {
        const Record* const file = Usable(handle);
        if (file == nullptr) return Fail(dosError::kInvalidHandle);
        return {dosError::kNone, DeviceInformationOf(*file)};
    }

    // Function 4401h.
    [[nodiscard]] DosResult SetDeviceInformation(DosHandle handle, std::uint16_t info) {
        Record* const file = Usable(handle);
        if (file == nullptr) return Fail(dosError::kInvalidHandle);
        if (!SetDeviceInformationOf(*file, info)) return Fail(dosError::kInvalidFunction);
        return {};
    }

    [[nodiscard]] bool IsOpen(DosHandle handle) const { return Find(handle) != nullptr; }

    // Closes every handle from 5 up, writing out what is held; failures are not reported, since
    // nothing is left to report them to.
    void CloseAll() {
        for (std::size_t handle = kFirstFileHandle; handle < tableEnd_; ++handle) {
            Record& file = Entry(handle);
            if (!file.inUse) continue;
            [[maybe_unused]] const Hold held{};
            WriteOutQuietly(file);
            Release(file);
        }
        if (!Raising()) EndRetirement();
    }

protected:
    // What an open asks of the host: an existing file for `access`, or (`create`) a file made anew
    // or cut to nothing, opened for reading and writing, with DOS attributes `attribute`. Without
    // `handleFree` the table has no handle left, and the open fails with error 4 once the host has
    // had its say: a host may say so itself, before it touches the file.
    struct OpenRequest {
        bool create = false;
        OpenAccess access = OpenAccess::readOnly;
        std::uint16_t attribute = 0;
        bool handleFree = true;
    };

    // --- The host operations -------------------------------------------------------------------

    // Opens `path` (a full DOS path, its characters without the zero byte) on the host into
    // `opened`, a free record, and describes it there (access, kind of file); the host's failures,
    // critical errors and all, are the call's. A file opened that the table then has no handle for
    // is let go (LetGoOfHost) and the open fails with error 4.
    [[nodiscard]] virtual DosResult OpenOnHost(std::span<const std::uint8_t> path, const OpenRequest& request,
                                               Record& opened) = 0;
    // Gives a record just opened what its transfers need before it takes its handle (buffers).
    virtual void EquipRecord(Record& /*opened*/) {}
    // Writes out what is held for `file` and closes it on the host, with the close's own failures;
    // the record counts as free already and is released after this returns or throws.
    [[nodiscard]] virtual DosResult CloseOnHost(Record& file) = 0;
    // As CloseOnHost where nobody is left to tell: writes what is held, failures ignored.
    virtual void WriteOutQuietly(Record& /*file*/) {}
    // Lets go of the host's file of a record being released (closes it if it is still open, with
    // its failure not looked at); the record may be retired and kept a while yet.
    virtual void LetGoOfHost(Record& file) = 0;
    // What the record holds (buffers) may be given out again: it is about to be made free.
    virtual void FreeRecord(Record& /*file*/) {}
    // A read of at least one byte from a readable file: the DOS result.
    [[nodiscard]] virtual DosResult ReadFromHost(Record& file, std::span<std::uint8_t> out) = 0;
    // A write of at least one byte to a writable file: the DOS result.
    [[nodiscard]] virtual DosResult WriteToHost(Record& file, std::span<const std::uint8_t> bytes) = 0;
    // The zero-byte write: a file that can be cut ends at its position; any other is left alone.
    [[nodiscard]] virtual DosResult CutOnHost(Record& file) = 0;
    // Moves the position of a file that can be positioned; value = the new position, from the start.
    [[nodiscard]] virtual DosResult SeekOnHost(Record& file, SeekOrigin origin, std::int64_t distance) = 0;

    // --- The table ------------------------------------------------------------------------------

    // The record of an open handle, or null.
    [[nodiscard]] Record* Find(DosHandle handle) const {
        return handle < tableEnd_ && Entry(handle).inUse ? &Entry(handle) : nullptr;
    }
    // The entry of `handle`, made (free) if the table has not reached it yet.
    Record& MakeEntry(std::size_t handle) {
        for (; tableEnd_ <= handle; ++tableEnd_) std::construct_at(&Entry(tableEnd_));
        return Entry(handle);
    }
    // The entries made so far are those below this.
    [[nodiscard]] std::size_t TableEnd() const { return tableEnd_; }
    [[nodiscard]] Record& Entry(std::size_t handle) const {
        return *std::launder(reinterpret_cast<Record*>(table_[handle].bytes));
    }

private:
    static constexpr std::uint16_t kCreateRefusedAttributes = 0x18;  // volume label, directory

    // The record of an open handle that has a host file behind it, or null.
    [[nodiscard]] Record* Usable(DosHandle handle) const {
        Record* const file = Find(handle);
        return file != nullptr && !file->absent ? file : nullptr;
    }

    void Passed(Record& file, const DosResult& result) {
        if (result.Ok() && file.inUse) file.passed += result.value;
    }

    [[nodiscard]] DosResult OpenAs(std::span<const std::uint8_t> path, OpenRequest request) {
        if (!Raising()) EndRetirement();
        std::size_t handle = kFirstFileHandle;
        while (handle < tableEnd_ && (Entry(handle).inUse || Entry(handle).retired)) ++handle;
        request.handleFree = handle < handleLimit_;
        Record opened;
        const DosResult result = OpenOnHost(path, request, opened);
        if (!result.Ok()) return result;
        if (!request.handleFree) {
            LetGoOfHost(opened);
            return Fail(dosError::kTooManyOpenFiles);
        }
        EquipRecord(opened);
        opened.inUse = true;
        [[maybe_unused]] const Hold held{};
        MakeEntry(handle) = std::move(opened);
        return {dosError::kNone, static_cast<std::int64_t>(handle)};
    }

    // The handle is free: its record too, unless a handler runs, which retires it until it is over.
    void Release(Record& file) {
        [[maybe_unused]] const Hold held{};
        LetGoOfHost(file);
        file.inUse = false;
        file.retired = true;
        if (Raising()) return;
        FreeRecord(file);
        file = Record{};
    }

    void EndRetirement() {
        [[maybe_unused]] const Hold held{};
        for (std::size_t handle = 0; handle < tableEnd_; ++handle) {
            Record& file = Entry(handle);
            if (!file.retired || file.inUse) continue;
            FreeRecord(file);
            file = Record{};
        }
    }

    struct EntryRoom {
        alignas(Record) std::byte bytes[sizeof(Record)];
    };
    std::unique_ptr<EntryRoom[]> table_;
    std::size_t tableEnd_ = 0;
    std::size_t handleLimit_;
};

}  // namespace sift::platform
