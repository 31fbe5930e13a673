// The read-ahead and write-behind buffers: what the program's calls see must be what the file
// holds, across refills, FIFOs, 64-bit offsets, cuts and changes of direction.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "HostTestSupport.h"

namespace sift::platform::posix::test {
namespace {

// Drives a HostPlatform through its DOS-style open, create, seek, read, write and close calls on
// real files, and compares the answers with what plain POSIX calls see in the same files. DOS
// names such as C:\NODELIST.199 lead to lower-case files in the test's directory. Test bytes go in
// and out through two chunking helpers, in pieces that need not match the buffer size. Each test
// builds its own directory and machine, so no state passes between them. Written content is
// compared only after a close or the end of the process, since until then the machine may still
// hold bytes back.
constexpr std::size_t kBuffer = HostFiles::kBufferSize;

// Appends just the bytes each call reports, so short reads are fine, and takes a count of 0 as the
// end of the file. A failed read is recorded with ADD_FAILURE because ASSERT macros need a void
// function; the bytes gathered so far are still returned.
Bytes ReadInChunks(HostPlatform& host, DosHandle handle, std::size_t chunk) {
    Bytes all;
    Bytes piece(chunk);
    for (;;) {
        const DosResult r = host.ReadFile(handle, piece);
        if (!r.Ok()) {
            ADD_FAILURE() << "read failed with " << r.error;
            break;
        }
        if (r.value == 0) break;
        all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(r.value));
    }
    return all;
}

// Writes in the program's way: calls of `chunk` bytes, the last one shorter. Gives the bytes accepted.
std::int64_t WriteInChunks(HostPlatform& host, DosHandle handle, std::span<const std::uint8_t> bytes,
                           std::size_t chunk) {
    // With 1000 bytes and a chunk of 512 the calls carry 512 and 488 bytes. Empty input makes no
    // call at all, which matters because a zero-byte write would cut the file. The chunk must be
    // above 0, or `at` would not advance. An error gives -1; a short count ends the loop and is
    // included in the sum.
    std::int64_t accepted = 0;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        const auto piece = bytes.subspan(at, std::min(chunk, bytes.size() - at));
        const DosResult r = host.WriteFile(handle, piece);
        if (!r.Ok()) return -1;
        accepted += r.value;
        if (static_cast<std::size_t>(r.value) < piece.size()) break;
    }
    return accepted;
}

// A successful open or create carries the handle in `value`. Nothing is checked here, so the
// result must be Ok for the handle to mean anything.
DosHandle Handle(const DosResult& r) { return static_cast<DosHandle>(r.value); }

// The parameter is the number of bytes asked for in each read call.
class ReadChunkTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ReadChunkTest, ReadsEveryByteAcrossRefills) {
    TempDir dir;
    // More than two buffers of content, so one filling cannot serve it all, and the odd 777 bytes
    // leave a last filling that is only partly used.
    const Bytes content = Pattern(2 * kBuffer + 777);
    WriteHostFile(dir / "nodelist.199", content);
    HostPlatform host(At(dir));
    const DosResult opened = host.OpenFile(DosPath("C:\\NODELIST.199"), OpenAccess::readOnly);
    ASSERT_TRUE(opened.Ok());
    EXPECT_EQ(ReadInChunks(host, Handle(opened), GetParam()), content);
}

// 512 is the program's own block; 1 and 7 take many calls for each filling; the last two ask for
// more in one call than the buffer can hold.
INSTANTIATE_TEST_SUITE_P(Sizes, ReadChunkTest, ::testing::Values(512, 1, 7, 4096, kBuffer + 1, 3 * kBuffer));

