// What the host promises the bulk line engine: bytes it says a read will deliver are what that read
// delivers, and a write it calls certain takes every byte; reads made in place hand out the very
// bytes it shows in memory, and certain writes are made only where they cannot fail.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>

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
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(r.value));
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
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(r.value));
        last = static_cast<std::size_t>(r.value);
    }
    EXPECT_EQ(all, content);
    EXPECT_GE(inPlace, content.size() / 512 - 8);
    ASSERT_TRUE(host.CloseFile(h).Ok());
    EXPECT_FALSE(host.ReadInPlace(h, 512));
}

// A sequence of reads in place and certain writes makes, and leaves, what the same calls made one by
// one make: the same number made before the first that is not certain, the same place in the input
// and, at the close, the same output file; taken in any order, all of them exactly when each is
// certain, and none otherwise. Taken in turns with ordinary reads and writes, which move on past
// what was not certain.
TEST(HostAtHand, SequencesMakeWhatTheCallsOneByOneMake) {
    InputOfThreeBlocks together;
    InputOfThreeBlocks oneByOne;
    ASSERT_NE(together.handle, 0);
    ASSERT_NE(oneByOne.handle, 0);
    const DosResult outA = together.host.CreateFile(DosPath("C:\\NODELIST.OUT"), 0);
    const DosResult outB = oneByOne.host.CreateFile(DosPath("C:\\NODELIST.OUT"), 0);
    ASSERT_TRUE(outA.Ok() && outB.Ok());
    const Bytes kept = Pattern(HostFiles::kBufferSize * 3);
    std::size_t keptAt = 0;
    std::size_t sequences = 0;
    Bytes block(512);
    for (std::size_t round = 0; round < 40; ++round) {
        // Reads and writes in a different mix each round, some all reads, some all writes.
        const std::uint64_t writes = round % 5 == 0   ? 0
                                     : round % 5 == 1 ? ~std::uint64_t{0}
                                                      : 0x9249249249249249u >> (round % 3);
        const std::size_t calls = 1 + (round * 13) % 64;
        const std::uint8_t* from = kept.data() + keptAt;
        const bool anyOrder = round % 4 == 3;
        const auto writeCalls =
            static_cast<std::size_t>(std::popcount(calls == 64 ? writes : writes & ((std::uint64_t{1} << calls) - 1)));
        const std::size_t reads = calls - writeCalls;
        std::size_t made = 0;
        if (anyOrder) {
            made = together.host.InPlaceInAnyOrder(together.handle, Handle(outA), 512, reads, writeCalls, from) ? calls
                                                                                                                : 0;
        } else {
            made = together.host.InPlaceSequence(together.handle, Handle(outA), 512, writes, calls, from);
        }
        // In any order it is all of them or none: all exactly when every one is certain.
        const bool allCertain = oneByOne.host.InputAtHand(oneByOne.handle, reads * 512).size() == reads * 512 &&
                                (writeCalls == 0 || oneByOne.host.OutputCertain(Handle(outB), writeCalls * 512));
        std::size_t alone = 0;
        for (; alone < calls && (!anyOrder || allCertain); ++alone) {
            const bool write = (writes >> alone & 1u) != 0;
            const bool certain = write ? oneByOne.host.WriteCertain(Handle(outB), {from, 512})
                                       : oneByOne.host.ReadInPlace(oneByOne.handle, 512);
            if (!certain) break;
            if (write) from += 512;
        }
        ASSERT_EQ(made, alone) << "round " << round << (anyOrder ? ", in any order" : "");
        if (made == calls) ++sequences;
        keptAt = static_cast<std::size_t>(from - kept.data()) % (kept.size() - 64 * 512);
        ASSERT_EQ(together.host.InputInMemory(together.handle, 0).size(),
                  oneByOne.host.InputInMemory(oneByOne.handle, 0).size())
            << "round " << round;
        // Past what was not certain: an ordinary read and write on each.
        const DosResult readA = together.host.ReadFile(together.handle, block);
        const DosResult readB = oneByOne.host.ReadFile(oneByOne.handle, block);
        ASSERT_TRUE(readA.Ok() && readB.Ok());
        ASSERT_EQ(readA.value, readB.value);
        ASSERT_TRUE(together.host.WriteFile(Handle(outA), block).Ok());
        ASSERT_TRUE(oneByOne.host.WriteFile(Handle(outB), block).Ok());
    }
    EXPECT_GT(sequences, 10u);
    // At the edge of what the host is certain to take: one block more is refused whole.
    std::size_t room = 0;
    while (together.host.OutputCertain(Handle(outA), (room + 1) * 512)) ++room;
    ASSERT_GT(room, 0u);
    ASSERT_LT(room, kept.size() / 512);
    EXPECT_FALSE(together.host.InPlaceInAnyOrder(together.handle, Handle(outA), 512, 0, room + 1, kept.data()));
    EXPECT_TRUE(together.host.OutputCertain(Handle(outA), room * 512)) << "a refusal changed nothing";
    EXPECT_TRUE(together.host.InPlaceInAnyOrder(together.handle, Handle(outA), 512, 0, room, kept.data()));
    for (std::size_t i = 0; i < room; ++i)
        ASSERT_TRUE(oneByOne.host.WriteCertain(Handle(outB), {kept.data() + 512 * i, 512}));
    ASSERT_TRUE(together.host.CloseFile(Handle(outA)).Ok());
    ASSERT_TRUE(oneByOne.host.CloseFile(Handle(outB)).Ok());
    const Bytes written = ReadHostFile(together.dir / "nodelist.out");
    EXPECT_GT(written.size(), 40u * 512);
    EXPECT_EQ(written, ReadHostFile(oneByOne.dir / "nodelist.out"));
}

