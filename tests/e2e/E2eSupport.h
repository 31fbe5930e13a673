// Helpers for running the built program on real files in temporary directories.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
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

// --- The record of the runs ---------------------------------------------------------------------
//
// With SIFT_E2E_RECORD naming a directory, every run of the program leaves there what it gave: its
// exit code and the length and a hash of every regular file in the test's directory afterwards
// (the output, the messages, the input), one record per run in the order of the test's runs, under
// the test's name. Two passes of the suite, one against the program and one against another build
// of it, are then compared record by record (tests/e2e/exact_e2e.sh). Traces of a tracer, which
// show the host calls themselves, are left out, and so are runs with a fault aimed at the nth host
// call of a kind (strace's inject=...:when=N): two builds may make their host calls differently, so
// the same N strikes them at different bytes.

// The test's own directory: the TempDir that holds `dir`, or `dir` itself.
inline fs::path RecordRoot(const fs::path& dir) {
    for (fs::path p = dir; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        if (p.filename().string().rfind("sift_nl_test_", 0) == 0) return p;
    }
    return dir;
}

inline std::string FileDigest(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string chunk(1 << 20, '\0');
    std::size_t digest = 0;
    std::uintmax_t length = 0;
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        const auto got = static_cast<std::size_t>(in.gcount());
        length += got;
        digest = digest * 1000003u ^ std::hash<std::string_view>{}(std::string_view(chunk.data(), got));
    }
    return std::to_string(length) + " " + std::to_string(digest);
}

inline void RecordRun(const fs::path& dir, int exitCode) {
    const char* record = std::getenv("SIFT_E2E_RECORD");
    if (record == nullptr || *record == '\0') return;
    static std::mutex lock;
    static std::map<std::string, int> runs;
    const std::lock_guard<std::mutex> held(lock);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "outside_a_test";
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    const fs::path root = RecordRoot(dir);
    std::vector<std::string> lines;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path relative = fs::relative(it->path(), root, error);
        if (error || it->symlink_status(error).type() != fs::file_type::regular) continue;
        if (relative.filename().string().find("trace") != std::string::npos) continue;
        lines.push_back(relative.string() + " " + FileDigest(it->path()));
    }
    std::sort(lines.begin(), lines.end());
    fs::create_directories(fs::path(record) / name, error);
    std::ofstream out(fs::path(record) / name / std::to_string(++runs[name]), std::ios::trunc);
    out << "exit " << exitCode << "\n";
    for (const std::string& line : lines) out << line << "\n";
}

inline std::string ProgramCommand();

// The file-size limit of every run in `dir`: four times its input and a megabyte, so that a fault
// that writes on and on (a line count gone wrong) stops there and never fills the disk, while the
// right output, never longer than the input, always fits.
inline std::uintmax_t OutputLimitBytes(const fs::path& dir) {
    std::uintmax_t input = 0;
    std::error_code ignored;  // a FIFO, or no input at all
    for (const char* name : {"nodelist.199", "NODELIST.199"}) {
        if (fs::is_regular_file(dir / name, ignored)) input = std::max(input, fs::file_size(dir / name, ignored));
    }
    return 4 * input + (1u << 20);
}

// In a child about to start the program in `dir`: the limit of OutputLimitBytes.
inline void LimitFileSize(const fs::path& dir) {
    const rlim_t bytes = static_cast<rlim_t>(OutputLimitBytes(dir));
    const rlimit limit{bytes, bytes};
    static_cast<void>(::setrlimit(RLIMIT_FSIZE, &limit));
}

