// Index B-trees: node layout, splits, duplicate suffixes, searches and walks,
// and key removal with borrowing and merging.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "store/index.h"
#include "store/lio.h"
#include "store_test_support.h"

using namespace storetest;

namespace {

// One index file, open for the test.
class IndexTree : public InTempDir {
protected:
    // Sets length and dup before anything else, because key() cuts texts to length and node() and
    // root() decode with both. A failed ASSERT here leaves only this helper, with file still
    // negative or -1, which TearDown allows for.
    void open(int keyLength, bool dup) {
        length = keyLength;
        this->dup = dup;
        ASSERT_EQ(lioCreate("t.nx0", keyLength, 1, dup ? 1 : 0), 0);
        file = lioOpen("t.nx0");
        ASSERT_GE(file, 0);
    }
    // The index is closed ahead of the base class's teardown. If open() failed there is no handle
    // to close, hence the check.
    void TearDown() override {
        if (file >= 0) {
            EXPECT_EQ(lioClose(file), 0);
        }
        InTempDir::TearDown();
    }
    // A key buffer as the store builds it: zero-filled, the text, a NUL.
    std::vector<std::uint8_t> key(const std::string& text) const {
        // 61 bytes hold the longest key an index accepts, 60 bytes, and still leave a NUL behind
        // it. A text longer than the key length is cut, not refused.
        std::vector<std::uint8_t> k(61, 0);
        std::memcpy(k.data(), text.data(), std::min<size_t>(text.size(), static_cast<size_t>(length)));
        return k;
    }
    std::int32_t insert(const std::string& text, std::int32_t r) { return nxInsert(file, key(text).data(), r); }
    std::int32_t remove(const std::string& text) { return nxDelete(file, key(text).data()); }
    // The file as stored, after writing back the page cache.
    std::vector<std::uint8_t> image() {
        // EXPECT rather than ASSERT, since an ASSERT can't stand in a function that returns a
        // value. The flush matters: without it the bytes read back could miss nodes that are still
        // only in the cache.
        EXPECT_EQ(lioFlush(file), 0);
        return readFile("t.nx0");
    }
    NodeImage node(std::int32_t n) { return decodeNode(image(), n, length, dup); }
    NodeImage root() {
        const auto bytes = image();
        // The root's number comes from the header on each call, so this still finds the root after
        // a split or a merge has moved it to another node.
        return decodeNode(bytes, le32(bytes, kRoot), length, dup);
    }
    std::int32_t nodesInUse() { return lioRecordsInUse(file); }
    // Every key in order, walking forward from the first.
    std::vector<std::string> walk() {
        std::vector<std::string> keys;
        char text[61] = {};
        // At the end nxNext answers the last record again instead of 0, so a repeated record
        // number ends the walk; neighbouring entries must therefore carry different records. The
        // step limit stops a walk that runs in a circle. With 3 keys, steps 0 to 2 collect them
        // and step 3 sees the repeat.
        std::int32_t r = nxFirst(file, text), last = -1;
        for (std::int32_t steps = 0; r > 0 && steps <= lioCount(file); ++steps) {
            if (!keys.empty() && r == last) break;
            // A key that fills its whole length may have no NUL within it, so the text is measured
            // with strnlen.
            keys.emplace_back(text, strnlen(text, static_cast<size_t>(length)));
            last = r;
            r = nxNext(file, text);
        }
        return keys;
    }
    static std::string num(int n) {
        // Zero padding to three digits makes text order equal number order, for numbers from 0 to
        // 999.
        char text[8];
        std::snprintf(text, sizeof text, "%03d", n);
        return text;
    }
    int file = -1;
    int length = 0;
    bool dup = false;
};

// A node holds 14 entries. The 15th makes 15 in a row, of which the middle one, 008, moves up and
// leaves 7 on either side. The old leaf, its new sibling and a new root make 3 nodes.
TEST_F(IndexTree, TheFifteenthAscendingKeySplitsTheRootLeaf) {
    open(3, false);
    for (int i = 1; i <= 14; ++i) ASSERT_EQ(insert(num(i), 100 + i), 100 + i);
    EXPECT_EQ(nodesInUse(), 1);
    EXPECT_EQ(root().count, 14);
    ASSERT_EQ(insert(num(15), 115), 115);
    EXPECT_EQ(nodesInUse(), 3);
    EXPECT_EQ(lioCount(file), 15);
    const NodeImage top = root();
    ASSERT_EQ(top.count, 1);
    EXPECT_EQ(top.keys[0], "008");
    // The separator keeps its own record number: inner entries are full entries, not copies of
    // keys in the leaves.
    EXPECT_EQ(top.record[0], 108);
    const NodeImage left = node(top.left), right = node(top.right[0]);
    EXPECT_EQ(left.keys, (std::vector<std::string>{"001", "002", "003", "004", "005", "006", "007"}));
    EXPECT_EQ(right.keys, (std::vector<std::string>{"009", "010", "011", "012", "013", "014", "015"}));
    EXPECT_EQ(left.left, 0);
    EXPECT_EQ(right.record[6], 115);
}

// Pins down the bytes of one node. The record number 0x010203 has three different bytes, so a
// swapped byte order would show.
TEST_F(IndexTree, NodesAreStoredInTheirByteLayout) {
    open(2, true);
    ASSERT_EQ(insert("ab", 0x010203), 0x010203);
    const auto bytes = image();
    // The header takes 157 bytes. An item is the 2 key bytes plus a 3-byte suffix, so the node
    // takes 14 * 5 + 89 = 159 bytes and the file 316.
    ASSERT_EQ(bytes.size(), 157u + 14 * 5 + 89);
    const std::uint8_t* p = bytes.data() + 157;
    EXPECT_EQ(p[0], 1);                   // one entry
    EXPECT_EQ(be24(p + 1), 0);            // a leaf
    EXPECT_EQ(p[4], 'a');
    EXPECT_EQ(p[5], 'b');
    EXPECT_EQ(be24(p + 6), 0);            // the first key of its text: suffix 0
    EXPECT_EQ(be24(p + 9), 0);            // no right child
    EXPECT_EQ(p[12], 0x01);               // record number, big-endian
    EXPECT_EQ(p[13], 0x02);
    EXPECT_EQ(p[14], 0x03);
    // The 13 unused entries must be zero, not leftovers from memory.
    for (size_t i = 15; i < 14 * 5 + 89; ++i) ASSERT_EQ(p[i], 0) << i;
    // Header fields are little-endian, unlike the numbers inside a node.
    EXPECT_EQ(le32(bytes, kRoot), 1);
    EXPECT_EQ(le32(bytes, kKeys), 1);
}

TEST_F(IndexTree, AKeyAlreadyHeldWithoutDuplicatesChangesNothing) {
    open(4, false);
    ASSERT_EQ(insert("abcd", 7), 7);
    // The answer is the record already held, 7, and not the 9 offered. A caller learns from this
    // difference that nothing was inserted.
    EXPECT_EQ(insert("abcd", 9), 7);
    EXPECT_EQ(lioCount(file), 1);
    EXPECT_EQ(nxFind(file, key("abcd").data()), 7);
}

TEST_F(IndexTree, DuplicatesTakeSequenceSuffixesInInsertionOrder) {
    open(2, true);
    // "zz" goes in first so that the later "ab" entries have to be placed before it.
    ASSERT_EQ(insert("zz", 50), 50);
    for (std::int32_t r : {10, 11, 12}) ASSERT_EQ(insert("ab", r), r);
    const NodeImage top = root();
    ASSERT_EQ(top.count, 4);
    // The first entry of a text gets suffix 0; the second and third "ab" get 1 and 2. The header
    // keeps the last number given out, which is 2 below.
    EXPECT_EQ(top.suffix, (std::vector<std::int32_t>{0, 1, 2, 0}));
    EXPECT_EQ(top.record, (std::vector<std::int32_t>{10, 11, 12, 50}));
    EXPECT_EQ(le32(image(), kLastSeq), 2);
    char text[61];
    EXPECT_EQ(nxFind(file, key("ab").data()), 10);
    // nxNext goes on from the position that nxFind left on the first "ab", so the order of these
    // calls matters.
    EXPECT_EQ(nxNext(file, text), 11);
    EXPECT_EQ(nxNext(file, text), 12);
    EXPECT_EQ(nxFindRecord(file, key("ab").data(), 12), 12);
    // Record 50 exists, but under "zz"; the search doesn't leave the group of the text asked for.
    EXPECT_EQ(nxFindRecord(file, key("ab").data(), 50), 0);
    // With the first one gone, a lookup still finds the group.
    ASSERT_EQ(remove("ab"), 10);
    // The lowest suffix left in the group is 1, so the lookup can't depend on an entry with suffix
    // 0.
    EXPECT_EQ(nxFind(file, key("ab").data()), 11);
}

// Two texts with 150 entries each spread both groups over many nodes, so that equal texts end up
// on both sides of separators.
TEST_F(IndexTree, DuplicateGroupsStayInOrderAcrossSplits) {
    open(1, true);
    std::vector<std::int32_t> expected;
    for (std::int32_t r = 1; r <= 300; ++r) {
        ASSERT_EQ(insert(r % 2 ? "m" : "a", r), r);
        // The position stands on the entry just inserted.
        EXPECT_EQ(be24(nxCurrentKey(file) + 1) == 0, r <= 2) << r;
    }
    // "a" sorts before "m", so the even records come first, each group in insertion order.
    for (std::int32_t r = 2; r <= 300; r += 2) expected.push_back(r);
    for (std::int32_t r = 1; r <= 300; r += 2) expected.push_back(r);
    std::vector<std::int32_t> got;
    char text[61];
    // The loop counts entries instead of waiting for 0, because a step past the end repeats the
    // last record.
    for (std::int32_t r = nxFirst(file, text); got.size() < 300; r = nxNext(file, text)) got.push_back(r);
    EXPECT_EQ(got, expected);
}

TEST_F(IndexTree, WalksStopAtTheEnds) {
    open(3, false);
    // 40 keys don't fit one node, so the walks below also have to climb through separators.
    for (int i = 1; i <= 40; ++i) insert(num(i), i);
    char text[61];
    EXPECT_EQ(nxLast(file, text), 40);
    // A step beyond either end stays on the end key, and still fills in its text.
    EXPECT_EQ(nxNext(file, text), 40);
    EXPECT_EQ(std::string(text, 3), "040");
    EXPECT_EQ(nxFirst(file, text), 1);
    EXPECT_EQ(nxPrev(file, text), 1);
    std::vector<std::int32_t> backward;
    for (std::int32_t r = nxLast(file, text); backward.size() < 40; r = nxPrev(file, text)) backward.push_back(r);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(backward[i], 40 - i);
}

TEST_F(IndexTree, FindGreaterOrEqualComparesTexts) {
    open(6, true);
    insert("apple", 1);
    insert("banana", 2);
    insert("band", 3);
    insert("cherry", 4);
    char text[61];
    struct Case {
        const char* probe;
        std::int32_t record;
    } cases[] = {{"ban", 2}, {"band", 3}, {"", 1}, {"bb", 4}, {"zzz", 4}, {"apple", 1}};
    // "ban" finds "banana", the first text not below it. "bb" is past both "banana" and "band" and
    // finds "cherry". "zzz" is past them all and gets the last key, 4, not 0, so a caller must
    // compare the text to learn whether it is really greater or equal.
    for (const Case& c : cases) EXPECT_EQ(nxFindGE(file, key(c.probe).data(), text), c.record) << c.probe;
    EXPECT_EQ(nxFindGE(file, key("bana").data(), text), 2);
    // The buffer receives the key found, not the probe.
    EXPECT_EQ(std::string(text, 6), "banana");
}

// A new index has no root node at all. Searches, steps and removal must answer 0 without a node to
// read and without a current key.
TEST_F(IndexTree, EmptyIndexAnswersZero) {
    open(4, true);
    char text[61];
    EXPECT_EQ(nxFind(file, key("a").data()), 0);
    EXPECT_EQ(nxFindGE(file, key("a").data(), text), 0);
    EXPECT_EQ(nxFirst(file, text), 0);
    EXPECT_EQ(nxLast(file, text), 0);
    EXPECT_EQ(nxNext(file, text), 0);
    EXPECT_EQ(nxPrev(file, text), 0);
    EXPECT_EQ(nxDelete(file, key("a").data()), 0);
}

TEST_F(IndexTree, RandomInsertionsWalkInOrder) {
    open(4, false);
    // A fixed seed gives the same keys on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<std::string> keys;
    for (int i = 0; i < 2000; ++i) {
        std::string k(4, ' ');
        for (char& c : k) c = static_cast<char>('a' + rng() % 26);
        // Random texts may repeat. Insertion then answers the older record number, and the text
        // isn't added to the expected keys a second time.
        if (insert(k, i + 1) == i + 1) keys.push_back(k);
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(walk(), keys);
    EXPECT_EQ(lioCount(file), static_cast<std::int32_t>(keys.size()));
}

TEST_F(IndexTree, TextsCompareUpToTheirFirstDifferenceOrNul) {
    // 42-byte name keys: blank-padded parts, bytes behind a NUL are ignored.
    auto text = [](const std::string& t) {
        std::vector<std::uint8_t> k(42, 0);
        std::memcpy(k.data(), t.data(), std::min<size_t>(t.size(), k.size()));
        return k;
    };
    const std::string blanks(20, ' ');
    auto a = text("Meier" + blanks + "Anna");
    // The two texts differ only at index 28: 5 letters, 20 blanks, then the fourth letter of the
    // name. The last check of this test uses that index.
    auto b = text("Meier" + blanks + "Anne");
    EXPECT_LT(nxCompareText(a.data(), b.data(), 42), 0);
    EXPECT_GT(nxCompareText(b.data(), a.data(), 42), 0);
    EXPECT_EQ(nxCompareText(a.data(), a.data(), 42), 0);
    auto c = text(std::string(41, 'M') + "x");  // 42 bytes of text, no NUL
    auto d = text(std::string(41, 'M') + "y");
    // Index 41 holds the only difference, so a length of 41 must end just before it and a length
    // of 42 must include it.
    EXPECT_EQ(nxCompareText(c.data(), d.data(), 41), 0);
    EXPECT_LT(nxCompareText(c.data(), d.data(), 42), 0);
    auto a2 = a;
    a2[41] = 'x';  // behind a's NUL: not compared
    EXPECT_EQ(nxCompareText(a.data(), a2.data(), 42), 0);
    auto e = text("Meier");
    auto f = text("Meier");
    e[9] = 'q';  // after the NUL at 5, inside the same eight bytes
    EXPECT_EQ(nxCompareText(e.data(), f.data(), 42), 0);
    auto g = text("Meier" + blanks);  // a prefix of a's text
    // At index 25 one text has its NUL and the other an 'A'; the NUL is lower, so the shorter text
    // sorts first.
    EXPECT_LT(nxCompareText(g.data(), a.data(), 42), 0);
    const std::vector<std::uint8_t> high(42, 0xE1), low(42, 0x61);  // bytes compare unsigned
    // As signed bytes 0xE1 would be negative and sort below 0x61.
    EXPECT_GT(nxCompareText(high.data(), low.data(), 42), 0);
    EXPECT_EQ(nxCompareText(a.data(), b.data(), 28), 0);  // a length short of the difference
}

// A step starts from the entry where its position last saw the current key.
// A position put back after its leaf changed (keys inserted before the
// current one, keys removed around it) points at another entry now; the
// steps must still agree with the keys held.
TEST_F(IndexTree, StepsFromAPositionPutBackAfterItsLeafChangedAgreeWithTheKeys) {
    open(4, false);
    std::mt19937 rng(11);
    // Mirrors the index in memory. Key n has record n + 1, so that key 000 doesn't get record 0,
    // which means "not found".
    std::vector<int> held;  // the keys of the one leaf, sorted
    auto hold = [&](int n) {
        ASSERT_EQ(insert(num(n), n + 1), n + 1);
        held.insert(std::lower_bound(held.begin(), held.end(), n), n);
    };
    for (int n = 100; n < 900; n += 100) hold(n);  // 8 keys: one root leaf
    char text[61];
    int shifted = 0;
    for (int round = 0; round < 400; ++round) {
        const int at = held[rng() % held.size()];
        ASSERT_EQ(nxFind(file, key(num(at)).data()), at + 1);
        NxPosition saved;
        ASSERT_EQ(nxSavePosition(file, &saved), 0);
        // Kept as an index rather than an iterator, because the insertion or removal below may
        // invalidate iterators into held.
        const auto before = std::lower_bound(held.begin(), held.end(), at) - held.begin();
        // Change the leaf beside the current key, keeping 2..14 keys so
        // that it neither splits nor empties and the saved path stays valid.
        const bool removing = held.size() == 14 || (held.size() > 2 && rng() % 2 == 0);
        const int other = removing ? held[rng() % held.size()] : static_cast<int>(rng() % 1000);
        const auto it = std::find(held.begin(), held.end(), other);
        // The current key itself is never removed, and a key that is already held isn't inserted
        // again; in those rounds the leaf stays as it was.
        if (other != at && removing) {
            ASSERT_EQ(remove(num(other)), other + 1);
            held.erase(it);
        } else if (other != at && it == held.end()) {
            hold(other);
        }
        if (rng() % 2 == 0) {  // and stand elsewhere in the leaf meanwhile
            ASSERT_GT(nxFind(file, key(num(held[rng() % held.size()])).data()), 0);
        }
        ASSERT_EQ(nxRestorePosition(file, saved), 0);
        // Looked up again after the change. Where the current key now sits elsewhere in the leaf,
        // the saved entry number is out of date, and those are the rounds that count as shifted.
        const auto pos = std::lower_bound(held.begin(), held.end(), at);
        if (pos - held.begin() != before) ++shifted;
        const bool forward = rng() % 2 == 0;
        // At either end of the leaf the step has nowhere to go and must answer the current key
        // again.
        int expected = at;
        if (forward && pos + 1 != held.end()) expected = *(pos + 1);
        if (!forward && pos != held.begin()) expected = *(pos - 1);
        const std::int32_t r = forward ? nxNext(file, text) : nxPrev(file, text);
        ASSERT_EQ(r, expected + 1) << "round " << round << (forward ? ": next from " : ": prev from ") << at;
        ASSERT_EQ(std::string(text, 3), num(expected));
    }
    // Guards the test itself: without enough shifted rounds it would pass while hardly trying the
    // case it is for.
    EXPECT_GT(shifted, 50) << "the current key seldom moved within its leaf";
}

// ---- removal -----------------------------------------------------------

TEST_F(IndexTree, RemovingFromARootLeaf) {
    open(3, false);
    for (int i = 1; i <= 5; ++i) insert(num(i), i);
    EXPECT_EQ(remove("003"), 3);
    EXPECT_EQ(root().keys, (std::vector<std::string>{"001", "002", "004", "005"}));
    // The root is exempt from the minimum of 7 entries, so it can shrink to a single one without
    // any merging.
    for (int i : {1, 2, 4}) ASSERT_EQ(remove(num(i)), i);
    EXPECT_EQ(root().count, 1);
    EXPECT_EQ(remove("005"), 5);
    const auto bytes = image();
    // Removing the last key gives its node back: the root number returns to 0 and node 1 heads the
    // free list.
    EXPECT_EQ(le32(bytes, kRoot), 0);
    EXPECT_EQ(le32(bytes, kKeys), 0);
    EXPECT_EQ(le32(bytes, kInUse), 0);
    EXPECT_EQ(le32(bytes, kFirstFree), 1);  // the old root is free
}

TEST_F(IndexTree, ALeafOfSevenBorrowsFromARightSiblingOfFourteen) {
    open(3, false);
    for (int i = 1; i <= 22; ++i) insert(num(i), i);  // root [008], 7 left, 14 right
    ASSERT_EQ(root().keys, (std::vector<std::string>{"008"}));
    // The left leaf drops to 6. With the separator and the sibling's 14 that makes 21 entries: one
    // goes up and 10 stay on each side. So 008 comes down, 009 to 011 move over and 012 becomes
    // the separator.
    EXPECT_EQ(remove("003"), 3);
    const NodeImage top = root();
    ASSERT_EQ(top.keys, (std::vector<std::string>{"012"}));  // the sibling's 4th entry
    EXPECT_EQ(node(top.left).keys,
              (std::vector<std::string>{"001", "002", "004", "005", "006", "007", "008", "009", "010", "011"}));
    EXPECT_EQ(node(top.right[0]).count, 10);
    EXPECT_EQ(nodesInUse(), 3);
}

TEST_F(IndexTree, ALeafOfSevenMergesWithARightSiblingOfSeven) {
    open(3, false);
    for (int i = 1; i <= 23; ++i) insert(num(i), i);  // root [008, 016], three leaves of 7
    ASSERT_EQ(root().keys, (std::vector<std::string>{"008", "016"}));
    ASSERT_EQ(nodesInUse(), 4);
    // 6 entries left, the separator 008 and the sibling's 7 make exactly 14, which fit one node.
    // The root loses an entry and one node is freed.
    EXPECT_EQ(remove("003"), 3);
    const NodeImage top = root();
    EXPECT_EQ(top.keys, (std::vector<std::string>{"016"}));
    const NodeImage merged = node(top.left);
    EXPECT_EQ(merged.count, 14);
    EXPECT_EQ(merged.keys[6], "008");  // the separator between the two
    EXPECT_EQ(nodesInUse(), 3);
}

TEST_F(IndexTree, TheLastChildMergesWithALeftSiblingOfSeven) {
    open(3, false);
    for (int i = 1; i <= 23; ++i) insert(num(10 * i), i);  // root [080, 160], leaves of 7
    // The last child has no right sibling, so it turns to the left one: 7 entries, the separator
    // 160 and its own remaining 6 make 14.
    EXPECT_EQ(remove("200"), 20);
    EXPECT_EQ(root().keys, (std::vector<std::string>{"080"}));
    const NodeImage merged = node(root().right[0]);
    ASSERT_EQ(merged.count, 14);
    EXPECT_EQ(merged.keys[7], "160");  // the separator follows the sibling's 7 entries
    EXPECT_EQ(nodesInUse(), 3);
}

TEST_F(IndexTree, TheLastChildBorrowsFromItsLeftSibling) {
    open(3, false);
    for (int i = 1; i <= 23; ++i) insert(num(10 * i), i);
    for (int extra : {91, 92, 93}) insert(num(extra), extra);  // the middle leaf holds 10
    // 10 entries, the separator and the remaining 6 make 17: one goes up and 8 stay on each side.
    // 160 comes down, 150 moves over and 140 becomes the separator.
    EXPECT_EQ(remove("200"), 20);
    const NodeImage top = root();
    EXPECT_EQ(top.keys, (std::vector<std::string>{"080", "140"}));
    EXPECT_EQ(node(top.right[0]).keys,
              (std::vector<std::string>{"090", "091", "092", "093", "100", "110", "120", "130"}));
    EXPECT_EQ(node(top.right[1]).keys,
              (std::vector<std::string>{"150", "160", "170", "180", "190", "210", "220", "230"}));
}

TEST_F(IndexTree, RemovingAnInnerKeyPutsItsPredecessorInItsPlace) {
    open(3, false);
    for (int i = 1; i <= 15; ++i) insert(num(10 * i).substr(0, 3), i);  // 010 .. 150
    // Gives the left leaf an 8th entry, so it still has 7 after lending its greatest key to the
    // root and no merge follows.
    insert("075", 99);
    ASSERT_EQ(root().keys, (std::vector<std::string>{"080"}));
    EXPECT_EQ(remove("080"), 8);
    EXPECT_EQ(root().keys, (std::vector<std::string>{"075"}));
    // The record number moves up together with the key.
    EXPECT_EQ(root().record[0], 99);
    EXPECT_EQ(node(root().left).count, 7);
}

TEST_F(IndexTree, WhenTheRootsLastTwoChildrenMergeTheTreeGetsLower) {
    open(3, false);
    for (int i = 1; i <= 15; ++i) insert(num(i), i);
    // 6 entries, the separator 008 and 7 more fill a single node. That leaves the root without
    // entries, so the merged node becomes the root, and it is a leaf.
    EXPECT_EQ(remove("001"), 1);
    const NodeImage top = root();
    EXPECT_EQ(top.count, 14);
    EXPECT_EQ(top.left, 0);
    EXPECT_EQ(nodesInUse(), 1);
}

TEST_F(IndexTree, RemovingAKeyThatIsNotThereChangesNothing) {
    open(3, false);
    for (int i = 1; i <= 30; ++i) insert(num(i), i);
    const auto before = image();
    // "500" lies beyond the last key, while "00" is a prefix of the first and sorts before it.
    // Neither search may alter a byte, in the nodes or in the header.
    EXPECT_EQ(remove("500"), 0);
    EXPECT_EQ(remove("00"), 0);
    EXPECT_EQ(image(), before);
}

TEST_F(IndexTree, RandomRemovalsKeepTheRest) {
    open(3, true);
    std::mt19937 rng(11);
    std::vector<std::pair<std::string, std::int32_t>> held;
    for (std::int32_t r = 1; r <= 1500; ++r) {
        // Only 60 texts for 1500 records, so most entries belong to long groups of duplicates.
        const std::string k = num(static_cast<int>(rng() % 60));
        ASSERT_EQ(insert(k, r), r);
        held.emplace_back(k, r);
    }
    std::shuffle(held.begin(), held.end(), rng);
    for (size_t i = 0; i < 1200; ++i) {
        ASSERT_EQ(nxFindRecord(file, key(held[i].first).data(), held[i].second), held[i].second);
        // With a null key nxDelete removes the entry at the current position, which nxFindRecord
        // has just set. Passing the text instead would remove the first entry of its group, with a
        // different record.
        ASSERT_EQ(nxDelete(file, nullptr), held[i].second);
    }
    held.erase(held.begin(), held.begin() + 1200);
    std::vector<std::string> keys;
    for (const auto& h : held) keys.push_back(h.first);
    std::sort(keys.begin(), keys.end());
    // Compares the texts only; the order of records within a group isn't checked here.
    EXPECT_EQ(walk(), keys);
    EXPECT_EQ(lioCount(file), 300);
}

}  // namespace
