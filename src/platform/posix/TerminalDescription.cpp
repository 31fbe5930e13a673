/*
 * Reads one slot of a compiled terminfo entry, the string offset for cursor addressing. The list
 * from TerminfoDirectories is meant for TerminalIsDrawn, which settles a missing, empty or "dumb"
 * name itself and leaves the rest to DescribedCursorAddressing. That function stops at the first
 * file it can open and hands its leading bytes to Parse. Nothing is kept between calls, and an
 * entry that is not found or not understood comes out as unknown, which counts as drawn.
 */
#include "platform/posix/TerminalDescription.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "platform/posix/Descriptor.h"
#include "platform/posix/Retry.h"

namespace sift::platform::posix {
namespace {

constexpr const char* kSystemDirectories[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

// The compiled format: six 16-bit little-endian counts, then the names, the booleans, a pad to an
// even offset, the numbers (16 or 32 bits each) and the offsets of the strings.
constexpr int kLegacyMagic = 0432;
// Both magics are octal: 0432 is 0x011A and 01036 is 0x021E. They differ here only in the width of
// a number, 2 bytes or 4.
constexpr int kWideNumbersMagic = 01036;
constexpr int kCursorAddressString = 10;  // cup in the order of the standard capabilities
// A longer entry is cut here; Parse needs only that the slot it wants lies within the bytes read.
constexpr std::size_t kMostRead = 4096;

// The cast to a signed 16 bits turns 0xFFFF into -1 and 0xFFFE into -2. There is no bounds check:
// the caller makes sure that at + 1 is inside.
int Short(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8));
}

CursorAddressing Parse(const std::vector<std::uint8_t>& b) {
    if (b.size() < 12) return CursorAddressing::unknown;
    const int magic = Short(b, 0);
    if (magic != kLegacyMagic && magic != kWideNumbersMagic) return CursorAddressing::unknown;
    const int names = Short(b, 2);
    const int booleans = Short(b, 4);
    const int numbers = Short(b, 6);
    const int strings = Short(b, 8);
    if (names < 0 || booleans < 0 || numbers < 0 || strings < 0) return CursorAddressing::unknown;
    // With 11 bytes of names and 4 booleans this is 27, padded to 28; 5 legacy numbers lead to 38,
    // and the slot is 20 bytes further, at 58, so 60 bytes must be there.
    std::size_t at = 12 + static_cast<std::size_t>(names) + static_cast<std::size_t>(booleans);
    at += at % 2;
    at += static_cast<std::size_t>(numbers) * (magic == kWideNumbersMagic ? 4 : 2);
    // Tested before the length: a table of 10 strings or fewer has no slot 10, however much of the
    // file was read.
    if (strings <= kCursorAddressString) return CursorAddressing::no;
    at += 2 * static_cast<std::size_t>(kCursorAddressString);
    if (at + 2 > b.size()) return CursorAddressing::unknown;
    // -1 absent, -2 cancelled.
    return Short(b, at) >= 0 ? CursorAddressing::yes : CursorAddressing::no;
}

}  // namespace

std::vector<std::string> TerminfoDirectories(const char* terminfo, const char* home, const char* terminfoDirs) {
    std::vector<std::string> dirs;
    if (terminfo != nullptr && *terminfo != '\0') dirs.emplace_back(terminfo);
    if (home != nullptr && *home != '\0') dirs.push_back(std::string(home) + "/.terminfo");
    bool systemAdded = false;
    auto addSystem = [&] {
        if (systemAdded) return;
        systemAdded = true;
        for (const char* d : kSystemDirectories) dirs.emplace_back(d);
    };
    if (terminfoDirs != nullptr && *terminfoDirs != '\0') {
        const std::string list(terminfoDirs);
        std::size_t from = 0;
        // A colon at the end gives one more turn with an empty part. "/a::/b" lists /a, the
        // system's directories, then /b, and the call after the loop adds nothing.
        for (;;) {
            const std::size_t colon = list.find(':', from);
            const std::string part = list.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
            if (part.empty()) {
                addSystem();
            } else {
                dirs.push_back(part);
            }
            if (colon == std::string::npos) break;
            from = colon + 1;
        }
    }
    addSystem();
    return dirs;
}

CursorAddressing DescribedCursorAddressing(const std::string& term, const std::vector<std::string>& directories) {
    // A name that could leave the directory is no terminal's name.
    if (term.empty() || term.find('/') != std::string::npos || term == "." || term == "..")
        return CursorAddressing::unknown;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
    for (const std::string& dir : directories) {
        // An entry is filed under its first letter or that letter's hex code: x/xterm or 78/xterm.
        for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
            const std::string path = dir + "/" + sub + "/" + term;
            const Descriptor file =
                Descriptor::Owned(RetryAfterSignal([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
            if (!file.Open()) continue;
            std::vector<std::uint8_t> bytes(kMostRead);
            std::size_t got = 0;
            // A read may give less than asked, so it goes on to the end, an error or a full
            // buffer; what came before an error is still parsed.
            while (got < bytes.size()) {
                const ssize_t n =
                    RetryAfterSignal([&] { return ::read(file.Get(), bytes.data() + got, bytes.size() - got); });
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            bytes.resize(got);
            // The first file opened decides, even when Parse cannot make sense of it.
            return Parse(bytes);
        }
    }
    return CursorAddressing::unknown;
}

bool TerminalIsDrawn(const char* term, const std::vector<std::string>& directories) {
    if (term == nullptr || *term == '\0' || std::string(term) == "dumb") return false;
    return DescribedCursorAddressing(term, directories) != CursorAddressing::no;
}

}  // namespace sift::platform::posix
