// velmor-check as a user runs it: the built program in a directory with a
// store, its exit code, and what it prints in the locale's character set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "book/address.h"
#include "store/bt.h"
#include "store/format.h"
#include "tests/support/address_store.h"
#include "support.h"
#include "workload.h"

namespace reliability {
namespace {

// The value -1 stands until a run ended by a normal exit, so a test that expects 0, 1 or 2 also
// fails when the command was killed by a signal.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs velmor-check with `args` in the current directory under `locale`.
Result velmorCheck(const std::string& args, const char* locale = "C.UTF-8") {
    // The line goes through the shell, which has three effects the tests rely on: the locale holds
    // for this one command, "" passes no argument at all, and "a b" arrives as two arguments. The
    // output files land in the current directory, so a TempDir has to be alive.
    const std::string command = std::string("LC_ALL=") + locale + " " + VELMOR_CHECK_BINARY + " " + args +
                                " > check.out 2> check.err";
    const int raw = std::system(command.c_str());
    Result r;
    // std::system returns a wait status, not the exit code; exit code 2 would show up as 512 on
    // Linux without WEXITSTATUS.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const auto out = readFile("check.out"), err = readFile("check.err");
    r.out.assign(out.begin(), out.end());
    r.err.assign(err.begin(), err.end());
    // Removed so that the next run and the tests' checks on files find only what the store and the
    // program left there.
    fs::remove("check.out");
    fs::remove("check.err");
    return r;
}

// The first `changes` changes of the script, flushed: a sound store.
void storeAfter(size_t changes) {
    // Declared first, so that the file layer without fsync is in place from createStore to
    // btClose. velmorCheck runs a separate process, which this replacement does not reach.
    NoSyncFiles noSync;
    createStore();
    const int store = btOpen(kBase);
    ASSERT_GT(store, 0);
    // The script starts with 32 adds, 8 rewrites and 14 deletes, so the argument fixes the state:
    // 40 gives 32 records and no delete, 50 gives 32 - 10 = 22 records. A failed ASSERT leaves
    // only this helper; the calling test goes on.
    for (size_t i = 0; i < changes; ++i) {
        ASSERT_EQ(runOp(store, script()[i]), 1);
        ASSERT_EQ(btSync(store), 1);
    }
    ASSERT_EQ(btClose(store), 1);
}

// Sets the 16-bit dirty field in the header and writes all other bytes back as they were, so the
// file looks like one that was changed and not closed. The store must be closed before this.
void setDirty(const std::string& path) {
    auto bytes = readFile(path);
    storefmt::putLe16(bytes.data() + storefmt::kHdrDirty, 1);
    writeFile(path, bytes);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// How the store's records split into addresses and matchcode list records
// (name key "?" + matchcode), read through the store's name index:
// "10 Datensätze (9 Adressen, 1 Matchcode-Listensatz)".
std::string recordsOf(const char* base) {
    const int store = btOpen(base);
    if (store <= 0) return "<no store>";
    long addresses = 0, listRecords = 0;
    AddressRecord r{};
    // The end of the walk shows in btStatus(), not in the result of btNext. The break comes before
    // the record just delivered is counted, otherwise one record would be counted twice.
    for (int status = btStart(store, &r); status == 1;) {
        ++(r.nameKey[0] == '?' ? listRecords : addresses);
        status = btNext(store, &r);
        if (btStatus() == -1) break;
    }
    btClose(store);
    // Only 1 takes the singular, so 0 gives "0 Adressen" as German wants it.
    const auto count = [](long n, const std::string& one, const std::string& many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    return count(addresses + listRecords, "Datensatz", "Datensätze") + " (" + count(addresses, "Adresse", "Adressen") +
           ", " + count(listRecords, "Matchcode-Listensatz", "Matchcode-Listensätze") + ")";
}

TEST(VelmorCheck, ASoundStoreIsReportedSoundWithExitCode0) {
    TempDir dir;
    storeAfter(10);
    const Result r = velmorCheck("");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Die Datenbank \"adrdat\" ist in Ordnung: " + recordsOf(kBase) + ", 3 Indexe.\n");
    // The sentence above takes its numbers from a walk of the same store; this literal 10 ties
    // them to the ten adds of storeAfter(10).
    EXPECT_TRUE(contains(r.out, "10 Datensätze (")) << r.out;
    EXPECT_EQ(r.err, "");
}

// The count tells addresses from matchcode list records: a card that saved
// three addresses under two matchcodes holds five records.
TEST(VelmorCheck, TheCountTellsAddressesFromMatchcodeListRecords) {
    TempDir dir;
    std::vector<AddressRecord> records;
    for (const char* name : {"Abel", "Meier", "Zander"}) records.push_back(velmor::testing::addressRecord(name, "Anna"));
    for (const char* matchcode : {"?KUNDE", "?LIEFERANT"}) {
        // A list record is zero but for its name key. The leading "?" is all that the count goes
        // by.
        AddressRecord list{};
        std::strcpy(list.nameKey, matchcode);
        records.push_back(list);
    }
    ASSERT_TRUE(velmor::testing::createAddressStore(kBase, records));
    const Result r = velmorCheck("");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Die Datenbank \"adrdat\" ist in Ordnung: 5 Datensätze (3 Adressen, 2 Matchcode-Listensätze), "
                     "3 Indexe.\n");
}

TEST(VelmorCheck, FaultsAreListedInGermanWithExitCode1AndNothingChanges) {
    TempDir dir;
    storeAfter(40);
    setDirty("adrdat.nx1");
    auto dt = readFile("adrdat.dt");
    // After 40 changes 32 records are live, so 7 in the header contradicts the file. Together with
    // the dirty flag in nx1 this puts two different faults into two files, and both must be listed
    // in one run.
    storefmt::putLe32(dt.data() + storefmt::kHdrInUse, 7);
    writeFile("adrdat.dt", dt);
    // Read after the damage was done, so the comparison below shows what velmor-check did to the
    // file and not what the test did.
    const auto before = readFile("adrdat.nx1");

    const Result r = velmorCheck("adrdat");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "adrdat.nx1: Die Datei wurde geändert und nicht ordnungsgemäß abgeschlossen"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "adrdat.dt: Die Zahl der belegten Sätze im Dateikopf stimmt nicht")) << r.out;
    EXPECT_TRUE(contains(r.out, "Reparatur: velmor-check --repair adrdat\n")) << r.out;
    EXPECT_EQ(readFile("adrdat.nx1"), before);
    EXPECT_FALSE(fs::exists("adrdat.nx1.bak"));

