#include "platform/windows/WinConsole.h"

#include <windows.h>

#include "platform/windows/ConsoleRenderer.h"

namespace sift::platform::windows {
namespace {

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

bool IsModifier(std::uint16_t key) {
    return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL || key == VK_NUMLOCK ||
           key == VK_SCROLL || key == VK_LWIN || key == VK_RWIN;
}

// Reads events up to the press of a key that is not a shift key alone.
bool ReadKeyPress(const ConsoleCalls& calls, void* input) {
    for (;;) {
        KeyEvent event;
        if (!calls.readInput(input, event)) return false;
        if (event.key && event.down && !IsModifier(event.virtualKey)) return true;
    }
}

KeyEvent EventOf(const INPUT_RECORD& record) {
    KeyEvent event;
    event.key = record.EventType == KEY_EVENT;
    if (event.key) {
        event.down = record.Event.KeyEvent.bKeyDown != 0;
        event.virtualKey = record.Event.KeyEvent.wVirtualKeyCode;
    }
    return event;
}

std::uint64_t CounterFrequency() {
    LARGE_INTEGER frequency{};
    static_cast<void>(QueryPerformanceFrequency(&frequency));  // never fails since Windows XP
    return frequency.QuadPart > 0 ? static_cast<std::uint64_t>(frequency.QuadPart) : 1;
}

const ConsoleCalls kWindowsCalls{
    [](void* handle, std::uint32_t& mode) {
        DWORD found = 0;
        const bool ok = handle != nullptr && GetConsoleMode(handle, &found) != 0;
        mode = found;
        return ok;
    },
    [](void* handle, std::uint32_t mode) { return handle != nullptr && SetConsoleMode(handle, mode) != 0; },
    []() -> void* {
        HANDLE const input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
        return input == INVALID_HANDLE_VALUE ? nullptr : input;
    },
    [](void* handle) { static_cast<void>(CloseHandle(handle)); },
    [](void* handle) { static_cast<void>(FlushConsoleInputBuffer(handle)); },
    [](void* handle, std::uint32_t milliseconds) { return WaitForSingleObject(handle, milliseconds) == WAIT_OBJECT_0; },
    [](void* handle, KeyEvent& event) {
        INPUT_RECORD record{};
        DWORD got = 0;
        if (PeekConsoleInputW(handle, &record, 1, &got) == 0 || got == 0) return false;
        event = EventOf(record);
        return true;
    },
    [](void* handle, KeyEvent& event) {
        INPUT_RECORD record{};
        DWORD got = 0;
        if (ReadConsoleInputW(handle, &record, 1, &got) == 0 || got == 0) return false;
        event = EventOf(record);
        return true;
    },
    []() -> std::uint64_t {
        static const std::uint64_t frequency = CounterFrequency();
        LARGE_INTEGER now{};
        static_cast<void>(QueryPerformanceCounter(&now));
        const auto ticks = static_cast<std::uint64_t>(now.QuadPart);
        return ticks / frequency * 1'000'000 + ticks % frequency * 1'000'000 / frequency;
    },
    [](std::uint32_t milliseconds) { Sleep(milliseconds); },
};

}  // namespace

const ConsoleCalls& WindowsConsoleCalls() { return kWindowsCalls; }

WinConsole::WinConsole(void* input, bool inputIsConsole, void* output, bool outputIsConsole, const ConsoleCalls& calls)
    : calls_(calls),
      input_(input),
      output_(output),
      inputIsConsole_(inputIsConsole),
      outputIsConsole_(outputIsConsole) {
    if (inputIsConsole_) {
        consoleInput_ = input_;
    } else {
        consoleInput_ = calls_.openConsoleInput();
        ownsConsoleInput_ = consoleInput_ != nullptr;
    }
    if (consoleInput_ != nullptr) haveInputMode_ = calls_.getMode(consoleInput_, foundInputMode_);
    gHandBack = CloseHandBack{};
    gHandBack.input = consoleInput_;
    gHandBack.output = output_;
    gHandBack.haveInputMode = haveInputMode_;
    gHandBack.inputMode = foundInputMode_;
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
    gHandBack.haveInputMode = false;
    if (ownsConsoleInput_) calls_.closeHandle(consoleInput_);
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
    static_cast<void>(WriteConsoleOutputW(output_, block, COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)},
                                          COORD{0, 0},
                                          &region));  // a console that went away shows nothing
}

void WinConsole::SetBreakChecking(bool on) {
    if (on == breakChecking_) return;
    breakChecking_ = on;
    InterlockedExchange(&gHandBack.ignoreBreak, on ? 0 : 1);
    if (haveInputMode_) {
        static_cast<void>(calls_.setMode(consoleInput_, on ? foundInputMode_ : foundInputMode_ & ~kProcessedInput));
    }
    // Keys typed while the program runs are not echoed. Windows' console echoes only into a read,
    // but Wine's on a terminal leaves the echo to the terminal until its input is first looked at;
    // a look that takes nothing makes it take the keys itself.
    if (on || !inputIsConsole_) return;
    KeyEvent pending;
    static_cast<void>(calls_.peekInput(input_, pending));  // only the look matters
}

void WinConsole::DiscardKeysAndWaitForKey() {
    if (!inputIsConsole_) {
        // Not a keyboard: one byte stands for the key, and the end of the input answers as well.
        std::uint8_t key = 0;
        DWORD got = 0;
        static_cast<void>(ReadFile(input_, &key, 1, &got, nullptr));  // the end or a failure answers too
        return;
    }
    std::uint32_t found = 0;
    if (!calls_.getMode(input_, found)) return;
    calls_.flushInput(input_);
    // No line editing, no echo, and Ctrl-C a key as any other, as it is for DOS's wait.
    if (!calls_.setMode(input_, found & ~static_cast<std::uint32_t>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                                    ENABLE_PROCESSED_INPUT))) {
        return;
    }
    if (ReadKeyPress(calls_, input_)) ReadKeyTail();
    static_cast<void>(calls_.setMode(input_, found));
}

// Takes the key's further events (its repeats, its release, the characters of a sequence that the
// console sent as one key) so that nothing of it is left for the next program; a shift key pressed
// anew belongs to what comes next.
void WinConsole::ReadKeyTail() {
    const std::uint64_t end = calls_.microseconds() + kKeyTailBoundMicroseconds;
    for (;;) {
        const std::uint64_t now = calls_.microseconds();
        if (now >= end) return;
        const std::uint64_t left = (end - now + 999) / 1000;
        const auto wait = static_cast<std::uint32_t>(left < kKeyTailGapMilliseconds ? left : kKeyTailGapMilliseconds);
        if (!calls_.waitForInput(input_, wait)) return;
        KeyEvent event;
        if (!calls_.peekInput(input_, event)) return;
        if (event.key && event.down && IsModifier(event.virtualKey)) return;
        if (!calls_.readInput(input_, event)) return;
    }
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
    if (haveInputMode_) static_cast<void>(calls_.setMode(consoleInput_, foundInputMode_));
}

}  // namespace sift::platform::windows
