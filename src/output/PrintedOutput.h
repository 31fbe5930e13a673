// Printing a text with its line end on the screen, to standard output or into a file channel, and
// clearing the screen.
#pragma once

#include <cstdint>
#include <span>

#include "output/ScreenState.h"
#include "platform/Platform.h"
#include "runtime/StringStore.h"
#include "runtime/TextValue.h"
#include "textfile/FileChannel.h"

namespace sift {

struct PrintedOutput {
    PrintedOutput(platform::Platform& platformRef, TextFiles& filesRef, StringStore& storeRef)
        : dos(platformRef), files(filesRef), store(storeRef) {}

    platform::Platform& dos;
    TextFiles& files;
    StringStore& store;
    ScreenState screen;
    FileChannel* target = nullptr;  // nullptr: the screen
    bool stdoutNotConsole = false;
};

// Makes an open output channel the target of the next PrintLine. Raises 52 or 54.
void SelectOutputChannel(PrintedOutput& out, std::int16_t number);

// Writes the text and a line end to the target, then makes the screen the target again. A
// temporary is released once its bytes are out.
void PrintLine(PrintedOutput& out, TextValue text);

// Blanks the text area and the reserved bottom row; the print position goes to row 1, column 1.
void ClearScreen(PrintedOutput& out);

// After a run error: the screen is the target again, and a character device still open is written out.
void ResetOutputTarget(PrintedOutput& out);

// The screen primitives, shared with the set-up and the fatal report.
void ScrollTextArea(PrintedOutput& out);
void HandCursorToBios(PrintedOutput& out, std::uint8_t row, std::uint8_t column);

// Reads the display at start without changing anything that can be seen; the first screen operation
// carries out what it found pending; the restore hands the cursor back at exit.
void ScreenSetup(PrintedOutput& out);
void FirstUseOfScreen(PrintedOutput& out);
void ScreenRestore(PrintedOutput& out);

}  // namespace sift