    // The first run repaired nothing, so the second one meets the same faults. It also names no
    // database and must arrive at adrdat by itself.
    const Result verbose = velmorCheck("-v");
    EXPECT_TRUE(contains(verbose.out, "(nx1: DirtyFile: dirty flag set")) << verbose.out;
}

TEST(VelmorCheck, AFreeListThatLoopsIsNamed) {
    TempDir dir;
    storeAfter(46);  // six released records
    auto dt = readFile("adrdat.dt");
    const std::int32_t head = storefmt::getLe32(dt.data() + storefmt::kHdrFirstFree);
    ASSERT_GT(head, 0);
    // Record numbers start at 1, hence head - 1: record 5 begins 4 * 1191 = 4764 bytes behind the
    // header. A free record starts with the number of the next free one; writing its own number
    // there makes a loop of length one.
    storefmt::putLe32(dt.data() + storefmt::kHeaderSize + (head - 1) * kAddressRecordSize, head);
    writeFile("adrdat.dt", dt);
    const Result r = velmorCheck("");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "adrdat.dt, Satz " + std::to_string(head) + ": Die Liste der freien Sätze läuft im Kreis.\n"))
        << r.out;
}

TEST(VelmorCheck, OutsideUtf8TheGermanLettersAreSpelledOut) {
    TempDir dir;
    storeAfter(3);
    setDirty("adrdat.nx0");
    // The same message as under UTF-8, with ä written as ae and ß as ss, because the C locale has
    // no such letters.
    const Result r = velmorCheck("", "C");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "adrdat.nx0: Die Datei wurde geaendert und nicht ordnungsgemaess abgeschlossen"))
        << r.out;
}

TEST(VelmorCheck, AMissingStoreCannotBeReadWithExitCode2) {
    TempDir dir;
    // Three ways to a missing data file: the default name, the repair of the default name, and a
    // name that was given. The message is matched in two halves around the database name, which
    // differs between them.
    for (const char* args : {"", "--repair", "elsewhere"}) {
        const Result r = velmorCheck(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(contains(r.err, "Die Datendatei \"")) << r.err;
        EXPECT_TRUE(contains(r.err, ".dt\" fehlt oder kann nicht gelesen werden.")) << r.err;
    }
}

TEST(VelmorCheck, RepairKeepsBackupsAndLeavesAStoreThatVerifiesAndOpens) {
    TempDir dir;
    storeAfter(50);
    setDirty("adrdat.dt");
    setDirty("adrdat.nx2");
    // The damaged state, dirty flag included: the backup must hold the bytes as they were before
    // the repair, not a cleaned copy.
    const auto original = readFile("adrdat.dt");

    const Result repair = velmorCheck("--repair");
    EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
    // Only dt and nx2 were marked dirty, yet all four files are backed up.
    EXPECT_TRUE(contains(repair.out, "Sicherungskopien: adrdat.dt.bak, adrdat.nx0.bak, adrdat.nx1.bak, adrdat.nx2.bak\n"))
        << repair.out;
    EXPECT_TRUE(contains(repair.out, "Die Datenbank \"adrdat\" ist repariert: " + recordsOf(kBase) +
                                         ", 10 freie Sätze.\n"))
        << repair.out;
    EXPECT_TRUE(contains(repair.out, "22 Datensätze (")) << repair.out;
    EXPECT_EQ(readFile("adrdat.dt.bak"), original);

    const Result verify = velmorCheck("");
    EXPECT_EQ(verify.status, 0) << verify.out;
    const int store = btOpen(kBase);
    ASSERT_GT(store, 0) << btErrorText();
    // The state after 50 changes, byte for byte. The order among equal keys is left out of the
    // comparison because the repair may rebuild the indexes.
    EXPECT_TRUE(sameContent(store, models()[50], false));
    btClose(store);

    const Result again = velmorCheck("--repair");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "Die Datenbank \"adrdat\" ist in Ordnung; es gibt nichts zu reparieren.\n");
    // A second set of backups would get the suffix .bak1, so its absence shows that the second run
    // stopped before it touched a file.
    EXPECT_FALSE(fs::exists("adrdat.dt.bak1"));
}

