/*
 * Exercises a store that keeps texts and records in one area of fixed size. A placed text that is
 * not empty costs its bytes plus a header, and holds a temporary slot until it is released or
 * stored into a variable. The tests account for this to the byte through FreeRoom, asking for the
 * exact remaining room and for one byte more. Fragmented builds a store whose free room is
 * scattered, and ExpectIntact then reads every held text again to show that compaction or a failed
 * request changed none of them. RaisedBy gives the code of the error a call raised, or 0 for none.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/TextOps.h"
#include "runtime/RunError.h"
#include "runtime/StringStore.h"
#include "support/Raised.h"

namespace sift {
namespace {

constexpr std::uint32_t kHeader = StringStore::kHeaderBytes;

using test::RaisedBy;

// Copies the bytes out, so the string stays valid when the store later moves or frees the text.
std::string AsString(const StringStore& store, TextValue t) {
    const auto b = store.Bytes(t);
    return std::string(b.begin(), b.end());
}

// A text of `length` bytes that tells itself apart from every other one made with another seed.
std::string Pattern(std::size_t length, int seed) {
    // Byte i is the low eight bits of seed * 131 + i * 7, so seed 1 starts 131, 138, 145. As 131
    // is odd, seeds 0 to 255 all differ in their first byte, which makes a text found in another's
    // place visible.
    std::string s(length, '\0');
    for (std::size_t i = 0; i < length; ++i) s[i] = static_cast<char>((seed * 131 + static_cast<int>(i) * 7) & 0xFF);
    return s;
}

// The length must fit 16 bits, as the cast would cut a longer one. The caller owns the temporary:
// its slot stays taken until the text is released, stored or consumed by an operation.
TextValue Temporary(StringStore& store, const std::string& bytes) {
    const TextValue t = store.Place(static_cast<std::uint16_t>(bytes.size()));
    if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), store.Writable(t).begin());
    return t;
}

// What the store holds, and what each held text should read.
struct Held {
    TextValue text;
    std::string bytes;
};

// A variable's value is looked up again through its slot, while a temporary is read through the
// handle kept since it was placed. The handle must therefore still lead to the bytes after
// compaction has moved them.
void ExpectIntact(const StringStore& store, const std::vector<Held>& held, const char* when) {
    for (std::size_t i = 0; i < held.size(); ++i) {
        const TextValue now =
            held[i].text.kind == TextKind::variable ? store.ValueOf(TextVariable{held[i].text.slot}) : held[i].text;
        EXPECT_EQ(now.length, held[i].bytes.size()) << "text " << i << ", " << when;
        EXPECT_TRUE(AsString(store, now) == held[i].bytes) << "text " << i << ", " << when;
    }
}

// Nineteen held texts (four of them values of variables) with a freed piece of `gap` bytes in front
// of each, and the room above the last one cut down to `top` bytes, so that no single piece holds
// more than one gap and only compaction can join them.
struct Fragmented {
    StringStore store;
    std::vector<Held> held;

    Fragmented(std::uint32_t gap, std::uint32_t top) {
        // One fewer than the slots, so 19 texts. Four move on into variables and leave 15
        // temporaries, so a test can place more texts without running out of slots.
        constexpr int kHeldTexts = StringStore::kTemporarySlots - 1;
        // Shares out what is left after the top room and the 19 gaps with their headers. The
        // division can drop up to 18 bytes.
        const std::uint32_t heldBytes =
            (StringStore::kAreaBytes - top - kHeldTexts * (gap + kHeader)) / kHeldTexts - kHeader;
        for (int i = 0; i < kHeldTexts; ++i) {
            const TextValue piece = store.Place(static_cast<std::uint16_t>(gap));
            // The last text also takes the bytes the division dropped, so that exactly `top` bytes
            // stay free above it.
            const std::uint32_t length = i + 1 < kHeldTexts ? heldBytes
                                                            : StringStore::kAreaBytes - top -
                                                                  (kHeldTexts - 1) * (heldBytes + kHeader) -
                                                                  kHeldTexts * (gap + kHeader) - kHeader;
            const std::string bytes = Pattern(length, i);
            TextValue text = Temporary(store, bytes);
            // Released only now that the text lies beyond it. Released earlier, its room would be
            // open to the text and there might be no gap.
            store.Release(piece);
            if (i < StringStore::kVariables) {
                store.StoreInto(TextVariable{static_cast<std::uint8_t>(i)}, text);
                // Storing consumed the temporary, so its handle is replaced by the variable's
                // value, whose kind tells ExpectIntact to look it up by slot.
                text = store.ValueOf(TextVariable{static_cast<std::uint8_t>(i)});
            }
            held.push_back({text, bytes});
        }
    }
};

TEST(StringStore, FragmentedFreeRoomPlacesATextThatFitsTheSumOfThePieces) {
    Fragmented f(/*gap=*/100, /*top=*/40);
    const std::uint32_t free = f.store.FreeRoom();
    ASSERT_EQ(free, 19u * (100 + kHeader) + 40);
    ASSERT_EQ(f.store.LiveTemporaries(), 15);

    // With its header this text needs all the free room, while the largest single piece is one gap
    // with its header. It can be placed only after one compaction, and then leaves 0 bytes.
    const std::string big = Pattern(free - kHeader, 99);
    const TextValue placed = Temporary(f.store, big);
    EXPECT_EQ(f.store.Compactions(), 1u);
    EXPECT_EQ(f.store.FreeRoom(), 0u);
    EXPECT_TRUE(AsString(f.store, placed) == big);
    ExpectIntact(f.store, f.held, "after compaction");

    f.store.Release(placed);
    EXPECT_EQ(f.store.FreeRoom(), free) << "the released text gives its room back whole";
}

