// Record files and the page cache.
#include <gtest/gtest.h>

#include <vector>

#include "store/fault_fileops.h"
#include "store/lio.h"
#include "store_test_support.h"

using namespace storetest;

namespace {

class RecordFiles : public InTempDir {};

std::vector<std::uint8_t> record(int length, std::uint8_t fill) { return std::vector<std::uint8_t>(length, fill); }

// Compares the complete 157-byte header, so a byte set outside the fields listed below would fail
// too.
TEST_F(RecordFiles, CreateWritesTheHeaderByteForByte) {
    ASSERT_EQ(lioCreate("adrdat.dt", 1191, 6, 0), 0);
    std::vector<std::uint8_t> expected(157, 0);
    const char name[] = "adrdat.dt";
    // Copied without its NUL; the bytes after the name are zero already.
    std::memcpy(expected.data(), name, sizeof name - 1);
    expected[65] = 7;                            // format version
    expected[67] = 6;                            // data file
    // Stored low byte first: 0xA7, then 0x04. For a data file the item size and the record length
    // are the same number.
    expected[69] = 1191 & 0xFF;                  // item size 1191 = 0x04A7
    expected[70] = 1191 >> 8;
    expected[75] = 1191 & 0xFF;                  // record length
    expected[76] = 1191 >> 8;
    EXPECT_EQ(readFile("adrdat.dt"), expected);
}

// One creation request, with the key size and duplicate flag passed in and the item size and
// record length expected in the header.
struct IndexSize {
    int size, dup;
    int item, recordLength;  // item -1: creation refused
};

TEST_F(RecordFiles, IndexItemSizesAndRecordLengths) {
    // Duplicates add a 3-byte suffix to the item, and an item may have 1 to 60 bytes. So 57 with
    // duplicates is the limit, and 58 would make 61. The record length is 14 * item + 89: for 42
    // with duplicates the item is 45 and the record 719.
    const IndexSize cases[] = {
        {57, 1, 60, 929}, {58, 1, -1, 0}, {42, 1, 45, 719}, {8, 1, 11, 243}, {39, 1, 42, 677},
        {60, 0, 60, 929}, {61, 0, -1, 0}, {1, 0, 1, 103},   {0, 0, -1, 0},
    };
    for (const IndexSize& c : cases) {
        // Each case needs a name of its own, because creation refuses a file that exists.
        const std::string path = "i" + std::to_string(c.size) + "_" + std::to_string(c.dup);
        SCOPED_TRACE(path);
        if (c.item < 0) {
            EXPECT_EQ(lioCreate(path.c_str(), c.size, 1, c.dup), -1);
            // A refused creation must not leave an empty or partial file behind.
            EXPECT_FALSE(fs::exists(path));
            continue;
        }
        ASSERT_EQ(lioCreate(path.c_str(), c.size, 1, c.dup), 0);
        const auto bytes = readFile(path);
        // A new index is a header only; its first node comes with the first key.
        ASSERT_EQ(bytes.size(), 157u);
        EXPECT_EQ(le16(bytes, kType), 1);
        EXPECT_EQ(le16(bytes, kItem), c.item);
        EXPECT_EQ(le16(bytes, kRecLen), c.recordLength);
        EXPECT_EQ(le16(bytes, kDup), c.dup);
    }
}

TEST_F(RecordFiles, CreateNeverTouchesAnExistingFile) {
    writeFile("taken", {'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(lioCreate("taken", 10, 6, 0), -1);
    EXPECT_EQ(readFile("taken"), (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(lioCreate(std::string(65, 'p').c_str(), 10, 6, 0), -1);  // longer than the name field
}

TEST_F(RecordFiles, RecordsAreNumberedFromOneAndLaidOutAfterTheHeader) {
    ASSERT_EQ(lioCreate("d", 1191, 6, 0), 0);
    const int f = lioOpen("d");
    ASSERT_GE(f, 0);
    EXPECT_EQ(lioRecordLength(f), 1191);
    EXPECT_EQ(lioAlloc(f), 1);
    EXPECT_EQ(lioAlloc(f), 2);
    EXPECT_EQ(lioAlloc(f), 3);
    EXPECT_EQ(lioCount(f), 3);
    // Only record 2 is written; 1 and 3 are allocated but never filled, which the size and content
    // below depend on.
    EXPECT_EQ(lioWrite(f, 2, record(1191, 0xAB).data()), 1191);
    ASSERT_EQ(lioClose(f), 0);
    const auto bytes = readFile("d");
    // The file ends with the highest record written. Allocating record 3 alone didn't extend it,
    // yet the header counts 3 in use.
    ASSERT_EQ(bytes.size(), 157u + 2 * 1191);
    // Offset 1347 is the last byte of record 1, 157 + 1191 - 1, so this also shows that the write
    // began no earlier than it should.
    EXPECT_EQ(bytes[1347], 0);  // record 1 was never written
    EXPECT_EQ(bytes[1348], 0xAB);  // record 2 begins at 157 + 1191
    EXPECT_EQ(le32(bytes, kInUse), 3);
}

TEST_F(RecordFiles, ReleasedRecordsAreReusedNewestFirst) {
    ASSERT_EQ(lioCreate("d", 16, 6, 0), 0);
    const int f = lioOpen("d");
    for (int n = 1; n <= 6; ++n) {
        ASSERT_EQ(lioAlloc(f), n);
        // Each record gets nonzero bytes, so that the clearing done by lioFree can be seen.
        ASSERT_EQ(lioWrite(f, n, record(16, static_cast<std::uint8_t>(n)).data()), 16);
    }
    EXPECT_EQ(lioFree(f, 5), 0);
    EXPECT_EQ(lioCount(f), 5);
    // The free list is now 3, then 5. lioCount gives the records in use, not those in the file, so
    // it goes down with each release.
    EXPECT_EQ(lioFree(f, 3), 0);
    EXPECT_EQ(lioCount(f), 4);
    std::vector<std::uint8_t> got(16);
    ASSERT_EQ(lioRead(f, 3, got.data()), 16);
    // A released record is cleared and its first bytes hold the number of the next free one.
    std::vector<std::uint8_t> image(16, 0);
    image[0] = 5;  // link to the previous head, little-endian
    EXPECT_EQ(got, image);
    EXPECT_EQ(lioAlloc(f), 3);
    EXPECT_EQ(lioCount(f), 5);
    EXPECT_EQ(lioAlloc(f), 5);
    // With 3 and 5 taken back the list is empty, so the next number extends the file.
    EXPECT_EQ(lioAlloc(f), 7);
    EXPECT_EQ(lioCount(f), 7);
    EXPECT_EQ(lioFree(f, 7), 0);
    EXPECT_EQ(lioFree(f, 7), -1);  // twice would make the list a cycle
    ASSERT_EQ(lioClose(f), 0);
    EXPECT_EQ(le32(readFile("d"), kFirstFree), 7);
}

TEST_F(RecordFiles, AFileWrittenAndNotFlushedCannotBeOpened) {
    ASSERT_EQ(lioCreate("d", 8, 6, 0), 0);
    const int f = lioOpen("d");
    ASSERT_EQ(lioAlloc(f), 1);
    ASSERT_EQ(lioWrite(f, 1, record(8, 1).data()), 8);
    // The dirty mark is already in the file on disk before any flush. If the program died here,
    // the next open would find it.
    EXPECT_EQ(le16(readFile("d"), kDirty), 1);
    LioOpenFault why;
    EXPECT_EQ(lioOpen("d", &why), -1);
    EXPECT_EQ(why, LioOpenFault::Dirty);
    ASSERT_EQ(lioFlush(f), 0);
    const auto flushed = readFile("d");
    // The flush clears the mark and also brings the count of records in use up to date.
    EXPECT_EQ(le16(flushed, kDirty), 0);
    EXPECT_EQ(le32(flushed, kInUse), 1);
    // The same file may be open twice as long as it is clean.
    const int again = lioOpen("d");
    EXPECT_GE(again, 0);
    EXPECT_EQ(lioDiscard(again), 0);
    ASSERT_EQ(lioWrite(f, 1, record(8, 2).data()), 8);  // dirty again after a flush
    EXPECT_EQ(lioOpen("d"), -1);
    ASSERT_EQ(lioClose(f), 0);
    const int reopened = lioOpen("d");
    EXPECT_GE(reopened, 0);
    EXPECT_EQ(lioClose(reopened), 0);
}

TEST_F(RecordFiles, OpenReportsWhyItFails) {
    writeFile("short", std::vector<std::uint8_t>(100, 0));
    ASSERT_EQ(lioCreate("index", 10, 1, 0), 0);
    auto bytes = readFile("index");
    // The header stays whole and readable, but its fields contradict each other: an item of 10
    // needs a record length of 229.
    setLe16(bytes, kRecLen, 200);  // does not match 14 * 10 + 89
    writeFile("lying", bytes);
    struct Case {
        const char* path;
        LioOpenFault fault;
    } cases[] = {{"missing", LioOpenFault::CannotOpen},
                 {"short", LioOpenFault::ShortHeader},
                 {"lying", LioOpenFault::BadHeader}};
    for (const Case& c : cases) {
        LioOpenFault why = LioOpenFault::None;
        EXPECT_EQ(lioOpen(c.path, &why), -1) << c.path;
        EXPECT_EQ(why, c.fault) << c.path;
    }
    // One clean file opened again and again is enough to use up the table, as each open takes an
    // entry of its own.
    int files[kLioFiles];
    for (int& f : files) ASSERT_GE(f = lioOpen("index"), 0);
    LioOpenFault why;
    EXPECT_EQ(lioOpen("index", &why), -1);
    EXPECT_EQ(why, LioOpenFault::TableFull);
    for (int f : files) lioClose(f);
}

TEST_F(RecordFiles, AllocationStopsAtTheLargest24BitNumber) {
    ASSERT_EQ(lioCreate("d", 8, 6, 0), 0);
    int f = lioOpen("d");
    const int length = lioRecordLength(f);
    lioDiscard(f);
    auto bytes = readFile("d");
    // One below the limit: 0xFFFFFE records are in use, so the next allocation gives 0xFFFFFF, the
    // largest number that fits the three bytes an index node has for it.
    setLe32(bytes, kInUse, 0xFFFFFE);
    writeFile("d", bytes);
    // A sparse file that really holds that many records.
    fs::resize_file("d", bytes.size() + std::uintmax_t(0xFFFFFE) * std::uintmax_t(length));
    f = lioOpen("d");
    ASSERT_GE(f, 0);
    EXPECT_EQ(lioAlloc(f), 0xFFFFFF);
    EXPECT_EQ(lioAlloc(f), -1);
    // The refused allocation must not have raised the count.
    EXPECT_EQ(lioCount(f), 0xFFFFFF);
    lioDiscard(f);
}

TEST_F(RecordFiles, AllocationRefusesAFreeListThatLies) {
    ASSERT_EQ(lioCreate("d", 8, 6, 0), 0);
    int f = lioOpen("d");
    for (int n = 1; n <= 3; ++n) {
        lioAlloc(f);
        // Filled with 9s, so that the content of a record in use can't pass for the cleared image
        // of a free one.
        lioWrite(f, n, record(8, 9).data());
    }
    ASSERT_EQ(lioClose(f), 0);
    const auto good = readFile("d");
    struct Case {
        const char* what;
        std::int32_t firstFree, inUse;
    } cases[] = {
        {"head beyond the file", 9, 2},
        {"head is a record in use", 2, 2},
        {"records in use below the records of the file", 0, 2},
        {"list non-empty but all records in use", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the good bytes each time, so one case can't affect the next.
        auto bytes = good;
        setLe32(bytes, kFirstFree, c.firstFree);
        setLe32(bytes, kInUse, c.inUse);
        writeFile("d", bytes);
        f = lioOpen("d");
        // Opening still succeeds; it is the allocation that notices and refuses, leaving the count
        // as it was.
        ASSERT_GE(f, 0);
        EXPECT_EQ(lioAlloc(f), -1);
        EXPECT_EQ(lioCount(f), c.inUse);
        lioDiscard(f);
    }
}

// A flush neither closes nor reopens the file; one that has nothing to
// write touches nothing at all, and a failed sync is reported and leaves the
// file dirty until a later flush succeeds.
TEST_F(RecordFiles, AFlushKeepsTheFileOpenAndWritesOnlyWhatChanged) {
    ASSERT_EQ(lioCreate("d", 8, 6, 0), 0);
    const int f = lioOpen("d");
    ASSERT_GE(f, 0);
    const auto created = readFile("d");
    FaultyFiles files;
    ASSERT_EQ(lioFlush(f), 0);
    // A clean file causes no file operation of these kinds, not even a sync.
    EXPECT_EQ(files.calls(FileOp::Write) + files.calls(FileOp::Sync) + files.calls(FileOp::Open), 0);
    EXPECT_EQ(readFile("d"), created);

    ASSERT_EQ(lioAlloc(f), 1);
    ASSERT_EQ(lioWrite(f, 1, record(8, 1).data()), 8);
    files.resetCounts();
    // Makes the first sync from here on fail, while writes still go through.
    files.arm({FileOp::Sync, 1});
    EXPECT_EQ(lioFlush(f), -1);
    EXPECT_TRUE(files.fired());
    files.disarm();
    EXPECT_EQ(files.calls(FileOp::Open) + files.calls(FileOp::Close), 0);
    ASSERT_EQ(lioWrite(f, 1, record(8, 2).data()), 8);  // the handle still works
    // The failed flush must not leave a clean mark behind, as the data may not have reached the
    // disk.
    EXPECT_EQ(le16(readFile("d"), kDirty), 1);
    files.resetCounts();
    ASSERT_EQ(lioFlush(f), 0);
    // The record itself went to the file with lioWrite, so the header is all that is left to
    // write.
    EXPECT_EQ(files.calls(FileOp::Write), 1);  // the clean header
    EXPECT_EQ(files.calls(FileOp::Sync), 1);
    EXPECT_EQ(files.calls(FileOp::Open) + files.calls(FileOp::Close), 0);
    EXPECT_EQ(le16(readFile("d"), kDirty), 0);
    EXPECT_EQ(lioClose(f), 0);
    EXPECT_EQ(files.calls(FileOp::Write), 1);  // closing a flushed file writes nothing more
}

// ---- page cache --------------------------------------------------------

class PageCache : public InTempDir {
protected:
    // Creates three more records than the cache has pages and fills each with its own number, so
    // the first byte of a page tells which record it holds.
    void SetUp() override {
        InTempDir::SetUp();
        ASSERT_EQ(lioCreate("x.nx0", 4, 1, 0), 0);  // record length 14 * 4 + 89 = 145
        file = lioOpen("x.nx0");
        ASSERT_GE(file, 0);
        for (int n = 1; n <= kLioPages + 3; ++n) {
            ASSERT_EQ(lioAlloc(file), n);
            // The page returned is filled in place and counts as changed; it reaches the file with
            // a later write-back.
            std::uint8_t* page = lioPutPage(file, n);
            ASSERT_NE(page, nullptr);
            std::memset(page, n, 145);
        }
        // Besides writing the pages this leaves the cache empty. The tests rely on that when they
        // expect one read for the first use of each page.
        ASSERT_EQ(lioFlushPages(), 0);
    }
    void TearDown() override {
        EXPECT_EQ(lioClose(file), 0);
        InTempDir::TearDown();
    }
    // Reads that reach the file while fetching page n.
    long readsFor(FaultyFiles& files, std::int32_t n) {
        // Counts by difference, so one FaultyFiles object can serve many calls. A result of 0
        // means a hit, 1 a fetch from the file.
        const long before = files.calls(FileOp::Read);
        const std::uint8_t* page = lioGetPage(file, n);
        EXPECT_NE(page, nullptr);
        if (page != nullptr) {
            EXPECT_EQ(page[0], n);
        }
        return files.calls(FileOp::Read) - before;
    }
    int file = -1;
};

// P = kLioPages pages; the fixture's file holds P + 3 records.
constexpr int P = kLioPages;

// With pages 1 to P loaded in order, page 1 would be the next to go. Using it once more passes
// that place to page 2, and the checks show that page 2 alone was replaced.
TEST_F(PageCache, APageBeyondTheCacheReplacesTheLeastRecentlyUsed) {
    FaultyFiles files;
    for (int n = 1; n <= P; ++n) EXPECT_EQ(readsFor(files, n), 1);
    EXPECT_EQ(readsFor(files, 1), 0);  // a hit; page 2 is now the least recently used
    EXPECT_EQ(readsFor(files, P + 1), 1);
    EXPECT_EQ(readsFor(files, 1), 0);
    for (int n = 3; n <= P + 1; ++n) EXPECT_EQ(readsFor(files, n), 0) << n;
    EXPECT_EQ(readsFor(files, 2), 1);
}

TEST_F(PageCache, AChangedVictimIsWrittenBeforeItsPageIsReused) {
    FaultyFiles files;
    std::uint8_t* page = lioPutPage(file, 1);
    ASSERT_NE(page, nullptr);
    std::memset(page, 0x51, 145);
    // Loading the other pages makes page 1 the least recently used and fills the cache, without
    // pushing anything out yet.
    for (int n = 2; n <= P; ++n) readsFor(files, n);
    const long writes = files.calls(FileOp::Write);
    readsFor(files, P + 1);  // page 1 is the victim
    // Exactly one write: the unchanged pages cause none, and the victim is written just once.
    EXPECT_EQ(files.calls(FileOp::Write) - writes, 1);
    EXPECT_EQ(readFile("x.nx0")[157], 0x51);
}

TEST_F(PageCache, AFailedWriteBackLeavesTheVictimAsItWas) {
    FaultyFiles files;
    std::uint8_t* page = lioPutPage(file, 1);
    std::memset(page, 0x52, 145);
    for (int n = 2; n <= P; ++n) readsFor(files, n);
    files.arm({FileOp::Write, 1});
    // The old content can't be saved, so the request fails instead of giving up the only copy of
    // the change.
    EXPECT_EQ(lioGetPage(file, P + 1), nullptr);
    files.disarm();
    const std::uint8_t* again = lioGetPage(file, 1);  // still cached, still changed
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[0], 0x52);
    // With the fault gone the same change can still be written, so the failed attempt didn't mark
    // the page as unchanged.
    EXPECT_EQ(lioFlushPages(), 0);
    EXPECT_EQ(readFile("x.nx0")[157], 0x52);
}

TEST_F(PageCache, AFailedReadLeavesNoPageWithWrongContent) {
    FaultyFiles files;
    for (int n = 1; n <= P; ++n) readsFor(files, n);
    // The read stops after 10 of 145 bytes, so the chosen page may hold a mix of two records.
    files.arm({FileOp::Read, 1, FaultAction::Short, 10});
    EXPECT_EQ(lioGetPage(file, P + 1), nullptr);
    files.disarm();
    // readsFor checks the first byte of each page, so a page still listed under its old or its new
    // number with the wrong bytes would be found.
    for (int n = 1; n <= P + 3; ++n) readsFor(files, n);  // every page shows its own record
}

TEST_F(PageCache, LeastRecentlyUsedOrderHoldsWhenTheUseClockPasses65535) {
    FaultyFiles files;
    for (int n = 1; n <= P; ++n) readsFor(files, n);
    // The 70000 hits go round pages 2 to P and leave out page 1. If the use stamps wrapped at 16
    // bits, recently used pages could look older than page 1 and be replaced in its stead.
    for (int i = 0; i < 70000; ++i) ASSERT_NE(lioGetPage(file, 2 + i % (P - 1)), nullptr);
    EXPECT_EQ(readsFor(files, P + 1), 1);  // page 1 is the victim
    for (int n = 2; n <= P + 1; ++n) EXPECT_EQ(readsFor(files, n), 0) << n;
}

}  // namespace
