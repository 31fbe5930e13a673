/*
 * Runs text file channels on a simulated DOS machine and a string store, and checks the errors
 * raised, the machine's calls, the bytes that reach the file and the store's free room. Bytes put
 * on a channel wait in a 512-byte buffer and reach the machine in blocks, the rest at close, so
 * the file's text is compared once the channel is closed. Faults are placed by counting on from
 * the calls already made, so they are injected just before the step they must hit. Channel records
 * share the store with the texts and can move there, so a channel must be looked up again after
 * another one closes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/SimPlatform.h"
#include "runtime/RunError.h"
#include "runtime/StringStore.h"
#include "support/Raised.h"
#include "support/SimRun.h"
#include "textfile/FileChannel.h"

namespace sift {
namespace {

using platform::sim::CallKind;
using platform::sim::Fault;
using platform::sim::FaultEffect;
using platform::sim::SimPlatform;

using test::RaisedBy;

struct Bench {
    SimPlatform machine;
    StringStore store;
    // Declared last because it is built from the two members above, which must exist before it and
    // are destroyed after it.
    TextFiles files{machine, store};

    // The reference points into the channel's record. It goes stale when this channel closes, or
    // when closing another one makes the record slide.
    FileChannel& OpenOutput() {
        OpenChannel(files, ConstantText("nodelist.out"), 2, ChannelMode::output);
        return *FindChannel(files, 2);
    }
};

TEST(OpenChannel, ChecksInTheirOrder) {
    Bench b;
    b.machine.PutFile(test::kInputPath, "x\r\n");
    // An empty name is refused although channel 1 is free and valid.
    EXPECT_EQ(RaisedBy([&] { OpenChannel(b.files, TextValue{}, 1, ChannelMode::input); }),
              runError::kBadFileNameOrNumber);
    // Channel numbers run from 1 to 255, so both neighbours, 0 here and 256 below, are tried with
    // a good name.
    EXPECT_EQ(RaisedBy([&] { OpenChannel(b.files, ConstantText("nodelist.199"), 0, ChannelMode::input); }),
              runError::kBadFileNameOrNumber);
    EXPECT_EQ(RaisedBy([&] { OpenChannel(b.files, ConstantText("nodelist.199"), 256, ChannelMode::input); }),
              runError::kBadFileNameOrNumber);
    // This open must succeed: the cases below need channel 1 and the input's path to be taken.
    OpenChannel(b.files, ConstantText("nodelist.199"), 1, ChannelMode::input);
    EXPECT_EQ(RaisedBy([&] { OpenChannel(b.files, ConstantText("other"), 1, ChannelMode::input); }),
              runError::kFileAlreadyOpen);
    // The name differs from the open one only in case and the channel is free, so just the
    // comparison of paths can refuse it.
    EXPECT_EQ(RaisedBy([&] { OpenChannel(b.files, ConstantText("NODELIST.199"), 3, ChannelMode::output); }),
              runError::kFileAlreadyOpen)
        << "the same full path open on another channel";
    EXPECT_EQ(RaisedBy([&] { OpenChannel(b.files, ConstantText("lpt1:"), 4, ChannelMode::output); }),
              runError::kDeviceUnavailable);
    EXPECT_EQ(RaisedBy([&] { OpenChannel(b.files, ConstantText("lpt1:"), 1, ChannelMode::output); }),
              runError::kFileAlreadyOpen)
        << "the channel checks come before the device";
    EXPECT_EQ(RaisedBy([&] { OpenChannel(b.files, ConstantText("missing"), 5, ChannelMode::input); }),
              runError::kFileNotFound);
    // Only the one good open counts; the refused ones have left neither a channel nor, as the
    // handle count shows after closing, an open file.
    EXPECT_EQ(b.files.openCount, 1u);
    CloseChannel(b.files, 9);  // not open: nothing happens
    CloseAllChannels(b.files);
    EXPECT_EQ(b.machine.OpenFileHandles(), 0u);
}

// No file is put on the machine beforehand, so the first open finds nothing, and the file is made,
// closed and then opened again as an existing one.
TEST(OpenChannel, OutputIsCreatedByCreateCloseAndSecondOpen) {
    Bench b;
    (void)b.OpenOutput();
    std::vector<CallKind> fileCalls;
    // Other kinds of call are left out, so the test fixes only the order of opens, creates and
    // closes.
    for (const auto& call : b.machine.Calls()) {
        if (call.kind == CallKind::openFile || call.kind == CallKind::createFile || call.kind == CallKind::closeFile) {
            fileCalls.push_back(call.kind);
        }
    }
    EXPECT_EQ(fileCalls, (std::vector<CallKind>{CallKind::openFile, CallKind::createFile, CallKind::closeFile,
                                                CallKind::openFile}));
    CloseAllChannels(b.files);
    EXPECT_EQ(b.machine.FileText(test::kOutputPath), "");
}

TEST(FlushChannel, WritesWholeBlocksAndTheRestAtClose) {
    for (const std::size_t total : {0u, 1u, 512u, 513u, 1024u, 1500u}) {
        Bench b;
        // With 3000 old bytes and at most 1500 new ones, a file that was not cut would show
        // leftover bytes at its end.
        b.machine.PutFile(test::kOutputPath, std::string(3000, 'o'));  // longer than anything written
        FileChannel& ch = b.OpenOutput();
        const std::string bytes(total, 'w');
        // Counted after the open, so that writes made by the open itself do not enter the sum.
        const auto writesBefore = b.machine.CountOf(CallKind::writeFile);
        PutBytes(b.files, ch,
                 std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        const auto writesWhilePutting = b.machine.CountOf(CallKind::writeFile) - writesBefore;
        // Each full block is written when the next byte finds it full; the first write-out cuts first.
        const std::size_t fullBlocksWritten = total == 0 ? 0 : (total - 1) / 512;
        // 1024 bytes give 1023 / 512 = 1 full block and so 2 writes, the cut and the block, while
        // the last 512 bytes wait for the close. 512 bytes give none, as no further byte finds the
        // buffer full. 1500 bytes give 2 blocks and 3 writes.
        EXPECT_EQ(writesWhilePutting, fullBlocksWritten == 0 ? 0 : fullBlocksWritten + 1) << total;
        CloseChannel(b.files, 2);
        EXPECT_EQ(b.machine.FileText(test::kOutputPath), bytes) << "none of the old bytes stay, " << total;
    }
}

TEST(FlushChannel, PutBytesMatchesPutByteByByte) {
    std::string bytes;
    // 37 is odd, so any 256 bytes in a row hold every byte value once, CR and the other control
    // bytes included. 2000 bytes also cross the end of the buffer three times.
    for (int i = 0; i < 2000; ++i) bytes.push_back(static_cast<char>((i * 37) % 256));
    Bench one, many;
    FileChannel& a = one.OpenOutput();
    FileChannel& c = many.OpenOutput();
    for (char ch : bytes) PutByte(one.files, a, static_cast<std::uint8_t>(ch));
    PutBytes(many.files, c,
             std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(a.column, c.column);
    // Compared before the close, while the unwritten rest is still in the buffer.
    EXPECT_EQ(a.bufferIndex, c.bufferIndex);
    EXPECT_EQ(one.machine.CountOf(CallKind::writeFile), many.machine.CountOf(CallKind::writeFile));
    CloseAllChannels(one.files);
    CloseAllChannels(many.files);
    EXPECT_EQ(one.machine.FileText(test::kOutputPath), many.machine.FileText(test::kOutputPath));
}

// A view only: the string must outlive the span.
std::span<const std::uint8_t> Span(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A line put at once, where it fits, leaves the channel as the line and CR LF put by PutBytes do.
TEST(PutLineIfRoom, MatchesPutBytesOfTheLineAndItsLineEnd) {
    const std::string crLf = "\r\n";
    // The text put first is one byte longer than fill, because of its CR. Fill 509 thus leaves two
    // bytes of the 512, just enough for the CR LF of an empty line; 510 leaves one, 511 none, and
    // 512 has already caused a write-out with one byte held.
    for (const std::size_t fill : {0u, 1u, 300u, 509u, 510u, 511u, 512u}) {
        for (const std::size_t length : {0u, 1u, 89u, 300u, 510u, 511u, 600u}) {
            std::string line(length, 'l');
            if (length > 2) line[1] = '\t';  // a byte that does not count in the column
            // The CR in the middle sets the column back, so column and buffer index differ and
            // cannot be mistaken for each other.
            const std::string before = std::string(fill / 2, 'f') + "\r" + std::string(fill - fill / 2, 'g');
            Bench at, apart;
            FileChannel& a = at.OpenOutput();
            FileChannel& b = apart.OpenOutput();
            PutBytes(at.files, a, Span(before));
            PutBytes(apart.files, b, Span(before));
            const auto writesBefore = at.machine.CountOf(CallKind::writeFile);
            const auto held = a.bufferIndex;
            // Success must not reach the machine. A refusal must leave the buffer untouched,
            // because the caller then puts the line and its end itself, and a part already put
            // would appear twice.
            if (PutLineIfRoom(a, Span(line))) {
                EXPECT_EQ(at.machine.CountOf(CallKind::writeFile), writesBefore)
                    << "a write-out, fill " << fill << ", line " << length;
            } else {
                EXPECT_EQ(a.bufferIndex, held) << "something was put, fill " << fill << ", line " << length;
                PutBytes(at.files, a, Span(line));
                PutBytes(at.files, a, Span(crLf));
            }
            PutBytes(apart.files, b, Span(line));
            PutBytes(apart.files, b, Span(crLf));
            const std::string where = "fill " + std::to_string(fill) + ", line " + std::to_string(length);
            EXPECT_EQ(a.column, b.column) << where;
            EXPECT_EQ(a.bufferIndex, b.bufferIndex) << where;
            // Equal counts show that a line put at once leaves a just-filled buffer waiting, as
            // PutBytes does, and moves no write-out earlier or later.
            EXPECT_EQ(at.machine.CountOf(CallKind::writeFile), apart.machine.CountOf(CallKind::writeFile)) << where;
            CloseAllChannels(at.files);
            CloseAllChannels(apart.files);
            EXPECT_EQ(at.machine.FileText(test::kOutputPath), before + line + crLf) << where;
            EXPECT_EQ(apart.machine.FileText(test::kOutputPath), before + line + crLf) << where;
        }
    }
}

TEST(FlushChannel, ShortWriteClosesTheChannelAndRaisesDiskFull) {
    Bench b;
    FileChannel& ch = b.OpenOutput();
    // 600 bytes are enough for one write-out: byte 513 finds the buffer full and sets it off.
    const std::string bytes(600, 'd');
    // The cut comes first, then the block.
    b.machine.InjectFault(Fault{b.machine.CallCount() + 2, FaultEffect::shortWrite, 0, 0, 0, true, 100});
    EXPECT_EQ(RaisedBy([&] {
                  PutBytes(
                      b.files, ch,
                      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
              }),
              runError::kDiskFull);
    // The channel is gone before the error reaches the caller, so ch must not be used from here
    // on.
    EXPECT_EQ(FindChannel(b.files, 2), nullptr);
    EXPECT_EQ(b.machine.OpenFileHandles(), 0u);
    EXPECT_EQ(b.machine.FileText(test::kOutputPath), std::string(100, 'd')) << "what DOS accepted";
    CloseAllChannels(b.files);  // the exit does not write to it again
    EXPECT_EQ(b.machine.FileText(test::kOutputPath), std::string(100, 'd'));
}

TEST(CloseChannel, FailuresCloseAndFreeFirst) {
    struct Case {
        const char* name;
        CallKind failing;
        int expected;
    };
    const Case cases[] = {
        {"seek to the end", CallKind::seekFile, runError::kBadRecordNumber},
        {"close", CallKind::closeFile, runError::kPathFileAccessError},
        {"write-out", CallKind::writeFile, runError::kPathFileAccessError},
    };
    // The fault is access denied in all three cases; the error raised depends on the step of the
    // close that meets it.
    for (const auto& c : cases) {
        Bench b;
        FileChannel& ch = b.OpenOutput();
        // One byte has to be waiting, or the close would have nothing to write out and the write
        // fault would not strike.
        PutByte(b.files, ch, 'x');
        // The next call of that kind, the first the close makes.
        Fault fault{b.machine.CountOf(c.failing) + 1, FaultEffect::dosError, platform::dosError::kAccessDenied};
        // With onlyKind set, the fault's number counts calls of that kind alone; without it, as in
        // the short write test, it counts all calls.
        fault.onlyKind = c.failing;
        b.machine.InjectFault(fault);
        EXPECT_EQ(RaisedBy([&] { CloseChannel(b.files, 2); }), c.expected) << c.name;
        // Shows that the error came from the injected fault and not from something else.
        EXPECT_EQ(b.machine.FaultsStruck(), 1u) << c.name;
        EXPECT_EQ(FindChannel(b.files, 2), nullptr) << c.name;
        EXPECT_EQ(b.machine.OpenFileHandles(), 0u) << c.name;
    }
}

// What one open channel takes from the store: its record, buffer and full path.
constexpr std::uint32_t kRecordRoom = StringStore::RecordRoom(kChannelRecordBytes);

std::span<const std::uint8_t> AsBytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ChannelRecords, ClosingAFileGivesItsRoomBackToTheTexts) {
    Bench b;
    b.machine.PutFile(test::kInputPath, "in\r\n");
    const std::uint32_t empty = b.store.FreeRoom();
    OpenChannel(b.files, ConstantText("nodelist.199"), 1, ChannelMode::input);
    FileChannel& out = b.OpenOutput();
    // Both records take the same room, whatever their mode and the length of their path.
    EXPECT_EQ(b.store.FreeRoom(), empty - 2 * kRecordRoom);

    // The texts fill every byte the two records leave.
    const TextValue fill = b.store.Place(static_cast<std::uint16_t>(b.store.FreeRoom() - StringStore::kHeaderBytes));
    // A text takes its length plus a header, so fill has used up everything and even one byte
    // finds no room.
    EXPECT_EQ(RaisedBy([&] { (void)b.store.Place(1); }), runError::kOutOfStringSpace);

    // The input was opened first, so its record lies above the output's, which slides up into the
    // room it leaves; the output channel goes on as before.
    const std::string before(300, 'p');
    // 300 bytes do not fill the buffer, so they are still in the record when it slides and must
    // move with it.
    PutBytes(b.files, out, AsBytes(before));
    CloseChannel(b.files, 1);
    EXPECT_EQ(b.store.FreeRoom(), kRecordRoom);
    // Sized to take exactly the room the input's record gave back, header included, which forces
    // the two kinds of content to share the store without a gap.
    const TextValue inRecordRoom = b.store.Place(static_cast<std::uint16_t>(kRecordRoom - StringStore::kHeaderBytes));
    // The record has moved, so out is stale and the channel is looked up by its number.
    FileChannel* moved = FindChannel(b.files, 2);
    ASSERT_NE(moved, nullptr);
    const std::string after(700, 'q');
    PutBytes(b.files, *moved, AsBytes(after));
    CloseChannel(b.files, 2);
    EXPECT_EQ(b.machine.FileText(test::kOutputPath), before + after);

    b.store.Release(fill);
    b.store.Release(inRecordRoom);
    EXPECT_EQ(b.store.FreeRoom(), empty);
}

TEST(ChannelRecords, NoRoomForTheRecordIsOutOfMemory) {
    for (const std::uint32_t left : {kRecordRoom - 1, kRecordRoom}) {
        Bench b;
        b.machine.PutFile(test::kInputPath, "in\r\n");
        // One text fills all but `left` bytes, which lie in two pieces, below and above it, that
        // only compaction can join.
        const TextValue low = b.store.Place(100);
        // This leaves left - (100 + header) bytes, which high then takes whole. Releasing low
        // gives back 100 + header and releasing high gives back the rest, together exactly left.
        const TextValue held = b.store.Place(static_cast<std::uint16_t>(b.store.FreeRoom() - StringStore::kHeaderBytes -
                                                                        (left - (100 + StringStore::kHeaderBytes))));
        // A known filling shows later whether compaction moved the text intact.
        std::memset(b.store.Writable(held).data(), 'h', held.length);
        const TextValue high =
            b.store.Place(static_cast<std::uint16_t>(b.store.FreeRoom() - StringStore::kHeaderBytes));
        b.store.Release(low);
        b.store.Release(high);
        ASSERT_EQ(b.store.FreeRoom(), left);

        const int raised = RaisedBy([&] { OpenChannel(b.files, ConstantText("nodelist.199"), 1, ChannelMode::input); });
        if (left < kRecordRoom) {
            // A record that does not fit raises out of memory, unlike a text, which raises out of
            // string space.
            EXPECT_EQ(raised, runError::kOutOfMemory);
            EXPECT_EQ(b.files.openCount, 0u);
            EXPECT_EQ(b.machine.OpenFileHandles(), 0u) << "the handle opened for the record is closed";
        } else {
            // RaisedBy gives 0 when nothing is raised.
            EXPECT_EQ(raised, 0);
            EXPECT_EQ(b.store.FreeRoom(), 0u);
            CloseAllChannels(b.files);
        }
        // Fetched only after the open, because compaction may have moved the text and an earlier
        // span would point to its old place.
        const auto bytes = b.store.Bytes(held);
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 'h'), held.length)
            << "the held text keeps its bytes, " << left;
    }
}

}  // namespace
}  // namespace sift
