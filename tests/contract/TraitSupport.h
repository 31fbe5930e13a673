// What the machines' traits share: the stream a trait hands out, and the whole of a host file.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Dos.h"

namespace sift::platform::contract {

// A handle that cannot be positioned. An input stream holds the bytes it was fed, to be read
// through the door; into an output one the test writes them.
struct Stream {
    DosHandle handle;
    bool input;
};

inline void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace sift::platform::contract
