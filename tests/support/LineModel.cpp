#include "support/LineModel.h"

#include <cstdio>

namespace sift::model {

std::vector<std::string> SplitLines(std::string_view file) {
    file = file.substr(0, file.find('\x1A'));  // nothing behind the end mark is read
    std::vector<std::string> lines;
    std::string line;
    bool open = false;     // a byte of the next line has been taken (a NUL counts)
    bool afterCr = false;  // the previous byte ended a line: a LF here belongs to that end
    bool afterLf = false;  // the previous byte was a LF kept as data: a CR here is data too
    for (const char c : file) {
        if (afterCr) {
            afterCr = false;
            if (c == '\n') continue;
        }
        open = true;
        if (c == '\r' && !afterLf) {
            lines.push_back(line);
            line.clear();
            open = false;
            afterCr = true;
            continue;
        }
        afterLf = c == '\n';
        if (c != '\0') line.push_back(c);
    }
    if (open) lines.push_back(line);
    return lines;
}

bool HoldsKey(std::string_view line) {
    std::string upper(line);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper.find("VOXLE") != std::string::npos;
}

std::string FatalReport(int error, Step step) {
    const char* text = error == kIllegalFunctionCall ? "Illegal function call"
                       : error == kOutOfMemory       ? "Out of memory"
                       : error == kOutOfStringSpace  ? "Out of string space"
                                                     : "?";
    // The main routine's return address of each step that can run out of room.
    unsigned offset = 0;
    switch (step) {
        case Step::openInput: offset = 0x0034; break;
        case Step::openOutput: offset = 0x0046; break;
        case Step::readLine: offset = 0x006B; break;
        case Step::testLine: offset = 0x0089; break;
        case Step::dropMessage: offset = 0x00B4; break;
        case Step::summary: offset = 0x0131; break;
        case Step::none: break;
    }
    char address[16];
    std::snprintf(address, sizeof address, "0B2E:%04X", offset);
    return std::string("\r\n") + text + " in module SIFT_NL  at address " + address + "\r\n";
}

Outcome ExpectedRun(const std::vector<std::string>& lines, std::uint64_t area) {
    std::vector<LineShape> shapes;
    shapes.reserve(lines.size());
    for (const std::string& line : lines) shapes.push_back({line.size(), HoldsKey(line)});
    const RunEnd end = StoreRun(shapes, area);

    Outcome o;
    o.end = end;
    o.messages = "Working...\r\n";
    if (end.failure.step != Step::openInput) o.output = "";
    const std::size_t handled = end.failure.Fits() ? lines.size() : end.line;
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < handled; ++i) {
        if (shapes[i].dropped) {
            ++dropped;
            o.messages += "Dropped line " + std::to_string(i + 1) + "\r\n";
        } else {
            *o.output += lines[i] + "\r\n";
        }
    }
    if (!end.failure.Fits()) {
        o.exitCode = end.failure.error;
        o.messages += FatalReport(end.failure.error, end.failure.step);
        return o;
    }
    o.messages += "Read " + std::to_string(lines.size()) + " lines, wrote " + std::to_string(lines.size() - dropped) +
                  " lines, dropped " + std::to_string(dropped) + " lines.\r\n";
    return o;
}

Outcome ExpectedRun(std::string_view file, std::uint64_t area) { return ExpectedRun(SplitLines(file), area); }

}  // namespace sift::model
