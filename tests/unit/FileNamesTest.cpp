/*
 * Checks how a file name is turned into a full DOS path, and which names count as devices. The
 * names go in as raw bytes through Bytes, and the simulated machine supplies the drives and the
 * current directory on which relative names rest. A name that resolves is compared with its path,
 * and one that must fail with the error number it raises.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/SimPlatform.h"
#include "runtime/RunError.h"
#include "support/Raised.h"
#include "textfile/FileNames.h"

namespace sift {
namespace {

struct NameCase {
    std::string name;
    std::string path;  // the full path, or empty when an error is expected
    int error;
};

// The span borrows the string's storage, so the string must outlive the call that uses it.
std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ResolveFileName, AgainstTheCurrentDriveAndDirectory) {
    platform::sim::SimConfig config;
    // Drives count from 0 for A:. E: would be 4 and is left out, so "e:name" meets a drive that is
    // not there.
    config.drives = {0, 2, 3};  // A:, C:, D:
    platform::sim::SimPlatform machine(config);
    machine.SetCurrentDirectory(2, "NETS\\ZONE1");
    machine.SetCurrentDirectory(3, "");

    // "C:\" and 130 letters make 133 characters, over the limit of 129.
    const std::string longName(130, 'a');
    const NameCase cases[] = {
        {"nodelist.199", "C:\\NETS\\ZONE1\\NODELIST.199", 0},
        {"NodeList.Out", "C:\\NETS\\ZONE1\\NODELIST.OUT", 0},
        {"sub/x.txt", "C:\\NETS\\ZONE1\\SUB\\X.TXT", 0},
        {"..\\x", "C:\\NETS\\X", 0},
        {".\\.\\x", "C:\\NETS\\ZONE1\\X", 0},
        {"..\\..\\x", "C:\\X", 0},
        {"\\x\\..\\y", "C:\\Y", 0},
        {"/abs/f", "C:\\ABS\\F", 0},
        {"d:rel", "D:\\REL", 0},
        {"D:\\top", "D:\\TOP", 0},
        {"a:f", "A:\\F", 0},
        {"\xe4\x80.txt", "C:\\NETS\\ZONE1\\\xe4\x80.TXT", 0},  // only a to z are folded
        {"..\\..\\..\\x", "", runError::kBadFileName},         // above the root
        {"a+b", "", runError::kBadFileName},
        {"a|b", "", runError::kBadFileName},
        {"a?b", "", runError::kBadFileName},
        {"*.199", "", runError::kBadFileName},
        {"a;b", "", runError::kBadFileName},
        {"a\tb", "", runError::kBadFileName},
        {"c:a:b", "", runError::kBadFileName},
        {"\\" + longName, "", runError::kBadFileName},
        {"e:name", "", runError::kDeviceUnavailable},  // a drive DOS refuses
    };
    for (const auto& c : cases) {
        std::string path;
        // A raised error skips the assignment, so path stays empty as the failing rows expect.
        const int error = test::RaisedBy([&] {
            const FullPath full = ResolveFileName(machine, Bytes(c.name));
            path.assign(full.Text().begin(), full.Text().end());
            EXPECT_EQ(full.bytes[full.length], 0) << "ended by a zero byte";
        });
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(path, c.path) << c.name;
    }
}

TEST(ResolveFileName, TheLengthLimitIs129Characters) {
    platform::sim::SimPlatform machine;
    // One backslash and 126 letters, with "C:" put in front: 2 + 1 + 126 = 129. One letter more
    // must raise.
    const std::string fits = "\\" + std::string(126, 'n');  // "C:" and 127 characters
    const FullPath full = ResolveFileName(machine, Bytes(fits));
    EXPECT_EQ(full.length, 129u);
    EXPECT_THROW((void)ResolveFileName(machine, Bytes(fits + "n")), RunError);
}

TEST(IsDeviceName, FourLettersAndAColonInAnyCase) {
    // "CoM2:x" shows that text after the colon does not matter, "LPT4:" that the shape alone is
    // not enough.
    const std::pair<std::string, bool> cases[] = {
        {"LPT1:", true}, {"lpt1:", true},  {"cons:", true}, {"CoM2:x", true}, {"PIPE:", true},         {"KYBD:", true},
        {"SCRN:", true}, {"LPT4:", false}, {"LPT1", false}, {"CON:", false},  {"nodelist.199", false},
    };
    for (const auto& [name, device] : cases) EXPECT_EQ(IsDeviceName(Bytes(name)), device) << name;
}

}  // namespace
}  // namespace sift
