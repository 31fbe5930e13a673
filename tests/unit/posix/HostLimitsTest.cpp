// A full disk, the file-size limit and a write-protected disk, made by the real kernel: whatever
// the write-behind buffer held, the program learns of the limit from a short write at a write
// call, and the file holds exactly the bytes that were accepted.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "HostTestSupport.h"

namespace sift::platform::posix::test {
namespace {

// Runs HostPlatform writes into limits made with setrlimit, a small tmpfs and a read-only remount,
// and checks what the caller is told against what lands on disk. The limits are set up in child
// processes, because they apply to a whole process; a child hands back a string that is empty on
// success, starts with skip where the host does not permit the setup, and otherwise names the
// failure. WriteUntilShort tallies the accepted bytes, and CheckAfterShortWrite holds that tally
// against the handle's position, its size and the closed file.
constexpr std::size_t kBuffer = HostFiles::kBufferSize;

DosHandle Handle(const DosResult& r) { return static_cast<DosHandle>(r.value); }

struct Written {
    // Includes the part taken by the short write. The two flags below exclude each other, since
    // either ends the loop; with both false the whole input was taken.
    std::int64_t accepted = 0;
    bool shortWrite = false;
    bool failed = false;
};

// Writes `bytes` in calls of `chunk` bytes until one is short.
Written WriteUntilShort(HostPlatform& host, DosHandle h, const Bytes& bytes, std::size_t chunk) {
    Written w;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        // The last call may carry less than a chunk, so shortness is judged against count: 1537
        // bytes in chunks of 512 end with a call of 1 byte, which is complete when it returns 1.
        const std::size_t count = std::min(chunk, bytes.size() - at);
        const DosResult r = host.WriteFile(h, std::span(bytes).subspan(at, count));
        if (!r.Ok()) {
            w.failed = true;
            break;
        }
        w.accepted += r.value;
        if (static_cast<std::size_t>(r.value) < count) {
            w.shortWrite = true;
            break;
        }
    }
    return w;
}

// After a short write the handle goes on answering the same way, and the file is exactly the
// accepted prefix.
void CheckAfterShortWrite(ChildChecks& checks, HostPlatform& host, DosHandle h, const std::string& path,
                          const Bytes& bytes, const Written& w) {
    checks.True(!w.failed, "a write call failed instead of coming up short");
    checks.True(w.shortWrite, "no write came up short");
    // Two rounds show that a refused write leaves the handle as it was. Both offer 512 bytes, so
    // bytes must be at least that long.
    for (int i = 0; i < 2; ++i) {
        const DosResult again = host.WriteFile(h, std::span(bytes).subspan(0, 512));
        checks.True(again.Ok(), "a write after the short one failed");
        checks.Equal(again.value, std::int64_t{0}, "bytes taken after the short write");
    }
    // Asked before the seek to the end, which moves the position itself and would hide a wrong
    // one.
    checks.Equal(host.SeekFile(h, SeekOrigin::current, 0).value, w.accepted, "position after the short write");
    checks.Equal(host.SeekFile(h, SeekOrigin::end, 0).value, w.accepted, "size seen through the handle");
    checks.True(host.CloseFile(h).Ok(), "close failed");
    const Bytes file = ReadHostFile(path);
    checks.Equal(static_cast<std::int64_t>(file.size()), w.accepted, "file size against bytes accepted");
    // Compares as many bytes as the file has, so bytes must be at least as long as the file; the
    // callers pass more than the limit lets through.
    checks.True(std::equal(file.begin(), file.end(), bytes.begin()), "the file is not the accepted prefix");
}

struct LimitCase {
    const char* what;
    std::int64_t limit;
    std::size_t chunk;
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.what; }

class FileSizeLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(FileSizeLimitTest, LimitIsAShortWriteAtAWriteCall) {
    const LimitCase& c = GetParam();
    TempDir dir;
    const std::string result = InChild([&] {
        ChildChecks checks;
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit changes; the hard one keeps the value getrlimit gave. At the limit
        // the kernel also raises SIGXFSZ, whose default action ends the process, so a short count
        // is seen only where that signal does not take effect.
        limit.rlim_cur = static_cast<rlim_t>(c.limit);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
        HostPlatform host(At(dir));
        const DosResult created = host.CreateFile(DosPath("C:\\NODELIST.OUT"), 0);
        if (!created.Ok()) return "create failed with " + std::to_string(created.error);
        // Two buffers more than the limit, so the input cannot run out before the limit is met,
        // even when that is 0.
        const Bytes bytes = Pattern(static_cast<std::size_t>(c.limit) + 2 * kBuffer);
        const Written w = WriteUntilShort(host, Handle(created), bytes, c.chunk);
        checks.Equal(w.accepted, c.limit, "bytes accepted against the limit");
        CheckAfterShortWrite(checks, host, Handle(created), dir / "nodelist.out", bytes, w);
        return checks.Result();
    });
    EXPECT_EQ(result, "");
}

// At 300000 bytes in calls of 512, 585 calls take 299520 bytes and the next takes the remaining
// 480. At 1537 three calls are whole and the fourth takes 1 byte. At 0 the first call is already
// short.
INSTANTIATE_TEST_SUITE_P(Limits, FileSizeLimitTest,
                         ::testing::Values(LimitCase{"inside_a_later_buffer", 300000, 512},
                                           LimitCase{"at_a_buffer_boundary", static_cast<std::int64_t>(kBuffer), 512},
                                           LimitCase{"one_past_a_block", 1537, 512},
                                           LimitCase{"nothing_allowed", 0, 512},
                                           LimitCase{"odd_calls", 3 * static_cast<std::int64_t>(kBuffer) + 17, 1000}),
                         NameOfCase());

// A tmpfs of its own, in a mount namespace of the child's own, so nothing outlives the child.
std::string MountTmpfs(const std::string& at, const std::string& size) {
    // Must run in the child, since unshare moves the calling process to the new namespace. A step
    // that fails yields a skip reason; an empty string means the disk is mounted.
    if (::mkdir(at.c_str(), 0755) != 0) return "skip: mkdir";
    if (::unshare(CLONE_NEWNS) != 0) return "skip: no mount namespace";
    // A new namespace starts with the propagation settings of the old one, so without this step a
    // shared root would pass the tmpfs mount on to the host.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "skip: mounts not private";
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) return "skip: no tmpfs";
    return "";
}

