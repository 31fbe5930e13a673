#include "fuzz/Differential.h"

#include <algorithm>
#include <array>
#include <vector>

#include "filter/BulkLines.h"
#include "fuzz/LineModel.h"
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
//   4  filler bytes until the current line (the bytes since the last line end) is kLineLengths[a & 15]
//      + (n & 15) - 8 long; the filler becomes kFillers[n >> 4]
//   5  filler bytes until the file is (a - 16) bytes from a 512-byte block boundary
//   6  the bytes the previous step added, again (n + 1) * (a + 1) times
//   7  a run of filler bytes, as many as the next two fuzz bytes (low byte first) plus one
constexpr std::array<char, 32> kBytes = {
    '\r', '\n', '\0', '\x1A', 'V', 'O', 'X', 'L', 'E', 'v', 'o', 'x', 'l', 'e', ' ', 'A',
    '\r', '\n', '\0', '\r',   '\n', 'z', '@', '[', '`', '{', '\t', '\x7F', '\x80', '\xE5', '\xFF', '\x1B',
};
constexpr std::array<std::size_t, 16> kLineLengths = {
    0, 254, 255, 256, 257, 509, 510, 511, 512, 513, 765, 766, 1021, 10'000, 32'766, 32'767,
};
constexpr std::array<char, 16> kFillers = {
    'x', '.', 'V', 'o', 'X', 'l', 'E', ' ', '0', 'z', 'A', '\t', '\x80', '\xFF', '-', 'a',
};

class Decoder {
public:
    explicit Decoder(std::span<const std::uint8_t> data) : data_(data) {}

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
                const std::size_t want = kLineLengths[a & 15] + (n & 15u);  // 8 more than meant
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
                for (std::size_t i = 0; i < times && !piece.empty() && file_.size() < kMaxFileBytes; ++i) file_ += piece;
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
    std::size_t at_ = 0;
    std::string file_;
    std::size_t lastStart_ = 0;
    char filler_ = 'x';
};

// The main routine's places at which a long line may end the run.
constexpr unsigned kReadLineAt = 0x006B;
constexpr unsigned kTestLineAt = 0x0089;
constexpr unsigned kPrintDroppedAt = 0x00B4;

// The outcomes the program may give: the whole run unless a line is too long for the reader, and
// for a run that ended with an error the ways a long line can end it. A line longer than any string
// store surely holds may end the run with 14 "Out of string space" where it is read, folded or
// reported, and so may the line after it (read while the long one is still held); one longer than
// the reader gives must end it, with 5 "Illegal function call" or, when the store runs out first, 14.
std::vector<Outcome> AllowedOutcomes(const std::vector<std::string>& lines, bool endedWithError) {
    std::vector<Outcome> allowed;
    const auto tooLong = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.size() > kLongestLine; });
    if (tooLong == lines.end()) allowed.push_back(WholeRun(lines));
    if (!endedWithError) return allowed;
    const auto last = static_cast<std::size_t>(tooLong - lines.begin());
    for (std::size_t i = 0; i < lines.size() && i <= last; ++i) {
        const bool longLine = lines[i].size() > kAlwaysReadLength;
        if (!longLine && !(i > 0 && lines[i - 1].size() > kAlwaysReadLength)) continue;
        allowed.push_back(FailedRun(lines, i, 14, kReadLineAt));
        if (i == last) {
            allowed.push_back(FailedRun(lines, i, 5, kReadLineAt));
            break;
        }
        allowed.push_back(FailedRun(lines, i, 14, kTestLineAt));
        if (HoldsKey(lines[i])) allowed.push_back(FailedRun(lines, i, 14, kPrintDroppedAt));
    }
    return allowed;
}

bool Same(const Outcome& x, const Outcome& y) {
    return x.exitCode == y.exitCode && x.output == y.output && x.messages == y.messages;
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

std::string DecodeFuzzInput(std::span<const std::uint8_t> data) {
    if (data.empty()) return {};
    if (data[0] & 1) return std::string(reinterpret_cast<const char*>(data.data()) + 1, data.size() - 1);
    return Decoder(data.subspan(1)).Run();
}

std::string CheckFile(std::string_view file) {
    auto machine = test::NewMachine();
    machine->PutFile(test::kInputPath, file);
    const test::RunResult r = test::RunProgram(*machine);
    if (!r.output) return "nodelist.out was not made\n";
    if (machine->FileText(test::kInputPath) != file) return "nodelist.199 was changed\n";
    if (machine->OpenFileHandles() != 0) return "a file handle was left open\n";

    const Outcome actual{r.exitCode, *r.output, r.stdoutText};
    const std::vector<Outcome> allowed = AllowedOutcomes(SplitLines(file), actual.exitCode != 0);
    if (std::any_of(allowed.begin(), allowed.end(), [&](const Outcome& o) { return Same(o, actual); })) return {};
    if (allowed.empty()) return "the run ended with exit code 0 although a line is too long to be read\n";

    const Outcome& want = allowed.front();
    std::string report = "the run differs from the model (input of " + std::to_string(file.size()) + " bytes, " +
                         std::to_string(allowed.size()) + " outcomes allowed; the first is shown)\n";
    if (want.exitCode != actual.exitCode) {
        report += "exit code: expected " + std::to_string(want.exitCode) + ", actual " + std::to_string(actual.exitCode) + "\n";
    }
    report += Difference("standard output", want.messages, actual.messages);
    report += Difference("nodelist.out", want.output, actual.output);
    return report;
}

// The same file run with the bulk line engine and without it: everything seen, and the DOS calls.
std::string CheckBothWays(std::string_view file) {
    struct Way {
        test::RunResult result;
        std::vector<platform::sim::SimCall> calls;
    };
    auto run = [file](bool bulk) {
        const bool before = BulkLinesEnabled();
        SetBulkLinesEnabled(bulk);
        auto machine = test::NewMachine();
        machine->PutFile(test::kInputPath, file);
        Way way{test::RunProgram(*machine), machine->Calls()};
        SetBulkLinesEnabled(before);
        return way;
    };
    const Way exact = run(false);
    const Way bulk = run(true);
    std::string report;
    if (exact.result.exitCode != bulk.result.exitCode) report += "the exit code differs with the bulk line engine\n";
    report += Difference("standard output with the bulk line engine", exact.result.stdoutText, bulk.result.stdoutText);
    report += Difference("nodelist.out with the bulk line engine", exact.result.output.value_or(""), bulk.result.output.value_or(""));
    if (exact.calls.size() != bulk.calls.size()) {
        report += "the bulk line engine makes " + std::to_string(bulk.calls.size()) + " DOS calls, the loop " +
                  std::to_string(exact.calls.size()) + "\n";
    }
    for (std::size_t i = 0; i < exact.calls.size() && i < bulk.calls.size(); ++i) {
        const auto& x = exact.calls[i];
        const auto& y = bulk.calls[i];
        if (x.kind != y.kind || x.handle != y.handle || x.path != y.path || x.bytes != y.bytes) {
            report += "DOS call " + std::to_string(i + 1) + " differs with the bulk line engine\n";
            break;
        }
    }
    return report;
}

std::string CheckFuzzInput(std::span<const std::uint8_t> data) {
    const std::string file = DecodeFuzzInput(data);
    std::string report = CheckFile(file);
    if (report.empty()) report = CheckBothWays(file);
    return report;
}

}  // namespace sift::fuzz
