// The Windows console as the program's console: its input mode (the key wait), the break keys, the
// cursor, and its hand-back at exit and when the console is closed.
#pragma once

#include <cstdint>
#include <vector>

namespace sift::platform::windows {

// The visible window of the console screen buffer: where in the buffer it stands and its size.
struct ConsoleWindow {
    int top = 0;
    int left = 0;
    int rows = 0;
    int columns = 0;
    int bufferColumns = 0;  // the width of the screen buffer, at least the window's
};

// One input event as the key wait sees it.
struct KeyEvent {
    bool key = false;  // a key event, not a mouse, focus or size event
    bool down = false;
    std::uint16_t virtualKey = 0;
};

// The console and clock calls of the console code, as plain functions: Windows' own
// (WindowsConsoleCalls), or a test's that stands for a console and a timer.
struct ConsoleCalls {
    bool (*getMode)(void* handle, std::uint32_t& mode);
    bool (*setMode)(void* handle, std::uint32_t mode);
    // The console's input whatever standard input is (CONIN$); nullptr when there is no console.
    void* (*openConsoleInput)();
    void (*closeHandle)(void* handle);
    void (*flushInput)(void* handle);
    // Whether an input event is there within `milliseconds`.
    bool (*waitForInput)(void* handle, std::uint32_t milliseconds);
    // The next event, left in place (peek) or taken, waiting for one (read); false on a failure or,
    // for peek, when there is none.
    bool (*peekInput)(void* handle, KeyEvent& event);
    bool (*readInput)(void* handle, KeyEvent& event);
    // A monotonic clock (QueryPerformanceCounter), in microseconds, and a sleep of the thread.
    std::uint64_t (*microseconds)();
    void (*sleep)(std::uint32_t milliseconds);
};

[[nodiscard]] const ConsoleCalls& WindowsConsoleCalls();

// The console mode bit that makes Ctrl-C a signal rather than a key.
inline constexpr std::uint32_t kProcessedInput = 0x0001;

// One cell as the console takes it.
struct ConsoleCell {
    char16_t character = u' ';
    std::uint16_t attributes = 0x07;
};

// Where the console and its window are, and how to write cells into it: the one door to Win32.
class ConsoleSurface {
public:
    [[nodiscard]] virtual ConsoleWindow Window() = 0;
    // Blanks `rows` rows of the screen buffer from `top`, the full width of the buffer.
    virtual void Clear(int top, int rows, std::uint16_t attributes) = 0;
    // Writes `columns` x `rows` cells at a cell of the screen buffer.
    virtual void Write(const std::vector<ConsoleCell>& cells, int columns, int rows, int top, int left) = 0;

protected:
    ~ConsoleSurface() = default;
};

class WinConsole final : public ConsoleSurface {
public:
    // After the press of a key, the rest of its events arrive within the gap; the tail ends at the
    // first gap or at the bound after the press, whichever comes first, so that a held key's
    // repeats cannot keep the wait going.
    static constexpr std::uint32_t kKeyTailGapMilliseconds = 30;
    static constexpr std::uint64_t kKeyTailBoundMicroseconds = 150'000;

    // The Win32 handles of standard input and output, and whether each is the console. When
    // standard input is not the console, the console's own input (if any) is opened here, at
    // start, for the break setting.
    WinConsole(void* input, bool inputIsConsole, void* output, bool outputIsConsole, const ConsoleCalls& calls);
    ~WinConsole();
    WinConsole(const WinConsole&) = delete;
    WinConsole& operator=(const WinConsole&) = delete;

    // The window of the console on standard output; zero rows and columns when there is none.
    [[nodiscard]] ConsoleWindow Window() override;
    void Clear(int top, int rows, std::uint16_t attributes) override;
    void Write(const std::vector<ConsoleCell>& cells, int columns, int rows, int top, int left) override;
    // The console's colours at start.
    [[nodiscard]] std::uint16_t FoundAttributes() const { return foundAttributes_; }

    // Off: Ctrl-C is a key (processed input off on the console's input, so the console sends no
    // Ctrl-C event to the process group, and a batch file that runs the program goes on) and
    // Ctrl-Break is ignored. On: as found when checking was switched off.
    void SetBreakChecking(bool on);
    [[nodiscard]] bool BreakChecking() const { return breakChecking_; }

    // Discards the keys typed so far, then reads one key without echo. The events of one key (its
    // press, its repeats and its release) count once.
    void DiscardKeysAndWaitForKey();

    // The console's cursor hidden, or shown as found at start, at a cell of the screen buffer.
    void HideCursor();
    void ShowCursorAt(int row, int column);
    // The same at exit; a row just below the window is reached by a line end from its last row, so
    // that the console moves on by a line as a terminal does and the last row stays in view.
    void HandBackCursorAt(int row, int column);

    // Puts the break setting, the input mode and the cursor back as found at start.
    void GiveBack();

private:
    void ReadKeyTail();

    const ConsoleCalls& calls_;
    void* input_;
    void* output_;
    bool inputIsConsole_;
    bool outputIsConsole_;
    // The console's input: standard input when it is the console, else CONIN$ (owned).
    void* consoleInput_ = nullptr;
    bool ownsConsoleInput_ = false;
    std::uint32_t foundInputMode_ = 0;
    bool haveInputMode_ = false;
    bool breakChecking_ = true;
    bool cursorHidden_ = false;
    std::uint16_t foundAttributes_ = 0x07;
};

}  // namespace sift::platform::windows
