/*
 * Decides from the argument count and the first two arguments whether the program answers and
 * exits or goes on to filter. AnswerCommandLine looks the first argument up in kOptions, then
 * either writes one fixed text to standard output or hands the offending argument to Refuse. Both
 * ways write through WriteAll.
 */
#include "CommandLine.h"

#include <cstdio>
#include <string>
#include <string_view>

#ifndef SIFT_NL_VERSION
#error "SIFT_NL_VERSION is the project's version, given by the build"
#endif

namespace sift {
namespace {

constexpr int kExitAnswered = 0;
constexpr int kExitNotWritten = 1;  // the answer could not be written (a full disk, a closed handle)
constexpr int kExitUsage = 2;

constexpr std::string_view kHelp =
    "Usage: sift_nl [-h | --help | -V | --version]\n"
    "\n"
    "Copies the FidoNet nodelist nodelist.199 in the current directory to\n"
    "nodelist.out, leaving out every line that contains VOXLE in any mix of case.\n"
    "It shows \"Working...\", \"Dropped line N\" for each line left out, and a\n"
    "summary line; with standard output redirected these go to it, and the screen\n"
    "is left alone. It takes no other arguments.\n"
    "\n"
    "Exit status: 0 when the run ended normally; after a fatal error report the\n"
    "error's number, such as 53 when nodelist.199 is missing or 61 when the disk\n"
    "is full; 2 for an argument it does not take.\n"
    "\n"
    "The manual: man sift_nl\n";

// Adjacent literals are joined at compile time, so SIFT_NL_VERSION must expand to a quoted string.
constexpr std::string_view kVersion = "sift_nl " SIFT_NL_VERSION "\n";

enum class Request { help, version };

struct Option {
    std::string_view spelling;
    Request request;
};

constexpr Option kOptions[] = {
    {"--help", Request::help},
    {"-h", Request::help},
    {"--version", Request::version},
    {"-V", Request::version},
};

// Compares whole spellings, case included, so -V is found and -v is not. The pointer leads into
// the static kOptions table and stays valid.
[[nodiscard]] const Option* Find(std::string_view argument) {
    for (const Option& option : kOptions) {
        if (argument == option.spelling) return &option;
    }
    return nullptr;
}

[[nodiscard]] bool WriteAll(std::FILE* stream, std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // A full disk may show only when the buffer is flushed, so a good fwrite is not enough. The
    // flush stands first so that it runs even after a short write.
    return std::fflush(stream) == 0 && written;
}

// The argument as the refusal shows it: a control byte would break the one line, so it shows as '?'.
[[nodiscard]] std::string Shown(std::string_view argument) {
    std::string shown(argument);
    for (char& c : shown) {
        // Where char is signed, a byte such as 0xE9 is negative and would pass for a control byte
        // without the cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    return shown;
}

[[nodiscard]] int Refuse(std::string_view argument) {
    const std::string line =
        "sift_nl: unexpected argument '" + Shown(argument) + "'; it takes none (see sift_nl --help)\n";
    static_cast<void>(WriteAll(stderr, line));  // nothing is left to tell if standard error fails too
    return kExitUsage;
}

}  // namespace

std::optional<int> AnswerCommandLine(int argc, const char* const argv[]) {
    if (argc <= 1) return std::nullopt;
    const Option* option = Find(argv[1]);
    if (option == nullptr) return Refuse(argv[1]);
    // A known option must stand alone: `--help x` is refused here with x named, while `x --help`
    // is already refused above.
    if (argc > 2) return Refuse(argv[2]);
    const std::string_view answer = option->request == Request::help ? kHelp : kVersion;
    if (WriteAll(stdout, answer)) return kExitAnswered;
    static_cast<void>(WriteAll(stderr, "sift_nl: standard output did not take the text\n"));  // see Refuse
    return kExitNotWritten;
}

}  // namespace sift
