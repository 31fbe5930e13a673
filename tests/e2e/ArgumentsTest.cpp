// The command line of the built program: --help and --version answer, anything else is refused
// with exit code 2, and in every case the directory and the terminal are left exactly as they were.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "E2eSupport.h"

namespace {

using namespace sift::e2e;

constexpr char kVersionLine[] = "sift_nl " SIFT_NL_VERSION "\n";

enum class Answer { help, version, refusal };

struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
    Answer answer;
    const char* refused;  // the argument the refusal names, as it shows it
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

const ArgumentCase kCases[] = {
    {"LongHelp", {"--help"}, Answer::help, nullptr},
    {"ShortHelp", {"-h"}, Answer::help, nullptr},
    {"Version", {"--version"}, Answer::version, nullptr},
    {"ShortVersion", {"-V"}, Answer::version, nullptr},
    {"LowerCaseShortVersion", {"-v"}, Answer::refusal, "-v"},
    {"UnknownOption", {"--verbose"}, Answer::refusal, "--verbose"},
    {"FileNameOfAnotherNodelist", {"NODELIST.122"}, Answer::refusal, "NODELIST.122"},
    {"FileNameOfTheInput", {"nodelist.199"}, Answer::refusal, "nodelist.199"},
    {"EmptyArgument", {""}, Answer::refusal, ""},
    {"HelpWithMore", {"--help", "nodelist.199"}, Answer::refusal, "nodelist.199"},
    {"ControlBytesStayOnOneLine", {"a\nb\x1b[2J"}, Answer::refusal, "a?b?[2J"},
    {"DeleteAndOtherControlBytesMasked",
     {"\x7f"
      "a\x01\tb\x7f"
      "c\r"},
     Answer::refusal,
     "?a??b?c?"},
};

// A directory as a run in it must find it: a nodelist and an old output, dated in the past so that
// any write would show in the times, and an inotify watch that sees any file opened or made there.
class Workplace {
public:
    Workplace() {
        WriteFile(dir_.Path() / "nodelist.199", kInput);
        WriteFile(dir_.Path() / "nodelist.out", kOldOutput);
        WriteFile(dir_.Path() / "NODELIST.122", kInput);
        const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
        for (const char* name : {"nodelist.199", "nodelist.out", "NODELIST.122"})
            fs::last_write_time(dir_.Path() / name, past);
        for (const auto& entry : fs::directory_iterator(dir_.Path()))
            before_[entry.path().filename().string()] = Ticks(entry);
        watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(watch_, 0);
        EXPECT_GE(inotify_add_watch(watch_, dir_.Path().c_str(), IN_ALL_EVENTS), 0);
    }
    ~Workplace() { close(watch_); }
    Workplace(const Workplace&) = delete;
    Workplace& operator=(const Workplace&) = delete;

    [[nodiscard]] const fs::path& Path() const { return dir_.Path(); }

    // A file's modification time in the clock's ticks, to compare and to show.
    static long long Ticks(const fs::directory_entry& entry) {
        return static_cast<long long>(fs::last_write_time(entry).time_since_epoch().count());
    }

    // Fails the test on any event the watch saw, then on any file changed, added or gone.
    void ExpectUntouched() const {
        alignas(inotify_event) char events[4096];
        const ssize_t got = read(watch_, events, sizeof events);
        std::vector<std::string> seen;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            seen.push_back(std::string(event->len ? event->name : ".") + " mask " + std::to_string(event->mask));
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        EXPECT_TRUE(seen.empty()) << "the directory was used: " << testing::PrintToString(seen);

        std::map<std::string, long long> after;
        for (const auto& entry : fs::directory_iterator(dir_.Path()))
            after[entry.path().filename().string()] = Ticks(entry);
        EXPECT_EQ(after, before_) << "a file was made, removed or written";
        EXPECT_EQ(ReadFile(dir_.Path() / "nodelist.199"), kInput);
        EXPECT_EQ(ReadFile(dir_.Path() / "nodelist.out"), kOldOutput);
    }

private:
    static constexpr char kInput[] = "keep\r\nVOXLE drop\r\n";
    static constexpr char kOldOutput[] = "an old output\r\n";
    TempDir dir_;
    std::map<std::string, long long> before_;
    int watch_ = -1;
};

std::vector<char*> ArgumentVector(const std::vector<std::string>& arguments) {
    static std::string program = SIFT_NL_BINARY;
    std::vector<char*> argv{program.data()};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

int WaitFor(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The program in `dir` with standard output and error to files kept elsewhere, input from /dev/null.
Outcome RunRedirected(const fs::path& dir, const std::vector<std::string>& arguments) {
    TempDir streams;
    const fs::path outPath = streams.Path() / "out";
    const fs::path errPath = streams.Path() / "err";
    std::vector<char*> argv = ArgumentVector(arguments);
    const pid_t child = fork();
    if (child == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
        LimitFileSize(dir);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Outcome o;
    o.exitCode = WaitFor(child);
    o.out = ReadFile(outPath);
    o.err = ReadFile(errPath);
    return o;
}

// The program in `dir` on a pseudo-terminal of 80 x 24 as its standard input, output and error:
// everything it wrote there, and whether the terminal's modes were the same afterwards.
struct TerminalOutcome {
    int exitCode = -1;
    std::string screen;
    bool modesKept = false;
};

TerminalOutcome RunOnTerminal(const fs::path& dir, const std::vector<std::string>& arguments) {
    std::vector<char*> argv = ArgumentVector(arguments);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    // The modes the terminal starts in are set here, so that a change the program made before the
    // first look could not pass for the start.
    termios before{};
    cfmakeraw(&before);
    before.c_iflag |= ICRNL;
    before.c_oflag |= OPOST | ONLCR;
    before.c_lflag |= ECHO | ICANON | ISIG;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, &before, &size);
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        LimitFileSize(dir);
        execv(argv[0], argv.data());
        _exit(127);
    }
    TerminalOutcome o;
    if (child < 0) return o;
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO once the child and its terminal are gone
        o.screen.append(buffer, static_cast<std::size_t>(got));
    }
    termios after{};
    o.modesKept = tcgetattr(master, &after) == 0 && before.c_lflag == after.c_lflag &&
                  before.c_iflag == after.c_iflag && before.c_oflag == after.c_oflag;
    o.exitCode = WaitFor(child);
    close(master);
    return o;
}

std::string WithTerminalLineEnds(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        if (c == '\n') shown += '\r';
        shown += c;
    }
    return shown;
}

