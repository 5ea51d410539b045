// The database layer against the real store: results and German messages
// of every operation (the messages go to standard error while the window
// system is not running).
#include "book/db.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <string>

#include "store/bt.h"
#include "store/fault_fileops.h"
#include "tests/support/address_store.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::StderrCapture;
using testing_support::TempDir;

constexpr auto address = &velmor::testing::addressRecord;

// Every test gets an empty store of its own in a temporary directory. SetUp creates the files but
// leaves them closed, so a test can damage them before it calls open(), as OpenAndClose does.
class DbLayer : public testing::Test {
protected:
    void SetUp() override {
        std::setlocale(LC_ALL, "C.UTF-8");
        base_ = dir_ / "adrdat";
        ASSERT_EQ(btCreate(base_.c_str(), kAddressRecordSize, kAddressKeys, kAddressDuplicates), 1);
    }
    void TearDown() override {
        // A test that closes the store itself must set store_ to 0, or the same handle would be
        // closed a second time here.
        if (store_ > 0) btClose(store_);
    }
    void open() {
        store_ = dbOpen(base_.c_str());
        ASSERT_GT(store_, 0) << btErrorText();
    }
    void add(const char* name, const char* vorname) {
        ASSERT_EQ(dbAdd(store_, address(name, vorname)), 1) << btErrorText();
    }
    // The store's files as they are on disk now, copied into `copy`, opened
    // there with btOpen.
    int openCopy(const TempDir& copy) {
        // A store is one data file and one file for each of its three indexes, and the copies keep
        // their names so that one base path finds them. Bytes not yet written out would be missing
        // from the copy, which is what the flush tests rely on. The caller closes the handle it
        // gets.
        for (const char* name : {"adrdat.dt", "adrdat.nx0", "adrdat.nx1", "adrdat.nx2"})
            fs::copy_file(dir_ / name, copy.path() / name);
        const std::string copyBase = copy / "adrdat";
        return btOpen(copyBase.c_str());
    }

    TempDir dir_;
    std::string base_;
    int store_ = 0;
};

