// Runs the whole program on a simulated machine and keeps what came out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/SimPlatform.h"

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

// Runs the program and gathers the results.
RunResult RunProgram(platform::sim::SimPlatform& machine);

// Runs it on a machine that holds nodelist.199 with these bytes.
RunResult RunOnInput(std::string_view input);

// The rows of the shown page, trailing blanks removed.
[[nodiscard]] std::vector<std::string> ScreenRows(platform::VirtualPc& pc);

// The bytes of a text as a printable description, for failure messages.
[[nodiscard]] std::string Escaped(std::string_view bytes);

}  // namespace sift::test
