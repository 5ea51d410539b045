// Adding and dropping indexes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bt_test_support.h"
#include "store/bt.h"

using namespace storetest;

namespace {

// Adds indexes to a store and drops them, then looks at the result from three sides: return values
// and error texts, the raw bytes of the closed files, and the order of a walk. The descriptor
// words are read from s.dt itself, so they show what was written and not what an open store
// remembers. A test that leaves store s for another one opens s again at its end, because the
// fixture's teardown closes the handle and checks s.
class Admin : public StoreFixture {
protected:
    std::vector<int> headerDescriptors() {
        const auto data = readFile("s.dt");
        std::vector<int> words;
        // Record 1 starts at byte 157, behind the file header: a 16-bit index count, then offset
        // and length for each index. A count of 2 gives 2 * 2 more words from byte 159 on, as in
        // {2, 8, 4, 12, 6}.
        const int count = le16(data, 157);
        words.push_back(count);
        for (int i = 0; i < 2 * count; ++i) words.push_back(le16(data, 159 + 2 * i));
        return words;
    }
};

TEST_F(Admin, AddingAnIndexToAnEmptyStore) {
    ASSERT_EQ(btAddInx(store, 20, 4, 0), 1) << btErrorText();
    ASSERT_EQ(btClose(store), 1);
    EXPECT_EQ(headerDescriptors(), (std::vector<int>{4, 0, 8, 8, 4, 12, 6, 20, 4}));
    const auto index = readFile("s.nx3");
    EXPECT_EQ(index.size(), 157u);
    EXPECT_EQ(le16(index, kItem), 7);  // duplicates always allowed
    store = btOpen("s");
    EXPECT_EQ(btCount(store), 0);
}

TEST_F(Admin, AnIndexAddedToAFilledStoreHoldsEveryRecord) {
    add(rec("c", "", "", 3));
    add(rec("a", "", "", 1));
    add(rec("b", "", "", 2));
    Rec r = rec("b");
    ASSERT_EQ(btRead(store, &r), 1);
    ASSERT_EQ(btAddInx(store, 20, 4, 1), 1) << btErrorText();  // keyed by the id's bytes
    EXPECT_EQ(btStatus(), -1) << "the build walks to the end of the store";
    EXPECT_EQ(btCount(store), 3);
    // The build walks the store, yet b is still current: c, a and b took data records 2, 3 and 4,
    // since HEADER holds record 1.
    EXPECT_EQ(btCurrent(store, nullptr), 4);
    reopen();
    ASSERT_EQ(btSelect(store, 3), 0);  // nothing current after an open
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(btCount(store), 3);
}

TEST_F(Admin, AddIndexRefusals) {
    // 28 + 8 = 36 runs past the 32-byte record.
    EXPECT_EQ(btAddInx(store, 28, 8, 1), 0);
    EXPECT_STREQ(btErrorText(), "btAddInx: Key size is bad");
    EXPECT_EQ(btAddInx(store, -1, 2, 1), 0);
    EXPECT_EQ(btAddInx(store, 0, 0, 1), 0);
    ASSERT_EQ(btClose(store), 1);
    const std::int16_t wide[] = {0, 60, -1};
    ASSERT_EQ(btCreate("w", 100, wide, 0), 1);
    store = btOpen("w");
    // 58 bytes and the 3-byte suffix make 61, one over the longest item of 60.
    EXPECT_EQ(btAddInx(store, 0, 58, 1), 0);
    EXPECT_STREQ(btErrorText(), "btAddInx: Could not create index 'w.nx1'");
    EXPECT_FALSE(fs::exists("w.nx1"));
    // Nine more bring w to ten indexes, w.nx0 to w.nx9, so the next call meets the limit.
    for (int i = 1; i < 10; ++i) ASSERT_EQ(btAddInx(store, i, 2, 1), 1) << btErrorText();
    EXPECT_EQ(btAddInx(store, 20, 2, 1), 0);
    EXPECT_STREQ(btErrorText(), "btAddInx: Maximum number of indices already defined");
    EXPECT_FALSE(fs::exists("w.nx10"));
    ASSERT_EQ(btClose(store), 1);
    const std::int16_t three[] = {0, 1, 1, 1, 2, 1, -1};
    ASSERT_EQ(btCreate("h", 16, three, 1), 1);  // HEADER: 2 + 3 * 4 of 16 bytes
    store = btOpen("h");
    // A fourth descriptor would need 18 bytes of a 16-byte record, so here the record size sets
    // the limit, not the maximum of ten.
    EXPECT_EQ(btAddInx(store, 3, 1, 1), 0);
    EXPECT_STREQ(btErrorText(), "btAddInx: Maximum number of indices already defined");
    EXPECT_FALSE(fs::exists("h.nx3"));
    ASSERT_EQ(btClose(store), 1);
    store = btOpen("w");
    ASSERT_EQ(btClose(store), 1);
    EXPECT_TRUE(checkStore("w").ok()) << faultsOf("w");
    store = btOpen("s");
}

TEST_F(Admin, DroppingAnIndexRenumbersTheFilesAbove) {
    add(rec("a", "2", "z", 1));
    add(rec("b", "1", "y", 2));
    // Flushed first, so that the copies hold what the open store still had in memory.
    ASSERT_EQ(btSync(store), 1);
    const auto one = readFile("s.nx1"), two = readFile("s.nx2");
    ASSERT_EQ(btDelInx(store, 0), 1) << btErrorText();
    ASSERT_EQ(btClose(store), 1);
    EXPECT_EQ(headerDescriptors(), (std::vector<int>{2, 8, 4, 12, 6}));
    EXPECT_FALSE(fs::exists("s.nx2"));
    auto renamed = readFile("s.nx0");
    // The same file, its header naming its new path.
    ASSERT_EQ(renamed.size(), one.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(renamed.data())), "s.nx0");
    EXPECT_TRUE(std::equal(renamed.begin() + 65, renamed.end(), one.begin() + 65));
    const auto second = readFile("s.nx1");
    ASSERT_EQ(second.size(), two.size());
    EXPECT_TRUE(std::equal(second.begin() + 65, second.end(), two.begin() + 65));
    store = btOpen("s");
    EXPECT_EQ(btCount(store), 2);
    EXPECT_EQ(order(), (std::vector<int>{2, 1}));  // index 0 is now the code index
}

