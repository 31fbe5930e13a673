// Times whole runs of the program on the simulated machine over a nodelist held in memory (one that
// bench/nodelist_gen.py made), and the filter's per-line pattern on the store alone over the same
// lines: store_throughput FILE [RUNS]. Prints the median wall time of each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "filter/TextOps.h"
#include "lifecycle/Lifecycle.h"
#include "platform/sim/SimPlatform.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// One whole run; the summary line it showed goes to `summary`.
double TimeRun(const std::string& input, std::string& summary) {
    sift::platform::sim::SimPlatform machine;
    machine.PutFile("C:\\NODELIST.199", input);
    const auto start = Clock::now();
    const int code = sift::StartUp(machine);
    const double took = Seconds(start);
    if (code != 0) {
        std::fprintf(stderr, "the run ended with code %d\n", code);
        std::exit(1);
    }
    const std::string& out = machine.Stdout();
    const std::size_t from = out.rfind("Read ");
    summary = from == std::string::npos ? "(no summary)" : out.substr(from, out.size() - from - 2);
    return took;
}

// What the filter asks of the store for each line: the line placed and filled, stored into the
// current line, an upper-cased copy searched for the key, the line's bytes handed on.
struct PatternResult {
    double seconds = 0;
    std::uint64_t dropped = 0;
    long long compactions = -1;  // -1: a store that does not count them
};

// The compactions a store counts; a tree whose store does not count them gives -1.
template <typename Store>
long long CompactionsOf(const Store& store) {
    if constexpr (requires { store.Compactions(); }) {
        return static_cast<long long>(store.Compactions());
    } else {
        return -1;
    }
}

PatternResult TimeStorePattern(const std::string& input) {
    sift::StringStore store;
    const sift::TextVariable currentLine{0};
    const sift::TextValue key = sift::ConstantText("VOXLE");
    std::uint64_t handed = 0;
    PatternResult result;
    const auto start = Clock::now();
    std::string_view rest(input);
    while (!rest.empty()) {
        std::size_t end = rest.find('\r');
        if (end == std::string_view::npos) end = rest.size();
        const auto length = static_cast<std::uint16_t>(end);
        const sift::TextValue line = store.Place(length);
        if (length != 0) std::memcpy(store.Writable(line).data(), rest.data(), length);
        store.StoreInto(currentLine, line);
        const sift::TextValue held = store.ValueOf(currentLine);
        if (sift::FindText(store, sift::FoldUpper(store, held), key) != 0) {
            ++result.dropped;
        } else {
            handed += store.Bytes(held).size();
        }
        rest.remove_prefix(std::min(rest.size(), end + 2));
    }
    result.seconds = Seconds(start);
    if (handed == 0) std::exit(1);
    result.compactions = CompactionsOf(store);
    return result;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: store_throughput FILE [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    const std::string input{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (input.empty()) {
        std::fprintf(stderr, "%s: no nodelist to time\n", argv[1]);
        return 1;
    }

    std::vector<double> wholeRuns;
    std::vector<double> patterns;
    std::string summary;
    PatternResult pattern;
    for (int i = 0; i < runs; ++i) {
        wholeRuns.push_back(TimeRun(input, summary));
        pattern = TimeStorePattern(input);
        patterns.push_back(pattern.seconds);
        std::printf("run %d: whole %.3f s, store pattern %.3f s\n", i + 1, wholeRuns.back(), patterns.back());
    }
    const double mb = static_cast<double>(input.size()) / 1e6;
    const double whole = Median(wholeRuns);
    const double alone = Median(patterns);
    std::printf("input %.1f MB, %s\n", mb, summary.c_str());
    std::printf("whole run, median of %d: %.3f s, %.1f MB/s\n", runs, whole, mb / whole);
    std::printf("store pattern alone, median of %d: %.3f s, %.1f MB/s (%llu lines with the key", runs, alone,
                mb / alone, static_cast<unsigned long long>(pattern.dropped));
    if (pattern.compactions >= 0) std::printf(", %lld compactions", pattern.compactions);
    std::printf(")\n");
    return 0;
}
