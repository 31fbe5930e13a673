// The bulk line engine against the line-by-line loop on the POSIX machine: the whole program run on
// real files both ways must leave the same nodelist.out, write the same messages and end with the
// same code. Here the engine meets the host's read-ahead (the next DOS block at hand inside a
// read-ahead block, none at its end), its lending of held output to the input's buffer and its
// write-behind, which the simulated machine does not have.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "lifecycle/Lifecycle.h"
#include "support/RunWays.h"

namespace sift::platform::posix::test {
namespace {

constexpr std::size_t kBlock = 512;                              // a DOS read or write
constexpr std::size_t kShortAhead = HostFiles::kShortReadAhead;  // a short file's read-ahead block
constexpr std::size_t kLongAhead = HostFiles::kBufferSize;       // a longer file's
static_assert(HostFiles::kShortFile >= 100'000 && HostFiles::kShortFile < 600'000,
              "the short inputs here are read ahead in short blocks, the long ones in whole buffers");
constexpr std::size_t kShortInput = kShortAhead + 8 * kBlock + 123;
constexpr std::size_t kLongInput = 600'000;

struct Ran {
    int exitCode = -1;
    std::string messages;
    std::string output;
    std::string failure;  // what went wrong in the child, if anything
};

// The program on `input` in a directory of its own, standard output to a file, with the bulk line
// engine on or off; in a child, so that the run's process-wide state goes with it.
Ran RunOneWay(const TempDir& dir, const std::string& name, const std::string& input, bool bulk) {
    const std::string root = dir / name;
    std::filesystem::create_directory(root);
    WriteHostFile(root + "/nodelist.199", input);
    // An older and longer output, which the run must cut.
    WriteHostFile(root + "/nodelist.out", std::string(input.size() / 2 + 1000, 'o'));
    const std::string messages = root + "/messages";
    Ran ran;
    ran.failure = InChild([&] {
        // Whatever the engine does wrong, it cannot fill the disk.
        const rlimit limit{8u << 20, 8u << 20};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
        const int out = ::open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (out < 0 || none < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(none, STDIN_FILENO) < 0) {
            return std::string("no standard streams");
        }
        int code = -1;
        {
            HostPlatform host(HostOptions{.rootDirectory = root, .signalsAtOnce = true, .endsTheProcess = false});
            Program program(host);
            sift::test::SetUpRun(program, {.engine = sift::test::EngineOf(bulk)});
            code = StartUp(program);
        }
        const std::string text = std::to_string(code);
        const int status = ::open((root + "/status").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (status < 0 || ::write(status, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            return std::string("no status written");
        }
        ::close(status);
        return std::string();
    });
    const std::string status = Text(ReadHostFile(root + "/status"));
    if (!status.empty()) ran.exitCode = std::stoi(status);
    ran.messages = Text(ReadHostFile(messages));
    ran.output = Text(ReadHostFile(root + "/nodelist.out"));
    return ran;
}

// Where two texts first differ, as a place and the bytes around it.
std::string FirstDifference(const std::string& a, const std::string& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    auto around = [at](const std::string& s) {
        std::string shown;
        for (std::size_t i = at >= 8 ? at - 8 : 0; i < s.size() && i < at + 8; ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : std::string(hex);
        }
        return shown;
    };
    return "first difference at byte " + std::to_string(at) + " of " + std::to_string(a.size()) + " and " +
           std::to_string(b.size()) + ": \"" + around(a) + "\" against \"" + around(b) + "\"";
}

// --- The inputs ----------------------------------------------------------------------------------

// Ordinary nodelist lines from `seed`, some of them dropped, until the text holds `size` bytes.
void AddFiller(std::string& s, std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    while (s.size() < size) {
        std::string line = ",1" + std::to_string(random() % 1000) + ",Some_BBS,Town," + std::to_string(s.size());
        if (random() % 9 == 0) line += ",voxle";
        line += std::string(random() % 60, 'a' + static_cast<char>(random() % 26));
        s += line + "\r\n";
    }
}

// `piece` with its first byte at `at`, among ordinary lines, the whole `size` bytes long. With
// `startsLine` the line before it ends at `at`; otherwise the piece goes on a line begun before.
std::string PieceAt(std::size_t at, const std::string& piece, bool startsLine, std::size_t size, unsigned seed = 7) {
    std::string s;
    AddFiller(s, at > 300 ? at - 300 : 0, seed);
    if (s.size() > at - 100) s.resize(0);
    s += "1:2/3,";
    if (startsLine) {
        s += std::string(at - 2 - s.size(), 'p') + "\r\n";
    } else {
        s += std::string(at - s.size(), 'q');
    }
    s += piece;
    AddFiller(s, size, seed + 1);
    return s;
}

struct EdgeCase {
    std::string what;
    std::function<std::string()> input;
    bool reachesTheSummary = true;
    std::size_t at = 0;  // where `byte` stands in the input, when `placed`
    char byte = 0;
    bool placed = false;
};
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.what; }

// CR, LF, NUL and 0x1A as the last and the first byte of a DOS block inside a read-ahead block
// (the next block at hand) and of a read-ahead block (the next one not read yet), in the middle of
// a line, ending one and starting one; a CR at a block's end is also the CR of a CR LF across it.
std::vector<EdgeCase> ByteAtEdgeCases() {
    struct Edge {
        const char* name;
        std::size_t at;  // the block's first byte
        std::size_t size;
    };
    const Edge edges[] = {
        {"Dos", kBlock, kShortInput},
        {"DosDeeper", 9 * kBlock, kShortInput},
        {"ShortAhead", kShortAhead, kShortInput},
        {"DosInLongAhead", kShortAhead, kLongInput},  // a DOS edge where a longer file's buffer holds on
        {"LongAhead", kLongAhead, kLongInput},
        {"DosAfterRefill", kLongAhead + kBlock, kLongInput},
    };
    struct Byte {
        const char* name;
        char value;
    };
    const Byte bytes[] = {{"Cr", '\r'}, {"Lf", '\n'}, {"Nul", '\0'}, {"EndMark", '\x1A'}};
    std::vector<EdgeCase> cases;
    for (const Edge& e : edges) {
        for (const Byte& b : bytes) {
            const std::string x(1, b.value);
            const std::string name = std::string(b.name) + "At" + e.name;
            const std::size_t at = e.at;
            const std::size_t size = e.size;
            for (const std::size_t place : {at - 1, at}) {
                const std::string where = place == at ? "First" : "Last";
                const std::string shapes[][2] = {
                    {"InLine", "the line goes on\r\n"}, {"EndsLine", "\r\n"}, {"StartsLine", "a line\r\n"}};
                for (const auto& shape : shapes) {
                    const bool starts = shape[0] == "StartsLine";
                    const std::string piece = x + shape[1];
                    cases.push_back({name + where + shape[0], [=] { return PieceAt(place, piece, starts, size); }, true,
                                     place, b.value, true});
                }
            }
            // The byte right after a CR that ends a block, and a CR LF around the edge.
            cases.push_back({name + "AfterCrAtEnd", [=] { return PieceAt(at - 1, "\r" + x + "more\r\n", false, size); },
                             true, at, b.value, true});
        }
    }
    return cases;
}

// Lines longer than a DOS block, across DOS blocks and read-ahead blocks, with and without the key,
// some with a line stop near an edge; a line at the engine's limit and one past it across the
// read-ahead's edge; one the store cannot hold.
std::vector<EdgeCase> LongLineCases() {
    std::vector<EdgeCase> cases;
    cases.push_back({"LongLinesAcrossBlocks", [] {
                         std::string s;
                         const std::size_t lengths[] = {510,  511,  512,  513,  700, 1021, 1022,
                                                        1023, 1024, 1500, 2000, 255, 256};
                         std::mt19937 random(3);
                         for (std::size_t i = 0; s.size() < kShortInput; ++i) {
                             std::string text(lengths[i % std::size(lengths)], 'a' + static_cast<char>(i % 26));
                             if (i % 7 == 3) text.replace(text.size() / 2, 5, "VoXlE");
                             if (i % 11 == 5) text[random() % text.size()] = "\r\n\0\x1A"[i % 3];  // not the end mark
                             s += text + "\r\n";
                             AddFiller(s, s.size() + random() % 1500, static_cast<unsigned>(i));
                         }
                         return s;
                     }});
    cases.push_back({"LongLinesInLongInput", [] {
                         std::string s;
                         std::mt19937 random(4);
                         while (s.size() < kLongInput) {
                             s += std::string(400 + random() % 3000, 'L') + (random() % 5 == 0 ? "voxle" : "") + "\r\n";
                             AddFiller(s, s.size() + random() % 700, static_cast<unsigned>(s.size()));
                         }
                         return s;
                     }});
    // The engine takes lines up to 15,038 bytes with both files open in the usual area.
    for (const std::size_t length : {15'037u, 15'038u, 15'039u, 15'700u}) {
        cases.push_back({"LineOf" + std::to_string(length) + "AcrossTheReadAhead", [length] {
                             return PieceAt(kShortAhead - length / 2, std::string(length, 'm') + "\r\n", true,
                                            kShortInput + length);
                         }});
    }
    cases.push_back({"LineTooLongForTheStore",
                     [] { return PieceAt(kBlock * 3 + 1, std::string(70'000, 'z') + "\r\n", true, 150'000); }, false});
    return cases;
}

// Lines of every length with every line stop scattered through them, over several read-ahead blocks.
std::vector<EdgeCase> ScatteredCases() {
    std::vector<EdgeCase> cases;
    for (const unsigned seed : {1u, 2u, 3u}) {
        for (const std::size_t size : {kShortInput, kLongInput}) {
            cases.push_back({"Scattered" + std::to_string(seed) + "Of" + std::to_string(size), [seed, size] {
                                 std::mt19937 random(seed);
                                 std::string s;
                                 while (s.size() < size) {
                                     const auto kind = random() % 50;
                                     std::string text(random() % (kind < 5 ? 1400 : 90),
                                                      'a' + static_cast<char>(random() % 26));
                                     if (kind == 5 && !text.empty()) text[random() % text.size()] = '\0';
                                     if (kind == 6 && !text.empty()) text[random() % text.size()] = '\r';
                                     if (kind == 7 && !text.empty()) text[random() % text.size()] = '\n';
                                     if (kind >= 8 && kind < 12 && text.size() > 5)
                                         text.replace(random() % (text.size() - 5), 5, "VOXLE");
                                     s += text + "\r\n";
                                 }
                                 s += '\x1A';
                                 return s;
                             }});
        }
    }
    return cases;
}

class HostBothWays : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(HostBothWays, SameOutputMessagesAndExitCode) {
    const std::string input = GetParam().input();
    if (GetParam().placed) {
        ASSERT_LT(GetParam().at, input.size());
        ASSERT_EQ(input[GetParam().at], GetParam().byte) << "the case's byte is not where it belongs";
    }
    TempDir dir;
    const Ran exact = RunOneWay(dir, "exact", input, false);
    const Ran bulk = RunOneWay(dir, "bulk", input, true);
    ASSERT_EQ(exact.failure, "");
    ASSERT_EQ(bulk.failure, "");
    ASSERT_GE(exact.exitCode, 0) << "the run gave no exit code";
    EXPECT_EQ(bulk.exitCode, exact.exitCode);
    EXPECT_TRUE(bulk.messages == exact.messages) << "messages: " << FirstDifference(bulk.messages, exact.messages);
    EXPECT_TRUE(bulk.output == exact.output) << "nodelist.out: " << FirstDifference(bulk.output, exact.output);
    // The run got as far as its case meant it to: one that ends before the lines tells nothing.
    EXPECT_EQ(exact.messages.find("Read ") != std::string::npos, GetParam().reachesTheSummary)
        << exact.messages.substr(0, 300);
    EXPECT_NE(exact.messages.find("Working..."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(ByteAtEdge, HostBothWays, ::testing::ValuesIn(ByteAtEdgeCases()), NameOfCase());
INSTANTIATE_TEST_SUITE_P(LongLines, HostBothWays, ::testing::ValuesIn(LongLineCases()), NameOfCase());
INSTANTIATE_TEST_SUITE_P(Scattered, HostBothWays, ::testing::ValuesIn(ScatteredCases()), NameOfCase());

}  // namespace
}  // namespace sift::platform::posix::test
