// The failures a Linux host can put in the program's way, met by the built program on real files:
// each gives its report and exit code, the input is never touched, and nodelist.out holds nothing
// the program did not accept.
#include <sys/mount.h>
#include <unistd.h>

#include <functional>

#include "E2eSupport.h"

namespace {

using namespace sift::e2e;

// An input of `lines` lines without the key, so the right output is the input less its end mark.
std::string PlainInput(int lines) {
    std::string input;
    for (int i = 1; i <= lines; ++i) {
        input += "Node,"  + std::to_string(i) + ",Some_BBS,Some_Town,Some_Sysop,1-555-555-0100,9600,CM,XA\r\n";
    }
    return input + "\x1A";
}

// The whole screen of a run ended by a fatal report: the report line names the error and the place.
void ExpectReport(const RunOutcome& r, int code, const std::string& text) {
    EXPECT_EQ(r.exitCode, code);
    const std::string head = "Working...\r\n\r\n" + text + " in module SIFT_NL  at address 0B2E:";
    ASSERT_EQ(r.stdoutText.size(), head.size() + 6) << r.stdoutText;
    EXPECT_EQ(r.stdoutText.substr(0, head.size()), head);
    EXPECT_EQ(r.stdoutText.substr(head.size() + 4), "\r\n");
}

void ExpectPrefix(const RunOutcome& r, const std::string& whole) {
    ASSERT_TRUE(r.output.has_value());
    EXPECT_LT(r.output->size(), whole.size()) << "the run cannot have written everything";
    EXPECT_TRUE(whole.compare(0, r.output->size(), *r.output) == 0) << "nodelist.out is not a prefix of the right output";
}

struct RefusalCase {
    const char* name;
    std::function<void(const fs::path&)> arrange;
    int code;
    const char* text;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public testing::TestWithParam<RefusalCase> {};

// Failures that come before anything is written: nodelist.199 is left as it was.
TEST_P(Refusal, ReportsAndLeavesTheInputAlone) {
    const RefusalCase& c = GetParam();
    TempDir dir;
    const std::string input = PlainInput(3);
    c.arrange(dir.Path());
    const bool inputIsFile = fs::is_regular_file(dir.Path() / "nodelist.199");
    if (inputIsFile) WriteFile(dir.Path() / "nodelist.199", input);
    const RunOutcome r = RunIn(dir.Path());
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
                    57, "Device I/O error"}),
    [](const testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

// A nodelist.out the user may not write. Root may write anything, so root runs the program as an
// unprivileged user.
TEST(HostFailures, ReadOnlyOutputIsAnAccessError) {
    TempDir dir;
    const std::string input = PlainInput(3);
    WriteFile(dir.Path() / "nodelist.199", input);
    WriteFile(dir.Path() / "nodelist.out", "kept");
    fs::permissions(dir.Path(), fs::perms::all);
    fs::permissions(dir.Path() / "nodelist.out", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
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

INSTANTIATE_TEST_SUITE_P(
    Cases, StandardHandles,
    testing::Values(HandlesCase{"stdout_closed", "", " < /dev/null >&-; echo $? > .status"},
                    HandlesCase{"stdin_and_stdout_closed", "", " <&- >&-; echo $? > .status"},
                    // The reader of the pipe has ended before the first message is written.
                    HandlesCase{"stdout_pipe_without_reader", "{ sleep 0.3; ", " < /dev/null; echo $? > .status; } | true"}),
    [](const testing::TestParamInfo<HandlesCase>& p) { return std::string(p.param.name); });

}  // namespace
