// Corrupted files are input too: each damage gives -1 or 0 with a clear
// error text, never a crash, an endless walk or a write outside a buffer, and
// the checker names it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "bt_test_support.h"
#include "store/bt.h"
#include "store/check.h"

using namespace storetest;

namespace {

constexpr int kRecords = 60;

// Each test starts from the closed store "c" with four indexes, damages files through File and
// opens the store again. The sizes matter: with 7 to 14 entries in a node below the root, 50 keys
// make a tree of exactly two levels, because one node is too small and three levels need at least
// 1 + 2 * 7 + 16 * 7 = 127 keys.
class Corrupt : public InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        ASSERT_EQ(btCreate("c", kRecSize, kRecKeys, 1), 1);
        const int store = btOpen("c");
        for (int i = 0; i < kRecords; ++i) {
            // The names are all different, but codes repeat every 7 and towns every 3 records,
            // which gives indexes 1 and 2 runs of equal keys.
            const Rec r = rec("n" + std::to_string(1000 + i), std::to_string(i % 7), std::to_string(i % 3), i);
            ASSERT_EQ(btAdd(store, &r), 1);
        }
        // Free some records and nodes, so that both kinds of free list exist.
        for (int i = 0; i < 20; i += 2) {
            Rec r = rec("n" + std::to_string(1000 + i));
            ASSERT_EQ(btRead(store, &r), 1);
            ASSERT_EQ(btDelete(store), 1);
        }
        // Index 3 holds the names again, without duplicates: equal keys are
        // a fault there.
        ASSERT_EQ(btAddInx(store, 0, 8, 0), 1) << btErrorText();
        ASSERT_EQ(btClose(store), 1);
        ASSERT_TRUE(checkStore("c").ok()) << faultsOf("c");
    }

    // Holds a whole file in memory and writes it back when it goes out of scope. Damage reaches
    // the disk only at the closing brace, so the block must end before checkStore or btOpen runs,
    // and the store must be closed meanwhile.
    struct File {
        std::string path;
        std::vector<std::uint8_t> bytes;
        // bytes is read through the member path, as p has been moved from by then; path must
        // therefore stay declared before bytes.
        explicit File(std::string p) : path(std::move(p)), bytes(readFile(path)) {}
        ~File() { writeFile(path, bytes); }
        int recordLength() const { return le16(bytes, kRecLen); }
        // Record numbers start at 1, right behind the header. The pointer leads into bytes and is
        // void once bytes changes its size.
        std::uint8_t* record(std::int32_t n) {
            return bytes.data() + kHeader + static_cast<size_t>(n - 1) * static_cast<size_t>(recordLength());
        }
        std::int32_t root() const { return le32(bytes, kRoot); }
        int itemSize() const { return le16(bytes, kItem); }
        // A node is a count byte, 3 bytes for the leftmost child, then the entries: the item (key
        // and 3-byte sequence suffix), 3 bytes of right child and 3 bytes of record number. With
        // the 8-byte name key the item has 11 bytes, so entry 2 begins at 4 + 2 * 17 = 38.
        std::uint8_t* entry(std::int32_t node, int i) { return record(node) + 4 + i * (itemSize() + 6); }
        // One step below the root is a leaf only because the indexes of "c" have two levels; in
        // store "d" it is an inner node.
        std::int32_t leftmostLeaf() { return be24(record(root()) + 1); }
        std::int32_t recordOf(std::int32_t node, int i) { return be24(entry(node, i) + itemSize() + 3); }
    };

    // Every operation once, and walks in both directions in both indexes;
    // each must give -1, 0 or 1 and every walk must come to an end.
    void exercise() {
        const int store = btOpen("c");
        if (store <= 0) return;
        auto inRange = [](int rc) { return rc >= -1 && rc <= 1; };
        // The count is the 50 records kept, or -1 when the damage put the
        // files' counts out of step.
        const std::int32_t count = btCount(store);
        if (count == -1) {
            EXPECT_NE(std::string(btErrorText()).find("out of sync"), std::string::npos) << btErrorText();
        } else {
            EXPECT_EQ(count, kRecords - 10);
        }
        for (int index = 0; index < 2; ++index) {
            btSelect(store, index);
            Rec r{};
            int steps = 0;
            // Status -1 marks the end of the index and -2, below, its start. A sound walk takes 50
            // steps, so the limit of 180 is met only by one that runs in a circle.
            for (int rc = btStart(store, &r); rc == 1 && btStatus() != -1; rc = btNext(store, &r)) {
                ASSERT_TRUE(inRange(rc));
                ASSERT_LT(++steps, 3 * kRecords) << "the walk forward does not end";
            }
            steps = 0;
            for (int rc = btEnd(store, &r); rc == 1 && btStatus() != -2; rc = btPrev(store, &r)) {
                ASSERT_TRUE(inRange(rc));
                ASSERT_LT(++steps, 3 * kRecords) << "the walk backward does not end";
            }
        }
        btSelect(store, 0);
        // 31 is odd, so this record survived the deletions in SetUp.
        Rec probe = rec("n1031");
        EXPECT_TRUE(inRange(btRead(store, &probe)));
        probe = rec("n10");
        EXPECT_TRUE(inRange(btFind(store, &probe)));
        const Rec fresh = rec("n2000", "x", "y", 999);
        EXPECT_TRUE(inRange(btAdd(store, &fresh)));
        // After a successful btAdd the new record is current: its name moves from behind all
        // others to the front, and btDelete then removes it. Without a current record both calls
        // answer 0.
        const Rec changed = rec("n0000", "q", "z", 998);
        EXPECT_TRUE(inRange(btWrite(store, &changed)));
        EXPECT_TRUE(inRange(btDelete(store)));
        // Indexes the first two bytes of the id. This can leave the file c.nx4 behind, so a test
        // that goes on with the same store has to remove it.
        EXPECT_TRUE(inRange(btAddInx(store, 20, 2, 1)));
        EXPECT_TRUE(inRange(btSync(store)));
        EXPECT_TRUE(inRange(btClose(store)));
        EXPECT_LT(std::string(btErrorText()).size(), 80u);
    }

};

