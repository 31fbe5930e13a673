// What the host promises the bulk line engine: bytes it says a read will deliver are what that read
// delivers, and a write it calls certain takes every byte; reads made in place hand out the very
// bytes it shows in memory, and certain writes are made only where they cannot fail.
#include <gtest/gtest.h>

#include "HostTestSupport.h"

namespace sift::platform::posix::test {
namespace {

DosHandle Handle(const DosResult& r) { return static_cast<DosHandle>(r.value); }

// A nodelist.199 of three host blocks and a bit, open for reading; handle 0 when it did not open.
struct InputOfThreeBlocks {
    TempDir dir;
    Bytes content = Pattern(3 * HostFiles::kBufferSize + 300);
    HostPlatform host{[this] {
        WriteHostFile(dir / "nodelist.199", content);
        return At(dir);
    }()};
    DosHandle handle = [this] {
        const DosResult opened = host.OpenFile(DosPath("C:\\NODELIST.199"), OpenAccess::readOnly);
        return opened.Ok() ? Handle(opened) : DosHandle{0};
    }();
};

TEST(HostAtHand, ReadsDeliverWhatWasAtHand) {
    InputOfThreeBlocks input;
    HostPlatform& host = input.host;
    const Bytes& content = input.content;
    const DosHandle h = input.handle;
    ASSERT_NE(h, 0);
    Bytes all;
    Bytes block(512);
    std::size_t atHand = 0;
    for (;;) {
        const auto promised = host.InputAtHand(h, block.size());
        const Bytes copy(promised.begin(), promised.end());
        const DosResult r = host.ReadFile(h, block);
        ASSERT_TRUE(r.Ok());
        if (!copy.empty()) {
            ++atHand;
            ASSERT_EQ(static_cast<std::size_t>(r.value), copy.size()) << "at byte " << all.size();
            ASSERT_TRUE(std::equal(copy.begin(), copy.end(), block.begin())) << "at byte " << all.size();
        }
        if (r.value == 0) break;
        all.insert(all.end(), block.begin(), block.begin() + r.value);
    }
    EXPECT_EQ(all, content);
    // Every block but the first of each refill, and the short last one, was at hand.
    EXPECT_GE(atHand, content.size() / 512 - 8);
}

// Every write called certain takes all its bytes; one made only when certain is made exactly when
// it was called so, and such writes and ordinary ones make one file of exactly the bytes accepted.
TEST(HostAtHand, CertainWritesTakeEveryByte) {
    TempDir dir;
    HostPlatform host(At(dir));
    const DosResult created = host.CreateFile(DosPath("C:\\NODELIST.OUT"), 0);
    ASSERT_TRUE(created.Ok());
    const DosHandle h = Handle(created);
    const Bytes content = Pattern(4 * HostFiles::kBufferSize);
    std::size_t certain = 0;
    for (std::size_t at = 0; at < content.size(); at += 512) {
        const auto bytes = std::span(content).subspan(at, 512);
        const bool promised = host.OutputCertain(h, 512);
        if (promised) ++certain;
        if (at / 512 % 2 == 0 && host.WriteCertain(h, bytes)) {
            ASSERT_TRUE(promised) << "at byte " << at;
            continue;
        }
        ASSERT_FALSE(at / 512 % 2 == 0 && promised) << "a certain write refused at byte " << at;
        const DosResult r = host.WriteFile(h, bytes);
        ASSERT_TRUE(r.Ok());
        ASSERT_EQ(r.value, 512);
    }
    EXPECT_GT(certain, content.size() / 512 / 2);
    // Nothing is certain for a handle that is not open for writing, nor for standard output, which
    // has its own path.
    EXPECT_FALSE(host.OutputCertain(99, 512));
    EXPECT_FALSE(host.WriteCertain(99, std::span(content).subspan(0, 512)));
    EXPECT_FALSE(host.WriteCertain(1, std::span(content).subspan(0, 512)));
    EXPECT_TRUE(host.InputAtHand(h, 512).empty());
    ASSERT_TRUE(host.CloseFile(h).Ok());
    EXPECT_EQ(ReadHostFile(dir / "nodelist.out"), content);
}

// Reads made in place go through the file as reads do: each hands out the next block where the
// input in memory shows it, the blocks before stay in view, and a read the read-ahead cannot meet
// is refused and left to an ordinary read, which then goes on at the same place.
TEST(HostAtHand, ReadsInPlaceWalkTheFileAsReadsDo) {
    InputOfThreeBlocks input;
    HostPlatform& host = input.host;
    const Bytes& content = input.content;
    const DosHandle h = input.handle;
    ASSERT_NE(h, 0);
    EXPECT_TRUE(host.InputInMemory(h, 0).empty());  // nothing read ahead yet
    Bytes all;
    Bytes block(512);
    std::size_t inPlace = 0;
    std::size_t last = 0;  // the bytes the last read handed out
    for (;;) {
        const auto before = host.InputInMemory(h, last);
        if (host.ReadInPlace(h, 512)) {
            ASSERT_GE(before.size(), last + 512) << "at byte " << all.size();
            // The bytes handed out are the ones shown after those of the read before.
            ASSERT_TRUE(std::equal(before.begin() + static_cast<std::ptrdiff_t>(last),
                                   before.begin() + static_cast<std::ptrdiff_t>(last + 512),
                                   content.begin() + static_cast<std::ptrdiff_t>(all.size())))
                << "at byte " << all.size();
            const auto after = host.InputInMemory(h, 512);
            ASSERT_EQ(after.data(), before.data() + last) << "the block read stays in view";
            all.insert(all.end(), after.begin(), after.begin() + 512);
            last = 512;
            ++inPlace;
            continue;
        }
        const DosResult r = host.ReadFile(h, block);
        ASSERT_TRUE(r.Ok());
        if (r.value == 0) break;
        all.insert(all.end(), block.begin(), block.begin() + r.value);
        last = static_cast<std::size_t>(r.value);
    }
    EXPECT_EQ(all, content);
    EXPECT_GE(inPlace, content.size() / 512 - 8);
    ASSERT_TRUE(host.CloseFile(h).Ok());
    EXPECT_FALSE(host.ReadInPlace(h, 512));
}

}  // namespace
}  // namespace sift::platform::posix::test