TEST(StringStore, TextLargerThanTheFreeRoomFailsAndPlacesNothing) {
    Fragmented f(/*gap=*/100, /*top=*/40);
    const std::uint32_t free = f.store.FreeRoom();
    const std::uint8_t live = f.store.LiveTemporaries();

    // Header included, this asks for free + 1 bytes. The failure must come without using a slot or
    // losing a text.
    EXPECT_EQ(RaisedBy([&] { (void)f.store.Place(static_cast<std::uint16_t>(free - kHeader + 1)); }),
              runError::kOutOfStringSpace);
    EXPECT_EQ(f.store.LiveTemporaries(), live);
    EXPECT_EQ(f.store.FreeRoom(), free);
    ExpectIntact(f.store, f.held, "after the failed placement");
    // A copy into a variable fails the same way, once the variable has let its old value go.
    const std::string tooBig(free + f.held[0].bytes.size() + 1, 'c');
    // Letting the old value go frees its bytes and its header, yet the new text with its own
    // header still needs one byte more than that. So the variable ends up empty, and the room of
    // its old value stays free.
    EXPECT_EQ(RaisedBy([&] { f.store.StoreInto(TextVariable{0}, ConstantText(tooBig)); }), runError::kOutOfStringSpace);
    EXPECT_EQ(f.store.ValueOf(TextVariable{0}).length, 0);
    EXPECT_EQ(f.store.FreeRoom(), free + f.held[0].bytes.size() + kHeader);

    // What fits is still placed after the failures.
    const std::string fits = Pattern(f.store.FreeRoom() - kHeader, 7);
    EXPECT_TRUE(AsString(f.store, Temporary(f.store, fits)) == fits);
}

TEST(StringStore, FreePiecesAreJoinedBeforeAnythingIsCompacted) {
    StringStore store;
    std::vector<TextValue> texts;
    for (int i = 0; i < 10; ++i) texts.push_back(Temporary(store, Pattern(5000, i)));
    // Takes all the room behind the ten texts, so that whatever is released next is the only free
    // room.
    const TextValue rest = store.Place(static_cast<std::uint16_t>(store.FreeRoom() - kHeader));
    // Three neighbours freed: one piece of their bytes and headers, behind the fourth text.
    for (int i : {4, 5, 6}) store.Release(texts[static_cast<std::size_t>(i)]);
    // Three neighbours free 3 * 5000 bytes and three headers. The new text needs one header
    // itself, so the other two become room for bytes, and it fits exactly if the pieces were
    // joined.
    const std::string fill = Pattern(3 * 5000 + 2 * kHeader, 42);
    const TextValue joined = Temporary(store, fill);
    EXPECT_EQ(store.Compactions(), 0u);
    EXPECT_EQ(store.FreeRoom(), 0u);
    EXPECT_TRUE(AsString(store, joined) == fill);
    for (int i : {0, 1, 2, 3, 7, 8, 9}) {
        EXPECT_TRUE(AsString(store, texts[static_cast<std::size_t>(i)]) == Pattern(5000, i)) << i;
    }
    store.Release(rest);
}

