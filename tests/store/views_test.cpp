// Record reads through views of the files (store/fileops.h map): the same
// records as with readAt, whether the view is refused, the file grows under
// it or is cut short by another program.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "store/fault_fileops.h"
#include "store/lio.h"
#include "store_test_support.h"

using namespace storetest;

namespace {

class Views : public InTempDir {};

constexpr int kLength = 100;
constexpr int kRecords = 60;
// Enough reads that every file gets its view.
constexpr int kPasses = 80;

std::vector<std::uint8_t> content(std::int32_t n) {
    std::vector<std::uint8_t> bytes(kLength);
    for (int i = 0; i < kLength; ++i) bytes[std::size_t(i)] = std::uint8_t(n * 7 + i);
    return bytes;
}

// A data file of records 1..count, flushed.
void makeFile(const char* path, std::int32_t count) {
    ASSERT_EQ(lioCreate(path, kLength, 6, 0), 0);
    const int f = lioOpen(path);
    ASSERT_GE(f, 0);
    for (std::int32_t n = 1; n <= count; ++n) {
        ASSERT_EQ(lioAlloc(f), n);
        ASSERT_EQ(lioWrite(f, n, content(n).data()), kLength);
    }
    ASSERT_EQ(lioClose(f), 0);
}

// Reads records 1..count `passes` times; false at the first record that is
// not read or not as written.
bool readsAsWritten(int f, std::int32_t count, int passes) {
    std::vector<std::uint8_t> got(kLength);
    for (int pass = 0; pass < passes; ++pass)
        for (std::int32_t n = 1; n <= count; ++n)
            if (lioRead(f, n, got.data()) != kLength || got != content(n)) return false;
    return true;
}

// The file "d" opened to read only, its records read as written often
// enough for a view; -1 when that fails.
int openAndReadOften() {
    const int f = lioOpen("d", nullptr, false);
    if (f < 0 || readsAsWritten(f, kRecords, kPasses)) return f;
    lioClose(f);
    return -1;
}

TEST_F(Views, ReadsGiveTheSameRecordsWithAndWithoutAView) {
    makeFile("d", kRecords);
    const long reads = long(kRecords) * kPasses;
    struct Case {
        const char* name;
        bool allowed;
        bool refused;   // every request for a view fails
        bool viewSeen;  // fewer Read calls than reads
    };
    const Case cases[] = {
        {"views refused by the layer", false, false, false},
        {"views allowed", true, false, true},
        {"every map refused", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyFiles files;
        files.allowViews(c.allowed);
        if (c.refused) files.arm({FileOp::Map, 1, FaultAction::Fail, 0, 86, true});
        for (bool writable : {false, true}) {
            const int f = lioOpen("d", nullptr, writable);
            ASSERT_GE(f, 0);
            files.resetCounts();
            EXPECT_TRUE(readsAsWritten(f, kRecords, kPasses));
            EXPECT_EQ(files.calls(FileOp::Read) < reads, c.viewSeen) << files.calls(FileOp::Read);
            EXPECT_GT(files.calls(FileOp::Map), 0) << "the store asks for a view";
            ASSERT_EQ(lioClose(f), 0);
        }
    }
}

TEST_F(Views, RecordsWrittenAfterTheViewWasMadeAreRead) {
    makeFile("d", kRecords);
    FaultyFiles files;
    files.allowViews(true);
    const int reader = openAndReadOften();
    ASSERT_GE(reader, 0);
    // Another opener grows the file and rewrites a record inside the view.
    const int writer = lioOpen("d");
    ASSERT_GE(writer, 0);
    for (std::int32_t n = kRecords + 1; n <= 3 * kRecords; ++n) {
        ASSERT_EQ(lioAlloc(writer), n);
        ASSERT_EQ(lioWrite(writer, n, content(n).data()), kLength);
    }
    std::vector<std::uint8_t> changed = content(1000);
    ASSERT_EQ(lioWrite(writer, 5, changed.data()), kLength);
    ASSERT_EQ(lioClose(writer), 0);

    std::vector<std::uint8_t> got(kLength);
    ASSERT_EQ(lioRead(reader, 5, got.data()), kLength);
    EXPECT_EQ(got, changed) << "a view shows what was written after it was made";
    // Behind the view first, then through the view that follows the file.
    for (int pass = 0; pass < 3; ++pass) {
        for (std::int32_t n = kRecords + 1; n <= 3 * kRecords; ++n) {
            ASSERT_EQ(lioRead(reader, n, got.data()), kLength) << n;
            EXPECT_EQ(got, content(n)) << n;
        }
    }
    ASSERT_EQ(lioReload(reader), 0);
    EXPECT_EQ(lioRecordsInUse(reader), 3 * kRecords);
    ASSERT_EQ(lioRead(reader, 3 * kRecords, got.data()), kLength);
    EXPECT_EQ(got, content(3 * kRecords));
    ASSERT_EQ(lioClose(reader), 0);
}

// A file cut short by another program: the records before the cut read as
// written; behind it a read fails, as with readAt, except that through a
// view the rest of the page holding the cut reads as zeros (the system's
// rule for views): never as the records were.
TEST_F(Views, AFileCutShortUnderItsViewNeverGivesTheOldRecords) {
    constexpr std::int32_t kKept = 10;
    constexpr std::int64_t kCut = 157 + kKept * kLength + kLength / 2;
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "views allowed" : "views refused");
        makeFile("d", kRecords);
        FaultyFiles files;
        files.allowViews(allowed);
        const int f = openAndReadOften();
        ASSERT_GE(f, 0);
        std::filesystem::resize_file("d", kCut);
        std::vector<std::uint8_t> got(kLength);
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_TRUE(readsAsWritten(f, kKept, 1));
            for (std::int32_t n = kKept + 1; n <= kRecords; ++n) {
                const std::int64_t at = 157 + std::int64_t(n - 1) * kLength;
                const bool inCutPage = allowed && at / 4096 == kCut / 4096;
                const int read = lioRead(f, n, got.data());
                if (!inCutPage) {
                    EXPECT_EQ(read, 0) << n;
                } else {
                    EXPECT_TRUE(read == 0 || got != content(n)) << n;
                }
            }
        }
        ASSERT_EQ(lioClose(f), 0);
        std::filesystem::remove("d");
    }
}

}  // namespace