// The kinds a report names, each once, in the order of the enumeration.
std::string kindsOf(const CheckReport& report) {
    // A set drops repeats and runs in enumeration order, so the result can be compared with one
    // fixed string.
    std::set<CheckFaultKind> kinds;
    for (const CheckFault& f : report.faults) kinds.insert(f.kind);
    std::string names;
    for (CheckFaultKind k : kinds) names += std::string(names.empty() ? "" : " ") + checkFaultName(k);
    return names;
}

// Every fault kind the checker can name is made here by changing bytes of a
// sound store (but DepthWrong, which needs a deeper tree: below), and the
// checker must name exactly the kinds the damage implies, no fewer, so a
// check that is lost shows even where another reports a neighbouring fault.
struct OpenCase {
    const char* name;
    std::function<void()> damage;
    int open;           // 0 or -1: btOpen refuses; 1: the store opens
    const char* text;   // btOpen's error text when refused
    const char* kinds;  // what the checker names, in the enumeration's order
};

// Each case begins with the same files: the saved bytes are put back, then damage() alters them.
// The checker is asked before btOpen, so that it judges the damage alone; only then is the store
// opened and, where that succeeds, exercised.
TEST_F(Corrupt, EachDamageIsReportedAndSurvived) {
    const OpenCase cases[] = {
        {"entry count above 14", [] { File f("c.nx0"); f.record(f.root())[0] = 15; }, 1, "",
         "BadNode RecordMissing KeyCountWrong NodeCountWrong"},
        {"node with no entries", [] { File f("c.nx0"); f.record(f.root())[0] = 0; }, 1, "",
         "BadNode RecordMissing KeyCountWrong NodeCountWrong"},
        {"child beyond the file", [] { File f("c.nx0"); setBe24(f.record(f.root()) + 1, 0xFFFF00); }, 1, "",
         "BadNode RecordMissing KeyCountWrong NodeCountWrong"},
        {"record beyond the data file",
         [] {
             File f("c.nx1");
             const std::int32_t leaf = be24(f.record(f.root()) + 1);
             // 7 is the 4-byte code with its 3-byte suffix, and 3 more skip the right child. The
             // record this entry used to name is left without an entry, hence the second kind.
             setBe24(f.entry(leaf, 0) + 7 + 3, 0x00FFFF);
         },
         1, "", "BadRecordNumber RecordMissing"},
        {"entry names the HEADER record",
         [] {
             File f("c.nx0");
             // Record 1 of the data file is the HEADER record, so the number lies within the file
             // and still must not stand in an index.
             setBe24(f.entry(f.root(), 0) + 11 + 3, 1);
         },
         1, "", "BadRecordNumber RecordMissing"},
        {"tree with a cycle",
         [] {
             File f("c.nx0");
             // The root becomes its own second child. The leaf that stood there is cut off, so its
             // records, its keys and the node itself are missed too.
             setBe24(f.entry(f.root(), 0) + 11, f.root());
         },
         1, "", "NodeReused RecordMissing KeyCountWrong NodeCountWrong"},
        {"subtree reached twice",
         [] {
             File f("c.nx0");
             // The second child now equals the first. There is no circle here, but one leaf is
             // reached twice and the one it replaced not at all.
             setBe24(f.entry(f.root(), 0) + 11, be24(f.record(f.root()) + 1));
         },
         1, "", "NodeReused RecordMissing KeyCountWrong NodeCountWrong"},
        {"keys out of order",
         [] {
             File f("c.nx0");
             const std::int32_t leaf = be24(f.record(f.root()) + 1);
             // Swaps the items of entries 0 and 2, here n1001 and n1005, but not their record
             // numbers. So the order is broken and both keys disagree with their records.
             std::swap_ranges(f.entry(leaf, 0), f.entry(leaf, 0) + 11, f.entry(leaf, 2));
         },
         1, "", "KeyOrder KeyContent"},
        {"cycle in the data free list",
         [] {
             File f("c.dt");
             const std::int32_t head = le32(f.bytes, kFirstFree);
             // A free record keeps the number of the next free one in its first 4 bytes, low byte
             // first. Writing head into the second record closes the circle head, next, head and
             // cuts off the rest of the list.
             const std::int32_t next = le32(std::vector<std::uint8_t>(f.record(head), f.record(head) + 4), 0);
             std::uint8_t* link = f.record(next);
             for (int i = 0; i < 4; ++i) link[i] = static_cast<std::uint8_t>((head >> (8 * i)) & 0xFF);
         },
         1, "", "BadHeader FreeListBroken FreeCountWrong RecordMissing KeyCountWrong"},
        {"index free list that points at itself",
         [] {
             File f("c.nx0");
             const std::int32_t head = le32(f.bytes, kFirstFree);
             std::uint8_t* link = f.record(head);
             for (int i = 0; i < 4; ++i) link[i] = static_cast<std::uint8_t>((head >> (8 * i)) & 0xFF);
         },
         1, "", "FreeListBroken FreeCountWrong"},
        {"free list head beyond the file", [] { File f("c.dt"); setLe32(f.bytes, kFirstFree, 5000); }, 1, "",
         "BadHeader FreeListBroken FreeCountWrong RecordMissing KeyCountWrong"},
        {"free record not zero-filled",
         [] {
             File f("c.dt");
             // Byte 9 lies behind the 4-byte link, so the list itself can still be followed.
             f.record(le32(f.bytes, kFirstFree))[9] = 'x';
         },
         1, "", "FreeListBroken"},
        {"records in use too small", [] { File f("c.dt"); setLe32(f.bytes, kInUse, 5); }, 1, "",
         "BadHeader FreeCountWrong"},
        {"index key count too large", [] { File f("c.nx1"); setLe32(f.bytes, kKeys, 1000); }, 1, "",
         "KeyCountWrong"},
        {"index root beyond the file", [] { File f("c.nx0"); setLe32(f.bytes, kRoot, 0x7FFF); }, 1, "",
         "BadNode RecordMissing KeyCountWrong NodeCountWrong"},
        {"suffix above the last sequence number",
         [] {
             File f("c.nx2");
             setLe32(f.bytes, kLastSeq, 1);
         },
         1, "", "SequenceAhead"},
        {"HEADER record with 11 keys", [] { File f("c.dt"); setLe16(f.bytes, kHeader, 11); }, -1,
         "btOpen: bad number of indices in header (11)", "BadHeaderRecord"},
        {"HEADER record with a key of 70 bytes", [] { File f("c.dt"); setLe16(f.bytes, kHeader + 8, 70); }, -1,
         "btOpen: bad key descriptor for index 1 in header", "BadHeaderRecord"},
        {"HEADER record with a key beyond the record", [] { File f("c.dt"); setLe16(f.bytes, kHeader + 10, 30); },
         -1, "btOpen: bad key descriptor for index 2 in header", "BadHeaderRecord"},
        {"record length not the item size", [] { File f("c.dt"); setLe16(f.bytes, kRecLen, 33); }, -1,
         "btOpen: bad header in data file (c.dt)", "BadHeader"},
        {"free list names the HEADER record", [] { File f("c.dt"); setLe32(f.bytes, kFirstFree, 1); }, -1,
         "btOpen: bad header in data file (c.dt)",
         "BadHeader FreeListBroken FreeCountWrong RecordMissing KeyCountWrong"},
        {"data file shorter than its header", [] { writeFile("c.dt", std::vector<std::uint8_t>(100, 0)); }, -1,
         "btOpen: data file shorter than its header (c.dt)", "ShortFile"},
        {"index item size not the key's",
         [] {
             File f("c.nx1");
             setLe16(f.bytes, kItem, 8);
             // The record length follows the item size, 14 * (8 + 6) + 5 = 201, so that the header
             // agrees with itself and the key gives the mismatch away. The nodes were laid out
             // with 187 bytes, hence the partial record.
             setLe16(f.bytes, kRecLen, 14 * 8 + 89);
         },
         -1, "btOpen: index file c.nx1 does not match its key", "PartialRecord KeyMismatch"},
        {"index file shorter than its header", [] { writeFile("c.nx2", std::vector<std::uint8_t>(20, 1)); }, -1,
         "btOpen: bad header in index file c.nx2", "ShortFile"},
        {"index root and key count disagree", [] { File f("c.nx2"); setLe32(f.bytes, kRoot, 0); }, -1,
         "btOpen: bad header in index file c.nx2", "BadHeader"},
        {"dirty file", [] { File f("c.nx0"); setLe16(f.bytes, kDirty, 1); }, -1,
         "btOpen: could not open index file c.nx0", "DirtyFile"},
        {"dirty data file", [] { File f("c.dt"); setLe16(f.bytes, kDirty, 1); }, 0,
         "btOpen: could not open data file (c.dt)", "DirtyFile"},
        {"equal neighbours in an index without duplicates",
         [] {
             File f("c.nx3");
             const std::int32_t leaf = f.leftmostLeaf();
             // Copies the 8 name bytes but neither suffix nor record number. Without duplicates,
             // equal names break the order even when their suffixes differ, and the second entry
             // no longer matches its record.
             std::memcpy(f.entry(leaf, 1), f.entry(leaf, 0), 8);
         },
         1, "", "KeyOrder KeyContent"},
        {"a leaf with 3 entries", [] { File f("c.nx0"); f.record(f.leftmostLeaf())[0] = 3; }, 1, "",
         "UnderfullNode RecordMissing KeyCountWrong"},
        // The least a node but the root may hold is 7 entries.
        {"a leaf with 6 entries",
         [] {
             File f("c.nx0");
             std::uint8_t* leaf = f.record(f.leftmostLeaf());
             ASSERT_GT(leaf[0], 6);
             leaf[0] = 6;
         },
         1, "", "UnderfullNode RecordMissing KeyCountWrong"},
        // The tree and the key count agree, the data file holds one record more.
        {"a leaf and the key count one short",
         [] {
             File f("c.nx1");
             std::uint8_t* leaf = f.record(f.leftmostLeaf());
             ASSERT_GT(leaf[0], 7) << "the leaf stays full enough";
             --leaf[0];
             // Lowered together with the leaf's count, so the index agrees with itself and only
             // the comparison with the data file shows the loss.
             setLe32(f.bytes, kKeys, le32(f.bytes, kKeys) - 1);
         },
         1, "", "RecordMissing KeyCountWrong"},
        {"one node in use too few", [] { File f("c.nx2"); setLe32(f.bytes, kInUse, le32(f.bytes, kInUse) - 1); }, 1,
         "", "FreeCountWrong NodeCountWrong"},
        // Two entries with equal codes, the second naming the first's record.
        {"a record named twice",
         [] {
             File f("c.nx1");
             const std::int32_t leaf = f.leftmostLeaf();
             // Compares the 4 code bytes without the suffix. Seven of the kept records have code 0
             // (ids 7, 21, 28, 35, 42, 49 and 56) and stand first, so the search ends at the first
             // pair.
             int i = 0;
             while (i + 1 < f.record(leaf)[0] && std::memcmp(f.entry(leaf, i), f.entry(leaf, i + 1), 4) != 0) ++i;
             ASSERT_LT(i + 1, f.record(leaf)[0]) << "no equal neighbours";
             // Both records have the same code, so the key still fits the record it now names;
             // what remains is one record named twice and one not at all.
             setBe24(f.entry(leaf, i + 1) + f.itemSize() + 3, f.recordOf(leaf, i));
         },
         1, "", "RecordTwice RecordMissing"},
        {"a data record whose code differs from its entry",
         [] {
             std::int32_t n = 0;
             {
                 File index("c.nx1");
                 n = index.recordOf(index.root(), 0);
             }
             File f("c.dt");
             // The codes are single digits, so a "3" becomes "3z" in the data record alone. The
             // name and town are untouched, and their indexes still match.
             f.record(n)[8 + 1] = 'z';
         },
         1, "", "KeyContent"},
        {"five bytes behind the last node", [] { File f("c.nx2"); f.bytes.insert(f.bytes.end(), 5, 0); }, 1, "",
         "PartialRecord"},
        {"an index file missing", [] { fs::remove("c.nx1"); }, -1, "btOpen: could not open index file c.nx1",
         "MissingFile"},
        {"an index file beyond the key count", [] { fs::copy_file("c.nx2", "c.nx5"); }, 1, "", "StrayIndexFile"},
        {"a directory in an index file's place",
         [] {
             fs::remove("c.nx2");
             fs::create_directory("c.nx2");
         },
         -1, "btOpen: could not open index file c.nx2", "NotAFile"},
        {"a FIFO in the data file's place",
         [] {
             fs::remove("c.dt");
             // mkfifo fails on a name that exists, so the data file has to go first.
             ASSERT_EQ(::mkfifo("c.dt", 0600), 0);
         },
         -1, "btOpen: data file shorter than its header (c.dt)", "NotAFile"},
        {"every sequence number handed out", [] { File f("c.nx0"); setLe32(f.bytes, kLastSeq, 0xFFFFFF); }, 1, "",
         "SequenceUsedUp"},
    };
    const char* names[] = {"c.dt", "c.nx0", "c.nx1", "c.nx2", "c.nx3"};
    std::vector<std::vector<std::uint8_t>> pristine;
    for (const char* name : names) pristine.push_back(readFile(name));
    // Every kind has its case (DepthWrong: ALeafOutOfDepthIsNamed).
    for (int k = 0; std::strcmp(checkFaultName(CheckFaultKind(k)), "Unknown") != 0; ++k) {
        const std::string kind = checkFaultName(CheckFaultKind(k));
        bool made = kind == "DepthWrong";
        // The blanks around both strings make this a search for whole words; otherwise "BadHeader"
        // would be found inside "BadHeaderRecord".
        for (const OpenCase& c : cases)
            made = made || (" " + std::string(c.kinds) + " ").find(" " + kind + " ") != std::string::npos;
        EXPECT_TRUE(made) << "no damage makes " << kind;
    }
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("c.nx5");
        for (std::size_t i = 0; i < std::size(names); ++i) {
            std::error_code ignored;
            // The case before may have left a directory, a FIFO or nothing under this name. It
            // goes first so that writeFile creates a plain file; opening a FIFO for writing would
            // wait for a reader.
            fs::remove(names[i], ignored);
            writeFile(names[i], pristine[i]);
        }
        // exercise() can leave this file through its btAddInx, and the checker would name it as a
        // stray index file in the next case.
        fs::remove("c.nx4");
        c.damage();
        EXPECT_EQ(kindsOf(checkStore("c")), c.kinds) << faultsOf("c");
        const int store = btOpen("c");
        if (c.open == 1) {
            ASSERT_GT(store, 0) << btErrorText();
            // exercise() opens the store itself, so this handle is closed first.
            btClose(store);
            exercise();
        } else {
            EXPECT_EQ(store, c.open);
            EXPECT_STREQ(btErrorText(), c.text);
        }
        // An ASSERT that fails inside damage() or exercise() returns only from there, so the loop
        // has to stop here.
        if (HasFatalFailure()) return;
    }
}

