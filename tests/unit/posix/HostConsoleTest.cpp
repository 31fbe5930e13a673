// Standard output, the console and the terminal, in child processes whose standard handles are
// files, pipes, /dev/null or a pseudo-terminal.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <chrono>
#include <thread>

#include "HostTestSupport.h"
#include "support/Video.h"

namespace sift::platform::posix::test {
namespace {

void Redirect(const std::string& path, int fd, int flags) {
    const int opened = ::open(path.c_str(), flags, 0644);
    ::dup2(opened, fd);
    ::close(opened);
}

std::span<const std::uint8_t> AsBytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(HostStandardOutput, AllPathsKeepTheirOrderAndNothingIsLost) {
    TempDir dir;
    const std::string out = dir / "stdout.txt";
    const std::string result = InChild([&] {
        Redirect(out, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
        ::dup2(STDOUT_FILENO, STDERR_FILENO);
        Redirect("/dev/null", STDIN_FILENO, O_RDONLY);
        ChildChecks checks;
        HostPlatform host(At(dir));
        std::string expected;
        // More than the buffer holds, from every path in turn.
        for (int i = 0; i < 3000; ++i) {
            const std::string line = "line " + std::to_string(i) + " of the report\r\n";
            checks.Equal(host.WriteFile(1, AsBytes(line)).value, static_cast<std::int64_t>(line.size()), "bytes taken");
            host.DirectConsoleOutput(static_cast<std::uint8_t>('a' + i % 26));
            host.WriteEachByte(1, AsBytes("<byte by byte>"));
            expected += line;
            expected += static_cast<char>('a' + i % 26);
            expected += "<byte by byte>";
        }
        checks.True(host.WriteFile(2, AsBytes("<err>")).Ok(), "write to standard error");
        expected += "<err>";
        host.DirectConsoleOutput('?');
        expected += '?';
        // What was printed is out before the program waits for a key.
        host.DiscardKeysAndWaitForKey();
        checks.True(Text(ReadHostFile(out)) == expected, "output before the key wait differs");
        host.DirectConsoleOutput('!');
        host.EndProcess(0);
        checks.True(Text(ReadHostFile(out)) == expected + "!", "output at exit differs");
        return checks.Result();
    });
    EXPECT_EQ(result, "");
}

// Ended by a signal, the process still hands standard output what it had taken, in order: also
// after the buffer has been written out once.
TEST(HostStandardOutput, SignalThatEndsTheProcessWritesWhatIsHeld) {
    for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
        TempDir dir;
        const std::string out = dir / "log";
        std::vector<std::string> messages;
        std::string expected;
        for (int i = 0; i < 3000; ++i) {
            messages.push_back("Dropped line " + std::to_string(i) + "\r\n");
            expected += messages.back();
        }
        const std::string result = InChild([&] {
            Redirect(out, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
            Redirect("/dev/null", STDIN_FILENO, O_RDONLY);
            HostPlatform host(At(dir));
            for (const std::string& message : messages) host.WriteEachByte(1, AsBytes(message));
            ::raise(signal);
            return std::string("outlived the signal");
        });
        EXPECT_EQ(result, "child ended by signal " + std::to_string(signal) + "; ");
        EXPECT_EQ(Text(ReadHostFile(out)), expected) << signal;
    }
}

TEST(HostStandardOutput, BrokenPipeIsIgnored) {
    const std::string result = InChild([] {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return std::string("pipe");
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ChildChecks checks;
        HostPlatform host;
        const Bytes block = Pattern(512);
        for (int i = 0; i < 1000; ++i) {
            checks.Equal(host.WriteFile(1, block).value, std::int64_t{512}, "bytes taken by a dead pipe");
            host.DirectConsoleOutput('x');
        }
        host.EndProcess(0);
        return checks.Result();
    });
    EXPECT_EQ(result, "") << "the process must outlive its reader";
}

struct StandardCase {
    const char* what;
    const char* target;  // nullptr: the descriptor is closed at start
    std::int64_t info;
};
void PrintTo(const StandardCase& c, std::ostream* os) { *os << c.what; }

class StandardHandleTest : public ::testing::TestWithParam<StandardCase> {};

TEST_P(StandardHandleTest, StandardHandlesDescribeTheirDevice) {
    const StandardCase& c = GetParam();
    TempDir dir;
    const std::string result = InChild([&] {
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
            if (c.target == nullptr) {
                ::close(fd);
            } else {
                Redirect(std::string(c.target) == "file" ? dir / "std" : c.target, fd, O_RDWR | O_CREAT);
            }
        }
        ChildChecks checks;
        HostPlatform host(At(dir));
        checks.Equal(host.GetDeviceInformation(0).value, c.info, "handle 0");
        checks.Equal(host.GetDeviceInformation(1).value, c.info, "handle 1");
        checks.True(::fcntl(STDIN_FILENO, F_GETFD) != -1 && ::fcntl(STDOUT_FILENO, F_GETFD) != -1,
                    "a standard descriptor is closed");
        // A file of the program never lands on a standard handle.
        WriteHostFile(dir / "in", "in");
        checks.Equal(host.OpenFile(DosPath("C:\\IN"), OpenAccess::readOnly).value, std::int64_t{5},
                     "first file handle");
        return checks.Result();
    });
    EXPECT_EQ(result, "");
}

INSTANTIATE_TEST_SUITE_P(
    Targets, StandardHandleTest,
    ::testing::Values(StandardCase{"null", "/dev/null", deviceInfo::kCharacterDevice | deviceInfo::kNullDevice},
                      StandardCase{"closed", nullptr, deviceInfo::kCharacterDevice | deviceInfo::kNullDevice},
                      StandardCase{"file", "file", 2}),
    NameOfCase());

// A standard handle carries no lock of ours, yet it is a channel like any other: the file it
// writes cannot be opened again, and the file it reads cannot be written.
TEST(HostStandardOutput, FilesOfTheStandardHandlesAreShared) {
    TempDir dir;
    WriteHostFile(dir / "nodelist.199", "input");
    const std::string result = InChild([&] {
        Redirect(dir / "nodelist.199", STDIN_FILENO, O_RDONLY);
        Redirect(dir / "nodelist.out", STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
        ChildChecks checks;
        HostPlatform host(At(dir));
        checks.True(host.OpenFile(DosPath("C:\\NODELIST.199"), OpenAccess::readOnly).Ok(),
                    "reading what standard input reads");
        struct Case {
            const char* path;
            OpenAccess access;
        };
        for (const Case c :
             {Case{"C:\\NODELIST.199", OpenAccess::writeOnly}, Case{"C:\\NODELIST.OUT", OpenAccess::writeOnly},
              Case{"C:\\NODELIST.OUT", OpenAccess::readOnly}}) {
            checks.Equal(host.OpenFile(DosPath(c.path), c.access).error, dosError::kAccessDenied, c.path);
            checks.Equal(host.GetExtendedError(), extendedError::kSharingViolation, c.path);
        }
        checks.Equal(host.CreateFile(DosPath("C:\\NODELIST.OUT"), 0).error, dosError::kAccessDenied, "create");
        return checks.Result();
    });
    EXPECT_EQ(result, "");
    EXPECT_EQ(Text(ReadHostFile(dir / "nodelist.199")), "input");
}

// --- On a pseudo-terminal -----------------------------------------------------------------------

struct PtyResult {
    std::string output;  // all the child sent to the terminal
    std::string report;  // "" when the child's checks held
    int status = 0;
};

// The child runs `body` as the session leader on a new terminal of the given size, with that
// terminal as standard input, output and error. It reports through `report` and marks the steps
// the parent waits for through `mark`; `onMark` is the parent's answer to each mark.
struct ChildLink {
    int mark;
    int report;
    void Mark(char c) const { static_cast<void>(::write(mark, &c, 1)); }
    void Report(const std::string& text) const { static_cast<void>(::write(report, text.data(), text.size())); }
};

PtyResult RunOnPty(TerminalSize size, const std::function<void(const ChildLink&)>& body,
                   const std::function<void(char, int master, int slave)>& onMark = {}) {
    PtyResult result;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        result.report = "no pseudo-terminal";
        return result;
    }
    const std::string slaveName = ::ptsname(master);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(size.rows);
    ws.ws_col = static_cast<unsigned short>(size.columns);
    ::ioctl(master, TIOCSWINSZ, &ws);
    int marks[2];
    int reports[2];
    if (::pipe(marks) != 0 || ::pipe(reports) != 0) return result;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(master);
        ::close(marks[0]);
        ::close(reports[0]);
        ::setsid();
        ::setenv("TERM", "xterm", 1);                         // a terminal that is drawn on, whatever ran the tests
        const int slave = ::open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(slave, fd);
        if (slave > STDERR_FILENO) ::close(slave);
        try {
            body(ChildLink{marks[1], reports[1]});
        } catch (...) {
            ChildLink{marks[1], reports[1]}.Report("exception in the child");
        }
        WriteCoverageProfile();
        ::_exit(0);
    }
    ::close(marks[1]);
    ::close(reports[1]);
    const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    bool marksOpen = true;
    bool reportsOpen = true;
    char chunk[4096];
    while (marksOpen || reportsOpen) {
        pollfd fds[3] = {
            {master, POLLIN, 0}, {marksOpen ? marks[0] : -1, POLLIN, 0}, {reportsOpen ? reports[0] : -1, POLLIN, 0}};
        if (::poll(fds, 3, 10000) <= 0) {
            result.report += " [parent gave up waiting]";
            ::kill(child, SIGKILL);
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            const ssize_t n = ::read(master, chunk, sizeof chunk);
            if (n > 0) result.output.append(chunk, static_cast<std::size_t>(n));
        }
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            char mark = 0;
            if (::read(marks[0], &mark, 1) == 1) {
                if (onMark) onMark(mark, master, slave);
            } else {
                marksOpen = false;
            }
        }
        if ((fds[2].revents & (POLLIN | POLLHUP)) != 0) {
            const ssize_t n = ::read(reports[0], chunk, sizeof chunk);
            if (n > 0) {
                result.report.append(chunk, static_cast<std::size_t>(n));
            } else {
                reportsOpen = false;
            }
        }
    }
    ::waitpid(child, &result.status, 0);
    // The child is gone; what it wrote is still in the terminal's queue.
    for (pollfd fd{master, POLLIN, 0}; ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;) {
        const ssize_t n = ::read(master, chunk, sizeof chunk);
        if (n <= 0) break;
        result.output.append(chunk, static_cast<std::size_t>(n));
    }
    for (const int fd : {master, slave, marks[0], reports[0]}) ::close(fd);
    return result;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

using sift::test::Video;

// What the program does first: clear the screen, hide the cursor, print a line.
void ClearAndPrint(HostPlatform& host, const std::string& text) {
    VirtualPc& pc = host.Pc();
    Video(host.Pc(), 0x0600, 0x0700, 0,
          VideoRegisters::Pair(static_cast<std::uint8_t>(pc.Rows() - 1), static_cast<std::uint8_t>(pc.Columns() - 1)));
    Video(host.Pc(), 0x0200);
    Video(host.Pc(), 0x0100, 0, 0x2707);
    for (std::size_t i = 0; i < text.size(); ++i)
        pc.WriteByte(pc.VideoBase() + static_cast<std::uint32_t>(2 * i), static_cast<std::uint8_t>(text[i]));
    Video(host.Pc(), 0x0200, 0, 0, 0x0100);
}

struct ProbeCase {
    TerminalSize size;
    int rows;
    int columns;
};

void PrintTo(const ProbeCase& c, std::ostream* os) {
    *os << c.size.columns << "x" << c.size.rows << " as " << c.columns << "x" << c.rows;
}

class PtyProbeTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(PtyProbeTest, TerminalIsTheConsoleAndShowsTheDisplay) {
    const ProbeCase c = GetParam();
    TempDir dir;
    const PtyResult run = RunOnPty(c.size, [&](const ChildLink& link) {
        ChildChecks checks;
        HostPlatform host(At(dir));
        checks.Equal(int{host.Pc().Rows()}, c.rows, "rows of the display");
        checks.Equal(int{host.Pc().Columns()}, c.columns, "columns of the display");
        const std::int64_t console =
            deviceInfo::kCharacterDevice | deviceInfo::kConsoleInput | deviceInfo::kConsoleOutput;
        checks.Equal(host.GetDeviceInformation(0).value, console, "handle 0");
        checks.Equal(host.GetDeviceInformation(1).value, console, "handle 1");
        Video(host.Pc(), 0x0500);  // the set-up selects the page shown: no change to be seen
        host.PresentDisplay();
        ClearAndPrint(host, "Working...");
        // Direct console output is a teletype on the display, at the cursor.
        for (const char ch : std::string("Hit any key")) host.DirectConsoleOutput(static_cast<std::uint8_t>(ch));
        host.PresentDisplay();
        host.EndProcess(0);
        link.Report(checks.Result());
    });
    EXPECT_EQ(run.report, "");
    EXPECT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(run.output.rfind("\x1b[?25l\x1b[0m\x1b[H\x1b[2J", 0), 0u)
        << "the cursor is hidden first, and nothing is drawn before the program's clear";
    EXPECT_TRUE(Has(run.output, "\x1b[1;1HWorking...")) << run.output;
    EXPECT_TRUE(Has(run.output, "\x1b[2;1HHit any key")) << run.output;
    EXPECT_TRUE(Has(run.output, "\x1b[?25l")) << "the hidden cursor is hidden";
    const std::string handBack = "\x1b[0m\x1b[2;1H\x1b[?25h\r\n";  // the terminal adds the CR
    EXPECT_EQ(run.output.rfind(handBack), run.output.size() - handBack.size())
        << "the cursor is shown on a line of its own at exit";
}

INSTANTIATE_TEST_SUITE_P(Sizes, PtyProbeTest,
                         ::testing::Values(ProbeCase{{24, 80}, 25, 80}, ProbeCase{{50, 100}, 50, 80},
                                           ProbeCase{{45, 80}, 43, 80}, ProbeCase{{30, 60}, 25, 40}));

TEST(HostTerminal, BreakOffSilencesTheTerminalAndASignalGivesItBack) {
    TempDir dir;
    termios during{};
    const PtyResult run = RunOnPty(
        {25, 80},
        [&](const ChildLink& link) {
            ChildChecks checks;
            HostPlatform host(At(dir));
            checks.True(host.GetBreakChecking(), "break checking starts on");
            host.SetBreakChecking(false);
            checks.True(!host.GetBreakChecking(), "break checking stays on");
            struct sigaction interrupt {};
            ::sigaction(SIGINT, nullptr, &interrupt);
            checks.True(interrupt.sa_handler == SIG_IGN, "SIGINT is not ignored");
            ClearAndPrint(host, "Working...");
            host.PresentDisplay();
            link.Mark('s');  // the parent looks at the terminal now
            char ignored;
            static_cast<void>(::read(STDIN_FILENO, &ignored, 1));
            link.Report(checks.Result());
            ::raise(SIGTERM);
            link.Report("outlived SIGTERM");
        },
        [&](char, int master, int slave) {
            ::tcgetattr(slave, &during);
            static_cast<void>(::write(master, "\r", 1));
        });
    EXPECT_EQ(run.report, "");
    EXPECT_EQ(during.c_lflag & ECHO, 0u) << "keys are echoed while break checking is off";
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGTERM);
    EXPECT_TRUE(Has(run.output, "\x1b[?25l"));
    EXPECT_TRUE(Has(run.output.substr(run.output.rfind("\x1b[?25l")), "\x1b[?25h")) << "the cursor was not shown again";
}

