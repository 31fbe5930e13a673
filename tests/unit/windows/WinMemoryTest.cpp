// Nothing allocates once the Windows machine and the program's records are made: every call of
// malloc, calloc and realloc (operator new among them) is counted from the start of the run to its
// end. The program is linked with --wrap for them, so the C++ runtime's calls are counted too.
#include <windows.h>
#undef CreateFile

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "RedirectedStandardHandles.h"
#include "lifecycle/Lifecycle.h"
#include "platform/windows/WinPlatform.h"

namespace {

bool gCounting = false;
int gThrowing = 0;
long gAllocations = 0;
long gErrorObjects = 0;
// When not negative, the allocation of this number (from 0) fails, as at the end of memory.
long gFailAt = -1;

void Count() {
    if (gCounting && gThrowing == 0) ++gAllocations;
}

bool Refused() {
    if (gFailAt < 0 || gThrowing != 0) return false;
    return gFailAt-- == 0;
}

}  // namespace

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);
void* __real___cxa_allocate_exception(std::size_t size);

void* __wrap_malloc(std::size_t size) {
    Count();
    return Refused() ? nullptr : __real_malloc(size);
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
    Count();
    return Refused() ? nullptr : __real_calloc(count, size);
}
void* __wrap_realloc(void* block, std::size_t size) {
    Count();
    return Refused() ? nullptr : __real_realloc(block, size);
}
// The object a run error is thrown as: the C++ runtime takes it from the heap, or from its own
// emergency pool when the heap has nothing, so the throw cannot fail. Counted apart.
void* __wrap___cxa_allocate_exception(std::size_t size) {
    if (gCounting) ++gErrorObjects;
    ++gThrowing;
    void* object = __real___cxa_allocate_exception(size);
    --gThrowing;
    return object;
}
}

// The program's own operator new, counted as well: the compiler may call it without the runtime's.
void* operator new(std::size_t size) {
    Count();
    if (!Refused()) {
        if (void* block = __real_malloc(size == 0 ? 1 : size)) return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

namespace fs = std::filesystem;

struct RunCounts {
    int exitCode = -1;
    long allocations = 0;
    long errorObjects = 0;
    std::string messages;
};

// The whole program on `input` in a directory of its own, as main runs it.
RunCounts CountedRun(const std::string& name, const std::string& input) {
    const fs::path dir =
        fs::temp_directory_path() / ("sift_memory_" + std::to_string(GetCurrentProcessId()) + "_" + name);
    fs::create_directories(dir);
    std::ofstream(dir / "nodelist.199", std::ios::binary) << input;
    RunCounts counts;
    {
        const RedirectedStandardHandles redirected(dir / "messages");
        sift::platform::windows::WinPlatform host{sift::platform::windows::WinOptions{dir.wstring()}};
        sift::Program program(host);
        gAllocations = 0;
        gErrorObjects = 0;
        gCounting = true;
        counts.exitCode = sift::StartUp(program);
        gCounting = false;
        counts.allocations = gAllocations;
        counts.errorObjects = gErrorObjects;
    }
    std::ifstream in(dir / "messages", std::ios::binary);
    counts.messages.assign(std::istreambuf_iterator<char>(in), {});
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return counts;
}

std::string Lines(int count, const char* text) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += text;
    return lines;
}

// Each allocation that making the machine and the program's records takes fails in turn: every
// one is std::bad_alloc, which main turns into start-up's "Out of memory", and never a crash.
TEST(WinMemory, EachStartUpAllocationThatFailsIsOutOfMemory) {
    const fs::path dir =
        fs::temp_directory_path() / ("sift_memory_" + std::to_string(GetCurrentProcessId()) + "_startup");
    fs::create_directories(dir);
    long failing = 0;
    for (;; ++failing) {
        bool refused = false;
        gFailAt = failing;
        try {
            sift::platform::windows::WinPlatform host{sift::platform::windows::WinOptions{dir.wstring()}};
            sift::Program program(host);
        } catch (const std::bad_alloc&) {
            refused = true;
        }
        gFailAt = -1;
        if (!refused) break;
    }
    EXPECT_GT(failing, 3) << "the machine and the records take their memory at start-up";
    {
        const RedirectedStandardHandles redirected(dir / "messages");
        static_cast<void>(sift::StartupWithoutMemory(sift::platform::windows::WriteStandardOutput));
    }
    std::ifstream in(dir / "messages", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "\r\nOut of memory\r\n");
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

TEST(WinMemory, CountingSeesAnAllocation) {
    gAllocations = 0;
    gCounting = true;
    int* volatile block = new int[4];
    gCounting = false;
    delete[] block;
    EXPECT_EQ(gAllocations, 1);
}

// A whole run through several read-ahead buffers' worth of lines, some dropped.
TEST(WinMemory, ARunAllocatesNothing) {
    const RunCounts r =
        CountedRun("run", Lines(3000, "1:2/3,Some_BBS,Some_Town,Some_Sysop,1-555-555-0100,9600,CM\r\nVOXLE here\r\n"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.messages.find("Read 6000 lines, wrote 3000 lines, dropped 3000 lines."), std::string::npos);
    EXPECT_EQ(r.allocations, 0);
    EXPECT_EQ(r.errorObjects, 0);
}

// A line too long for the store ends the run with a report after the output was written: the
// objects the run errors are thrown as are all the C++ runtime takes (from its emergency pool when
// the heap has nothing), and nothing else is allocated.
TEST(WinMemory, ARunEndedByAnErrorAllocatesNothingElse) {
    const RunCounts r = CountedRun("error", Lines(100, "a line\r\n") + std::string(40000, 'x') + "\r\n");
    EXPECT_NE(r.messages.find("Out of string space"), std::string::npos) << r.messages;
    EXPECT_EQ(r.allocations, 0);
    EXPECT_GE(r.errorObjects, 1);
}

}  // namespace
