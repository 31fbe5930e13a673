// The POSIX machine as the contract meets it: drive C: is a temporary directory of real files, a
// character device is /dev/null behind a DOS name, a stream is a FIFO. Run as root, the machine
// works as an unprivileged user, for whom a file without write permission is read-only.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "contract/TraitSupport.h"
#include "platform/posix/HostPlatform.h"
#include "support/TempDir.h"

namespace sift::platform::contract {

class PosixMachine : public HostDirectoryFiles<PosixMachine> {
public:
    PosixMachine() = default;
    ~PosixMachine() {
        if (feed_ >= 0) ::close(feed_);
        if (limitFound_.has_value()) static_cast<void>(::setrlimit(RLIMIT_FSIZE, &*limitFound_));
    }
    PosixMachine(const PosixMachine&) = delete;
    PosixMachine& operator=(const PosixMachine&) = delete;

    [[nodiscard]] Platform& Door() { return machine_; }

    [[nodiscard]] bool PutReadOnlyFile(std::string_view name, std::string_view bytes) {
        PutFile(name, bytes);
        return ::chmod(HostName(name).c_str(), 0444) == 0 && ::geteuid() != 0;
    }
    void PutDirectory(std::string_view name) {
        if (::mkdir(HostName(name).c_str(), 0777) != 0) throw std::runtime_error("mkdir");
    }

    // A file-size limit of the process, for the files opened from now on: a short write, as a full
    // disk is. The limit found is put back at the end.
    [[nodiscard]] bool LimitRoom(std::int64_t bytes) {
        rlimit limit{};
        if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
        if (!limitFound_.has_value()) limitFound_ = limit;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }

    [[nodiscard]] DosHandle CharacterDevice() {
        if (::symlink("/dev/null", HostName("NULL.DEV").c_str()) != 0) throw std::runtime_error("symlink");
        return Opened("C:\\NULL.DEV", OpenAccess::writeOnly);
    }

    // A FIFO, held open for writing here so that the door's open does not wait for a writer.
    [[nodiscard]] Stream OpenStream(std::string_view feed) {
        const std::string path = HostName("PIPE");
        if (::mkfifo(path.c_str(), 0666) != 0) throw std::runtime_error("mkfifo");
        feed_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (feed_ < 0 || ::write(feed_, feed.data(), feed.size()) != static_cast<ssize_t>(feed.size())) {
            throw std::runtime_error("feed the FIFO");
        }
        return {Opened("C:\\PIPE", OpenAccess::readOnly), true};
    }

private:
    friend class HostDirectoryFiles<PosixMachine>;

    // The root's tree as the machine finds it: names in lower case, '/' between components.
    [[nodiscard]] std::string HostName(std::string_view name) const {
        std::string host(name);
        for (char& c : host) {
            if (c == '\\') c = '/';
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return dir_ / host;
    }
    [[nodiscard]] DosHandle Opened(std::string_view path, OpenAccess access) {
        const DosResult r =
            machine_.OpenFile({reinterpret_cast<const std::uint8_t*>(path.data()), path.size()}, access);
        if (!r.Ok()) throw std::runtime_error("open " + std::string(path));
        return static_cast<DosHandle>(r.value);
    }

    // Reached by the user the machine works as.
    struct OpenToAll {
        explicit OpenToAll(const test::TempDir& dir) { ::chmod(dir.Path().c_str(), 0777); }
    };
    // The effective user for the machine's life: nobody's when the tests run as root.
    struct Unprivileged {
        Unprivileged() {
            if (::geteuid() != 0) return;
            dropped = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
        }
        ~Unprivileged() {
            if (!dropped) return;
            static_cast<void>(::seteuid(0));
            static_cast<void>(::setegid(0));
        }
        Unprivileged(const Unprivileged&) = delete;
        Unprivileged& operator=(const Unprivileged&) = delete;
        static constexpr uid_t kNobody = 65534;
        bool dropped = false;
    };

    test::TempDir dir_;
    OpenToAll openToAll_{dir_};
    Unprivileged unprivileged_;
    posix::HostPlatform machine_{posix::HostOptions{dir_.Path()}};
    int feed_ = -1;
    std::optional<rlimit> limitFound_;
};

}  // namespace sift::platform::contract
