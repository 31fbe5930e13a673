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
    // The Win32 handles of standard input and output, and whether each is the console.
    WinConsole(void* input, bool inputIsConsole, void* output, bool outputIsConsole);
    ~WinConsole();
    WinConsole(const WinConsole&) = delete;
    WinConsole& operator=(const WinConsole&) = delete;

    // The window of the console on standard output; zero rows and columns when there is none.
    [[nodiscard]] ConsoleWindow Window() override;
    void Clear(int top, int rows, std::uint16_t attributes) override;
    void Write(const std::vector<ConsoleCell>& cells, int columns, int rows, int top, int left) override;
    // The console's colours at start.
    [[nodiscard]] std::uint16_t FoundAttributes() const { return foundAttributes_; }

    // Off: Ctrl-C and Ctrl-Break are ignored. On: as found when checking was switched off.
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
    void* input_;
    void* output_;
    bool inputIsConsole_;
    bool outputIsConsole_;
    bool breakChecking_ = true;
    bool cursorHidden_ = false;
    std::uint16_t foundAttributes_ = 0x07;
};

}  // namespace sift::platform::windows
