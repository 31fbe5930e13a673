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

// The files of a machine whose drive C: is a directory of the host's, which `Derived` names
// (HostName): put there by the test and read back from outside the machine.
template <typename Derived>
class HostDirectoryFiles {
public:
    void PutFile(std::string_view name, std::string_view bytes) { WriteWholeFile(Self().HostName(name), bytes); }
    [[nodiscard]] std::optional<std::string> FileText(std::string_view name) const {
        return ReadWholeFile(Self().HostName(name));
    }

private:
    [[nodiscard]] const Derived& Self() const { return static_cast<const Derived&>(*this); }
};

}  // namespace sift::platform::contract
