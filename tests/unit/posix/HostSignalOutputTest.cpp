// Standard output held back when a signal ends the process: the hand-over between the program's
// write-out and the signal's is exact wherever the signal comes; and a full non-blocking pipe is
// waited out, not given up on. The bytes held for a file reach it too, exactly those of the writes
// that returned.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <thread>

#include "HostTestSupport.h"
#include "platform/posix/EndingSignals.h"

namespace sift::platform::posix::test {
namespace {

// Where the signal comes, counted in host writes of the write-out.
enum class At : std::uint8_t {
    beforeAnyByte,  // the write is broken into before it took a byte, as the kernel does (EINTR)
    withinWrite,    // the write took part of its bytes
    afterWrite,     // the write took all it was given, its result not yet seen by the program
    betweenWrites,  // the program has seen the result
};

constexpr std::size_t kChunk = 100;  // the most one host write takes here
At gAt = At::beforeAnyByte;
int gSignalAtCall = 0;
int gCalls = 0;

ssize_t WriteAndSignal(int fd, const void* bytes, std::size_t count) {
    const bool now = gCalls++ == gSignalAtCall;
    if (now && gAt == At::beforeAnyByte) {
        ::raise(SIGTERM);
        errno = EINTR;
        return -1;
    }
    std::size_t take = count < kChunk ? count : kChunk;
    if (now && gAt == At::withinWrite) take = take / 2 + 1;
    const ssize_t wrote = ::write(fd, bytes, take);
    if (now && gAt != At::betweenWrites) ::raise(SIGTERM);
    return wrote;
}

TEST(HostSignalOutput, EveryHeldByteIsWrittenOnceWhereverTheSignalComes) {
    const Bytes held = Pattern(450);
    const int calls = static_cast<int>((held.size() + kChunk - 1) / kChunk);
    for (const At at : {At::beforeAnyByte, At::withinWrite, At::afterWrite, At::betweenWrites}) {
        for (int call = 0; call < calls; ++call) {
            TempDir dir;
            const std::string out = dir / "log";
            const std::string result = InChild([&] {
                const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ::dup2(fd, STDOUT_FILENO);
                ::close(fd);
                gAt = at;
                gSignalAtCall = call;
                gCalls = 0;
                HostTerminal terminal(false, false);
                terminal.TakeSignals();
                terminal.NotePendingOutput(held.data(), held.size());
                std::size_t done = 0;
                while (done < held.size()) {
                    const int before = gCalls;
                    const ssize_t wrote =
                        terminal.WritePendingOutput(held.data() + done, held.size() - done, WriteAndSignal);
                    if (wrote > 0) done += static_cast<std::size_t>(wrote);
                    if (wrote < 0 && errno != EINTR) return std::string("write failed");
                    if (at == At::betweenWrites && before == call) ::raise(SIGTERM);
                }
                return std::string("outlived the signal");
            });
            const std::string where =
                "signal at write " + std::to_string(call) + ", case " + std::to_string(static_cast<int>(at));
            EXPECT_EQ(result, "child ended by signal " + std::to_string(SIGTERM) + "; ") << where;
            EXPECT_EQ(ReadHostFile(out), held) << where;
        }
    }
}

struct EndingCase {
    const char* what;
    int signal;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.what; }

// The signals whose default action ends the process, besides those the program answers otherwise
// (SIGINT while break checking is off, SIGPIPE and SIGXFSZ ignored).
constexpr EndingCase kEndingSignals[] = {
    {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},   {"SIGQUIT", SIGQUIT},     {"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2},
    {"SIGALRM", SIGALRM}, {"SIGXCPU", SIGXCPU}, {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
};

const char kWrittenThrough[] = "the file system reserves no space: nothing is held";

// A child that a signal with a core dump ends leaves none behind.
void NoCoreDump() {
    const rlimit none{0, 0};
    static_cast<void>(::setrlimit(RLIMIT_CORE, &none));
}

DosHandle Handle(const DosResult& r) { return static_cast<DosHandle>(r.value); }

class HeldFileBytes : public testing::TestWithParam<EndingCase> {};

// Blocks copied into the write-behind buffer and a block lent from the input's read-ahead, and a
// message for standard output (a file), then the signal: the file holds the three writes, in
// order, and standard output the message.
TEST_P(HeldFileBytes, ReachTheFileWhenASignalEndsTheProcess) {
    const int signal = GetParam().signal;
    TempDir dir;
    const Bytes input = Pattern(3 * 512 + 100, 3);
    WriteHostFile(dir / "nodelist.199", input);
    const Bytes own = Pattern(2 * 512, 5);
    const std::string out = dir / "nodelist.out";
    const std::string messages = dir / "messages";
    const std::string message = "Dropped line 9\r\n";
    const std::string result = InChild([&] {
        NoCoreDump();
        const int fd = ::open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
        HostPlatform host{HostOptions{dir.Path()}};
        const auto text = reinterpret_cast<const std::uint8_t*>(message.data());
        if (host.WriteFile(STDOUT_FILENO, {text, message.size()}).value != 16) return std::string("message not taken");
        const DosResult in = host.OpenFile(DosPath("C:\\NODELIST.199"), OpenAccess::readOnly);
        const DosResult created = host.CreateFile(DosPath("C:\\NODELIST.OUT"), 0);
        if (!in.Ok() || !created.Ok()) return std::string("open failed");
        Bytes block(512);
        if (host.ReadFile(Handle(in), block).value != 512) return std::string("read failed");
        const DosResult first = host.WriteFile(Handle(created), {own.data(), 512});
        const std::span<const std::uint8_t> atHand = host.InputAtHand(Handle(in), 512);
        if (first.value != 512 || atHand.size() != 512) return std::string("write failed");
        if (!host.WriteCertain(Handle(created), atHand) || !host.ReadInPlace(Handle(in), 512))
            return std::string("not certain");
        if (host.WriteFile(Handle(created), {own.data() + 512, 512}).value != 512) return std::string("write failed");
        if (HostFileSize(out) != 0) return std::string(kWrittenThrough);
        if (HostFileSize(messages) != 0) return std::string("standard output is not held");
        ::raise(signal);
        return std::string("outlived the signal");
    });
    if (result == kWrittenThrough) GTEST_SKIP() << result;
    EXPECT_EQ(result, "child ended by signal " + std::to_string(signal) + "; ");
    Bytes expected(own.begin(), own.begin() + 512);
    expected.insert(expected.end(), input.begin() + 512, input.begin() + 1024);
    expected.insert(expected.end(), own.begin() + 512, own.end());
    const Bytes got = ReadHostFile(out);
    EXPECT_TRUE(got == expected) << "nodelist.out holds " << got.size() << " bytes of " << expected.size();
    EXPECT_EQ(Text(ReadHostFile(messages)), message);
}

INSTANTIATE_TEST_SUITE_P(Signals, HeldFileBytes, testing::ValuesIn(kEndingSignals), NameOfCase());

// A signal that comes while the held bytes change ends the process once they are whole again:
// here after a second write made within the hold.
TEST(HostSignalOutput, ASignalWithinAHoldEndsTheProcessWhenItIsOver) {
    TempDir dir;
    const Bytes own = Pattern(2 * 512, 9);
    const std::string out = dir / "nodelist.out";
    const std::string result = InChild([&] {
        HostPlatform host{HostOptions{dir.Path()}};
        const DosResult created = host.CreateFile(DosPath("C:\\NODELIST.OUT"), 0);
        if (!created.Ok() || host.WriteFile(Handle(created), {own.data(), 512}).value != 512)
            return std::string("write failed");
        {
            const EndingSignalsHeld held;
            ::raise(SIGTERM);
            if (host.WriteFile(Handle(created), {own.data() + 512, 512}).value != 512)
                return std::string("write failed");
            if (HostFileSize(out) != 0) return std::string(kWrittenThrough);
        }
        return std::string("outlived the signal");
    });
    if (result == kWrittenThrough) GTEST_SKIP() << result;
    EXPECT_EQ(result, "child ended by signal " + std::to_string(SIGTERM) + "; ");
    const Bytes got = ReadHostFile(out);
    EXPECT_TRUE(got == own) << "nodelist.out holds " << got.size() << " bytes of " << own.size();
}

// A signal ignored when the program started stays ignored: the run goes on, and its file is whole.
TEST(HostSignalOutput, ASignalIgnoredAtStartIsLeftIgnored) {
    for (const EndingCase& c : kEndingSignals) {
        TempDir dir;
        const Bytes own = Pattern(3 * 512, 11);
        const std::string result = InChild([&] {
            ::signal(c.signal, SIG_IGN);
            HostPlatform host{HostOptions{dir.Path()}};
            const DosResult created = host.CreateFile(DosPath("C:\\NODELIST.OUT"), 0);
            if (!created.Ok() || host.WriteFile(Handle(created), own).value != 3 * 512)
                return std::string("write failed");
            ::raise(c.signal);
            if (!host.CloseFile(Handle(created)).Ok()) return std::string("close failed");
            return std::string();
        });
        EXPECT_EQ(result, "") << c.what;
        EXPECT_TRUE(ReadHostFile(dir / "nodelist.out") == own) << c.what;
    }
}

TEST(HostSignalOutput, AFullNonBlockingPipeIsWaitedOut) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
    const Bytes sent = Pattern(1 << 20, 7);  // many times what the pipe holds
    Bytes received;
    std::thread reader([&] {
        std::uint8_t chunk[4096];
        for (;;) {
            const ssize_t n = ::read(ends[0], chunk, sizeof chunk);
            if (n <= 0) break;
            received.insert(received.end(), chunk, chunk + n);
        }
    });
    WriteAllIgnoringErrors(ends[1], sent);
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(received, sent);
}

}  // namespace
}  // namespace sift::platform::posix::test
