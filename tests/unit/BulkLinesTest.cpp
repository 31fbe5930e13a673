// The bulk line engine against the line-by-line loop: the same machine run both ways must give the
// same output file, messages, screen, exit code and log of DOS calls, also with a fault at any call.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "filter/BulkLines.h"
#include "lifecycle/Lifecycle.h"
#include "runtime/StringStore.h"
#include "support/SimRun.h"
#include "textfile/FileChannel.h"

namespace sift {
namespace {

using platform::sim::CallKind;
using platform::sim::Fault;
using platform::sim::FaultEffect;
using platform::sim::SimCall;
using platform::sim::SimConfig;
using platform::sim::SimPlatform;
using platform::sim::StdStream;

struct Outcome {
    test::RunResult result;
    std::vector<SimCall> calls;
    std::vector<std::string> screen;
};

Outcome RunOneWay(bool bulk, const SimConfig& config, const std::string& input, const std::vector<Fault>& faults,
                  std::int64_t capacity = -1) {
    auto machine = test::NewMachine(config);
    machine->PutFile(test::kInputPath, input);
    machine->PutFile(test::kOutputPath, "an older nodelist.out");
    for (const Fault& f : faults) machine->InjectFault(f);
    if (capacity >= 0) machine->SetDriveCapacity(2, capacity);
    Outcome o;
    o.result = test::RunProgram(*machine, {.engine = test::EngineOf(bulk)});
    o.calls = machine->Calls();
    o.screen = test::ScreenRows(machine->Pc());
    return o;
}

std::string Describe(const SimCall& c) {
    return std::string(platform::sim::CallKindName(c.kind)) + " h" + std::to_string(c.handle) + " " + c.path + " " +
           std::to_string(c.bytes);
}

// Runs both ways and compares everything the user and the machine see. Returns the engine's run.
Outcome ExpectSameBothWays(const SimConfig& config, const std::string& input, const std::vector<Fault>& faults,
                           const std::string& what, std::int64_t capacity = -1) {
    const Outcome exact = RunOneWay(false, config, input, faults, capacity);
    Outcome bulk = RunOneWay(true, config, input, faults, capacity);
    EXPECT_EQ(bulk.result.exitCode, exact.result.exitCode) << what;
    EXPECT_EQ(bulk.result.stdoutText, exact.result.stdoutText) << what;
    EXPECT_EQ(bulk.result.output, exact.result.output) << what;
    EXPECT_EQ(bulk.screen, exact.screen) << what;
    EXPECT_EQ(bulk.calls.size(), exact.calls.size()) << what;
    for (std::size_t i = 0; i < bulk.calls.size() && i < exact.calls.size(); ++i) {
        if (Describe(bulk.calls[i]) != Describe(exact.calls[i])) {
            ADD_FAILURE() << what << ": call " << i + 1 << " is " << Describe(bulk.calls[i]) << ", without the engine "
                          << Describe(exact.calls[i]);
            break;
        }
    }
    return bulk;
}

// Lines at the engine's edges, over several 512-byte blocks: a line that ends exactly at a block's
// end, a CR as a block's last byte with its LF in the next, a line of 700 bytes among short ones,
// the key across and right behind a block edge, empty lines, and the rules the engine leaves to the
// loop (lone CR, lone LF, NUL) near block edges.
std::string EdgeInput() {
    std::string s;
    auto line = [&s](const std::string& text) { s += text + "\r\n"; };
    line("1:2/3,first");
    line(std::string(512 - s.size() - 2, 'a'));  // ends at 512
    line(std::string(511, 'b'));                 // its CR is byte 1023, its LF byte 1024
    line("short");
    line(std::string(1536 - s.size() - 7, 'c') + "vOxLe");  // the key ends the third block
    line("2,Voxle_BBS");
    line("");
    line(std::string(700, 'w'));
    line("after the edge");
    s += "lone\rcr\r\n";
    s += "line\nfeed\n\r\n";
    s += std::string("n\0ul", 4) + "\r\n";
    while (s.size() < 2300) line("filler, ordinary " + std::to_string(s.size()));
    line("VOXLE last but one");
    line("last");
    s += "\x1A";
    return s;
}

// Many blocks of ordinary lines of every length up to 512 bytes with their CR LF, the key in some
// of them, so that the output falls behind the input by every amount and the reads and writes of
// the run meet in every order: in one line, in lines next to each other, at a line's start and
// end. A few lines the engine does not take stand between them.
std::string OrdinaryInput(unsigned seed, std::size_t size) {
    std::mt19937 random(seed);
    std::string s;
    while (s.size() < size) {
        const auto kind = static_cast<unsigned>(random() % 40);
        std::size_t length = random() % (kind < 4 ? 511 : 120);
        if (kind == 4) length = 510;  // 512 bytes with its CR LF
        std::string text(length, static_cast<char>('a' + random() % 26));
        if (kind >= 5 && kind < 9 && length >= 5)
            text.replace(random() % (length - 4), 5, kind % 2 ? "VOXLE" : "vOxLe");
        if (kind == 9) text += "\n";                                          // a lone LF in the line
        if (kind == 10 && s.size() > size / 2) text = std::string(513, 'L');  // longer than the engine takes
        s += text + "\r\n";
    }
    return s;
}

// Dropped lines placed at block edges, among ordinary ones: one whose LF is a block's first byte,
// one that ends a block, one that starts one, one with a block edge inside it.
std::string DropsAtEdges() {
    std::string s;
    auto padTo = [&s](std::size_t at) {
        while (s.size() + 40 < at) s += "ordinary line, " + std::to_string(s.size()) + "\r\n";
        s += std::string(at - s.size() - 2, 'p') + "\r\n";
    };
    padTo(1024 - 23);
    s += std::string(17, 'd') + "VOXLE\r\n";  // its CR is byte 1023 and its LF byte 1024
    padTo(2048 - 24);
    s += "VOXLE" + std::string(17, 'e') + "\r\n";  // ends at 2048
    s += "voxle starts the block\r\n";
    padTo(3072 - 10);
    s += "across the edge, voxle\r\n";
    padTo(5000);
    return s;
}

TEST(BulkLines, SameAsTheLoopOnEveryKindOfInput) {
    std::vector<std::pair<std::string, std::string>> inputs = {
        {"empty", ""},
        {"only the end mark", "\x1A"},
        {"no line end at the end", "A\r\nB"},
        {"CR at the end", "A\r\nB\r"},
        {"the edge input", EdgeInput()},
        {"the edge input cut short", EdgeInput().substr(0, 1025)},
        {"the edge input without its end mark", EdgeInput().substr(0, EdgeInput().size() - 1)},
        {"512 bytes of output exactly", std::string(510, 'x') + "\r\n"},
        {"513 bytes of output", std::string(511, 'x') + "\r\n"},
    };
    inputs.emplace_back("drops at block edges", DropsAtEdges());
    for (unsigned seed = 1; seed <= 12; ++seed) {
        inputs.emplace_back("ordinary lines " + std::to_string(seed), OrdinaryInput(seed, 3000 * seed));
    }
    std::mt19937 random(16);
    const char* pieces[] = {"VOXLE", "voxle", "vox", "le", ",", "a", "Zz", "\r\n", "\r\n", "\r\n", "\r", "\n", "\x1A"};
    for (int n = 0; n < 60; ++n) {
        std::string s;
        const int count = static_cast<int>(random() % 400);
        for (int i = 0; i < count; ++i) {
            const std::size_t which = random() % (sizeof pieces / sizeof pieces[0]);
            // Mostly ordinary lines, now and then a byte the engine leaves to the loop.
            if (which >= 10 && random() % 8 != 0) continue;
            s += pieces[which];
        }
        inputs.emplace_back("random input " + std::to_string(n), s);
    }
    SimConfig console;
    console.stdoutIs = StdStream::console;
    console.stdinIs = StdStream::console;
    for (const auto& [name, input] : inputs) {
        (void)ExpectSameBothWays(SimConfig{}, input, {}, name + ", redirected");
        (void)ExpectSameBothWays(console, input, {}, name + ", at the console");
    }
}

// A machine that holds the input as a host's read-ahead does, a block of whole DOS blocks at a time
// (and one that holds all of it): lines meet the end of what is held, where the next DOS block is
// not at hand, as well as DOS block edges inside it, where it is. Among the inputs, each byte that
// stops a line as the last byte of a DOS block, its line going on in the next.
TEST(BulkLines, SameAsTheLoopWithTheInputReadAheadInBlocks) {
    std::vector<std::pair<std::string, std::string>> inputs = {
        {"the edge input", EdgeInput()},
        {"drops at block edges", DropsAtEdges()},
        {"ordinary lines", OrdinaryInput(5, 12'000)},
        {"ordinary lines, longer", OrdinaryInput(6, 30'000)},
    };
    for (const char stop : {'\r', '\n', '\0', '\x1A'}) {
        for (const std::size_t at : {511u, 1023u, 2047u, 2048u}) {
            std::string s;
            while (s.size() + 100 < at) s += "filler " + std::to_string(s.size()) + "\r\n";
            s += std::string(at - s.size(), 'q') + stop + "the line goes on\r\n";
            while (s.size() < 5000) s += "filler " + std::to_string(s.size()) + "\r\n";
            inputs.emplace_back("byte " + std::to_string(static_cast<int>(stop)) + " at " + std::to_string(at), s);
        }
    }
    for (const std::size_t readAhead : {0u, 512u, 1024u, 1536u, 4096u}) {  // 0: the whole file held
        SimConfig config;
        config.readAheadBytes = readAhead;
        for (const auto& [name, input] : inputs) {
            (void)ExpectSameBothWays(config, input, {}, name + ", " + std::to_string(readAhead) + " bytes read ahead");
        }
    }
}

// A machine that keeps no record of their order may take the run's reads and writes in any order:
// what the user sees and the files are the same, and so are the calls, only their order differs.
TEST(BulkLines, CallsInAnyOrderChangeNothingButTheirOrder) {
    std::vector<std::pair<std::string, std::string>> inputs = {{"the edge input", EdgeInput()},
                                                               {"drops at block edges", DropsAtEdges()}};
    for (unsigned seed = 1; seed <= 12; ++seed) {
        inputs.emplace_back("ordinary lines " + std::to_string(seed), OrdinaryInput(seed, 3000 * seed));
    }
    SimConfig anyOrder;
    anyOrder.inPlaceInAnyOrder = true;
    std::size_t reordered = 0;
    for (const auto& [name, input] : inputs) {
        const auto used = static_cast<std::int64_t>(input.size() + std::string("an older nodelist.out").size());
        for (const std::int64_t capacity : {std::int64_t{-1}, used + 1500}) {
            const std::string what = name + (capacity < 0 ? "" : ", a full disk");
            const Outcome exact = RunOneWay(false, SimConfig{}, input, {}, capacity);
            const Outcome bulk = RunOneWay(true, anyOrder, input, {}, capacity);
            EXPECT_EQ(bulk.result.exitCode, exact.result.exitCode) << what;
            EXPECT_EQ(bulk.result.stdoutText, exact.result.stdoutText) << what;
            EXPECT_EQ(bulk.result.output, exact.result.output) << what;
            EXPECT_EQ(bulk.screen, exact.screen) << what;
            std::vector<std::string> made, madeExactly;
            for (const SimCall& c : bulk.calls) made.push_back(Describe(c));
            for (const SimCall& c : exact.calls) madeExactly.push_back(Describe(c));
            if (made != madeExactly) ++reordered;
            std::sort(made.begin(), made.end());
            std::sort(madeExactly.begin(), madeExactly.end());
            EXPECT_EQ(made, madeExactly) << what;
        }
    }
    EXPECT_GE(reordered, inputs.size() / 2);  // the calls were taken in another order where they meet
}

// The longest lines the engine may take cannot fail in the store after any line the loop passed:
// the longest line that passes beside its copy, then two lines at the limit, read the loop's way.
TEST(BulkLines, TheLineLimitCannotRunOutOfRoom) {
    const std::uint32_t textRoom = kSharedAreaBytes - 2 * StringStore::RecordRoom(kChannelRecordBytes);
    const std::uint32_t limit = BulkLineLimit(textRoom);
    EXPECT_EQ(limit, textRoom / 4 - StringStore::kHeaderBytes);
    EXPECT_GT(limit, 15000u);
    const std::string longest(textRoom / 2 - StringStore::kHeaderBytes, 'm');
    const std::string atLimit(limit, 'k');
    const std::string input =
        longest + "\r\n" + atLimit + "\r\n" + atLimit + "VOXLE" + "\r\n" + atLimit + "\r\nend\r\n";
    const Outcome o = ExpectSameBothWays(SimConfig{}, input, {}, "lines at the limit");
    EXPECT_EQ(o.result.exitCode, 0);
    EXPECT_EQ(o.result.output, longest + "\r\n" + atLimit + "\r\n" + atLimit + "\r\nend\r\n");
    // A limit for a store too small for the reasoning is none.
    EXPECT_EQ(BulkLineLimit(255), 0u);
}

// A drive that fills up part way through the output, at and around block edges.
TEST(BulkLines, SameAsTheLoopOnAFullDisk) {
    for (const std::string& input : {EdgeInput(), OrdinaryInput(5, 9000)}) {
        const auto used = static_cast<std::int64_t>(input.size() + std::string("an older nodelist.out").size());
        for (const std::int64_t room : {0, 1, 511, 512, 513, 1024, 1500, input.size() > 8000 ? 4097 : 1501}) {
            const Outcome o =
                ExpectSameBothWays(SimConfig{}, input, {}, "room for " + std::to_string(room) + " bytes", used + room);
            EXPECT_EQ(o.result.exitCode, 61) << room;
        }
    }
}

// Every call of a run over the edge input fails in turn, in each way a call can fail; the two ways
// must still agree on everything.
TEST(BulkLines, SameAsTheLoopWithAFaultAtEveryCall) {
    SimConfig console;
    console.stdoutIs = StdStream::console;
    console.stdinIs = StdStream::console;
    int runs = 0;
    const std::string edge = EdgeInput();
    const std::string ordinary = OrdinaryInput(3, 6000);
    const std::pair<const std::string*, SimConfig> cases[] = {
        {&edge, SimConfig{}}, {&edge, console}, {&ordinary, SimConfig{}}, {&ordinary, console}};
    for (const auto& [inputPointer, config] : cases) {
        const std::string& input = *inputPointer;
        const Outcome clean = RunOneWay(false, config, input, {});
        ASSERT_EQ(clean.result.exitCode, 0);
        for (std::size_t i = 0; i < clean.calls.size(); ++i) {
            std::vector<Fault> faults = {
                Fault{i + 1, FaultEffect::dosError, platform::dosError::kAccessDenied, 0},
                Fault{i + 1, FaultEffect::criticalError, 0, 0, platform::criticalError::kWriteFault, true},
            };
            if (clean.calls[i].kind == CallKind::writeFile) {
                faults.push_back(Fault{i + 1, FaultEffect::shortWrite, 0, 0, 0, true, 100});
            }
            for (const Fault& f : faults) {
                (void)ExpectSameBothWays(config, input, {f},
                                         "fault " + std::to_string(static_cast<int>(f.effect)) + " at call " +
                                             std::to_string(i + 1) + " (" + Describe(clean.calls[i]) + ")");
                ++runs;
            }
        }
    }
    // Faults aimed at the nth read or write, lasting from there on.
    const std::string& input = ordinary;
    for (const CallKind kind : {CallKind::readFile, CallKind::writeFile}) {
        for (std::uint64_t n = 1; n <= 14; ++n) {
            Fault f{n, FaultEffect::dosError, platform::dosError::kAccessDenied, 0};
            f.onlyKind = kind;
            f.lasting = true;
            (void)ExpectSameBothWays(
                SimConfig{}, input, {f},
                std::string(platform::sim::CallKindName(kind)) + " " + std::to_string(n) + " on, lasting");
        }
    }
    EXPECT_GT(runs, 200);
}

}  // namespace
}  // namespace sift
