// DOS full paths found on the host: drive C: is the directory the program started in, and each
// component is looked up without regard to the case of the letters a to z.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/posix/Descriptor.h"
#include "platform/posix/HostErrors.h"

namespace sift::platform::posix {

struct PathLookup {
    // Longer than any component DOS accepts in a full path.
    static constexpr std::size_t kNameRoom = 256;

    bool failed = false;
    HostFailure failure;   // when failed
    Descriptor directory;  // the directory of the last component: the root, borrowed, or one below it
    // The host spelling of the last component, zero-ended: the entry found, or its lower-case
    // spelling when there is none (a file to be created).
    char name[kNameRoom] = {};
    bool found = false;  // an entry of that name exists
};

// `dosPath` is zero-ended, as DOS takes it: "C:\NODELIST.199", "C:\SUB\X.OUT". Takes no memory.
[[nodiscard]] PathLookup LookUpDosPath(int rootDirectory, const std::uint8_t* dosPath);

}  // namespace sift::platform::posix
