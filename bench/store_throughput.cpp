// Times whole runs of the program on the simulated machine over a large generated nodelist held in
// memory: store_throughput [BYTES] [RUNS]. Prints the best wall time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "NodelistGen.h"
#include "lifecycle/Lifecycle.h"
#include "platform/sim/SimPlatform.h"

int main(int argc, char** argv) {
    const std::uint64_t bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100'000'000ull;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string input = sift::bench::GenerateNodelist(bytes);

    double best = 1e30;
    std::string summary;
    for (int i = 0; i < runs; ++i) {
        sift::platform::sim::SimPlatform machine;
        machine.PutFile("C:\\NODELIST.199", input);
        const auto start = std::chrono::steady_clock::now();
        const int code = sift::StartUp(machine);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (code != 0) {
            std::fprintf(stderr, "run %d ended with code %d\n", i + 1, code);
            return 1;
        }
        const std::string& out = machine.Stdout();
        const std::size_t from = out.rfind("Read ");
        summary = from == std::string::npos ? "(no summary)" : out.substr(from, out.size() - from - 2);
        best = std::min(best, took.count());
        std::printf("run %d: %.3f s\n", i + 1, took.count());
    }
    std::printf("input %.1f MB, %s\n", static_cast<double>(input.size()) / 1e6, summary.c_str());
    std::printf("best of %d: %.3f s, %.1f MB/s\n", runs, best, static_cast<double>(input.size()) / 1e6 / best);
    return 0;
}
