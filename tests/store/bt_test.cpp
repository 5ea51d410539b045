// The store interface: create, open, close, flush, count, add, read, find,
// walk, select, and their error texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bt_test_support.h"
#include "store/bt.h"
#include "store/fault_fileops.h"

using namespace storetest;

namespace {

// Drives the store through its calls and compares return codes, error texts and, for layout and
// counts, the bytes on disk. The creation tests start in an empty directory, the others with a
// fresh store s that the fixture opens and, at teardown, closes and checks. An open store has a
// current record and a current index: reading, finding and walking move the position, selecting
// changes the order, and a failed read or add must leave the position where it was. Data record 1
// is HEADER, so the first record added has number 2.
class StoreCreate : public InTempDir {};

TEST_F(StoreCreate, TheAddressStoreHasItsFileLayout) {
    const std::int16_t keys[] = {620, 42, 171, 8, 0, 39, -1};
    ASSERT_EQ(btCreate("adrdat", 1191, keys, 1), 1) << btErrorText();
    const auto data = readFile("adrdat.dt");
    ASSERT_EQ(data.size(), 157u + 1191);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data())), "adrdat.dt");
    EXPECT_EQ(le16(data, kType), 6);
    EXPECT_EQ(le16(data, kRecLen), 1191);
    EXPECT_EQ(le32(data, kInUse), 1);
    EXPECT_EQ(le16(data, kDirty), 0);
    // HEADER takes 2 + 3 * 4 = 14 bytes, low byte first: offset 620 is 0x026C and stands as 6C 02.
    // The rest of the 1191 bytes must be zero.
    const std::vector<std::uint8_t> header(data.begin() + 157, data.begin() + 157 + 14);
    EXPECT_EQ(header, (std::vector<std::uint8_t>{3, 0, 0x6C, 0x02, 42, 0, 171, 0, 8, 0, 0, 0, 39, 0}));
    for (size_t i = 157 + 14; i < data.size(); ++i) ASSERT_EQ(data[i], 0) << i;
    // An item is the key plus a 3-byte suffix, 42 + 3 = 45, and a node has room for 14 of them
    // plus 89 other bytes: 14 * 45 + 89 = 719.
    const int lengths[] = {719, 243, 677}, items[] = {45, 11, 42};
    for (int i = 0; i < 3; ++i) {
        const auto index = readFile(btIndexFileName("adrdat", i));
        // An index without entries is a bare 157-byte header with root 0; it has no node yet.
        ASSERT_EQ(index.size(), 157u);
        EXPECT_EQ(le16(index, kType), 1);
        EXPECT_EQ(le16(index, kItem), items[i]);
        EXPECT_EQ(le16(index, kRecLen), lengths[i]);
        EXPECT_EQ(le16(index, kDup), 1);
        EXPECT_EQ(le32(index, kRoot), 0);
    }
    // A second create fails and touches nothing.
    EXPECT_EQ(btCreate("adrdat", 1191, keys, 1), 0);
    EXPECT_STREQ(btErrorText(), "btCreate: could not create adrdat.dt (already exists?)");
    EXPECT_EQ(readFile("adrdat.dt"), data);
}