// One operation, its result, and the one line it wrote on standard error
// ("" for none).
struct Outcome {
    int result;
    std::string message;
    bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Outcome. A failed comparison then shows the number and the message instead of raw bytes.
void PrintTo(const Outcome& o, std::ostream* os) { *os << "{" << o.result << ", \"" << o.message << "\"}"; }

template <typename Operation>
Outcome run(Operation operation) {
    // The capture has to start before the operation runs, and its text is read before it goes out
    // of scope.
    StderrCapture capture;
    const int result = operation();
    return {result, capture.text()};
}

std::string line(const char* utf8) { return std::string(utf8) + "\n"; }

TEST_F(DbLayer, OpenAndClose) {
    const std::string missing = dir_ / "nothing";
    EXPECT_EQ(run([&] { return dbOpen(missing.c_str()); }).result, 0);
    EXPECT_EQ(run([&] { return dbOpen(missing.c_str()); }).message, "") << "a missing store is no message";

    // One index file is gone while the data file is still there. Unlike the store that does not
    // exist at all, this one is told to the user; both give handle 0.
    fs::remove(dir_ / "adrdat.nx1");
    EXPECT_EQ(run([&] { return dbOpen(base_.c_str()); }),
              (Outcome{0, line("Datei konnte nicht geöffnet werden!")})) << "btOpen gives -1: the handle is 0";

    EXPECT_EQ(run([] { return dbClose(7); }), (Outcome{0, line("Datei konnte nicht geschlossen werden!")}));
}

TEST_F(DbLayer, CloseOfAnOpenStoreIsQuiet) {
    open();
    const Outcome closed = run([&] { return dbClose(store_); });
    // Cleared before the checks, because TearDown runs even when one of them fails.
    store_ = 0;
    EXPECT_EQ(closed.result, 1);
    EXPECT_EQ(closed.message, "");
}

TEST_F(DbLayer, EmptyStore) {
    open();
    AddressRecord r{};
    EXPECT_EQ(run([&] { return dbFirst(store_, r); }), (Outcome{0, line("Dateianfang ?")}));
    EXPECT_EQ(run([&] { return dbLast(store_, r); }), (Outcome{0, line("Dateiende ?")}));
    EXPECT_EQ(run([&] { return dbFind(store_, r); }), (Outcome{0, ""}));
}

TEST_F(DbLayer, AddIsFlushedAtOnce) {
    open();
    EXPECT_EQ(run([&] { return dbAdd(store_, address("Meier", "Hans")); }), (Outcome{1, ""}));

    // The files on disk are complete while the store is still open: a copy
    // of them opens and holds the record.
    TempDir copy;
    const int other = openCopy(copy);
    ASSERT_GT(other, 0) << btErrorText();
    EXPECT_EQ(btCount(other), 1);
    btClose(other);
}

TEST_F(DbLayer, AddFailureIsPassedOnWithoutMessage) {
    EXPECT_EQ(run([] { return dbAdd(9, address("Meier", "Hans")); }), (Outcome{-1, ""})) << "btAdd's result unchanged";
}

TEST_F(DbLayer, WalkingStopsAtTheEndsWithoutMessage) {
    open();
    add("Adam", "A");
    add("Berta", "B");
    add("Cäsar", "C");
    AddressRecord r{};
    ASSERT_EQ(dbFirst(store_, r), 1);
    EXPECT_STREQ(r.name, "Adam");

    // A step past an end is a success that leaves the record as it was: the result is 1 and r
    // still holds Adam. A loop that looks at the result alone would therefore not stop; the caller
    // has to ask dbAtStoreEnd. The status is -2 at the start, -1 at the end and -3 in between.
    EXPECT_EQ(run([&] { return dbPrev(store_, r); }), (Outcome{1, ""}));
    EXPECT_EQ(btStatus(), -2);
    EXPECT_TRUE(dbAtStoreEnd());
    EXPECT_STREQ(r.name, "Adam");

    ASSERT_EQ(dbLast(store_, r), 1);
    EXPECT_STREQ(r.name, "Cäsar");
    EXPECT_EQ(run([&] { return dbNext(store_, r); }), (Outcome{1, ""}));
    EXPECT_EQ(btStatus(), -1);
    EXPECT_TRUE(dbAtStoreEnd());
    EXPECT_STREQ(r.name, "Cäsar");

    // Stepping back from the last of three records lands on the middle one, so the end status left
    // by the dbNext before it has to be gone.
    ASSERT_EQ(dbPrev(store_, r), 1);
    EXPECT_STREQ(r.name, "Berta");
    EXPECT_EQ(btStatus(), -3);
    EXPECT_FALSE(dbAtStoreEnd());
}

TEST_F(DbLayer, FailedStepAtAnEndIsTold) {
    open();
    add("Adam", "A");
    AddressRecord r{};
    // The order matters: a good call on the real store first leaves the cursor at an end, then the
    // step fails because handle 99 is not open. Result 0 with a message sets this apart from the
    // quiet 1 of a step that merely meets the end.
    ASSERT_EQ(dbLast(store_, r), 1);  // cursor status -1
    EXPECT_EQ(run([&] { return dbNext(99, r); }), (Outcome{0, line("Dateiende!")}));

    ASSERT_EQ(dbFirst(store_, r), 1);  // cursor status -2
    EXPECT_EQ(run([&] { return dbPrev(99, r); }), (Outcome{0, line("Dateianfang!")}));
}

TEST_F(DbLayer, ReadAndFind) {
    open();
    add("Meier", "Hans");
    add("Müller", "Anna");
    AddressRecord probe = address("Müller", "Anna");
    EXPECT_EQ(run([&] { return dbRead(store_, probe); }).result, 1);
    AddressRecord absent = address("Zander", "");
    EXPECT_EQ(run([&] { return dbRead(store_, absent); }), (Outcome{0, ""}));

    AddressRecord prefix{};
    // Filling the name key is enough for dbFind, and no exact match is needed. "Mf" sorts behind
    // "Meier", since 'f' follows 'e', and before "Müller", whose second byte lies above the ASCII
    // letters. dbRead with an absent key gives 0 instead.
    std::strcpy(prefix.nameKey, "Mf");
    EXPECT_EQ(dbFind(store_, prefix), 1);
    EXPECT_STREQ(prefix.name, "Müller") << "the first name key not below Mf";
}

TEST_F(DbLayer, WriteAndDelete) {
    open();
    add("Meier", "Hans");
    AddressRecord r = address("Meier", "Hans");
    // dbDelete takes no record, so it works on the current one, and this read makes Meier current.
    // Neither the rewrite nor the failed call on handle 42 changes that, which is why the deletion
    // below empties the store.
    ASSERT_EQ(dbRead(store_, r), 1);
    std::strcpy(r.ort, "Bremen");
    EXPECT_EQ(run([&] { return dbWrite(store_, r); }), (Outcome{1, ""}));

    EXPECT_EQ(run([&] { return dbWrite(42, r); }),
              (Outcome{0, line("Der Datensatz konnte nicht ueberschrieben werden!")}));

    EXPECT_EQ(run([&] { return dbDelete(store_); }), (Outcome{1, ""}));
    EXPECT_EQ(btCount(store_), 0);

    EXPECT_EQ(run([] { return dbDelete(42); }), (Outcome{0, line("Datensatz konnte nicht geloescht werden")}));
}

TEST_F(DbLayer, RewriteIsFlushedAtOnce) {
    open();
    add("Meier", "Hans");
    AddressRecord r = address("Meier", "Hans");
    ASSERT_EQ(dbRead(store_, r), 1);
    // The postcode is the key of one of the indexes, so the rewrite has to change an index file as
    // well as the data file. Looking the record up by postcode in the copy shows that both reached
    // the disk.
    std::strcpy(r.plz, "28195");
    ASSERT_EQ(dbWrite(store_, r), 1);

    TempDir copy;
    const int other = openCopy(copy);
    ASSERT_GT(other, 0) << btErrorText();
    btSelect(other, kPostcodeIndex);  // 0 without a current record, the index is selected all the same
    AddressRecord byPostcode{};
    std::strcpy(byPostcode.plz, "28195");
    EXPECT_EQ(btRead(other, &byPostcode), 1);
    EXPECT_STREQ(byPostcode.name, "Meier");
    btClose(other);
}

TEST_F(DbLayer, DeletionIsFlushedAtOnce) {
    open();
    add("Meier", "Hans");
    add("Schulz", "Eva");
    AddressRecord r = address("Meier", "Hans");
    // Makes Meier the current record, the one dbDelete removes; Schulz is the one left to be
    // counted in the copy.
    ASSERT_EQ(dbRead(store_, r), 1);
    ASSERT_EQ(dbDelete(store_), 1);

    TempDir copy;
    const int other = openCopy(copy);
    ASSERT_GT(other, 0) << btErrorText();
    EXPECT_EQ(btCount(other), 1);
    btClose(other);
}

}  // namespace

