// What a fuzz corpus reaches: for each input the shared area it chose and where its run ends by the
// model, which the fuzz target has checked the program against. Prints one line per kind of end and
// the areas, smallest and largest, at which each was met.
//   fuzz_corpus_tally DIR...
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/Differential.h"
#include "support/LineModel.h"

namespace {

const char* StepName(sift::model::Step step) {
    using sift::model::Step;
    switch (step) {
        case Step::none: return "ends normally";
        case Step::openInput: return "opening the input";
        case Step::openOutput: return "opening the output";
        case Step::readLine: return "reading a line";
        case Step::testLine: return "testing a line";
        case Step::dropMessage: return "reporting a dropped line";
        case Step::summary: return "the summary line";
    }
    // Reached only by a value that is none of the enumerators; with no default case, a compiler
    // that checks switches over enums can point out a step missing above.
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    // Keyed by the printed text, so the rows come out in text order; each set holds an area once,
    // in ascending order.
    std::map<std::string, std::set<std::uint64_t>> areasByEnd;
    std::set<std::uint64_t> areas;
    std::size_t inputs = 0;
    std::size_t longest = 0;
    for (int i = 1; i < argc; ++i) {
        // Looks at the directory itself, not its subdirectories, and throws if the path can't be
        // opened as one.
        for (const auto& entry : fs::directory_iterator(argv[i])) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            // An empty file still counts: it decodes to an empty nodelist in the usual area.
            const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
            const sift::fuzz::FuzzCase c = sift::fuzz::DecodeFuzzInput(bytes);
            const std::vector<std::string> lines = sift::model::SplitLines(c.file);
            std::vector<sift::model::LineShape> shapes;
            for (const std::string& line : lines) {
                // The store model needs just the length and the key test; SplitLines has already
                // taken out line ends and NULs, so neither counts towards the longest line.
                shapes.push_back({line.size(), sift::model::HoldsKey(line)});
                longest = std::max(longest, line.size());
            }
            const sift::model::RunEnd end = sift::model::StoreRun(shapes, c.area);
            std::string what = StepName(end.failure.step);
            // The error number keeps two failures of one step apart: error 14 while reading gives
            // "reading a line (14)".
            if (!end.failure.Fits()) what += " (" + std::to_string(end.failure.error) + ")";
            areasByEnd[what].insert(c.area);
            areas.insert(c.area);
            ++inputs;
        }
    }
    // With no inputs the set is empty and has no first or last element to read, hence the zeros.
    std::printf("%zu inputs, %zu shared area sizes (%llu to %llu bytes), longest line %zu bytes\n", inputs,
                areas.size(), areas.empty() ? 0ull : static_cast<unsigned long long>(*areas.begin()),
                areas.empty() ? 0ull : static_cast<unsigned long long>(*areas.rbegin()), longest);
    // No set here is empty, as a key is made only when an area goes in with it.
    for (const auto& [what, at] : areasByEnd) {
        std::printf("  %-32s %4zu sizes, %llu to %llu bytes\n", what.c_str(), at.size(),
                    static_cast<unsigned long long>(*at.begin()), static_cast<unsigned long long>(*at.rbegin()));
    }
    return 0;
}
