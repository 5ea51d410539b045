// The database layer against the real store: results and German messages
// of every operation (the messages go to standard error while the window
// system is not running).
#include "app/db.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <string>

#include "store/bt.h"
#include "store/fault_fileops.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::StderrCapture;
using testing_support::TempDir;

// Starts from a zeroed record, so every field not given here is an empty string. The name key is
// built last because it is derived from the two names. The copies are unbounded, so callers pass
// names that fit their fields.
AddressRecord address(const char* name, const char* vorname) {
    AddressRecord r{};
    std::strcpy(r.name, name);
    std::strcpy(r.vorname, vorname);
    buildNameKey(r);
    return r;
}

// Every test gets its own temporary directory with a newly created, empty store. SetUp only
// creates it; a test that needs a handle calls open() itself, which lets others work on a closed,
// damaged or absent store.
class DbLayer : public testing::Test {
protected:
    void SetUp() override {
        // The expected messages are UTF-8 literals with umlauts, so the process runs in a UTF-8
        // locale.
        std::setlocale(LC_ALL, "C.UTF-8");
        base_ = dir_ / "adrdat";
        ASSERT_EQ(btCreate(base_.c_str(), kAddressRecordSize, kAddressKeys, kAddressDuplicates), 1);
    }
    void TearDown() override {
        // 0 stands for "nothing open". A test that closes the store itself has to set fd_ back to
        // 0, or the handle would be closed twice.
        if (fd_ > 0) btClose(fd_);
    }
    void open() {
        // A fatal assertion in a helper leaves only the helper, not the test that called it. The
        // same holds for add().
        fd_ = dbOpen(base_.c_str());
        ASSERT_GT(fd_, 0) << btErrorText();
    }
    void add(const char* name, const char* vorname) {
        ASSERT_EQ(dbAdd(fd_, address(name, vorname)), 1) << btErrorText();
    }

    TempDir dir_;
    std::string base_;
    int fd_ = 0;
};

// One operation, its result, and the one line it wrote on standard error
// ("" for none).
struct Outcome {
    int result;
    std::string message;
};

// The capture begins before the operation, and the result is kept in a variable first, so that
// text() is read only after the operation has written its message. Callers get both values from a
// single call.
template <typename Operation>
Outcome run(Operation operation) {
    StderrCapture capture;
    const int result = operation();
    return {result, capture.text()};
}

// A message ends with a newline. Comparing the whole captured text with this also proves that
// nothing else was written.
std::string line(const char* utf8) { return std::string(utf8) + "\n"; }

TEST_F(DbLayer, OpenAndClose) {
    const std::string missing = dir_ / "nothing";
    EXPECT_EQ(run([&] { return dbOpen(missing.c_str()); }).result, 0);
    EXPECT_EQ(run([&] { return dbOpen(missing.c_str()); }).message, "") << "a missing store is no message";

    // Taking away one index file while the data file stays gives a store that exists but cannot be
    // opened. Unlike a missing store, this case has a message, though the result is 0 for both.
    fs::remove(dir_ / "adrdat.nx1");
    const Outcome broken = run([&] { return dbOpen(base_.c_str()); });
    EXPECT_EQ(broken.result, 0) << "btOpen gives -1: the handle is 0";
    EXPECT_EQ(broken.message, line("Datei konnte nicht geöffnet werden!"));

    // No store is open in this test, so 7 is no valid handle.
    const Outcome badClose = run([] { return dbClose(7); });
    EXPECT_EQ(badClose.result, 0);
    EXPECT_EQ(badClose.message, line("Datei konnte nicht geschlossen werden!"));
}

TEST_F(DbLayer, CloseOfAnOpenStoreIsQuiet) {
    open();
    const Outcome closed = run([&] { return dbClose(fd_); });
    // Reset before the expectations, so that TearDown does not close the handle again even if one
    // of them fails.
    fd_ = 0;
    EXPECT_EQ(closed.result, 1);
    EXPECT_EQ(closed.message, "");
}

// Going to the first or last record of an empty store gives 0 and a message, while a search that
// finds nothing gives the same 0 silently.
TEST_F(DbLayer, EmptyStore) {
    open();
    AddressRecord r{};
    const Outcome first = run([&] { return dbFirst(fd_, r); });
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(first.message, line("Dateianfang ?"));
    const Outcome last = run([&] { return dbLast(fd_, r); });
    EXPECT_EQ(last.result, 0);
    EXPECT_EQ(last.message, line("Dateiende ?"));
    const Outcome find = run([&] { return dbFind(fd_, r); });
    EXPECT_EQ(find.result, 0);
    EXPECT_EQ(find.message, "");
}

