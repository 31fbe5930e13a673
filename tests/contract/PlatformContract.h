// The rules of the door, held by every machine behind it: one typed suite, one instance per machine,
// so that a machine that drifts from a rule fails its own instance. Each machine's trait sets up
// drive C:, its standard handles, a character device and a stream in its own way; the cases, in
// the files beside this one, see the machine through the door alone.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract/SimMachine.h"
#include "platform/InPlaceTransfers.h"
#if defined(_WIN32)
#include "contract/WindowsMachine.h"
#else
#include "contract/PosixMachine.h"
#endif

namespace sift::platform::contract {

#if defined(_WIN32)
using Machines = ::testing::Types<SimMachine, WindowsMachine>;
#else
using Machines = ::testing::Types<SimMachine, PosixMachine>;
#endif

// Bytes that differ from their neighbours, so that a shifted or repeated block shows.
inline std::string Pattern(std::size_t count, std::uint32_t seed = 1) {
    std::string bytes(count, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<char>(x);
    }
    return bytes;
}

inline std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

template <typename Machine>
class PlatformContract : public ::testing::Test {
public:  // the cases' free helpers call these too
    Platform& Door() { return machine.Door(); }

    DosResult Open(std::string_view path, OpenAccess access) { return Door().OpenFile(Bytes(path), access); }
    DosResult Create(std::string_view path) { return Door().CreateFile(Bytes(path), 0); }
    // The handle of an open or create that must succeed; 0, which no open gives, when it did not.
    DosHandle Opened(const DosResult& r, std::string_view what) {
        EXPECT_TRUE(r.Ok()) << what << ": error " << r.error;
        return r.Ok() ? static_cast<DosHandle>(r.value) : DosHandle{0};
    }
    DosResult Write(DosHandle handle, std::string_view bytes) { return Door().WriteFile(handle, Bytes(bytes)); }
    // Writes `bytes` in calls of `piece`, each of which must take all it is given.
    void WriteAll(DosHandle handle, std::string_view bytes, std::size_t piece = 512) {
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            const std::string_view part = bytes.substr(at, piece);
            const DosResult r = Write(handle, part);
            ASSERT_TRUE(r.Ok()) << "write at " << at << ": error " << r.error;
            ASSERT_EQ(r.value, static_cast<std::int64_t>(part.size())) << "write at " << at;
        }
    }
    // One read of `count` bytes: what it delivered.
    std::string Read(DosHandle handle, std::size_t count) {
        std::string out(count, '\0');
        const DosResult r = Door().ReadFile(handle, {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
        EXPECT_TRUE(r.Ok()) << "read: error " << r.error;
        out.resize(r.Ok() ? static_cast<std::size_t>(r.value) : 0);
        return out;
    }
    // Reads of a stream, each of at most `asked` bytes, until `count` have come: a stream that holds
    // bytes gives at least one a read. What came, fewer only when a read gave none.
    std::string ReadStream(DosHandle handle, std::size_t count, std::size_t asked) {
        std::string got;
        while (got.size() < count) {
            const std::string piece = Read(handle, std::min(asked, count - got.size()));
            EXPECT_FALSE(piece.empty()) << "a stream that holds bytes gives at least one, after " << got.size();
            if (piece.empty()) break;
            got += piece;
        }
        return got;
    }
    std::int64_t Seek(DosHandle handle, SeekOrigin origin, std::int64_t distance) {
        const DosResult r = Door().SeekFile(handle, origin, distance);
        EXPECT_TRUE(r.Ok()) << "seek: error " << r.error;
        return r.value;
    }
    void Close(DosHandle handle) {
        const DosResult r = Door().CloseFile(handle);
        EXPECT_TRUE(r.Ok()) << "close: error " << r.error;
    }
    // A refusal and the extended error (function 59h) it leaves.
    void ExpectRefused(const DosResult& r, std::uint16_t error, std::string_view what) {
        EXPECT_FALSE(r.Ok()) << what;
        EXPECT_EQ(r.error, error) << what;
        EXPECT_EQ(Door().GetExtendedError(), error) << what << ": the extended error";
    }

    // The machine's in-place transfers, or nullptr when it has none.
    InPlaceTransfers* Transfers() { return Door().InPlace(); }

    Machine machine;
};

// Named by index; ctest and the failure messages name the machine by its trait's type.
TYPED_TEST_SUITE(PlatformContract, Machines);

}  // namespace sift::platform::contract
