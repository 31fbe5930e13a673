// DOS paths found on a case-sensitive host: which entry a path opens, and what DOS is told when
// there is none.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "HostTestSupport.h"

namespace sift::platform::posix::test {
namespace {

// Entries ending in '/' are directories; a file holds its own name, so that a read shows which
// one was opened.
void MakeEntries(const TempDir& dir, const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        // Each mkdir makes one level, so a directory has to be listed before its contents, as in
        // Sub/ and then Sub/X.out. An entry must not be empty, since back needs a character.
        if (entry.back() == '/') {
            ::mkdir((dir / entry).c_str(), 0755);
        } else {
            WriteHostFile(dir / entry, entry);
        }
    }
}

// Collects blocks of up to 512 bytes until a read returns 0 or fails; a failure therefore shows up
// as text that is too short.
std::string ReadAll(HostPlatform& host, DosHandle handle) {
    std::string text;
    std::uint8_t chunk[512];
    for (;;) {
        const DosResult r = host.ReadFile(handle, chunk);
        if (!r.Ok() || r.value == 0) break;
        text.append(chunk, chunk + r.value);
    }
    return text;
}

struct OpenCase {
    const char* what;
    std::vector<std::string> entries;
    std::string dosPath;
    const char* opens;    // the entry whose bytes are read, when the open succeeds
    std::uint16_t error;  // else the DOS error
};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.what; }

class OpenPathTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenPathTest, OpensTheEntryDosMeans) {
    const OpenCase& c = GetParam();
    TempDir dir;
    MakeEntries(dir, c.entries);
    HostPlatform host(At(dir));
    const DosResult opened = host.OpenFile(DosPath(c.dosPath), OpenAccess::readOnly);
    // An expected error has to arrive twice, in the result and as the extended error, which is
    // asked for before any other call on the host.
    if (c.error != 0) {
        EXPECT_EQ(opened.error, c.error);
        EXPECT_EQ(host.GetExtendedError(), c.error);
        return;
    }
    ASSERT_TRUE(opened.Ok()) << "error " << opened.error;
    EXPECT_EQ(ReadAll(host, static_cast<DosHandle>(opened.value)), c.opens);
}

// The all-lower-case spelling wins although it sorts last. Without it the smallest in byte order
// does, so NODELIST.199 beats NoDeList.199 because O is 0x4F and o is 0x6F. A missing last
// component gives file not found, while a missing directory before it, or a file in its place,
// gives path not found. Bytes outside a to z do not fold, so 0xC9 does not find 0xE9.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenPathTest,
    ::testing::Values(
        OpenCase{
            "lower case wins", {"NODELIST.199", "Nodelist.199", "nodelist.199"}, "C:\\NODELIST.199", "nodelist.199", 0},
        OpenCase{"upper case only", {"NODELIST.199"}, "C:\\NODELIST.199", "NODELIST.199", 0},
        OpenCase{"first in byte order",
                 {"nODELIST.199", "NoDeList.199", "NODELIST.199"},
                 "C:\\NODELIST.199",
                 "NODELIST.199",
                 0},
        OpenCase{"directory in any case", {"Sub/", "Sub/X.out"}, "C:\\SUB\\X.OUT", "Sub/X.out", 0},
        OpenCase{"slash separates too", {"sub/", "sub/x.out"}, "C:/SUB/X.OUT", "sub/x.out", 0},
        OpenCase{"drive letter in lower case", {"a.txt"}, "c:\\A.TXT", "a.txt", 0},
        OpenCase{"relative to the root", {"a.txt"}, "A.TXT", "a.txt", 0},
        OpenCase{"dot component", {"a.txt"}, "C:\\.\\A.TXT", "a.txt", 0},
        OpenCase{"only a to z fold", {"caf\xe9"}, "C:\\CAF\xe9", "caf\xe9", 0},
        OpenCase{"other bytes keep their value", {"caf\xe9"}, "C:\\CAF\xc9", "", dosError::kFileNotFound},
        OpenCase{"missing file", {"other"}, "C:\\NODELIST.199", "", dosError::kFileNotFound},
        OpenCase{"missing directory", {}, "C:\\SUB\\X.OUT", "", dosError::kPathNotFound},
        OpenCase{"file as directory", {"nodelist.199"}, "C:\\NODELIST.199\\X", "", dosError::kPathNotFound},
        OpenCase{"another drive", {"nodelist.199"}, "D:\\NODELIST.199", "", dosError::kPathNotFound},
        OpenCase{"above the root", {"a.txt"}, "C:\\..\\A.TXT", "", dosError::kPathNotFound},
        OpenCase{"empty name", {"a.txt"}, "C:\\", "", dosError::kPathNotFound},
        OpenCase{"directory as file", {"sub/"}, "C:\\SUB", "", dosError::kAccessDenied},
        OpenCase{"no zero byte in reach", {}, "C:\\" + std::string(300, 'A'), "", dosError::kPathNotFound}),
    NameOfCase());

struct CreateCase {
    const char* what;
    std::vector<std::string> entries;
    const char* dosPath;
    std::vector<std::string> after;  // the directory listing after the create, recursively flat
    std::uint16_t error;
};
void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.what; }

class CreatePathTest : public ::testing::TestWithParam<CreateCase> {};

