// The repair: every kind of damage the checker names is repaired into a
// sound store holding the same records; the stated rules (backups never
// overwritten, free records in ascending order, equal keys in record order,
// key clashes released, the address layout for an unreadable HEADER
// record); and the repair itself under failing file operations and crashes:
// an interrupted repair leaves a store that does not open, and running it
// again finishes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "book/address.h"
#include "fuzz/memory_files.h"
#include "store/bt.h"
#include "store/check.h"
#include "store/fault_fileops.h"
#include "store/format.h"
#include "store/repair.h"
#include "support.h"
#include "workload.h"

namespace reliability {
namespace {

using Bytes = MemoryFiles::Bytes;
using namespace storefmt;

// After 32 adds, 8 rewrites and 6 deletes: split trees in every index and
// released records in the data file.
constexpr size_t kState = 46;

const std::string kDt = btDataFileName(kBase);
// Indexes 0 to 2 belong to the address store; the tests also ask for names such as 4 and 5 to
// plant index files the store does not have.
std::string nx(int i) { return btIndexFileName(kBase, i); }

// Leaves a closed store that has gone through the first `changes` steps of the script, so that
// models()[changes] describes its content. The files land wherever the file layer in force puts
// them, so a test sets up its MemoryFiles or temporary directory first. A failed ASSERT in here
// only leaves this helper, not the calling test.
void buildState(size_t changes) {
    createStore();
    const int store = btOpen(kBase);
    ASSERT_GT(store, 0);
    for (size_t i = 0; i < changes; ++i) {
        ASSERT_EQ(runOp(store, script()[i]), 1) << btErrorText();
        ASSERT_EQ(btSync(store), 1);
    }
    ASSERT_EQ(btClose(store), 1);
}

::testing::AssertionResult opensWith(const Model& model) {
    const int store = btOpen(kBase);
    // btOpen gives a positive handle on success; zero or less means that the store did not open,
    // and there is nothing to close.
    if (store <= 0) return ::testing::AssertionFailure() << "btOpen: " << btErrorText();
    ::testing::AssertionResult same = sameContent(store, model, false);
    // Closed whether or not the content matched, since a handle left open would disturb the repair
    // or the open-file checks that follow.
    btClose(store);
    return same;
}

::testing::AssertionResult repairsTo(const Model& model) {
    // The common yardstick of these tests, in three steps: the repair must report success, the
    // checker must find nothing left, and the store must open with the records of the model. A
    // repair that loses a record but leaves tidy files passes the first two and fails at the last.
    const RepairResult r = repairStore(kBase, kAddressRepairLayout);
    if (r.status != RepairStatus::Repaired)
        return ::testing::AssertionFailure() << "repair: " << r.failedFile << ": " << r.detail;
    const CheckReport after = checkStore(kBase);
    if (!after.ok()) return ::testing::AssertionFailure() << "after the repair:\n" << describeReport(after);
    return opensWith(model);
}

// One piece of damage can bring several faults with it, so the tests ask whether the expected kind
// is among them, not whether it stands alone.
bool hasFault(const CheckReport& report, CheckFaultKind kind) {
    for (const CheckFault& f : report.faults)
        if (f.kind == kind) return true;
    return false;
}

// Index nodes of a file image.
struct IndexImage {
    // A reference to the live file, so writes through node() and entry() damage the store itself.
    // The pointers they return hold only until the image is resized.
    Bytes& bytes;
    int itemSize;
    int recordLength() const { return nodeRecordLength(itemSize); }
    // The division drops an incomplete node at the end. The image must be at least kHeaderSize
    // long, because the subtraction is unsigned and would wrap around for a shorter one.
    std::int32_t nodes() const { return static_cast<std::int32_t>((bytes.size() - kHeaderSize) / recordLength()); }
    // Nodes are numbered from 1: node 1 starts right behind the header, node 3 two record lengths
    // further on. Number 0 stands for no node and must not be passed.
    std::uint8_t* node(std::int32_t n) { return bytes.data() + kHeaderSize + (n - 1) * recordLength(); }
    // Entries, unlike nodes, are counted from 0.
    std::uint8_t* entry(std::int32_t n, int i) { return node(n) + entryOffset(itemSize, i); }
    // A leaf of the tree with at least `entries` entries.
    std::int32_t leaf(int entries) {
        // The first byte of a node is its number of entries. A zero in the three bytes after it
        // means no child, hence a leaf, and the first entry must carry a record number, which
        // stands three bytes behind its item. The result 0 can't be mistaken for a node, and the
        // callers assert against it.
        for (std::int32_t n = 1; n <= nodes(); ++n)
            if (node(n)[0] >= entries && getBe24(node(n) + 1) == 0 && getBe24(entry(n, 0) + itemSize + 3) != 0)
                return n;
        return 0;
    }
};

// The members are public because the damage functions in the table below are plain lambdas outside
// the class and reach the files through a reference to the fixture.
class RepairOfDamage : public ::testing::Test {
public:
    void SetUp() override {
        buildState(kState);
        baseline_ = files_.snapshot();
        // Proves that the store is sound before anything is damaged, so that a later fault comes
        // from the damage. It also stops the test if buildState gave up early.
        ASSERT_TRUE(checkStore(kBase).ok());
    }
    // The file must exist, as the pointer is used unchecked; a test that expects a file to be
    // absent asks files_.get itself and compares with null.
    Bytes& file(const std::string& name) { return *files_.get(name); }
    // The item is the key with its 24-bit sequence number. For index 1, the postcode, that is 8 +
    // 3 = 11 bytes. A wrong size here would shift every entry address in the node.
    IndexImage index(int i) { return {file(nx(i)), i == 0 ? 45 : i == 1 ? 11 : 42}; }
    const Model& model() const { return models()[kState]; }