// Runs shell text in `dir` with /bin/sh, under the file-size limit of OutputLimitBytes (a test may
// lower it), and gives back its exit code, or -1 when it did not exit. A run of the program is
// recorded when SIFT_E2E_RECORD asks for it.
inline int RunShell(const fs::path& dir, const std::string& text) {
    // ulimit -f counts 512-byte blocks in dash and POSIX mode, 1024-byte ones in bash: at most twice
    // the limit, never less.
    const std::string limit = std::to_string((OutputLimitBytes(dir) + 511) / 512);
    const std::string command = "cd '" + dir.string() + "' && ulimit -f " + limit + " && " + text;
    const int status = std::system(command.c_str());
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    static const std::string program = ProgramCommand();
    // Nor is a run under a stack limit: where a limit starts to be refused depends on the build's
    // frames and on where the kernel put the stack's first frame, at random.
    if (text.find(program) != std::string::npos && text.find(":when=") == std::string::npos &&
        text.find("ulimit -s ") == std::string::npos) {
        RecordRun(dir, exitCode);
    }
    return exitCode;
}

// The program under test: the build's own, or the one SIFT_E2E_PROGRAM names (the Windows build,
// say), started under the command SIFT_E2E_RUNNER gives (wine, say).
inline std::string ProgramCommand() {
    const char* program = std::getenv("SIFT_E2E_PROGRAM");
    const char* runner = std::getenv("SIFT_E2E_RUNNER");
    const std::string path = program != nullptr && *program != '\0' ? fs::absolute(program).string() : SIFT_NL_BINARY;
    return (runner != nullptr && *runner != '\0' ? std::string(runner) + " " : std::string()) + "'" + path + "'";
}

// Whether the runner is an emulator of another processor (qemu-user) that runs a Linux build
// (SIFT_E2E_EMULATED=1): the Linux host's own failures are the program's there, but faults injected
// into the process, and limits on its memory, would be the emulator's.
inline bool UnderEmulator() {
    const char* emulated = std::getenv("SIFT_E2E_EMULATED");
    return emulated != nullptr && emulated[0] == '1';
}

// Whether the program runs under a runner (Wine), where the tests of a Linux host's own failures
// do not apply.
inline bool UnderRunner() {
    const char* runner = std::getenv("SIFT_E2E_RUNNER");
    return runner != nullptr && *runner != '\0' && !UnderEmulator();
}

inline const std::string kBinary = ProgramCommand();

// A program built with the bulk line engine switched off (SIFT_FORCE_EXACT), as SIFT_E2E_EXACT=1
// says: it makes no runs of lines in place, so it lends no held output to the input's read-ahead.
inline bool ProgramWithoutBulkLines() {
    const char* exact = std::getenv("SIFT_E2E_EXACT");
    return exact != nullptr && exact[0] == '1';
}

// A program built with the sanitizers, whose runtime takes address space and descriptors of its own.
inline bool SanitizedBinary() { return SIFT_NL_SANITIZED != 0; }

// Runs the program in `dir` with standard output to a file; `before` is shell text run first in the
// same shell (a ulimit, say) and `wrapper` a command the program is started under (setpriv, say).
inline RunOutcome RunIn(const fs::path& dir, const std::string& before = "", const std::string& wrapper = "") {
    RunOutcome r;
    const std::string command = before + " " + wrapper + " " + kBinary + " > .stdout 2> .stderr < /dev/null";
    r.exitCode = RunShell(dir, command);
    // Wine now and then fails to start a program at all: exit 1 before it wrote a byte, where the
    // program, once it runs, always writes first (its "Working..." or its report). That failure is
    // the runner's, not the program's: the run is made once more, and what Wine said is shown.
    std::error_code size;
    if (UnderRunner() && r.exitCode == 1 && fs::file_size(dir / ".stdout", size) == 0 && !size) {
        std::fprintf(stderr, "the runner did not start the program (exit 1, no output), once more; it said: %s\n",
                     ReadFile(dir / ".stderr").c_str());
        r.exitCode = RunShell(dir, command);
    }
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
        input += "Node," + std::to_string(i) + ",Some_BBS,Some_Town,Some_Sysop,1-555-555-0100,9600,CM,XA\r\n";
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
    EXPECT_TRUE(whole.compare(0, r.output->size(), *r.output) == 0)
        << "nodelist.out is not a prefix of the right output";
}

}  // namespace sift::e2e
