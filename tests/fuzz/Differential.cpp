#include "fuzz/Differential.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "lifecycle/Lifecycle.h"
#include "support/LineModel.h"
#include "support/SimRun.h"

namespace sift::fuzz {
namespace {

// Why the fuzz bytes are decoded rather than used as they are: the reader's hard cases sit where
// random bytes rarely go, such as a CR as the last byte of a 512-byte block with its LF first in
// the next, the key split across the edge of the 255-byte staging area, a line one byte past a
// join, or thousands of lines of one shape. Each step below names such a thing in a byte or two,
// so libFuzzer's mutations of the steps stay meaningful, small inputs reach those places, and a
// file can be far larger than the input that makes it. Inputs with an odd first byte skip the
// decode, so arbitrary files are covered too.
//
// A step is one byte: its low three bits the kind, its high five bits the argument `a`; `n` is the
// next fuzz byte (0 past the end).
//   0  one byte that matters to the reader or the key: kBytes[a]
//   1  a line end: CR LF, CR, LF or LF CR (a & 3)
//   2  the key, its letter i in lower case when bit i of a is set
//   3  n as it is
//   4  filler bytes until the current line (the bytes since the last line end) is L + (n & 15) - 8
//      long, where L is kLineLengths[a & 15], or with bit 4 of a set a limit of the store's room
//      after the line before it (kBounds[a & 3]); the filler becomes kFillers[n >> 4]
//   5  filler bytes until the file is (a - 16) bytes from a 512-byte block boundary
//   6  the bytes the previous step added, again (n + 1) * (a + 1) times
//   7  a run of filler bytes, as many as the next two fuzz bytes (low byte first) plus one
constexpr std::array<char, 32> kBytes = {
    '\r', '\n', '\0', '\x1A', 'V',  'O', 'X', 'L', 'E', 'v', 'o',  'x',    'l',    'e',    ' ',    'A',
    '\r', '\n', '\0', '\r',   '\n', 'z', '@', '[', '`', '{', '\t', '\x7F', '\x80', '\xE5', '\xFF', '\x1B',
};
constexpr std::array<std::size_t, 16> kLineLengths = {
    0, 254, 255, 256, 257, 509, 510, 511, 512, 513, 765, 766, 1021, 10'000, 32'766, 32'767,
};
// The limits by the store model: the longest line read and tested, the longest line read, and each
// rounded down to whole staging areas.
enum class Bound : std::uint8_t { line, read, lineInAreas, readInAreas };
constexpr std::array<Bound, 4> kBounds = {Bound::line, Bound::read, Bound::lineInAreas, Bound::readInAreas};
constexpr std::array<char, 16> kFillers = {
    'x', '.', 'V', 'o', 'X', 'l', 'E', ' ', '0', 'z', 'A', '\t', '\x80', '\xFF', '-', 'a',
};

class Decoder {
public:
    Decoder(std::span<const std::uint8_t> data, std::uint64_t area)
        : data_(data), room_(area >= 2 * model::kRecordRoom ? model::TextRoom(area) : 0) {}

    std::string Run() {
        while (at_ < data_.size() && file_.size() < kMaxFileBytes) Step();
        if (file_.size() > kMaxFileBytes) file_.resize(kMaxFileBytes);
        return file_;
    }

private:
    std::uint8_t Next() { return at_ < data_.size() ? data_[at_++] : 0; }

    // Where the line being built begins: behind the last CR and the LF that goes with it.
    [[nodiscard]] std::size_t CurrentLineStart() const {
        const std::size_t cr = file_.rfind('\r');
        if (cr == std::string::npos) return 0;
        return cr + 1 < file_.size() && file_[cr + 1] == '\n' ? cr + 2 : cr + 1;
    }

    // The length of the line before the current one, counting its bytes as they stand.
    [[nodiscard]] std::size_t PreviousLineLength() const {
        std::size_t end = CurrentLineStart();
        if (end == 0) return 0;
        end -= end >= 2 && file_[end - 1] == '\n' && file_[end - 2] == '\r' ? 2u : 1u;
        const std::size_t cr = end == 0 ? std::string::npos : file_.rfind('\r', end - 1);
        if (cr == std::string::npos) return end;
        const std::size_t start = cr + 1 < end && file_[cr + 1] == '\n' ? cr + 2 : cr + 1;
        return end - start;
    }

    [[nodiscard]] std::size_t BoundLength(Bound bound) const {
        const std::uint64_t previous = PreviousLineLength();
        const bool read = bound == Bound::read || bound == Bound::readInAreas;
        const std::uint64_t longest = read ? model::LongestRead(previous, room_) : model::LongestLine(previous, room_);
        const bool inAreas = bound == Bound::lineInAreas || bound == Bound::readInAreas;
        return static_cast<std::size_t>(inAreas ? longest / model::kStagingBytes * model::kStagingBytes : longest);
    }