TEST_F(StoreCreate, RefusesBadArgumentsAndLeavesNoFiles) {
    const std::int16_t none[] = {-1};
    const std::int16_t eleven[] = {0, 1, 1, 1, 2, 1, 3, 1, 4, 1, 5, 1, 6, 1, 7, 1, 8, 1, 9, 1, 10, 1, -1};
    const std::int16_t three[] = {0, 2, 2, 2, 4, 2, -1};
    const std::int16_t longKey[] = {0, 5, 5, 61, -1};
    // The second key ends at 10 + 8 = 18, beyond a record of 16 bytes.
    const std::int16_t beyond[] = {0, 5, 10, 8, -1};
    // 58 is a legal key size by itself, but duplicates add 3 bytes and 61 exceeds 60, so the
    // refusal comes only when index 1 is made.
    const std::int16_t dupTooLong[] = {0, 4, 4, 58, -1};
    struct Case {
        const std::int16_t* keys;
        int dataSize;
        int result;
        const char* text;
    } cases[] = {
        {none, 100, -1, "btCreate: bad number of indices (0)"},
        {eleven, 100, -1, "btCreate: bad number of indices (11)"},
        {three, 13, -1, "btCreate: datasize too small. minSize==14"},
        {three, 40000, -1, "btCreate: datasize too large. maxSize==32767"},
        {longKey, 100, -1, "btCreate: bad keysize for index 1 of 61"},
        {beyond, 16, -1, "btCreate: key 1 lies beyond the record"},
        {dupTooLong, 100, -1, "btCreate: could not create index b.nx1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(btCreate("b", c.dataSize, c.keys, 1), c.result) << c.text;
        EXPECT_STREQ(btErrorText(), c.text);
        // Whatever a failing call had made by then must be gone, or the next case would find b
        // taken.
        EXPECT_TRUE(fs::is_empty(dir())) << c.text;
    }
    EXPECT_EQ(btCreate(std::string(61, 'n').c_str(), 100, three, 1), -1);
    EXPECT_STREQ(btErrorText(), "btCreate: base name too long (at most 60 characters)");
}

class Store : public StoreFixture {};

TEST_F(Store, CountsRecordsAndHeaderRecord) {
    EXPECT_EQ(btCount(store), 0);
    add(rec("anna", "1000", "bonn", 1));
    add(rec("bert", "2000", "koeln", 2));
    add(rec("carl", "3000", "aachen", 3));
    EXPECT_EQ(btCount(store), 3);
    reopen();
    EXPECT_EQ(btCount(store), 3);
    ASSERT_EQ(btClose(store), 1);
    store = 0;
    // The files are read with the store closed. Three records and HEADER give 4 in use, while the
    // index counts 3 keys.
    EXPECT_EQ(le32(readFile("s.dt"), kInUse), 4);
    EXPECT_EQ(le32(readFile("s.nx1"), kKeys), 3);
    store = btOpen("s");
}

TEST_F(Store, ReadDeliversTheFirstRecordAddedUnderAKey) {
    add(rec("same", "1", "x", 1));
    add(rec("other", "2", "y", 2));
    add(rec("same", "3", "z", 3));
    Rec probe = rec("same");
    EXPECT_EQ(btRead(store, &probe), 1);
    EXPECT_EQ(idOf(probe), 1);
    EXPECT_EQ(btCurrent(store, nullptr), 2);
}

TEST_F(Store, AFailedReadKeepsTheCurrentRecord) {
    add(rec("anna", "1", "x", 1));
    add(rec("bert", "2", "y", 2));
    Rec probe = rec("anna");
    ASSERT_EQ(btRead(store, &probe), 1);
    probe = rec("zora");
    EXPECT_EQ(btRead(store, &probe), 0);
    EXPECT_STREQ(btErrorText(), "btRead: key 'zora' not found.");
    Rec current;
    EXPECT_EQ(btCurrent(store, &current), 2);
    EXPECT_EQ(idOf(current), 1);
    Rec next;
    ASSERT_EQ(btNext(store, &next), 1);  // the position came back with it
    EXPECT_EQ(idOf(next), 2);
}

// The key-only probe answers for any index and moves nothing: the cursor
// and the current index stay where a walk left them.
TEST_F(Store, HasKeyAsksOneIndexAndLeavesTheCursorAlone) {
    add(rec("anna", "1", "x", 1));
    add(rec("bert", "2", "y", 2));
    add(rec("cora", "2", "z", 3));
    ASSERT_EQ(btSelect(store, 1), 1);
    Rec r = rec("", "1");
    ASSERT_EQ(btRead(store, &r), 1);   // anna, first under Plz "1"
    const struct {
        int keyNum;
        Rec probe;
        int expected;
    } cases[] = {
        {0, rec("bert"), 1}, {0, rec("bart"), 0}, {1, rec("", "2"), 1}, {1, rec("", "3"), 0},
        {2, rec("", "", "z"), 1}, {2, rec("", "", "q"), 0}, {3, rec("anna"), 0}, {-1, rec("anna"), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(btHasKey(store, c.keyNum, &c.probe), c.expected) << "index " << c.keyNum;
    // Indexes 3 and -1 do not exist and gave 0 above, the same answer as an absent key; a bad
    // handle such as 99 gives -1.
    EXPECT_EQ(btHasKey(99, 0, &r), -1);
    Rec next;
    ASSERT_EQ(btNext(store, &next), 1);   // still in the Plz index, after anna
    EXPECT_EQ(idOf(next), 2);
}

TEST_F(Store, FindTakesTheNearestKeyOrTheLast) {
    Rec r = rec("m");
    EXPECT_EQ(btFind(store, &r), 0);
    EXPECT_STREQ(btErrorText(), "btFind: Search partial failed (??" ")");
    EXPECT_EQ(btCurrent(store, nullptr), 0);
    add(rec("berta", "", "", 1));
    add(rec("bernd", "", "", 2));
    add(rec("dora", "", "", 3));
    // The nearest key is the first one at or after the probe: ber finds bernd, bert finds berta, c
    // finds dora. Nothing follows zz, so the last record, dora, is taken.
    struct Case {
        const char* probe;
        int id;
    } cases[] = {{"ber", 2}, {"bert", 1}, {"c", 3}, {"zz", 3}, {"", 2}};
    for (const Case& c : cases) {
        r = rec(c.probe);
        EXPECT_EQ(btFind(store, &r), 1) << c.probe;
        EXPECT_EQ(idOf(r), c.id) << c.probe;
    }
}

// The status belongs to the process: only a fresh one shows it before any
// walk, so the check runs in a new run of this program, not in a fork.
TEST(StoreStatus, IsZeroBeforeTheFirstWalk) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(btStatus() == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(Store, WalkingStopsAtBothEndsWithItsStatus) {
    Rec r;
    EXPECT_EQ(btStart(store, &r), 0);
    EXPECT_STREQ(btErrorText(), "btStart: Search operation failed");
    for (int i = 1; i <= 30; ++i) add(rec("n" + std::to_string(100 + i), "", "", i));
    ASSERT_EQ(btEnd(store, &r), 1);
    EXPECT_EQ(btStatus(), -1);
    // A step past the end is no failure: it returns 1, delivers id 30 again and sets status -1.
    // Status -2 says the same of the start, and -3 means a step that stayed between the ends.
    EXPECT_EQ(btNext(store, &r), 1);
    EXPECT_EQ(idOf(r), 30);
    EXPECT_EQ(btStatus(), -1);
    ASSERT_EQ(btPrev(store, &r), 1);
    EXPECT_EQ(btStatus(), -3);
    EXPECT_EQ(idOf(r), 29);
    ASSERT_EQ(btStart(store, &r), 1);
    EXPECT_EQ(btStatus(), -2);
    EXPECT_EQ(btPrev(store, &r), 1);
    EXPECT_EQ(idOf(r), 1);
    EXPECT_EQ(btStatus(), -2);
    std::vector<int> expected;
    for (int i = 1; i <= 30; ++i) expected.push_back(i);
    EXPECT_EQ(order(), expected);
    std::vector<int> backward;
    // Arriving at the first record still gives -3; only the step beyond it repeats that record
    // with -2, which ends the loop before a second copy is stored. The size bound stops an endless
    // walk at 31 entries, and the comparison then fails.
    for (int rc = btEnd(store, &r); rc == 1 && backward.size() <= 30; rc = btPrev(store, &r)) {
        if (btStatus() == -2 && !backward.empty()) break;
        backward.push_back(idOf(r));
    }
    EXPECT_EQ(backward, std::vector<int>(expected.rbegin(), expected.rend()));
}

TEST_F(Store, NextWithoutACurrentRecordStartsAtTheFirst) {
    add(rec("b", "", "", 2));
    add(rec("a", "", "", 1));
    reopen();
    Rec r;
    ASSERT_EQ(btNext(store, &r), 1);
    EXPECT_EQ(idOf(r), 1);
    EXPECT_EQ(btStatus(), -2);
    reopen();
    // Without a current record a step back also begins at the first record, not at the last.
    ASSERT_EQ(btPrev(store, &r), 1);
    EXPECT_EQ(idOf(r), 1);
}

TEST_F(Store, SelectKeepsTheCurrentRecordAndWalksTheNewOrder) {
    add(rec("a", "3", "", 1));
    add(rec("b", "1", "", 2));
    add(rec("c", "2", "", 3));
    Rec r = rec("b");
    ASSERT_EQ(btRead(store, &r), 1);
    // The position carries over to b's place in the code index, where b has code 1, so the walk
    // goes on from there with c and then a.
    ASSERT_EQ(btSelect(store, 1), 1);
    EXPECT_EQ(btCurrent(store, nullptr), 3);
    ASSERT_EQ(btNext(store, &r), 1);
    EXPECT_EQ(idOf(r), 3);  // code 2 follows code 1
    ASSERT_EQ(btNext(store, &r), 1);
    EXPECT_EQ(idOf(r), 1);
    EXPECT_EQ(btSelect(store, 3), 0);
    EXPECT_STREQ(btErrorText(), "btSelect: key given is out of range (0 <= keyNum < 3");
    EXPECT_EQ(btSelect(store, -1), 0);
}

TEST_F(Store, AddWithADuplicateKeyInAUniqueIndexLeavesTheStoreAsItWas) {
    ASSERT_EQ(btClose(store), 1);
    // btCreate refuses names that exist, so the fixture's files go before the store is made again
    // without duplicates.
    for (const char* f : {"s.dt", "s.nx0", "s.nx1", "s.nx2"}) fs::remove(f);
    create(0);
    for (int i = 1; i <= 40; ++i) add(rec("n" + std::to_string(100 + i), std::to_string(1000 + i), "t" + std::to_string(i), i));
    Rec r = rec("n105");
    ASSERT_EQ(btRead(store, &r), 1);
    // Name and town are free, so index 0 and index 2 would take their keys; one inserted before
    // index 1 refuses has to be taken out again.
    const Rec clash = rec("new", "1020", "fresh", 99);  // key 1 is taken
    EXPECT_EQ(btAdd(store, &clash), 0);
    EXPECT_STREQ(btErrorText(), "btAdd: could not insert key #1");
    EXPECT_EQ(btCount(store), 40);
    Rec current;
    EXPECT_EQ(btCurrent(store, &current), 6);  // record 1 is HEADER
    EXPECT_EQ(idOf(current), 5);
    r = rec("new");
    EXPECT_EQ(btRead(store, &r), 0);
    ASSERT_EQ(btSelect(store, 2), 1);
    r = rec("", "", "fresh");
    EXPECT_EQ(btRead(store, &r), 0);
    reopen();
    EXPECT_TRUE(checkStore("s").ok()) << faultsOf("s");
    add(rec("new", "9999", "fresh", 99));  // the released data record is reused
    // Forty records fill numbers 2 to 41. A refused record that kept its place would push this one
    // to 43.
    EXPECT_EQ(btCurrent(store, nullptr), 42);
}

TEST_F(Store, HandlesAreChecked) {
    // Handles run from 1 to 15. The range texts show the handle less one, the bad fd text the
    // handle itself.
    struct Case {
        int store;
        const char* text;
    } cases[] = {{0, "btSync: fd out of range (-1)"}, {16, "btSync: fd out of range (15)"},
                 {5, "btSync: bad fd given (5)"}};  // btCount works under the name btSync
    for (const Case& c : cases) {
        EXPECT_EQ(btCount(c.store), -1);
        EXPECT_STREQ(btErrorText(), c.text);
    }
    Rec r;
    EXPECT_EQ(btStart(0, &r), -1);
    EXPECT_STREQ(btErrorText(), "btStart: fd out of range (-1)");
    EXPECT_EQ(btCurrent(0, nullptr), -1);
    const int other = btOpenToRead("s");  // a second handle on the same files, only read
    ASSERT_GT(other, 0);
    ASSERT_EQ(btClose(other), 1);
    EXPECT_EQ(btSync(other), -1);
    EXPECT_EQ(std::string(btErrorText()), "btSync: bad fd given (" + std::to_string(other) + ")");
}

TEST_F(Store, ErrorTextsAreCutTo79Characters) {
    ASSERT_EQ(btClose(store), 1);
    const std::int16_t keys[] = {0, 60, -1};
    ASSERT_EQ(btCreate("w", 64, keys, 0), 1) << btErrorText();
    store = btOpen("w");
    std::vector<char> probe(64, 'q');
    EXPECT_EQ(btRead(store, probe.data()), 0);
    const std::string text = btErrorText();
    // Uncut, the text would have 13 + 60 + 12 = 85 characters.
    EXPECT_EQ(text.size(), 79u);
    EXPECT_EQ(text.rfind("btRead: key 'qqq", 0), 0u);
    ASSERT_EQ(btClose(store), 1);
    store = btOpen("s");
}

TEST_F(Store, OpenFailures) {
    EXPECT_EQ(btOpen("nothing"), 0);
    EXPECT_STREQ(btErrorText(), "btOpen: could not open data file (nothing.dt)");
    add(rec("x", "", "", 1));  // the files are dirty until the next flush
    // A dirty data file makes btOpen return 0, while a missing index file, below, gives -1.
    EXPECT_EQ(btOpen("s"), 0);
    ASSERT_EQ(btSync(store), 1);
    ASSERT_EQ(btClose(store), 1);
    store = 0;
    fs::rename("s.nx2", "aside");
    EXPECT_EQ(btOpen("s"), -1);
    EXPECT_STREQ(btErrorText(), "btOpen: could not open index file s.nx2");
    fs::rename("aside", "s.nx2");
    store = btOpen("s");
    EXPECT_GT(store, 0) << btErrorText();
}

TEST_F(Store, TheTableHoldsFifteenStores) {
    // The fixture's own store would hold a place in the table, so it is closed first and the
    // fifteen handles come out as 1 to 15.
    ASSERT_EQ(btClose(store), 1);
    store = 0;
    const std::int16_t oneKey[] = {0, 4, -1};
    std::vector<int> handles;
    for (int i = 0; i < 15; ++i) {
        const std::string base = "m" + std::to_string(i);
        ASSERT_EQ(btCreate(base.c_str(), 8, oneKey, 1), 1);
        handles.push_back(btOpen(base.c_str()));
        ASSERT_EQ(handles.back(), i + 1) << btErrorText();
    }
    EXPECT_EQ(btOpen("s"), 0);
    EXPECT_STREQ(btErrorText(), "btOpen: fsys[] full!");
    for (int h : handles) EXPECT_EQ(btClose(h), 1);
    store = btOpen("s");
}

TEST_F(Store, SyncAndCloseReportFailures) {
    add(rec("a", "", "", 1));
    {
        FaultyFiles files;
        // The fault goes on past the first write, so btSync and then btClose both fail on it.
        files.arm({FileOp::Write, 1, FaultAction::Fail, 0, 0, true});
        EXPECT_EQ(btSync(store), -1);
        EXPECT_STREQ(btErrorText(), "btSync: flush failure");
        EXPECT_EQ(btClose(store), -1);
        EXPECT_STREQ(btErrorText(), "btClose: close failure");
    }
    EXPECT_EQ(btCount(store), -1);  // the handle is free all the same
    // Zero keeps the teardown from closing a handle that is gone and from checking files left
    // dirty.
    store = 0;
    EXPECT_EQ(btOpen("s"), 0);   // the unflushed files stay dirty
}

}  // namespace