TEST(StringStore, PlacingKeepsToTheLastTextAndCompactsOnlyWhenNoPieceIsLargeEnough) {
    // The filter's own pattern, over lines of many lengths: each line placed and stored into the
    // current line, an upper-cased copy searched, now and then a short message made and printed.
    StringStore store;
    const TextVariable currentLine{0};
    for (int n = 0; n < 20000; ++n) {
        // 7919 and 700 share no factor, so every length from 0 to 699 comes up once in 700 rounds:
        // 0, 219, 438 and so on. Neighbouring rounds have different seeds, so a line left over
        // from the round before would show.
        const std::string line = Pattern(static_cast<std::size_t>((n * 7919) % 700), n);
        store.StoreInto(currentLine, Temporary(store, line));
        (void)FindText(store, FoldUpper(store, store.ValueOf(currentLine)), ConstantText("VOXLE"));
        if (n % 97 == 0)
            store.Release(
                JoinText(store, ConstantText("Dropped line "), TrimLeadingBlanks(store, FormatInteger(store, n))));
        ASSERT_TRUE(AsString(store, store.ValueOf(currentLine)) == line) << n;
    }
    EXPECT_EQ(store.Compactions(), 0u);
    EXPECT_EQ(store.LiveTemporaries(), 0);
    // The last line has (19999 * 7919) % 700 = 581 bytes, so just these and one header are still
    // taken.
    EXPECT_EQ(store.FreeRoom(), StringStore::kAreaBytes - kHeader - store.ValueOf(currentLine).length);
}

TEST(StringStore, TemporarySlots) {
    StringStore store;
    std::vector<TextValue> live;
    // Fills all 20 slots with one-byte texts, so that the slots run out and not the room.
    for (int i = 0; i < StringStore::kTemporarySlots; ++i) live.push_back(store.Place(1));
    EXPECT_EQ(RaisedBy([&] { (void)store.Place(1); }), runError::kStringFormulaTooComplex) << "the 21st";
    EXPECT_EQ(RaisedBy([&] { (void)store.Place(0); }), 0) << "the empty text needs no slot";
    EXPECT_EQ(RaisedBy([&] { (void)FoldUpper(store, ConstantText("x")); }), runError::kStringFormulaTooComplex);
    EXPECT_EQ(store.LiveTemporaries(), StringStore::kTemporarySlots);

    store.StoreInto(TextVariable{1}, live[3]);
    EXPECT_EQ(store.LiveTemporaries(), StringStore::kTemporarySlots - 1) << "a stored temporary frees its slot";
    // Takes the slot that storing gave up, which brings the count back to 20 before the double
    // release below.
    EXPECT_EQ(RaisedBy([&] { live[3] = store.Place(1); }), 0);
    store.Release(live[7]);
    store.Release(live[7]);  // a second release of a consumed temporary does nothing
    EXPECT_EQ(store.LiveTemporaries(), StringStore::kTemporarySlots - 1);
    store.Release(store.ValueOf(TextVariable{1}));
    EXPECT_EQ(store.ValueOf(TextVariable{1}).length, 1) << "releasing never takes a variable's value";
}

TEST(StringStore, StoringIntoAVariable) {
    StringStore store;
    const TextVariable a{0};
    const TextVariable b{1};
    const std::uint32_t empty = store.FreeRoom();

    const TextValue t = Temporary(store, "handed over");
    const std::uint8_t* where = store.Bytes(t).data();
    // Handing over keeps the address of the bytes and frees the slot, so the variable becomes the
    // owner without any copying.
    store.StoreInto(a, t);
    EXPECT_EQ(store.Bytes(store.ValueOf(a)).data(), where) << "a temporary is handed over, not copied";
    EXPECT_EQ(store.LiveTemporaries(), 0);

    store.StoreInto(b, store.ValueOf(a));
    EXPECT_NE(store.Bytes(store.ValueOf(b)).data(), where) << "another variable's value is copied";
    EXPECT_EQ(AsString(store, store.ValueOf(b)), "handed over");
    store.StoreInto(a, store.ValueOf(a));
    EXPECT_EQ(AsString(store, store.ValueOf(a)), "handed over") << "a variable stored into itself keeps its value";
    store.StoreInto(b, ConstantText("constant"));
    EXPECT_EQ(AsString(store, store.ValueOf(b)), "constant");

    // A value given up leaves no room behind; and a copy lets the old value go before it is
    // placed, so a copy larger than half the store replaces another.
    for (int i = 0; i < 100; ++i) store.StoreInto(a, Temporary(store, Pattern(20000, i)));
    EXPECT_TRUE(AsString(store, store.ValueOf(a)) == Pattern(20000, 99));
    // Empties a first, so that its 20000 bytes do not compete with the large text for room.
    store.StoreInto(a, TextValue{});
    const std::string large = Pattern(31000, 5);
    store.StoreInto(b, ConstantText(large));
    // Old and new value together would need over 62000 bytes, so this succeeds only because the
    // old one goes first.
    EXPECT_EQ(RaisedBy([&] { store.StoreInto(b, ConstantText(large)); }), 0);
    EXPECT_TRUE(AsString(store, store.ValueOf(b)) == large);
    store.StoreInto(a, TextValue{});
    store.StoreInto(b, TextValue{});
    // Variables that hold the empty text take no room, not even a header, so the free room is that
    // of a new store.
    EXPECT_EQ(store.FreeRoom(), empty);
}

