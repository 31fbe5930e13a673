/*
 * Turns a message code, and for run errors the step the run had reached, into a report on the
 * console. The step is looked up in a fixed table to give the address, and the texts come from the
 * message table. Every piece goes out through WriteConsoleText, which also keeps the recorded
 * screen position in line with the line ends written.
 */
#include "lifecycle/FatalReport.h"
#include "base/Ascii.h"

#include <array>
#include <string_view>

namespace sift {
namespace {

// The main routine's code segment as loaded, the same for every report of a run.
constexpr std::uint16_t kMainSegment = 0x0B2E;

// Looked up by step, not by index; a step without an entry is reported at offset 0.
struct StepPlace {
    MainStep step;
    std::uint16_t offset;
};

// Each step's return address within the main routine, in the order the steps stand in it.
constexpr StepPlace kStepPlaces[] = {
    {MainStep::start, 0x0010},        {MainStep::clearScreen, 0x0015}, {MainStep::printWorking, 0x0022},
    {MainStep::openInput, 0x0034},    {MainStep::openOutput, 0x0046},  {MainStep::testEnd, 0x005A},
    {MainStep::readLine, 0x006B},     {MainStep::testLine, 0x0089},    {MainStep::printDropped, 0x00B4},
    {MainStep::selectOutput, 0x00C3}, {MainStep::printKept, 0x00CF},   {MainStep::closeInput, 0x00DE},
    {MainStep::closeOutput, 0x00E8},  {MainStep::summary, 0x0131},     {MainStep::printSummary, 0x013D},
    {MainStep::end, 0x0142},
};

constexpr std::string_view kModuleName = "SIFT_NL ";  // eight characters, blank-filled
using ascii::kCrLf;

// Writes four digits from index `at`, highest first and with leading zeros: 0x0B2E gives "0B2E".
// The caller keeps at + 4 within the nine bytes.
void WriteHex4(std::array<std::uint8_t, 9>& out, std::size_t at, std::uint16_t value) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    for (std::size_t i = 0; i < 4; ++i) {
        out[at + i] = static_cast<std::uint8_t>(kDigits[(value >> (12 - 4 * i)) & 0xF]);
    }
}

}  // namespace

CallSite CallSiteOf(MainStep step) {
    for (const StepPlace& place : kStepPlaces) {
        if (place.step == step) return CallSite{kMainSegment, place.offset};
    }
    return CallSite{kMainSegment, 0};
}

void WriteConsoleText(platform::Platform& dos, PrintedOutput& out, std::span<const std::uint8_t> text) {
    ScreenState& s = out.screen;
    for (std::uint8_t b : text) {
        dos.DirectConsoleOutput(b);
        // Only LF changes the record, and only when standard output is the console; on the last
        // text row the row stays as it is.
        if (b == ascii::kLf && !out.stdoutNotConsole) {
            s.column = 1;
            if (s.row < s.textBottom) ++s.row;
        }
    }
}

void WriteFatalReport(platform::Platform& dos, PrintedOutput& out, MessageCode code, CallSite site) {
    WriteConsoleText(dos, out, kCrLf);
    WriteConsoleText(dos, out, MessageText(code));
    // Tests the high byte: 0x1007 is a run error and gets its place, 0x9802 is not, so `site` goes
    // unused and may be empty.
    if (IsRunErrorCode(code)) {
        WriteConsoleText(dos, out, MessageText(kInText));
        WriteConsoleText(dos, out, MessageText(kModuleText));
        WriteConsoleText(dos, out,
                         std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(kModuleName.data()),
                                                       kModuleName.size()));
        WriteConsoleText(dos, out, MessageText(kAtAddressText));
        std::array<std::uint8_t, 9> address{};
        WriteHex4(address, 0, site.segment);
        // Digits fill 0 to 3 and 5 to 8 around the colon, as in "0B2E:0015" for clearScreen.
        address[4] = ':';
        WriteHex4(address, 5, site.offset);
        WriteConsoleText(dos, out, address);
    }
    WriteConsoleText(dos, out, kCrLf);
}

}  // namespace sift