TEST(HostReadAhead, SeekWithinAndBeyondWhatWasReadAhead) {
    TempDir dir;
    const Bytes content = Pattern(kBuffer + 5000);
    WriteHostFile(dir / "data", content);
    HostPlatform host(At(dir));
    const DosHandle h = Handle(host.OpenFile(DosPath("C:\\DATA"), OpenAccess::readOnly));
    std::uint8_t piece[512];
    ASSERT_EQ(host.ReadFile(h, piece).value, 512);
    struct Case {
        SeekOrigin origin;
        std::int64_t distance;
        std::int64_t position;
    };
    const std::int64_t size = static_cast<std::int64_t>(content.size());
    // Each case starts where the read before it stopped. The second reads 100 to 612, so moving by
    // -50 must give 562: relative moves count from the program's position, not from the
    // descriptor's, which read-ahead has carried further. The last case starts 3 bytes before the
    // end of the first buffer's worth, so its 512 bytes are 3 from before that edge and 509 from
    // after it.
    for (const Case c :
         {Case{SeekOrigin::current, 0, 512}, Case{SeekOrigin::start, 100, 100}, Case{SeekOrigin::current, -50, 562},
          Case{SeekOrigin::end, -600, size - 600},
          Case{SeekOrigin::start, static_cast<std::int64_t>(kBuffer) - 3, static_cast<std::int64_t>(kBuffer) - 3}}) {
        const DosResult moved = host.SeekFile(h, c.origin, c.distance);
        ASSERT_TRUE(moved.Ok());
        EXPECT_EQ(moved.value, c.position);
        ASSERT_EQ(host.ReadFile(h, piece).value, 512);
        EXPECT_TRUE(std::equal(piece, piece + 512, content.begin() + static_cast<std::ptrdiff_t>(c.position)))
            << "at " << c.position;
    }
}

TEST(HostReadAhead, FifoIsReadToItsEnd) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "nodelist.199").c_str(), 0600), 0);
    const Bytes content = Pattern(kBuffer + 123457);
    // Forked before the machine exists, so the child has no copy of it. A separate process is
    // needed because opening a FIFO for reading normally waits until someone opens it for writing.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = ::open((dir / "nodelist.199").c_str(), O_WRONLY);
        // Odd pieces, so that reads meet partial fills.
        for (std::size_t at = 0; fd >= 0 && at < content.size(); at += 7001) {
            static_cast<void>(::write(fd, content.data() + at, std::min<std::size_t>(7001, content.size() - at)));
        }
        ::_exit(0);
    }
    HostPlatform host(At(dir));
    const DosResult opened = host.OpenFile(DosPath("C:\\NODELIST.199"), OpenAccess::readOnly);
    ASSERT_TRUE(opened.Ok());
    EXPECT_EQ(host.GetDeviceInformation(Handle(opened)).value, 2) << "a FIFO is a disk file";
    EXPECT_EQ(ReadInChunks(host, Handle(opened), 512), content);
    // A FIFO has no size and cannot be seeked by the system, so the end position has to come from
    // the bytes already read through it.
    EXPECT_EQ(host.SeekFile(Handle(opened), SeekOrigin::end, 0).value, static_cast<std::int64_t>(content.size()));
    ::waitpid(writer, nullptr, 0);
}