TEST_F(Admin, DroppingKeepsTheCurrentRecordPositioned) {
    for (int i = 1; i <= 20; ++i) add(rec("n" + std::to_string(100 + i), std::to_string(300 - i), "", i));
    ASSERT_EQ(btSelect(store, 1), 1);
    Rec r = rec("", "290");
    // Code 290 belongs to id 10, as the codes fall from 299 while the ids rise.
    ASSERT_EQ(btRead(store, &r), 1);
    // Number 1 stays current and now names the town index, whose keys are all
    // empty: their order is the order of insertion.
    ASSERT_EQ(btDelInx(store, 0), 1);
    Rec next;
    ASSERT_EQ(btNext(store, &next), 1);
    EXPECT_EQ(idOf(next), 11);
    EXPECT_EQ(btStatus(), -3);
    ASSERT_EQ(btSelect(store, 0), 1);
    ASSERT_EQ(btNext(store, &next), 1);
    EXPECT_EQ(idOf(next), 10);  // code 290 follows 289
    ASSERT_EQ(btSelect(store, 1), 1);
    ASSERT_EQ(btDelInx(store, 1), 1);  // the current index goes: index 0, nothing current
    EXPECT_EQ(btCurrent(store, nullptr), 0);
    EXPECT_EQ(btDelInx(store, 0), 0);
    EXPECT_STREQ(btErrorText(), "btDelInx: Cannot delete the only index!");
    // With one index left, number 1 breaks both rules, and the range error is the one reported.
    EXPECT_EQ(btDelInx(store, 1), 0);
    EXPECT_STREQ(btErrorText(), "btDelInx: Index number out of range (keyCount==1)");
    EXPECT_EQ(btCount(store), 20);
}

}  // namespace
