// Failures the kernel itself produces, met by the built program: faults injected into its system
// calls with strace, small file systems that fill up or run out of entries, locks held by another
// process, memory limits, a FIFO fed slowly. Each run gives its report and exit code, leaves the
// input untouched, and nodelist.out holds exactly what the program accepted.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <regex>
#include <sstream>

#include "E2eSupport.h"

namespace {

using namespace sift::e2e;

bool HaveStrace() { return RunShell(fs::temp_directory_path(), "command -v strace > /dev/null") == 0; }

// Every test here meets a Linux kernel's own failures; under a runner (Wine) none applies, and under
// an emulator (qemu-user) they would be the emulator's.
#define SKIP_UNDER_RUNNER()                                                                                       \
    do {                                                                                                          \
        if (UnderRunner() || UnderEmulator()) GTEST_SKIP() << "a Linux kernel's own failures, met natively only"; \
    } while (false)

#define SKIP_WITHOUT_STRACE()                                                                         \
    do {                                                                                              \
        if (!HaveStrace()) GTEST_SKIP() << "strace is not installed; kernel faults are not injected"; \
    } while (false)

// A tmpfs of its own at `dir`/disk, gone again with the object.
class SmallDisk {
public:
    SmallDisk(const fs::path& dir, const std::string& options) : path_(dir / "disk") {
        fs::create_directory(path_);
        mounted_ = ::geteuid() == 0 && ::mount("sift_nl_test", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) static_cast<void>(::umount2(path_.c_str(), MNT_DETACH));
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    [[nodiscard]] bool Mounted() const { return mounted_; }
    [[nodiscard]] const fs::path& Path() const { return path_; }
    [[nodiscard]] std::uint64_t FreeBytes() const {
        struct statvfs st {};
        ::statvfs(path_.c_str(), &st);
        return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    }
    void Fill() const { static_cast<void>(RunShell(path_, "head -c 100M /dev/zero > filler 2> /dev/null")); }

private:
    fs::path path_;
    bool mounted_ = false;
};

#define SKIP_WITHOUT_DISK(disk)                                                                               \
    do {                                                                                                      \
        if (!(disk).Mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root; this fault is not tested"; \
    } while (false)

// Runs the program in `dir` under strace with `options` (-e inject=...), the messages outside
// `dir` in `messages`, the trace in `trace`.
RunOutcome RunTraced(const fs::path& dir, const std::string& options, const fs::path& messages, const fs::path& trace,
                     const std::string& before = "") {
    RunOutcome r;
    // The leak check of a sanitized build cannot run under a tracer.
    r.exitCode = RunShell(dir, before + " ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o '" + trace.string() + "' " +
                                   options + " " + kBinary + " > '" + messages.string() + "' 2> /dev/null < /dev/null");
    r.stdoutText = ReadFile(messages);
    if (fs::is_regular_file(dir / "nodelist.out")) r.output = ReadFile(dir / "nodelist.out");
    return r;
}

// The number, among the calls of `syscall` in a trace, of the `nth` one made on the descriptor
// that the last open of nodelist.out returned; 0 when there is none.
int CallOnOutput(const fs::path& trace, const std::string& syscall, int nth = 1) {
    const std::regex line(R"(^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+))");
    std::istringstream in(ReadFile(trace));
    std::string text;
    std::vector<std::pair<std::string, std::string>> calls;  // name, first argument
    std::string outputFd;
    std::size_t openedAt = 0;
    while (std::getline(in, text)) {
        std::smatch m;
        if (!std::regex_search(text, m, line)) continue;
        const std::string name = m[1];
        const std::string args = m[2];
        if (name == "openat" && args.find("\"nodelist.out\"") != std::string::npos && m[3] != "-1") {
            outputFd = m[3];
            openedAt = calls.size();
        }
        calls.emplace_back(name, args.substr(0, args.find(',')));
    }
    int number = 0;
    int found = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].first != syscall) continue;
        ++number;
        if (i >= openedAt && calls[i].second == outputFd && ++found == nth) return number;
    }
    return 0;
}

// The number, among the calls of `syscall` in a trace, of the first one made on the descriptor
// that the first open of `file` returned, after that open; 0 when there is none.
int CallOnFile(const fs::path& trace, const std::string& syscall, const std::string& file) {
    const std::regex line(R"(^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+))");
    std::istringstream in(ReadFile(trace));
    std::string text;
    std::string fd;
    int number = 0;
    while (std::getline(in, text)) {
        std::smatch m;
        if (!std::regex_search(text, m, line)) continue;
        const std::string name = m[1];
        const std::string args = m[2];
        if (name == syscall) ++number;
        if (fd.empty() && name == "openat" && args.find("\"" + file + "\"") != std::string::npos && m[3] != "-1") {
            fd = m[3];
            continue;
        }
        if (!fd.empty() && name == syscall && args.substr(0, args.find(',')) == fd) return number;
    }
    return 0;
}

// The number, among the opens in a trace, of the first open of `file`; 0 when there is none.
int OpenOfFile(const fs::path& trace, const std::string& file) {
    std::istringstream in(ReadFile(trace));
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        if (text.rfind("openat(", 0) != 0 && text.find(" openat(") == std::string::npos) continue;
        ++number;
        if (text.find("\"" + file + "\"") != std::string::npos) return number;
    }
    return 0;
}

// The number of the call on nodelist.out to strike, found in a clean traced run in a directory
// that `arrange` set up.
int OutputCallNumber(const std::function<void(const fs::path&)>& arrange, const std::string& syscall, int nth = 1) {
    TempDir dry;
    arrange(dry.Path());
    static_cast<void>(
        RunTraced(dry.Path(), "-e trace=openat," + syscall, dry.Path() / ".stdout", dry.Path() / ".trace"));
    return CallOnOutput(dry.Path() / ".trace", syscall, nth);
}

// --- Closes, writes, reservations and cuts --------------------------------------------------------

