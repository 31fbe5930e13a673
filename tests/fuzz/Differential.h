// The differential check shared by the fuzz target and the replay test: a nodelist.199 made from
// fuzz bytes, the whole program run on the simulated machine, and what it wrote and showed compared
// with the reference model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sift::fuzz {

// Lines up to this length are read whole by any string store the program may have.
inline constexpr std::size_t kAlwaysReadLength = 10'000;
// The longest line the reader gives; a longer one always ends the run with an error.
inline constexpr std::size_t kLongestLine = 32'766;
// The largest file a fuzz input is turned into.
inline constexpr std::size_t kMaxFileBytes = 100'000;

// Turns fuzz bytes into the input file. An odd first byte takes the rest as the file as it is; any
// other first byte reads the rest as steps that build the file (see the definition).
[[nodiscard]] std::string DecodeFuzzInput(std::span<const std::uint8_t> data);

// Runs the program on a file and compares; empty when it agrees with the model, otherwise what
// differed.
[[nodiscard]] std::string CheckFile(std::string_view file);

// Runs the program on a file with the bulk line engine and without it; empty when everything seen and
// every DOS call agree, otherwise what differed.
[[nodiscard]] std::string CheckBothWays(std::string_view file);

// DecodeFuzzInput, CheckFile, then CheckBothWays.
[[nodiscard]] std::string CheckFuzzInput(std::span<const std::uint8_t> data);

}  // namespace sift::fuzz