// A sound store "d" of 400 records, whose name index has three levels.
void makeThreeLevelStore() {
    ASSERT_EQ(btCreate("d", kRecSize, kRecKeys, 1), 1);
    const int store = btOpen("d");
    // Two levels hold at most 14 + 15 * 14 = 224 keys and four need at least 1023, so 400 keys
    // make exactly three.
    for (int i = 0; i < 400; ++i) {
        const Rec r = rec("n" + std::to_string(1000 + i), "c", "t", i);
        ASSERT_EQ(btAdd(store, &r), 1) << btErrorText();
    }
    ASSERT_EQ(btClose(store), 1);
    ASSERT_TRUE(checkStore("d").ok()) << faultsOf("d");
}

// Three levels: the root's leftmost child made to point past its subtree
// straight at that subtree's first leaf, which then stands one level high.
TEST_F(Corrupt, ALeafOutOfDepthIsNamed) {
    // An ASSERT in the helper leaves only the helper; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(makeThreeLevelStore());
    {
        File f("d.nx0");
        std::uint8_t* root = f.record(f.root());
        const std::int32_t child = be24(root + 1);
        const std::int32_t grandchild = be24(f.record(child) + 1);
        ASSERT_NE(grandchild, 0) << "the tree has three levels";
        // The child and its other leaves drop out of the tree, which is why records, keys and
        // nodes are missed besides the wrong depth.
        setBe24(root + 1, grandchild);
    }
    EXPECT_EQ(kindsOf(checkStore("d")), "DepthWrong RecordMissing KeyCountWrong NodeCountWrong") << faultsOf("d");
}

