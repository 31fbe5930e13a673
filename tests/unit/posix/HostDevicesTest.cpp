// Character devices and critical errors, produced by the real kernel: /dev/full and /dev/null
// behind a DOS name, EIO from /proc/self/mem, ENXIO from a socket.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "HostTestSupport.h"

namespace sift::platform::posix::test {
namespace {

// Narrows the result's value to a handle without looking at the error, so a failed open shows up
// in the calls that use the handle; tests that must stop at a failed open assert Ok() first.
DosHandle Handle(const DosResult& r) { return static_cast<DosHandle>(r.value); }

// An empty type of its own, so that EXPECT_THROW can tell the handler's throw from any other
// exception coming out of the platform.
struct Abandoned {};

// Stands in for the program's critical-error handler: it records what it is told and replays a
// list of answers, or throws instead of answering.
class ScriptedHandler final : public CriticalErrorHandler {
public:
    // The answers may be empty only when abandon is true, because the throw comes before the
    // lookup. Otherwise at least one is needed: with none, the index below would be 0 - 1 in an
    // unsigned type.
    explicit ScriptedHandler(std::vector<CriticalErrorAction> answers, bool abandon = false)
        : answers_(std::move(answers)), abandon_(abandon) {}
    CriticalErrorAction OnCriticalError(const CriticalErrorInfo& info) override {
        // Recorded before the throw, so abandoned calls are counted too.
        seen.push_back(info);
        if (abandon_) throw Abandoned{};
        // The last answer repeats once the list runs out. With {retry, retry, fail} the third call
        // takes index min(3, 3) - 1 = 2, and a fourth would take 2 again.
        return answers_[std::min(seen.size(), answers_.size()) - 1];
    }
    std::vector<CriticalErrorInfo> seen;

private:
    std::vector<CriticalErrorAction> answers_;
    bool abandon_;
};

// Counts directory entries, so ".", ".." and the descriptor opened for the listing itself are
// included. The result is therefore too high by a constant, and is good for comparing two calls,
// not as an absolute number.
int OpenDescriptors() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (dir != nullptr && ::readdir(dir) != nullptr) ++count;
    if (dir != nullptr) ::closedir(dir);
    return count;
}

struct DeviceCase {
    const char* what;
    const char* target;
    // Expected device information before raw mode is added.
    std::int64_t info;
    std::int64_t written;  // of a 512-byte write
};
void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.what; }

class DeviceTest : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceTest, DeviceBehindADosName) {
    const DeviceCase& c = GetParam();
    TempDir dir;
    // The host name is lower case while the open below asks for DEV.OUT, so the lookup has to
    // match across case and then follow the link to the device.
    ASSERT_EQ(::symlink(c.target, (dir / "dev.out").c_str()), 0);
    HostPlatform host(At(dir));
    const DosResult opened = host.OpenFile(DosPath("C:\\DEV.OUT"), OpenAccess::writeOnly);
    ASSERT_TRUE(opened.Ok());
    const DosHandle h = Handle(opened);
    EXPECT_EQ(host.GetDeviceInformation(h).value, c.info);
    const Bytes block = Pattern(512);
    const DosResult wrote = host.WriteFile(h, block);
    EXPECT_TRUE(wrote.Ok()) << "a full device is a short write, not an error";
    EXPECT_EQ(wrote.value, c.written);
    EXPECT_TRUE(host.WriteFile(h, {}).Ok()) << "a device is not cut, and that is no failure";
    // Writes the reported bits back with raw mode added, so the next check shows that the bit is
    // kept and the others are unchanged.
    ASSERT_TRUE(host.SetDeviceInformation(h, static_cast<std::uint16_t>(c.info | deviceInfo::kRawMode)).Ok());
    EXPECT_EQ(host.GetDeviceInformation(h).value, c.info | deviceInfo::kRawMode);
    EXPECT_TRUE(host.CloseFile(h).Ok());
}

// /dev/full refuses every write for lack of space, hence 0 bytes accepted, while the other two
// swallow all 512. Of the three, /dev/null alone carries the null-device bit.
INSTANTIATE_TEST_SUITE_P(Devices, DeviceTest,
                         ::testing::Values(DeviceCase{"full", "/dev/full", deviceInfo::kCharacterDevice, 0},
                                           DeviceCase{"null", "/dev/null",
                                                      deviceInfo::kCharacterDevice | deviceInfo::kNullDevice, 512},
                                           DeviceCase{"zero", "/dev/zero", deviceInfo::kCharacterDevice, 512}),
                         NameOfCase());

