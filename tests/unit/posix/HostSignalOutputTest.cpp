// Standard output held back when a signal ends the process: the hand-over between the program's
// write-out and the signal's is exact wherever the signal comes; and a full non-blocking pipe is
// waited out, not given up on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <thread>

#include "HostTestSupport.h"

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
                    const ssize_t wrote = terminal.WritePendingOutput(held.data() + done, held.size() - done, WriteAndSignal);
                    if (wrote > 0) done += static_cast<std::size_t>(wrote);
                    if (wrote < 0 && errno != EINTR) return std::string("write failed");
                    if (at == At::betweenWrites && before == call) ::raise(SIGTERM);
                }
                return std::string("outlived the signal");
            });
            const std::string where = "signal at write " + std::to_string(call) + ", case " + std::to_string(static_cast<int>(at));
            EXPECT_EQ(result, "child ended by signal " + std::to_string(SIGTERM) + "; ") << where;
            EXPECT_EQ(ReadHostFile(out), held) << where;
        }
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
