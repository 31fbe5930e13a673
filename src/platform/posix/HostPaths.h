// DOS full paths found on the host: drive C: is the directory the program started in, and each
// component is looked up without regard to the case of the letters a to z.
#pragma once

#include <cstdint>
#include <string>

#include "platform/posix/HostErrors.h"
#include "platform/posix/UniqueFd.h"

namespace sift::platform::posix {

struct PathLookup {
    bool failed = false;
    HostFailure failure;     // when failed
    UniqueFd ownedDirectory;  // the directory of the last component, when it is not the root
    int directory = -1;       // that directory: the root or ownedDirectory
    std::string name;         // the host spelling of the last component: the entry found, or its
                              // lower-case spelling when there is none (a file to be created)
    bool found = false;       // an entry of that name exists
};

// `dosPath` is zero-ended, as DOS takes it: "C:\NODELIST.199", "C:\SUB\X.OUT".
[[nodiscard]] PathLookup LookUpDosPath(int rootDirectory, const std::uint8_t* dosPath);

}  // namespace sift::platform::posix