struct CloseCase {
    const char* name;
    const char* error;
    int code;
    const char* text;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseFails : public testing::TestWithParam<CloseCase> {};

// Every byte was written, and then the close says it was not: never a silent success.
TEST_P(CloseFails, AfterACompleteWriteIsReported) {
    SKIP_UNDER_RUNNER();
    SKIP_WITHOUT_STRACE();
    const CloseCase& c = GetParam();
    const std::string input = PlainInput(3000);
    auto arrange = [&](const fs::path& d) { WriteFile(d / "nodelist.199", input); };
    const int close = OutputCallNumber(arrange, "close");
    ASSERT_NE(close, 0);
    TempDir dir;
    arrange(dir.Path());
    const RunOutcome r = RunTraced(
        dir.Path(), "-e trace=close -e inject=close:error=" + std::string(c.error) + ":when=" + std::to_string(close),
        dir.Path() / ".stdout", dir.Path() / ".trace");
    ExpectReport(r, c.code, c.text);
    EXPECT_NE(r.stdoutText.find("0B2E:00E8"), std::string::npos) << "the close of the output: " << r.stdoutText;
    EXPECT_TRUE(r.output == Model(input).output) << "every accepted byte is in nodelist.out";
    EXPECT_EQ(ReadFile(dir.Path() / "nodelist.199"), input);
}

INSTANTIATE_TEST_SUITE_P(Errors, CloseFails,
                         testing::Values(CloseCase{"write_fault", "EIO", 25, "Device fault"},
                                         CloseCase{"full_disk_at_close", "ENOSPC", 75, "Path/File access error"},
                                         CloseCase{"quota_at_close", "EDQUOT", 75, "Path/File access error"}),
                         [](const testing::TestParamInfo<CloseCase>& p) { return std::string(p.param.name); });

// The disk fills (a short write), and the close of the channel that is then given up meets a write
// fault: one report, and the exit does not come back to the closed channel.
TEST(KernelFaults, FullDiskThenAWriteFaultAtTheCloseGivesOneReport) {
    SKIP_UNDER_RUNNER();
    SKIP_WITHOUT_STRACE();
    const std::string input = PlainInput(2000);  // about 130 KB: the output cannot fit beside it
    TempDir dry;
    const SmallDisk dryDisk(dry.Path(), "size=256k");
    SKIP_WITHOUT_DISK(dryDisk);
    WriteFile(dryDisk.Path() / "nodelist.199", input);
    static_cast<void>(
        RunTraced(dryDisk.Path(), "-e trace=openat,close", dry.Path() / ".stdout", dry.Path() / ".trace"));
    const int close = CallOnOutput(dry.Path() / ".trace", "close");
    ASSERT_NE(close, 0);

    TempDir dir;
    const SmallDisk disk(dir.Path(), "size=256k");
    WriteFile(disk.Path() / "nodelist.199", input);
    const RunOutcome r =
        RunTraced(disk.Path(), "-e trace=close -e inject=close:error=EIO:when=" + std::to_string(close),
                  dir.Path() / ".stdout", dir.Path() / ".trace");
    ExpectReport(r, 25, "Device fault");
    ExpectPrefix(r, *Model(input).output);
    EXPECT_LT(disk.FreeBytes(), 4096u) << "the bytes accepted are those the disk could take";
    EXPECT_EQ(ReadFile(disk.Path() / "nodelist.199"), input);
}

struct ReservationCase {
    const char* name;
    int lines;
    bool fullBeforeTheRun;
    const char* address;  // where the run meets the full disk: a kept line, or the close
};

void PrintTo(const ReservationCase& c, std::ostream* os) { *os << c.name; }

class FalseReservation : public testing::TestWithParam<ReservationCase> {};

// Lines with the key now and then, so that the messages show how far the run got.
std::string InputWithDroppedLines(int lines) {
    std::string input;
    for (int i = 1; i <= lines; ++i) {
        input += "Node," + std::to_string(i) + (i % 10 == 0 ? ",VOXLE_BBS" : ",Some_BBS") +
                 ",Some_Town,Some_Sysop,1-555-555-0100,9600,CM\r\n";
    }
    return input;
}

// The number of the last line the run reported dropped, 0 for none.
int LastDropped(const std::string& messages) {
    const auto at = messages.rfind("Dropped line ");
    return at == std::string::npos ? 0 : std::stoi(messages.substr(at + 13));
}

// A file system that says it reserved space and did not: the disk is full at a write call, and
// nodelist.out holds every byte accepted, none lost behind the report. A block held back and then
// lost would show as a run that went on well past what the file holds.
TEST_P(FalseReservation, IsADiskFullWithNothingLost) {
    SKIP_UNDER_RUNNER();
    SKIP_WITHOUT_STRACE();
    const ReservationCase& c = GetParam();
    TempDir dir;
    const SmallDisk disk(dir.Path(), "size=200k");
    SKIP_WITHOUT_DISK(disk);
    const std::string input = InputWithDroppedLines(c.lines);
    WriteFile(disk.Path() / "nodelist.199", input);
    if (c.fullBeforeTheRun) disk.Fill();
    const RunOutcome r = RunTraced(disk.Path(), "-e trace=fallocate -e inject=fallocate:retval=0",
                                   dir.Path() / ".stdout", dir.Path() / ".trace");
    EXPECT_EQ(r.exitCode, 61);
    const std::string report = "\r\nDisk full in module SIFT_NL  at address 0B2E:" + std::string(c.address) + "\r\n";
    ASSERT_GE(r.stdoutText.size(), report.size());
    EXPECT_EQ(r.stdoutText.substr(r.stdoutText.size() - report.size()), report) << "one report, the last thing written";
    ASSERT_TRUE(r.output.has_value());
    const std::string whole = *Model(input).output;
    EXPECT_TRUE(whole.compare(0, r.output->size(), *r.output) == 0) << "nodelist.out is a prefix of the right output";
    if (c.fullBeforeTheRun) {
        EXPECT_EQ(r.output, "");
    }
    EXPECT_LT(disk.FreeBytes(), 4096u) << "every byte the disk could take was accepted and is there";
    // The run stops at the write that found the disk full: no further than a channel block (about
    // eight lines) past the first line the file lacks.
    const auto keptInFile = static_cast<int>(std::count(r.output->begin(), r.output->end(), '\n'));
    const int firstMissing = keptInFile + keptInFile / 9 + 1;
    EXPECT_LE(LastDropped(r.stdoutText), firstMissing + 10) << "the run went on after bytes it had accepted were lost";
    EXPECT_EQ(ReadFile(disk.Path() / "nodelist.199"), input);
}

INSTANTIATE_TEST_SUITE_P(Disks, FalseReservation,
                         testing::Values(ReservationCase{"filling_while_written", 2000, false, "00CF"},
                                         ReservationCase{"full_before_a_short_output", 1, true, "00E8"},
                                         // Reserved as far as the short input goes: one block.
                                         ReservationCase{"full_before_a_reservation_of_one_block", 20, true, "00CF"}),
                         [](const testing::TestParamInfo<ReservationCase>& p) { return std::string(p.param.name); });

struct CallCase {
    const char* name;
    const char* syscall;
    const char* inject;
    int code;  // 0: the run ends normally
    const char* text;
};

void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

class OutputCallFails : public testing::TestWithParam<CallCase> {};

// A write or a cut of nodelist.out that the kernel fails; an old nodelist.out shorter than one
// block is there, so what the exit writes out after the failure is a prefix of the right output.
TEST_P(OutputCallFails, IsReportedAndKeepsAPrefix) {
    SKIP_UNDER_RUNNER();
    SKIP_WITHOUT_STRACE();
    const CallCase& c = GetParam();
    if (ProgramWithoutBulkLines() && c.syscall == std::string("writev")) {
        GTEST_SKIP() << "a program without the bulk line engine lends no held bytes, so it writes none with writev";
    }
    const std::string input = PlainInput(3000);
    auto arrange = [&](const fs::path& d) {
        WriteFile(d / "nodelist.out", "old");
        WriteFile(d / "nodelist.199", input);
    };
    const int call = OutputCallNumber(arrange, c.syscall);
    ASSERT_NE(call, 0);
    TempDir dir;
    arrange(dir.Path());
    const RunOutcome r = RunTraced(dir.Path(),
                                   std::string("-e trace=") + c.syscall + " -e inject=" + c.syscall + ":" + c.inject +
                                       ":when=" + std::to_string(call),
                                   dir.Path() / ".stdout", dir.Path() / ".trace");
    if (c.code == 0) {
        EXPECT_EQ(r.exitCode, 0) << r.stdoutText;
        EXPECT_TRUE(r.output == Model(input).output);
    } else {
        ExpectReport(r, c.code, c.text);
        ExpectPrefix(r, *Model(input).output);
    }
    EXPECT_EQ(ReadFile(dir.Path() / "nodelist.199"), input);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, OutputCallFails,
    testing::Values(CallCase{"write_fault", "write", "error=EIO", 25, "Device fault"},
                    // Held bytes written from the input's read-ahead as it is refilled: the failure is
                    // the answer of the next write of held bytes.
                    CallCase{"held_write_fault", "writev", "error=EIO", 25, "Device fault"},
                    CallCase{"held_write_no_space", "writev", "error=ENOSPC", 61, "Disk full"},
                    CallCase{"cut_write_fault", "ftruncate", "error=EIO", 25, "Device fault"},
                    CallCase{"cut_refused", "ftruncate", "error=EPERM", 75, "Path/File access error"},
                    // A cut that cannot lengthen or shorten for want of space leaves old bytes behind.
                    CallCase{"cut_without_space", "ftruncate", "error=ENOSPC", 75, "Path/File access error"},
                    // A network or FUSE file system may answer a cut so; the old tail stays behind.
                    CallCase{"cut_too_big", "ftruncate", "error=EFBIG", 75, "Path/File access error"},
                    // The descriptor was released and nothing written is lost.
                    CallCase{"close_interrupted", "close", "error=EINTR", 0, ""}),
    [](const testing::TestParamInfo<CallCase>& p) { return std::string(p.param.name); });

// The unused part of the reservation is given back at the close; a run killed while it writes
// leaves no more allocated past the end than the file is long.
TEST(KernelFaults, ReservedSpaceGrowsWithTheFileAndIsGivenBack) {
    SKIP_UNDER_RUNNER();
    TempDir dir;
    const std::string input = PlainInput(5000);  // about 330 KB
    WriteFile(dir.Path() / "nodelist.199", input);
    ASSERT_EQ(RunIn(dir.Path()).exitCode, 0);
    struct stat st {};
    ASSERT_EQ(::stat((dir.Path() / "nodelist.out").c_str(), &st), 0);
    EXPECT_LE(st.st_blocks * 512, st.st_size + 4096) << "nothing stays reserved past the end";

    TempDir killed;
    ASSERT_EQ(::mkfifo((killed.Path() / "nodelist.199").c_str(), 0644), 0);
    WriteFile(killed.Path() / ".input", input);
    // The feeder stops short of the end and waits, the program with it; it is then killed.
    const int shell =
        RunShell(killed.Path(), "{ { cat .input; sleep 20; } > nodelist.199 & feeder=$!; " + kBinary +
                                    " > .stdout & p=$!; for i in $(seq 200); do "
                                    "s=$(stat -c %s nodelist.out 2>/dev/null || echo 0); [ $s -ge 262144 ] && break; "
                                    "sleep 0.05; done; sleep 0.2; kill -9 $p; wait $p; kill $feeder; "
                                    "stat -c '%s %b' nodelist.out > .stat; }");
    EXPECT_EQ(shell, 0);
    std::istringstream stat(ReadFile(killed.Path() / ".stat"));
    std::int64_t size = 0;
    std::int64_t blocks = 0;
    stat >> size >> blocks;
    EXPECT_GE(size, 262144);
    EXPECT_LE(blocks * 512 - size, size + 65536) << "reserved past the end of a file of " << size << " bytes";
}

struct StatusCase {
    const char* name;
    const char* file;
    const char* error;
    int code;  // 0: the run ends normally
    const char* text;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class StatusAfterOpenFails : public testing::TestWithParam<StatusCase> {};

// The status of a file just opened, asked of its descriptor, fails as the open itself would have:
// never "not found" for a file that was found, and an interrupted call is made again.
TEST_P(StatusAfterOpenFails, IsMappedAsTheOpen) {
    SKIP_UNDER_RUNNER();
    SKIP_WITHOUT_STRACE();
    const StatusCase& c = GetParam();
    const std::string input = PlainInput(3);
    TempDir dry;
    WriteFile(dry.Path() / "nodelist.199", input);
    WriteFile(dry.Path() / "nodelist.out", "old");
    static_cast<void>(
        RunTraced(dry.Path(), "-e trace=openat,newfstatat", dry.Path() / ".stdout", dry.Path() / ".trace"));
    const int call = CallOnFile(dry.Path() / ".trace", "newfstatat", c.file);
    ASSERT_NE(call, 0) << ReadFile(dry.Path() / ".trace");
    TempDir dir;
    WriteFile(dir.Path() / "nodelist.199", input);
    WriteFile(dir.Path() / "nodelist.out", "old");
    const RunOutcome r = RunTraced(
        dir.Path(),
        "-e trace=newfstatat -e inject=newfstatat:error=" + std::string(c.error) + ":when=" + std::to_string(call),
        dir.Path() / ".stdout", dir.Path() / ".trace");
    if (c.code == 0) {
        EXPECT_EQ(r.exitCode, 0) << r.stdoutText;
        EXPECT_EQ(r.output, Model(input).output);
    } else {
        ExpectReport(r, c.code, c.text);
        EXPECT_EQ(r.output, "old");
    }
    EXPECT_EQ(ReadFile(dir.Path() / "nodelist.199"), input);
}

// The same faults on the open itself give 57 for EIO and 70 for EROFS.
INSTANTIATE_TEST_SUITE_P(
    Files, StatusAfterOpenFails,
    testing::Values(StatusCase{"input_io_error", "nodelist.199", "EIO", 57, "Device I/O error"},
                    StatusCase{"input_read_only_disk", "nodelist.199", "EROFS", 70, "Permission denied"},
                    StatusCase{"input_interrupted", "nodelist.199", "EINTR", 0, ""},
                    StatusCase{"output_io_error", "nodelist.out", "EIO", 57, "Device I/O error"},
                    StatusCase{"output_read_only_disk", "nodelist.out", "EROFS", 70, "Permission denied"},
                    StatusCase{"output_interrupted", "nodelist.out", "EINTR", 0, ""}),
    [](const testing::TestParamInfo<StatusCase>& p) { return std::string(p.param.name); });

// A close of the input that a signal breaks into has released the descriptor all the same: no
// failure, and the run goes on to the end. (The output's close: OutputCallFails.)
TEST(KernelFaults, AnInterruptedCloseOfTheInputIsNoFailure) {
    SKIP_UNDER_RUNNER();
    SKIP_WITHOUT_STRACE();
    const std::string input = PlainInput(3000);
    TempDir dry;
    WriteFile(dry.Path() / "nodelist.199", input);
    static_cast<void>(RunTraced(dry.Path(), "-e trace=openat,close", dry.Path() / ".stdout", dry.Path() / ".trace"));
    const int close = CallOnFile(dry.Path() / ".trace", "close", "nodelist.199");
    ASSERT_NE(close, 0);
    TempDir dir;
    WriteFile(dir.Path() / "nodelist.199", input);
    const RunOutcome r =
        RunTraced(dir.Path(), "-e trace=close -e inject=close:error=EINTR:when=" + std::to_string(close),
                  dir.Path() / ".stdout", dir.Path() / ".trace");
    EXPECT_EQ(r.exitCode, 0) << r.stdoutText;
    EXPECT_EQ(r.stdoutText, Model(input).messages);
    EXPECT_TRUE(r.output == Model(input).output);
    EXPECT_NE(ReadFile(dir.Path() / ".trace").find("(INJECTED)"), std::string::npos);
}

// A DOS read that the read-ahead serves in part and then meets a refused host read answers with
// the bytes it has: of a 731-byte file read in one host read, the second DOS read takes the last
// 219 bytes and then asks the host again, which refuses; the next DOS read finds the end.
TEST(KernelFaults, BytesReadBeforeARefusedReadAreKept) {
    SKIP_UNDER_RUNNER();
    SKIP_WITHOUT_STRACE();
    std::string input;
    for (int i = 1; i <= 17; ++i) {
        std::string line = "Node," + std::to_string(100 + i) + ",Some_BBS,Some_Town";
        line.resize(41, 'x');
        input += line + "\r\n";
    }
    ASSERT_EQ(input.size(), 731u);
    TempDir dry;
    WriteFile(dry.Path() / "nodelist.199", input);
    static_cast<void>(RunTraced(dry.Path(), "-e trace=openat,read", dry.Path() / ".stdout", dry.Path() / ".trace"));
    const int first = CallOnFile(dry.Path() / ".trace", "read", "nodelist.199");
    ASSERT_NE(first, 0);
    TempDir dir;
    WriteFile(dir.Path() / "nodelist.199", input);
    const RunOutcome r =
        RunTraced(dir.Path(), "-e trace=read -e inject=read:error=EPERM:when=" + std::to_string(first + 1),
                  dir.Path() / ".stdout", dir.Path() / ".trace");
    EXPECT_EQ(r.exitCode, 0) << r.stdoutText;
    EXPECT_EQ(r.stdoutText, "Working...\r\nRead 17 lines, wrote 17 lines, dropped 0 lines.\r\n");
    EXPECT_EQ(r.output, input);
    EXPECT_NE(ReadFile(dir.Path() / ".trace").find("EPERM (Operation not permitted) (INJECTED)"), std::string::npos);
}

// --- Names and directories -----------------------------------------------------------------------

// A directory that has no room for another entry: the create finds no room (extended error 82).
TEST(KernelFaults, NoRoomForADirectoryEntryIsTooManyFiles) {
    SKIP_UNDER_RUNNER();
    TempDir dir;
    const SmallDisk disk(dir.Path(), "size=1m,nr_inodes=2");
    SKIP_WITHOUT_DISK(disk);
    WriteFile(disk.Path() / "nodelist.199", "a\r\n");
    RunOutcome r;
    r.exitCode = RunShell(disk.Path(), kBinary + " > ../.stdout < /dev/null");
    r.stdoutText = ReadFile(dir.Path() / ".stdout");
    ExpectReport(r, 67, "Too many files");
    EXPECT_FALSE(fs::exists(disk.Path() / "nodelist.out"));
    EXPECT_EQ(ReadFile(disk.Path() / "nodelist.199"), "a\r\n");
}

// Only a whole entry name is the file asked for: names that begin or end alike are other files.
TEST(KernelFaults, NamesAreMatchedWhole) {
    SKIP_UNDER_RUNNER();
    TempDir dir;
    WriteFile(dir.Path() / "NODELIST.199", "a\r\nvoxle\r\nb\r\n");
    WriteFile(dir.Path() / "NODELIST.OUT.OLD", "old");
    WriteFile(dir.Path() / "NODELIST.OU", "short");
    WriteFile(dir.Path() / "XNODELIST.OUT", "other");
    const RunOutcome r = RunIn(dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "a\r\nb\r\n");
    EXPECT_EQ(ReadFile(dir.Path() / "NODELIST.OUT.OLD"), "old");
    EXPECT_EQ(ReadFile(dir.Path() / "NODELIST.OU"), "short");
    EXPECT_EQ(ReadFile(dir.Path() / "XNODELIST.OUT"), "other");
}

// --- Locks ---------------------------------------------------------------------------------------

enum class LockKind : std::uint8_t { recordWrite, recordRead, flockExclusive };

// Another process holding a lock on a file for as long as the object lives.
class LockHolder {
public:
    LockHolder(const fs::path& file, LockKind kind) {
        int ready[2];
        int done[2];
        if (::pipe(ready) != 0 || ::pipe(done) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(done[1]);
            const int fd = ::open(file.c_str(), kind == LockKind::recordRead ? O_RDONLY : O_RDWR);
            bool locked = false;
            if (kind == LockKind::flockExclusive) {
                locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            } else {
                struct flock whole {};
                whole.l_type = static_cast<short>(kind == LockKind::recordRead ? F_RDLCK : F_WRLCK);
                whole.l_whence = SEEK_SET;
                locked = ::fcntl(fd, F_SETLK, &whole) == 0;
            }
            const char answer = locked ? 'y' : 'n';
            static_cast<void>(::write(ready[1], &answer, 1));
            char end = 0;
            static_cast<void>(::read(done[0], &end, 1));  // until the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        done_ = done[1];
        char answer = 'n';
        locked_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~LockHolder() {
        if (done_ >= 0) ::close(done_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    [[nodiscard]] bool Locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    int done_ = -1;
    bool locked_ = false;
};

struct LockCase {
    const char* name;
    const char* file;
    LockKind kind;
    int code;  // 0: the lock does not stand in the way
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class HeldLock : public testing::TestWithParam<LockCase> {};

TEST_P(HeldLock, IsASharingViolationWhenItConflicts) {
    SKIP_UNDER_RUNNER();
    const LockCase& c = GetParam();
    TempDir dir;
    const std::string input = PlainInput(3);
    WriteFile(dir.Path() / "nodelist.199", input);
    WriteFile(dir.Path() / "nodelist.out", "kept");
    const LockHolder holder(dir.Path() / c.file, c.kind);
    ASSERT_TRUE(holder.Locked());
    const RunOutcome r = RunIn(dir.Path());
    if (c.code == 0) {
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.output, Model(input).output);
    } else {
        ExpectReport(r, c.code, "Permission denied");
        EXPECT_EQ(r.output, "kept") << "a locked nodelist.out comes through untouched";
    }
    EXPECT_EQ(ReadFile(dir.Path() / "nodelist.199"), input);
}

INSTANTIATE_TEST_SUITE_P(
    Locks, HeldLock,
    testing::Values(LockCase{"record_write_lock_on_the_output", "nodelist.out", LockKind::recordWrite, 70},
                    LockCase{"record_read_lock_on_the_output", "nodelist.out", LockKind::recordRead, 70},
                    LockCase{"flock_on_the_output", "nodelist.out", LockKind::flockExclusive, 70},
                    LockCase{"record_write_lock_on_the_input", "nodelist.199", LockKind::recordWrite, 70},
                    LockCase{"record_read_lock_on_the_input", "nodelist.199", LockKind::recordRead, 0}),
    [](const testing::TestParamInfo<LockCase>& p) { return std::string(p.param.name); });

// Two runs racing for a new nodelist.out: the loser may look for the file before the winner has
// made it and find it made, and locked, when it creates it. Struck here at that moment: the first
// open of nodelist.out fails as a missing file while another run holds it. A lock held by another
// process is always a sharing violation, 70, at the create too.
TEST(KernelFaults, ALockMetAtTheCreateIsPermissionDenied) {
    SKIP_UNDER_RUNNER();
    SKIP_WITHOUT_STRACE();
    const std::string input = PlainInput(3);
    TempDir dry;
    WriteFile(dry.Path() / "nodelist.199", input);
    WriteFile(dry.Path() / "nodelist.out", "kept");
    static_cast<void>(RunTraced(dry.Path(), "-e trace=openat", dry.Path() / ".stdout", dry.Path() / ".trace"));
    const int open = OpenOfFile(dry.Path() / ".trace", "nodelist.out");
    ASSERT_NE(open, 0);
    for (const LockKind kind : {LockKind::flockExclusive, LockKind::recordWrite}) {
        TempDir dir;
        WriteFile(dir.Path() / "nodelist.199", input);
        WriteFile(dir.Path() / "nodelist.out", "kept");
        const LockHolder holder(dir.Path() / "nodelist.out", kind);
        ASSERT_TRUE(holder.Locked());
        const RunOutcome r =
            RunTraced(dir.Path(), "-e trace=openat -e inject=openat:error=ENOENT:when=" + std::to_string(open),
                      dir.Path() / ".stdout", dir.Path() / ".trace");
        ExpectReport(r, 70, "Permission denied");
        EXPECT_EQ(r.output, "kept") << "a locked nodelist.out comes through untouched";
        EXPECT_NE(ReadFile(dir.Path() / ".trace").find("O_CREAT"), std::string::npos) << "the create was made";
    }
}

// A file system that refuses locks (NFS mounted without them) leaves the files unlocked, and the
// run goes on.
TEST(KernelFaults, LocksRefusedByTheFileSystemLetTheRunGoOn) {
    SKIP_UNDER_RUNNER();
    SKIP_WITHOUT_STRACE();
    for (const char* error : {"ENOLCK", "EOPNOTSUPP", "EINVAL"}) {
        TempDir dir;
        const std::string input = PlainInput(3);
        WriteFile(dir.Path() / "nodelist.199", input);
        const std::string e = error;
        const RunOutcome r =
            RunTraced(dir.Path(), "-e trace=fcntl,flock -e inject=fcntl:error=" + e + " -e inject=flock:error=" + e,
                      dir.Path() / ".stdout", dir.Path() / ".trace");
        EXPECT_EQ(r.exitCode, 0) << error << ": " << r.stdoutText;
        EXPECT_EQ(r.output, Model(input).output) << error;
        EXPECT_NE(ReadFile(dir.Path() / ".trace").find("F_OFD_SETLK"), std::string::npos)
            << "a record lock was asked for";
    }
}

// --- Memory --------------------------------------------------------------------------------------

// Under a shrinking address-space limit the run either ends normally or, once start-up finds no
// memory, with start-up's report and exit code 7, nothing touched; below that the C library itself
// cannot start, which ends the process before the program runs and writes nothing.
TEST(KernelFaults, OutOfMemoryAtStartUpIsItsReport) {
    SKIP_UNDER_RUNNER();
    if (SanitizedBinary()) GTEST_SKIP() << "a sanitized build reserves more address space than any limit here";
    enum class Seen : std::uint8_t { normal, outOfMemory, notStarted };
    Seen last = Seen::normal;
    int reports = 0;
    const std::string input = PlainInput(300);
    for (int limit = 16000; limit >= 600; limit -= 100) {
        TempDir dir;
        WriteFile(dir.Path() / "nodelist.199", input);
        const RunOutcome r = RunIn(dir.Path(), "ulimit -v " + std::to_string(limit) + " &&");
        const std::string what = "ulimit -v " + std::to_string(limit);
        EXPECT_EQ(ReadFile(dir.Path() / "nodelist.199"), input) << what;
        if (r.exitCode == 0) {
            EXPECT_EQ(last, Seen::normal) << what << ": a normal end below a limit that failed";
            EXPECT_EQ(r.output, Model(input).output) << what;
        } else if (r.exitCode == 7) {
            EXPECT_NE(last, Seen::notStarted) << what;
            EXPECT_EQ(r.stdoutText, "\r\nOut of memory\r\n") << what;
            EXPECT_FALSE(r.output.has_value()) << what << ": no file is touched";
            EXPECT_EQ(ReadFile(dir.Path() / ".stderr").find("terminate"), std::string::npos) << what << ": no abort";
            last = Seen::outOfMemory;
            ++reports;
        } else {
            EXPECT_TRUE(r.stdoutText.empty() && !r.output.has_value()) << what << ": exit " << r.exitCode;
            last = Seen::notStarted;
        }
    }
    EXPECT_GE(reports, 1) << "no limit met start-up without its memory";
}

// At a terminal, the settings are as found after start-up's report.
TEST(KernelFaults, OutOfMemoryAtATerminalLeavesItsSettings) {
    SKIP_UNDER_RUNNER();
    if (SanitizedBinary()) GTEST_SKIP() << "a sanitized build reserves more address space than any limit here";
    TempDir dir;
    if (RunShell(dir.Path(), "command -v script > /dev/null") != 0)
        GTEST_SKIP() << "script (util-linux) is not installed";
    WriteFile(dir.Path() / "nodelist.199", PlainInput(3));
    // The highest limit that still fails start-up, found without a terminal.
    int failing = 0;
    for (int limit = 16000; limit >= 600 && failing == 0; limit -= 100) {
        if (RunIn(dir.Path(), "ulimit -v " + std::to_string(limit) + " &&").exitCode == 7) failing = limit;
    }
    ASSERT_NE(failing, 0);
    const int shell =
        RunShell(dir.Path(), "script -qec \"stty -a > .before; (ulimit -v " + std::to_string(failing) + "; " + kBinary +
                                 "; echo \\$? > .status); stty -a > .after\" /dev/null > .screen");
    EXPECT_EQ(shell, 0);
    EXPECT_EQ(ReadFile(dir.Path() / ".status"), "7\n");
    EXPECT_NE(ReadFile(dir.Path() / ".screen").find("Out of memory"), std::string::npos);
    EXPECT_FALSE(ReadFile(dir.Path() / ".before").empty());
    EXPECT_EQ(ReadFile(dir.Path() / ".before"), ReadFile(dir.Path() / ".after"));
}

// A stack limit too small for the deepest path of the run is found at start-up: its report and
// exit code 7, nothing touched, never a crash later. Each way tried here (a normal end, a report
// raised by a line too long for the store, a report raised by a missing input) either runs as it
// should or, below the limit start-up asks for, gives the report; below that the C library itself
// cannot start, which ends the process before the program runs and writes nothing.
TEST(KernelFaults, AStackTooSmallIsOutOfMemoryAtStartUp) {
    SKIP_UNDER_RUNNER();
    if (SanitizedBinary()) GTEST_SKIP() << "a sanitized build's frames are many times the size";
    const std::string plain = PlainInput(300);
    const std::string longLine = std::string(40000, 'x') + "\r\n";
    struct Way {
        const char* name;
        const std::string* input;  // none: no nodelist.199
        int code;
    };
    // The kernel puts the first frame up to 8 KB below the stack's top, at random: that much of the
    // limit is taken or not, so near the limit start-up asks for, runs are refused or not from one
    // run to the next.
    constexpr int kRandomBand = 10;
    for (const Way& way :
         {Way{"normal end", &plain, 0}, Way{"line too long", &longLine, 14}, Way{"no input", nullptr, 53}}) {
        int highestRefused = 0;
        int lowestRun = 1000;
        for (int limit = 96; limit >= 16; limit -= 2) {
            TempDir dir;
            if (way.input != nullptr) WriteFile(dir.Path() / "nodelist.199", *way.input);
            const RunOutcome r = RunIn(dir.Path(), "ulimit -s " + std::to_string(limit) + " &&");
            const std::string what = std::string(way.name) + ", ulimit -s " + std::to_string(limit);
            if (r.exitCode == 7) {
                EXPECT_EQ(r.stdoutText, "\r\nOut of memory\r\n") << what;
                EXPECT_FALSE(r.output.has_value()) << what << ": no file is touched";
                highestRefused = std::max(highestRefused, limit);
            } else if (r.exitCode == way.code) {
                lowestRun = limit;
                if (way.code == 0) {
                    EXPECT_TRUE(r.output == Model(plain).output) << what;
                }
            } else {
                // Where the C library's own start fails depends on the same place of the first frame.
                EXPECT_TRUE(r.stdoutText.empty() && !r.output.has_value())
                    << what << ": exit " << r.exitCode << " after the run began";
            }
        }
        EXPECT_NE(highestRefused, 0) << way.name << ": no limit was refused at start-up";
        EXPECT_GE(lowestRun, highestRefused - kRandomBand) << way.name << ": a run far below a limit that was refused";
        EXPECT_GE(highestRefused, 24) << way.name << ": the limits that crashed the run are refused";
    }
}

// At a terminal, the settings are as found after a stack too small was refused.
TEST(KernelFaults, AStackTooSmallAtATerminalLeavesItsSettings) {
    SKIP_UNDER_RUNNER();
    if (SanitizedBinary()) GTEST_SKIP() << "a sanitized build's frames are many times the size";
    TempDir dir;
    if (RunShell(dir.Path(), "command -v script > /dev/null") != 0)
        GTEST_SKIP() << "script (util-linux) is not installed";
    WriteFile(dir.Path() / "nodelist.199", PlainInput(3));
    const int shell = RunShell(dir.Path(), "script -qec \"stty -a > .before; (ulimit -s 30; " + kBinary +
                                               "; echo \\$? > .status); stty -a > .after\" /dev/null > .screen");
    EXPECT_EQ(shell, 0);
    EXPECT_EQ(ReadFile(dir.Path() / ".status"), "7\n");
    EXPECT_NE(ReadFile(dir.Path() / ".screen").find("Out of memory"), std::string::npos);
    EXPECT_EQ(ReadFile(dir.Path() / ".screen").find("\x1b[?25l"), std::string::npos) << "the cursor was never hidden";
    EXPECT_FALSE(ReadFile(dir.Path() / ".before").empty());
    EXPECT_EQ(ReadFile(dir.Path() / ".before"), ReadFile(dir.Path() / ".after"));
}

// Once the input is opened, the run takes no more memory from the kernel until the output is closed.
TEST(KernelFaults, NothingAllocatesDuringTheRun) {
    SKIP_UNDER_RUNNER();
    SKIP_WITHOUT_STRACE();
    if (SanitizedBinary()) GTEST_SKIP() << "the sanitizer's own allocator maps memory as it likes";
    TempDir dir;
    const std::string lines = PlainInput(3000);
    WriteFile(dir.Path() / "nodelist.199", lines.substr(0, lines.size() - 1) + std::string(40000, 'x') + "\r\n");
    const RunOutcome r =
        RunTraced(dir.Path(), "-e trace=openat,close,brk,mmap,mremap", dir.Path() / ".stdout", dir.Path() / ".trace");
    EXPECT_EQ(r.exitCode, 14) << "a line too long for the store ends the run after the output has been written";
    std::istringstream trace(ReadFile(dir.Path() / ".trace"));
    std::string line;
    bool running = false;
    unsigned long long heapTop = 0;
    int taken = 0;
    while (std::getline(trace, line)) {
        if (line.find("\"nodelist.199\"") != std::string::npos) running = true;
        const auto brk = line.find("brk(");
        if (brk != std::string::npos && line.find("brk(NULL)") == std::string::npos) {
            const unsigned long long top = std::stoull(line.substr(line.rfind("= ") + 2), nullptr, 16);
            if (running && top > heapTop) ++taken;
            if (!running) heapTop = std::max(heapTop, top);
        }
        if (running && (line.find("mmap(") != std::string::npos || line.find("mremap(") != std::string::npos)) ++taken;
        if (running && line.find("close(") != std::string::npos && line.find("close(3)") != std::string::npos) break;
    }
    EXPECT_TRUE(running);
    EXPECT_EQ(taken, 0) << ReadFile(dir.Path() / ".trace");
}

// --- Signals -------------------------------------------------------------------------------------

struct SignalCase {
    const char* name;
    int signal;
    bool ignoredAtStart;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class EndingSignal : public testing::TestWithParam<SignalCase> {};

// 83 lines come through a FIFO, the last with the key, and the writer pauses: the run has made 11
// whole DOS writes of 512 bytes to nodelist.out and holds the rest of its 82 kept lines in the
// channel's own buffer. A signal that ends the process then leaves in nodelist.out exactly the
// bytes of those writes, as a program that wrote through would have, and the messages so far on
// standard output. A signal ignored when the program started is left ignored: the run goes on.
TEST_P(EndingSignal, LeavesTheBytesOfTheWritesThatReturned) {
    SKIP_UNDER_RUNNER();
    const SignalCase& c = GetParam();
    std::string head;
    for (int i = 1; i <= 82; ++i) {
        std::string line = "Node," + std::to_string(i) + ",Some_BBS,Some_Town,Some_Sysop,1-555-555-0100,9600,CM";
        line.resize(68, '_');
        head += line + "\r\n";
    }
    head += "Node,83,VOXLE_BBS\r\n";
    const std::string tail = "Node,84,Last\r\n";
    const std::size_t kept = head.size() - std::string("Node,83,VOXLE_BBS\r\n").size();
    const std::size_t accepted = (kept - 1) / 512 * 512;
    ASSERT_EQ(accepted / 512, 11u);
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir.Path() / "nodelist.199").c_str(), 0644), 0);
    WriteFile(dir.Path() / ".head", head);
    WriteFile(dir.Path() / ".tail", tail);
    const std::string name = std::to_string(c.signal);
    const int shell = RunShell(
        dir.Path(),
        std::string(c.ignoredAtStart ? "trap '' " + name + "; " : "") +
            "ulimit -c 0; { { cat .head; while [ ! -e .go ]; do sleep 0.02; done; cat .tail; } > nodelist.199 & "
            "feeder=$!; " +
            // A shell without job control starts a background job with SIGQUIT ignored.
            "env --default-signal=QUIT " + kBinary +
            " > .stdout 2> /dev/null < /dev/null & p=$!; "
            "for i in $(seq 250); do grep -q 'Dropped line 83' .stdout 2>/dev/null && break; sleep 0.02; done; "
            "stat -c %s nodelist.out > .before; kill -" +
            name +
            " $p; sleep 0.1; touch .go; wait $p; echo $? > .status; "
            "wait $feeder; true; }");  // a feeder left without a reader ends by SIGPIPE
    EXPECT_EQ(shell, 0);
    EXPECT_EQ(ReadFile(dir.Path() / ".before"), "0\n") << "the run wrote through";
    if (c.ignoredAtStart) {
        EXPECT_EQ(ReadFile(dir.Path() / ".status"), "0\n");
        EXPECT_EQ(ReadFile(dir.Path() / ".stdout"),
                  "Working...\r\nDropped line 83\r\nRead 84 lines, wrote 83 lines, dropped 1 lines.\r\n");
        EXPECT_EQ(ReadFile(dir.Path() / "nodelist.out"), head.substr(0, kept) + tail);
        return;
    }
    EXPECT_EQ(ReadFile(dir.Path() / ".status"), std::to_string(128 + c.signal) + "\n") << "ended by the signal";
    EXPECT_EQ(ReadFile(dir.Path() / ".stdout"), "Working...\r\nDropped line 83\r\n");
    const std::string output = ReadFile(dir.Path() / "nodelist.out");
    EXPECT_EQ(output.size(), accepted);
    EXPECT_TRUE(output == head.substr(0, accepted)) << "nodelist.out holds the bytes of the writes made";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         testing::Values(SignalCase{"SIGTERM", SIGTERM, false}, SignalCase{"SIGHUP", SIGHUP, false},
                                         SignalCase{"SIGQUIT", SIGQUIT, false}, SignalCase{"SIGUSR1", SIGUSR1, false},
                                         SignalCase{"SIGUSR2", SIGUSR2, false}, SignalCase{"SIGALRM", SIGALRM, false},
                                         SignalCase{"SIGXCPU", SIGXCPU, false},
                                         SignalCase{"SIGVTALRM", SIGVTALRM, false},
                                         SignalCase{"SIGPROF", SIGPROF, false},
                                         SignalCase{"SIGUSR1_ignored", SIGUSR1, true},
                                         SignalCase{"SIGTERM_ignored", SIGTERM, true}),
                         [](const testing::TestParamInfo<SignalCase>& p) { return std::string(p.param.name); });

// The kept bytes of the lines before line `number` of `input`, by the model's output of the lines
// before it (every kept line with its CR LF).
std::size_t KeptBefore(const std::vector<std::size_t>& keptLengths, int number) {
    std::size_t bytes = 0;
    for (int i = 0; i + 1 < number && i < static_cast<int>(keptLengths.size()); ++i)
        bytes += keptLengths[static_cast<std::size_t>(i)];
    return bytes;
}

// Starts the program in `dir` with standard output to .stdout, under the file-size limit of its own,
// waits `delay` microseconds and sends SIGTERM: the wait status.
int RunAndTerminate(const fs::path& dir, int delay) {
    const std::string program = kBinary.substr(1, kBinary.size() - 2);  // the path, out of its quotes
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open((dir / ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int none = ::open("/dev/null", O_RDWR);
        ::dup2(none, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(none, STDERR_FILENO);
        LimitFileSize(dir);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(delay);
    while (std::chrono::steady_clock::now() < until) {
        if (::waitpid(child, &status, WNOHANG) == child) return status;  // ended before the moment
    }
    static_cast<void>(::kill(child, SIGTERM));
    ::waitpid(child, &status, 0);
    return status;
}

// A regular input read in place and written in place, copied and lent, the run ended by SIGTERM
// at times spread over its course: nodelist.out holds whole 512-byte writes of the right output
// (or all of it, the last write being the rest that the channel held), no fewer than the lines
// reported so far had made and no more than the next report allows.
TEST(KernelFaults, ASignalAtAnyTimeLeavesWholeWrites) {
    SKIP_UNDER_RUNNER();
    // About 460 KB, within the loans, and about 2.3 MB.
    for (const int lines : {8000, 40000}) {
        const std::string input = InputWithDroppedLines(lines);
        const Expected model = Model(input);
        std::vector<std::size_t> keptLengths;  // per line: its bytes in the output, 0 for a dropped one
        std::vector<int> drops;
        for (std::size_t at = 0; at < input.size();) {
            const std::size_t end = input.find("\r\n", at) + 2;
            const bool dropped = input.substr(at, end - at).find("VOXLE") != std::string::npos;
            keptLengths.push_back(dropped ? 0 : end - at);
            if (dropped) drops.push_back(static_cast<int>(keptLengths.size()));
            at = end;
        }
        // The moments are spread over the time a whole run takes here, from its start to its end.
        // The shortest of three runs: one held up by the machine would leave the moments too sparse.
        int whole = 60'000'000;
        for (int run = 0; run < 3; ++run) {
            TempDir dir;
            WriteFile(dir.Path() / "nodelist.199", input);
            const auto start = std::chrono::steady_clock::now();
            const int status = RunAndTerminate(dir.Path(), 60'000'000);  // never reached
            const auto took =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
            whole = std::min(whole, static_cast<int>(took.count()));
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        // Rounds of moments over the run and a little past it, until a few runs were ended on their
        // way: on a busy machine a run takes longer than it took alone.
        constexpr int kMoments = 60;
        constexpr int kRounds = 6;
        int midRun = 0;
        for (int moment = 0; moment < kMoments * kRounds && (moment < kMoments || midRun < 5); ++moment) {
            const int delay = whole * (moment % kMoments) / (kMoments - 10) * (1 + moment / kMoments);
            TempDir dir;
            WriteFile(dir.Path() / "nodelist.199", input);
            const int status = RunAndTerminate(dir.Path(), delay);
            const std::string what = std::to_string(lines) + " lines, " + std::to_string(delay) + " us";
            const std::string output = ReadFile(dir.Path() / "nodelist.out");
            const std::string messages = ReadFile(dir.Path() / ".stdout");
            EXPECT_TRUE(model.output->compare(0, output.size(), output) == 0)
                << what << ": not a prefix of the right output";
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 0) << what;
                EXPECT_EQ(output, *model.output) << what;
                continue;
            }
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << what;
            if (output == *model.output || messages.empty()) continue;  // after the close, before the start
            ++midRun;
            EXPECT_EQ(output.size() % 512, 0u) << what << ": whole writes only";
            // The last report written whole, and the next drop, which the run may have begun to report.
            const int last = LastDropped(messages.substr(0, messages.rfind("\r\n") + 2));
            const auto next = std::upper_bound(drops.begin(), drops.end(), last);
            const std::size_t before = KeptBefore(keptLengths, last);
            const std::size_t upTo = KeptBefore(keptLengths, next == drops.end() ? lines + 1 : *next);
            EXPECT_GE(output.size() + 512, before) << what << ": held bytes lost (last report: line " << last << ")";
            EXPECT_LE(output.size(), upTo) << what << ": bytes past the next report";
        }
        EXPECT_GT(midRun, 0) << lines << " lines: no run was ended on its way";
    }
}

// --- Devices -------------------------------------------------------------------------------------

// The results of the writes made on the descriptor that the open of `file` returned.
std::vector<int> WritesOn(const fs::path& trace, const std::string& file) {
    const std::regex line(R"(^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+))");
    std::istringstream in(ReadFile(trace));
    std::string text;
    std::string fd;
    std::vector<int> writes;
    while (std::getline(in, text)) {
        std::smatch m;
        if (!std::regex_search(text, m, line)) continue;
        const std::string name = m[1];
        const std::string args = m[2];
        if (name == "openat" && args.find("\"" + file + "\"") != std::string::npos && m[3] != "-1") fd = m[3];
        if (!fd.empty() && (name == "write" || name == "writev") && args.substr(0, args.find(',')) == fd) {
            writes.push_back(std::stoi(m[3]));
        }
    }
    return writes;
}

// nodelist.out a link to a terminal: each kept line reaches it whole, its CR LF with it, in one
// write, so that nobody at the terminal sees half a line.
TEST(KernelFaults, AKeptLineReachesATerminalWhole) {
    SKIP_UNDER_RUNNER();
    SKIP_WITHOUT_STRACE();
    TempDir dir;
    if (RunShell(dir.Path(), "command -v script > /dev/null") != 0)
        GTEST_SKIP() << "script (util-linux) is not installed";
    const std::string longLine(300, 'x');  // more than one 255-byte piece of the line staging
    WriteFile(dir.Path() / "nodelist.199", "abc\r\nvoxle\r\ndefgh\r\n" + longLine + "\r\n");
    const int shell = RunShell(dir.Path(),
                               "script -qec \"ln -s \\$(tty) nodelist.out; ASAN_OPTIONS=detect_leaks=0 strace -f -qq "
                               "-o .trace -e trace=openat,write,writev " +
                                   kBinary + " > .stdout < /dev/null; echo \\$? > .status\" /dev/null > .screen");
    EXPECT_EQ(shell, 0);
    EXPECT_EQ(ReadFile(dir.Path() / ".status"), "0\n");
    EXPECT_EQ(ReadFile(dir.Path() / ".stdout"),
              "Working...\r\nDropped line 2\r\nRead 4 lines, wrote 3 lines, dropped 1 lines.\r\n");
    EXPECT_EQ(WritesOn(dir.Path() / ".trace", "nodelist.out"), (std::vector<int>{5, 7, 302}));
    EXPECT_NE(ReadFile(dir.Path() / ".screen").find("defgh"), std::string::npos);
}

// --- Pipes ---------------------------------------------------------------------------------------

// A writer that sends two lines and pauses has them handled at once: the program does not wait
// for a full block.
TEST(KernelFaults, AFifoFedSlowlyIsHandledAsItComes) {
    SKIP_UNDER_RUNNER();
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir.Path() / "nodelist.199").c_str(), 0644), 0);
    const int shell =
        RunShell(dir.Path(),
                 "{ { printf 'a\\r\\nvoxle\\r\\n'; "
                 "for i in $(seq 100); do grep -q 'Dropped line 2' .stdout 2>/dev/null && break; sleep 0.05; done; "
                 "grep -q 'Dropped line 2' .stdout && echo seen > .seen; printf 'b\\r\\n'; } > nodelist.199 & " +
                     kBinary + " > .stdout < /dev/null; echo $? > .status; wait; }");
    EXPECT_EQ(shell, 0);
    EXPECT_EQ(ReadFile(dir.Path() / ".seen"), "seen\n") << "the first lines were not handled while the writer paused";
    EXPECT_EQ(ReadFile(dir.Path() / ".status"), "0\n");
    EXPECT_EQ(ReadFile(dir.Path() / ".stdout"),
              "Working...\r\nDropped line 2\r\nRead 3 lines, wrote 2 lines, dropped 1 lines.\r\n");
    EXPECT_EQ(ReadFile(dir.Path() / "nodelist.out"), "a\r\nb\r\n");
}

}  // namespace