// A repair beside a running program that holds the store would rebuild
// files under its hands: it is refused and nothing changes. The check beside
// it reads whole changes only and goes on.
TEST(VelmorCheck, ARepairIsRefusedWhileAProgramHoldsTheStore) {
    TempDir dir;
    storeAfter(20);
    setDirty(std::string(kBase) + ".nx1");
    const std::vector<std::string> names = {"adrdat.dt", "adrdat.nx0", "adrdat.nx1", "adrdat.nx2"};
    std::vector<std::vector<std::uint8_t>> before;
    for (const std::string& n : names) before.push_back(readFile(n));
    std::fflush(nullptr);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    // The child is a copy of the test process and must leave through _exit or a signal; returning
    // from here would run the rest of the test a second time.
    if (holder == 0) {  // holds the store as the card does, until told to end
        ::close(ready[0]);
        const int h = btLockStore(kBase, true);
        if (h < 0) _exit(2);
        ::close(ready[1]);
        ::pause();
        _exit(0);
    }
    ::close(ready[1]);
    char byte;
    // No byte is ever sent. read returns 0 once the last write end of the pipe is closed, which is
    // why the parent closes its own end first and the child closes its end only after btLockStore.
    // That makes the repair below start after the locking attempt, without a sleep.
    ASSERT_EQ(::read(ready[0], &byte, 1), 0);
    ::close(ready[0]);
    const Result refused = velmorCheck("--repair");
    ::kill(holder, SIGTERM);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.err, "wird gerade von velmor benutzt")) << refused.err;
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(readFile(names[i]) == before[i]) << names[i];
    EXPECT_FALSE(fs::exists("adrdat.dt.bak"));
    // The holder has been waited for, so its lock went with it. The same command now succeeds,
    // which shows that the holder was the reason for the refusal.
    const Result repaired = velmorCheck("--repair");
    EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
}

TEST(VelmorCheck, ARepairThatCannotTellTheLayoutEndsWithExitCode2) {
    TempDir dir;
    // Offset and length pairs, ended by -1: a single key of 8 bytes at offset 0, in a store that
    // does not have the address layout.
    constexpr std::int16_t keys[] = {0, 8, -1};
    ASSERT_EQ(btCreate("klein", 40, keys, 1), 1);
    auto dt = readFile("klein.dt");
    dt[storefmt::kHeaderSize] = 0;  // key count 0 in the HEADER record
    writeFile("klein.dt", dt);
    const Result r = velmorCheck("--repair klein");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "ist nicht zu erkennen")) << r.err;
    // The refusal comes before any backup is made, so a repair that cannot begin leaves no new
    // files.
    EXPECT_FALSE(fs::exists("klein.dt.bak"));
}

TEST(VelmorCheck, ADataFileWithoutEvenItsHeaderIsNamedAsHoldingNothing) {
    TempDir dir;
    // The file exists but has length 0, which must give a different message from a missing file.
    writeFile("adrdat.dt", {});
    const Result r = velmorCheck("--repair");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "ist zu kurz für einen einzigen Satz und enthält keine Daten")) << r.err;
    EXPECT_FALSE(fs::exists("adrdat.dt.bak"));
}

TEST(VelmorCheck, TheCommandLineIsChecked) {
    TempDir dir;
    const Result help = velmorCheck("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.out, "Aufruf: velmor-check [--repair] [-v] [Datenbank]")) << help.out;
    EXPECT_TRUE(contains(help.out, "NAME.bak1")) << help.out;
    EXPECT_EQ(velmorCheck("--bogus").status, 2);
    EXPECT_EQ(velmorCheck("a b").status, 2);
    // One character over the limit of 60 that the message states.
    const Result longName = velmorCheck(std::string(61, 'x'));
    EXPECT_EQ(longName.status, 2);
    EXPECT_TRUE(contains(longName.err, "1 bis 60 Zeichen")) << longName.err;
}

}  // namespace
}  // namespace reliability
