// The simulated machine as the contract meets it: drive C: in memory and held as a host's read-ahead
// holds it, standard output the null device, so that it is a character device and a stream no
// position can be given to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contract/TraitSupport.h"
#include "platform/sim/SimPlatform.h"

namespace sift::platform::contract {

class SimMachine {
public:
    [[nodiscard]] Platform& Door() { return machine_; }

    // A name below the root of C:, as DOS spells it ("SUB\DATA.TXT").
    void PutFile(std::string_view name, std::string_view bytes) { machine_.PutFile(Full(name), bytes); }
    [[nodiscard]] bool PutReadOnlyFile(std::string_view name, std::string_view bytes) {
        machine_.PutFile(Full(name), bytes, true);
        return true;
    }
    void PutDirectory(std::string_view name) { machine_.AddDirectory(Full(name)); }
    [[nodiscard]] std::optional<std::string> FileText(std::string_view name) const {
        return machine_.FileText(Full(name));
    }

    // A character device the door gives a handle to.
    // Room for at most `bytes` on drive C: from now on; false where the machine cannot bound it.
    [[nodiscard]] bool LimitRoom(std::int64_t bytes) {
        machine_.SetDriveCapacity(kDriveC, bytes);
        return true;
    }

    [[nodiscard]] DosHandle CharacterDevice() { return 1; }

    [[nodiscard]] Stream OpenStream(std::string_view /*feed*/) { return {1, false}; }

private:
    [[nodiscard]] static std::string Full(std::string_view name) { return "C:\\" + std::string(name); }
    [[nodiscard]] static sim::SimConfig Config() {
        sim::SimConfig config;
        config.stdoutIs = sim::StdStream::nullDevice;
        // Held as a host's read-ahead holds it, so that the in-place transfers meet the edges of
        // what is held; and taken in any order where that makes no difference.
        config.readAheadBytes = 4 * 512;
        config.inPlaceInAnyOrder = true;
        return config;
    }

    sim::SimPlatform machine_{Config()};
};

}  // namespace sift::platform::contract