// The same at the other end: the root's rightmost child made to point at
// that subtree's last leaf, which is then the last leaf the walk meets.
TEST_F(Corrupt, TheRightmostLeafOutOfDepthIsNamed) {
    ASSERT_NO_FATAL_FAILURE(makeThreeLevelStore());
    {
        File f("d.nx0");
        const std::int32_t root = f.root();
        const int last = f.record(root)[0] - 1;
        // A node with n entries has n + 1 children: the leftmost one and one to the right of each
        // entry. The last child therefore hangs on entry n - 1.
        std::uint8_t* rightOfLast = f.entry(root, last) + f.itemSize();
        const std::int32_t child = be24(rightOfLast);
        const int childLast = f.record(child)[0] - 1;
        const std::int32_t grandchild = be24(f.entry(child, childLast) + f.itemSize());
        ASSERT_NE(grandchild, 0) << "the tree has three levels";
        ASSERT_EQ(be24(f.record(grandchild) + 1), 0) << "the grandchild is a leaf";
        setBe24(rightOfLast, grandchild);
    }
    EXPECT_EQ(kindsOf(checkStore("d")), "DepthWrong RecordMissing KeyCountWrong NodeCountWrong") << faultsOf("d");
}

// The root claims 15 entries where 14 is the most, so no search gets past it. The test fixes which
// calls answer 0 and which -1, and reads the file again after btClose, when anything still to be
// written has reached it.
TEST_F(Corrupt, ABrokenNodeGivesClearResults) {
    {
        File f("c.nx0");
        f.record(f.root())[0] = 15;
    }
    const int store = btOpen("c");
    ASSERT_GT(store, 0);
    Rec r{};
    EXPECT_EQ(btStart(store, &r), 0);
    EXPECT_STREQ(btErrorText(), "btStart: Search operation failed");
    r = rec("n1031");
    EXPECT_EQ(btRead(store, &r), -1);
    EXPECT_STREQ(btErrorText(), "btRead: lioRead failed");
    r = rec("n1031");
    EXPECT_EQ(btFind(store, &r), -1);
    const Rec fresh = rec("n2000", "x", "y", 999);
    EXPECT_EQ(btAdd(store, &fresh), 0);
    EXPECT_STREQ(btErrorText(), "btAdd: could not insert key #0");  // index 0 comes last
    EXPECT_EQ(btClose(store), 1);
    File f("c.nx0");
    EXPECT_EQ(f.record(f.root())[0], 15);  // nothing was written over the damage
}