TEST_F(DbLayer, AddIsFlushedAtOnce) {
    open();
    const Outcome added = run([&] { return dbAdd(fd_, address("Meier", "Hans")); });
    EXPECT_EQ(added.result, 1);
    EXPECT_EQ(added.message, "");

    // The files on disk are complete while the store is still open: a copy
    // of them opens and holds the record.
    TempDir copy;
    // The data file and its three indexes belong together: a store lacking one of them does not
    // open, as OpenAndClose shows with adrdat.nx1.
    for (const char* name : {"adrdat.dt", "adrdat.nx0", "adrdat.nx1", "adrdat.nx2"})
        fs::copy_file(dir_ / name, copy.path() / name);
    const std::string copyBase = copy / "adrdat";
    const int other = btOpen(copyBase.c_str());
    ASSERT_GT(other, 0) << btErrorText();
    EXPECT_EQ(btCount(other), 1);
    btClose(other);
}

TEST_F(DbLayer, AddFailureIsPassedOnWithoutMessage) {
    // Nothing is open here, so handle 9 fails inside the store. The -1 comes through as it is,
    // whereas dbWrite and dbDelete turn a failure into 0 and print a message.
    const Outcome badHandle = run([] { return dbAdd(9, address("Meier", "Hans")); });
    EXPECT_EQ(badHandle.result, -1) << "btAdd's result unchanged";
    EXPECT_EQ(badHandle.message, "");
}

TEST_F(DbLayer, WalkingStopsAtTheEndsWithoutMessage) {
    open();
    add("Adam", "A");
    add("Berta", "B");
    add("Cäsar", "C");
    AddressRecord r{};
    ASSERT_EQ(dbFirst(fd_, r), 1);
    EXPECT_STREQ(r.name, "Adam");

    // A step before the first record still returns 1 and leaves the record as it was. Only
    // btStatus() tells that the walk has hit an end: -2 at the beginning, -1 at the end. A loop
    // that looks at the result alone would never stop.
    Outcome before = run([&] { return dbPrev(fd_, r); });
    EXPECT_EQ(before.result, 1);
    EXPECT_EQ(before.message, "");
    EXPECT_EQ(btStatus(), -2);
    EXPECT_STREQ(r.name, "Adam");

    ASSERT_EQ(dbLast(fd_, r), 1);
    EXPECT_STREQ(r.name, "Cäsar");
    Outcome after = run([&] { return dbNext(fd_, r); });
    EXPECT_EQ(after.result, 1);
    EXPECT_EQ(after.message, "");
    EXPECT_EQ(btStatus(), -1);
    EXPECT_STREQ(r.name, "Cäsar");

    // The failed step forward did not move the cursor off Cäsar, so one step back gives Berta. In
    // the middle of the store the status is -3.
    ASSERT_EQ(dbPrev(fd_, r), 1);
    EXPECT_STREQ(r.name, "Berta");
    EXPECT_EQ(btStatus(), -3);
}

TEST_F(DbLayer, FailedStepAtAnEndIsTold) {
    open();
    add("Adam", "A");
    AddressRecord r{};
    ASSERT_EQ(dbLast(fd_, r), 1);  // cursor status -1
    // Handle 99 makes the step itself fail. That gives 0 and a message, unlike a step past the end
    // through a valid handle, which gives 1 and stays quiet.
    const Outcome next = run([&] { return dbNext(99, r); });
    EXPECT_EQ(next.result, 0);
    EXPECT_EQ(next.message, line("Dateiende!"));

    ASSERT_EQ(dbFirst(fd_, r), 1);  // cursor status -2
    const Outcome prev = run([&] { return dbPrev(99, r); });
    EXPECT_EQ(prev.result, 0);
    EXPECT_EQ(prev.message, line("Dateianfang!"));
}

