// One file is never open twice in a way that destroys data: not in this process, whatever path
// reaches it, and not against another process's lock.
#include <gtest/gtest.h>

#include <sys/file.h>

#include "HostTestSupport.h"

namespace sift::platform::posix::test {
namespace {

// Opens one file twice and checks whether the second open is allowed: within one HostPlatform,
// between two of them in the same process, and against a lock held by a forked child. The case
// tables name each way of opening by a How value, which OpenAs turns into the platform call.
// Readers may share the file, while a writer or a create shares it with nobody. A refusal is seen
// as access denied in the result and as a sharing violation in the extended error. The file starts
// out holding kOriginal, which is read back to show that a refused open changed nothing.
enum class How : std::uint8_t { read, write, create };

DosResult OpenAs(HostPlatform& host, How how, const char* path) {
    switch (how) {
        case How::read: return host.OpenFile(DosPath(path), OpenAccess::readOnly);
        case How::write: return host.OpenFile(DosPath(path), OpenAccess::writeOnly);
        case How::create: return host.CreateFile(DosPath(path), 0);
    }
    // Reached only for a value outside the enumerators; it gives the function a result on every
    // path.
    return {};
}

// Comparing this with Text() compares characters and not pointers, because Text() gives a
// std::string.
const char* kOriginal = "the original bytes";

struct ShareCase {
    const char* what;
    How first;
    const char* secondPath;  // C:\DATA itself, a hard link to it or a symlink to it
    How second;
    bool refused;
};
void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.what; }

class SharingTest : public ::testing::TestWithParam<ShareCase> {};

TEST_P(SharingTest, SecondOpenInTheProcess) {
    const ShareCase& c = GetParam();
    TempDir dir;
    WriteHostFile(dir / "data", kOriginal);
    ASSERT_EQ(::link((dir / "data").c_str(), (dir / "hard").c_str()), 0);
    // The link's target is relative, so it is resolved in the link's own directory and stays
    // within the temporary one.
    ASSERT_EQ(::symlink("data", (dir / "soft").c_str()), 0);
    HostPlatform host(At(dir));
    const DosResult first = OpenAs(host, c.first, "C:\\DATA");
    ASSERT_TRUE(first.Ok());
    const DosResult second = OpenAs(host, c.second, c.secondPath);
    if (c.refused) {
        // The two codes differ on purpose: the result carries the general error and
        // GetExtendedError the more exact one.
        EXPECT_EQ(second.error, dosError::kAccessDenied);
        EXPECT_EQ(host.GetExtendedError(), extendedError::kSharingViolation);
        // A first open by create has already emptied the file, so the original bytes can be
        // expected only after a read or write open.
        if (c.first != How::create) {
            EXPECT_EQ(Text(ReadHostFile(dir / "data")), kOriginal);
        }
        // Once the first handle is gone the file can be opened so.
        ASSERT_TRUE(host.CloseFile(static_cast<DosHandle>(first.value)).Ok());
        // The same open now succeeds, which shows that the first handle caused the refusal and not
        // the path or the file's permissions.
        EXPECT_TRUE(OpenAs(host, c.second, c.secondPath).Ok());
    } else {
        EXPECT_TRUE(second.Ok()) << "error " << second.error;
    }
}

// HARD and SOFT differ from DATA as names but lead to the same file, so a check that compared path
// text would let these second opens through.
INSTANTIATE_TEST_SUITE_P(
    Cases, SharingTest,
    ::testing::Values(ShareCase{"two readers", How::read, "C:\\DATA", How::read, false},
                      ShareCase{"readers by hard link", How::read, "C:\\HARD", How::read, false},
                      ShareCase{"writer by hard link while read", How::read, "C:\\HARD", How::write, true},
                      ShareCase{"reader by symlink while written", How::write, "C:\\SOFT", How::read, true},
                      ShareCase{"create by symlink while read", How::read, "C:\\SOFT", How::create, true},
                      ShareCase{"two writers", How::write, "C:\\DATA", How::write, true},
                      ShareCase{"reader while created", How::create, "C:\\HARD", How::read, true}),
    NameOfCase());

// Two machines in one process hold separate open file descriptions, so their locks meet as those
// of two processes do.
struct LockCase {
    const char* what;
    How held;
    How wanted;
    bool refused;
};
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.what; }

class LockTest : public ::testing::TestWithParam<LockCase> {};

TEST_P(LockTest, LockOfAnotherOpener) {
    const LockCase& c = GetParam();
    TempDir dir;
    WriteHostFile(dir / "data", kOriginal);
    HostPlatform holder(At(dir));
    HostPlatform other(At(dir));
    // The handle is not kept because nothing closes it: the file must stay open in `holder` while
    // `other` tries.
    ASSERT_TRUE(OpenAs(holder, c.held, "C:\\DATA").Ok());
    const DosResult wanted = OpenAs(other, c.wanted, "C:\\DATA");
    if (c.refused) {
        EXPECT_EQ(wanted.error, dosError::kAccessDenied);
        // The extended error is asked of the machine that was refused, not of the one holding the
        // file.
        EXPECT_EQ(other.GetExtendedError(), extendedError::kSharingViolation);
    } else {
        EXPECT_TRUE(wanted.Ok());
    }
    // A create that is refused must not have cut the file first.
    EXPECT_EQ(Text(ReadHostFile(dir / "data")), kOriginal);
}

// No case holds the file by create, since that would empty it and the closing check for the
// original bytes would fail.
INSTANTIATE_TEST_SUITE_P(Cases, LockTest,
                         ::testing::Values(LockCase{"shared by readers", How::read, How::read, false},
                                           LockCase{"write against a reader", How::read, How::write, true},
                                           LockCase{"create against a reader", How::read, How::create, true},
                                           LockCase{"read against a writer", How::write, How::read, true},
                                           LockCase{"create against a writer", How::write, How::create, true}),
                         NameOfCase());

// Two pipes set the order: the child reports on `ready` once it has tried the lock, then waits on
// `release` so that the lock lasts through the parent's checks.
TEST(HostLocks, LockHeldByAnotherProcess) {
    TempDir dir;
    WriteHostFile(dir / "data", kOriginal);
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open((dir / "data").c_str(), O_RDONLY);
        // flock takes an exclusive lock on a descriptor opened for reading too; the lock goes when
        // the child exits.
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
        const char answer = locked ? 'y' : 'n';
        static_cast<void>(::write(ready[1], &answer, 1));
        char ignored;
        static_cast<void>(::read(release[0], &ignored, 1));
        ::_exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    {
        HostPlatform host(At(dir));
        const DosResult read = host.OpenFile(DosPath("C:\\DATA"), OpenAccess::readOnly);
        EXPECT_EQ(read.error, dosError::kAccessDenied);
        EXPECT_EQ(host.GetExtendedError(), extendedError::kSharingViolation);
        // The create must be refused before it truncates, or the next check would find an empty
        // file.
        EXPECT_EQ(host.CreateFile(DosPath("C:\\DATA"), 0).error, dosError::kAccessDenied);
        EXPECT_EQ(Text(ReadHostFile(dir / "data")), kOriginal);
    }
    // The child is woken and then waited for, so its lock is surely gone before the last open
    // below.
    static_cast<void>(::write(release[1], "x", 1));
    ::waitpid(child, nullptr, 0);
    for (const int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
    HostPlatform host(At(dir));
    EXPECT_TRUE(host.OpenFile(DosPath("C:\\DATA"), OpenAccess::readOnly).Ok());
}

}  // namespace
}  // namespace sift::platform::posix::test
