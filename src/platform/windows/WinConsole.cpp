#include "platform/windows/WinConsole.h"

#include <windows.h>

#include "platform/windows/ConsoleRenderer.h"

namespace sift::platform::windows {
namespace {

// After the press of a key, the rest of its events arrive within this time.
constexpr DWORD kKeyTailMilliseconds = 30;

// What the console control handler needs to give the console back when it is closed. The handler
// runs on a thread of its own and can reach nothing else; it is set before the handler is
// installed and cleared after it is removed.
struct CloseHandBack {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    DWORD inputMode = 0;
    bool haveInputMode = false;
    CONSOLE_CURSOR_INFO cursor{};
    bool haveCursor = false;
    volatile LONG ignoreBreak = 0;
};
CloseHandBack gHandBack;

void GiveBackConsole() {
    if (gHandBack.haveInputMode) static_cast<void>(SetConsoleMode(gHandBack.input, gHandBack.inputMode));
    if (gHandBack.haveCursor) static_cast<void>(SetConsoleCursorInfo(gHandBack.output, &gHandBack.cursor));
}

// Break keys do nothing while checking is off. A console that goes away, or a break that ends the
// process, gets the console's modes back first; then the default handler ends the process.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && gHandBack.ignoreBreak != 0) return TRUE;
    GiveBackConsole();
    return FALSE;
}

bool IsModifier(WORD key) {
    return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL || key == VK_NUMLOCK ||
           key == VK_SCROLL || key == VK_LWIN || key == VK_RWIN;
}

// Reads events up to the press of a key that is not a shift key alone.
WORD ReadKeyPress(HANDLE input) {
    for (;;) {
        INPUT_RECORD event{};
        DWORD got = 0;
        if (ReadConsoleInputW(input, &event, 1, &got) == 0 || got == 0) return 0;
        if (event.EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& key = event.Event.KeyEvent;
        if (key.bKeyDown != 0 && !IsModifier(key.wVirtualKeyCode)) return key.wVirtualKeyCode == 0 ? 1 : key.wVirtualKeyCode;
    }
}

// Takes the key's further events (its repeats, its release, the characters of a sequence that the
// console sent as one key) so that nothing of it is left for the next program.
void ReadKeyTail(HANDLE input) {
    while (WaitForSingleObject(input, kKeyTailMilliseconds) == WAIT_OBJECT_0) {
        INPUT_RECORD event{};
        DWORD got = 0;
        if (PeekConsoleInputW(input, &event, 1, &got) == 0 || got == 0) return;
        if (event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown != 0 &&
            IsModifier(event.Event.KeyEvent.wVirtualKeyCode)) {
            return;
        }
        if (ReadConsoleInputW(input, &event, 1, &got) == 0) return;
    }
}

}  // namespace

WinConsole::WinConsole(void* input, bool inputIsConsole, void* output, bool outputIsConsole)
    : input_(input), output_(output), inputIsConsole_(inputIsConsole), outputIsConsole_(outputIsConsole) {
    gHandBack = CloseHandBack{};
    gHandBack.input = input_;
    gHandBack.output = output_;
    if (inputIsConsole_) gHandBack.haveInputMode = GetConsoleMode(input_, &gHandBack.inputMode) != 0;
    if (outputIsConsole_) {
        gHandBack.haveCursor = GetConsoleCursorInfo(output_, &gHandBack.cursor) != 0;
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (GetConsoleScreenBufferInfo(output_, &info) != 0) foundAttributes_ = info.wAttributes;
    }
    static_cast<void>(SetConsoleCtrlHandler(OnConsoleControl, TRUE));
}

WinConsole::~WinConsole() {
    GiveBack();
    static_cast<void>(SetConsoleCtrlHandler(OnConsoleControl, FALSE));
}

ConsoleWindow WinConsole::Window() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!outputIsConsole_ || GetConsoleScreenBufferInfo(output_, &info) == 0) return {};
    return {info.srWindow.Top, info.srWindow.Left, info.srWindow.Bottom - info.srWindow.Top + 1,
            info.srWindow.Right - info.srWindow.Left + 1, info.dwSize.X};
}

void WinConsole::Clear(int top, int rows, std::uint16_t attributes) {
    const ConsoleWindow window = Window();
    const auto count = static_cast<DWORD>(rows * window.bufferColumns);
    const COORD from{0, static_cast<SHORT>(top)};
    DWORD done = 0;
    static_cast<void>(FillConsoleOutputCharacterW(output_, L' ', count, from, &done));
    static_cast<void>(FillConsoleOutputAttribute(output_, attributes, count, from, &done));
}