TEST(HostDevices, DiskFileReportsDriveCAndTakesNoRawMode) {
    TempDir dir;
    WriteHostFile(dir / "a", "a");
    HostPlatform host(At(dir));
    const DosHandle h = Handle(host.OpenFile(DosPath("C:\\A"), OpenAccess::readOnly));
    // For a disk file the low bits hold the drive number, counted from A as 0, so C is 2. The same
    // value after the refused call shows that nothing was changed.
    EXPECT_EQ(host.GetDeviceInformation(h).value, 2);
    EXPECT_EQ(host.SetDeviceInformation(h, deviceInfo::kRawMode).error, dosError::kInvalidFunction);
    EXPECT_EQ(host.GetDeviceInformation(h).value, 2);
}

// What the handler answers, and what the call then reports.
struct CriticalCase {
    const char* what;
    std::vector<CriticalErrorAction> answers;
    // At least 1 in every row, since the tests look at the first recorded error.
    std::size_t handlerCalls;
    std::uint16_t error;  // of the call
    std::int64_t value;   // when it succeeds
};
void PrintTo(const CriticalCase& c, std::ostream* os) { *os << c.what; }

// The suites pick these rows by index, so reordering them changes which cases run; the open suite
// leaves out row 1, abort.
const std::vector<CriticalCase> kAnswers = {
    {"fail", {CriticalErrorAction::fail}, 1, dosError::kGeneralFailure, 0},
    {"abort", {CriticalErrorAction::abort}, 1, dosError::kGeneralFailure, 0},
    {"retry_then_fail",
     {CriticalErrorAction::retry, CriticalErrorAction::retry, CriticalErrorAction::fail},
     3,
     dosError::kGeneralFailure,
     0},
};

class ReadFaultTest : public ::testing::TestWithParam<CriticalCase> {};

// Reading at offset 0 of /proc/self/mem touches an unmapped address, so every retry fails again.
// That is why two retries and a fail make three handler calls.
TEST_P(ReadFaultTest, ReadFaultGoesToTheHandler) {
    const CriticalCase& c = GetParam();
    TempDir dir;
    ASSERT_EQ(::symlink("/proc/self/mem", (dir / "mem").c_str()), 0);
    HostPlatform host(At(dir));
    ScriptedHandler handler(c.answers);
    host.SetCriticalErrorHandler(&handler);
    const DosHandle h = Handle(host.OpenFile(DosPath("C:\\MEM"), OpenAccess::readOnly));
    std::uint8_t block[512];
    const DosResult read = host.ReadFile(h, block);
    EXPECT_EQ(read.error, c.error);
    if (read.Ok()) {
        EXPECT_EQ(read.value, c.value);
    }
    ASSERT_EQ(handler.seen.size(), c.handlerCalls);
    EXPECT_EQ(handler.seen[0].code, criticalError::kReadFault);
    EXPECT_TRUE(handler.seen[0].diskError);
    if (!read.Ok()) {
        // DOS numbers the extended errors for critical errors from 19 up: a read fault, 11,
        // becomes 30.
        EXPECT_EQ(host.GetExtendedError(), 19 + criticalError::kReadFault);
    }
}

// An ignored read succeeds with 0 bytes, so the block must not be taken as filled.
INSTANTIATE_TEST_SUITE_P(Answers, ReadFaultTest,
                         ::testing::Values(kAnswers[0], kAnswers[1], kAnswers[2],
                                           CriticalCase{"ignore", {CriticalErrorAction::ignore}, 1, 0, 0}),
                         NameOfCase());

class WriteFaultTest : public ::testing::TestWithParam<CriticalCase> {};

// The fault must come out of the write call itself, not a later close: the error, the value and
// the handler's record are all checked before the handle is closed.
TEST_P(WriteFaultTest, WriteFaultGoesToTheHandler) {
    const CriticalCase& c = GetParam();
    TempDir dir;
    ASSERT_EQ(::symlink("/proc/self/mem", (dir / "mem").c_str()), 0);
    HostPlatform host(At(dir));
    ScriptedHandler handler(c.answers);
    host.SetCriticalErrorHandler(&handler);
    const DosResult opened = host.OpenFile(DosPath("C:\\MEM"), OpenAccess::writeOnly);
    ASSERT_TRUE(opened.Ok()) << opened.error;
    const Bytes block = Pattern(512);
    const DosResult wrote = host.WriteFile(Handle(opened), block);
    EXPECT_EQ(wrote.error, c.error);
    if (wrote.Ok()) {
        EXPECT_EQ(wrote.value, c.value);
    }
    ASSERT_EQ(handler.seen.size(), c.handlerCalls);
    EXPECT_EQ(handler.seen[0].code, criticalError::kWriteFault);
    if (!wrote.Ok()) {
        EXPECT_EQ(host.GetExtendedError(), 19 + criticalError::kWriteFault);
    }
}

