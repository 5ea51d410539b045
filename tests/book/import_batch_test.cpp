// The import's batches against a real store: a line counts as taken over
// only once its batch is synced, a batch whose sync fails ends the run with
// its lines not taken over, a name twice in one batch is stored once, and a
// writer killed in the middle of an import leaves every line it had counted
// for the repair.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "book/db.h"
#include "book/import_batch.h"
#include "book/mapped_import.h"
#include "exchange_support.h"
#include "store/check.h"
#include "store/fault_fileops.h"

namespace {

using namespace exchange_testing;

constexpr int kNameTarget = 1, kVornameTarget = 2;

std::string numberedName(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "N%05d", n);
    return name;
}

// "Name;Vorname" and `lines` addresses N00001 .. with names of their own.
std::string numberedFile(int lines) {
    std::string file = "Name;Vorname\n";
    for (int n = 1; n <= lines; ++n) file += numberedName(n) + ";V\n";
    return file;
}

ImportSetup nameAndVorname() {
    ImportSetup setup;
    setup.fieldCount = 2;
    setup.map.assign(0, kNameTarget);
    setup.map.assign(1, kVornameTarget);
    setup.targetTexts[kNameTarget] = "Name";
    setup.targetTexts[kVornameTarget] = "Vorname";
    return setup;
}

// Keeps every counter update and shows it to `each`; `asked` sees the
// mismatch question, answered No.
class Watch final : public ImportObserver {
public:
    bool abortOnMismatch() override {
        if (asked) asked();
        return false;
    }
    void counted(const ImportCounts& counts) override {
        updates.push_back(counts);
        if (each) each(counts);
    }
    bool stopRequested() override { return false; }
    std::function<void(const ImportCounts&)> each;
    std::function<void()> asked;
    std::vector<ImportCounts> updates;
};

class ImportBatches : public StoreTest {
protected:
    ImportCounts run(const std::string& bytes, ImportObserver& observer) {
        write("in.txt", bytes);
        std::FILE* f = std::fopen(path("in.txt").c_str(), "r");
        EXPECT_NE(f, nullptr);
        AddressRecord working{};
        const ImportCounts counts =
            runMappedImport(f, ImportEncoding::Cp437, nameAndVorname(), {store, kNameIndex, &working}, observer);
        std::fclose(f);
        return counts;
    }

    bool holds(int handle, int n) {
        AddressRecord r{};
        std::snprintf(r.name, sizeof r.name, "%s", numberedName(n).c_str());
        std::snprintf(r.vorname, sizeof r.vorname, "V");
        buildNameKey(r);
        AddressRecord found{};
        return dbNameKeyStored(handle, r.nameKey, found);
    }
};

// The sync at the end of the second batch fails: the first batch's lines
// are taken over, the second's are not, and the rest of the file is not
// read. No update ever counts a line before its batch's sync returned.
TEST_F(ImportBatches, ALineCountsOnceItsBatchIsSyncedAndAFailedSyncEndsTheRun) {
    constexpr int kLines = 3 * kImportBatchLines + 500;
    FaultyFiles files;
    Watch watch;
    std::int64_t firstBatch = 0;
    watch.each = [&](const ImportCounts& c) {
        // Armed once the second batch has begun (a dirty mark it might
        // need is made): the next sync is that batch's.
        const std::int64_t inFlight = std::int64_t(watch.updates.size()) - c.taken - c.notTaken;
        if (firstBatch == 0 && c.taken > 0 && inFlight > 0) {
            firstBatch = c.taken;
            files.arm({FileOp::Sync, 1, FaultAction::Fail});
        }
    };
    const ImportCounts counts = run(numberedFile(kLines), watch);
    ASSERT_TRUE(files.fired());
    ASSERT_GT(firstBatch, 0);
    const std::int64_t read = std::int64_t(watch.updates.size());
    EXPECT_TRUE(counts.lost);
    EXPECT_EQ(counts.taken, firstBatch);
    EXPECT_EQ(counts.notTaken, read - firstBatch) << "the second batch's lines are not taken over";
    EXPECT_LT(read, kLines) << "the run went on after the failed sync";
    for (std::size_t i = 0; i < watch.updates.size(); ++i)
        ASSERT_EQ(watch.updates[i].taken, std::int64_t(i) + 1 >= firstBatch ? firstBatch : 0) << "after line " << i + 1;
}

