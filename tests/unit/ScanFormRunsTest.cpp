// The line scans' forms in a whole run: the filter with each form the processor runs, and with the
// plain form forced, gives the same messages, output and exit; and the form chosen for this
// processor is named in the test's output.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#if defined(__arm__) && defined(__linux__)
#include <sys/auxv.h>
#endif

#include "base/ScanForms.h"
#include "support/SimRun.h"

namespace sift::bytescan {
namespace {

#if defined(__arm__) && defined(__linux__)
// On 32-bit ARM only the host can say whether the processor has NEON, and the simulated machine does
// not ask; so the scans are told here, as the POSIX host tells them, before any test runs.
const bool kProcessorHasNeon = [] {
    const bool neon = (::getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0;
    KnowVectorSupport({.neon = neon});
    return neon;
}();
#endif

TEST(ScanFormRuns, TheChosenFormIsTheWidestThisProcessorRuns) {
    const ScanForm& chosen = ChosenScans();
    std::printf("[  scans   ] the line scans run in the %s form\n", chosen.name);
    RecordProperty("scan_form", chosen.name);
#if defined(__aarch64__)
    EXPECT_STREQ(chosen.name, "neon") << "every AArch64 processor has NEON";
#elif defined(__arm__)
    EXPECT_STREQ(chosen.name, kProcessorHasNeon ? "neon" : "plain");
#elif defined(__x86_64__)
    EXPECT_STRNE(chosen.name, "plain") << "every x86-64 processor has 16-byte vectors";
#endif
}

// Lines the engine takes and lines it leaves to the loop, around 512-byte block edges: ordinary lines
// of every length up to 512 bytes with the key in some, lines of 513 bytes and more, lone CRs and
// LFs, NULs, and lines of several thousand bytes up to one near the store's limit.
std::string MixedInput(unsigned seed, std::size_t size) {
    std::mt19937 random(seed);
    std::string s;
    while (s.size() < size) {
        const auto kind = static_cast<unsigned>(random() % 60);
        std::size_t length = random() % (kind < 6 ? 511 : 100);
        if (kind == 6) length = 510;
        if (kind == 7) length = 511 + random() % 4;
        if (kind == 8) length = 2000 + random() % 6000;
        if (kind == 9 && s.size() > size / 2) length = 28'000 + random() % 4000;
        std::string text(length, static_cast<char>('a' + random() % 26));
        if (kind >= 10 && kind < 16 && length >= 5)
            text.replace(random() % (length - 4), 5, kind % 2 ? "VOXLE" : "vOxLe");
        if (kind == 16 && length >= 1) text[random() % length] = '\n';
        if (kind == 17 && length >= 1) text[random() % length] = '\r';
        if (kind == 18 && length >= 1) text[random() % length] = '\0';
        s += text + "\r\n";
    }
    return s + "\x1A";
}

TEST(ScanFormRuns, EveryFormAndThePlainOneForcedGiveTheSameRun) {
    const ScanForm& chosen = ChosenScans();
    const test::RunWays bulk{.engine = test::LineEngine::bulk};
    const ScanForm& plainForm = ScanForms()[0];
    std::vector<std::string> inputs;
    for (unsigned seed = 1; seed <= 6; ++seed) inputs.push_back(MixedInput(seed, 6000 + 9000 * seed));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        UseScans(plainForm);
        ASSERT_STREQ(ChosenScans().name, "plain");
        const test::RunResult plainRun = test::RunOnInput(inputs[i], bulk);
        for (const ScanForm& form : ScanForms()) {
            if (&form == &plainForm || !form.supported()) continue;
            UseScans(form);
            const test::RunResult r = test::RunOnInput(inputs[i], bulk);
            EXPECT_EQ(r.exitCode, plainRun.exitCode) << form.name << ", input " << i;
            EXPECT_EQ(r.stdoutText, plainRun.stdoutText) << form.name << ", input " << i;
            EXPECT_TRUE(r.output == plainRun.output) << form.name << ", input " << i << ": nodelist.out differs";
        }
    }
    UseScans(chosen);
}

}  // namespace
}  // namespace sift::bytescan
