// Helpers for running the built program on real files in temporary directories.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/LineModel.h"
#include "support/TempDir.h"

namespace sift::e2e {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

struct RunOutcome {
    int exitCode = -1;
    std::string stdoutText;
    std::optional<std::string> output;
};

using sift::test::TempDir;

// Runs shell text in `dir` with /bin/sh and gives back its exit code, or -1 when it did not exit.
inline int RunShell(const fs::path& dir, const std::string& text) {
    const std::string command = "cd '" + dir.string() + "' && " + text;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program under test: the build's own, or the one SIFT_E2E_PROGRAM names (the Windows build,
// say), started under the command SIFT_E2E_RUNNER gives (wine, say).
inline std::string ProgramCommand() {
    const char* program = std::getenv("SIFT_E2E_PROGRAM");
    const char* runner = std::getenv("SIFT_E2E_RUNNER");
    const std::string path = program != nullptr && *program != '\0' ? fs::absolute(program).string() : SIFT_NL_BINARY;
    return (runner != nullptr && *runner != '\0' ? std::string(runner) + " " : std::string()) + "'" + path + "'";
}

// Whether the program runs under a runner (Wine), where the tests of a Linux host's own failures
// do not apply.
inline bool UnderRunner() {
    const char* runner = std::getenv("SIFT_E2E_RUNNER");
    return runner != nullptr && *runner != '\0';
}

inline const std::string kBinary = ProgramCommand();

// A program built with the sanitizers, whose runtime takes address space and descriptors of its own.
inline bool SanitizedBinary() { return SIFT_NL_SANITIZED != 0; }

// Runs the program in `dir` with standard output to a file; `before` is shell text run first in the
// same shell (a ulimit, say) and `wrapper` a command the program is started under (setpriv, say).
inline RunOutcome RunIn(const fs::path& dir, const std::string& before = "", const std::string& wrapper = "") {
    RunOutcome r;
    r.exitCode = RunShell(dir, before + " " + wrapper + " " + kBinary + " > .stdout 2> .stderr < /dev/null");
    r.stdoutText = ReadFile(dir / ".stdout");
    if (fs::is_regular_file(dir / "nodelist.out")) r.output = ReadFile(dir / "nodelist.out");
    return r;
}

// What the run should give, by the reference model of the tests (lines, drop test, the store's room).
using Expected = model::Outcome;

inline Expected Model(const std::string& input) { return model::ExpectedRun(input); }

inline void ExpectFiltered(const std::string& input) {
    TempDir dir;
    WriteFile(dir.Path() / "nodelist.199", input);
    const RunOutcome r = RunIn(dir.Path());
    const Expected e = Model(input);
    EXPECT_EQ(r.exitCode, e.exitCode);
    EXPECT_EQ(r.stdoutText, e.messages);
    ASSERT_TRUE(r.output.has_value());
    EXPECT_TRUE(r.output == e.output) << "nodelist.out differs from the model";
    EXPECT_EQ(ReadFile(dir.Path() / "nodelist.199"), input) << "the input is never written";
}

// An input of `lines` lines without the key, so the right output is the input less its end mark.
inline std::string PlainInput(int lines) {
    std::string input;
    for (int i = 1; i <= lines; ++i) {
        input += "Node,"  + std::to_string(i) + ",Some_BBS,Some_Town,Some_Sysop,1-555-555-0100,9600,CM,XA\r\n";
    }
    return input + "\x1A";
}

// The whole screen of a run ended by a fatal report: the report line names the error and the place.
inline void ExpectReport(const RunOutcome& r, int code, const std::string& text) {
    EXPECT_EQ(r.exitCode, code);
    const std::string head = "Working...\r\n\r\n" + text + " in module SIFT_NL  at address 0B2E:";
    ASSERT_EQ(r.stdoutText.size(), head.size() + 6) << r.stdoutText;
    EXPECT_EQ(r.stdoutText.substr(0, head.size()), head);
    EXPECT_EQ(r.stdoutText.substr(head.size() + 4), "\r\n");
}

inline void ExpectPrefix(const RunOutcome& r, const std::string& whole) {
    ASSERT_TRUE(r.output.has_value());
    EXPECT_LT(r.output->size(), whole.size()) << "the run cannot have written everything";
    EXPECT_TRUE(whole.compare(0, r.output->size(), *r.output) == 0) << "nodelist.out is not a prefix of the right output";
}

}  // namespace sift::e2e