    // Called only while the file is below its limit.
    void Fill(std::size_t count) { file_.append(std::min(count, kMaxFileBytes - file_.size()), filler_); }

    void Step() {
        const std::uint8_t op = Next();
        const unsigned a = op >> 3;
        const std::size_t start = file_.size();
        switch (op & 7) {
            case 0: file_.push_back(kBytes[a]); break;
            case 1: {
                constexpr std::array<std::string_view, 4> kEnds = {"\r\n", "\r", "\n", "\n\r"};
                file_ += kEnds[a & 3];
                break;
            }
            case 2:
                for (unsigned i = 0; i < 5; ++i) {
                    const char upper = "VOXLE"[i];
                    file_.push_back((a >> i) & 1 ? static_cast<char>(upper - 'A' + 'a') : upper);
                }
                break;
            case 3: file_.push_back(static_cast<char>(Next())); break;
            case 4: {
                const std::uint8_t n = Next();
                filler_ = kFillers[n >> 4];
                const std::size_t have = file_.size() - CurrentLineStart();
                const std::size_t length = (a & 16) != 0 ? BoundLength(kBounds[a & 3]) : kLineLengths[a & 15];
                const std::size_t want = length + (n & 15u);  // 8 more than meant
                if (want > have + 8) Fill(want - have - 8);
                break;
            }
            case 5: {
                const std::size_t boundary = (file_.size() / 512 + 1) * 512;
                const std::size_t target = boundary + a - 16;
                Fill(target > file_.size() ? target - file_.size() : target + 512 - file_.size());
                break;
            }
            case 6: {
                const std::string piece = file_.substr(lastStart_);
                const std::size_t times = (Next() + 1u) * (a + 1u);
                for (std::size_t i = 0; i < times && !piece.empty() && file_.size() < kMaxFileBytes; ++i)
                    file_ += piece;
                break;
            }
            default: {
                const std::size_t low = Next();
                Fill((low | static_cast<std::size_t>(Next()) << 8) + 1);
                break;
            }
        }
        lastStart_ = start;
    }

