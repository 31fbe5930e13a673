/*
 * Builds simulated machines, runs the program on them and turns what is left behind into values a
 * test can compare. A scenario is a function that makes a fresh machine; FaultLoop calls it once
 * for the clean run and again for each faulted one, so no run sees another's files. Call numbers
 * found in the clean run's log tell the next run where to put its faults.
 */
#include "support/SimRun.h"

#include <cstdio>
#include <utility>

#include "lifecycle/Lifecycle.h"

namespace sift::test {

std::unique_ptr<platform::sim::SimPlatform> NewMachine(platform::sim::SimConfig config) {
    return std::make_unique<platform::sim::SimPlatform>(config);
}

RunResult RunProgram(platform::sim::SimPlatform& machine, RunWays ways) {
    RunResult result;
    Program program(machine);
    // Must come before StartUp, which runs the program with these ways.
    SetUpRun(program, ways);
    result.exitCode = StartUp(program);
    result.stdoutText = machine.Stdout();
    result.output = machine.FileText(kOutputPath);
    return result;
}

RunResult RunOnInput(std::string_view input, RunWays ways) {
    auto machine = NewMachine();
    machine->PutFile(kInputPath, input);
    return RunProgram(*machine, ways);
}

// prepare_ is declared before cleanMachine_, so it is already filled when it is called here.
FaultLoop::FaultLoop(Prepare prepare) : prepare_(std::move(prepare)), cleanMachine_(prepare_()) {
    clean_ = RunProgram(*cleanMachine_);
}

RunResult FaultLoop::RunWith(std::initializer_list<platform::sim::Fault> faults) {
    // Destroys the previous faulted run's machine, so references taken from Machine() end here.
    machine_ = prepare_();
    for (const platform::sim::Fault& fault : faults) machine_->InjectFault(fault);
    return RunProgram(*machine_);
}

FaultLoop::Prepare MachineWithInput(std::string input, std::optional<std::string> oldOutput,
                                    platform::sim::SimConfig config) {
    // The lambda owns copies of its texts and never moves them out, so each call yields the same
    // machine.
    return [input = std::move(input), oldOutput = std::move(oldOutput), config] {
        auto machine = NewMachine(config);
        machine->PutFile(kInputPath, input);
        if (oldOutput.has_value()) machine->PutFile(kOutputPath, *oldOutput);
        return machine;
    };
}

std::vector<std::string> ScreenRows(platform::VirtualPc& pc) {
    std::vector<std::string> rows;
    for (std::uint8_t r = 0; r < pc.Rows(); ++r) {
        auto text = pc.RowText(r);
        std::string row(text.begin(), text.end());
        while (!row.empty() && (row.back() == ' ' || row.back() == '\0')) row.pop_back();
        rows.push_back(row);
    }
    return rows;
}

std::string Escaped(std::string_view bytes) {
    std::string s;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // The backslash is escaped too, as \x5C, so an escape can't be confused with literal text.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            s.push_back(static_cast<char>(c));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        }
    }
    return s;
}

std::uint64_t FindCall(const platform::sim::SimPlatform& machine,
                       const std::function<bool(const platform::sim::SimCall&)>& matches, std::size_t from, int nth) {
    const auto& calls = machine.Calls();
    for (std::size_t i = from; i < calls.size(); ++i) {
        // nth falls only on a match: with matches at indexes 2 and 5, nth = 2 returns 6, as calls
        // are numbered from 1.
        if (matches(calls[i]) && --nth == 0) return i + 1;
    }
    return 0;
}

std::uint64_t LastCall(const platform::sim::SimPlatform& machine,
                       const std::function<bool(const platform::sim::SimCall&)>& matches) {
    const auto& calls = machine.Calls();
    // i stays one above the index, so the unsigned count stops at 0 without wrapping.
    for (std::size_t i = calls.size(); i > 0; --i) {
        if (matches(calls[i - 1])) return i;
    }
    return 0;
}

}  // namespace sift::test