TEST_P(CreatePathTest, CreatesUnderTheRightName) {
    const CreateCase& c = GetParam();
    TempDir dir;
    MakeEntries(dir, c.entries);
    HostPlatform host(At(dir));
    const DosResult created = host.CreateFile(DosPath(c.dosPath), 0);
    EXPECT_EQ(created.error, c.error);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        names.push_back(std::filesystem::relative(entry.path(), dir.Path()).string());
    }
    // The iterator visits entries in no fixed order, so the names are sorted, and the expected
    // list has to be written in byte order too. Failed creates are compared as well, and must
    // leave the tree as it was.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.after);
    // A reused file held its own name from MakeEntries, 12 bytes for NODELIST.OUT, so a size of 0
    // shows that it was cut.
    if (created.Ok()) {
        // Created or cut: empty either way.
        EXPECT_EQ(host.SeekFile(static_cast<DosHandle>(created.value), SeekOrigin::end, 0).value, 0);
    }
}

// New names come out in lower case, while an existing entry keeps its spelling: Sub stays Sub, and
// the file made in it is new.out.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreatePathTest,
    ::testing::Values(
        CreateCase{"new file in lower case", {}, "C:\\NODELIST.OUT", {"nodelist.out"}, 0},
        CreateCase{"existing upper case file is reused", {"NODELIST.OUT"}, "C:\\NODELIST.OUT", {"NODELIST.OUT"}, 0},
        CreateCase{"in a directory of any case", {"Sub/"}, "C:\\SUB\\NEW.OUT", {"Sub", "Sub/new.out"}, 0},
        CreateCase{"missing directory", {}, "C:\\SUB\\NEW.OUT", {}, dosError::kPathNotFound},
        CreateCase{"directory in the way", {"sub/"}, "C:\\SUB", {"sub"}, dosError::kAccessDenied},
        CreateCase{"another drive", {}, "A:\\NEW.OUT", {}, dosError::kPathNotFound}),
    NameOfCase());

TEST(HostDrives, OnlyTheRootOfCExists) {
    TempDir dir;
    HostPlatform host(At(dir));
    // Drives count from 0 here, so 2 is C. GetCurrentDirectory counts from 1 and takes 0 as the
    // current drive, which is why both 0 and 3 below mean C.
    EXPECT_EQ(host.GetCurrentDrive(), 2);
    struct Case {
        std::uint8_t drive;
        std::uint16_t error;
    };
    for (const Case c : {Case{0, 0}, Case{3, 0}, Case{1, dosError::kInvalidDrive}, Case{4, dosError::kInvalidDrive}}) {
        std::uint8_t out[64];
        // Filled with a nonzero byte, so the 0 checked below must have been written by the call. A
        // zero byte at the front is the empty path, meaning the root.
        std::fill(std::begin(out), std::end(out), std::uint8_t{0xEE});
        const DosResult r = host.GetCurrentDirectory(c.drive, std::span<std::uint8_t, 64>(out));
        EXPECT_EQ(r.error, c.error) << "drive " << int{c.drive};
        if (c.error == 0) {
            EXPECT_EQ(out[0], 0) << "drive " << int{c.drive};
        } else {
            EXPECT_EQ(host.GetExtendedError(), c.error);
        }
    }
}

TEST(HostHandles, FilesTakeTheLowestFreeHandleFromFive) {
    TempDir dir;
    WriteHostFile(dir / "a", "a");
    HostPlatform host(At(dir));
    std::vector<std::int64_t> handles;
    for (int i = 0; i < 3; ++i) handles.push_back(host.OpenFile(DosPath("C:\\A"), OpenAccess::readOnly).value);
    EXPECT_EQ(handles, (std::vector<std::int64_t>{5, 6, 7}));
    // Freeing the middle handle while 5 and 7 stay open tells reuse of the lowest free one from
    // counting on, which would give 8.
    ASSERT_TRUE(host.CloseFile(6).Ok());
    EXPECT_EQ(host.CloseFile(6).error, dosError::kInvalidHandle);
    EXPECT_EQ(host.OpenFile(DosPath("C:\\A"), OpenAccess::readOnly).value, 6);
    // 3 and 4 lie below the first handle given to files, 255 and 4000 above the last, which is
    // 254.
    for (const DosHandle reserved : {DosHandle{3}, DosHandle{4}, DosHandle{255}, DosHandle{4000}}) {
        std::uint8_t byte = 0;
        EXPECT_EQ(host.ReadFile(reserved, {&byte, 1}).error, dosError::kInvalidHandle) << reserved;
    }
}

TEST(HostHandles, RunningOutOfHandlesIsTooManyOpenFiles) {
    TempDir dir;
    WriteHostFile(dir / "a", "a");
    HostPlatform host(At(dir));
    DosResult last;
    int opened = 0;
    // No handle is closed here, so each success uses one up, and the loop ends only when an open
    // fails.
    for (;;) {
        last = host.OpenFile(DosPath("C:\\A"), OpenAccess::readOnly);
        if (!last.Ok()) break;
        ++opened;
    }
    EXPECT_EQ(last.error, dosError::kTooManyOpenFiles);
    EXPECT_EQ(opened, 250);  // handles 5 to 254
}

}  // namespace
}  // namespace sift::platform::posix::test
