// Inputs chosen to hurt, met by the built program on real files: random bytes, a file without any
// line end, millions of empty lines, lines at the sizes where the reader changes its ways, and a
// file that grows or shrinks while it is being read.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <random>
#include <thread>

#include "E2eSupport.h"

namespace {

using namespace sift::e2e;

// --- Inputs the program reads to the end.

struct ReadCase {
    const char* name;
    std::string (*make)();
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadsWhole : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadsWhole, AgreesWithTheModel) { ExpectFiltered(GetParam().make()); }

std::string RandomBytes(bool withEndMark) {
    std::mt19937 random(199);
    std::string bytes(1 << 20, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
        if (!withEndMark && c == '\x1A') c = 'Z';
    }
    return bytes;
}

// Lines of each length where the staging area fills or the 512-byte blocks meet, each plain and
// with the key laid across the staging area's edge; the CR LF of the 511-byte line straddles the
// first block boundary of its run.
std::string LinesAtStagingSizes() {
    std::string input;
    for (const std::size_t length : {255u, 256u, 511u, 512u, 513u}) {
        input += std::string(length, 'n') + "\r\n";
        std::string keyed(length, 'k');
        keyed.replace(252, 5, "VoxLe");
        input += keyed + "\r\n";
    }
    return input + std::string(511, 'e') + "\r\n";
}

// Each byte that stops a line as the last byte of a 512-byte block, the line going on in the next
// block, which the program's read-ahead already holds (and a NUL at the read-ahead's own edge); the
// end mark last, with lines behind it that are never read.
std::string LineStopsAtBlockEnds() {
    std::string input;
    auto stopAt = [&input](std::size_t at, char stop) {
        while (input.size() + 100 < at) input += "Node," + std::to_string(input.size()) + ",Some_BBS\r\n";
        input += std::string(at - input.size(), 's') + stop + "the line goes on\r\n";
    };
    stopAt(511, '\r');
    stopAt(3 * 512 - 1, '\n');
    stopAt(5 * 512 - 1, '\0');
    stopAt(64 * 1024 - 1, '\0');
    stopAt(66 * 1024 - 1, '\x1A');
    while (input.size() < 70'000) input += "never read\r\n";
    return input;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadsWhole,
                         testing::Values(ReadCase{"random_bytes", [] { return RandomBytes(true); }},
                                         ReadCase{"random_bytes_without_end_mark", [] { return RandomBytes(false); }},
                                         ReadCase{"small_file_without_line_end",
                                                  [] { return std::string("Node,1,No_End,Somewhere"); }},
                                         ReadCase{"long_file_without_line_end", [] { return std::string(9'999, 'x'); }},
                                         ReadCase{"lines_at_staging_sizes", LinesAtStagingSizes},
                                         ReadCase{"line_stops_at_block_ends", LineStopsAtBlockEnds}),
                         [](const testing::TestParamInfo<ReadCase>& p) { return std::string(p.param.name); });

TEST(HostileInputs, TwoMillionEmptyLinesAreCounted) {
    std::string input;
    input.reserve(3'000'000);
    for (int i = 0; i < 1'000'000; ++i) input += "\r\n\r";  // CR LF, then a lone CR
    TempDir dir;
    WriteFile(dir.Path() / "nodelist.199", input);
    const RunOutcome r = RunIn(dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stdoutText, "Working...\r\nRead 2000000 lines, wrote 2000000 lines, dropped 0 lines.\r\n");
    std::string output;
    for (int i = 0; i < 2'000'000; ++i) output += "\r\n";
    EXPECT_TRUE(r.output == output);
}

// A line with no end, longer than the string store can hold beside the piece it grows from: the
// run stops where the line is read, with the report on screen and its number as the exit code, and
// nodelist.out holds the lines before it.
TEST(HostileInputs, LineBeyondTheStoreEndsTheRun) {
    const std::string before = "Node,1\r\nvoxle\r\nNode,3\r\n";
    TempDir dir;
    WriteFile(dir.Path() / "nodelist.199", before + std::string(40'001, 'x'));
    const RunOutcome r = RunIn(dir.Path());
    EXPECT_EQ(r.exitCode, 14);
    EXPECT_EQ(r.stdoutText,
              "Working...\r\nDropped line 2\r\n\r\nOut of string space in module SIFT_NL  at address 0B2E:006B\r\n");
    EXPECT_EQ(r.output, "Node,1\r\nNode,3\r\n");
}

// Long lines right after other lines, at the store's limit, each ended four ways: by CR LF, by a
// lone CR, by the end of the file, and by a CR LF split across a 512-byte block boundary (a leading
// line puts the CR last in its block). Every run is the model's to the byte, error 14 and its place
// included; the first two pairs are also checked against their sums worked by hand (60,170 bytes
// for texts): 246 + 29,839 + 30,086 = 60,171 does not fit, 604 + 29,584 + 29,840 = 60,028 does.
std::string AfterAnother(std::size_t previous, std::size_t length, int ending) {
    std::string pair = std::string(previous, 'p') + "\r\n" + std::string(length, 'n');
    switch (ending) {
        case 0: return pair + "\r\nvoxle\r\nz\r\n";
        case 1: return pair + "\rvoxle\rz\r";
        case 2: return pair;
        default: return std::string((1021 - pair.size() % 512) % 512, 'l') + "\r\n" + pair + "\r\nvoxle\r\nz\r\n";
    }
}

TEST(HostileInputs, LongLineAfterAnotherAtTheLimit) {
    for (int ending = 0; ending < 4; ++ending) {
        TempDir dir;
        WriteFile(dir.Path() / "nodelist.199", AfterAnother(242, 30'081, ending));
        const RunOutcome tooMuch = RunIn(dir.Path());
        EXPECT_EQ(tooMuch.exitCode, 14) << "ending " << ending;
        EXPECT_EQ(tooMuch.stdoutText,
                  "Working...\r\n\r\nOut of string space in module SIFT_NL  at address 0B2E:006B\r\n")
            << "ending " << ending;
        const std::string kept = std::string(242, 'p') + "\r\n";
        ASSERT_TRUE(tooMuch.output.has_value());
        EXPECT_TRUE(tooMuch.output->ends_with(kept) && tooMuch.output->size() <= kept.size() + 512)
            << "ending " << ending;

        WriteFile(dir.Path() / "nodelist.199", AfterAnother(600, 29'835, ending));
        const RunOutcome fits = RunIn(dir.Path());
        EXPECT_EQ(fits.exitCode, 0) << "ending " << ending;
        ASSERT_TRUE(fits.output.has_value());
        EXPECT_NE(fits.output->find(std::string(600, 'p') + "\r\n" + std::string(29'835, 'n') + "\r\n"),
                  std::string::npos)
            << "ending " << ending;
    }
    const std::pair<std::size_t, std::size_t> pairs[] = {
        {241, 30'081}, {243, 30'081}, {242, 30'080}, {242, 30'082}, {599, 29'835},    {601, 29'835},    {600, 29'834},
        {600, 29'836}, {0, 30'081},   {0, 30'082},   {0, 30'090},   {30'081, 15'045}, {30'081, 15'046},
    };
    for (const auto& [previous, length] : pairs) {
        for (int ending = 0; ending < 4; ++ending) {
            SCOPED_TRACE(std::to_string(previous) + " then " + std::to_string(length) + ", ending " +
                         std::to_string(ending));
            ExpectFiltered(AfterAnother(previous, length, ending));
        }
    }
}

// --- A file changed while it is read.
//
// The run's messages go to a FIFO that the test does not read at first. Every other line of the
// input holds the key, so the program soon fills the FIFO and waits in its write, well before the
// end of the file; the file is changed while it waits, and then the FIFO is drained. Where the
// program stood when the file changed depends on its buffers, so for a change below its position
// the check is that the run is that of some prefix of the file.

std::string ChangingInput(int lines) {
    std::string input;
    for (int i = 1; i <= lines; ++i) {
        input += "Node," + std::to_string(i) + (i % 2 == 0 ? ",VoXlE_BBS" : ",Some_BBS") + ",Some_Town,1-555-0100\r\n";
    }
    return input;
}

struct ChangeCase {
    const char* name;
    void (*change)(const fs::path& input, const std::string& bytes);
    std::string (*readable)(const std::string& bytes);  // what the run must read, or nullptr: some prefix
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ChangedWhileRead : public testing::TestWithParam<ChangeCase> {};

// Waits until the FIFO is full, which means the program is waiting to write to it: no more room
// for a write that must go in whole, and nothing taken for a while.
bool WaitUntilFull(int fd) {
    const int nearlyFull = ::fcntl(fd, F_GETPIPE_SZ) - PIPE_BUF;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int last = -1;
    int stableFor = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        int held = 0;
        if (::ioctl(fd, FIONREAD, &held) != 0) return false;
        stableFor = held == last ? stableFor + 1 : 0;
        last = held;
        if (held >= nearlyFull && stableFor >= 10) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string Drain(int fd) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// The number of lines the summary says were read, or -1 when there is no summary.
long long LinesRead(const std::string& messages) {
    const std::size_t at = messages.rfind("Read ");
    return at == std::string::npos ? -1 : std::stoll(messages.substr(at + 5));
}

// True when the run is that of some prefix of `bytes` (which holds CR LF lines only): the summary
// fixes the last line read, and that line may have been cut anywhere.
bool IsRunOfAPrefix(const RunOutcome& r, const std::string& bytes) {
    const long long read = LinesRead(r.stdoutText);
    if (read < 0 || !r.output) return false;
    if (read == 0) return Model("").messages == r.stdoutText && r.output == "";
    std::size_t lineStart = 0;
    for (long long i = 1; i < read; ++i) {
        const std::size_t end = bytes.find("\r\n", lineStart);
        if (end == std::string::npos) return false;
        lineStart = end + 2;
    }
    const std::size_t lineEnd = std::min(bytes.find("\r\n", lineStart), bytes.size() - 2) + 2;
    for (std::size_t n = lineStart + 1; n <= lineEnd; ++n) {
        const Expected e = Model(bytes.substr(0, n));
        if (e.messages == r.stdoutText && e.output == r.output) return true;
    }
    return false;
}

TEST_P(ChangedWhileRead, EndsWithTheRunOfWhatWasThere) {
    const ChangeCase& c = GetParam();
    TempDir dir;
    const fs::path input = dir.Path() / "nodelist.199";
    const std::string original = ChangingInput(200'000);
    WriteFile(input, original);
    ASSERT_EQ(::mkfifo((dir.Path() / ".messages").c_str(), 0600), 0);

    int exitCode = -1;
    std::thread run(
        [&] { exitCode = RunShell(dir.Path(), "timeout 120 " + kBinary + " > .messages 2> .stderr < /dev/null"); });
    const int fd = ::open((dir.Path() / ".messages").c_str(), O_RDONLY);
    if (fd < 0) {
        run.detach();  // its shell waits for a reader that never comes
        FAIL() << "cannot open the FIFO: " << std::strerror(errno);
    }
    const bool waiting = WaitUntilFull(fd);
    if (waiting) c.change(input, original);
    RunOutcome r;
    r.stdoutText = Drain(fd);
    ::close(fd);
    run.join();
    r.exitCode = exitCode;
    if (fs::is_regular_file(dir.Path() / "nodelist.out")) r.output = ReadFile(dir.Path() / "nodelist.out");

    ASSERT_TRUE(waiting) << "the program never filled the FIFO; it ended with " << r.exitCode;
    EXPECT_EQ(r.exitCode, 0) << "124 means it hung";
    ASSERT_TRUE(r.output.has_value());
    if (c.readable != nullptr) {
        const Expected e = Model(c.readable(original));
        EXPECT_EQ(r.stdoutText, e.messages);
        EXPECT_TRUE(r.output == e.output) << "nodelist.out differs from the model";
    } else {
        EXPECT_TRUE(IsRunOfAPrefix(r, original))
            << "not the run of a prefix of the input: "
            << r.stdoutText.substr(r.stdoutText.size() - std::min<std::size_t>(r.stdoutText.size(), 200));
    }
}

// Past the program's position: half of the file, cut in the middle of a line.
std::size_t HalfCut(const std::string& bytes) { return bytes.find("\r\n", bytes.size() / 2) + 9; }
const std::string kAppended = ChangingInput(1000) + "Node,last,without an end";

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedWhileRead,
    testing::Values(ChangeCase{"appended_to",
                               [](const fs::path& p, const std::string&) {
                                   std::ofstream(p, std::ios::binary | std::ios::app) << kAppended;
                               },
                               [](const std::string& bytes) { return bytes + kAppended; }},
                    ChangeCase{"cut_past_the_position",
                               [](const fs::path& p, const std::string& bytes) { fs::resize_file(p, HalfCut(bytes)); },
                               [](const std::string& bytes) { return bytes.substr(0, HalfCut(bytes)); }},
                    ChangeCase{"cut_to_nothing", [](const fs::path& p, const std::string&) { fs::resize_file(p, 0); },
                               nullptr},
                    ChangeCase{"cut_and_refilled",
                               [](const fs::path& p, const std::string& bytes) {
                                   fs::resize_file(p, 0);
                                   std::ofstream(p, std::ios::binary | std::ios::app) << bytes.substr(0, 100'000);
                               },
                               nullptr}),
    [](const testing::TestParamInfo<ChangeCase>& p) { return std::string(p.param.name); });

}  // namespace
