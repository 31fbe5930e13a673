// Runs the whole program on a simulated machine and keeps what came out.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/SimPlatform.h"
#include "support/RunWays.h"

namespace sift::test {

inline constexpr std::string_view kInputPath = "C:\\NODELIST.199";
inline constexpr std::string_view kOutputPath = "C:\\NODELIST.OUT";

struct RunResult {
    int exitCode = -1;
    std::string stdoutText;
    std::optional<std::string> output;  // nodelist.out afterwards, if it exists
};

// A machine with standard output redirected to a file (so the messages are captured), ready for
// files to be put on drive C:.
[[nodiscard]] std::unique_ptr<platform::sim::SimPlatform> NewMachine(platform::sim::SimConfig config = {});

// Runs the program, its ways set up by SetUpRun, and gathers the results.
RunResult RunProgram(platform::sim::SimPlatform& machine, RunWays ways = {});

// Runs it on a machine that holds nodelist.199 with these bytes.
RunResult RunOnInput(std::string_view input, RunWays ways = {});

// The number a fault gives to the `nth` call, from index `from` of the machine's call log on, that
// `matches`; 0 when there is none. LastCall gives the number of the last one.
[[nodiscard]] std::uint64_t FindCall(const platform::sim::SimPlatform& machine,
                                     const std::function<bool(const platform::sim::SimCall&)>& matches,
                                     std::size_t from = 0, int nth = 1);
[[nodiscard]] std::uint64_t LastCall(const platform::sim::SimPlatform& machine,
                                     const std::function<bool(const platform::sim::SimCall&)>& matches);

// Tests for FindCall and LastCall.
[[nodiscard]] inline auto OfKind(platform::sim::CallKind kind) {
    return [kind](const platform::sim::SimCall& call) { return call.kind == kind; };
}
[[nodiscard]] inline bool IsOutputWrite(const platform::sim::SimCall& call) {
    return call.kind == platform::sim::CallKind::writeFile && call.path == kOutputPath;
}

// The fault loop of every sweep: a scenario run once clean, then again, each time on a fresh machine
// from `prepare`, with faults aimed at calls the clean run (or an earlier faulted run) made.
class FaultLoop {
public:
    using Prepare = std::function<std::unique_ptr<platform::sim::SimPlatform>()>;

    // Makes the clean run at once.
    explicit FaultLoop(Prepare prepare);

    [[nodiscard]] const RunResult& Clean() const { return clean_; }
    [[nodiscard]] const platform::sim::SimPlatform& CleanMachine() const { return *cleanMachine_; }

    // Runs the scenario again with these faults; the machine stays for a look until the next run.
    RunResult RunWith(std::initializer_list<platform::sim::Fault> faults);
    [[nodiscard]] platform::sim::SimPlatform& Machine() { return *machine_; }

private:
    Prepare prepare_;
    std::unique_ptr<platform::sim::SimPlatform> cleanMachine_;
    RunResult clean_;
    std::unique_ptr<platform::sim::SimPlatform> machine_;
};

// A machine holding nodelist.199 with these bytes, and nodelist.out with `oldOutput` when given.
[[nodiscard]] FaultLoop::Prepare MachineWithInput(std::string input,
                                                  std::optional<std::string> oldOutput = std::nullopt,
                                                  platform::sim::SimConfig config = {});

// The rows of the shown page, trailing blanks removed.
[[nodiscard]] std::vector<std::string> ScreenRows(platform::VirtualPc& pc);

// The bytes of a text as a printable description, for failure messages.
[[nodiscard]] std::string Escaped(std::string_view bytes);

}  // namespace sift::test