// Fills the disk with another file until nothing more fits.
void FillDisk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    const Bytes block(4096, 0x55);
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {}
    const std::uint8_t one = 1;
    // A refused block can still leave room for less, so single bytes go on until not even one
    // fits.
    while (fd >= 0 && ::write(fd, &one, 1) > 0) {}
    if (fd >= 0) ::close(fd);
}

void ExpectUnlessSkipped(const std::string& result) {
    // With a start position of 0, rfind can match only at the beginning. GTEST_SKIP returns from
    // this function alone, so the tests call it as their last step.
    if (result.rfind("skip", 0) == 0) GTEST_SKIP() << result;
    EXPECT_EQ(result, "");
}

TEST(HostFullDisk, FullDiskIsAShortWriteAndTheFileHoldsWhatWasAccepted) {
    TempDir dir;
    const std::string result = InChild([&] {
        const std::string mnt = dir / "mnt";
        if (std::string skip = MountTmpfs(mnt, "1m"); !skip.empty()) return skip;
        ChildChecks checks;
        HostPlatform host(HostOptions{mnt});
        const DosResult created = host.CreateFile(DosPath("C:\\NODELIST.OUT"), 0);
        if (!created.Ok()) return "create failed with " + std::to_string(created.error);
        const Bytes bytes = Pattern(2 * 1024 * 1024);
        const Written w = WriteUntilShort(host, Handle(created), bytes, 512);
        // The exact capacity is not assumed: more than 524288 bytes must fit, and no more than the
        // 1048576 of the mount.
        checks.True(w.accepted > 512 * 1024 && w.accepted <= 1024 * 1024, "accepted " + std::to_string(w.accepted));
        CheckAfterShortWrite(checks, host, Handle(created), mnt + "/nodelist.out", bytes, w);
        struct stat st {};
        ::stat((mnt + "/nodelist.out").c_str(), &st);
        // st_blocks counts units of 512 bytes, and one page of rounding is allowed. With 1000000
        // bytes accepted, 245 pages of 4096 make 1003520, within 1004096; one page more would
        // exceed it.
        checks.True(st.st_blocks * 512 <= w.accepted + 4096, "blocks past the end stayed allocated");
        return checks.Result();
    });
    ExpectUnlessSkipped(result);
}

