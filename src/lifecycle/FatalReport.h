// The report of a fatal error, written through the DOS direct console output.
#pragma once

#include <cstdint>

#include "filter/FilterRun.h"
#include "lifecycle/MessageTable.h"
#include "output/PrintedOutput.h"
#include "platform/Platform.h"

namespace sift {

struct CallSite {
    std::uint16_t segment;
    std::uint16_t offset;
};

// The place in the main routine just after the call of the step that led to a failure.
[[nodiscard]] CallSite CallSiteOf(MainStep step);

// CR LF, the message, for a run error " in module SIFT_NL  at address SSSS:OOOO", CR LF.
void WriteFatalReport(platform::Platform& dos, PrintedOutput& out, MessageCode code, CallSite site);

// Writes bytes through the direct console output; each line end also moves the print position to
// the next row of the text area, without scrolling.
void WriteConsoleText(platform::Platform& dos, PrintedOutput& out, std::span<const std::uint8_t> text);

}  // namespace sift
