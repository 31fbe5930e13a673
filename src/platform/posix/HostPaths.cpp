#include "platform/posix/HostPaths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "platform/posix/Retry.h"
#include "base/Ascii.h"

namespace sift::platform::posix {
namespace {

// Longer than any path DOS accepts; a path without its zero byte within it is not followed.
constexpr std::size_t kMaxDosPath = 260;

constexpr std::uint8_t kCurrentDrive = 'C';

using ascii::ToLower;
using ascii::ToUpper;

constexpr bool IsSeparator(std::uint8_t c) { return c == '\\' || c == '/'; }

using DosName = std::span<const std::uint8_t>;

std::string LowerSpelling(DosName component) {
    std::string name(component.size(), '\0');
    for (std::size_t i = 0; i < component.size(); ++i) name[i] = static_cast<char>(ToLower(component[i]));
    return name;
}

bool SameWithoutCase(const char* entry, DosName component) {
    for (std::size_t i = 0; i < component.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(entry[i]);
        if (c == 0 || ToUpper(c) != ToUpper(component[i])) return false;
    }
    return entry[component.size()] == '\0';
}

bool HasLetters(DosName component) {
    for (const std::uint8_t c : component) {
        if (ToUpper(c) != ToLower(c)) return true;
    }
    return false;
}

struct DirCloser {
    void operator()(DIR* dir) const { static_cast<void>(::closedir(dir)); }
};

// The spelling the program gives, lower case, wins; otherwise the first matching entry in byte
// order, so that the choice does not depend on the order the directory happens to list.
std::string FindEntry(int directory, DosName component, bool& found) {
    std::string lower = LowerSpelling(component);
    struct stat st {};
    if (::fstatat(directory, lower.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
        // When the entry cannot even be looked at, opening it says why.
        found = true;
        return lower;
    }
    found = false;
    if (!HasLetters(component)) return lower;
    const int scanFd = RetryAfterSignal([&] { return ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (scanFd < 0) return lower;
    std::unique_ptr<DIR, DirCloser> scan(::fdopendir(scanFd));
    if (!scan) {
        static_cast<void>(::close(scanFd));  // fdopendir did not take it
        return lower;
    }
    std::string best;
    while (const dirent* entry = ::readdir(scan.get())) {
        if (!SameWithoutCase(entry->d_name, component)) continue;
        if (best.empty() || std::strcmp(entry->d_name, best.c_str()) < 0) best = entry->d_name;
    }
    if (best.empty()) return lower;
    found = true;
    return best;
}

PathLookup Failed(std::uint16_t error) {
    PathLookup lookup;
    lookup.failed = true;
    lookup.failure = HostFailure{FailureKind::dosError, error, error, 0};
    return lookup;
}

}  // namespace

PathLookup LookUpDosPath(int rootDirectory, const std::uint8_t* dosPath) {
    std::size_t length = 0;
    while (length < kMaxDosPath && dosPath[length] != 0) ++length;
    if (length == kMaxDosPath) return Failed(dosError::kPathNotFound);
    DosName rest(dosPath, length);

    if (rest.size() >= 2 && rest[1] == ':') {
        if (ToUpper(rest[0]) != kCurrentDrive) return Failed(dosError::kPathNotFound);
        rest = rest.subspan(2);
    }
    // The current directory of C: is its root, so a relative path starts there too.
    if (!rest.empty() && IsSeparator(rest[0])) rest = rest.subspan(1);

    PathLookup lookup;
    lookup.directory = rootDirectory;
    for (;;) {
        std::size_t end = 0;
        while (end < rest.size() && !IsSeparator(rest[end])) ++end;
        const DosName component = rest.first(end);
        const bool last = end == rest.size();
        if (component.empty()) return Failed(dosError::kPathNotFound);
        if (component.size() == 2 && component[0] == '.' && component[1] == '.') {
            return Failed(dosError::kPathNotFound);  // full paths come folded; this one leaves the drive
        }
        const bool dot = component.size() == 1 && component[0] == '.';
        if (last) {
            if (dot) return Failed(dosError::kPathNotFound);
            lookup.name = FindEntry(lookup.directory, component, lookup.found);
            return lookup;
        }
        rest = rest.subspan(end + 1);
        if (dot) continue;

        bool found = false;
        const std::string name = FindEntry(lookup.directory, component, found);
        const int next = RetryAfterSignal(
            [&] { return ::openat(lookup.directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        if (next < 0) {
            const int error = errno;
            PathLookup failed;
            failed.failed = true;
            failed.failure = TranslateErrno(error, HostCall::open);
            // A directory part that is missing, or is a file, is a path not found.
            if (error == ENOENT) failed.failure = TranslateErrno(ENOTDIR, HostCall::open);
            return failed;
        }
        lookup.ownedDirectory.Reset(next);
        lookup.directory = next;
    }
}

}  // namespace sift::platform::posix