TEST(HostOffsets, FilesBeyondFourGigabytes) {
    TempDir dir;
    // 5 GiB does not fit in 32 bits: cut to that width it would become 1 GiB, and the seeks below
    // would give the wrong position.
    constexpr std::int64_t kFar = 5LL * 1024 * 1024 * 1024;
    const Bytes marker = Pattern(100, 7);
    {
        const int fd = ::open((dir / "big").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // Writing at the far offset leaves a hole before the marker, so the file is over 5 GiB
        // long but takes little disk space.
        ASSERT_EQ(::pwrite(fd, marker.data(), marker.size(), kFar), 100);
        ::close(fd);
    }
    HostPlatform host(At(dir));
    const DosHandle in = Handle(host.OpenFile(DosPath("C:\\BIG"), OpenAccess::readOnly));
    EXPECT_EQ(host.SeekFile(in, SeekOrigin::end, 0).value, kFar + 100);
    EXPECT_EQ(host.SeekFile(in, SeekOrigin::start, kFar).value, kFar);
    EXPECT_EQ(ReadInChunks(host, in, 512), marker);

    const DosHandle out = Handle(host.CreateFile(DosPath("C:\\FAR.OUT"), 0));
    ASSERT_EQ(host.SeekFile(out, SeekOrigin::start, kFar).value, kFar);
    ASSERT_EQ(WriteInChunks(host, out, marker, 512), 100);
    EXPECT_EQ(host.SeekFile(out, SeekOrigin::current, 0).value, kFar + 100);
    ASSERT_TRUE(host.CloseFile(out).Ok());
    EXPECT_EQ(HostFileSize(dir / "far.out"), kFar + 100);
    const int fd = ::open((dir / "far.out").c_str(), O_RDONLY);
    Bytes back(100);
    // Read back with pread rather than through the host, so that an offset error shared by its
    // reads and writes could not cancel itself out.
    ASSERT_EQ(::pread(fd, back.data(), back.size(), kFar), 100);
    ::close(fd);
    EXPECT_EQ(back, marker);
}

// The parameter is the total number of bytes written, in calls of 512. With 0 no write is made,
// and create followed by close must leave an empty file.
class WriteSizeTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(WriteSizeTest, EveryAcceptedByteIsInTheFileAfterClose) {
    TempDir dir;
    const Bytes content = Pattern(GetParam());
    HostPlatform host(At(dir));
    const DosHandle h = Handle(host.CreateFile(DosPath("C:\\NODELIST.OUT"), 0));
    ASSERT_EQ(WriteInChunks(host, h, content, 512), static_cast<std::int64_t>(content.size()));
    // Asked before the close, so the end must include bytes that are still held and not yet in the
    // file.
    EXPECT_EQ(host.SeekFile(h, SeekOrigin::end, 0).value, static_cast<std::int64_t>(content.size()));
    ASSERT_TRUE(host.CloseFile(h).Ok());
    EXPECT_EQ(ReadHostFile(dir / "nodelist.out"), content);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WriteSizeTest,
                         ::testing::Values(0, 1, 512, kBuffer - 1, kBuffer, kBuffer + 1, 3 * kBuffer + 100));

// The memory a long run reaches all of is made present with the first read of a long input, and
// only then: not at its open, and not for a short file. Memory told of after that is made present
// at once.
TEST(HostReadAhead, RunMemoryIsMadePresentWithALongInput) {
    constexpr std::size_t kPages = 12;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // mincore needs a page-aligned start and fills one byte per page, whose lowest bit says the
    // page is in memory. The 999 for a failed call matches neither expected count, 0 nor 12.
    auto resident = [&](std::uint8_t* at) {
        std::vector<unsigned char> in(kPages);
        if (::mincore(at, kPages * page, in.data()) != 0) return std::size_t{999};
        return static_cast<std::size_t>(
            std::count_if(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; }));
    };
    struct Case {
        const char* what;
        std::size_t length;
        std::size_t afterRead;
    };
    // The limit itself still counts as short; a single byte more makes the input long.
    for (const Case c : {Case{"short", HostFiles::kShortFile, 0}, Case{"long", HostFiles::kShortFile + 1, kPages}}) {
        TempDir dir;
        WriteHostFile(dir / "nodelist.199", Pattern(c.length));
        // A fresh anonymous mapping has no page in memory until it is touched, so the test must
        // not read or write it before counting.
        void* mapped = ::mmap(nullptr, 2 * kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        auto* first = static_cast<std::uint8_t*>(mapped);
        std::uint8_t* second = first + kPages * page;
        {
            // The inner scope ends the machine before the memory it was told of is unmapped.
            HostPlatform host(At(dir));
            // From inside the first and the last page: their whole pages are made present.
            host.NoteRunMemory({first + 100, kPages * page - 200});
            const DosResult opened = host.OpenFile(DosPath("C:\\NODELIST.199"), OpenAccess::readOnly);
            ASSERT_TRUE(opened.Ok());
            EXPECT_EQ(resident(first), 0u) << c.what << ": made present at the open";
            Bytes piece(512);
            ASSERT_TRUE(host.ReadFile(Handle(opened), piece).Ok());
            EXPECT_EQ(resident(first), c.afterRead) << c.what;
            host.NoteRunMemory({second, kPages * page});
            EXPECT_EQ(resident(second), c.afterRead) << c.what << ", told of later";
            // This comparison reads every page and so brings them in itself; it has to follow the
            // counts of the first range.
            EXPECT_EQ(Bytes(first, first + kPages * page), Bytes(kPages * page, 0)) << c.what << ": the bytes changed";
        }
        ::munmap(mapped, 2 * kPages * page);
    }
}

TEST(HostWriteBehind, HeldBytesReachTheFileWhenTheMachineEndsWithoutClose) {
    TempDir dir;
    // Half a buffer, so the content can still be wholly in memory when the process ends.
    const Bytes content = Pattern(kBuffer / 2);
    {
        HostPlatform host(At(dir));
        const DosHandle h = Handle(host.CreateFile(DosPath("C:\\A.OUT"), 0));
        ASSERT_EQ(WriteInChunks(host, h, content, 512), static_cast<std::int64_t>(content.size()));
        host.EndProcess(0);
    }
    EXPECT_EQ(ReadHostFile(dir / "a.out"), content);
}

TEST(HostWriteBehind, ReservedSpaceIsGivenBackAtClose) {
    TempDir dir;
    HostPlatform host(At(dir));
    const DosHandle h = Handle(host.CreateFile(DosPath("C:\\SMALL.OUT"), 0));
    const Bytes content = Pattern(1000);
    ASSERT_EQ(WriteInChunks(host, h, content, 512), 1000);
    ASSERT_TRUE(host.CloseFile(h).Ok());
    struct stat st {};
    ASSERT_EQ(::stat((dir / "small.out").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1000);
    // st_size cannot show space reserved past the end, but st_blocks does, in units of 512 bytes.
    // The bound is loose to leave room for the file system's own block size.
    EXPECT_LE(st.st_blocks * 512, 64 * 1024) << "blocks reserved past the end stayed allocated";
}

// Blocks the file holds, in bytes, while it is still open.
std::int64_t AllocatedBytes(const std::string& path) {
    // A failed stat gives -1, which is below every `atLeast` in the table that follows.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

// Copied as the program copies, a block read and a block written in turn: while the output is no
// longer than what is left of the input, no more is reserved than that, so the close has nothing
// past the end to give back. An output that outgrows its input is reserved for a whole window again.
TEST(HostWriteBehind, ReservationStopsWhereTheInputEnds) {
    struct Case {
        const char* what;
        std::size_t inputBytes;
        std::size_t extraBytes;  // written beyond a copy of the input
        std::int64_t atMost;     // allocated before the close
        std::int64_t atLeast;
    };
    const std::size_t window = static_cast<std::size_t>(HostFiles::kReserveWindowMin);
    // The upper bounds leave room for rounding to file system blocks: 10000 bytes take three
    // blocks of 4096, or 12288, and 16384 allows one more. The last case writes 30000 bytes for an
    // input of 10000, so it has no upper bound and must show at least a whole window.
    const Case cases[] = {
        {"past the first window", window + 40000, 0, static_cast<std::int64_t>(window + 40000 + 2 * 4096),
         static_cast<std::int64_t>(window + 40000)},
        {"within the first window", 10000, 0, 16384, 10000},
        {"longer than its input", 10000, 20000, std::numeric_limits<std::int64_t>::max(),
         static_cast<std::int64_t>(window)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Bytes input = Pattern(c.inputBytes, 6);
        WriteHostFile(dir / "nodelist.199", input);
        HostPlatform host(At(dir));
        const DosHandle in = Handle(host.OpenFile(DosPath("C:\\NODELIST.199"), OpenAccess::readOnly));
        const DosHandle out = Handle(host.CreateFile(DosPath("C:\\NODELIST.OUT"), 0));
        Bytes block(512);
        Bytes written;
        for (;;) {
            const DosResult got = host.ReadFile(in, block);
            ASSERT_TRUE(got.Ok());
            if (got.value == 0) break;
            const std::span<const std::uint8_t> piece(block.data(), static_cast<std::size_t>(got.value));
            ASSERT_EQ(host.WriteFile(out, piece).value, got.value);
            written.insert(written.end(), piece.begin(), piece.end());
        }
        const Bytes extra = Pattern(c.extraBytes, 7);
        ASSERT_EQ(WriteInChunks(host, out, extra, 512), static_cast<std::int64_t>(extra.size()));
        written.insert(written.end(), extra.begin(), extra.end());
        // Measured before the closes, because closing the output gives back what was reserved past
        // its end.
        const std::int64_t allocated = AllocatedBytes(dir / "nodelist.out");
        EXPECT_LE(allocated, c.atMost) << "reserved past where the input ends";
        EXPECT_GE(allocated, c.atLeast) << "held bytes without space reserved for them";
        ASSERT_TRUE(host.CloseFile(in).Ok());
        ASSERT_TRUE(host.CloseFile(out).Ok());
        EXPECT_EQ(ReadHostFile(dir / "nodelist.out"), written);
        EXPECT_LE(AllocatedBytes(dir / "nodelist.out"), static_cast<std::int64_t>(written.size()) + 4096);
    }
}

TEST(HostCut, ZeroByteWriteCutsAtThePosition) {
    TempDir dir;
    const Bytes old = Pattern(10000, 3);
    WriteHostFile(dir / "nodelist.out", old);
    HostPlatform host(At(dir));
    // The program's way to replace a file: open without cutting, cut with the first write-out.
    const DosHandle h = Handle(host.OpenFile(DosPath("C:\\NODELIST.OUT"), OpenAccess::writeOnly));
    EXPECT_EQ(HostFileSize(dir / "nodelist.out"), 10000) << "opening cut the file";
    ASSERT_TRUE(host.WriteFile(h, {}).Ok());
    EXPECT_EQ(HostFileSize(dir / "nodelist.out"), 0);

    const Bytes content = Pattern(5000, 4);
    ASSERT_EQ(WriteInChunks(host, h, content, 512), 5000);
    // The cut falls at the position, not at the end of what was written: of the 5000 bytes the
    // first 3000 stay. The position remains 3000, so the 700 bytes of the tail make the file 3700
    // long.
    ASSERT_EQ(host.SeekFile(h, SeekOrigin::start, 3000).value, 3000);
    ASSERT_TRUE(host.WriteFile(h, {}).Ok());
    EXPECT_EQ(HostFileSize(dir / "nodelist.out"), 3000);
    const Bytes tail = Pattern(700, 5);
    ASSERT_EQ(WriteInChunks(host, h, tail, 512), 700);
    // Held bytes are written before the cut, which then falls behind them.
    ASSERT_TRUE(host.WriteFile(h, {}).Ok());
    EXPECT_EQ(HostFileSize(dir / "nodelist.out"), 3700);
    ASSERT_TRUE(host.CloseFile(h).Ok());
    Bytes expected(content.begin(), content.begin() + 3000);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(ReadHostFile(dir / "nodelist.out"), expected);
}

TEST(HostDirections, WriteAfterReadAheadLandsAtTheReadPosition) {
    TempDir dir;
    HostPlatform host(At(dir));
    const DosHandle h = Handle(host.CreateFile(DosPath("C:\\RW.OUT"), 0));
    Bytes content = Pattern(2000);
    ASSERT_EQ(WriteInChunks(host, h, content, 512), 2000);
    // Reading after writing starts where the writes ended.
    std::uint8_t piece[100];
    EXPECT_EQ(host.ReadFile(h, piece).value, 0);
    ASSERT_EQ(host.SeekFile(h, SeekOrigin::start, 0).value, 0);
    // The program is now at 100, although read-ahead may have taken the descriptor to the file's
    // end at 2000. The patch must replace bytes 100 to 109 rather than be appended, and the next
    // read must go on at 110.
    ASSERT_EQ(host.ReadFile(h, piece).value, 100);
    EXPECT_TRUE(std::equal(piece, piece + 100, content.begin()));
    const Bytes patch(10, 'X');
    ASSERT_EQ(host.WriteFile(h, patch).value, 10);
    EXPECT_EQ(host.SeekFile(h, SeekOrigin::current, 0).value, 110);
    ASSERT_EQ(host.ReadFile(h, piece).value, 100);
    EXPECT_TRUE(std::equal(piece, piece + 100, content.begin() + 110));
    ASSERT_TRUE(host.CloseFile(h).Ok());
    std::copy(patch.begin(), patch.end(), content.begin() + 100);
    EXPECT_EQ(ReadHostFile(dir / "rw.out"), content);
}

TEST(HostAccess, HandlesRefuseTheOtherDirection) {
    TempDir dir;
    WriteHostFile(dir / "a", "abc");
    HostPlatform host(At(dir));
    const DosHandle in = Handle(host.OpenFile(DosPath("C:\\A"), OpenAccess::readOnly));
    const std::uint8_t byte = 'x';
    EXPECT_EQ(host.WriteFile(in, {&byte, 1}).error, dosError::kAccessDenied);
    // A write of no bytes is a request to cut, so it has to be refused like any other write
    // instead of passing as nothing to do.
    EXPECT_EQ(host.WriteFile(in, {}).error, dosError::kAccessDenied) << "a reader cannot cut";
    ASSERT_TRUE(host.CloseFile(in).Ok());
    const DosHandle out = Handle(host.OpenFile(DosPath("C:\\A"), OpenAccess::writeOnly));
    std::uint8_t into = 0;
    EXPECT_EQ(host.ReadFile(out, {&into, 1}).error, dosError::kAccessDenied);
    // Also shows that opening for writing, with no write after it, left the content alone.
    EXPECT_EQ(Text(ReadHostFile(dir / "a")), "abc");
}

}  // namespace
}  // namespace sift::platform::posix::test
