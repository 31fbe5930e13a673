// The built program run on real files in temporary directories.
#include "E2eSupport.h"

namespace {

using namespace sift::e2e;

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

// A NUL after the last carriage return is a byte for the end test, so an empty line follows.
TEST(Binary, CarriageReturnAndNulAtTheEndAreTwoLines) {
    TempDir dir;
    WriteFile(dir.Path() / "nodelist.199", std::string("a\r\0", 3));
    const RunOutcome r = RunIn(dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stdoutText, "Working...\r\nRead 2 lines, wrote 2 lines, dropped 0 lines.\r\n");
    EXPECT_EQ(r.output, "a\r\n\r\n");
}

TEST(Binary, LongLinesAgainstTheStringStore) {
    // A line of 10,000 bytes goes through like any other.
    ExpectFiltered("first\r\n" + std::string(10000, 'L') + "\r\nsecond VOXLE\r\n" + std::string(9999, 'l') +
                   "voxle\r\nlast\r\n");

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