TEST_F(Corrupt, AnEntryNamingAMissingRecord) {
    {
        File f("c.nx0");
        const std::int32_t leaf = be24(f.record(f.root()) + 1);
        // This is the first entry of the first leaf, so btStart meets it at once; 0x00FFFF is the
        // 65535 in the error text.
        setBe24(f.entry(leaf, 0) + 11 + 3, 0x00FFFF);
    }
    const int store = btOpen("c");
    Rec r{};
    EXPECT_EQ(btStart(store, &r), -1);
    EXPECT_STREQ(btErrorText(), "btStart: read failed on record #65535\n");
    EXPECT_EQ(btClose(store), 1);
}

TEST_F(Corrupt, AFreeListCycleStopsAllocation) {
    {
        File f("c.dt");
        const std::int32_t head = le32(f.bytes, kFirstFree);
        std::uint8_t* link = f.record(head);
        // Two bytes are enough, since the file holds only 61 records with the HEADER record. For
        // the same reason the upper bytes of the link written below are already zero.
        const std::int32_t next = link[0] | (link[1] << 8);
        std::uint8_t* back = f.record(next);
        back[0] = static_cast<std::uint8_t>(head & 0xFF);
        back[1] = static_cast<std::uint8_t>(head >> 8);
    }
    const int store = btOpen("c");
    ASSERT_GT(store, 0);
    int added = 0, refused = 0;
    // Twelve attempts are more than the ten records freed in SetUp, so the damaged list is bound
    // to be met. Each refusal must leave the count as it was, which the comparison after the loop
    // checks.
    for (int i = 0; i < 12; ++i) {
        const Rec r = rec("m" + std::to_string(i), "1", "2", 100 + i);
        const int rc = btAdd(store, &r);
        if (rc == 1) ++added;
        if (rc == 0) {
            ++refused;
            EXPECT_STREQ(btErrorText(), "btAdd: could not allocate data record");
        }
    }
    EXPECT_LE(added, 10);  // never more than the records the list can give
    EXPECT_GT(refused, 0);
    EXPECT_EQ(btCount(store), kRecords - 10 + added);
    EXPECT_EQ(btClose(store), 1);
}

