// What the host promises the bulk line engine: bytes it says a read will deliver are what that read
// delivers, and a write it calls certain takes every byte.
#include <gtest/gtest.h>

#include "HostTestSupport.h"

namespace sift::platform::posix::test {
namespace {

DosHandle Handle(const DosResult& r) { return static_cast<DosHandle>(r.value); }

TEST(HostAtHand, ReadsDeliverWhatWasAtHand) {
    TempDir dir;
    const Bytes content = Pattern(3 * HostFiles::kBufferSize + 300);
    WriteHostFile(dir / "nodelist.199", content);
    HostPlatform host(At(dir));
    const DosResult opened = host.OpenFile(DosPath("C:\\NODELIST.199"), OpenAccess::readOnly);
    ASSERT_TRUE(opened.Ok());
    const DosHandle h = Handle(opened);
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

TEST(HostAtHand, CertainWritesTakeEveryByte) {
    TempDir dir;
    HostPlatform host(At(dir));
    const DosResult created = host.CreateFile(DosPath("C:\\NODELIST.OUT"), 0);
    ASSERT_TRUE(created.Ok());
    const DosHandle h = Handle(created);
    const Bytes content = Pattern(3 * HostFiles::kBufferSize);
    std::size_t certain = 0;
    for (std::size_t at = 0; at < content.size(); at += 512) {
        const bool promised = host.OutputCertain(h, 512);
        const DosResult r = host.WriteFile(h, std::span(content).subspan(at, 512));
        ASSERT_TRUE(r.Ok());
        ASSERT_EQ(r.value, 512);
        if (promised) ++certain;
    }
    EXPECT_GT(certain, content.size() / 512 / 2);
    // Nothing is certain for a handle that is not open for writing.
    EXPECT_FALSE(host.OutputCertain(99, 512));
    EXPECT_TRUE(host.InputAtHand(h, 512).empty());
    ASSERT_TRUE(host.CloseFile(h).Ok());
    EXPECT_EQ(ReadHostFile(dir / "nodelist.out"), content);
}

}  // namespace
}  // namespace sift::platform::posix::test