    std::span<const std::uint8_t> data_;
    std::uint64_t room_;  // for texts while both files are open
    std::size_t at_ = 0;
    std::string file_;
    std::size_t lastStart_ = 0;
    char filler_ = 'x';
};

using model::Outcome;

// The shared area chosen by the high seven bits of the first byte: the usual one for 0, else one that
// grows with the square of the choice from below a single file record up to the usual one, so that
// small choices land where each open and each step of a short line meets its limit.
std::uint64_t AreaOf(std::uint8_t first) {
    const std::uint64_t choice = first >> 1;
    if (choice == 0) return model::kSharedAreaBytes;
    return std::min(model::kSharedAreaBytes, model::kRecordRoom - 64 + 4 * choice * choice);
}

// Where two byte strings part, with a little of each around it.
std::string Difference(std::string_view what, std::string_view want, std::string_view got) {
    if (want == got) return {};
    const auto [w, g] = std::mismatch(want.begin(), want.end(), got.begin(), got.end());
    const auto at = static_cast<std::size_t>(w - want.begin());
    const std::size_t from = at < 40 ? 0 : at - 40;
    return std::string(what) + " differs at byte " + std::to_string(at) + " (lengths " + std::to_string(want.size()) +
           " and " + std::to_string(got.size()) + ")\n  expected ..." + test::Escaped(want.substr(from, 80)) +
           "\n  actual   ..." + test::Escaped(got.substr(from, 80)) + "\n";
}

}  // namespace

FuzzCase DecodeFuzzInput(std::span<const std::uint8_t> data) {
    if (data.empty()) return {};
    FuzzCase c;
    c.area = AreaOf(data[0]);
    if (data[0] & 1) {
        c.file.assign(reinterpret_cast<const char*>(data.data()) + 1, data.size() - 1);
    } else {
        c.file = Decoder(data.subspan(1), c.area).Run();
    }
    return c;
}

Verdict CheckFile(std::string_view file, std::uint64_t area) {
    platform::sim::SimConfig config;
    config.memoryAvailable = static_cast<std::uint32_t>(kStackBytes + area);
    auto machine = test::NewMachine(config);
    machine->PutFile(test::kInputPath, file);
    const test::RunResult r = test::RunProgram(*machine);
    const Outcome want = model::ExpectedRun(file, area);
    if (machine->FileText(test::kInputPath) != file) return {"nodelist.199 was changed\n", want.end};
    if (machine->OpenFileHandles() != 0) return {"a file handle was left open\n", want.end};
    if (r.exitCode == want.exitCode && r.output == want.output && r.stdoutText == want.messages) return {{}, want.end};

    std::string report = "the run differs from the model (input of " + std::to_string(file.size()) +
                         " bytes, shared area of " + std::to_string(area) + " bytes)\n";
    if (want.exitCode != r.exitCode) {
        report +=
            "exit code: expected " + std::to_string(want.exitCode) + ", actual " + std::to_string(r.exitCode) + "\n";
    }
    report += Difference("standard output", want.messages, r.stdoutText);
    if (want.output.has_value() != r.output.has_value()) {
        report += std::string("nodelist.out ") +
                  (r.output ? "was made, though the run should not make it\n" : "was not made\n");
    } else if (want.output) {
        report += Difference("nodelist.out", *want.output, *r.output);
    }
    return {report, want.end};
}

// The same file run with the bulk line engine and without it: everything seen, and the DOS calls;
// with the engine on a machine that holds the input as a host's read-ahead does, a few blocks at a
// time (so that lines meet the edge of what is held, the next DOS block at hand or not): the same;
// and with the engine on a machine that takes its reads and writes in any order: everything seen,
// and the same DOS calls in whatever order.
std::string CheckBothWays(std::string_view file, std::uint64_t area) {
    struct Way {
        test::RunResult result;
        std::vector<platform::sim::SimCall> calls;
    };
    auto run = [file, area](bool bulk, bool anyOrder = false, std::size_t readAhead = 0) {
        platform::sim::SimConfig config;
        config.memoryAvailable = static_cast<std::uint32_t>(kStackBytes + area);
        config.inPlaceInAnyOrder = anyOrder;
        config.readAheadBytes = readAhead;
        auto machine = test::NewMachine(config);
        machine->PutFile(test::kInputPath, file);
        Way way{test::RunProgram(*machine, {.engine = test::EngineOf(bulk)}), machine->Calls()};
        return way;
    };
    const Way exact = run(false);
    std::string report;
    auto compare = [&exact, &report](const Way& bulk, const std::string& how) {
        if (exact.result.exitCode != bulk.result.exitCode) report += "the exit code differs " + how + "\n";
        report += Difference("standard output " + how, exact.result.stdoutText, bulk.result.stdoutText);
        report += Difference("nodelist.out " + how, exact.result.output.value_or(""), bulk.result.output.value_or(""));
        if (exact.calls.size() != bulk.calls.size()) {
            report += "the run " + how + " makes " + std::to_string(bulk.calls.size()) + " DOS calls, the loop " +
                      std::to_string(exact.calls.size()) + "\n";
        }
        for (std::size_t i = 0; i < exact.calls.size() && i < bulk.calls.size(); ++i) {
            const auto& x = exact.calls[i];
            const auto& y = bulk.calls[i];
            if (x.kind != y.kind || x.handle != y.handle || x.path != y.path || x.bytes != y.bytes) {
                report += "DOS call " + std::to_string(i + 1) + " differs " + how + "\n";
                break;
            }
        }
    };
    compare(run(true), "with the bulk line engine");
    // One to four blocks held at a time, chosen by the file's length so that the fuzzer reaches each.
    const std::size_t readAhead = 512 * (1 + file.size() % 4);
    compare(run(true, false, readAhead),
            "with the bulk line engine and " + std::to_string(readAhead) + " bytes read ahead");
    const Way anyOrder = run(true, true);
    if (exact.result.exitCode != anyOrder.result.exitCode) report += "the exit code differs with calls in any order\n";
    report +=
        Difference("standard output with calls in any order", exact.result.stdoutText, anyOrder.result.stdoutText);
    report += Difference("nodelist.out with calls in any order", exact.result.output.value_or(""),
                         anyOrder.result.output.value_or(""));
    auto described = [](const std::vector<platform::sim::SimCall>& calls) {
        std::vector<std::string> all;
        for (const auto& c : calls) {
            all.push_back(std::to_string(static_cast<int>(c.kind)) + " " + std::to_string(c.handle) + " " + c.path +
                          " " + std::to_string(c.bytes));
        }
        std::sort(all.begin(), all.end());
        return all;
    };
    if (described(exact.calls) != described(anyOrder.calls)) report += "the DOS calls differ with calls in any order\n";
    return report;
}

Verdict CheckFuzzInput(std::span<const std::uint8_t> data) {
    const FuzzCase c = DecodeFuzzInput(data);
    Verdict verdict = CheckFile(c.file, c.area);
    verdict.area = c.area;
    if (verdict.difference.empty()) verdict.difference = CheckBothWays(c.file, c.area);
    return verdict;
}

}  // namespace sift::fuzz
