// A large nodelist made up on the spot, the same bytes every time, for timing whole runs.
#pragma once

#include <cstdint>
#include <string>

namespace sift::bench {

// Lines of 40 to 90 bytes in the shapes of a real nodelist, each ended by CR LF, about one in a
// hundred holding the drop key in mixed case, until `bytes` bytes are reached; the end-of-file
// mark last.
[[nodiscard]] std::string GenerateNodelist(std::uint64_t bytes);

}  // namespace sift::bench
