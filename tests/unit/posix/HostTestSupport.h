// Real directories, files and child processes for the tests of the host platform.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/posix/HostPlatform.h"
#include "support/TempDir.h"

namespace sift::platform::posix::test {

using Bytes = std::vector<std::uint8_t>;

using sift::test::TempDir;

// Bytes that differ from their neighbours, so that a shifted or repeated block shows.
inline Bytes Pattern(std::size_t count, std::uint32_t seed = 1) {
    Bytes bytes(count);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

inline void WriteHostFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("create " + path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

inline void WriteHostFile(const std::string& path, const std::string& text) {
    WriteHostFile(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

inline Bytes ReadHostFile(const std::string& path) {
    Bytes bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

inline std::string Text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

inline std::int64_t HostFileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// A DOS path as the platform takes it: its characters, without a zero byte.
class DosPath {
public:
    explicit DosPath(const std::string& path) : bytes_(path.begin(), path.end()) {}
    operator std::span<const std::uint8_t>() const { return bytes_; }  // NOLINT: reads as the DOS call

private:
    Bytes bytes_;
};

inline HostOptions At(const TempDir& dir) { return HostOptions{dir.Path()}; }

// Runs `body` in a forked child and gives back what it reported: empty when all went well, else
// a description of what did not. The child never returns into the test runner.
inline std::string InChild(const std::function<std::string()>& body) {
    int report[2];
    if (::pipe(report) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        ::close(report[0]);
        std::string message;
        try {
            message = body();
        } catch (const std::exception& e) {
            message = std::string("exception: ") + e.what();
        } catch (...) {
            message = "unknown exception";
        }
        const char* p = message.data();
        std::size_t left = message.size();
        while (left > 0) {
            const ssize_t n = ::write(report[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    std::string message;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(report[0], chunk, sizeof chunk);
        if (n <= 0) break;
        message.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return "child ended by signal " + std::to_string(WTERMSIG(status)) + "; " + message;
    return message;
}

// Names a parameterised case after its `what`.
struct NameOfCase {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& test) const {
        std::string name = test.param.what;
        for (char& c : name) {
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
        }
        return name;
    }
};

// What a child reports: "" while every check holds, else the first that did not.
class ChildChecks {
public:
    template <typename A, typename B>
    void Equal(const A& actual, const B& expected, const std::string& what) {
        if (failure_.empty() && !(actual == expected)) {
            failure_ = what + ": got " + std::to_string(actual) + ", want " + std::to_string(expected);
        }
    }
    void True(bool condition, const std::string& what) {
        if (failure_.empty() && !condition) failure_ = what;
    }
    [[nodiscard]] const std::string& Result() const { return failure_; }

private:
    std::string failure_;
};

}  // namespace sift::platform::posix::test