    // As a member it exists before SetUp runs, so the store is built in memory and each test
    // starts with files of its own.
    MemoryFiles files_;
    std::map<std::string, Bytes> baseline_;
};

// One row of the damage table. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores. `expected` is a fault the checker must report once
// `apply` has changed the files.
struct Damage {
    const char* name;
    CheckFaultKind expected;
    std::function<void(RepairOfDamage&)> apply;
};

class EveryDamage : public RepairOfDamage, public ::testing::WithParamInterface<Damage> {};

// Found by GoogleTest through the namespace of Damage; without it a failing test would print the
// raw bytes of the struct.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

TEST_P(EveryDamage, IsFoundAndRepairedIntoTheSameRecords) {
    // An ASSERT that fails inside the damage function ends only that function; the test goes on
    // and reports the failure at its end.
    GetParam().apply(*this);
    const CheckReport before = checkStore(kBase);
    EXPECT_TRUE(hasFault(before, GetParam().expected)) << describeReport(before);
    // Taken after the damage and before the repair, so it is the damaged state, not the sound one,
    // that the backups are compared with. A stray index file is part of it and needs a backup too.
    const std::map<std::string, Bytes> damaged = files_.snapshot();
    EXPECT_TRUE(repairsTo(model()));
    // Every file of the damaged store is kept, byte for byte.
    for (const auto& [name, bytes] : damaged) {
        const Bytes* backup = files_.get(name + ".bak");
        ASSERT_NE(backup, nullptr) << name;
        EXPECT_EQ(*backup, bytes) << name;
    }
}

// The functions work on the files of a closed store, so the next btOpen, check or repair sees the
// damage. A new row becomes a new test by itself.
const Damage kDamages[] = {
    {"DirtyIndex", CheckFaultKind::DirtyFile, [](RepairOfDamage& t) { putLe16(t.file(nx(1)).data() + kHdrDirty, 1); }},
    {"DirtyData", CheckFaultKind::DirtyFile, [](RepairOfDamage& t) { putLe16(t.file(kDt).data() + kHdrDirty, 1); }},
    {"KeyCountOutOfStep", CheckFaultKind::KeyCountWrong,
     [](RepairOfDamage& t) { putLe32(t.file(nx(0)).data() + kHdrKeyCount, 31); }},
    {"RecordsInUseOutOfStep", CheckFaultKind::BadHeader,
     [](RepairOfDamage& t) { putLe32(t.file(kDt).data() + kHdrInUse, 20); }},
    {"FreeListLoops", CheckFaultKind::FreeListBroken,
     [](RepairOfDamage& t) {
         Bytes& dt = t.file(kDt);
         // The file header holds the number of the first free record, and each free record starts
         // with the number of the next. Writing the first one's own number into it makes the list
         // circle on that record for ever. The state must contain a deletion, or there would be no
         // free record to use.
         const std::int32_t head = getLe32(dt.data() + kHdrFirstFree);
         ASSERT_GT(head, 0);
         putLe32(dt.data() + kHeaderSize + (head - 1) * kAddressRecordSize, head);
     }},
    {"FreeListIntoARecord", CheckFaultKind::FreeListBroken,
     [](RepairOfDamage& t) { putLe32(t.file(kDt).data() + kHdrFirstFree, 3); }},
    {"NodeOutOfOrder", CheckFaultKind::KeyOrder,
     [](RepairOfDamage& t) {
         IndexImage ix = t.index(2);
         const std::int32_t n = ix.leaf(8);
         ASSERT_GT(n, 0);
         // The distance from entry 0 to entry 1 is the length of one entry. Swapping entries 0 and
         // 7 whole keeps the count and every record number valid, so that only the order is wrong;
         // this is why the leaf needs at least 8 entries.
         std::vector<std::uint8_t> first(ix.entry(n, 0), ix.entry(n, 1));
         std::memcpy(ix.entry(n, 0), ix.entry(n, 7), first.size());
         std::memcpy(ix.entry(n, 7), first.data(), first.size());
     }},
    {"EntryWithoutRecord", CheckFaultKind::BadRecordNumber,
     [](RepairOfDamage& t) {
         IndexImage ix = t.index(0);
         const std::int32_t n = ix.leaf(7);
         ASSERT_GT(n, 0);
         // The entry now names the first free record: a number inside the file, but with no record
         // behind it. The record it named before loses its entry in this index.
         putBe24(ix.entry(n, 2) + ix.itemSize + 3, getLe32(t.file(kDt).data() + kHdrFirstFree));
     }},
    {"RecordMissingFromIndex", CheckFaultKind::RecordMissing,
     [](RepairOfDamage& t) {
         IndexImage ix = t.index(1);
         const std::int32_t n = ix.leaf(8);
         ASSERT_GT(n, 0);
         // Lowering the count cuts off the last entry of the leaf. The key count in the header
         // goes down with it, so the two still agree and the loss shows only by comparing the
         // index with the data file.
         --ix.node(n)[0];
         putLe32(ix.bytes.data() + kHdrKeyCount, getLe32(ix.bytes.data() + kHdrKeyCount) - 1);
     }},
    {"GarbageNode", CheckFaultKind::BadNode,
     [](RepairOfDamage& t) {
         IndexImage ix = t.index(0);
         const std::int32_t root = getLe32(ix.bytes.data() + kHdrRoot);
         // The first byte written is 0 * 7 + 200 = 200, so the root claims 200 entries; its child
         // and record numbers are equally meaningless. As every search starts at the root, the
         // whole tree is lost.
         for (int i = 0; i < ix.recordLength(); ++i) ix.node(root)[i] = static_cast<std::uint8_t>(i * 7 + 200);
     }},
    {"IndexFileMissing", CheckFaultKind::MissingFile, [](RepairOfDamage& t) { t.files_.remove(nx(2)); }},
    {"IndexFileEmpty", CheckFaultKind::ShortFile, [](RepairOfDamage& t) { t.file(nx(1)).clear(); }},
    {"IndexFilesAllMissing", CheckFaultKind::MissingFile,
     [](RepairOfDamage& t) {
         for (int i = 0; i < 3; ++i) t.files_.remove(nx(i));
     }},
    {"StrayIndexFile", CheckFaultKind::StrayIndexFile,
     [](RepairOfDamage& t) { t.files_.put(nx(5), t.baseline_.at(nx(0))); }},
    {"AppendCutShort", CheckFaultKind::PartialRecord,
     [](RepairOfDamage& t) {
         Bytes& dt = t.file(kDt);
         // The tail must not come to a whole number of records, or the checker would see further
         // records instead of a partial one.
         dt.insert(dt.end(), 300, 0x41);
     }},
    {"HeaderRecordUnreadable", CheckFaultKind::BadHeaderRecord,
     [](RepairOfDamage& t) { std::memset(t.file(kDt).data() + kHeaderSize, 0, kAddressRecordSize); }},
    {"DataHeaderUnreadable", CheckFaultKind::BadHeader,
     [](RepairOfDamage& t) {
         // The damage ends where the file header ends; the HEADER record behind it stays readable.
         // The case where both are lost has a test of its own below.
         for (int i = 0; i < kHeaderSize; ++i) t.file(kDt)[static_cast<size_t>(i)] = 0xEE;
     }},
};

INSTANTIATE_TEST_SUITE_P(Damages, EveryDamage, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// ---- the stated rules ------------------------------------------------------

class RepairRules : public RepairOfDamage {};

TEST_F(RepairRules, BackupsAreNeverOverwritten) {
    putLe16(file(kDt).data() + kHdrDirty, 1);
    // Only one of the names with the suffix .bak is taken, and not that of the file marked dirty.
    // The repair still moves the whole set to the next suffix, so that all backups of one run
    // share it.
    files_.put(nx(2) + ".bak", Bytes{1, 2, 3});
    const RepairResult first = repairStore(kBase, kAddressRepairLayout);
    ASSERT_EQ(first.status, RepairStatus::Repaired);
    EXPECT_EQ(first.backupSuffix, ".bak1");  // one name of the set was taken
    EXPECT_EQ(*files_.get(nx(2) + ".bak"), (Bytes{1, 2, 3}));
    // The data file and the three index files, including those that had no damage.
    EXPECT_EQ(first.backups.size(), 4u);

    // The first repair left the store sound, so it is damaged anew. By now .bak and .bak1 are both
    // in use, and the second run has to take .bak2.
    putLe16(file(nx(0)).data() + kHdrDirty, 1);
    const Bytes damaged = *files_.get(nx(0));
    const RepairResult second = repairStore(kBase, kAddressRepairLayout);
    ASSERT_EQ(second.status, RepairStatus::Repaired);
    EXPECT_EQ(second.backupSuffix, ".bak2");
    EXPECT_EQ(*files_.get(nx(0) + ".bak2"), damaged);
    EXPECT_TRUE(opensWith(model()));
}

// A store left dirty in any of its files is told apart from a sound one;
// its repair shows each stage in order, each from 0 to its total (records
// read, bytes backed up, records indexed), and leaves it clean.
TEST_F(RepairRules, ADirtyStoreIsToldAndItsRepairShowsEachStageFromNothingToItsTotal) {
    EXPECT_FALSE(storeLeftDirty(kBase));
    // One file at a time is marked and then cleared again, so each answer rests on that file
    // alone. The data file and an index stand for the two kinds.
    for (const std::string& name : {kDt, nx(1)}) {
        putLe16(file(name).data() + kHdrDirty, 1);
        EXPECT_TRUE(storeLeftDirty(kBase)) << name;
        putLe16(file(name).data() + kHdrDirty, 0);
    }
    files_.put(nx(2), Bytes(10, 0));  // too short for a header: damaged, not dirty
    EXPECT_FALSE(storeLeftDirty(kBase));
    files_.put(nx(2), baseline_.at(nx(2)));
    putLe16(file(kDt).data() + kHdrDirty, 1);
    ASSERT_TRUE(storeLeftDirty(kBase));

    struct Report {
        RepairStage stage;
        std::int64_t done, total;
    };
    // Keeps the reports in the order they arrive; the checks below depend on that order.
    struct Recorder final : RepairProgress {
        std::vector<Report> reports;
        void advanced(RepairStage stage, std::int64_t done, std::int64_t total) override {
            reports.push_back({stage, done, total});
        }
    } recorder;
    // Summed before the repair, while the store's own files are the only ones there; afterwards
    // the backups would be counted as well.
    std::int64_t bytes = 0;
    for (const auto& [name, content] : files_.snapshot()) bytes += static_cast<std::int64_t>(content.size());
    const std::int64_t records = static_cast<std::int64_t>((file(kDt).size() - kHeaderSize) / kAddressRecordSize);
    const RepairResult r = repairStore(kBase, kAddressRepairLayout, &recorder);
    ASSERT_EQ(r.status, RepairStatus::Repaired);
    EXPECT_FALSE(storeLeftDirty(kBase));
    EXPECT_TRUE(opensWith(model()));

    // Record 1 of the data file is the HEADER record and is not counted as read, hence records -
    // 1. The last total comes from the result, because the number of records indexed is known only
    // after the repair.
    const std::vector<std::pair<RepairStage, std::int64_t>> stages = {
        {RepairStage::Reading, records - 1}, {RepairStage::Backups, bytes}, {RepairStage::Indexes, r.records}};
    // Runs through all the reports once, across the stages. A stage that is missing, out of turn
    // or reported again later breaks the match, either inside the loop or at the final comparison.
    std::size_t at = 0;
    for (const auto& [stage, total] : stages) {
        SCOPED_TRACE(int(stage));
        ASSERT_LT(at, recorder.reports.size());
        EXPECT_EQ(recorder.reports[at].done, 0);
        // Below any valid report, so that the first one, which must be 0, passes the comparison.
        // After that the value may stand still but not fall.
        std::int64_t last = -1;
        for (; at < recorder.reports.size() && recorder.reports[at].stage == stage; ++at) {
            EXPECT_EQ(recorder.reports[at].total, total);
            EXPECT_GE(recorder.reports[at].done, last);
            last = recorder.reports[at].done;
        }
        EXPECT_EQ(last, total);
    }
    EXPECT_EQ(at, recorder.reports.size());
}

TEST_F(RepairRules, FreeRecordsAreChainedInAscendingOrder) {
    putLe16(file(kDt).data() + kHdrDirty, 1);
    const RepairResult r = repairStore(kBase, kAddressRepairLayout);
    ASSERT_EQ(r.status, RepairStatus::Repaired);
    const Bytes& dt = *files_.get(kDt);
    const std::int32_t records = static_cast<std::int32_t>((dt.size() - kHeaderSize) / kAddressRecordSize);
    std::vector<std::int32_t> chain;
    // Follows the chain from the file header through the first four bytes of each free record
    // until a 0 ends it. The bound on the length is far above the number of records and serves
    // only to end the walk if the chain runs in a circle.
    for (std::int32_t n = getLe32(dt.data() + kHdrFirstFree); n != 0 && chain.size() <= dt.size();
         n = getLe32(dt.data() + kHeaderSize + (n - 1) * kAddressRecordSize))
        chain.push_back(n);
    ASSERT_EQ(chain.size(), 6u);  // the six deletes
    EXPECT_TRUE(std::is_sorted(chain.begin(), chain.end()));
    EXPECT_EQ(static_cast<std::int32_t>(r.freeRecords), 6);
    // The count of records in use includes the HEADER record: every record in the file except the
    // six free ones.
    EXPECT_EQ(getLe32(dt.data() + kHdrInUse), records - 6);
    // The lowest free record is reused first.
    const int store = btOpen(kBase);
    ASSERT_GT(store, 0);
    ASSERT_EQ(btAdd(store, &script()[60].record), 1);
    EXPECT_EQ(btCurrent(store, nullptr), chain.front());
    btClose(store);
}

TEST_F(RepairRules, EqualKeysStandInRecordOrder) {
    putLe16(file(nx(1)).data() + kHdrDirty, 1);
    ASSERT_EQ(repairStore(kBase, kAddressRepairLayout).status, RepairStatus::Repaired);
    const int store = btOpen(kBase);
    ASSERT_GT(store, 0);
    ASSERT_EQ(btSelect(store, 1), 0);
    AddressRecord r;
    std::string previousKey;
    std::int32_t previousRecord = 0;
    int groups = 0;
    // Walks the postcode index from its start. Within a run of equal postcodes the record numbers
    // must rise; a new postcode opens a new group.
    for (int rc = btStart(store, &r); rc == 1;) {
        const std::string key = keyText(r, {171, 8});
        const std::int32_t n = btCurrent(store, nullptr);
        // The test of `groups` matters for the first record: previousKey starts out empty, so an
        // empty first postcode would look like a repeat and its group would never be counted,
        // giving 4 instead of 5.
        if (groups > 0 && key == previousKey)
            EXPECT_LT(previousRecord, n) << "Plz " << key;
        else
            ++groups;
        previousKey = key;
        previousRecord = n;
        rc = btNext(store, &r);
        // At the end btNext can still return 1 while the status says that no further record came.
        // Without this exit the last record would be compared with itself.
        if (rc == 1 && btStatus() == -1) break;
    }
    EXPECT_EQ(groups, 5);  // four postcodes and the matchcode list records' empty one
    btClose(store);
}

TEST_F(RepairRules, ARecordZeroAfterItsFirstFourBytesIsFree) {
    // What a deletion leaves when it is cut short after releasing the record.
    const int store = btOpen(kBase);
    ASSERT_GT(store, 0);
    AddressRecord r = models()[kState].records.begin()->second.record;
    ASSERT_EQ(btFind(store, &r), 1);
    const std::int32_t n = btCurrent(store, nullptr);
    int id = 0, version = 0;
    // The model files its records under the id in the note, so the id is needed to take this one
    // out of the expected content.
    ASSERT_EQ(std::sscanf(r.notiz, "Notiz %d/%d", &id, &version), 2);
    btClose(store);
    // The first four bytes keep what the record had there, which is no proper link to a next free
    // record; the zeros after them are what marks it as free. The indexes still have entries for
    // it, and the repair must drop those.
    std::memset(file(kDt).data() + kHeaderSize + (n - 1) * kAddressRecordSize + 4, 0, kAddressRecordSize - 4);

    Model expected = model();
    expected.records.erase(id);
    EXPECT_TRUE(repairsTo(expected));
}

TEST_F(RepairRules, AnUnreadableHeaderRecordOfAnotherLayoutIsNotGuessed) {
    files_.clear();
    // The key list holds pairs of offset and length and ends with -1: here one key, 8 bytes from
    // offset 0. With 40-byte records this store cannot have the address layout that is offered as
    // a fallback.
    constexpr std::int16_t keys[] = {0, 8, -1};
    ASSERT_EQ(btCreate(kBase, 40, keys, 1), 1);
    std::memset(file(kDt).data() + kHeaderSize, 0, 40);
    const std::map<std::string, Bytes> before = files_.snapshot();
    EXPECT_EQ(repairStore(kBase, kAddressRepairLayout).status, RepairStatus::UnknownLayout);
    EXPECT_EQ(files_.snapshot(), before);  // no backup, nothing changed
}

TEST_F(RepairRules, WithoutADataFileNothingIsDone) {
    files_.remove(kDt);
    const std::map<std::string, Bytes> before = files_.snapshot();
    EXPECT_EQ(repairStore(kBase, kAddressRepairLayout).status, RepairStatus::NoDataFile);
    EXPECT_EQ(files_.snapshot(), before);
    // The name is refused when it is empty and when it has 61 characters.
    EXPECT_EQ(repairStore("", kAddressRepairLayout).status, RepairStatus::BadName);
    EXPECT_EQ(repairStore(std::string(61, 'a').c_str(), kAddressRepairLayout).status, RepairStatus::BadName);
}

TEST_F(RepairRules, AnUnreadableHeaderAndHeaderRecordGiveTheAddressLayout) {
    // Wipes the file header and the first 20 bytes of the HEADER record behind it, so neither can
    // tell the layout any more. The address records after them are untouched.
    std::memset(file(kDt).data(), 0xEE, kHeaderSize + 20);
    const RepairResult r = repairStore(kBase, kAddressRepairLayout);
    ASSERT_EQ(r.status, RepairStatus::Repaired);
    EXPECT_TRUE(r.fallbackLayoutAssumed);
    EXPECT_TRUE(r.headerRecordWritten);
    EXPECT_TRUE(checkStore(kBase).ok());
    EXPECT_TRUE(opensWith(model()));
}

TEST_F(RepairRules, AKeyClashInAnIndexWithoutDuplicatesReleasesTheLaterRecord) {
    files_.clear();
    constexpr int kSize = 24;
    // Two keys: the name in bytes 0 to 7 and the number in bytes 8 to 11. The last argument of
    // btCreate is 0, so neither index accepts equal keys.
    constexpr std::int16_t keys[] = {0, 8, 8, 4, -1};
    ASSERT_EQ(btCreate(kBase, kSize, keys, 0), 1);
    const int store = btOpen(kBase);
    ASSERT_GT(store, 0);
    const char* const rows[] = {"Anna    1111id-1", "Bernd   2222id-2", "Clara   3333id-3"};
    for (const char* row : rows) {
        char record[kSize] = {};
        std::memcpy(record, row, std::strlen(row));
        ASSERT_EQ(btAdd(store, record), 1) << btErrorText();
    }
    ASSERT_EQ(btClose(store), 1);
    // Record 4 (Clara) gets Anna's name, as a damaged disk might.
    std::memcpy(file(kDt).data() + kHeaderSize + 3 * kSize, "Anna    ", 8);
    ASSERT_FALSE(checkStore(kBase).ok());

    const RepairResult r = repairStore(kBase, kAddressRepairLayout);
    ASSERT_EQ(r.status, RepairStatus::Repaired);
    // The HEADER record is record 1, so the three rows are records 2, 3 and 4. Anna in record 2
    // comes first and stays. Record 4 goes as a whole, although its number 3333 clashes with
    // nothing, because a record must stand in every index or in none.
    EXPECT_EQ(r.released, (std::vector<std::int32_t>{4}));
    EXPECT_EQ(r.records, 2);
    EXPECT_TRUE(checkStore(kBase).ok());
    // The released record is no longer in the store, so the backup is the place where its bytes
    // can still be found.
    EXPECT_NE(files_.get(kDt + ".bak"), nullptr);
    const int repaired = btOpen(kBase);
    ASSERT_GT(repaired, 0);
    EXPECT_EQ(btCount(repaired), 2);
    btClose(repaired);
}

// ---- the repair under failing file operations --------------------------------

// Dirty data file, an append cut short and a stray index file: the repair
// takes every step.
void damageForRepair(MemoryFiles& files) {
    putLe16(files.get(kDt)->data() + kHdrDirty, 1);
    files.get(kDt)->insert(files.get(kDt)->end(), 100, 0x42);
    files.put(nx(4), *files.get(nx(0)));
}

// Runs once for each kind of file operation. Within a run, every single call of that kind that the
// repair makes is failed in turn.
class RepairUnderFaults : public ::testing::TestWithParam<FileOp> {};

TEST_P(RepairUnderFaults, AFailedRepairLeavesAStoreThatDoesNotOpenAndRunsAgain) {
    MemoryFiles files;
    buildState(kState);
    damageForRepair(files);
    const std::map<std::string, Bytes> damaged = files.snapshot();
    // Set up after the store is built and damaged, so that the count below covers the repair
    // alone.
    FaultyFiles faulty;
    ASSERT_EQ(repairStore(kBase, kAddressRepairLayout).status, RepairStatus::Repaired);
    const long calls = faulty.calls(GetParam());

    for (long n = 1; n <= calls; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls));
        // Puts back the damaged files, so that each round meets the same sequence of calls and
        // call n is the same step as in the counting run.
        files.restore(damaged);
        faulty.arm({GetParam(), n});
        const RepairResult r = repairStore(kBase, kAddressRepairLayout);
        // Switched off before the checks, because they use the same file layer and must not run
        // into the planned failure.
        faulty.disarm();
        ASSERT_TRUE(noFileOpen());
        ASSERT_EQ(files.openHandles(), 0);
        // Some failures may be ones the repair can do without. It may then report success, but
        // only with a store that is really sound; any other result must leave the store locked.
        if (r.status == RepairStatus::Repaired) {
            ASSERT_TRUE(checkStore(kBase).ok()) << describeReport(checkStore(kBase));
        } else {
            const int store = btOpen(kBase);
            if (store > 0) btClose(store);
            EXPECT_LE(store, 0) << "a store opens after a failed repair (" << r.detail << ")";
        }
        // Starts from whatever the failed run left behind, including backups it had already made.
        EXPECT_TRUE(repairsTo(models()[kState])) << "after " << r.failedFile << ": " << r.detail;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RepairUnderFaults,
                         ::testing::Values(FileOp::Open, FileOp::Create, FileOp::Read, FileOp::Write, FileOp::Seek,
                                           FileOp::Close, FileOp::Remove, FileOp::Size, FileOp::Sync,
                                           FileOp::Inspect, FileOp::SyncDir),
                         [](const ::testing::TestParamInfo<FileOp>& info) { return std::string(fileOpName(info.param)); });

std::map<std::string, Bytes> filesIn(const fs::path& dir) {
    std::map<std::string, Bytes> files;
    // Filed under the bare file name, which is how the crash test writes the files back.
    for (const auto& entry : fs::directory_iterator(dir)) files[entry.path().filename()] = readFile(entry.path());
    return files;
}

TEST(RepairCrash, AtEveryWriteTheStoreStaysLockedAndASecondRepairFinishes) {
    // Real files instead of MemoryFiles: the child process has its own copy of memory, so what it
    // changed there would be gone when it ends, while files on disk remain for the parent to
    // inspect.
    TempDir dir;
    NoSyncFiles noSync;
    buildState(kState);
    Bytes dt = readFile(kDt);
    putLe16(dt.data() + kHdrDirty, 1);
    dt.insert(dt.end(), 100, 0x42);
    writeFile(kDt, dt);
    writeFile(nx(4), readFile(nx(0)));
    const std::map<std::string, Bytes> damaged = filesIn(dir.path());
    long writes = 0;
    {
        // Lives only in this block, so the repairs that the parent runs later do not go through
        // it.
        FaultyFiles counting;
        ASSERT_EQ(repairStore(kBase, kAddressRepairLayout).status, RepairStatus::Repaired);
        writes = counting.calls(FileOp::Write);
    }
    ASSERT_GT(writes, 0);
    for (long n = 1; n <= writes; ++n) {
        SCOPED_TRACE("crash at write " + std::to_string(n) + " of " + std::to_string(writes));
        dir.empty();
        for (const auto& [name, bytes] : damaged) writeFile(name, bytes);
        // Output still waiting in a stdio buffer would be copied into the child by fork and could
        // then appear twice.
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            FaultyFiles files;
            // Ends the child at write n with exit code 86, a value that tells the planned crash
            // from a normal end.
            files.arm({FileOp::Write, n, FaultAction::Crash, 0, 86});
            repairStore(kBase, kAddressRepairLayout);
            // Reached only if the crash did not happen; the 0 then fails the check in the parent.
            // _exit leaves at once, so the child neither runs the parent's exit handlers nor goes
            // on with the tests.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 86);
        const int store = btOpen(kBase);
        if (store > 0) btClose(store);
        EXPECT_LE(store, 0) << "an interrupted repair left a store that opens";
        EXPECT_TRUE(repairsTo(models()[kState]));
        ASSERT_TRUE(noFileOpen());
    }
    std::printf("[ figures  ] repair of a damaged store: %ld writes, a crash at each, then a second repair\n", writes);
}

// ---- the sequence numbers of equal keys ---------------------------------------

AddressRecord person(const char* name, int id) {
    // Fields not set below stay zero. All persons therefore share an empty postcode and the
    // matchcode "M", and only the name can differ, so each further person needs a sequence number
    // in at least two indexes.
    AddressRecord r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    std::snprintf(r.matchcode, sizeof r.matchcode, "M");
    std::snprintf(r.notiz, sizeof r.notiz, "%d", id);
    // The name key: the surname filled with blanks to 20, no first name.
    std::memset(r.nameKey, ' ', 40);
    std::memcpy(r.nameKey, name, std::strlen(name));
    return r;
}

int add(int store, const char* name, int id) {
    const AddressRecord r = person(name, id);
    return btAdd(store, &r);
}

// The notes (ids) of the records in name-index order.
std::vector<int> idsInNameOrder() {
    std::vector<int> ids;
    const int store = btOpen(kBase);
    // A store that does not open gives an empty list, which fails the comparison in the test.
    if (store <= 0) return ids;
    AddressRecord r{};
    // The store is freshly opened and no index is chosen, so the walk follows the index that is
    // current by default.
    for (int status = btStart(store, &r); status == 1;) {
        ids.push_back(std::atoi(r.notiz));
        status = btNext(store, &r);
        if (btStatus() == kBtEndReached) break;
    }
    btClose(store);
    return ids;
}

// An index with equal keys numbers them with a 24-bit suffix. The add that
// would need a number beyond 16,777,215 fails and changes nothing (a wrapped
// number would sort it before its equals); the repair numbers anew from 1.
TEST(SequenceNumbers, NeverWrapAndTheRepairRenumbersThemFromOne) {
    MemoryFiles files;
    createStore();
    int store = btOpen(kBase);
    ASSERT_GT(store, 0);
    for (int id = 1; id <= 3; ++id) ASSERT_EQ(add(store, "Gleich", id), 1) << btErrorText();
    ASSERT_EQ(btClose(store), 1);
    // Sets the last number handed out to 16,777,214 in all three indexes while the store is
    // closed, so one more add reaches the limit without millions of records.
    for (int i = 0; i < 3; ++i)
        putLe32(files.get(btIndexFileName(kBase, i))->data() + kHdrLastSequence, kMaxRecordNumber - 1);

    store = btOpen(kBase);
    ASSERT_GT(store, 0);
    ASSERT_EQ(add(store, "Gleich", 4), 1) << "the last number, 16,777,215, is still handed out";
    ASSERT_EQ(btSync(store), 1);
    EXPECT_EQ(add(store, "Gleich", 5), -1);
    EXPECT_NE(std::string(btErrorText()).find("sequence numbers used up"), std::string::npos) << btErrorText();
    EXPECT_EQ(add(store, "Anders", 6), -1) << "its matchcode equals the others'";
    // Three records from the start and the one that took the last number; neither refused add has
    // left a trace.
    EXPECT_EQ(btCount(store), 4);
    ASSERT_EQ(btClose(store), 1);
    EXPECT_EQ(idsInNameOrder(), (std::vector<int>{1, 2, 3, 4})) << "equal keys keep the order they came in";

    // The refused adds left the store sound: the counters are all it lacks.
    const CheckReport report = checkStore(kBase);
    // One fault for each index, as the records have equal keys in all three.
    ASSERT_EQ(report.faults.size(), 3u) << describeReport(report);
    for (const CheckFault& fault : report.faults)
        EXPECT_EQ(fault.kind, CheckFaultKind::SequenceUsedUp) << describeReport(report);
    ASSERT_EQ(repairStore(kBase, kAddressRepairLayout).status, RepairStatus::Repaired);
    EXPECT_TRUE(checkStore(kBase).ok()) << describeReport(checkStore(kBase));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(getLe32(files.get(btIndexFileName(kBase, i))->data() + kHdrLastSequence), 3)
            << "index " << i << ": four equal keys take suffixes 0 to 3";

    store = btOpen(kBase);
    ASSERT_GT(store, 0);
    // The same add that was refused before the repair now succeeds, and the order check below
    // shows it behind its equals.
    EXPECT_EQ(add(store, "Gleich", 5), 1) << btErrorText();
    ASSERT_EQ(btClose(store), 1);
    EXPECT_EQ(idsInNameOrder(), (std::vector<int>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace reliability
