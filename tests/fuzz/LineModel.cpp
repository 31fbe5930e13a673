#include "fuzz/LineModel.h"

#include <cstdio>

namespace sift::fuzz {

std::vector<std::string> SplitLines(std::string_view file) {
    file = file.substr(0, file.find('\x1A'));  // nothing behind the end mark is read
    std::vector<std::string> lines;
    std::string line;
    bool open = false;       // a byte of the next line has been taken (a NUL counts)
    bool afterCr = false;    // the previous byte ended a line: a LF here belongs to that end
    bool afterLf = false;    // the previous byte was a LF kept as data: a CR here is data too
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

namespace {

// The lines before `end`, kept or reported as dropped; gives the number dropped.
std::size_t Handle(const std::vector<std::string>& lines, std::size_t end, Outcome& o) {
    o.messages = "Working...\r\n";
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (HoldsKey(lines[i])) {
            ++dropped;
            o.messages += "Dropped line " + std::to_string(i + 1) + "\r\n";
        } else {
            o.output += lines[i] + "\r\n";
        }
    }
    return dropped;
}

}  // namespace

Outcome WholeRun(const std::vector<std::string>& lines) {
    Outcome o;
    const std::size_t dropped = Handle(lines, lines.size(), o);
    o.messages += "Read " + std::to_string(lines.size()) + " lines, wrote " + std::to_string(lines.size() - dropped) +
                  " lines, dropped " + std::to_string(dropped) + " lines.\r\n";
    return o;
}

Outcome FailedRun(const std::vector<std::string>& lines, std::size_t failing, int error, unsigned offset) {
    Outcome o;
    o.exitCode = error;
    (void)Handle(lines, failing, o);
    const char* text = error == 5 ? "Illegal function call" : error == 14 ? "Out of string space" : "?";
    char address[16];
    std::snprintf(address, sizeof address, "0B2E:%04X", offset);
    o.messages += std::string("\r\n") + text + " in module SIFT_NL  at address " + address + "\r\n";
    return o;
}

}  // namespace sift::fuzz
