// Power cuts at every point of the scripted workload: the file layer records
// every write and sync per file while the script's record changes run, each
// followed by btSync, or by btCommit in runs that btSettle ends now and then,
// then the store is closed. At every point between two recorded calls, the
// images that a cut could leave are built (pending writes lost, applied in
// another order, one torn) and each must either open consistent with every
// change whose btSync or btCommit had returned (and the change
// under way wholly or not at all), or be refused, and after the repair hold
// every completed change (the change under way may then be anywhere between
// before and after, a torn record included).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "fuzz/memory_files.h"
#include "store/bt.h"
#include "store/check.h"
#include "store/power_cut.h"
#include "store/repair.h"
#include "support.h"
#include "workload.h"

namespace reliability {
namespace {

// Every change of the script, the index administration's files created
// and renamed among them.
std::size_t recordChanges() { return script().size(); }

std::uint64_t hashImage(const FileImages& files) {
    std::uint64_t h = 1469598103934665603ull;
    for (const auto& [path, bytes] : files) {
        for (char c : path) h = (h ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
        for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
        h = (h ^ 0xFF) * 1099511628211ull;
    }
    return h;
}

// Every record of the store, by a walk of index 0.
std::vector<AddressRecord> storedRecords(int store) {
    std::vector<AddressRecord> records;
    if (btSelect(store, 0) == -1) return records;
    AddressRecord r;
    int rc = btStart(store, &r);
    while (rc == 1 && records.size() < 1000) {
        records.push_back(r);
        if (btStatus() == -1) break;
        rc = btNext(store, &r);
        if (rc == 1 && btStatus() == -1) break;
    }
    return records;
}

// After a repair with the change under way torn: every record of `before`
// but the one the change touches is there unchanged, and at most one more.
::testing::AssertionResult completedChangesThere(int store, const Model& before, int touched) {
    std::vector<AddressRecord> records = storedRecords(store);
    std::size_t strangers = 0;
    std::set<int> seen;
    for (const AddressRecord& r : records) {
        const int id = recordId(r);
        const auto it = before.records.find(id);
        if (id != touched && it != before.records.end() && std::memcmp(&it->second.record, &r, sizeof r) == 0 &&
            seen.insert(id).second)
            continue;
        ++strangers;
    }
    for (const auto& [id, e] : before.records)
        if (id != touched && seen.count(id) == 0)
            return ::testing::AssertionFailure() << "record " << id << " of a completed change is missing";
    if (strangers > 1) return ::testing::AssertionFailure() << strangers << " records beside the completed changes";
    return ::testing::AssertionSuccess();
}

struct Tally {
    long images = 0, opened = 0, repaired = 0, failures = 0;
    std::string first;
    void failure(const std::string& where, const std::string& why) {
        if (failures++ < 5) first += "\n  " + where + ": " + why;
    }
};

// One image: opens consistent, or is refused and repaired with every
// completed change.
void judge(MemoryFiles& files, const CutImage& image, int completed, Tally& tally, const std::string& where) {
    files.restore(image.files);
    ++tally.images;
    const std::size_t changes = recordChanges();
    std::vector<const Model*> candidates{&models()[static_cast<std::size_t>(completed)]};
    if (static_cast<std::size_t>(completed) < changes)
        candidates.push_back(&models()[static_cast<std::size_t>(completed) + 1]);
    const CheckReport report = checkStore(kBase);
    const int store = btOpen(kBase);
    if (store > 0) {
        ++tally.opened;
        const ::testing::AssertionResult same = matchesOneOf(store, candidates, true);
        btClose(store);
        if (!report.ok()) return tally.failure(where, "opens although the checker finds\n" + describeReport(report));
        if (!same) return tally.failure(where, std::string("opens out of step: ") + same.message());
        return;
    }
    const RepairResult r = repairStore(kBase, kAddressRepairLayout);
    if (r.status != RepairStatus::Repaired) return tally.failure(where, "repair failed: " + r.detail);
    ++tally.repaired;
    const int repaired = btOpen(kBase);
    if (repaired <= 0) return tally.failure(where, std::string("does not open after the repair: ") + btErrorText());
    ::testing::AssertionResult same = matchesOneOf(repaired, candidates, false);
    if (!same && image.torn && static_cast<std::size_t>(completed) < changes)
        same = completedChangesThere(repaired, *candidates[0], script()[static_cast<std::size_t>(completed)].id);
    btClose(repaired);
    if (!same) tally.failure(where, std::string("repaired without a completed change: ") + same.message());
}

// How the script's changes are made to last: each on its own (btSync), or
// in runs of committed changes (btCommit) that a settle ends now and then,
// as an import's batches and the card's idle moments do; the cuts then fall
// inside runs, between commits, in the settles and in the quiet time after.
struct Durability {
    const char* name;
    int (*afterChange)(int store, std::size_t change);
};

const Durability kDurabilities[] = {
    {"btSync", [](int store, std::size_t) { return btSync(store); }},
    {"btCommit, settled after every 9th change",
     [](int store, std::size_t i) {
         const int rc = btCommit(store);
         return rc == 1 && i % 9 == 8 ? btSettle(store) : rc;
     }},
};

void PrintTo(const Durability& d, std::ostream* os) { *os << d.name; }

class PowerCut : public ::testing::TestWithParam<Durability> {};

TEST_P(PowerCut, EveryCutOpensWithEveryCompletedChangeOrIsRepairedWithThem) {
    MemoryFiles files;
    createStore();
    const std::size_t changes = recordChanges();
    ASSERT_GT(changes, 50u);
    PowerCutRecorder* recorder = new PowerCutRecorder(files.snapshot());
    {
        const int store = btOpen(kBase);
        ASSERT_GT(store, 0) << btErrorText();
        for (std::size_t i = 0; i < changes; ++i) {
            ASSERT_EQ(runOp(store, script()[i]), 1) << "change " << i << ": " << btErrorText();
            ASSERT_EQ(GetParam().afterChange(store, i), 1) << btErrorText();
            recorder->changeCompleted();
        }
        ASSERT_EQ(btClose(store), 1) << btErrorText();
    }
    const FileImages end = files.snapshot();
    PowerCutReplay replay(*recorder);
    Tally tally;
    std::set<std::uint64_t> seen;
    long writes = 0, syncs = 0;
    for (const RecordedEvent& e : recorder->events()) {
        if (e.kind == EventKind::Sync) ++syncs;
        if (e.kind == EventKind::Write) ++writes;
    }
    delete recorder;  // the images are judged on the memory files directly
    do {
        const int completed = replay.completed();
        for (const CutImage& image : cutImages(replay, static_cast<std::uint32_t>(replay.point()))) {
            if (!seen.insert(hashImage(image.files)).second) continue;
            judge(files, image, completed, tally,
                  "cut after call " + std::to_string(replay.point()) + " (" + std::to_string(completed) +
                      " changes completed), " + image.what);
        }
    } while (replay.step());
    files.restore(end);
    std::printf("[ figures  ] %zu changes, %ld writes, %ld syncs; %ld distinct images: %ld opened, %ld repaired\n",
                changes, writes, syncs, tally.images, tally.opened, tally.repaired);
    EXPECT_EQ(tally.failures, 0) << tally.failures << " images break the rule; the first:" << tally.first;
}


INSTANTIATE_TEST_SUITE_P(Durabilities, PowerCut, ::testing::ValuesIn(kDurabilities),
                         [](const ::testing::TestParamInfo<Durability>& info) {
                             return info.index == 0 ? std::string("Sync") : std::string("CommitInRuns");
                         });

// What surely lasts once a step has reported success: the recorded work
// replayed to its end, with only what was synced (file contents and
// directory entries) on the disk.
FileImages lastingAfter(const std::function<void()>& work, MemoryFiles& files) {
    PowerCutRecorder* recorder = new PowerCutRecorder(files.snapshot());
    work();
    PowerCutReplay replay(*recorder);
    delete recorder;
    while (replay.step()) {
    }
    return replay.durable();
}

// The number of indexes (btSelect keeps a current record: one is made first).
std::int32_t keysOf(int fd) {
    AddressRecord r;
    if (btStart(fd, &r) != 1) return -1;
    std::int32_t n = 0;
    while (n < 10 && btSelect(fd, n) == 1) ++n;
    btSelect(fd, 0);
    return n;
}

// Creating the store, adding and dropping an index, and the repair create
// and rename files: each such step reports success only once the names
// last, so a power cut right after it finds the store that was reported,
// opening as it is.
TEST(PowerCutSteps, FilesCreatedOrRenamedLastOnceTheStepReportsSuccess) {
    MemoryFiles files;
    FileImages lasting = lastingAfter([] { createStore(); }, files);
    files.restore(lasting);
    int fd = btOpen(kBase);
    ASSERT_GT(fd, 0) << "a cut after btCreate: " << btErrorText();
    EXPECT_EQ(btCount(fd), 0);
    for (std::size_t i = 0; i < 20; ++i) ASSERT_EQ(runOp(fd, script()[i]), 1) << btErrorText();
    ASSERT_EQ(btClose(fd), 1);

    struct Step {
        const char* what;
        std::function<int(int)> change;
        std::int32_t keys;
    };
    const Step steps[] = {
        {"btAddInx", [](int h) { return btAddInx(h, 180, 20, 1); }, 4},
        {"btDelInx of index 1", [](int h) { return btDelInx(h, 1); }, 3},
        {"btDelInx of index 0", [](int h) { return btDelInx(h, 0); }, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        lasting = lastingAfter(
            [&] {
                const int h = btOpen(kBase);
                ASSERT_GT(h, 0) << btErrorText();
                ASSERT_EQ(step.change(h), 1) << btErrorText();
                ASSERT_EQ(btSync(h), 1) << btErrorText();
                ASSERT_EQ(btClose(h), 1) << btErrorText();
            },
            files);
        const FileImages done = files.snapshot();
        files.restore(lasting);
        fd = btOpen(kBase);
        ASSERT_GT(fd, 0) << "a cut after " << step.what << ": " << btErrorText();
        EXPECT_EQ(keysOf(fd), step.keys);
        EXPECT_EQ(btCount(fd), 20);
        btClose(fd);
        EXPECT_TRUE(checkStore(kBase).ok()) << describeReport(checkStore(kBase));
        files.restore(done);
    }

    // The repair of a store left dirty: its backups and rebuilt index files.
    fd = btOpen(kBase);
    ASSERT_GT(fd, 0);
    ASSERT_EQ(runOp(fd, script()[20]), 1);   // a change never flushed: the data file stays dirty
    std::vector<std::uint8_t> dirtyData = *files.get(std::string(kBase) + ".dt");
    btClose(fd);
    files.get(std::string(kBase) + ".dt")->swap(dirtyData);
    ASSERT_LE(btOpen(kBase), 0);
    const std::vector<std::string> before = files.paths();
    lasting = lastingAfter([] { ASSERT_EQ(repairStore(kBase, kAddressRepairLayout).status, RepairStatus::Repaired); },
                           files);
    files.restore(lasting);
    fd = btOpen(kBase);
    ASSERT_GT(fd, 0) << "a cut after the repair: " << btErrorText();
    btClose(fd);
    std::size_t backups = 0;
    for (const std::string& name : files.paths()) backups += name.find(".bak") != std::string::npos;
    EXPECT_EQ(backups, before.size()) << "the backups must last as well";
}

}  // namespace
}  // namespace reliability