TEST_F(DbLayer, ReadAndFind) {
    open();
    add("Meier", "Hans");
    add("Müller", "Anna");
    // dbRead looks the record up by its name key, which address() has built from both names.
    AddressRecord probe = address("Müller", "Anna");
    EXPECT_EQ(run([&] { return dbRead(fd_, probe); }).result, 1);
    AddressRecord absent = address("Zander", "");
    const Outcome notFound = run([&] { return dbRead(fd_, absent); });
    EXPECT_EQ(notFound.result, 0);
    EXPECT_EQ(notFound.message, "");

    AddressRecord prefix{};
    // Only the key is filled. Meier's key starts with "Me" and sorts below "Mf", while the ü in
    // Müller sorts above f, so Müller is the first key at or after the probe. dbFind then fills in
    // the whole record.
    std::strcpy(prefix.nameKey, "Mf");
    EXPECT_EQ(dbFind(fd_, prefix), 1);
    EXPECT_STREQ(prefix.name, "Müller") << "the first name key not below Mf";
}

TEST_F(DbLayer, WriteAndDelete) {
    open();
    add("Meier", "Hans");
    AddressRecord r = address("Meier", "Hans");
    // Reading makes Meier the current record. dbWrite needs that, and so does dbDelete, which is
    // given a handle and no key.
    ASSERT_EQ(dbRead(fd_, r), 1);
    std::strcpy(r.ort, "Bremen");
    const Outcome written = run([&] { return dbWrite(fd_, r); });
    EXPECT_EQ(written.result, 1);
    EXPECT_EQ(written.message, "");

    const Outcome badWrite = run([&] { return dbWrite(42, r); });
    EXPECT_EQ(badWrite.result, 0);
    EXPECT_EQ(badWrite.message, line("Der Datensatz konnte nicht ueberschrieben werden!"));

    const Outcome deleted = run([&] { return dbDelete(fd_); });
    EXPECT_EQ(deleted.result, 1);
    EXPECT_EQ(deleted.message, "");
    EXPECT_EQ(btCount(fd_), 0);

    const Outcome badDelete = run([] { return dbDelete(42); });
    EXPECT_EQ(badDelete.result, 0);
    EXPECT_EQ(badDelete.message, line("Datensatz konnte nicht geloescht werden"));
}

TEST_F(DbLayer, RewriteIsFlushedAtOnce) {
    open();
    add("Meier", "Hans");
    AddressRecord r = address("Meier", "Hans");
    ASSERT_EQ(dbRead(fd_, r), 1);
    std::strcpy(r.plz, "28195");
    ASSERT_EQ(dbWrite(fd_, r), 1);

    TempDir copy;
    for (const char* name : {"adrdat.dt", "adrdat.nx0", "adrdat.nx1", "adrdat.nx2"})
        fs::copy_file(dir_ / name, copy.path() / name);
    const std::string copyBase = copy / "adrdat";
    const int other = btOpen(copyBase.c_str());
    ASSERT_GT(other, 0) << btErrorText();
    btSelect(other, kPostcodeIndex);  // 0 without a current record, the index is selected all the same
    AddressRecord byPostcode{};
    std::strcpy(byPostcode.plz, "28195");
    // Finding Meier under the new postcode in the copy shows that the postcode index was flushed
    // along with the data file.
    EXPECT_EQ(btRead(other, &byPostcode), 1);
    EXPECT_STREQ(byPostcode.name, "Meier");
    btClose(other);
}

}  // namespace

namespace {

// A change that cannot be flushed is not reported as made.
TEST_F(DbLayer, FailedFlushFailsTheChange) {
    open();
    add("Meier", "Hans");
    AddressRecord r = address("Meier", "Hans");
    ASSERT_EQ(dbRead(fd_, r), 1);
    std::strcpy(r.plz, "28195");

    // Set up only after the store is open and holds Meier, so the fault meets just the two changes
    // below. It is armed once and still hits both the rewrite and the add.
    FaultyFiles files;
    files.arm({FileOp::Sync, 1, FaultAction::Fail, 0, 0, true});
    const Outcome rewrite = run([&] { return dbWrite(fd_, r); });
    EXPECT_EQ(rewrite.result, 0);
    EXPECT_EQ(rewrite.message, line("Der Datensatz konnte nicht ueberschrieben werden!"));

    // The same failed flush looks different for an add: -1 and no message, where dbWrite gives 0
    // and prints one.
    const Outcome added = run([&] { return dbAdd(fd_, address("Schulz", "Eva")); });
    EXPECT_EQ(added.result, -1);
    EXPECT_EQ(added.message, "") << "the caller tells a failed add";
    files.disarm();
}

}  // namespace
