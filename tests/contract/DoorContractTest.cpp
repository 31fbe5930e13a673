// The DOS services of the door: handles, opens and creates and their refusals, reads, writes, cuts,
// seeks, the device word, the process values, the current drive and directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "contract/PlatformContract.h"

namespace sift::platform::contract {
namespace {

// Drives the door's DOS file and process calls on a machine and checks the values, error codes and
// file contents that come back. Being typed tests, they run once for each machine type the suite
// is instantiated with. A test lays out files through `machine`, works on them through the
// fixture's Open, Create, Read, Write and Seek, and goes back to `machine` for FileText to see
// what a file holds. A file written through a handle is looked at after Close, because bytes may
// be held back until then. Where a machine lacks an ability, such as bounding a file's room, the
// checks that depend on it are skipped.
TYPED_TEST(PlatformContract, StandardHandlesAreTheMachinesAndFilesGetFiveOrMore) {
    // The fixture is a dependent base class in a typed test, so its members are reached through
    // `this->`; a bare name would not be looked up there.
    this->machine.PutFile("A.TXT", "a");
    const DosHandle opened = this->Opened(this->Open("C:\\A.TXT", OpenAccess::readOnly), "open");
    const DosHandle created = this->Opened(this->Create("C:\\B.TXT"), "create");
    EXPECT_GE(opened, kFirstFileHandle);
    EXPECT_GE(created, kFirstFileHandle);
    EXPECT_NE(opened, created);
    this->Close(opened);
    this->Close(created);
    // Both earlier handles are closed by now, so a number may be given out again, and it still has
    // to stay clear of the standard handles.
    EXPECT_GE(this->Opened(this->Open("C:\\B.TXT", OpenAccess::writeOnly), "open again"), kFirstFileHandle);
}

TYPED_TEST(PlatformContract, OpenFileRefusalsAndTheirExtendedErrors) {
    this->machine.PutFile("A.TXT", "a");
    this->machine.PutDirectory("SUB");
    // The result says whether the read-only mark took hold. The file itself is expected to exist
    // either way, since it is opened and read below.
    const bool readOnlyHeld = this->machine.PutReadOnlyFile("RO.TXT", "kept");
    struct Case {
        const char* what;
        const char* path;
        OpenAccess access;
        std::uint16_t error;
        // Marks a row that makes sense only when the file is really read-only; on an ordinary file
        // the open for writing has no reason to be refused.
        bool readOnlyFile = false;
    } const cases[] = {
        {"a missing file", "C:\\MISSING.TXT", OpenAccess::readOnly, dosError::kFileNotFound},
        {"a missing directory", "C:\\NOWHERE\\A.TXT", OpenAccess::readOnly, dosError::kPathNotFound},
        {"a directory read", "C:\\SUB", OpenAccess::readOnly, dosError::kAccessDenied},
        {"a missing file in a directory", "C:\\SUB\\MISSING.TXT", OpenAccess::writeOnly, dosError::kFileNotFound},
        {"a file taken for a directory", "C:\\A.TXT\\B.TXT", OpenAccess::readOnly, dosError::kPathNotFound},
        {"a directory written", "C:\\SUB", OpenAccess::writeOnly, dosError::kAccessDenied},
        {"a missing file again", "C:\\SUB\\MISSING.TXT", OpenAccess::readOnly, dosError::kFileNotFound},
        {"a read-only file written", "C:\\RO.TXT", OpenAccess::writeOnly, dosError::kAccessDenied, true},
    };
    // Neighbouring rows expect different codes (not found, path, denied, not found, and so on), so
    // an error left over from the refusal before cannot pass for the right one.
    for (const Case& c : cases) {
        if (c.readOnlyFile && !readOnlyHeld) continue;
        this->ExpectRefused(this->Open(c.path, c.access), c.error, c.what);
    }
    const DosHandle h = this->Opened(this->Open("C:\\RO.TXT", OpenAccess::readOnly), "a read-only file read");
    EXPECT_EQ(this->Read(h, 100), "kept");
    this->Close(h);
    // The skip stands last because GTEST_SKIP returns from the test: the other rows and the plain
    // read have been checked by then.
    if (!readOnlyHeld) GTEST_SKIP() << "this machine cannot make a file read-only here";
}

TYPED_TEST(PlatformContract, CreateFileRefusalsAndTheirExtendedErrors) {
    this->machine.PutDirectory("SUB");
    const bool readOnlyHeld = this->machine.PutReadOnlyFile("RO.TXT", "kept");
    this->ExpectRefused(this->Create("C:\\NOWHERE\\NEW.TXT"), dosError::kPathNotFound, "a missing directory");
    this->ExpectRefused(this->Create("C:\\SUB"), dosError::kAccessDenied, "a directory");
    // Asked a second time after a refusal with another code, to show that the error belongs to
    // this call and is not the one kept from the last.
    this->ExpectRefused(this->Create("C:\\NOWHERE\\NEW.TXT"), dosError::kPathNotFound, "a missing directory again");
    // Has to come before the create below: on a file that is not protected, that create would
    // succeed and cut the text to zero.
    if (!readOnlyHeld) GTEST_SKIP() << "this machine cannot make a file read-only here";
    this->ExpectRefused(this->Create("C:\\RO.TXT"), dosError::kAccessDenied, "a read-only file");
    // A refused create must be refused before it cuts anything, so the old text is still there.
    EXPECT_EQ(this->machine.FileText("RO.TXT"), "kept");
}

// One file is never open in a way that lets a write destroy what another handle reads or writes:
// reading is shared, and every other pairing is a sharing violation, extended error 32.
TYPED_TEST(PlatformContract, OpenFileSharedAgainstTheRuleIsRefused) {
    this->machine.PutFile("A.TXT", "kept");
    const DosHandle in = this->Opened(this->Open("C:\\A.TXT", OpenAccess::readOnly), "open for reading");
    const DosHandle again = this->Opened(this->Open("C:\\A.TXT", OpenAccess::readOnly), "reading is shared");
    // Closing one reader must not release the other's claim: the refusals that follow rest on `in`
    // alone.
    this->Close(again);
    // A sharing refusal carries two codes: the call itself reports plain access denied, and
    // GetExtendedError tells the sharing violation apart from other denials. The extended error is
    // asked for straight after the refused call, before another door call could replace it.
    const auto expectSharing = [this](const DosResult& r, const char* what) {
        EXPECT_EQ(r.error, dosError::kAccessDenied) << what;
        EXPECT_EQ(this->Door().GetExtendedError(), extendedError::kSharingViolation) << what;
        // If the call succeeded against the rule, its handle is closed again, so that one failure
        // does not disturb the sharing checks after it.
        if (r.Ok()) this->Close(static_cast<DosHandle>(r.value));
    };
    expectSharing(this->Open("C:\\A.TXT", OpenAccess::writeOnly), "written while read");
    expectSharing(this->Create("C:\\A.TXT"), "created over while read");
    // With the last reader gone the file must be free again, which the open for writing on the
    // next line proves.
    this->Close(in);
    const DosHandle out = this->Opened(this->Open("C:\\A.TXT", OpenAccess::writeOnly), "open for writing");
    expectSharing(this->Open("C:\\A.TXT", OpenAccess::readOnly), "read while written");
    expectSharing(this->Open("C:\\A.TXT", OpenAccess::writeOnly), "written twice");
    this->Close(out);
    // Covers two things at once: the refused create did not cut the file, and an open for writing,
    // unlike a create, leaves the old bytes alone.
    EXPECT_EQ(this->machine.FileText("A.TXT"), "kept");
}

TYPED_TEST(PlatformContract, OpenFileWithNoHandleFreeIsErrorFour) {
    this->machine.PutFile("A.TXT", "a");
    std::set<DosHandle> handles;
    // Declared outside the loop so that the refusal which ended it can be examined afterwards. If
    // all 1000 opens succeed, it holds a success instead and ExpectRefused reports that.
    DosResult r;
    for (int i = 0; i < 1000; ++i) {
        // The same file can be opened over and over because reading is shared; any other access
        // would meet a sharing violation long before the handles ran out.
        r = this->Open("C:\\A.TXT", OpenAccess::readOnly);
        if (!r.Ok()) break;
        EXPECT_GE(r.value, kFirstFileHandle);
        // The set refuses a duplicate, so `second` is false if a handle still in use is given out
        // a second time.
        EXPECT_TRUE(handles.insert(static_cast<DosHandle>(r.value)).second) << "handle " << r.value << " twice";
    }
    this->ExpectRefused(r, dosError::kTooManyOpenFiles, "every handle in use");
    ASSERT_FALSE(handles.empty());
    for (const DosHandle h : handles) this->Close(h);
    // Running out must not be lasting: after the closes, one more open has to succeed.
    this->Close(this->Opened(this->Open("C:\\A.TXT", OpenAccess::readOnly), "once handles are free"));
}

TYPED_TEST(PlatformContract, CreateFileMakesAFileOrCutsOneToZero) {
    this->machine.PutFile("OLD.TXT", Pattern(2000));
    // Nothing is written between the create and the close, so an empty file can only come from the
    // create itself.
    this->Close(this->Opened(this->Create("C:\\OLD.TXT"), "create over a file"));
    EXPECT_EQ(this->machine.FileText("OLD.TXT"), "") << "cut to zero, with nothing written";
    this->Close(this->Opened(this->Create("C:\\NEW.TXT"), "create"));
    EXPECT_EQ(this->machine.FileText("NEW.TXT"), "") << "made, and empty";
}

TYPED_TEST(PlatformContract, CreateFileOpensForReadingAndWriting) {
    // Longer than the six bytes written later. Were the old text not cut, the file would end up as
    // "abcdefer and longer text".
    this->machine.PutFile("OLD.TXT", "an older and longer text");
    const DosHandle h = this->Opened(this->Create("C:\\OLD.TXT"), "create");
    this->WriteAll(h, "abcdef");
    // The write left the position at 6, the end of the file; without going back to 0 the read
    // would give nothing.
    EXPECT_EQ(this->Seek(h, SeekOrigin::start, 0), 0);
    EXPECT_EQ(this->Read(h, 100), "abcdef");
    this->Close(h);
    EXPECT_EQ(this->machine.FileText("OLD.TXT"), "abcdef");
}

// Past the sizes the machines read ahead and write behind in: every byte a write took is in the file
// once the close succeeds.
TYPED_TEST(PlatformContract, CloseFileDeliversEveryByteAndFreesTheHandle) {
    for (const std::size_t size : {std::size_t{1}, std::size_t{512}, std::size_t{513}, std::size_t{300'001}}) {
        SCOPED_TRACE(size);
        const std::string bytes = Pattern(size, static_cast<std::uint32_t>(size));
        // Each round reuses the name, so from the second round on the create also has to cut the
        // file of the round before.
        const DosHandle h = this->Opened(this->Create("C:\\OUT.TXT"), "create");
        this->WriteAll(h, bytes);
        this->Close(h);
        EXPECT_TRUE(this->machine.FileText("OUT.TXT") == bytes) << "the file does not hold what was written";
        // No file is opened between the close and these calls, so the number cannot have passed to
        // another file and each call must find the handle invalid.
        this->ExpectRefused(this->Door().CloseFile(h), dosError::kInvalidHandle, "a second close");
        this->ExpectRefused(this->Write(h, "x"), dosError::kInvalidHandle, "a write after the close");
        // The read goes to the door directly because the fixture's Read returns the bytes as a
        // string, which has no place for the error code.
        std::uint8_t byte = 0;
        this->ExpectRefused(this->Door().ReadFile(h, {&byte, 1}), dosError::kInvalidHandle, "a read after the close");
        this->ExpectRefused(this->Door().SeekFile(h, SeekOrigin::start, 0), dosError::kInvalidHandle,
                            "a seek after the close");
        this->ExpectRefused(this->Door().GetDeviceInformation(h), dosError::kInvalidHandle,
                            "device information after the close");
    }
}

// Sizes at the edges of a DOS read and of the machines' read-ahead blocks (64 and 128 KB, and what
// a short file is read ahead in).
TYPED_TEST(PlatformContract, ReadFileGivesFewerOnlyAtTheEndOfADiskFile) {
    // The sizes lie on and beside block edges: 65,539 is 64 KB and 3 bytes, 131,073 is 128 KB and
    // 1 byte, 524,289 is 512 KB and 1 byte. Three rows ask for 65,536 bytes or more at a time,
    // which is beyond the 16-bit count of a real DOS read.
    struct Case {
        std::size_t size;
        std::size_t asked;
    } const cases[] = {
        {0, 512},       {1, 512},           {511, 512},     {512, 512},         {1300, 512},     {65'539, 512},
        {131'073, 512}, {131'073, 100'000}, {600'000, 512}, {600'000, 300'007}, {524'289, 4096}, {70'000, 65'536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " bytes read " << c.asked << " at a time");
        const std::string bytes = Pattern(c.size, static_cast<std::uint32_t>(c.size + c.asked));
        this->machine.PutFile("IN.TXT", bytes);
        const DosHandle h = this->Opened(this->Open("C:\\IN.TXT", OpenAccess::readOnly), "open");
        std::string got;
        for (;;) {
            const std::string piece = this->Read(h, c.asked);
            // Cannot wrap below zero: the assertion that follows holds each piece to what is left,
            // so `got` never grows past the file's size. For 1300 bytes read 512 at a time the
            // pieces are 512, 512, 276 and then 0.
            const std::size_t left = c.size - got.size();
            ASSERT_EQ(piece.size(), std::min(c.asked, left)) << "after " << got.size() << " bytes";
            got += piece;
            // Leaves only after an empty read, so the read at the end of the file has passed the
            // length check as well.
            if (piece.empty()) break;
        }
        // The comparison is made inside EXPECT_TRUE so that a failure prints the message and not
        // two strings of up to 600,000 bytes.
        EXPECT_TRUE(got == bytes) << "the bytes read are not the file's";
        EXPECT_EQ(this->Read(h, c.asked), "") << "at the end a read gives 0 again";
        this->Close(h);
    }
}

// A pipe or FIFO gives what is there, at least one byte, without waiting for the rest of the
// buffer: ten bytes fed, and reads of 512 take them.
TYPED_TEST(PlatformContract, ReadFileOfAStreamGivesWhatIsThere) {
    const std::string feed = Pattern(10, 4);
    const Stream stream = this->machine.OpenStream(feed);
    if (!stream.input) GTEST_SKIP() << "this machine's stream takes writes only";
    EXPECT_EQ(this->ReadStream(stream.handle, feed.size(), 512), feed);
}

// The zero-byte write with which a file is cut at the position, after writes held or not.
TYPED_TEST(PlatformContract, WriteFileOfZeroCutsADiskFileAtThePosition) {
    struct Case {
        const char* what;
        std::size_t old;      // bytes in the file before it is opened for writing; none: it is created
        std::size_t written;  // from the start, before the cut
        std::int64_t cutAt;
    } const cases[] = {
        {"an old file at its start", 1000, 0, 0},
        {"an old file within", 1000, 0, 600},
        {"an old file at its end", 1000, 0, 1000},
        {"over bytes just written", 1000, 10, 4},
        {"a new file within", 0, 10, 4},
        {"a new file past what is held", 0, 300'000, 1000},
        {"a new file at its end", 0, 300'000, 300'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string old = Pattern(c.old, 7);
        const std::string written = Pattern(c.written, 8);
        DosHandle h = 0;
        // A row with no old bytes must go through create. The create also empties whatever the row
        // before left under the same name.
        if (c.old > 0) {
            this->machine.PutFile("CUT.TXT", old);
            h = this->Opened(this->Open("C:\\CUT.TXT", OpenAccess::writeOnly), "open");
        } else {
            h = this->Opened(this->Create("C:\\CUT.TXT"), "create");
        }
        this->WriteAll(h, written);
        // The bytes written replace the start of the old file and the rest of the old file stays
        // behind them. With 1000 old bytes and 10 written, this gives the 10 new ones followed by
        // old bytes 10 to 999.
        std::string expected = written + (old.size() > written.size() ? old.substr(written.size()) : std::string());
        // Only ever shortens here, since no row cuts past the end of its file; a larger `cutAt`
        // would pad with zero bytes. In the row that cuts at 4, the first four of the ten new
        // bytes remain.
        expected.resize(static_cast<std::size_t>(c.cutAt));
        EXPECT_EQ(this->Seek(h, SeekOrigin::start, c.cutAt), c.cutAt);
        const DosResult cut = this->Write(h, "");
        EXPECT_TRUE(cut.Ok()) << "error " << cut.error;
        EXPECT_EQ(cut.value, 0);
        // Asked while the handle is still open: the cut must already show in the file's length,
        // not just after the close.
        EXPECT_EQ(this->Seek(h, SeekOrigin::end, 0), c.cutAt) << "the end is where the cut was";
        this->Close(h);
        EXPECT_TRUE(this->machine.FileText("CUT.TXT") == expected) << "the file is not cut there";
    }
}

// A full disk, or a file at its size limit: a write takes fewer than asked, with no error, and the
// file holds exactly the bytes the writes took, also once the bytes held have gone out at the close.
TYPED_TEST(PlatformContract, WriteFileTakesFewerWhenTheRoomIsOut) {
    // The 16 writes ask for 8192 bytes in all, which is more than fits. If the whole room is given
    // out, nine writes take 4608 bytes, the tenth takes 392 and the last six take 0, so seven
    // count as short.
    constexpr std::size_t kRoom = 5000;
    if (!this->machine.LimitRoom(kRoom)) GTEST_SKIP() << "this machine cannot bound a file's room here";
    const DosHandle h = this->Opened(this->Create("C:\\OUT.TXT"), "create");
    std::string taken;
    std::size_t shortWrites = 0;
    for (std::uint32_t i = 0; i < 16; ++i) {
        const std::string piece = Pattern(512, i);
        const DosResult r = this->Write(h, piece);
        // A write that finds no room at all still has to succeed, with a value of 0.
        ASSERT_TRUE(r.Ok()) << "a write past the room fails with " << r.error << " where it should fall short";
        ASSERT_LE(r.value, 512);
        // Only the part of the piece the write reported goes into the expected contents; the rest
        // must not turn up in the file.
        taken += piece.substr(0, static_cast<std::size_t>(r.value));
        if (r.value < 512) ++shortWrites;
    }
    EXPECT_GT(shortWrites, 0u) << "every write took all";
    // An upper bound and not an equality, so a machine may give out less than the whole room.
    EXPECT_LE(taken.size(), kRoom);
    this->Close(h);
    EXPECT_TRUE(this->machine.FileText("OUT.TXT") == taken) << "the file does not hold what the writes took";
}

TYPED_TEST(PlatformContract, WriteFileOfZeroLeavesACharacterDeviceAlone) {
    // The handle comes from the machine and not from an open, and the test does not close it. The
    // empty write, which would cut a disk file, has to succeed here with 0.
    const DosHandle device = this->machine.CharacterDevice();
    const DosResult r = this->Write(device, "");
    EXPECT_TRUE(r.Ok()) << "error " << r.error;
    EXPECT_EQ(r.value, 0);
}

TYPED_TEST(PlatformContract, SeekFileGivesTheNewPositionFromTheStart) {
    const std::string bytes = Pattern(1000);
    this->machine.PutFile("IN.TXT", bytes);
    const DosHandle h = this->Opened(this->Open("C:\\IN.TXT", OpenAccess::readOnly), "open");
    // Each move, and the four bytes a read then gives (none past the end).
    struct Step {
        SeekOrigin origin;
        std::int64_t distance;
        // Counts in the four bytes read after the previous step: after the read at 10 the position
        // is 14, so 5 further on is 19, and after the read there it is 23, so 3 back is 20.
        std::int64_t position;
    } const steps[] = {
        {SeekOrigin::start, 10, 10}, {SeekOrigin::current, 5, 19},  {SeekOrigin::current, -3, 20},
        {SeekOrigin::end, -10, 990}, {SeekOrigin::current, 0, 994}, {SeekOrigin::start, 996, 996},
        {SeekOrigin::end, 0, 1000},  {SeekOrigin::start, 0, 0},     {SeekOrigin::current, 500, 504},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << "to " << s.position);
        // An assertion that ends the test, because the later relative steps start from this
        // position and would all be wrong with it.
        ASSERT_EQ(this->Seek(h, s.origin, s.distance), s.position);
        const auto at = static_cast<std::size_t>(s.position);
        // At position 1000, the end, `substr` gives an empty string, which is what the read must
        // give too.
        EXPECT_EQ(this->Read(h, 4), bytes.substr(at, 4));
    }
    this->Close(h);
}

TYPED_TEST(PlatformContract, SeekFileTakesWhatWasWritten) {
    const DosHandle h = this->Opened(this->Create("C:\\OUT.TXT"), "create");
    const std::string bytes = Pattern(700);
    this->WriteAll(h, bytes);
    // A move of 0 from the current position asks where the handle stands without moving it, and
    // bytes still held back must be counted.
    EXPECT_EQ(this->Seek(h, SeekOrigin::current, 0), 700);
    EXPECT_EQ(this->Seek(h, SeekOrigin::start, 100), 100);
    this->WriteAll(h, "XY");
    EXPECT_EQ(this->Seek(h, SeekOrigin::current, 0), 102);
    // Overwriting two bytes in the middle must not change the length; the one byte then added at
    // the end makes it 701.
    EXPECT_EQ(this->Seek(h, SeekOrigin::end, 0), 700);
    this->WriteAll(h, "Z");
    EXPECT_EQ(this->Seek(h, SeekOrigin::end, 0), 701);
    this->Close(h);
    EXPECT_TRUE(this->machine.FileText("OUT.TXT") == bytes.substr(0, 100) + "XY" + bytes.substr(102) + "Z");
}

// A handle that cannot be positioned (a pipe, a FIFO, a device, as the machine has one): a seek
// succeeds, from wherever it is asked, and gives the number of bytes passed through the handle.
// The POSIX machine's FIFO is read ahead past them.
TYPED_TEST(PlatformContract, SeekOnAStreamGivesTheBytesPassedThroughIt) {
    const std::string feed = Pattern(10, 3);
    const Stream stream = this->machine.OpenStream(feed);
    if (stream.input) {
        // Four of the ten bytes fed are taken here, or four are written in the other branch, so
        // the count expected below is 4 whichever way the stream goes.
        EXPECT_EQ(this->ReadStream(stream.handle, 4, 4), feed.substr(0, 4));
    } else {
        this->WriteAll(stream.handle, feed.substr(0, 4));
    }
    // On a disk file of this length most of these moves would give other positions, for example 0
    // from the start or 2 from the current position less 2. They run one after another on one
    // handle, so none of them may shift the count either.
    struct Move {
        SeekOrigin origin;
        std::int64_t distance;
    } const moves[] = {{SeekOrigin::current, 0}, {SeekOrigin::start, 0},    {SeekOrigin::end, 0},
                       {SeekOrigin::start, 100}, {SeekOrigin::current, -2}, {SeekOrigin::end, -1}};
    for (const Move& m : moves) {
        SCOPED_TRACE(::testing::Message() << "origin " << static_cast<int>(m.origin) << ", distance " << m.distance);
        const DosResult r = this->Door().SeekFile(stream.handle, m.origin, m.distance);
        EXPECT_TRUE(r.Ok()) << "error " << r.error;
        EXPECT_EQ(r.value, 4) << "the bytes passed through the stream";
    }
}

TYPED_TEST(PlatformContract, DeviceInformationTellsADiskFileFromACharacterDevice) {
    this->machine.PutFile("A.TXT", "a");
    // The paths say C:, but the files are found on the machine's current drive, so the word must
    // carry that drive's number, counted from 0 for A:.
    const std::uint8_t drive = this->Door().GetCurrentDrive();
    const DosHandle in = this->Opened(this->Open("C:\\A.TXT", OpenAccess::readOnly), "open");
    const DosHandle out = this->Opened(this->Create("C:\\B.TXT"), "create");
    for (const DosHandle h : {in, out}) {
        const DosResult info = this->Door().GetDeviceInformation(h);
        ASSERT_TRUE(info.Ok()) << "error " << info.error;
        EXPECT_EQ(info.value & deviceInfo::kCharacterDevice, 0) << "a disk file";
        EXPECT_EQ(info.value & deviceInfo::kDriveMask, drive) << "the drive of the file";
    }
    this->Close(in);
    this->Close(out);
    const DosResult device = this->Door().GetDeviceInformation(this->machine.CharacterDevice());
    ASSERT_TRUE(device.Ok()) << "error " << device.error;
    EXPECT_NE(device.value & deviceInfo::kCharacterDevice, 0) << "a character device";
}

// Raw mode is the one bit a program sets in a character device's word; a disk file has no such word.
TYPED_TEST(PlatformContract, SetDeviceInformationPutsACharacterDeviceInRawMode) {
    const DosHandle device = this->machine.CharacterDevice();
    const DosResult before = this->Door().GetDeviceInformation(device);
    ASSERT_TRUE(before.Ok()) << "error " << before.error;
    // The bit is added to the word just read, so the device's other bits are handed back
    // unchanged.
    const auto raw = static_cast<std::uint16_t>(before.value | deviceInfo::kRawMode);
    const DosResult set = this->Door().SetDeviceInformation(device, raw);
    EXPECT_TRUE(set.Ok()) << "error " << set.error;
    // The whole word is compared, so a call that set raw mode but disturbed another bit fails too.
    EXPECT_EQ(this->Door().GetDeviceInformation(device).value, raw) << "the word does not show raw mode";
}

// One byte a call, or all at once where the order with the other paths is kept: a disk file ends up
// the same.
TYPED_TEST(PlatformContract, WriteEachByteLeavesTheBytesInOrder) {
    const DosHandle h = this->Opened(this->Create("C:\\OUT.TXT"), "create");
    const std::string bytes = Pattern(1500);
    // The 1500 bytes go out in three parts: 700 byte by byte, 100 by a plain write, 700 byte by
    // byte again. Bytes held by one path must be out before the other path adds its own, or the
    // parts would change places.
    this->Door().WriteEachByte(h, Bytes(bytes.substr(0, 700)));
    this->WriteAll(h, bytes.substr(700, 100));
    this->Door().WriteEachByte(h, Bytes(bytes.substr(800)));
    // No result of WriteEachByte is looked at, so the position is what shows that all 700 + 100 +
    // 700 bytes were taken.
    EXPECT_EQ(this->Seek(h, SeekOrigin::current, 0), 1500);
    this->Close(h);
    EXPECT_TRUE(this->machine.FileText("OUT.TXT") == bytes) << "the file does not hold the bytes in order";
}

TYPED_TEST(PlatformContract, MemoryGrantedCanBeKept) {
    const std::uint32_t granted = this->Door().MemoryGranted();
    EXPECT_GT(granted, 0u);
    // Asks for exactly the amount reported as granted; a refusal would mean that the two calls do
    // not count the memory alike.
    const DosResult r = this->Door().ResizeMemory(granted);
    EXPECT_TRUE(r.Ok()) << "error " << r.error;
}

TYPED_TEST(PlatformContract, BreakCheckingIsWhatWasSet) {
    // Kept so that the setting can be put back at the end, because in DOS break checking belongs
    // to the system and outlasts the program.
    const bool found = this->Door().GetBreakChecking();
    // Goes off, on and off again, so both changes are seen whatever the setting was at the start.
    for (const bool on : {false, true, false}) {
        this->Door().SetBreakChecking(on);
        EXPECT_EQ(this->Door().GetBreakChecking(), on);
    }
    this->Door().SetBreakChecking(found);
}

// The extended error call came with DOS 3.0, and the sharing checks depend on it through
// GetExtendedError.
TYPED_TEST(PlatformContract, VersionHasTheExtendedError) { EXPECT_GE(this->Door().GetVersion().major, 3); }

// The files of C: are found on the current drive, in its current directory, the root.
TYPED_TEST(PlatformContract, CurrentDriveAndDirectory) {
    this->machine.PutFile("A.TXT", "a");
    const std::uint8_t drive = this->Door().GetCurrentDrive();
    // Keeps `'A' + drive` within the letters A to Z for the path built next.
    ASSERT_LT(drive, 26);
    const std::string path = std::string(1, static_cast<char>('A' + drive)) + ":\\A.TXT";
    this->Close(this->Opened(this->Open(path, OpenAccess::readOnly), "a file of the current drive"));
    // This call counts drives from 1 and takes 0 for the current one, while GetCurrentDrive counts
    // from 0. If the current drive is C:, `drive` is 2 and the values asked are 0 and 3; both must
    // name the same directory.
    for (const std::uint8_t asked : {std::uint8_t{0}, static_cast<std::uint8_t>(drive + 1)}) {
        SCOPED_TRACE(static_cast<int>(asked));
        std::array<std::uint8_t, 64> out{};
        // Filled with a value other than 0 so that a zero in the first byte proves the call wrote
        // it.
        out.fill(0xFF);
        const DosResult r = this->Door().GetCurrentDirectory(asked, out);
        ASSERT_TRUE(r.Ok()) << "error " << r.error;
        // DOS gives the path without drive letter or leading backslash, so for the root the
        // closing zero comes first.
        EXPECT_EQ(out[0], 0) << "the root is empty";
    }
    const auto refused = static_cast<std::uint8_t>(drive == 25 ? 24 : 26);  // Y: or Z:, a drive not there
    std::array<std::uint8_t, 64> out{};
    this->ExpectRefused(this->Door().GetCurrentDirectory(refused, out), dosError::kInvalidDrive, "a drive not there");
}

}  // namespace
}  // namespace sift::platform::contract
