// Power cuts at every point of the scripted workload: the file layer records
// every write and sync per file while the script's record changes run, each
// followed by btSync, then the store is closed. At every point between two
// recorded calls, the images that a cut could leave are built (pending
// writes lost, applied in another order, one torn) and each must either open
// consistent with every change whose btSync had returned (and the change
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

// The record changes of the script: index administration renames files,
// which the model of a power cut does not cover.
std::size_t recordChanges() {
    std::size_t n = 0;
    while (n < script().size() && (script()[n].kind == OpKind::Add || script()[n].kind == OpKind::Rewrite ||
                                   script()[n].kind == OpKind::Delete))
        ++n;
    return n;
}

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

TEST(PowerCut, EveryCutOpensWithEveryCompletedChangeOrIsRepairedWithThem) {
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
            ASSERT_EQ(btSync(store), 1) << btErrorText();
            recorder->changeCompleted();
        }
        ASSERT_EQ(btClose(store), 1) << btErrorText();
    }
    const FileImages end = files.snapshot();
    PowerCutReplay replay(*recorder);
    Tally tally;
    std::set<std::uint64_t> seen;
    long writes = 0, syncs = 0;
    for (const RecordedEvent& e : recorder->events()) (e.sync ? syncs : writes) += 1;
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

}  // namespace
}  // namespace reliability
