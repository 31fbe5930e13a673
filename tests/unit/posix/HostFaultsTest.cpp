// Real kernel failures inside the file calls, and every answer the critical-error handler can
// give to them: /proc/self/mem fails reads and writes at address 0 with EIO, a socket cannot be
// opened (ENXIO).
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

#include "HostTestSupport.h"

namespace sift::platform::posix::test {
namespace {

// Answers each critical error as scripted, the last answer for all that follow; closes the
// handle first when told to, as the system's handler does for a channel being closed.
class ScriptedHandler final : public CriticalErrorHandler {
public:
    ScriptedHandler(HostPlatform& host, std::vector<CriticalErrorAction> answers, DosHandle closeFirst = 0)
        : host_(host), answers_(std::move(answers)), closeFirst_(closeFirst) {}

    CriticalErrorAction OnCriticalError(const CriticalErrorInfo& info) override {
        codes.push_back(info.code);
        extended.push_back(host_.GetExtendedError());
        if (closeFirst_ != 0) static_cast<void>(host_.CloseFile(closeFirst_));  // the call then finds its handle gone
        const std::size_t at = std::min(codes.size(), answers_.size()) - 1;
        return answers_[at];
    }

    std::vector<std::uint8_t> codes;
    std::vector<std::uint16_t> extended;

private:
    HostPlatform& host_;
    std::vector<CriticalErrorAction> answers_;
    DosHandle closeFirst_;
};

using Action = CriticalErrorAction;

constexpr std::size_t kBufferBytes = HostFiles::kBufferSize;

struct AnswerCase {
    const char* what;
    std::vector<Action> answers;
    bool closeInHandler;
    std::uint16_t error;     // of the call; 0 when it succeeds
    std::int64_t readBytes;  // for a read that succeeds
    std::size_t raised;      // critical errors the handler was told of
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.what; }

class MemoryFault : public ::testing::TestWithParam<AnswerCase> {};

DosHandle OpenMemory(HostPlatform& host, OpenAccess access) {
    const DosResult r = host.OpenFile(DosPath("C:\\MEM"), access);
    return r.Ok() ? static_cast<DosHandle>(r.value) : 0;
}

// A read fault (critical error 11) and a write fault (10): a read let go has read nothing, a write
// let go counts as written.
TEST_P(MemoryFault, ReadAndWriteFaultsTakeTheHandlersAnswer) {
    const AnswerCase& c = GetParam();
    for (const bool reading : {true, false}) {
        const char* what = reading ? "read" : "write";
        HostPlatform host(HostOptions{"/proc/self"});
        const DosHandle h = OpenMemory(host, reading ? OpenAccess::readOnly : OpenAccess::writeOnly);
        ASSERT_NE(h, 0) << what;
        ScriptedHandler handler(host, c.answers, c.closeInHandler ? h : 0);
        static_cast<void>(host.SetCriticalErrorHandler(&handler));
        Bytes bytes = Pattern(512);
        const DosResult r = reading ? host.ReadFile(h, bytes) : host.WriteFile(h, bytes);
        static_cast<void>(host.SetCriticalErrorHandler(nullptr));
        EXPECT_EQ(r.error, c.error) << what;
        if (c.error == 0) {
            EXPECT_EQ(r.value, reading ? c.readBytes : 512) << what;
        }
        ASSERT_EQ(handler.codes.size(), c.raised) << what;
        const std::uint8_t code = reading ? criticalError::kReadFault : criticalError::kWriteFault;
        EXPECT_EQ(handler.codes[0], code) << what;
        EXPECT_EQ(handler.extended[0], ExtendedErrorOfCritical(code)) << what;
        if (!c.closeInHandler) {
            EXPECT_TRUE(host.CloseFile(h).Ok()) << what;
        }
        EXPECT_FALSE(host.CloseFile(h).Ok()) << what << ": the handle is closed once";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MemoryFault,
    ::testing::Values(
        AnswerCase{"fail", {Action::fail}, false, dosError::kGeneralFailure, 0, 1},
        AnswerCase{"ignore", {Action::ignore}, false, 0, 0, 1},
        AnswerCase{
            "retry_then_fail", {Action::retry, Action::retry, Action::fail}, false, dosError::kGeneralFailure, 0, 3},
        AnswerCase{"handler_closes_the_handle", {Action::retry}, true, dosError::kInvalidHandle, 0, 1}),
    NameOfCase());

// A socket cannot be opened: the drive is not ready. No handle comes of an ignored open; a retry
// tries again.
TEST(HostOpenFault, SocketIsADriveNotReady) {
    TempDir dir;
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    const std::string name = dir / "sock";
    std::memcpy(where.sun_path, name.c_str(), name.size() + 1);
    ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
    ::close(s);
    for (const auto& answers :
         {std::vector<Action>{Action::ignore}, std::vector<Action>{Action::retry, Action::fail}}) {
        HostPlatform host(At(dir));
        ScriptedHandler handler(host, answers);
        static_cast<void>(host.SetCriticalErrorHandler(&handler));
        const DosResult r = host.OpenFile(DosPath("C:\\SOCK"), OpenAccess::readOnly);
        static_cast<void>(host.SetCriticalErrorHandler(nullptr));
        EXPECT_EQ(r.error, dosError::kGeneralFailure);
        EXPECT_EQ(handler.codes.size(), answers.size());
        EXPECT_EQ(handler.codes.back(), criticalError::kDriveNotReady);
    }
}

// Calls the table refuses before any host call.
TEST(HostCalls, RefusedWithoutAHostCall) {
    TempDir dir;
    WriteHostFile(dir / "in", "data");
    HostPlatform host(At(dir));
    std::uint8_t byte = 0;
    const Bytes one{1};
    EXPECT_EQ(host.ReadFile(99, std::span(&byte, 1)).error, dosError::kInvalidHandle);
    EXPECT_EQ(host.WriteFile(99, one).error, dosError::kInvalidHandle);
    EXPECT_EQ(host.SeekFile(99, SeekOrigin::start, 0).error, dosError::kInvalidHandle);
    const auto in = static_cast<DosHandle>(host.OpenFile(DosPath("C:\\IN"), OpenAccess::readOnly).value);
    EXPECT_EQ(host.WriteFile(in, one).error, dosError::kAccessDenied) << "a handle opened for reading";
    EXPECT_EQ(host.SeekFile(in, static_cast<SeekOrigin>(7), 0).error, dosError::kInvalidFunction);
    EXPECT_TRUE(host.ReadFile(in, std::span<std::uint8_t>()).Ok()) << "a read of nothing";
    const auto out = static_cast<DosHandle>(host.CreateFile(DosPath("C:\\OUT"), 0).value);
    EXPECT_TRUE(host.CloseFile(out).Ok());
    const auto writeOnly = static_cast<DosHandle>(host.OpenFile(DosPath("C:\\OUT"), OpenAccess::writeOnly).value);
    EXPECT_EQ(host.ReadFile(writeOnly, std::span(&byte, 1)).error, dosError::kAccessDenied)
        << "a handle opened for writing";
    EXPECT_EQ(host.CreateFile(DosPath("C:\\DIR"), 0x10).error, dosError::kAccessDenied) << "a directory is not created";
    const std::string longest = "C:\\" + std::string(kMaxFullPath - 3, 'L');
    EXPECT_EQ(host.OpenFile(DosPath(longest), OpenAccess::readOnly).error, dosError::kFileNotFound) << "looked up";
    EXPECT_EQ(host.OpenFile(DosPath(longest + "L"), OpenAccess::readOnly).error, dosError::kPathNotFound)
        << "a path longer than DOS has room for";
    EXPECT_EQ(host.GetExtendedError(), dosError::kPathNotFound);
    EXPECT_EQ(host.CreateFile(DosPath(longest + "L"), 0).error, dosError::kPathNotFound);
    EXPECT_FALSE(std::filesystem::exists(dir / std::string(kMaxFullPath - 2, 'l'))) << "nothing made";
}

// A handle read and written in turn: the read-ahead is given back before a write, and what was
// held for writing goes out before the next read.
TEST(HostCalls, ReadsAndWritesInTurnOnOneHandle) {
    TempDir dir;
    HostPlatform host(At(dir));
    const auto h = static_cast<DosHandle>(host.CreateFile(DosPath("C:\\BOTH"), 0).value);
    const Bytes first = Pattern(1000);
    ASSERT_EQ(host.WriteFile(h, first).value, 1000);
    ASSERT_EQ(host.SeekFile(h, SeekOrigin::start, 0).value, 0);
    std::uint8_t head[10];
    ASSERT_EQ(host.ReadFile(h, head).value, 10);
    const Bytes patch = Pattern(5, 2);
    ASSERT_EQ(host.WriteFile(h, patch).value, 5) << "written at 10, where the read ended";
    std::uint8_t after[5];
    ASSERT_EQ(host.ReadFile(h, after).value, 5) << "the held bytes go out before the read";
    EXPECT_EQ(host.SeekFile(h, SeekOrigin::current, 0).value, 20);
    ASSERT_TRUE(host.CloseFile(h).Ok());
    Bytes expected = first;
    std::copy(patch.begin(), patch.end(), expected.begin() + 10);
    EXPECT_EQ(ReadHostFile(dir / "both"), expected);
    EXPECT_EQ(after[0], first[15]);
}

// A device is read as it comes, straight into the caller's buffer.
TEST(HostCalls, DeviceIsReadDirectly) {
    HostPlatform host(HostOptions{"/dev"});
    const DosResult opened = host.OpenFile(DosPath("C:\\ZERO"), OpenAccess::readOnly);
    ASSERT_TRUE(opened.Ok());
    const auto h = static_cast<DosHandle>(opened.value);
    std::uint8_t buffer[700];
    std::memset(buffer, 1, sizeof buffer);
    EXPECT_EQ(host.ReadFile(h, buffer).value, 700);
    EXPECT_EQ(buffer[699], 0);
    EXPECT_TRUE(host.CloseFile(h).Ok());
}

// More files open than there are buffers: the files without one are read and written as they
// come, with the same results.
TEST(HostCalls, FilesBeyondTheBuffersWorkUnbuffered) {
    TempDir dir;
    HostPlatform host(At(dir));
    std::vector<DosHandle> handles;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "F" + std::to_string(i);
        const DosResult r = host.CreateFile(DosPath("C:\\" + name), 0);
        ASSERT_TRUE(r.Ok()) << name;
        handles.push_back(static_cast<DosHandle>(r.value));
        ASSERT_EQ(host.WriteFile(handles.back(), Pattern(3000, static_cast<std::uint32_t>(i))).value, 3000) << name;
    }
    for (int i = 0; i < 6; ++i) {
        const DosHandle h = handles[static_cast<std::size_t>(i)];
        ASSERT_EQ(host.SeekFile(h, SeekOrigin::start, 0).value, 0);
        Bytes back(3000);
        ASSERT_EQ(host.ReadFile(h, back).value, 3000);
        EXPECT_EQ(back, Pattern(3000, static_cast<std::uint32_t>(i))) << i;
        EXPECT_TRUE(host.CloseFile(h).Ok());
    }
}

// The zero-byte write past the file-size limit would lengthen the file: nothing is short, and
// nothing happens.
TEST(HostCalls, CutPastTheSizeLimitIsNoFailure) {
    TempDir dir;
    const std::string result = InChild([&] {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ChildChecks checks;
        HostPlatform host(At(dir));
        const auto h = static_cast<DosHandle>(host.CreateFile(DosPath("C:\\OUT"), 0).value);
        checks.Equal(host.WriteFile(h, Pattern(100)).value, std::int64_t{100}, "written below the limit");
        checks.Equal(host.SeekFile(h, SeekOrigin::start, 10000).value, std::int64_t{10000}, "moved past the limit");
        checks.True(host.WriteFile(h, {}).Ok(), "the cut past the limit");
        checks.True(host.CloseFile(h).Ok(), "close");
        checks.Equal(HostFileSize(dir / "out"), std::int64_t{100}, "the file as written");
        return checks.Result();
    });
    EXPECT_EQ(result, "");
}

// Bytes held back, and then the host refuses them: the file-size limit is lowered after they were
// accepted, which a file system that loses reserved space looks like. A write call says the disk is
// full, any other call that the device did not write; the handler's answer is taken.
enum class Then : std::uint8_t { write, cut, seek, close };

struct HeldCase {
    const char* what;
    Then then;
    std::vector<Action> answers;
    bool closeInHandler;
    std::uint16_t error;
    std::size_t raised;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.what; }

class HeldBytesRefused : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldBytesRefused, AreNeverASilentLoss) {
    const HeldCase& c = GetParam();
    TempDir dir;
    const std::string result = InChild([&] {
        ChildChecks checks;
        HostPlatform host(At(dir));
        const auto h = static_cast<DosHandle>(host.CreateFile(DosPath("C:\\OUT"), 0).value);
        checks.Equal(host.WriteFile(h, Pattern(1000)).value, std::int64_t{1000}, "held");
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 512;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ScriptedHandler handler(host, c.answers, c.closeInHandler ? h : 0);
        static_cast<void>(host.SetCriticalErrorHandler(&handler));
        DosResult r;
        switch (c.then) {
            case Then::write: r = host.WriteFile(h, Pattern(kBufferBytes)); break;
            case Then::cut: r = host.WriteFile(h, {}); break;
            case Then::seek: r = host.SeekFile(h, SeekOrigin::end, 0); break;
            case Then::close: r = host.CloseFile(h); break;
        }
        static_cast<void>(host.SetCriticalErrorHandler(nullptr));
        checks.Equal(r.error, c.error, "the call's error");
        if (c.then == Then::write || c.then == Then::cut)
            checks.Equal(r.value, std::int64_t{0}, "nothing more accepted");
        checks.Equal(handler.codes.size(), c.raised, "critical errors raised");
        if (c.raised > 0) checks.Equal(handler.codes[0], criticalError::kWriteFault, "a write fault");
        checks.Equal(HostFileSize(dir / "out"), std::int64_t{512}, "what the host took");
        return checks.Result();
    });
    EXPECT_EQ(result, "");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HeldBytesRefused,
    ::testing::Values(HeldCase{"write_says_the_disk_is_full", Then::write, {Action::fail}, false, 0, 0},
                      HeldCase{"cut_says_the_disk_is_full", Then::cut, {Action::fail}, false, 0, 0},
                      HeldCase{"seek_fails", Then::seek, {Action::fail}, false, dosError::kGeneralFailure, 1},
                      HeldCase{"seek_ignored", Then::seek, {Action::ignore}, false, 0, 1},
                      HeldCase{"seek_retried", Then::seek, {Action::retry}, false, 0, 1},
                      HeldCase{"seek_handler_closes", Then::seek, {Action::fail}, true, dosError::kInvalidHandle, 1},
                      HeldCase{"close_fails", Then::close, {Action::fail}, false, dosError::kGeneralFailure, 1}),
    NameOfCase());

// At the end of the process what is held goes out without a report: nobody is left to tell.
TEST(HostCalls, HeldBytesGoOutAtTheEndOfTheProcess) {
    TempDir dir;
    {
        HostPlatform host(At(dir));
        const auto h = static_cast<DosHandle>(host.CreateFile(DosPath("C:\\OUT"), 0).value);
        ASSERT_EQ(host.WriteFile(h, Pattern(1000)).value, 1000);
    }
    EXPECT_EQ(ReadHostFile(dir / "out"), Pattern(1000));
}

// The rest of the table's refusals, and a standard handle closed, which is only let go.
TEST(HostCalls, MoreRefusalsAndAStandardHandle) {
    TempDir dir;
    HostPlatform host(At(dir));
    WriteHostFile(dir / "in", "data");
    EXPECT_EQ(host.OpenFile(DosPath("C:\\IN"), static_cast<OpenAccess>(5)).error, 12) << "an invalid access code";
    EXPECT_EQ(host.GetDeviceInformation(99).error, dosError::kInvalidHandle);
    EXPECT_EQ(host.SetDeviceInformation(99, 0).error, dosError::kInvalidHandle);
    const DosResult ro = host.CreateFile(DosPath("C:\\RO"), 0x01);
    ASSERT_TRUE(ro.Ok());
    EXPECT_TRUE(host.CloseFile(static_cast<DosHandle>(ro.value)).Ok());
    struct stat st {};
    ASSERT_EQ(::stat((dir / "ro").c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0444u & ~mask) << "a read-only file";
    EXPECT_TRUE(host.CloseFile(0).Ok()) << "standard input let go";
    EXPECT_EQ(::fcntl(0, F_GETFD), 0) << "its descriptor stays open";
}

// A handle closed by the critical-error handler is not given out again while the failing call
// still waits for the handler's answer.
TEST(HostCalls, AHandleClosedInTheHandlerIsNotReusedInIt) {
    HostPlatform host(HostOptions{"/proc/self"});
    const DosHandle h = OpenMemory(host, OpenAccess::readOnly);
    ASSERT_NE(h, 0);
    struct Reopening final : CriticalErrorHandler {
        HostPlatform* host = nullptr;
        DosHandle closing = 0;
        DosHandle reopened = 0;
        CriticalErrorAction OnCriticalError(const CriticalErrorInfo&) override {
            static_cast<void>(host->CloseFile(closing));
            reopened = OpenMemory(*host, OpenAccess::readOnly);
            return CriticalErrorAction::fail;
        }
    } handler;
    handler.host = &host;
    handler.closing = h;
    static_cast<void>(host.SetCriticalErrorHandler(&handler));
    std::uint8_t buffer[16];
    EXPECT_EQ(host.ReadFile(h, buffer).error, dosError::kInvalidHandle);
    static_cast<void>(host.SetCriticalErrorHandler(nullptr));
    EXPECT_NE(handler.reopened, 0);
    EXPECT_NE(handler.reopened, h);
    EXPECT_TRUE(host.CloseFile(handler.reopened).Ok());
    EXPECT_EQ(OpenMemory(host, OpenAccess::readOnly), h) << "free again once the call is over";
}

// Bytes at hand and certain writes are promised only where the call could not fail or wait.
TEST(HostCalls, NoPromiseWhereACallCouldFailOrWait) {
    TempDir dir;
    WriteHostFile(dir / "in", Pattern(5000));
    HostPlatform host(At(dir));
    EXPECT_TRUE(host.InputAtHand(99, 512).empty());
    EXPECT_FALSE(host.OutputCertain(99, 512));

    const auto in = static_cast<DosHandle>(host.OpenFile(DosPath("C:\\IN"), OpenAccess::readOnly).value);
    EXPECT_TRUE(host.InputAtHand(in, 512).empty()) << "nothing read ahead yet";
    std::uint8_t block[512];
    ASSERT_EQ(host.ReadFile(in, block).value, 512);
    EXPECT_FALSE(host.InputAtHand(in, 512).empty());
    EXPECT_TRUE(host.InputAtHand(in, 0).empty()) << "a read of nothing";
    EXPECT_TRUE(host.InputAtHand(in, 5000).empty()) << "more than is at hand";
    EXPECT_FALSE(host.OutputCertain(in, 512)) << "not open for writing";

    const auto both = static_cast<DosHandle>(host.CreateFile(DosPath("C:\\BOTH"), 0).value);
    EXPECT_FALSE(host.OutputCertain(both, 0)) << "a write of nothing cuts the file";
    EXPECT_FALSE(host.OutputCertain(both, 512)) << "no space reserved yet";
    ASSERT_EQ(host.WriteFile(both, Pattern(512)).value, 512);
    EXPECT_TRUE(host.OutputCertain(both, 512));
    EXPECT_FALSE(host.OutputCertain(both, HostFiles::kBufferSize)) << "more than the buffer holds";
    EXPECT_TRUE(host.InputAtHand(both, 1).empty()) << "bytes held for writing go out before a read";
    ASSERT_EQ(host.SeekFile(both, SeekOrigin::start, 0).value, 0);
    ASSERT_EQ(host.ReadFile(both, std::span(block, 10)).value, 10);
    EXPECT_FALSE(host.OutputCertain(both, 512)) << "the read-ahead is given back before a write";

    HostPlatform devices(HostOptions{"/dev"});
    const auto null = static_cast<DosHandle>(devices.OpenFile(DosPath("C:\\NULL"), OpenAccess::writeOnly).value);
    EXPECT_FALSE(devices.OutputCertain(null, 512)) << "a device is written as it comes";
    const auto zero = static_cast<DosHandle>(devices.OpenFile(DosPath("C:\\ZERO"), OpenAccess::readOnly).value);
    ASSERT_EQ(devices.ReadFile(zero, block).value, 512);
    EXPECT_TRUE(devices.InputAtHand(zero, 512).empty()) << "a device is read as it comes";
}

}  // namespace
}  // namespace sift::platform::posix::test
