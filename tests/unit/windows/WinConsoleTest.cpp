// The console's waits and modes on a console and a clock that the test plays: the pause before the
// prompt and the key tail measured on the monotonic clock, and processed input off for the run.
#include <windows.h>
#undef CreateFile

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RedirectedStandardHandles.h"
#include "lifecycle/Lifecycle.h"
#include "platform/windows/WinConsole.h"
#include "platform/windows/WinPlatform.h"

namespace {

namespace fs = std::filesystem;
using namespace sift::platform;
using namespace sift::platform::windows;

void* const kConsoleInput = reinterpret_cast<void*>(0x5A10);
constexpr std::uint32_t kFoundMode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | 0x0080;

// A console whose input holds one key, held down: its repeats come every `repeatEvery` from the
// press on, for as long as anyone reads them; and a timer whose sleep takes `sleepTakes`.
struct FakeConsole {
    std::uint64_t now = 5'000'000;
    std::uint64_t sleepTakes = 16'000;
    int sleeps = 0;
    std::uint32_t mode = kFoundMode;
    struct ModeSet {
        std::uint32_t mode;
        bool outputThere;
        std::uintmax_t outputSize;
    };
    std::vector<ModeSet> sets;
    fs::path output;  // a file whose presence each mode change notes
    std::uint64_t repeatEvery = 10'000;
    std::uint64_t releaseAfter = 0;  // 0: held for good
    std::uint64_t pressedAt = 0;
    std::uint64_t nextEvent = 0;
    bool pressed = false;
    bool released = false;
    int reads = 0;
};
FakeConsole* gFake = nullptr;

KeyEvent NextEvent() {
    KeyEvent event;
    event.key = true;
    event.virtualKey = 'A';
    event.down = !(gFake->releaseAfter != 0 && gFake->nextEvent >= gFake->pressedAt + gFake->releaseAfter);
    return event;
}

bool HaveEvent() { return !gFake->released; }

const ConsoleCalls kFakeCalls{
    [](void* handle, std::uint32_t& mode) {
        mode = gFake->mode;
        return handle == kConsoleInput;
    },
    [](void* handle, std::uint32_t mode) {
        if (handle != kConsoleInput) return false;
        gFake->mode = mode;
        std::error_code ignored;
        const bool there = !gFake->output.empty() && fs::exists(gFake->output, ignored);
        gFake->sets.push_back({mode, there, there ? fs::file_size(gFake->output, ignored) : 0});
        return true;
    },
    []() { return kConsoleInput; },
    [](void*) {},
    [](void*) {},
    [](void*, std::uint32_t milliseconds) {
        if (!HaveEvent() || gFake->nextEvent > gFake->now + milliseconds * 1000ULL) {
            gFake->now += milliseconds * 1000ULL;
            return false;
        }
        gFake->now = std::max(gFake->now, gFake->nextEvent);
        return true;
    },
    [](void*, KeyEvent& event) {
        if (!HaveEvent() || gFake->nextEvent > gFake->now) return false;
        event = NextEvent();
        return true;
    },
    [](void*, KeyEvent& event) {
        if (!HaveEvent() || ++gFake->reads > 100'000) return false;  // a tail that never ends stops here
        if (!gFake->pressed) {
            gFake->pressed = true;
            gFake->pressedAt = gFake->now;
            gFake->nextEvent = gFake->now;
        }
        gFake->now = std::max(gFake->now, gFake->nextEvent);
        event = NextEvent();
        if (!event.down) gFake->released = true;
        gFake->nextEvent += gFake->repeatEvery;
        if (gFake->releaseAfter != 0 && gFake->nextEvent > gFake->pressedAt + gFake->releaseAfter && event.down) {
            gFake->nextEvent = gFake->pressedAt + gFake->releaseAfter;
        }
        return true;
    },
    []() { return gFake->now; },
    [](std::uint32_t milliseconds) {
        ++gFake->sleeps;
        gFake->now += milliseconds == 0 ? 0 : gFake->sleepTakes;
    },
};

class WinConsoleTest : public testing::Test {
protected:
    WinConsoleTest() { gFake = &fake; }
    ~WinConsoleTest() override { gFake = nullptr; }
    FakeConsole fake;
};

// With a timer of 15.6 ms, or one of a tenth of a millisecond, the pause ends at its deadline on the
// clock: not after 200 sleeps (three seconds), and not before the time is up.
TEST_F(WinConsoleTest, PauseEndsAtItsDeadlineWhateverASleepTakes) {
    for (const std::uint64_t takes : {16'000ULL, 100ULL}) {
        SCOPED_TRACE(testing::Message() << "a sleep of " << takes << " us");
        fake.sleepTakes = takes;
        fake.sleeps = 0;
        WinPlatform machine{WinOptions{fs::temp_directory_path().wstring(), &kFakeCalls}};
        const std::uint64_t start = fake.now;
        for (int step = 0; step < 200'000; ++step) machine.IdleStep();
        const std::uint64_t took = fake.now - start;
        EXPECT_GE(took, 200'000U);
        EXPECT_LT(took, 200'000U + takes);
        EXPECT_EQ(static_cast<std::uint64_t>(fake.sleeps), (200'000 + takes - 1) / takes);
        // The next pause is a pause of its own.
        const std::uint64_t again = fake.now;
        for (int step = 0; step < 200'000; ++step) machine.IdleStep();
        EXPECT_GE(fake.now - again, 200'000U);
        EXPECT_LT(fake.now - again, 200'000U + takes);
    }
}

// A held key's repeats keep coming closer than the gap: the tail still ends at its bound.
TEST_F(WinConsoleTest, KeyTailEndsAtItsBoundWhileAKeyIsHeld) {
    WinConsole console(kConsoleInput, true, nullptr, false, kFakeCalls);
    console.DiscardKeysAndWaitForKey();
    EXPECT_TRUE(fake.pressed);
    EXPECT_LE(fake.now - fake.pressedAt, WinConsole::kKeyTailBoundMicroseconds + fake.repeatEvery);
    EXPECT_GE(fake.now - fake.pressedAt, WinConsole::kKeyTailBoundMicroseconds - fake.repeatEvery);
    EXPECT_LT(fake.reads, 100) << "the tail went on reading the repeats";
    EXPECT_EQ(fake.mode, kFoundMode) << "the mode is put back after the wait";
}

// A key pressed and let go: its release is taken, and the wait ends one gap after it.
TEST_F(WinConsoleTest, KeyTailTakesTheReleaseAndEndsAtTheGap) {
    fake.releaseAfter = 20'000;
    fake.repeatEvery = 1'000'000;
    WinConsole console(kConsoleInput, true, nullptr, false, kFakeCalls);
    console.DiscardKeysAndWaitForKey();
    EXPECT_TRUE(fake.released);
    EXPECT_EQ(fake.reads, 2);
    EXPECT_EQ(fake.now - fake.pressedAt, 20'000U + WinConsole::kKeyTailGapMilliseconds * 1000U);
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Standard input redirected, as in a batch file: the console's own input has processed input
// cleared before the run opens its first file and back only after its last is closed, so Ctrl-C
// is a key of the program's and cmd has nothing to ask afterwards.
TEST_F(WinConsoleTest, ProcessedInputIsOffForTheWholeRun) {
    const fs::path dir = fs::temp_directory_path() / ("sift_console_" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir);
    std::ofstream(dir / "nodelist.199", std::ios::binary) << "a\r\nvoxle\r\nb\r\n";
    fake.output = dir / "nodelist.out";
    {
        const RedirectedStandardHandles redirected(dir / "messages");
        WinPlatform machine{WinOptions{dir.wstring(), &kFakeCalls}};
        sift::Program program(machine);
        EXPECT_EQ(sift::StartUp(program), 0);
    }
    EXPECT_EQ(ReadAll(dir / "nodelist.out"), "a\r\nb\r\n");
    EXPECT_EQ(ReadAll(dir / "messages"),
              "Working...\r\nDropped line 2\r\nRead 3 lines, wrote 2 lines, dropped 1 lines.\r\n");
    ASSERT_GE(fake.sets.size(), 2U);
    EXPECT_EQ(fake.sets.front().mode, kFoundMode & ~static_cast<std::uint32_t>(ENABLE_PROCESSED_INPUT));
    EXPECT_FALSE(fake.sets.front().outputThere) << "processed input was cleared only after the run began";
    // The first change that sets it back comes when nodelist.out is complete, and none after it
    // clears it again.
    std::size_t back = 0;
    while (back < fake.sets.size() && (fake.sets[back].mode & ENABLE_PROCESSED_INPUT) == 0) ++back;
    ASSERT_LT(back, fake.sets.size());
    EXPECT_EQ(fake.sets[back].mode, kFoundMode);
    EXPECT_EQ(fake.sets[back].outputSize, 6U) << "processed input came back before the output was closed";
    for (std::size_t i = back; i < fake.sets.size(); ++i) EXPECT_EQ(fake.sets[i].mode, kFoundMode) << i;
    EXPECT_EQ(fake.mode, kFoundMode);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