namespace {

// A change that cannot be flushed is not reported as made.
TEST_F(DbLayer, FailedFlushFailsTheChange) {
    open();
    add("Meier", "Hans");
    AddressRecord r = address("Meier", "Hans");
    ASSERT_EQ(dbRead(store_, r), 1);
    std::strcpy(r.plz, "28195");

    // The fault is armed after the record was added and read, so the preparation is not hit by it.
    // It stays in force over the three calls below: dbWrite and dbDelete turn the failure into 0
    // and a message, dbAdd passes on -1 in silence.
    FaultyFiles files;
    files.arm({FileOp::Sync, 1, FaultAction::Fail, 0, 0, true});
    EXPECT_EQ(run([&] { return dbWrite(store_, r); }),
              (Outcome{0, line("Der Datensatz konnte nicht ueberschrieben werden!")}));

    EXPECT_EQ(run([&] { return dbDelete(store_); }), (Outcome{0, line("Datensatz konnte nicht geloescht werden")}));

    EXPECT_EQ(run([&] { return dbAdd(store_, address("Schulz", "Eva")); }),
              (Outcome{-1, ""})) << "the caller tells a failed add";
    files.disarm();
}

// A full disk: the add gives kDbNoRoom and stores nothing, a rewrite that
// needs no room (no key changes) still goes through, and the next add works
// once there is room.
TEST_F(DbLayer, AFullDiskIsToldAsSuchAndStoresNothing) {
    open();
    add("Meier", "Hans");
    FaultyFiles files;
    FaultPlan plan;
    plan.action = FaultAction::NoSpace;
    files.arm(plan);
    EXPECT_EQ(run([&] { return dbAdd(store_, address("Schulz", "Eva")); }), (Outcome{kDbNoRoom, ""}))
        << "the caller tells a full disk";
    EXPECT_EQ(dbCount(store_), 1);
    AddressRecord r = address("Meier", "Hans");
    ASSERT_EQ(dbRead(store_, r), 1);
    // The street belongs to none of the three keys, so no index entry has to move. A new postcode,
    // as in the rewrite test, would not fit this case.
    std::strcpy(r.strasse, "Hauptstr. 2");
    EXPECT_EQ(run([&] { return dbWrite(store_, r); }), (Outcome{1, ""}));
    files.disarm();
    EXPECT_EQ(dbAdd(store_, address("Schulz", "Eva")), 1);
    EXPECT_EQ(dbCount(store_), 2);
}

}  // namespace