void WinConsole::Write(const std::vector<ConsoleCell>& cells, int columns, int rows, int top, int left) {
    // The block of the largest screen, taken with the program: a frame allocates nothing.
    static CHAR_INFO block[ConsoleRenderer::kMaxCells];
    if (cells.size() > ConsoleRenderer::kMaxCells) return;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        block[i].Char.UnicodeChar = static_cast<WCHAR>(cells[i].character);
        block[i].Attributes = cells[i].attributes;
    }
    SMALL_RECT region{static_cast<SHORT>(left), static_cast<SHORT>(top), static_cast<SHORT>(left + columns - 1),
                      static_cast<SHORT>(top + rows - 1)};
    static_cast<void>(WriteConsoleOutputW(output_, block,
                                          COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)}, COORD{0, 0},
                                          &region));  // a console that went away shows nothing
}

void WinConsole::SetBreakChecking(bool on) {
    if (on == breakChecking_) return;
    breakChecking_ = on;
    InterlockedExchange(&gHandBack.ignoreBreak, on ? 0 : 1);
    // Keys typed while the program runs are not echoed. Windows' console echoes only into a read,
    // but Wine's on a terminal leaves the echo to the terminal until its input is first looked at;
    // a look that takes nothing makes it take the keys itself.
    if (on || !inputIsConsole_) return;
    INPUT_RECORD pending{};
    DWORD count = 0;
    static_cast<void>(PeekConsoleInputW(input_, &pending, 1, &count));  // only the look matters
}

void WinConsole::DiscardKeysAndWaitForKey() {
    if (!inputIsConsole_) {
        // Not a keyboard: one byte stands for the key, and the end of the input answers as well.
        std::uint8_t key = 0;
        DWORD got = 0;
        static_cast<void>(ReadFile(input_, &key, 1, &got, nullptr));  // the end or a failure answers too
        return;
    }
    DWORD found = 0;
    if (GetConsoleMode(input_, &found) == 0) return;
    static_cast<void>(FlushConsoleInputBuffer(input_));
    // No line editing, no echo, and Ctrl-C a key as any other, as it is for DOS's wait.
    if (SetConsoleMode(input_, found & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                           ENABLE_PROCESSED_INPUT)) == 0) {
        return;
    }
    if (ReadKeyPress(input_) != 0) ReadKeyTail(input_);
    static_cast<void>(SetConsoleMode(input_, found));
}

void WinConsole::HideCursor() {
    if (!outputIsConsole_ || cursorHidden_ || !gHandBack.haveCursor) return;
    CONSOLE_CURSOR_INFO hidden = gHandBack.cursor;
    hidden.bVisible = FALSE;
    cursorHidden_ = SetConsoleCursorInfo(output_, &hidden) != 0;
}

void WinConsole::ShowCursorAt(int row, int column) {
    if (!outputIsConsole_) return;
    static_cast<void>(SetConsoleCursorPosition(output_, COORD{static_cast<SHORT>(column), static_cast<SHORT>(row)}));
    if (!cursorHidden_) return;
    CONSOLE_CURSOR_INFO shown = gHandBack.cursor;
    shown.bVisible = TRUE;
    static_cast<void>(SetConsoleCursorInfo(output_, &shown));
    cursorHidden_ = false;
}

void WinConsole::HandBackCursorAt(int row, int column) {
    const ConsoleWindow window = Window();
    const int bottom = window.top + window.rows - 1;
    if (row <= bottom) {
        ShowCursorAt(row, column);
        return;
    }
    ShowCursorAt(bottom, column);
    DWORD mode = 0;
    const bool haveMode = GetConsoleMode(output_, &mode) != 0;
    if (haveMode) static_cast<void>(SetConsoleMode(output_, mode | ENABLE_PROCESSED_OUTPUT));
    DWORD written = 0;
    static_cast<void>(WriteConsoleW(output_, L"\r\n", 2, &written, nullptr));  // a console gone takes nothing
    if (haveMode) static_cast<void>(SetConsoleMode(output_, mode));
}

void WinConsole::GiveBack() {
    SetBreakChecking(true);
    if (cursorHidden_) {
        static_cast<void>(SetConsoleCursorInfo(output_, &gHandBack.cursor));
        cursorHidden_ = false;
    }
    if (gHandBack.haveInputMode) static_cast<void>(SetConsoleMode(input_, gHandBack.inputMode));
}

}  // namespace sift::platform::windows