class Arguments : public testing::TestWithParam<ArgumentCase> {
protected:
    // --help's text as the program gives it, for the cases that show it.
    static std::string HelpText() {
        Workplace place;
        return RunRedirected(place.Path(), {"--help"}).out;
    }
};

TEST_P(Arguments, AnswerOrRefuseAndLeaveTheDirectoryAlone) {
    const ArgumentCase& c = GetParam();
    const std::string help = HelpText();
    Workplace place;
    const Outcome o = RunRedirected(place.Path(), c.arguments);
    place.ExpectUntouched();

    if (c.answer == Answer::refusal) {
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_EQ(o.out, "");
        const std::string named = std::string("'") + c.refused + "'";
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(o.err.back(), '\n');
        EXPECT_NE(o.err.find(named), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("--help"), std::string::npos) << o.err;
    } else {
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.out, c.answer == Answer::help ? help : kVersionLine);
        EXPECT_EQ(o.err, "");
    }
}

TEST_P(Arguments, OnATerminalShowOnlyTheirText) {
    const ArgumentCase& c = GetParam();
    const Outcome redirected = [&] {
        Workplace place;
        return RunRedirected(place.Path(), c.arguments);
    }();
    Workplace place;
    const TerminalOutcome t = RunOnTerminal(place.Path(), c.arguments);
    place.ExpectUntouched();
    EXPECT_EQ(t.exitCode, redirected.exitCode);
    EXPECT_EQ(t.screen.find('\x1b'), std::string::npos) << "an escape sequence reached the terminal";
    EXPECT_EQ(t.screen, WithTerminalLineEnds(redirected.out + redirected.err));
    EXPECT_TRUE(t.modesKept);
}

INSTANTIATE_TEST_SUITE_P(Binary, Arguments, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ArgumentCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(Arguments, HelpSaysWhatTheProgramDoesAndWhereTheManualIs) {
    Workplace place;
    const Outcome o = RunRedirected(place.Path(), {"--help"});
    EXPECT_EQ(o.out.rfind("Usage: sift_nl", 0), 0u) << o.out;
    for (const char* needed : {"nodelist.199", "nodelist.out", "VOXLE", "Exit status", "53", "2 for", "man sift_nl"}) {
        EXPECT_NE(o.out.find(needed), std::string::npos) << "no " << needed << " in:\n" << o.out;
    }
    std::size_t widest = 0;
    for (std::size_t start = 0, end; (end = o.out.find('\n', start)) != std::string::npos; start = end + 1) {
        widest = std::max(widest, end - start);
    }
    EXPECT_LE(widest, 79u) << "a help line is wider than a terminal";
}

// --version and --help tell a script when their text was lost.
TEST(Arguments, AnAnswerStandardOutputCannotTakeFails) {
    for (const char* option : {"--version", "--help"}) {
        TempDir dir;
        const int code = RunShell(dir.Path(), kBinary + " " + option + " > /dev/full 2> err");
        EXPECT_EQ(code, 1) << option;
        EXPECT_NE(ReadFile(dir.Path() / "err"), "") << option;
    }
}

}  // namespace