TEST_F(Corrupt, CountsThatLieAreFoundByCount) {
    {
        File f("c.nx1");
        setLe32(f.bytes, kKeys, 1000);
    }
    int store = btOpen("c");
    EXPECT_EQ(btCount(store), -1);
    EXPECT_STREQ(btErrorText(), "btSync: Indices out of sync");
    EXPECT_EQ(btClose(store), 1);
    {
        File f("c.nx1");
        // Puts the index's count right again, so that the second half meets only the wrong count
        // in the data file. The two objects hold different files, so neither overwrites the
        // other's change.
        setLe32(f.bytes, kKeys, kRecords - 10);
        File d("c.dt");
        setLe32(d.bytes, kInUse, 5);
    }
    store = btOpen("c");
    EXPECT_EQ(btCount(store), -1);
    EXPECT_STREQ(btErrorText(), "btSync: Data file out of sync");
    EXPECT_EQ(btClose(store), 1);
}

// The checker judges a node by the decoder the engine reads it with: a node
// image the engine refuses is a BadNode of that node, and one it reads is not.
struct NodeCase {
    const char* name;
    // Gets the node's bytes and the item size k, from which entry i begins at 4 + i * (k + 6) and
    // its record number k + 3 bytes further on.
    std::function<void(std::uint8_t* node, int itemSize)> damage;
    // True when the node cannot be decoded at all; false when it can be read although its content
    // is wrong, such as a changed key.
    bool refused;
};

