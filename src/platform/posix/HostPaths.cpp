#include "platform/posix/HostPaths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "base/Ascii.h"
#include "platform/posix/Retry.h"

namespace sift::platform::posix {
namespace {

// Longer than any path DOS accepts; a path without its zero byte within it is not followed.
constexpr std::size_t kMaxDosPath = 260;
// Directory entries are read in blocks of this size from the stack: a lookup takes no heap memory.
constexpr std::size_t kEntryBlock = 4096;

constexpr std::uint8_t kCurrentDrive = 'C';

using ascii::ToLower;
using ascii::ToUpper;

constexpr bool IsSeparator(std::uint8_t c) { return c == '\\' || c == '/'; }

using DosName = std::span<const std::uint8_t>;

void LowerSpelling(DosName component, char (&name)[PathLookup::kNameRoom]) {
    for (std::size_t i = 0; i < component.size(); ++i) name[i] = static_cast<char>(ToLower(component[i]));
    name[component.size()] = '\0';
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

// How a name was looked for: found (in `name`), not there in any case, or not looked for to the
// end because the directory could not be listed (`error`, errno of the host).
struct EntryFound {
    bool found = false;
    int error = 0;
};

// The spelling the program gives, lower case, wins; otherwise the first matching entry in byte
// order, so that the choice does not depend on the order the directory happens to list. Only a
// whole entry name matches: "nodelist.out.old" is never "nodelist.out". A directory that cannot be
// listed leaves the question open: the exact spelling is not taken for the answer, since a file
// in another case may be there.
EntryFound FindEntry(int directory, DosName component, char (&name)[PathLookup::kNameRoom]) {
    LowerSpelling(component, name);
    struct stat st {};
    // When the entry cannot even be looked at, opening it says why.
    if (RetryAfterSignal([&] { return ::fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW); }) == 0 ||
        errno != ENOENT) {
        return {true, 0};
    }
    if (!HasLetters(component)) return {};
    Descriptor scan = Descriptor::Owned(
        RetryAfterSignal([&] { return ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!scan.Open()) return {false, errno};
    bool found = false;
    alignas(dirent64) char block[kEntryBlock];
    for (;;) {
        const ssize_t got = RetryAfterSignal([&] { return ::getdents64(scan.Get(), block, sizeof block); });
        if (got < 0) return {false, errno};
        if (got == 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(block + at);
            at += entry->d_reclen;
            if (!SameWithoutCase(entry->d_name, component)) continue;
            if (!found || std::strcmp(entry->d_name, name) < 0) std::memcpy(name, entry->d_name, component.size() + 1);
            found = true;
        }
    }
    if (!found) LowerSpelling(component, name);
    return {found, 0};
}

PathLookup Failed(std::uint16_t error) {
    PathLookup lookup;
    lookup.failed = true;
    lookup.failure = HostFailure{FailureKind::dosError, error, error, 0};
    return lookup;
}

PathLookup FailedOnHost(int error) {
    PathLookup lookup;
    lookup.failed = true;
    lookup.failure = TranslateErrno(error, HostCall::open);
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
    lookup.directory = Descriptor::Borrowed(rootDirectory);
    for (;;) {
        std::size_t end = 0;
        while (end < rest.size() && !IsSeparator(rest[end])) ++end;
        const DosName component = rest.first(end);
        const bool last = end == rest.size();
        if (component.empty() || component.size() >= PathLookup::kNameRoom) return Failed(dosError::kPathNotFound);
        if (component.size() == 2 && component[0] == '.' && component[1] == '.') {
            return Failed(dosError::kPathNotFound);  // full paths come folded; this one leaves the drive
        }
        const bool dot = component.size() == 1 && component[0] == '.';
        if (last) {
            if (dot) return Failed(dosError::kPathNotFound);
            const EntryFound entry = FindEntry(lookup.directory.Get(), component, lookup.name);
            if (entry.error != 0) return FailedOnHost(entry.error);
            lookup.found = entry.found;
            return lookup;
        }
        rest = rest.subspan(end + 1);
        if (dot) continue;

        // Opening it says whether it is there.
        if (const EntryFound entry = FindEntry(lookup.directory.Get(), component, lookup.name); entry.error != 0) {
            return FailedOnHost(entry.error);
        }
        const int next = RetryAfterSignal(
            [&] { return ::openat(lookup.directory.Get(), lookup.name, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        if (next < 0) {
            // A directory part that is missing, or is a file, is a path not found.
            return FailedOnHost(errno == ENOENT ? ENOTDIR : errno);
        }
        lookup.directory = Descriptor::Owned(next);
    }
}

}  // namespace sift::platform::posix
