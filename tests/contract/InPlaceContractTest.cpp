// The in-place transfers a machine may offer the bulk line engine: what they show is what the plain
// calls would deliver, and what they report made is exactly what was made, so that the files end
// up as the plain calls would leave them.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "contract/PlatformContract.h"
#include "platform/InPlaceTransfers.h"

namespace sift::platform::contract {
namespace {

// Runs the in-place calls next to the fixture's plain reads and writes on the same handles, so
// that a wrong position or a lost or doubled byte shows in the next plain call or in the file
// after the close. Transfers() may give null, and apart from the first test, which accepts that as
// an answer, the tests then skip. Spans are copied into strings to be compared with the expected
// bytes. The two tests of mixed calls share InRounds, which trusts nothing but the counts handed
// back in a Made and checks them against both files.
std::string Copy(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// InRounds turns a count of reads into bytes with this size, so the calls made inside its rounds
// must use it too.
constexpr std::size_t kCount = 512;

constexpr const char* kNone = "this machine offers no in-place transfers";

// The capability, or its absence, is the machine's for its whole life, whatever its files do.
TYPED_TEST(PlatformContract, InPlaceGivesOneAnswerForTheMachinesLife) {
    // May be null. The pointer itself is compared later, so a null has to stay null and an object
    // has to stay the same object.
    InPlaceTransfers* const first = this->Transfers();
    const DosHandle out = this->Opened(this->Create("C:\\OUT.TXT"), "create");
    this->WriteAll(out, Pattern(3000));
    this->Close(out);
    EXPECT_EQ(this->Transfers(), first) << "after a file was written";
    const DosHandle in = this->Opened(this->Open("C:\\OUT.TXT", OpenAccess::readOnly), "open");
    EXPECT_EQ(this->Read(in, 100).size(), 100u);
    EXPECT_EQ(this->Transfers(), first) << "while a file is read";
    this->Close(in);
}

TYPED_TEST(PlatformContract, InputAtHandIsWhatTheNextReadDelivers) {
    InPlaceTransfers* const transfers = this->Transfers();
    if (transfers == nullptr) GTEST_SKIP() << kNone;
    // Each file has 9000 + count bytes. With 512 that is 18 full reads and one of 296; with 3000
    // it is exactly four full reads, and the end comes without a short one.
    for (const std::size_t count : {kCount, std::size_t{1}, std::size_t{3000}}) {
        SCOPED_TRACE(count);
        const std::string bytes = Pattern(9000 + count, static_cast<std::uint32_t>(count));
        this->machine.PutFile("IN.TXT", bytes);
        const DosHandle h = this->Opened(this->Open("C:\\IN.TXT", OpenAccess::readOnly), "open");
        std::string read;
        for (;;) {
            const std::string shown = Copy(transfers->InputAtHand(h, count));
            // Looking must not use anything up: a second look at the same position gives the same
            // bytes.
            EXPECT_EQ(Copy(transfers->InputAtHand(h, count)), shown) << "looking again, at " << read.size();
            const std::string piece = this->Read(h, count);
            // An empty span promises nothing, so the read may then give anything. A span with
            // bytes must match the whole read, its length included.
            if (!shown.empty()) {
                ASSERT_EQ(shown, piece) << "shown at " << read.size() << " is not what the read gave";
            }
            read += piece;
            if (piece.empty()) break;
        }
        EXPECT_TRUE(read == bytes) << "looking changed what the reads gave";
        this->Close(h);
    }
    // The file is the one left by the last round; only the access differs, and that alone must
    // keep the call from showing bytes.
    const DosHandle out = this->Opened(this->Open("C:\\IN.TXT", OpenAccess::writeOnly), "open for writing");
    EXPECT_TRUE(transfers->InputAtHand(out, kCount).empty()) << "a read of a handle open for writing fails";
    this->Close(out);
}

TYPED_TEST(PlatformContract, ReadInPlaceMakesTheReadAndLeavesTheBytesInMemory) {
    InPlaceTransfers* const transfers = this->Transfers();
    if (transfers == nullptr) GTEST_SKIP() << kNone;
    // Twenty full reads and a tail of 100 bytes. The tail can never fill kCount, so it is always
    // left to the plain read below.
    const std::string bytes = Pattern(20 * kCount + 100);
    this->machine.PutFile("IN.TXT", bytes);
    const DosHandle h = this->Opened(this->Open("C:\\IN.TXT", OpenAccess::readOnly), "open");
    std::size_t at = 0;
    while (at < bytes.size()) {
        SCOPED_TRACE(at);
        // Has to be asked before ReadInPlace moves the position. The two calls must agree both
        // ways: a promise is kept, and no read is made without one.
        const bool certain = transfers->InputAtHand(h, kCount).size() == kCount;
        if (transfers->ReadInPlace(h, kCount)) {
            EXPECT_TRUE(certain) << "made where InputAtHand promised nothing";
            // The second argument says how far behind the position the bytes begin. The read has
            // moved the position to `at + kCount`, so going back kCount starts at `at`, and the
            // span may run on past the bytes read.
            const std::string memory = Copy(transfers->InputInMemory(h, kCount));
            ASSERT_GE(memory.size(), kCount) << "the bytes read are not in memory";
            // `substr` stops at the end of the file, so a span that reached beyond the file's last
            // byte would be longer and fail here.
            ASSERT_TRUE(memory == bytes.substr(at, memory.size())) << "memory does not hold the bytes read and after";
            at += kCount;
        } else {
            EXPECT_FALSE(certain) << "not made where InputAtHand promised it";
            const std::string piece = this->Read(h, kCount);
            // A read not made must leave the position where it was. The check also keeps the loop
            // from standing still, since an empty piece cannot match while bytes remain.
            ASSERT_TRUE(piece == bytes.substr(at, kCount)) << "a read after one not made";
            at += piece.size();
        }
    }
    EXPECT_EQ(this->Read(h, kCount), "");
    this->Close(h);
}

TYPED_TEST(PlatformContract, InputInMemoryShowsTheBytesAroundTheNextRead) {
    InPlaceTransfers* const transfers = this->Transfers();
    if (transfers == nullptr) GTEST_SKIP() << kNone;
    const std::string bytes = Pattern(5000);
    this->machine.PutFile("IN.TXT", bytes);
    const DosHandle h = this->Opened(this->Open("C:\\IN.TXT", OpenAccess::readOnly), "open");
    ASSERT_EQ(this->Read(h, kCount).size(), kCount);
    // Together the two reads put the position at 512 + 188 = 700, the number the checks below
    // count back from.
    ASSERT_EQ(this->Read(h, 188).size(), 188u);
    for (const std::size_t behind : {std::size_t{0}, std::size_t{100}, std::size_t{700}}) {
        SCOPED_TRACE(behind);
        const std::string memory = Copy(transfers->InputInMemory(h, behind));
        // Starts 0, 100 and 700 bytes back are file positions 700, 600 and 0. How much is shown is
        // left to the machine, and an empty span passes too.
        EXPECT_TRUE(memory == bytes.substr(700 - behind, memory.size())) << "not the file's bytes";
    }
    EXPECT_TRUE(transfers->InputInMemory(h, 701).empty()) << "no byte stands before the file's start";
    // Taken before the read, at the same position, so the read of that many bytes must give just
    // these.
    const std::string memory = Copy(transfers->InputInMemory(h, 0));
    EXPECT_TRUE(this->Read(h, memory.size()) == memory) << "the next read gives what memory held past it";
    this->Close(h);
}

TYPED_TEST(PlatformContract, OutputCertainMeansTheWriteTakesAll) {
    InPlaceTransfers* const transfers = this->Transfers();
    if (transfers == nullptr) GTEST_SKIP() << kNone;
    this->machine.PutFile("IN.TXT", "in");
    const DosHandle in = this->Opened(this->Open("C:\\IN.TXT", OpenAccess::readOnly), "open");
    EXPECT_FALSE(transfers->OutputCertain(in, kCount)) << "a write of a handle open for reading fails";
    this->Close(in);
    const DosHandle out = this->Opened(this->Create("C:\\OUT.TXT"), "create");
    std::string written;
    // 600 writes of 512 bytes come to 307,200.
    for (std::uint32_t i = 0; i < 600; ++i) {
        const std::string piece = Pattern(kCount, i);
        const bool certain = transfers->OutputCertain(out, kCount);
        const DosResult r = this->Write(out, piece);
        // Tested in one direction only: a promise must be kept, while a write that was not
        // promised may still take everything.
        if (certain) {
            ASSERT_TRUE(r.Ok() && r.value == static_cast<std::int64_t>(kCount))
                << "a certain write fell short at " << i;
        }
        // Counts what the write really took, so the comparison at the end also holds after a short
        // or failed write.
        written += piece.substr(0, r.Ok() ? static_cast<std::size_t>(r.value) : 0);
    }
    this->Close(out);
    EXPECT_TRUE(this->machine.FileText("OUT.TXT") == written);
}

TYPED_TEST(PlatformContract, WriteCertainMakesExactlyTheWritesItReports) {
    InPlaceTransfers* const transfers = this->Transfers();
    if (transfers == nullptr) GTEST_SKIP() << kNone;
    const DosHandle out = this->Opened(this->Create("C:\\OUT.TXT"), "create");
    std::string written;
    for (std::uint32_t i = 0; i < 600; ++i) {
        const std::string piece = Pattern(kCount, i);
        // False has to mean that nothing was written, because the plain write then sends the whole
        // piece; a part already out would stand in the file twice.
        if (!transfers->WriteCertain(out, Bytes(piece))) this->WriteAll(out, piece);
        written += piece;
    }
    this->Close(out);
    EXPECT_TRUE(this->machine.FileText("OUT.TXT") == written) << "a write made twice, or not at all";
}

// What the calls in place of a round made: how many reads of kCount, and the bytes the writes took.
struct Made {
    std::size_t reads = 0;
    std::string written;
};

// Rounds of calls in place on an input and an output, each followed by one plain read (which shows
// where the reads made have left the input) and one plain write, until the input is read to its
// end; then the output must hold every write once, in order.
template <typename Fixture, typename Round>
void InRounds(Fixture& f, std::size_t inputBytes, Round round) {
    const std::string input = Pattern(inputBytes, static_cast<std::uint32_t>(inputBytes));
    f.machine.PutFile("IN.TXT", input);
    const DosHandle in = f.Opened(f.Open("C:\\IN.TXT", OpenAccess::readOnly), "open");
    const DosHandle out = f.Opened(f.Create("C:\\OUT.TXT"), "create");
    std::size_t at = 0;
    std::string written;
    for (std::uint32_t r = 0;; ++r) {
        SCOPED_TRACE(r);
        const Made made = round(r, in, out);
        // Moves on by the reads the round claims. The plain read that follows gives the right
        // bytes only if exactly that many were made.
        at += made.reads * kCount;
        written += made.written;
        const std::string piece = f.Read(in, kCount);
        // `substr` throws when it starts past the end, so the start is held to the input's size;
        // too many reads reported then show up as a failed comparison.
        ASSERT_TRUE(piece == input.substr(std::min(at, input.size()), kCount))
            << "the input is not where the reads left it";
        at += piece.size();
        const std::string plain = Pattern(kCount, r + 7000);
        f.WriteAll(out, plain);
        written += plain;
        // Each round makes a plain read of its own, so the end is reached even if no call is ever
        // made in place.
        if (piece.empty()) break;
    }
    f.Close(in);
    f.Close(out);
    EXPECT_TRUE(f.machine.FileText("OUT.TXT") == written) << "the writes made are not the ones reported";
}

TYPED_TEST(PlatformContract, InPlaceSequenceMakesExactlyTheCallsItReports) {
    InPlaceTransfers* const transfers = this->Transfers();
    if (transfers == nullptr) GTEST_SKIP() << kNone;
    constexpr std::uint64_t kWrites[] = {0, ~std::uint64_t{0}, 0xAAAA'AAAA'AAAA'AAAA, 0x00FF'00F0'0F00'FF0F};
    constexpr std::size_t kCalls[] = {1, 7, 64, 13, 40};
    InRounds(*this, 300 * kCount + 77, [&](std::uint32_t round, DosHandle in, DosHandle out) {
        // The lists have 4 and 5 entries, so twenty rounds pass before a pair of mask and call
        // count returns.
        const std::uint64_t writes = kWrites[round % 4];
        const std::size_t calls = kCalls[round % 5];
        // Room for 64 pieces, the largest number of calls, so even a round made up of writes alone
        // has enough source.
        const std::string source = Pattern(64 * kCount, round + 100);
        const std::size_t made = transfers->InPlaceSequence(in, out, kCount, writes, calls,
                                                            reinterpret_cast<const std::uint8_t*>(source.data()));
        // Fewer calls than asked, even none, is a valid answer. ASSERT cannot be used here,
        // because it returns nothing and this lambda returns a Made.
        EXPECT_LE(made, calls);
        const auto writesMade = static_cast<std::size_t>(std::popcount(InPlaceTransfers::WritesAmong(writes, made)));
        // The writes take their pieces from the source one after another, whatever reads lie
        // between them. In round 2, if all 64 calls are made, the alternating mask gives 32 writes
        // and 32 reads, so the first 32 pieces are expected in the file.
        return Made{made - writesMade, source.substr(0, writesMade * kCount)};
    });
}

TYPED_TEST(PlatformContract, InPlaceInAnyOrderMakesAllTheCallsOrNone) {
    InPlaceTransfers* const transfers = this->Transfers();
    if (transfers == nullptr) GTEST_SKIP() << kNone;
    InRounds(*this, 200 * kCount + 5, [&](std::uint32_t round, DosHandle in, DosHandle out) {
        const std::size_t reads = round % 5;
        // With no reads there is at least one write, so a round never asks for nothing: round 0
        // has 0 reads and 1 write, round 2 has 2 reads and 0 writes. At most 3 writes are asked,
        // within the 4 pieces of the source.
        const std::size_t writes = reads == 0 ? 1 + round % 3 : (round + 2) % 4;
        const std::string source = Pattern(4 * kCount, round + 200);
        if (!transfers->InPlaceInAnyOrder(in, out, kCount, reads, writes,
                                          reinterpret_cast<const std::uint8_t*>(source.data()))) {
            // Reports no reads and no bytes, so had some of the calls been made after all, the
            // plain read or the finished output would show it.
            return Made{};
        }
        return Made{reads, source.substr(0, writes * kCount)};
    });
}

TYPED_TEST(PlatformContract, NoteRunMemoryChangesNoByte) {
    InPlaceTransfers* const transfers = this->Transfers();
    if (transfers == nullptr) GTEST_SKIP() << kNone;
    const std::string pattern = Pattern(4 << 20, 9);
    // A copy of the 4 MB pattern, so the original stays as the measure after the call has had the
    // memory.
    std::vector<std::uint8_t> memory(pattern.begin(), pattern.end());
    transfers->NoteRunMemory(memory);
    EXPECT_TRUE(Copy(memory) == pattern) << "a byte of the run's memory changed";
}

}  // namespace
}  // namespace sift::platform::contract