// The bytes a write call accepted are already backed by space; another file taking the rest of
// the disk cannot make them lose their place. Space is reserved as far ahead as the file is long
// (half the bound once `reserved / 2` bytes are written; 256 KB at first).
struct FillCase {
    const char* what;
    const char* diskSize;
    std::size_t reserved;
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.what; }

class HeldBytesTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(HeldBytesTest, HeldBytesSurviveTheDiskFillingUp) {
    const FillCase& c = GetParam();
    TempDir dir;
    const std::string result = InChild([&] {
        const std::string mnt = dir / "mnt";
        if (std::string skip = MountTmpfs(mnt, c.diskSize); !skip.empty()) return skip;
        ChildChecks checks;
        HostPlatform host(HostOptions{mnt});
        const DosHandle h = Handle(host.CreateFile(DosPath("C:\\NODELIST.OUT"), 0));
        const Bytes bytes = Pattern(c.reserved + 4096);
        // One write past the half. For 262144 reserved bytes this is 131584, so 257 writes go in
        // before the filler and 255 more must still fit; the 4096 bytes beyond them are there to
        // be refused.
        const auto first = static_cast<std::ptrdiff_t>(c.reserved / 2 + 512);
        const Written before = WriteUntilShort(host, h, Bytes(bytes.begin(), bytes.begin() + first), 512);
        checks.Equal(before.accepted, static_cast<std::int64_t>(first), "accepted before the disk filled");
        FillDisk(mnt + "/filler");
        // The rest of the reserved space is still taken; beyond it the disk is full.
        const Written after = WriteUntilShort(host, h, Bytes(bytes.begin() + first, bytes.end()), 512);
        checks.Equal(before.accepted + after.accepted, static_cast<std::int64_t>(c.reserved), "accepted in all");
        // The flags come from the second run alone, since the first is meant to end without a
        // short write.
        const Written total{before.accepted + after.accepted, after.shortWrite, after.failed};
        CheckAfterShortWrite(checks, host, h, mnt + "/nodelist.out", bytes, total);
        return checks.Result();
    });
    ExpectUnlessSkipped(result);
}

INSTANTIATE_TEST_SUITE_P(Disks, HeldBytesTest,
                         ::testing::Values(FillCase{"room_for_the_window", "8m",
                                                    static_cast<std::size_t>(HostFiles::kReserveWindowMax)},
                                           FillCase{"room_for_the_first_window", "2m",
                                                    static_cast<std::size_t>(HostFiles::kReserveWindowMin)}),
                         NameOfCase());

class RefusingHandler final : public CriticalErrorHandler {
public:
    // Keeps one code per call, in order, so a test can check both the kind of error and how often
    // it was reported.
    CriticalErrorAction OnCriticalError(const CriticalErrorInfo& info) override {
        codes.push_back(info.code);
        return CriticalErrorAction::fail;
    }
    std::vector<std::uint8_t> codes;
};

TEST(HostReadOnlyDisk, WritingIsWriteProtected) {
    TempDir dir;
    const std::string result = InChild([&] {
        const std::string mnt = dir / "mnt";
        if (std::string skip = MountTmpfs(mnt, "1m"); !skip.empty()) return skip;
        // Has to be written before the remount, which bars writing from the host side as well.
        WriteHostFile(mnt + "/nodelist.199", "data");
        if (::mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::string("skip: remount");
        ChildChecks checks;
        HostPlatform host(HostOptions{mnt});
        RefusingHandler handler;
        host.SetCriticalErrorHandler(&handler);
        checks.Equal(host.OpenFile(DosPath("C:\\NODELIST.199"), OpenAccess::writeOnly).error, dosError::kGeneralFailure,
                     "open for writing");
        // Read right after the failed open, before the create below can set it again.
        checks.Equal(host.GetExtendedError(), std::uint16_t{19}, "extended error of a write-protected disk");
        checks.Equal(host.CreateFile(DosPath("C:\\NODELIST.OUT"), 0).error, dosError::kGeneralFailure, "create");
        checks.True(
            handler.codes == std::vector<std::uint8_t>{criticalError::kWriteProtected, criticalError::kWriteProtected},
            "the handler was not told of a write-protected disk twice");
        checks.True(host.OpenFile(DosPath("C:\\NODELIST.199"), OpenAccess::readOnly).Ok(), "reading is still allowed");
        return checks.Result();
    });
    ExpectUnlessSkipped(result);
}

}  // namespace
}  // namespace sift::platform::posix::test
