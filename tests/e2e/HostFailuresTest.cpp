// The failures a Linux host can put in the program's way, met by the built program on real files:
// each gives its report and exit code, the input is never touched, and nodelist.out holds nothing
// the program did not accept.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "E2eSupport.h"

namespace {

using namespace sift::e2e;

struct RefusalCase {
    const char* name;
    std::function<void(const fs::path&)> arrange;
    int code;
    const char* text;
    const char* wrapper = "";  // a command the program is started under (prlimit, say)
    bool linuxOwn = false;     // a failure of a Linux host's own, not met under a runner (Wine)
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public testing::TestWithParam<RefusalCase> {};

// The descriptors of the test itself stay out of the program, which then has only the standard ones.
void KeepDescriptorsFromChildren() {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        if (fd > 2) static_cast<void>(::fcntl(fd, F_SETFD, FD_CLOEXEC));
    }
}

// Failures that come before anything is written: nodelist.199 is left as it was.
TEST_P(Refusal, ReportsAndLeavesTheInputAlone) {
    const RefusalCase& c = GetParam();
    if (c.linuxOwn && UnderRunner()) GTEST_SKIP() << "a Linux host's own failure";
    if (*c.wrapper != '\0' && SanitizedBinary()) GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
    TempDir dir;
    const std::string input = PlainInput(3);
    c.arrange(dir.Path());
    std::error_code ignored;  // a symlink loop cannot even be looked at
    const bool inputIsFile = fs::is_regular_file(dir.Path() / "nodelist.199", ignored);
    if (inputIsFile) WriteFile(dir.Path() / "nodelist.199", input);
    KeepDescriptorsFromChildren();
    const RunOutcome r = RunIn(dir.Path(), "", c.wrapper);
    ExpectReport(r, c.code, c.text);
    if (inputIsFile) {
        EXPECT_EQ(ReadFile(dir.Path() / "nodelist.199"), input);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    testing::Values(
        RefusalCase{"missing_input", [](const fs::path&) {}, 53, "File not found"},
        RefusalCase{"input_is_a_directory", [](const fs::path& d) { fs::create_directory(d / "nodelist.199"); }, 75,
                    "Path/File access error"},
        RefusalCase{"output_is_a_directory",
                    [](const fs::path& d) {
                        WriteFile(d / "nodelist.199", "");
                        fs::create_directory(d / "nodelist.out");
                    },
                    75, "Path/File access error"},
        RefusalCase{"output_hard_link_to_input",
                    [](const fs::path& d) {
                        WriteFile(d / "nodelist.199", "");
                        fs::create_hard_link(d / "nodelist.199", d / "nodelist.out");
                    },
                    70, "Permission denied"},
        RefusalCase{"output_symlink_to_input",
                    [](const fs::path& d) {
                        WriteFile(d / "nodelist.199", "");
                        fs::create_symlink("nodelist.199", d / "nodelist.out");
                    },
                    70, "Permission denied"},
        RefusalCase{"output_symlink_to_a_device_that_is_full",
                    [](const fs::path& d) {
                        WriteFile(d / "nodelist.199", "");
                        fs::create_symlink("/dev/full", d / "nodelist.out");
                    },
                    57, "Device I/O error"},
        // No handle left: the input open maps every such error to 53, only the output open to 67.
        // Handles 0 to 2 and the directory take four descriptors.
        RefusalCase{"no_handle_for_the_input", [](const fs::path& d) { WriteFile(d / "nodelist.199", ""); }, 53,
                    "File not found", "prlimit --nofile=4:4 --", true},
        RefusalCase{"no_handle_for_the_output", [](const fs::path& d) { WriteFile(d / "nodelist.199", ""); }, 67,
                    "Too many files", "prlimit --nofile=5:5 --", true},
        // A socket cannot be opened (ENXIO), which DOS sees as a drive not ready.
        RefusalCase{"input_is_a_socket",
                    [](const fs::path& d) {
                        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
                        sockaddr_un where{};
                        where.sun_family = AF_UNIX;
                        const std::string name = (d / "nodelist.199").string();
                        std::memcpy(where.sun_path, name.c_str(), std::min(name.size() + 1, sizeof where.sun_path));
                        static_cast<void>(::bind(s, reinterpret_cast<const sockaddr*>(&where), sizeof where));
                        ::close(s);
                    },
                    71, "Disk not ready", "", true},
        RefusalCase{"input_is_a_symlink_loop",
                    [](const fs::path& d) { fs::create_symlink("nodelist.199", d / "nodelist.199"); }, 76,
                    "Path not found", "", false}),
    [](const testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

// A nodelist.out the user may not write. Root may write anything, so root runs the program as an
// unprivileged user.
TEST(HostFailures, ReadOnlyOutputIsAnAccessError) {
    TempDir dir;
    const std::string input = PlainInput(3);
    WriteFile(dir.Path() / "nodelist.199", input);
    WriteFile(dir.Path() / "nodelist.out", "kept");
    fs::permissions(dir.Path(), fs::perms::all);
    fs::permissions(dir.Path() / "nodelist.out",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::string wrapper;
    // Wine refuses to write a file without write permission for root too, as Windows refuses a
    // read-only file.
    if (::geteuid() == 0 && !UnderRunner()) {
        if (RunShell(dir.Path(), "command -v setpriv > /dev/null") != 0) GTEST_SKIP() << "setpriv is not installed";
        wrapper = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    }
    const RunOutcome r = RunIn(dir.Path(), "", wrapper);
    ExpectReport(r, 75, "Path/File access error");
    EXPECT_EQ(r.output, "kept");
    EXPECT_EQ(ReadFile(dir.Path() / "nodelist.199"), input);
}

// A starting directory that the user may search but not list (mode 311 or 333): a name that is not
// there in lower case cannot be looked up in another case, which is an access failure, never "not
// found" and never a reason to make a second file beside one spelt in capitals. Root may list any
// directory, so root runs the program as an unprivileged user.
TEST(HostFailures, AnUnlistableDirectoryIsAnAccessError) {
    if (UnderRunner()) GTEST_SKIP() << "directory permissions are a Linux host's own";
    std::string wrapper;
    if (::geteuid() == 0) {
        if (RunShell(fs::temp_directory_path(), "command -v setpriv > /dev/null") != 0)
            GTEST_SKIP() << "setpriv is not installed";
        wrapper = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    }
    const std::string input = PlainInput(3);
    struct Case {
        const char* name;
        fs::perms mode;
        const char* inputName;
        bool upperCaseOutput;  // NODELIST.OUT is there
    };
    using P = fs::perms;
    const P searchOnly = P::owner_write | P::owner_exec | P::group_exec | P::others_exec;  // 311
    const P writeAndSearch =
        P::owner_write | P::owner_exec | P::group_write | P::group_exec | P::others_write | P::others_exec;  // 333
    for (const Case& c : {Case{"upper-case input, mode 311", searchOnly, "NODELIST.199", false},
                          Case{"upper-case input, mode 333", writeAndSearch, "NODELIST.199", false},
                          Case{"upper-case output, mode 333", writeAndSearch, "nodelist.199", true}}) {
        TempDir dir;
        WriteFile(dir.Path() / c.inputName, input);
        fs::permissions(dir.Path() / c.inputName, P::owner_read | P::group_read | P::others_read);
        if (c.upperCaseOutput) {
            WriteFile(dir.Path() / "NODELIST.OUT", "kept");
            fs::permissions(dir.Path() / "NODELIST.OUT", P::all);
        }
        fs::permissions(dir.Path(), c.mode);
        const RunOutcome r = RunIn(dir.Path(), "", wrapper);
        fs::permissions(dir.Path(), P::all);
        SCOPED_TRACE(c.name);
        ExpectReport(r, 75, "Path/File access error");
        EXPECT_FALSE(r.output.has_value()) << "no second output file";
        if (c.upperCaseOutput) {
            EXPECT_EQ(ReadFile(dir.Path() / "NODELIST.OUT"), "kept");
        }
        EXPECT_EQ(ReadFile(dir.Path() / c.inputName), input);
    }
}

TEST(HostFailures, FileSizeLimitIsDiskFull) {
    // Windows has no file-size limit, and Wine lets SIGXFSZ end the process.
    if (UnderRunner()) GTEST_SKIP() << "a file-size limit is a Linux host's own";
    TempDir dir;
    const std::string input = PlainInput(2000);
    WriteFile(dir.Path() / "nodelist.199", input);
    const RunOutcome r = RunIn(dir.Path(), "ulimit -f 64 &&");
    ExpectReport(r, 61, "Disk full");
    ExpectPrefix(r, input.substr(0, input.size() - 1));
    EXPECT_EQ(ReadFile(dir.Path() / "nodelist.199"), input);
}

// A small file system of its own that fills up while nodelist.out is written.
TEST(HostFailures, FullDiskKeepsWhatWasAccepted) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; the full disk is not tested";
    TempDir dir;
    const fs::path disk = dir.Path() / "disk";
    fs::create_directory(disk);
    if (::mount("sift_nl_test", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "this machine refuses to mount a tmpfs; the full disk is not tested";
    }
    const std::string input = PlainInput(2000);  // about 150 KB, so the output cannot fit beside it
    WriteFile(disk / "nodelist.199", input);
    // The messages go outside the full disk.
    RunOutcome r;
    r.exitCode = RunShell(disk, kBinary + " > ../.stdout 2> ../.stderr < /dev/null");
    r.stdoutText = ReadFile(dir.Path() / ".stdout");
    r.output = ReadFile(disk / "nodelist.out");
    const bool inputKept = ReadFile(disk / "nodelist.199") == input;
    static_cast<void>(::umount2(disk.c_str(), MNT_DETACH));
    ExpectReport(r, 61, "Disk full");
    ExpectPrefix(r, input.substr(0, input.size() - 1));
    EXPECT_TRUE(inputKept);
}

// Runs that end normally on a host that is not a plain directory of lower-case files.
TEST(HostFiles, OutputToTheNullDeviceEndsNormally) {
    TempDir dir;
    WriteFile(dir.Path() / "nodelist.199", "a\r\nvoxle\r\n");
    fs::create_symlink("/dev/null", dir.Path() / "nodelist.out");
    const RunOutcome r = RunIn(dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stdoutText, "Working...\r\nDropped line 2\r\nRead 2 lines, wrote 1 lines, dropped 1 lines.\r\n");
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "nodelist.out"));
}

TEST(HostFiles, UpperCaseNamesAreFoundAndWrittenInPlace) {
    TempDir dir;
    WriteFile(dir.Path() / "NODELIST.199", "a\r\nvoxle\r\nb\r\n");
    WriteFile(dir.Path() / "NODELIST.OUT", "an older and much longer output that must be cut\r\n");
    const RunOutcome r = RunIn(dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ReadFile(dir.Path() / "NODELIST.OUT"), "a\r\nb\r\n");
    EXPECT_FALSE(r.output.has_value()) << "no second output file beside NODELIST.OUT";
}

TEST(HostFiles, UpperCaseInputGetsALowerCaseOutput) {
    TempDir dir;
    WriteFile(dir.Path() / "NODELIST.199", "a\r\n");
    const RunOutcome r = RunIn(dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "a\r\n");
    EXPECT_FALSE(fs::exists(dir.Path() / "NODELIST.OUT"));
}

// Standard handles that are closed or lead nowhere: the run completes, and none of its messages
// lands in nodelist.out.
struct HandlesCase {
    const char* name;
    const char* before;  // shell text around the program, which runs between the two
    const char* after;
};

void PrintTo(const HandlesCase& c, std::ostream* os) { *os << c.name; }

class StandardHandles : public testing::TestWithParam<HandlesCase> {};

TEST_P(StandardHandles, RunCompletesWithTheRightOutput) {
    TempDir dir;
    std::string input;
    for (int i = 1; i <= 3000; ++i) input += (i % 3 == 0 ? "voxle " : "node ") + std::to_string(i) + "\r\n";
    WriteFile(dir.Path() / "nodelist.199", input);
    const HandlesCase& c = GetParam();
    const int shell = RunShell(dir.Path(), std::string(c.before) + kBinary + c.after);
    EXPECT_EQ(shell, 0);
    EXPECT_EQ(ReadFile(dir.Path() / ".status"), "0\n");
    EXPECT_TRUE(ReadFile(dir.Path() / "nodelist.out") == Model(input).output);
}

INSTANTIATE_TEST_SUITE_P(Cases, StandardHandles,
                         testing::Values(HandlesCase{"stdout_closed", "", " < /dev/null >&-; echo $? > .status"},
                                         HandlesCase{"stdin_and_stdout_closed", "", " <&- >&-; echo $? > .status"},
                                         // The reader of the pipe has ended before the first message is written.
                                         HandlesCase{"stdout_pipe_without_reader", "{ sleep 0.3; ",
                                                     " < /dev/null; echo $? > .status; } | true"}),
                         [](const testing::TestParamInfo<HandlesCase>& p) { return std::string(p.param.name); });

}  // namespace