// What becomes of the file whose read-ahead a certain write's bytes stand in, while they are held.
enum class LenderEvent { readOn, closed, seekedBack, writtenTo, readOnInSmallPieces };

struct LenderCase {
    const char* name;
    LenderEvent event;
    std::size_t dropEvery;    // every so many blocks read, one is not written
    std::size_t buffers = 3;  // the input's length in read-ahead buffers, and a bit
};

void PrintTo(const LenderCase& c, std::ostream* os) { *os << c.name; }

class HeldFromTheReadAhead : public testing::TestWithParam<LenderCase> {};

// Blocks read in place and written from where the read-ahead shows them, some dropped, some
// written from a copy, with ordinary reads and writes where nothing is at hand: whatever happens to
// the input meanwhile, the output is exactly the bytes written, in their order.
TEST_P(HeldFromTheReadAhead, ReachTheFileAsTheyWere) {
    const LenderCase& c = GetParam();
    TempDir dir;
    const Bytes content = Pattern(c.buffers * HostFiles::kBufferSize + 300);
    HostPlatform host(At(dir));
    // The input is created here, so that it can be written as well as read.
    const DosResult created = host.CreateFile(DosPath("C:\\NODELIST.199"), 0);
    ASSERT_TRUE(created.Ok());
    const DosHandle in = Handle(created);
    ASSERT_EQ(host.WriteFile(in, content).value, static_cast<std::int64_t>(content.size()));
    ASSERT_TRUE(host.SeekFile(in, SeekOrigin::start, 0).Ok());
    const DosResult opened = host.CreateFile(DosPath("C:\\NODELIST.OUT"), 0);
    ASSERT_TRUE(opened.Ok());
    const DosHandle out = Handle(opened);
    // Only a file open for reading alone tells the host how long the output may grow, and such bytes
    // are kept where they are only for an output expected to stay short: this one, until it is
    // half a megabyte long.
    WriteHostFile(dir / "ahead.dat", Pattern(64 * 1024, 3));
    ASSERT_TRUE(host.OpenFile(DosPath("C:\\AHEAD.DAT"), OpenAccess::readOnly).Ok());

    Bytes expected;
    Bytes block(512);
    std::size_t certain = 0;
    bool inOpen = true;
    for (std::size_t k = 0; k < 3 * content.size() / 512 && inOpen; ++k) {
        if (k == 400) {
            switch (c.event) {
                case LenderEvent::closed: {
                    ASSERT_TRUE(host.CloseFile(in).Ok());
                    inOpen = false;
                    // Another file read into the buffer the input had, under another handle: a device
                    // with no buffer takes the input's.
                    ASSERT_EQ(::symlink("/dev/null", (dir / "null.dev").c_str()), 0);
                    ASSERT_TRUE(host.OpenFile(DosPath("C:\\NULL.DEV"), OpenAccess::readOnly).Ok());
                    WriteHostFile(dir / "other.dat", Pattern(2000, 5));
                    const DosResult other = host.OpenFile(DosPath("C:\\OTHER.DAT"), OpenAccess::readOnly);
                    ASSERT_TRUE(other.Ok());
                    ASSERT_EQ(host.ReadFile(Handle(other), block).value, 512);
                    continue;
                }
                case LenderEvent::seekedBack: ASSERT_TRUE(host.SeekFile(in, SeekOrigin::start, 1000).Ok()); break;
                case LenderEvent::writtenTo: ASSERT_TRUE(host.WriteFile(in, Pattern(700, 9)).Ok()); break;
                default: break;
            }
        }
        const auto shown = host.InputAtHand(in, 512);
        if (shown.empty() || (c.event == LenderEvent::readOnInSmallPieces && k % 3 == 0)) {
            const DosResult r =
                host.ReadFile(in, std::span(block).first(c.event == LenderEvent::readOnInSmallPieces ? 100 : 512));
            ASSERT_TRUE(r.Ok());
            if (r.value == 0) break;
            const std::span<const std::uint8_t> got(block.data(), static_cast<std::size_t>(r.value));
            ASSERT_TRUE(host.WriteFile(out, got).Ok());
            expected.insert(expected.end(), got.begin(), got.end());
            continue;
        }
        const Bytes copy(shown.begin(), shown.end());
        if (k % 13 == 0) {  // bytes from elsewhere between two blocks that follow one another in the input
            const Bytes between = Pattern(100, static_cast<std::uint32_t>(k));
            ASSERT_TRUE(host.WriteFile(out, between).Ok());
            expected.insert(expected.end(), between.begin(), between.end());
        }
        if (k % c.dropEvery != 0) {
            if (k % 5 != 0 && host.WriteCertain(out, shown)) {
                ++certain;
            } else {
                ASSERT_TRUE(host.WriteFile(out, copy).Ok());
            }
            expected.insert(expected.end(), copy.begin(), copy.end());
        }
        ASSERT_TRUE(host.ReadInPlace(in, 512));
    }
    EXPECT_GT(certain, 200u);
    ASSERT_TRUE(host.CloseFile(out).Ok());
    if (inOpen) {
        ASSERT_TRUE(host.CloseFile(in).Ok());
    }
    const Bytes written = ReadHostFile(dir / "nodelist.out");
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

INSTANTIATE_TEST_SUITE_P(Lenders, HeldFromTheReadAhead,
                         testing::Values(LenderCase{"read_on", LenderEvent::readOn, 7},
                                         LenderCase{"closed", LenderEvent::closed, 7},
                                         LenderCase{"seeked_back", LenderEvent::seekedBack, 7},
                                         LenderCase{"written_to", LenderEvent::writtenTo, 7},
                                         LenderCase{"read_in_small_pieces", LenderEvent::readOnInSmallPieces, 11},
                                         // More pieces in one read-ahead than the host keeps track of.
                                         LenderCase{"every_other_block", LenderEvent::readOn, 2},
                                         // An output that grows past where loans are taken.
                                         LenderCase{"long_output", LenderEvent::seekedBack, 7, 10}),
                         [](const testing::TestParamInfo<LenderCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace sift::platform::posix::test
