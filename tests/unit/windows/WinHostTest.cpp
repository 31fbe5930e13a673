// The Windows machine on real files, under Wine in CI: names, sharing, transfers and the error table.
#include <windows.h>
#undef CreateFile
#undef GetCurrentDirectory

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/windows/WinErrors.h"
#include "platform/windows/WinPaths.h"
#include "platform/windows/WinPlatform.h"

namespace {

namespace fs = std::filesystem;
using namespace sift::platform;
using namespace sift::platform::windows;

// The span borrows the text's bytes and copies nothing, so the text must outlive the call it is
// passed to. The literals used here do. The count takes in no terminator.
std::span<const std::uint8_t> Dos(std::string_view path) {
    return {reinterpret_cast<const std::uint8_t*>(path.data()), path.size()};
}

// A directory of its own for each object, removed with all it holds when the object goes. Process
// id and counter together keep two test processes, and two objects in one process, out of each
// other's files.
class TempRoot {
public:
    TempRoot() {
        static int counter = 0;
        path_ = fs::temp_directory_path() /
                ("sift_win_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter));
        fs::create_directories(path_);
    }
    ~TempRoot() {
        // The overload with an error code does not throw, as a throw out of a destructor would end
        // the test process. A directory that cannot be removed is left behind.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    [[nodiscard]] const fs::path& Path() const { return path_; }
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // and no handle is left on it when the machine opens it next. Binary mode keeps line ends as
    // given.
    void Write(const char* name, const std::string& bytes) const {
        std::ofstream(path_ / name, std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as an empty string, just as an empty one does.
    [[nodiscard]] std::string Read(const char* name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    fs::path path_;
};

// The order of the members matters: the root is made first, because the machine's options take its
// path, and the machine is destroyed first, before the directory is removed from under it.
class WinFilesTest : public testing::Test {
protected:
    TempRoot root;
    WinPlatform machine{WinOptions{root.Path().wstring()}};

    // An empty string goes through as a write of no bytes, which is how the tests ask for a cut at
    // the current position.
    DosResult Write(DosHandle handle, const std::string& bytes) {
        return machine.WriteFile(handle, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    }
    // Asks for `count` bytes and gives back as many as came: 10 asked of a file holding "in"
    // returns 2 characters. A read at the end of the file must therefore succeed with a value of
    // 0.
    std::string Read(DosHandle handle, std::size_t count) {
        std::string out(count, '\0');
        const DosResult r = machine.ReadFile(handle, {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
        EXPECT_TRUE(r.Ok());
        out.resize(static_cast<std::size_t>(r.value));
        return out;
    }
    // Checks the two levels of a refusal: the code the call returned and the finer one the machine
    // keeps, as 5 and 32 for a sharing violation. The extended error is asked for after the call,
    // so no other call on the machine may come between them.
    void ExpectRefused(const DosResult& r, std::uint16_t error, std::uint16_t extended) {
        EXPECT_EQ(r.error, error);
        EXPECT_EQ(machine.GetExtendedError(), extended);
    }
};

// Each row as the same failure gives on Linux: ELOOP, ENAMETOOLONG and ENOTDIR are "path not
// found", ENOSPC and EDQUOT a short write and a failed close, EIO a read or write fault, ENXIO
// "drive not ready". The network codes are DOS's extended errors of the same numbers.
TEST(WinErrors, Win32CodesAreDosFailures) {
    // Marks a row without a critical error code. Zero cannot serve for that, since the
    // write-protect row expects a critical code of 0.
    constexpr std::uint8_t kNone = 0xFF;
    // One Win32 code on one call, and the failure it must become. The call is part of the key:
    // ERROR_DISK_FULL is a short write on a write, extended error 82 on an open and plain 5 on a
    // close.
    struct Case {
        DWORD code;
        WinCall call;
        FailureKind kind;
        std::uint16_t error;
        std::uint16_t extended;
        std::uint8_t critical;
    } const cases[] = {
        {ERROR_FILE_NOT_FOUND, WinCall::open, FailureKind::dosError, 2, 2, kNone},
        {ERROR_PATH_NOT_FOUND, WinCall::open, FailureKind::dosError, 3, 3, kNone},
        {ERROR_INVALID_NAME, WinCall::open, FailureKind::dosError, 3, 3, kNone},
        {ERROR_FILENAME_EXCED_RANGE, WinCall::open, FailureKind::dosError, 3, 3, kNone},
        {ERROR_CANT_RESOLVE_FILENAME, WinCall::open, FailureKind::dosError, 3, 3, kNone},
        {681 /* ERROR_STOPPED_ON_SYMLINK */, WinCall::open, FailureKind::dosError, 3, 3, kNone},
        {ERROR_INVALID_REPARSE_DATA, WinCall::open, FailureKind::dosError, 3, 3, kNone},
        {ERROR_CANT_ACCESS_FILE, WinCall::open, FailureKind::dosError, 5, 5, kNone},
        {ERROR_SHARING_VIOLATION, WinCall::open, FailureKind::dosError, 5, 32, kNone},
        {ERROR_LOCK_VIOLATION, WinCall::write, FailureKind::dosError, 5, 33, kNone},
        {ERROR_LOCK_VIOLATION, WinCall::read, FailureKind::dosError, 5, 33, kNone},
        {ERROR_DISK_FULL, WinCall::write, FailureKind::shortWrite, 0, 0, 0},
        {ERROR_HANDLE_DISK_FULL, WinCall::write, FailureKind::shortWrite, 0, 0, 0},
        {1295 /* ERROR_DISK_QUOTA_EXCEEDED */, WinCall::write, FailureKind::shortWrite, 0, 0, 0},
        {ERROR_DISK_FULL, WinCall::open, FailureKind::dosError, 5, 82, kNone},
        {ERROR_DISK_FULL, WinCall::close, FailureKind::dosError, 5, 5, kNone},
        {ERROR_HANDLE_DISK_FULL, WinCall::close, FailureKind::dosError, 5, 5, kNone},
        {ERROR_FILE_TOO_LARGE, WinCall::write, FailureKind::shortWrite, 0, 0, 0},
        {ERROR_WRITE_PROTECT, WinCall::write, FailureKind::critical, 31, 19, 0},
        {ERROR_NOT_READY, WinCall::read, FailureKind::critical, 31, 21, 2},
        {ERROR_NOT_READY, WinCall::open, FailureKind::critical, 31, 21, 2},
        {ERROR_CRC, WinCall::read, FailureKind::critical, 31, 30, 11},
        {ERROR_CRC, WinCall::write, FailureKind::critical, 31, 29, 10},
        {ERROR_IO_DEVICE, WinCall::write, FailureKind::critical, 31, 29, 10},
        {ERROR_IO_DEVICE, WinCall::close, FailureKind::critical, 31, 29, 10},
        {ERROR_DEVICE_REMOVED, WinCall::read, FailureKind::critical, 31, 21, 2},
        // The network.
        {ERROR_REM_NOT_LIST, WinCall::open, FailureKind::critical, 31, 21, 2},
        {ERROR_BAD_NETPATH, WinCall::open, FailureKind::dosError, 3, 53, kNone},
        {ERROR_BAD_NET_NAME, WinCall::open, FailureKind::dosError, 3, 67, kNone},
        {ERROR_NETWORK_ACCESS_DENIED, WinCall::open, FailureKind::dosError, 5, 65, kNone},
        {ERROR_NETNAME_DELETED, WinCall::read, FailureKind::critical, 31, 21, 2},
        {ERROR_UNEXP_NET_ERR, WinCall::read, FailureKind::critical, 31, 30, 11},
        {ERROR_UNEXP_NET_ERR, WinCall::write, FailureKind::critical, 31, 29, 10},
        {ERROR_SHARING_PAUSED, WinCall::open, FailureKind::critical, 31, 21, 2},
        {ERROR_REQ_NOT_ACCEP, WinCall::open, FailureKind::critical, 31, 21, 2},
        {ERROR_NETWORK_UNREACHABLE, WinCall::open, FailureKind::critical, 31, 21, 2},
        // Files of a cloud provider.
        {362 /* ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING */, WinCall::read, FailureKind::critical, 31, 21, 2},
        {391 /* ERROR_CLOUD_FILE_IN_USE */, WinCall::open, FailureKind::dosError, 5, 32, kNone},
        {395 /* ERROR_CLOUD_FILE_ACCESS_DENIED */, WinCall::open, FailureKind::dosError, 5, 5, kNone},
        {389 /* ERROR_CLOUD_FILE_UNSUCCESSFUL */, WinCall::read, FailureKind::critical, 31, 30, 11},
        // What the table does not hold is a refusal.
        {ERROR_CALL_NOT_IMPLEMENTED, WinCall::read, FailureKind::dosError, 5, 5, kNone},
    };
    for (const Case& c : cases) {
        const HostFailure f = TranslateWin32Error(c.code, c.call);
        // Names the row in a failure message. The checks below do not stop the loop, so one run
        // shows each row that is wrong.
        SCOPED_TRACE(testing::Message() << "code " << c.code << " on call " << static_cast<int>(c.call));
        EXPECT_EQ(f.kind, c.kind);
        // A short write is told by its kind alone. The zeros in those rows are fillers and are not
        // compared.
        if (c.kind == FailureKind::shortWrite) continue;
        EXPECT_EQ(f.error, c.error);
        EXPECT_EQ(f.extended, c.extended);
        if (c.critical != kNone) {
            EXPECT_EQ(f.critical, c.critical);
        }
    }
}

TEST_F(WinFilesTest, NamesAreFoundWithoutCaseAndCreatedInLowerCase) {
    root.Write("NodeList.199", "in");
    const DosResult input = machine.OpenFile(Dos("C:\\NODELIST.199"), OpenAccess::readOnly);
    ASSERT_TRUE(input.Ok());
    // More is asked than the file holds, so the two bytes also show that a short read at the end
    // is no error.
    EXPECT_EQ(Read(static_cast<DosHandle>(input.value), 10), "in");
    const DosResult output = machine.CreateFile(Dos("C:\\NODELIST.OUT"), 0);
    ASSERT_TRUE(output.Ok());
    EXPECT_TRUE(machine.CloseFile(static_cast<DosHandle>(output.value)).Ok());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root.Path())) names.push_back(entry.path().filename().string());
    // A directory is listed in no promised order. Sorted by character code, the capital N comes
    // before the small n, so the input, which keeps the spelling it was made with, stands first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"NodeList.199", "nodelist.out"}));
}

TEST_F(WinFilesTest, MissingNamesDirectoriesAndOtherDrivesAreRefused) {
    // A directory under the input's name: opening it is refused with 5, access denied, where a
    // missing file gives 2 and a missing directory on the way gives 3.
    fs::create_directory(root.Path() / "nodelist.199");
    ExpectRefused(machine.OpenFile(Dos("C:\\NODELIST.OUT"), OpenAccess::readOnly), 2, 2);
    ExpectRefused(machine.OpenFile(Dos("C:\\NOWHERE\\NODELIST.OUT"), OpenAccess::readOnly), 3, 3);
    ExpectRefused(machine.OpenFile(Dos("C:\\NODELIST.199"), OpenAccess::readOnly), 5, 5);
    ExpectRefused(machine.OpenFile(Dos("C:\\NODELIST.199"), OpenAccess::writeOnly), 5, 5);
    ExpectRefused(machine.OpenFile(Dos("D:\\NODELIST.199"), OpenAccess::readOnly), 3, 3);
    // A path that climbs above the root of C: is a path not found, so it does not reach the parent
    // of the start directory.
    ExpectRefused(machine.OpenFile(Dos("C:\\..\\NODELIST.199"), OpenAccess::readOnly), 3, 3);
}

// The output is refused when it is the input, by its name or by a second name of the same file.
TEST_F(WinFilesTest, OutputThatIsTheInputIsASharingViolation) {
    root.Write("nodelist.199", "kept");
    // The new name comes first and the existing file second. Both names then lead to one file, so
    // comparing names alone would not show that the output is the input.
    ASSERT_TRUE(
        CreateHardLinkW((root.Path() / "nodelist.out").c_str(), (root.Path() / "nodelist.199").c_str(), nullptr));
    const DosResult input = machine.OpenFile(Dos("C:\\NODELIST.199"), OpenAccess::readOnly);
    ASSERT_TRUE(input.Ok());
    EXPECT_TRUE(machine.OpenFile(Dos("C:\\NODELIST.199"), OpenAccess::readOnly).Ok()) << "reading is shared";
    ExpectRefused(machine.OpenFile(Dos("C:\\NODELIST.199"), OpenAccess::writeOnly), 5, 32);
    ExpectRefused(machine.OpenFile(Dos("C:\\NODELIST.OUT"), OpenAccess::writeOnly), 5, 32);
    ExpectRefused(machine.CreateFile(Dos("C:\\NODELIST.OUT"), 0), 5, 32);
    // A create cuts the file it opens, so the text being whole shows that the refusals came before
    // anything was cut.
    EXPECT_EQ(root.Read("nodelist.199"), "kept");
}

TEST_F(WinFilesTest, ReadOnlyFileIsNotOpenedForWriting) {
    root.Write("nodelist.out", "kept");
    ASSERT_TRUE(SetFileAttributesW((root.Path() / "nodelist.out").c_str(), FILE_ATTRIBUTE_READONLY));
    ExpectRefused(machine.OpenFile(Dos("C:\\NODELIST.OUT"), OpenAccess::writeOnly), 5, 5);
    ExpectRefused(machine.CreateFile(Dos("C:\\NODELIST.OUT"), 0), 5, 5);
    EXPECT_TRUE(machine.OpenFile(Dos("C:\\NODELIST.OUT"), OpenAccess::readOnly).Ok());
    // Windows by default does not delete a read-only file, so the attribute is cleared before the
    // directory is removed.
    SetFileAttributesW((root.Path() / "nodelist.out").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(root.Read("nodelist.out"), "kept");
}

// The read-ahead buffer holds more than was handed out: a write, a cut and a seek take the
// position DOS knows, not the host's.
TEST_F(WinFilesTest, TransfersKeepTheDosPosition) {
    root.Write("nodelist.out", "an older and longer text");
    const DosResult created = machine.CreateFile(Dos("C:\\NODELIST.OUT"), 0);
    ASSERT_TRUE(created.Ok());
    const auto h = static_cast<DosHandle>(created.value);
    EXPECT_EQ(root.Read("nodelist.out"), "") << "a create cuts the old file";
    EXPECT_EQ(Write(h, "abcdef").value, 6);
    EXPECT_EQ(machine.SeekFile(h, SeekOrigin::start, 0).value, 0);
    // Two bytes are handed out, so DOS stands at 2. A host that has read all six ahead stands at
    // 6, and an X written there would give "abcdefX".
    EXPECT_EQ(Read(h, 2), "ab");
    // The X goes to position 2 and makes "abXdef". The read after it must start at 3 and see "d",
    // not a byte buffered for another position.
    EXPECT_EQ(Write(h, "X").value, 1);
    EXPECT_EQ(Read(h, 1), "d");
    EXPECT_TRUE(Write(h, "").Ok());  // cuts at the position, 4
    EXPECT_EQ(machine.SeekFile(h, SeekOrigin::end, 0).value, 4);
    EXPECT_EQ(Read(h, 10), "");
    // Drives count from A: as 0, so C: is 2, and the bit that marks a character device is clear.
    EXPECT_EQ(machine.GetDeviceInformation(h).value, 2) << "a disk file on C:";
    EXPECT_TRUE(machine.CloseFile(h).Ok());
    // The handle was given up by the close before, so a second close is refused with 6, invalid
    // handle.
    ExpectRefused(machine.CloseFile(h), 6, 6);
    EXPECT_EQ(root.Read("nodelist.out"), "abXd");
}

// Every path goes to Windows in the long form, which it takes past 260 characters whatever its
// long-path setting: below a drive, below a UNC share, and from a root named in any way.
TEST(WinPaths, StartDirectoriesTakeTheLongForm) {
    // A closing backslash is dropped, even from the root of a drive, so that a path can be joined
    // on with one of its own. A share's two leading backslashes give way to the UNC prefix, and a
    // path already in the long form is left as it is.
    struct Case {
        const wchar_t* full;
        const wchar_t* longForm;
    } const cases[] = {
        {L"C:\\", L"\\\\?\\C:"},
        {L"C:\\Users\\fido", L"\\\\?\\C:\\Users\\fido"},
        {L"\\\\server\\share\\fido\\", L"\\\\?\\UNC\\server\\share\\fido"},
        {L"\\\\?\\D:\\already long", L"\\\\?\\D:\\already long"},
        {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
    };
    for (const Case& c : cases) EXPECT_EQ(LongFormOf(c.full), c.longForm) << std::wstring(c.full).size();
    // Windows does not tidy a path in the long form, so "..", "." and forward slashes have to be
    // resolved before the prefix goes on.
    EXPECT_EQ(LongRootOf(L"\\\\server\\share\\a\\..\\fido"), L"\\\\?\\UNC\\server\\share\\fido");
    EXPECT_EQ(LongRootOf(L"C:/Users/./fido/"), L"\\\\?\\C:\\Users\\fido");
}

TEST(WinPaths, PathsPast260CharactersKeepTheLongForm) {
    // One buffer serves each call below, and each call writes over the last result, so a result is
    // compared before the next call.
    std::vector<wchar_t> out(kMaxWidePath);
    for (const std::wstring& prefix : {std::wstring(L"\\\\?\\C:"), std::wstring(L"\\\\?\\UNC\\server\\share")}) {
        // Each round adds 41 characters, the backslash and a name of 40. The drive prefix grows
        // from 6 to 334 and the share from 20 to 307, both past 260 before the file's name is
        // added.
        std::wstring root = prefix;
        while (root.size() < 300) root += L"\\directory_of_forty_characters_abcdefghij";
        const WidePath p = WindowsPathOf(root, Dos("C:\\NODELIST.199"), out);
        ASSERT_FALSE(p.failed);
        EXPECT_EQ(std::wstring(out.data(), p.length), root + L"\\nodelist.199");
        // The length leaves out the closing zero, which must still be there for the Win32 calls
        // that take the path.
        EXPECT_EQ(out[p.length], L'\0');
    }
    // Trailing dots and blanks name the same file, as the short form has it.
    const WidePath dotted = WindowsPathOf(L"\\\\?\\C:", Dos("C:\\SUB.\\NODELIST. "), out);
    ASSERT_FALSE(dotted.failed);
    // The trimming is done on each part of the path, not just the last, and takes dots and blanks
    // in any mixture: "SUB." gives "sub" and "NODELIST. " gives "nodelist".
    EXPECT_EQ(std::wstring(out.data(), dotted.length), L"\\\\?\\C:\\sub\\nodelist");
    // A path that does not fit the longest Windows takes is not found, as a name too long is on Linux.
    const std::wstring huge = L"\\\\?\\C:\\" + std::wstring(kMaxWidePath - 10, L'x');
    // The root is 7 + kMaxWidePath - 10 characters long, three short of the buffer. The 13 of
    // "\nodelist.199" would take it ten past the end, so the call must report a failure and not
    // write on.
    const WidePath tooLong = WindowsPathOf(huge, Dos("C:\\NODELIST.199"), out);
    EXPECT_TRUE(tooLong.failed);
    EXPECT_EQ(tooLong.failure.error, 3);
}

// A start directory deeper than 260 characters: the files are found and made there.
TEST(WinPaths, FilesAreFoundBelowALongStartDirectory) {
    TempRoot root;
    // The directories are made through the long form as well, since without the prefix
    // CreateDirectoryW may refuse a path this deep.
    const std::wstring base = L"\\\\?\\" + root.Path().native();
    std::vector<std::wstring> made;
    std::wstring deep = base;
    while (deep.size() < 300) {
        deep += L"\\directory_of_forty_characters_abcdefghij";
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
            << GetLastError();
        // Kept parent before child, so that the clean-up can walk the list backwards.
        made.push_back(deep);
    }
    const auto remove = [](const std::wstring& file) { return DeleteFileW(file.c_str()); };
    HANDLE const input = CreateFileW((deep + L"\\nodelist.199").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(input, INVALID_HANDLE_VALUE);
    // The handle was opened with no sharing, so it has to be closed before the machine can open
    // the same file.
    CloseHandle(input);
    {
        // Named in the short form: the machine makes the long one.
        WinPlatform machine{WinOptions{deep.substr(4)}};
        const DosResult opened = machine.OpenFile(Dos("C:\\NODELIST.199"), OpenAccess::readOnly);
        EXPECT_TRUE(opened.Ok()) << opened.error;
        // The start directory was given without its first four characters, the long prefix. The
        // path used on the host has them again, with the file's name in lower case.
        EXPECT_EQ(machine.LastHostPath(), deep + L"\\nodelist.199");
        const DosResult output = machine.CreateFile(Dos("C:\\NODELIST.OUT"), 0);
        EXPECT_TRUE(output.Ok()) << output.error;
        if (output.Ok()) {
            EXPECT_TRUE(machine.CloseFile(static_cast<DosHandle>(output.value)).Ok());
        }
    }
    // Deleting through the full long path doubles as the check that the file is there. The machine
    // is already gone, so its handles are out of the test's hands by now.
    EXPECT_TRUE(remove(deep + L"\\nodelist.out")) << "nodelist.out was not made below the long directory";
    EXPECT_TRUE(remove(deep + L"\\nodelist.199"));
    // RemoveDirectoryW takes an empty directory and no other, so the deepest goes first.
    for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveDirectoryW(it->c_str());
}

// Standard output is a file the run may not write over: the output open that names it is refused.
TEST(WinStandardHandles, StandardOutputThatIsTheOutputIsASharingViolation) {
    TempRoot root;
    root.Write("nodelist.out", "");
    // This handle shares both reading and writing, so its own share mode does not keep a second
    // writer out.
    HANDLE const file =
        CreateFileW((root.Path() / "nodelist.out").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE const found = GetStdHandle(STD_OUTPUT_HANDLE);
    ASSERT_TRUE(SetStdHandle(STD_OUTPUT_HANDLE, file));
    // The results outlive the machine and are checked after standard output is put back, so no
    // failed check can leave the test process with the replaced handle.
    DosResult same{};
    DosResult other{};
    std::uint16_t extended = 0;
    {
        WinPlatform machine{WinOptions{root.Path().wstring()}};
        same = machine.CreateFile(Dos("C:\\NODELIST.OUT"), 0);
        // Read between the two creates, so that it belongs to the refused one and not to the one
        // that follows.
        extended = machine.GetExtendedError();
        // Another name on the same machine is accepted, which shows that the refusal is for this
        // one file and not for creating files at large.
        other = machine.CreateFile(Dos("C:\\OTHER.OUT"), 0);
    }
    SetStdHandle(STD_OUTPUT_HANDLE, found);
    CloseHandle(file);
    EXPECT_EQ(same.error, 5);
    EXPECT_EQ(extended, 32);
    EXPECT_TRUE(other.Ok());
}

// A handle that cannot be positioned (here a pipe, as standard input and error) has no position
// to move: the seek succeeds and tells how many bytes have passed through the handle.
TEST(WinStandardHandles, ASeekOnAPipeTellsTheBytesPassed) {
    // Both ends belong to this one process: what goes out on standard error comes back on standard
    // input. The write comes first, because a read from an empty pipe would wait for good.
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    HANDLE const input = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE const error = GetStdHandle(STD_ERROR_HANDLE);
    ASSERT_TRUE(SetStdHandle(STD_INPUT_HANDLE, readEnd));
    ASSERT_TRUE(SetStdHandle(STD_ERROR_HANDLE, writeEnd));
    DosResult written{};
    DosResult afterWrite{};
    DosResult fromEnd{};
    DosResult read{};
    DosResult afterRead{};
    {
        TempRoot root;
        WinPlatform machine{WinOptions{root.Path().wstring()}};
        const std::string bytes = "abcde";
        written = machine.WriteFile(2, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        afterWrite = machine.SeekFile(2, SeekOrigin::start, 0);
        // On a file of five bytes this would give 105. On the pipe the offset is ignored and the
        // count stays 5.
        fromEnd = machine.SeekFile(2, SeekOrigin::end, 100);
        std::uint8_t in[3] = {};
        read = machine.ReadFile(0, in);
        // Each handle has its own count: 3 bytes read through handle 0, whatever the 5 written
        // through handle 2.
        afterRead = machine.SeekFile(0, SeekOrigin::current, 0);
    }
    SetStdHandle(STD_INPUT_HANDLE, input);
    SetStdHandle(STD_ERROR_HANDLE, error);
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    EXPECT_EQ(written.value, 5);
    EXPECT_TRUE(afterWrite.Ok());
    EXPECT_EQ(afterWrite.value, 5);
    EXPECT_EQ(fromEnd.value, 5) << "no origin moves it";
    EXPECT_EQ(read.value, 3);
    EXPECT_EQ(afterRead.value, 3);
}

TEST_F(WinFilesTest, CurrentDirectoryIsTheRootOfC) {
    // The first byte starts as 1, so the 0 found later was written by the call: an empty string,
    // as DOS names a root directory without drive or backslash.
    std::uint8_t out[64] = {1};
    EXPECT_EQ(machine.GetCurrentDrive(), 2);
    EXPECT_TRUE(machine.GetCurrentDirectory(0, std::span<std::uint8_t, 64>(out)).Ok());
    EXPECT_EQ(out[0], 0);
    // This call counts drives from 1, with 0 for the current one, unlike GetCurrentDrive, which
    // counts from 0. So 4 is D:, which the machine does not have, and 15 is DOS's invalid drive.
    ExpectRefused(machine.GetCurrentDirectory(4, std::span<std::uint8_t, 64>(out)), 15, 15);
}

}  // namespace