TEST(StringStore, SetUpTakesTheSharedAreaItIsGiven) {
    StringStore store;
    (void)Temporary(store, "held before the set-up");
    EXPECT_FALSE(store.SetUp(0));
    // Setting up starts afresh: the text held before is gone, with its slot and its room. The two
    // placements below then meet the limit of 1000 bytes, header included, from both sides.
    ASSERT_TRUE(store.SetUp(1000));
    EXPECT_EQ(store.AreaBytes(), 1000u);
    EXPECT_EQ(store.FreeRoom(), 1000u);
    EXPECT_EQ(store.LiveTemporaries(), 0);
    EXPECT_EQ(RaisedBy([&] { (void)store.Place(static_cast<std::uint16_t>(1000 - kHeader + 1)); }),
              runError::kOutOfStringSpace);
    EXPECT_EQ(RaisedBy([&] { (void)store.Place(static_cast<std::uint16_t>(1000 - kHeader)); }), 0);
}

struct NoteMoves final : RecordHolder {
    std::vector<std::pair<std::uint8_t*, std::uint8_t*>> moves;
    // Keeps the moves in the order they are reported, which the test compares with the order the
    // records must slide in.
    void RecordMoved(std::uint8_t* from, std::uint8_t* to) override { moves.emplace_back(from, to); }
};

TEST(StringStore, RecordsTakeTheirRoomAndGiveItBack) {
    StringStore store;
    NoteMoves holder;
    const std::uint32_t room = StringStore::RecordRoom(600);
    ASSERT_GE(room, 600u);
    ASSERT_EQ(room % StringStore::kRecordAlignment, 0u);

    // Records are taken downwards, so the first lies highest and the third lowest.
    std::uint8_t* first = store.TakeRecord(600, holder);
    std::uint8_t* second = store.TakeRecord(600, holder);
    std::uint8_t* third = store.TakeRecord(600, holder);
    ASSERT_TRUE(first && second && third);
    for (std::uint8_t* r : {first, second, third}) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r) % StringStore::kRecordAlignment, 0u);
        EXPECT_EQ(std::count(r, r + 600, 0), 600) << "zero-filled";
    }
    EXPECT_EQ(store.FreeRoom(), StringStore::kAreaBytes - 3 * room);
    std::memset(second, 'b', 600);
    std::memset(third, 'c', 600);

    // The first one given back: the two below it slide up, their bytes with them.
    store.GiveBackRecord(first);
    EXPECT_EQ(store.FreeRoom(), StringStore::kAreaBytes - 2 * room);
    ASSERT_EQ(holder.moves.size(), 2u);
    // The second must move before the third, because the third's new place is where the second
    // was.
    EXPECT_EQ(holder.moves[0], std::make_pair(second, first));
    EXPECT_EQ(holder.moves[1], std::make_pair(third, second));
    EXPECT_EQ(std::count(first, first + 600, 'b'), 600);
    EXPECT_EQ(std::count(second, second + 600, 'c'), 600);

    // After the slide the live records stand at the addresses `first` and `second`, and nothing is
    // left at `third`.
    store.GiveBackRecord(second);  // the lowest one: nothing moves
    store.GiveBackRecord(first);
    EXPECT_EQ(holder.moves.size(), 2u);
    EXPECT_EQ(store.FreeRoom(), StringStore::kAreaBytes);
}

TEST(StringStore, RecordRoomComesFromTheTextsFreeRoomOrNotAtAll) {
    Fragmented f(/*gap=*/100, /*top=*/48);
    NoteMoves holder;
    const std::uint32_t free = f.store.FreeRoom();
    // Rounds the free room down to whole alignment units. One byte more would round up to a
    // further unit, which the free room cannot give.
    const std::uint32_t fits = free / StringStore::kRecordAlignment * StringStore::kRecordAlignment;

    EXPECT_EQ(f.store.TakeRecord(fits + 1, holder), nullptr) << "more than the free room";
    EXPECT_NE(f.store.TakeRecord(fits, holder), nullptr) << "the free pieces compacted make the room";
    const std::uint32_t left = f.store.FreeRoom();
    EXPECT_EQ(left, free - fits);
    ExpectIntact(f.store, f.held, "after the record was taken");
    // Below a header's size, left - kHeader would wrap round, as both are unsigned.
    ASSERT_GE(left, kHeader);
    EXPECT_EQ(RaisedBy([&] { (void)f.store.Place(static_cast<std::uint16_t>(left - kHeader + 1)); }),
              runError::kOutOfStringSpace);
    EXPECT_EQ(RaisedBy([&] { (void)f.store.Place(static_cast<std::uint16_t>(left - kHeader)); }), 0);
}

}  // namespace
}  // namespace sift
