// Writes the generated nodelist to a file: nodelist_gen PATH [BYTES].
#include <cstdio>
#include <cstdlib>

#include "NodelistGen.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: nodelist_gen PATH [BYTES]\n");
        return 2;
    }
    // Text that is not a number gives 0, and the file then holds the end mark alone.
    const std::uint64_t bytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 120'000'000ull;
    const std::string text = sift::bench::GenerateNodelist(bytes);
    std::FILE* f = std::fopen(argv[1], "wb");
    // Buffered bytes may fail to reach the disk only at fclose, so its result counts too.
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
