// The built program run on real files in temporary directories.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

struct RunOutcome {
    int exitCode = -1;
    std::string stdoutText;
    std::optional<std::string> output;
};

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "sift_nl_e2e_XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    [[nodiscard]] const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

RunOutcome RunIn(const fs::path& dir) {
    const std::string command = "cd '" + dir.string() + "' && '" SIFT_NL_BINARY "' > .stdout 2> .stderr < /dev/null";
    const int status = std::system(command.c_str());
    RunOutcome r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.stdoutText = ReadFile(dir / ".stdout");
    if (fs::exists(dir / "nodelist.out")) r.output = ReadFile(dir / "nodelist.out");
    return r;
}

// A small model of the filter written for the tests: lines end at CR (a LF after it consumed), a
// lone LF is data, NUL is dropped, 0x1A ends the file; a line holding the key in any case is dropped.
struct Expected {
    std::string output;
    std::string messages;
};

Expected Model(const std::string& input) {
    std::vector<std::string> lines;
    std::string line;
    bool any = false;
    std::size_t i = 0;
    for (; i < input.size() && input[i] != '\x1A'; ++i) {
        const char c = input[i];
        any = true;
        if (c == '\r') {
            lines.push_back(line);
            line.clear();
            any = false;
            if (i + 1 < input.size() && input[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            line.push_back(c);
            if (i + 1 < input.size() && input[i + 1] == '\r') line.push_back(input[++i]);
        } else if (c != '\0') {
            line.push_back(c);
        }
    }
    if (any) lines.push_back(line);
    Expected e;
    e.messages = "Working...\r\n";
    long long dropped = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string upper = lines[n];
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        }
        if (upper.find("VOXLE") != std::string::npos) {
            ++dropped;
            e.messages += "Dropped line " + std::to_string(n + 1) + "\r\n";
        } else {
            e.output += lines[n] + "\r\n";
        }
    }
    const auto read = static_cast<long long>(lines.size());
    e.messages += "Read " + std::to_string(read) + " lines, wrote " + std::to_string(read - dropped) +
                  " lines, dropped " + std::to_string(dropped) + " lines.\r\n";
    return e;
}

void ExpectFiltered(const std::string& input) {
    TempDir dir;
    WriteFile(dir.Path() / "nodelist.199", input);
    const RunOutcome r = RunIn(dir.Path());
    const Expected e = Model(input);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stdoutText, e.messages);
    ASSERT_TRUE(r.output.has_value());
    EXPECT_TRUE(*r.output == e.output) << "nodelist.out differs from the model";
    EXPECT_EQ(ReadFile(dir.Path() / "nodelist.199"), input) << "the input is never written";
}

TEST(Binary, FiltersTheSample) {
    const std::string sample = ReadFile(fs::path(SIFT_SOURCE_DIR) / "examples" / "nodelist.199");
    ASSERT_FALSE(sample.empty());
    ExpectFiltered(sample);
    EXPECT_EQ(Model(sample).messages.substr(Model(sample).messages.rfind("Read")),
              "Read 36 lines, wrote 32 lines, dropped 4 lines.\r\n");
}

TEST(Binary, FiltersTheRealNodelistWithKeysInjected) {
    const fs::path real = fs::path(SIFT_SOURCE_DIR) / ".." / "shared" / "data" / "NODELIST.122";
    if (!fs::exists(real)) GTEST_SKIP() << "no real nodelist beside the checkout at " << real;
    std::string input = ReadFile(real);
    // Put the key, in assorted cases, into every 97th line.
    const char* spellings[] = {"VOXLE", "voxle", "VoXlE", "vOXLe"};
    std::size_t line = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '\n' && ++line % 97 == 0) input.insert(i + 1, std::string(spellings[line % 4]) + "_");
    }
    ExpectFiltered(input);
}

TEST(Binary, EmptyInputLeavesAnEmptyOutput) {
    TempDir dir;
    WriteFile(dir.Path() / "nodelist.199", "");
    WriteFile(dir.Path() / "nodelist.out", "stale");
    const RunOutcome r = RunIn(dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stdoutText, "Working...\r\nRead 0 lines, wrote 0 lines, dropped 0 lines.\r\n");
    EXPECT_EQ(r.output, "");
}

TEST(Binary, MissingInputIsReportedWithItsNumber) {
    TempDir dir;
    WriteFile(dir.Path() / "nodelist.out", "untouched");
    const auto before = fs::last_write_time(dir.Path() / "nodelist.out");
    const RunOutcome r = RunIn(dir.Path());
    EXPECT_EQ(r.exitCode, 53);
    EXPECT_EQ(r.stdoutText, "Working...\r\n\r\nFile not found in module SIFT_NL  at address 0B2E:0034\r\n");
    EXPECT_EQ(r.output, "untouched");
    EXPECT_EQ(fs::last_write_time(dir.Path() / "nodelist.out"), before);
}

TEST(Binary, LineRulesOnRealFiles) {
    static constexpr char kMixed[] = "a\rb\r\nc\nd\n\re\0f\r\nvoxle\r\n\r\nlast";
    ExpectFiltered(std::string(kMixed, sizeof kMixed - 1));
    ExpectFiltered(std::string(600, 'x') + "\r\n" + std::string(511, 'y') + "\r\nVOXLE\x1Atrailing garbage\r\n");
}

TEST(Binary, LongLinesAgainstTheStringStore) {
    // A line of 10,000 bytes goes through like any other.
    ExpectFiltered("first\r\n" + std::string(10000, 'L') + "\r\nsecond VOXLE\r\n" + std::string(9999, 'l') + "voxle\r\nlast\r\n");

    // One of 40,000 bytes does not fit in the store while it is read: the run ends there, and the
    // lines before it are in nodelist.out.
    TempDir dir;
    WriteFile(dir.Path() / "nodelist.199", "one\r\ntwo voxle\r\nthree\r\n" + std::string(40000, 'F') + "\r\nafter\r\n");
    const RunOutcome r = RunIn(dir.Path());
    EXPECT_EQ(r.exitCode, 14);
    EXPECT_EQ(r.stdoutText,
              "Working...\r\nDropped line 2\r\n\r\nOut of string space in module SIFT_NL  at address 0B2E:006B\r\n");
    EXPECT_EQ(r.output, "one\r\nthree\r\n");
}

}  // namespace
