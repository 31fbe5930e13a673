// Times whole runs of the program on the simulated machine over a large generated nodelist held in
// memory, and the filter's per-line pattern on the store alone over the same lines:
// store_throughput [BYTES] [RUNS]. Prints the best wall time of each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "NodelistGen.h"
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
double TimeStorePattern(const std::string& input, std::uint64_t& dropped) {
    sift::StringStore store;
    const sift::TextVariable currentLine{0};
    const sift::TextValue key = sift::ConstantText("VOXLE");
    std::uint64_t handed = 0;
    dropped = 0;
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
            ++dropped;
        } else {
            handed += store.Bytes(held).size();
        }
        rest.remove_prefix(std::min(rest.size(), end + 2));
    }
    const double took = Seconds(start);
    if (handed == 0) std::exit(1);
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100'000'000ull;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string input = sift::bench::GenerateNodelist(bytes);

    double bestRun = 1e30;
    double bestPattern = 1e30;
    std::string summary;
    std::uint64_t dropped = 0;
    for (int i = 0; i < runs; ++i) {
        const double run = TimeRun(input, summary);
        const double pattern = TimeStorePattern(input, dropped);
        std::printf("run %d: whole %.3f s, store pattern %.3f s\n", i + 1, run, pattern);
        bestRun = std::min(bestRun, run);
        bestPattern = std::min(bestPattern, pattern);
    }
    const double mb = static_cast<double>(input.size()) / 1e6;
    std::printf("input %.1f MB, %s\n", mb, summary.c_str());
    std::printf("whole run, best of %d: %.3f s, %.1f MB/s\n", runs, bestRun, mb / bestRun);
    std::printf("store pattern alone, best of %d: %.3f s, %.1f MB/s (%llu lines with the key)\n", runs, bestPattern,
                mb / bestPattern, static_cast<unsigned long long>(dropped));
    return 0;
}
