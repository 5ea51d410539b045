// Deleting and rewriting records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bt_test_support.h"
#include "store/bt.h"
#include "store/fault_fileops.h"

using namespace storetest;

namespace {

class Change : public StoreFixture {
protected:
    void addFive() {
        add(rec("anna", "50", "e", 1));
        add(rec("bert", "40", "d", 2));
        add(rec("carl", "30", "c", 3));
        add(rec("dora", "20", "b", 4));
        add(rec("emil", "10", "a", 5));
    }
    // Makes the record with this name current, the name index current.
    void goTo(const std::string& name) {
        ASSERT_GE(btSelect(store, 0), 0);
        Rec r = rec(name);
        ASSERT_EQ(btRead(store, &r), 1) << btErrorText();
    }
    std::vector<int> orderOf(int index) {
        EXPECT_EQ(btSelect(store, index) >= 0, true);
        return order();
    }
};

TEST_F(Change, WithoutACurrentRecordNothingHappens) {
    addFive();
    reopen();
    EXPECT_EQ(btDelete(store), 0);
    EXPECT_STREQ(btErrorText(), "btDelete: Current record is undefined");
    const Rec r = rec("x");
    EXPECT_EQ(btWrite(store, &r), 0);
    EXPECT_STREQ(btErrorText(), "btWrite: Current record is undefined");
    EXPECT_EQ(btCount(store), 5);
}

TEST_F(Change, DeleteMakesTheFollowingRecordCurrent) {
    addFive();
    goTo("carl");
    ASSERT_EQ(btDelete(store), 1) << btErrorText();
    Rec current;
    ASSERT_EQ(btCurrent(store, &current), 5);
    EXPECT_EQ(nameOf(current), "dora");
    EXPECT_EQ(btCount(store), 4);
    EXPECT_EQ(orderOf(0), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(orderOf(1), (std::vector<int>{5, 4, 2, 1}));
    goTo("emil");
    ASSERT_EQ(btDelete(store), 1);
    ASSERT_EQ(btCurrent(store, &current), 5);  // nothing follows: the last record
    EXPECT_EQ(nameOf(current), "dora");
}

TEST_F(Change, DeletingTheLastRecordLeavesAnEmptyStoreThatReusesItsRecord) {
    add(rec("solo", "1", "x", 1));
    ASSERT_EQ(btDelete(store), 1);
    EXPECT_EQ(btCurrent(store, nullptr), 0);
    EXPECT_EQ(btCount(store), 0);
    EXPECT_STREQ(btErrorText(), "btFind: Search partial failed (??" ")");
    add(rec("next", "2", "y", 2));
    EXPECT_EQ(btCurrent(store, nullptr), 2);
}

TEST_F(Change, RewriteWithUnchangedKeysTouchesNoIndexFile) {
    addFive();
    // The fault layer learns the files' names when they are opened.
    FaultyFiles files;
    reopen();
    const auto before = readFile("s.nx0"), before1 = readFile("s.nx1"), before2 = readFile("s.nx2");
    goTo("carl");
    // A flush may rewrite the header of each of the three index files (with
    // the same bytes); a fourth write to an index file can only be a node,
    // so it fails, and a node written back unchanged shows as well.
    files.arm({FileOp::Write, 4, FaultAction::Fail, 0, 86, false, ".nx"});
    files.resetCounts();
    Rec changed = rec("carl", "30", "c", 33);
    ASSERT_EQ(btWrite(store, &changed), 1) << btErrorText();
    ASSERT_EQ(btSync(store), 1) << btErrorText();
    files.disarm();
    EXPECT_FALSE(files.fired()) << "an index node was written";
    EXPECT_GT(files.calls(FileOp::Write), 0) << "the fault layer sees the store's writes";
    EXPECT_EQ(readFile("s.nx0"), before);
    EXPECT_EQ(readFile("s.nx1"), before1);
    EXPECT_EQ(readFile("s.nx2"), before2);
    Rec r = rec("carl");
    ASSERT_EQ(btRead(store, &r), 1);
    EXPECT_EQ(idOf(r), 33);
}

TEST_F(Change, RewriteMovesOnlyTheKeysThatChange) {
    addFive();
    ASSERT_EQ(btSelect(store, 1), 1);
    Rec r = rec("", "30");
    ASSERT_EQ(btRead(store, &r), 1);
    Rec changed = r;
    std::memcpy(changed.bytes + 8, "99", 3);  // code 30 -> 99
    ASSERT_EQ(btWrite(store, &changed), 1) << btErrorText();
    EXPECT_EQ(btCurrent(store, nullptr), 4);
    Rec next;
    ASSERT_EQ(btNext(store, &next), 1);  // the position stands on the new key, the last
    EXPECT_EQ(btStatus(), -1);
    EXPECT_EQ(orderOf(1), (std::vector<int>{5, 4, 2, 1, 3}));
    EXPECT_EQ(orderOf(0), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(orderOf(2), (std::vector<int>{5, 4, 3, 2, 1}));
}

TEST_F(Change, ARewrittenDuplicateKeyMovesToTheEndOfItsGroup) {
    add(rec("same", "1", "", 1));
    add(rec("same", "2", "", 2));
    add(rec("same", "3", "", 3));
    goTo("same");
    Rec r;
    ASSERT_EQ(btCurrent(store, &r), 2);
    std::memcpy(r.bytes + 8, "x", 2);  // a key of another index changes
    ASSERT_EQ(btWrite(store, &r), 1);
    EXPECT_EQ(orderOf(0), (std::vector<int>{1, 2, 3}));  // unchanged key keeps its place
    goTo("same");
    Rec moved = rec("samf", "1", "", 1);
    ASSERT_EQ(btWrite(store, &moved), 1);
    moved = rec("same", "1", "", 1);
    ASSERT_EQ(btWrite(store, &moved), 1);
    EXPECT_EQ(orderOf(0), (std::vector<int>{2, 3, 1}));
}

TEST_F(Change, AFailedRewriteLeavesRecordAndIndexesAsTheyWere) {
    ASSERT_EQ(btClose(store), 1);
    for (const char* f : {"s.dt", "s.nx0", "s.nx1", "s.nx2"}) fs::remove(f);
    create(0);
    addFive();
    goTo("bert");
    Rec clash = rec("zeno", "10", "q", 2);  // key 0 and 2 change; key 1 clashes with emil
    EXPECT_EQ(btWrite(store, &clash), -1);
    EXPECT_STREQ(btErrorText(), "btWrite: system error inserting '10'");
    Rec current;
    ASSERT_EQ(btCurrent(store, &current), 3);
    EXPECT_EQ(nameOf(current), "bert");
    EXPECT_EQ(orderOf(0), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(orderOf(1), (std::vector<int>{5, 4, 3, 2, 1}));
    EXPECT_EQ(orderOf(2), (std::vector<int>{5, 4, 3, 2, 1}));
    Rec r = rec("zeno");
    ASSERT_EQ(btSelect(store, 0), 1);
    EXPECT_EQ(btRead(store, &r), 0);
    reopen();
    EXPECT_TRUE(checkStore("s").ok()) << faultsOf("s");
}

TEST_F(Change, InconsistentKeysStopADelete) {
    addFive();
    goTo("carl");
    Rec current;
    ASSERT_EQ(btCurrent(store, &current), 4);
    // Rewrite the data record behind the store's back: its keys no longer match.
    ASSERT_EQ(btClose(store), 1);
    auto data = readFile("s.dt");
    data[157 + 3 * 32 + 8] = 'Z';
    writeFile("s.dt", data);
    store = btOpen("s");
    Rec r = rec("carl");
    ASSERT_EQ(btRead(store, &r), 1);
    EXPECT_EQ(btDelete(store), -1);
    EXPECT_STREQ(btErrorText(), "btDelete: Inconsistent keys. (failed on 1)");
    EXPECT_EQ(btCount(store), 5);
    r = rec("carl", "30", "c", 3);  // put the record right again
    ASSERT_EQ(btClose(store), 1);
    data[157 + 3 * 32 + 8] = '3';
    writeFile("s.dt", data);
    store = btOpen("s");
}

}  // namespace
