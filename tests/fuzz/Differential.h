// The differential check shared by the fuzz target and the replay test: a nodelist.199 made from
// fuzz bytes, the whole program run on the simulated machine, and what it wrote and showed compared
// with the reference model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/StoreModel.h"

namespace sift::fuzz {

// The largest file a fuzz input is turned into.
inline constexpr std::size_t kMaxFileBytes = 100'000;

struct FuzzCase {
    std::string file;                              // nodelist.199
    std::uint64_t area = model::kSharedAreaBytes;  // the shared area the run gets
};

// Turns fuzz bytes into a run. The first byte's high seven bits choose the shared area: 0 the usual
// one, any other value a smaller one, down to one too small for both file records, so that short
// lines meet the store's limits. Its low bit set takes the rest as the file as it is; clear, the rest
// is read as steps that build the file (see the definition).
[[nodiscard]] FuzzCase DecodeFuzzInput(std::span<const std::uint8_t> data);

struct Verdict {
    std::string difference;  // empty when the program agrees with the model, otherwise what differed
    model::RunEnd end;       // where the model has the run end
    std::uint64_t area = model::kSharedAreaBytes;
};

// Runs the program on a file in a shared area of `area` bytes and compares it with the model.
[[nodiscard]] Verdict CheckFile(std::string_view file, std::uint64_t area = model::kSharedAreaBytes);

// Runs the program on a file in a shared area of `area` bytes with the bulk line engine and without
// it; empty when everything seen and every DOS call agree, otherwise what differed.
[[nodiscard]] std::string CheckBothWays(std::string_view file, std::uint64_t area = model::kSharedAreaBytes);

// DecodeFuzzInput, CheckFile, then CheckBothWays.
[[nodiscard]] Verdict CheckFuzzInput(std::span<const std::uint8_t> data);

}  // namespace sift::fuzz