// Whether the child's key wait took the terminal out of line mode within five seconds.
bool KeyWaitEntered(int slave) {
    termios t{};
    for (int i = 0; i < 5000; ++i) {
        ::tcgetattr(slave, &t);
        if ((t.c_lflag & ICANON) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(HostTerminal, KeyWaitDiscardsTypedKeysAndTakesAWholeSequence) {
    TempDir dir;
    bool waited = false;
    const PtyResult run = RunOnPty(
        {25, 80},
        [&](const ChildLink& link) {
            ChildChecks checks;
            HostPlatform host(At(dir));
            host.SetBreakChecking(false);
            link.Mark('r');  // the parent types ahead
            int queued = 0;
            for (int i = 0; i < 5000 && queued < 3; ++i) {
                ::ioctl(STDIN_FILENO, FIONREAD, &queued);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            checks.Equal(queued, 3, "keys typed ahead");
            link.Mark('w');  // the parent presses a key that sends three bytes
            host.DiscardKeysAndWaitForKey();
            termios after{};
            ::tcgetattr(STDIN_FILENO, &after);
            checks.True((after.c_lflag & ICANON) != 0, "line mode is not back after the wait");
            checks.True((after.c_lflag & ECHO) == 0, "the wait turned echo on");
            link.Mark('k');  // the parent types a line
            char line[16] = {};
            const ssize_t n = ::read(STDIN_FILENO, line, sizeof line);
            checks.True(n == 2 && line[0] == '!',
                        "left in the input: " + std::string(line, n > 0 ? static_cast<std::size_t>(n) : 0));
            host.SetBreakChecking(true);
            ::tcgetattr(STDIN_FILENO, &after);
            checks.True((after.c_lflag & ECHO) != 0, "echo is not back with break checking");
            host.EndProcess(0);
            link.Report(checks.Result());
        },
        [&](char mark, int master, int slave) {
            if (mark == 'r') static_cast<void>(::write(master, "zz\r", 3));
            if (mark == 'w') {
                waited = KeyWaitEntered(slave);
                // The key's bytes come apart, as over a slow line: the tail is still part of the key.
                static_cast<void>(::write(master, "\x1b", 1));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                static_cast<void>(::write(master, "[A", 2));
            }
            if (mark == 'k') static_cast<void>(::write(master, "!\r", 2));
        });
    EXPECT_TRUE(waited) << "the child never entered the key wait";
    EXPECT_EQ(run.report, "");
    EXPECT_TRUE(WIFEXITED(run.status));
}

}  // namespace
}  // namespace sift::platform::posix::test

namespace sift::platform::posix::test {
namespace {

// The hand-back of a signal that ends the process: the cursor at column 1 below the last row in
// use (a number of any width), or at the top-left corner, and a fresh line only below a row.
TEST(HostTerminal, SignalHandsTheCursorBackBelowTheRowInUse) {
    struct Case {
        int row;
        const char* tail;
    };
    for (const Case c :
         {Case{0, "\x1b[1;1H\x1b[?25h"}, Case{7, "\x1b[7;1H\x1b[?25h\r\n"}, Case{123, "\x1b[123;1H\x1b[?25h\r\n"}}) {
        const PtyResult run = RunOnPty({25, 80}, [&](const ChildLink& link) {
            HostTerminal terminal(true, true);
            terminal.TakeSignals();
            terminal.NoteDisplayDrawn(true, c.row);
            ::raise(SIGTERM);
            link.Report("outlived SIGTERM");
        });
        EXPECT_EQ(run.report, "") << c.row;
        const std::string tail = c.tail;
        ASSERT_GE(run.output.size(), tail.size()) << c.row;
        EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail) << c.row;
    }
}

// A signal the program was started with ignored stays ignored while it runs and after; one found
// at its default is handled while the terminal owns the handlers and at its default again after.
// Job control is not taken without a terminal.
TEST(HostTerminal, SignalsFoundIgnoredAreLeftIgnored) {
    const std::string result = InChild([] {
        auto handler = [](int s) {
            struct sigaction now {};
            ::sigaction(s, nullptr, &now);
            return now.sa_handler;
        };
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGHUP, &ignore, nullptr);
        ::sigaction(SIGQUIT, &ignore, nullptr);
        std::string wrong;
        {
            HostTerminal terminal(false, false);
            terminal.TakeSignals();
            for (const int s : {SIGHUP, SIGQUIT}) {
                if (handler(s) != SIG_IGN) wrong += "taken " + std::to_string(s) + "; ";
            }
            for (const int s : {SIGTERM, SIGINT}) {
                if (handler(s) == SIG_DFL || handler(s) == SIG_IGN) wrong += "not taken " + std::to_string(s) + "; ";
            }
            for (const int s : {SIGTSTP, SIGCONT, SIGWINCH}) {
                if (handler(s) != SIG_DFL) wrong += "job control taken " + std::to_string(s) + "; ";
            }
        }
        for (const int s : {SIGHUP, SIGQUIT}) {
            if (handler(s) != SIG_IGN) wrong += "not left ignored " + std::to_string(s) + "; ";
        }
        for (const int s : {SIGTERM, SIGINT}) {
            if (handler(s) != SIG_DFL) wrong += "not given back " + std::to_string(s) + "; ";
        }
        sigset_t blocked;
        ::sigprocmask(SIG_BLOCK, nullptr, &blocked);
        for (const int s : {SIGHUP, SIGTERM, SIGINT}) {
            if (sigismember(&blocked, s) == 1) wrong += "left held " + std::to_string(s) + "; ";
        }
        return wrong.empty() ? std::string("ok") : wrong;
    });
    EXPECT_EQ(result, "ok");
}

// A second terminal while the first owns the handlers takes none of them and gives none back: the
// first's held output is still written by the signal.
TEST(HostTerminal, OnlyTheFirstTerminalOwnsTheHandlers) {
    TempDir dir;
    const std::string out = dir / "log";
    const std::string held = "held by the first\r\n";
    const std::string result = InChild([&] {
        Redirect(out, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
        HostTerminal first(false, false);
        first.TakeSignals();
        first.NotePendingOutput(reinterpret_cast<const std::uint8_t*>(held.data()), held.size());
        {
            HostTerminal second(false, false);
            second.TakeSignals();
            const std::string direct = "written by the second\r\n";
            second.NotePendingOutput(reinterpret_cast<const std::uint8_t*>(direct.data()), 0);
            if (second.WritePendingOutput(reinterpret_cast<const std::uint8_t*>(direct.data()), direct.size()) !=
                static_cast<ssize_t>(direct.size())) {
                return std::string("the second's write");
            }
        }
        ::raise(SIGTERM);
        return std::string("outlived SIGTERM");
    });
    EXPECT_EQ(result, "child ended by signal " + std::to_string(SIGTERM) + "; ");
    EXPECT_EQ(Text(ReadHostFile(out)), "written by the second\r\n" + held);
}

// Standard output that a shell left non-blocking, on a pipe read slowly: every byte arrives, in
// order, also a write larger than what is held and what a close or a seek of handle 1 comes after.
TEST(HostStandardOutput, NonBlockingPipeLosesNothing) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string expected;
    for (int i = 0; i < 4000; ++i) expected += "Dropped line " + std::to_string(i) + "\r\n";
    const std::string large(40 * 1024, 'L');
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[1]);
        ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
        Redirect("/dev/null", STDIN_FILENO, O_RDONLY);
        {
            HostPlatform host;
            host.WriteEachByte(1, AsBytes(expected));
            host.WriteEachByte(1, AsBytes(large));
            host.WriteEachByte(1, AsBytes("before the seek"));
            static_cast<void>(host.SeekFile(1, SeekOrigin::end, 0));
            host.WriteEachByte(1, AsBytes("before the close"));
            static_cast<void>(host.CloseFile(1));
        }
        WriteCoverageProfile();
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string received;
    char chunk[512];
    for (;;) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // slower than the writer
        const ssize_t n = ::read(ends[0], chunk, sizeof chunk);
        if (n <= 0) break;
        received.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(received.size(), expected.size() + large.size() + 31);
    EXPECT_TRUE(received == expected + large + "before the seekbefore the close") << "output lost or out of order";
}

// In the background the terminal is left alone: no modes are taken, and a signal that ends the
// process neither sets modes nor draws the hand-back over the foreground's screen.
TEST(HostTerminal, BackgroundProcessLeavesTheTerminalAlone) {
    const PtyResult run = RunOnPty({25, 80}, [&](const ChildLink& link) {
        const pid_t background = ::fork();
        if (background == 0) {
            ::setpgid(0, 0);
            HostTerminal terminal(true, true);
            terminal.TakeSignals();
            terminal.SetBreakChecking(false);
            terminal.TakeModesIfForeground();
            terminal.NoteDisplayDrawn(true, 3);
            ::raise(SIGTERM);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(background, &status, 0);
        ChildChecks checks;
        checks.True(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM, "the background process outlived SIGTERM");
        termios after{};
        ::tcgetattr(STDIN_FILENO, &after);
        checks.True((after.c_lflag & ECHO) != 0, "the background process turned echo off");
        link.Report(checks.Result());
    });
    EXPECT_EQ(run.report, "");
    EXPECT_FALSE(Has(run.output, "\x1b[?25h")) << "the hand-back was drawn from the background";
}

// A continue (the shell wrote on the terminal meanwhile) and a resize are answered on the program's
// own flow, at its next call, with the whole screen drawn anew.
TEST(HostTerminal, ContinueAndResizeDrawTheScreenAnew) {
    TempDir dir;
    const PtyResult run = RunOnPty(
        {25, 80},
        [&](const ChildLink& link) {
            ChildChecks checks;
            HostPlatform host(At(dir));
            ClearAndPrint(host, "Working...");
            host.PresentDisplay();
            ::raise(SIGCONT);
            checks.True(HostTerminal::EventsPending(), "the continue was not noted");
            host.IdleStep();
            checks.True(!HostTerminal::EventsPending(), "the continue was not answered");
            link.Mark('r');  // the parent resizes the terminal
            for (int i = 0; i < 2000 && !HostTerminal::EventsPending(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            checks.True(HostTerminal::EventsPending(), "the resize was not noted");
            host.IdleStep();
            checks.True(!HostTerminal::EventsPending(), "the resize was not answered");
            host.EndProcess(0);
            link.Report(checks.Result());
        },
        [&](char, int master, int) {
            winsize ws{};
            ws.ws_row = 30;
            ws.ws_col = 100;
            ::ioctl(master, TIOCSWINSZ, &ws);
        });
    EXPECT_EQ(run.report, "");
    std::size_t drawn = 0;
    for (std::size_t at = run.output.find("Working..."); at != std::string::npos;
         at = run.output.find("Working...", at + 1))
        ++drawn;
    EXPECT_EQ(drawn, 3u) << "the screen is drawn once, then anew after the continue and after the resize";
}

// A video mode set as the program's first display call clears the screen too: the display starts
// there. The terminal is handed back once, however often the process is asked to end, and also
// when the machine goes without an end (a run abandoned by an exception).
TEST(HostTerminal, ModeSetStartsTheDisplayAndTheTerminalIsHandedBackOnce) {
    for (const bool ended : {true, false}) {
        TempDir dir;
        const PtyResult run = RunOnPty({25, 80}, [&](const ChildLink& link) {
            {
                HostPlatform host(At(dir));
                VirtualPc& pc = host.Pc();
                Video(pc, 0x0003);
                const std::string text = "Working...";
                for (std::size_t i = 0; i < text.size(); ++i) {
                    pc.WriteByte(pc.VideoBase() + static_cast<std::uint32_t>(2 * i),
                                 static_cast<std::uint8_t>(text[i]));
                }
                Video(pc, 0x0200, 0, 0, 0x0100);
                host.PresentDisplay();
                if (ended) {
                    host.EndProcess(0);
                    host.EndProcess(0);
                }
            }
            link.Report("");
        });
        EXPECT_EQ(run.report, "") << ended;
        EXPECT_TRUE(Has(run.output, "\x1b[1;1HWorking...")) << run.output;
        std::size_t handBacks = 0;
        const std::string handBack = "\x1b[?25h\r\n";  // the hand-back's end; the frame shows the cursor too
        for (std::size_t at = run.output.find(handBack); at != std::string::npos;
             at = run.output.find(handBack, at + 1))
            ++handBacks;
        EXPECT_EQ(handBacks, 1u) << "the terminal is handed back once; ended: " << ended;
    }
}

bool EchoOn() {
    termios t{};
    return ::tcgetattr(STDIN_FILENO, &t) == 0 && (t.c_lflag & ECHO) != 0;
}

// A descriptor with no terminal behind it has no size and no foreground.
TEST(HostTerminal, DescriptorWithoutTerminalHasNoSizeAndNoForeground) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const TerminalSize size = QueryTerminalSize(ends[1]);
    EXPECT_EQ(size.rows, 0);
    EXPECT_EQ(size.columns, 0);
    EXPECT_FALSE(InForegroundOf(ends[1]));
    ::close(ends[0]);
    ::close(ends[1]);
}

// Break checking switched off twice and on once is back as found (SIGINT's action, echo); off
// again after that takes the modes again.
TEST(HostTerminal, BreakCheckingOffTwiceIsBackAsFoundWhenOn) {
    const PtyResult run = RunOnPty({25, 80}, [&](const ChildLink& link) {
        ChildChecks checks;
        HostTerminal terminal(true, true);
        terminal.TakeSignals();
        struct sigaction found {};
        ::sigaction(SIGINT, nullptr, &found);
        terminal.SetBreakChecking(true);
        terminal.SetBreakChecking(false);
        terminal.SetBreakChecking(false);
        checks.True(!EchoOn(), "echo on with break checking off");
        terminal.SetBreakChecking(true);
        struct sigaction interrupt {};
        ::sigaction(SIGINT, nullptr, &interrupt);
        checks.True(interrupt.sa_handler == found.sa_handler && found.sa_handler != SIG_IGN,
                    "SIGINT not back as found");
        checks.True(EchoOn(), "echo not back with break checking on");
        terminal.SetBreakChecking(false);
        checks.True(!EchoOn(), "echo on with break checking off the second time");
        terminal.SetBreakChecking(true);
        checks.True(EchoOn(), "echo not back the second time");
        link.Report(checks.Result());
    });
    EXPECT_EQ(run.report, "");
}

// With only standard output a terminal, a resize is still noted.
TEST(HostTerminal, ResizeIsNotedWithOnlyOutputATerminal) {
    const std::string result = InChild([] {
        Redirect("/dev/null", STDIN_FILENO, O_RDONLY);
        HostTerminal terminal(false, true);
        terminal.TakeSignals();
        ::raise(SIGWINCH);
        return std::string(HostTerminal::TakeEvents().resized ? "" : "the resize was not noted");
    });
    EXPECT_EQ(result, "");
}

// A second terminal while the first owns the handlers leaves the modes alone: echo stays on when
// it switches break checking off, a key wait ends with the modes as before it, and a signal draws
// no hand-back for a display only the second said was drawn.
TEST(HostTerminal, SecondTerminalLeavesTheModesToTheFirst) {
    bool waited = false;
    const PtyResult run = RunOnPty(
        {25, 80},
        [&](const ChildLink& link) {
            ChildChecks checks;
            HostTerminal first(true, true);
            first.TakeSignals();
            HostTerminal second(true, true);
            second.TakeSignals();
            second.SetBreakChecking(false);
            checks.True(EchoOn(), "the second terminal turned echo off");
            second.TakeModesIfForeground();
            checks.True(EchoOn(), "the second terminal took the modes");
            second.NoteDisplayDrawn(true, 4);
            link.Mark('w');
            second.DiscardKeysAndWaitForKey([] {});
            checks.True(EchoOn(), "echo off after the second terminal's key wait");
            link.Report(checks.Result());
            ::raise(SIGTERM);
            link.Report("outlived SIGTERM");
        },
        [&](char, int master, int slave) {
            waited = KeyWaitEntered(slave);
            static_cast<void>(::write(master, "x", 1));
        });
    EXPECT_TRUE(waited) << "the child never entered the key wait";
    EXPECT_EQ(run.report, "");
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGTERM);
    EXPECT_FALSE(Has(run.output, "\x1b[?25h")) << "a hand-back drawn for the second terminal";
}

// Standard output closed: a write gives up at once, and a signal that ends the process with output
// held still ends it.
TEST(HostStandardOutput, ClosedOutputEndsWritesAndTheSignal) {
    const std::string held = "never written";
    const std::string result = InChild([&] {
        ::close(STDOUT_FILENO);
        HostTerminal terminal(false, false);
        terminal.TakeSignals();
        WriteAllIgnoringErrors(STDOUT_FILENO, AsBytes("lost"));
        terminal.NotePendingOutput(reinterpret_cast<const std::uint8_t*>(held.data()), held.size());
        ::raise(SIGTERM);
        return std::string("outlived SIGTERM");
    });
    EXPECT_EQ(result, "child ended by signal " + std::to_string(SIGTERM) + "; ");
}

// Job control as a shell does it: the program is stopped (Ctrl-Z), continued in the background
// ("bg"), and brought back; the shell takes the foreground back before every continue. A stop
// gives the terminal back only in the foreground, and a continue in the background takes no
// modes: they come at the next call in the foreground. SIGTTOU is ignored, so a change of the
// modes from the background would go through and show.
TEST(HostTerminal, StopsAndContinuesInTheBackgroundLeaveTheForegroundsModes) {
    const PtyResult run = RunOnPty({25, 80}, [&](const ChildLink& link) {
        ::signal(SIGTTOU, SIG_IGN);
        int reports[2];
        if (::pipe(reports) != 0) return;
        const pid_t shell = ::getpgrp();
        const pid_t job = ::fork();
        if (job == 0) {
            ::close(reports[0]);
            ::setpgid(0, 0);
            ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
            ChildChecks checks;
            HostTerminal terminal(true, true);
            terminal.TakeSignals();
            ::raise(SIGTSTP);  // without the program's modes
            checks.True(HostTerminal::TakeEvents().continued, "the first continue was not noted");
            checks.True(EchoOn(), "a stop without modes changed echo");
            ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
            terminal.SetBreakChecking(false);
            checks.True(!EchoOn(), "echo on with break checking off");
            ::tcsetpgrp(STDIN_FILENO, shell);
            ::raise(SIGTSTP);  // with the modes in force, in the background
            checks.True(!EchoOn(), "a stop in the background gave the modes back");
            ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
            ::raise(SIGTSTP);  // in the foreground, continued in the background
            checks.True(EchoOn(), "the modes were taken again in the background");
            ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
            terminal.TakeModesIfForeground();
            checks.True(!EchoOn(), "the modes were not taken again in the foreground");
            ::tcsetpgrp(STDIN_FILENO, shell);
            terminal.SetBreakChecking(true);  // in the background: the modes are the foreground's
            checks.True(!EchoOn(), "the modes were given back from the background");
            static_cast<void>(::write(reports[1], checks.Result().data(), checks.Result().size()));
            WriteCoverageProfile();
            ::_exit(0);
        }
        ::close(reports[1]);
        int status = 0;
        int stops = 0;
        while (::waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) {
            ++stops;
            ::tcsetpgrp(STDIN_FILENO, shell);
            ::kill(job, SIGCONT);
        }
        char chunk[512];
        const ssize_t n = ::read(reports[0], chunk, sizeof chunk);
        ChildChecks checks;
        checks.Equal(stops, 3, "stops");
        checks.True(WIFEXITED(status), "the job did not end normally");
        link.Report(checks.Result() + std::string(chunk, n > 0 ? static_cast<std::size_t>(n) : 0));
    });
    EXPECT_EQ(run.report, "");
}

// The suspend key at the key wait stops the job as the terminal would, with the terminal given back
// first; continued in the foreground, the wait takes its modes again and goes on, and Ctrl-C is its
// key.
TEST(HostTerminal, SuspendKeyStopsTheKeyWaitWhichGoesOnWhenContinued) {
    const PtyResult run = RunOnPty(
        {25, 80},
        [&](const ChildLink& link) {
            ::signal(SIGTTOU, SIG_IGN);
            int reports[2];
            if (::pipe(reports) != 0) return;
            const pid_t job = ::fork();
            if (job == 0) {
                ::close(reports[0]);
                ::setpgid(0, 0);
                ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
                ChildChecks checks;
                HostTerminal terminal(true, true);
                terminal.TakeSignals();
                terminal.SetBreakChecking(false);
                terminal.DiscardKeysAndWaitForKey([] {});
                checks.True(HostTerminal::TakeEvents().continued, "the continue was not noted");
                checks.True(!EchoOn(), "the wait did not put back the program's modes");
                static_cast<void>(::write(reports[1], checks.Result().data(), checks.Result().size()));
                WriteCoverageProfile();
                ::_exit(0);
            }
            ::close(reports[1]);
            ChildChecks checks;
            checks.True(KeyWaitEntered(STDIN_FILENO), "the job never entered the key wait");
            link.Mark('z');
            int status = 0;
            const bool stopped = ::waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status);
            checks.True(stopped, "the suspend key did not stop the job");
            termios given{};
            ::tcgetattr(STDIN_FILENO, &given);
            checks.True((given.c_lflag & (ECHO | ICANON)) == (ECHO | ICANON),
                        "the terminal was not given back before the stop");
            if (stopped) {
                ::tcsetpgrp(STDIN_FILENO, job);
                ::kill(job, SIGCONT);
                checks.True(KeyWaitEntered(STDIN_FILENO), "the wait did not take its modes again");
                link.Mark('c');
                checks.True(::waitpid(job, &status, 0) == job && WIFEXITED(status), "Ctrl-C did not end the wait");
            }
            char chunk[512];
            const ssize_t n = ::read(reports[0], chunk, sizeof chunk);
            link.Report(checks.Result() + std::string(chunk, n > 0 ? static_cast<std::size_t>(n) : 0));
        },
        [&](char mark, int master, int) {
            if (mark == 'z') static_cast<void>(::write(master, "\x1a", 1));
            if (mark == 'c') static_cast<void>(::write(master, "\x03", 1));
        });
    EXPECT_EQ(run.report, "");
}

// A key wait with break checking still on (the modes not yet taken) reads a UTF-8 character whole,
// its bytes apart, and leaves echo and line mode as they were.
TEST(HostTerminal, KeyWaitReadsAWholeCharacterWithTheModesAsFound) {
    bool waited = false;
    const PtyResult run = RunOnPty(
        {25, 80},
        [&](const ChildLink& link) {
            ChildChecks checks;
            HostTerminal terminal(true, true);
            terminal.TakeSignals();
            link.Mark('w');
            terminal.DiscardKeysAndWaitForKey([] {});
            checks.True(EchoOn(), "echo off after the key wait");
            link.Mark('k');
            char line[16] = {};
            const ssize_t n = ::read(STDIN_FILENO, line, sizeof line);
            checks.True(n == 2 && line[0] == '!',
                        "left in the input: " + std::string(line, n > 0 ? static_cast<std::size_t>(n) : 0));
            link.Report(checks.Result());
        },
        [&](char mark, int master, int slave) {
            if (mark == 'w') {
                waited = KeyWaitEntered(slave);
                static_cast<void>(::write(master, "\xc3", 1));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                static_cast<void>(::write(master, "\xa9", 1));
            }
            if (mark == 'k') static_cast<void>(::write(master, "!\r", 2));
        });
    EXPECT_TRUE(waited) << "the child never entered the key wait";
    EXPECT_EQ(run.report, "");
}

}  // namespace
}  // namespace sift::platform::posix::test