// Damages one leaf per case and asks both sides about it. The checker must report BadNode for
// exactly this node, and the engine's walk must break off, when the case says refused and not
// otherwise.
TEST_F(Corrupt, CheckerAndEngineRefuseTheSameNodes) {
    const NodeCase cases[] = {
        {"no entries", [](std::uint8_t* n, int) { n[0] = 0; }, true},
        {"15 entries", [](std::uint8_t* n, int) { n[0] = 15; }, true},
        {"255 entries", [](std::uint8_t* n, int) { n[0] = 255; }, true},
        {"a leaf entry with a right child", [](std::uint8_t* n, int k) { setBe24(n + 4 + 2 * (k + 6) + k, 2); }, true},
        {"a leaf with a leftmost child", [](std::uint8_t* n, int) { setBe24(n + 1, 2); }, true},
        {"an entry without a record number", [](std::uint8_t* n, int k) { setBe24(n + 4 + 3 * (k + 6) + k + 3, 0); },
         true},
        {"the last entry without a record number",
         [](std::uint8_t* n, int k) { setBe24(n + 4 + (n[0] - 1) * (k + 6) + k + 3, 0); }, true},
        {"an entry count one short", [](std::uint8_t* n, int) { --n[0]; }, false},
        {"a key changed", [](std::uint8_t* n, int) { n[4 + 1] = 'z'; }, false},
    };
    const std::vector<std::uint8_t> pristine = readFile("c.nx0");
    for (const NodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("c.nx0", pristine);
        std::int32_t leaf = 0;
        {
            File f("c.nx0");
            // The second child of the root is neither the first nor the last leaf, since 50 keys
            // need at least four leaves.
            leaf = be24(f.entry(f.root(), 0) + f.itemSize());  // a leaf in the middle of the walk
            ASSERT_EQ(be24(f.record(leaf) + 1), 0) << "the root's children are leaves";
            c.damage(f.record(leaf), f.itemSize());
        }
        // Only BadNode for this very node counts. Other faults are passed over, because a readable
        // node can still have them: an entry count one short loses a record.
        bool badNode = false;
        for (const CheckFault& fault : checkStore("c").faults)
            if (fault.kind == CheckFaultKind::BadNode && fault.file == 0 && fault.record == leaf) badNode = true;
        EXPECT_EQ(badNode, c.refused) << describeReport(checkStore("c"));

        const int store = btOpen("c");
        ASSERT_GT(store, 0) << btErrorText();
        Rec r{};
        bool walkedToTheEnd = false;
        int steps = 0;
        // A refused node ends the loop with rc other than 1, and the step limit ends a walk in a
        // circle; in both cases walkedToTheEnd stays false.
        for (int rc = btStart(store, &r); rc == 1 && steps < 3 * kRecords; rc = btNext(store, &r), ++steps) {
            if (btStatus() == kBtEndReached) {
                walkedToTheEnd = true;
                break;
            }
        }
        EXPECT_EQ(walkedToTheEnd, !c.refused) << "the engine's walk over the node";
        EXPECT_EQ(btClose(store), 1);
    }
}

}  // namespace