// Unlike an ignored read, an ignored write reports the full 512 bytes as written.
INSTANTIATE_TEST_SUITE_P(Answers, WriteFaultTest,
                         ::testing::Values(kAnswers[0], kAnswers[1], kAnswers[2],
                                           CriticalCase{"ignore", {CriticalErrorAction::ignore}, 1, 0, 512}),
                         NameOfCase());

class OpenFaultTest : public ::testing::TestWithParam<CriticalCase> {};

TEST_P(OpenFaultTest, DeviceNotReadyAtOpen) {
    const CriticalCase& c = GetParam();
    TempDir dir;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir / "sock";
    // Strictly less, so the zero-initialised array keeps a terminating zero after the copied path.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    // Binding creates the socket's directory entry; opening that entry as a file is what the
    // kernel refuses with ENXIO.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    HostPlatform host(At(dir));
    ScriptedHandler handler(c.answers);
    host.SetCriticalErrorHandler(&handler);
    const DosResult opened = host.OpenFile(DosPath("C:\\SOCK"), OpenAccess::readOnly);
    EXPECT_EQ(opened.error, c.error);
    ASSERT_EQ(handler.seen.size(), c.handlerCalls);
    EXPECT_EQ(handler.seen[0].code, criticalError::kDriveNotReady);
    // Checked without a condition, because no row of this suite lets the open succeed.
    EXPECT_EQ(host.GetExtendedError(), 19 + criticalError::kDriveNotReady);
    ::close(listener);
}

// An open gives no handle when the error is ignored, so it fails all the same.
INSTANTIATE_TEST_SUITE_P(
    Answers, OpenFaultTest,
    ::testing::Values(kAnswers[0], kAnswers[2],
                      CriticalCase{"ignore", {CriticalErrorAction::ignore}, 1, dosError::kGeneralFailure, 0}),
    NameOfCase());

// With no handler installed, the read reports the same error as when a handler answers fail.
TEST(HostCriticalErrors, WithoutAHandlerTheCallFails) {
    TempDir dir;
    ASSERT_EQ(::symlink("/proc/self/mem", (dir / "mem").c_str()), 0);
    HostPlatform host(At(dir));
    const DosHandle h = Handle(host.OpenFile(DosPath("C:\\MEM"), OpenAccess::readOnly));
    std::uint8_t block[512];
    EXPECT_EQ(host.ReadFile(h, block).error, dosError::kGeneralFailure);
}

// The program's handler never returns: it throws through the platform. Nothing may leak or be
// left half done.
TEST(HostCriticalErrors, AbandonedCallsLeaveTheMachineSound) {
    // Taken before the directory and the platform exist; the inner block destroys both before the
    // second count, so a descriptor left behind by an abandoned call would show as a difference.
    const int before = OpenDescriptors();
    {
        TempDir dir;
        ASSERT_EQ(::symlink("/proc/self/mem", (dir / "mem").c_str()), 0);
        WriteHostFile(dir / "other", "other");
        HostPlatform host(At(dir));
        ScriptedHandler handler({}, true);
        host.SetCriticalErrorHandler(&handler);
        const DosHandle in = Handle(host.OpenFile(DosPath("C:\\MEM"), OpenAccess::readOnly));
        std::uint8_t block[512];
        EXPECT_THROW(static_cast<void>(host.ReadFile(in, block)), Abandoned);
        EXPECT_TRUE(host.CloseFile(in).Ok()) << "the abandoned handle stays open until closed";
        const DosHandle out = Handle(host.OpenFile(DosPath("C:\\MEM"), OpenAccess::writeOnly));
        // Getting the same number back shows that the throw left no mark on the handle that would
        // keep it from being given out.
        EXPECT_EQ(out, in) << "the closed handle is free again";
        const Bytes bytes = Pattern(512);
        EXPECT_THROW(static_cast<void>(host.WriteFile(out, bytes)), Abandoned);
        EXPECT_TRUE(host.CloseFile(out).Ok());
        EXPECT_EQ(host.OpenFile(DosPath("C:\\OTHER"), OpenAccess::readOnly).value, in);
        // One error for each abandoned call: neither close raised a further one, so the abandoned
        // write was not tried again.
        EXPECT_EQ(handler.seen.size(), 2u);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace sift::platform::posix::test