// A name key twice in one file: the second is found among the adds of the
// batch still in flight and is not taken over.
TEST_F(ImportBatches, ANameTwiceInOneBatchIsStoredOnce) {
    Watch watch;
    const ImportCounts counts = run("Name;Vorname\nMeier;Hans\nAbel;Anna\nMeier;Hans\n", watch);
    EXPECT_EQ(counts.taken, 2);
    EXPECT_EQ(counts.notTaken, 1);
    EXPECT_EQ(stored().size(), 2u);
}

// The mismatch question waits for the user: the line before it is counted
// and the store settled first, its files clean on the disk, so a lookup
// beside the import need not wait for the answer.
TEST_F(ImportBatches, TheStoreIsSettledWhileTheMismatchQuestionWaits) {
    Watch watch;
    int asked = 0;
    watch.asked = [&] {
        ++asked;
        ASSERT_FALSE(watch.updates.empty());
        EXPECT_EQ(watch.updates.back().taken, 1);
        const std::string data = file(addressDataFile());
        ASSERT_GT(data.size(), 90u);
        EXPECT_EQ(data[89] | data[90] << 8, 0) << "the data file's dirty flag while the question waits";
    };
    const ImportCounts counts = run("Name;Vorname\nMeier;Hans\nNurEins\nAbel;Anna\n", watch);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(counts.taken, 3);
}

// A writer killed with SIGKILL part way through an import: after the
// repair the store checks sound and holds every line up to the last count
// of lines taken over that the writer reported.
TEST_F(ImportBatches, AWriterKilledInTheMiddleLeavesEveryCountedLine) {
    constexpr int kLines = 10 * kImportBatchLines;
    write("in.txt", numberedFile(kLines));
    ASSERT_EQ(dbClose(store), 1);
    store = 0;   // the writer holds it
    int reports[2], go[2];
    ASSERT_EQ(::pipe(reports), 0);
    ASSERT_EQ(::pipe(go), 0);
    std::fflush(nullptr);
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(reports[0]);
        ::close(go[1]);
        // Reports each count of lines taken over, then waits for the go
        // while the parent answers; once it stops answering, runs freely.
        struct Reporter final : ImportObserver {
            int out = -1, in = -1;
            bool stepping = true;
            bool abortOnMismatch() override { return false; }
            void counted(const ImportCounts& c) override {
                if (::write(out, &c.taken, sizeof c.taken) != ssize_t(sizeof c.taken)) _exit(3);
                char byte;
                if (stepping && ::read(in, &byte, 1) != 1) stepping = false;
            }
            bool stopRequested() override { return false; }
        } reporter;
        reporter.out = reports[1];
        reporter.in = go[0];
        const int handle = dbOpen(kAddressStore);
        std::FILE* f = std::fopen(path("in.txt").c_str(), "r");
        if (handle <= 0 || f == nullptr) _exit(1);
        AddressRecord working{};
        runMappedImport(f, ImportEncoding::Cp437, nameAndVorname(), {handle, kNameIndex, &working}, reporter);
        _exit(2);
    }
    ::close(reports[1]);
    ::close(go[0]);
    std::int64_t safe = 0, lines = 0, taken = 0;
    // Line by line until two batches are safe; then the writer runs on and
    // is killed a few hundred lines later, wherever it then is.
    while (safe < 2 * kImportBatchLines && ::read(reports[0], &taken, sizeof taken) == ssize_t(sizeof taken)) {
        safe = taken;
        ++lines;
        if (::write(go[1], "g", 1) != 1) break;
    }
    ::close(go[1]);
    for (const std::int64_t until = lines + 300;
         lines < until && ::read(reports[0], &taken, sizeof taken) == ssize_t(sizeof taken); ++lines)
        safe = taken;
    ::kill(writer, SIGKILL);
    while (::read(reports[0], &taken, sizeof taken) == ssize_t(sizeof taken)) safe = taken;
    ::close(reports[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended before the kill, status " << status;
    ASSERT_GE(safe, 2 * kImportBatchLines);
    ASSERT_LT(safe, kLines);

    const DbRepair repair = dbRepairAddressStore(nullptr);
    ASSERT_TRUE(repair.repaired());
    const CheckReport report = checkStore(kAddressStore);
    EXPECT_TRUE(report.ok()) << describeReport(report);
    openStore();
    ASSERT_GT(store, 0);
    EXPECT_GE(dbCount(store), safe);
    for (int n = 1; n <= safe; ++n) ASSERT_TRUE(holds(store, n)) << numberedName(n) << " of " << safe << " counted";
}

}  // namespace
