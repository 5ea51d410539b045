// The store against an in-memory model: random adds, reads, finds, walks,
// deletes, rewrites, index selections, index additions and drops, closes and
// reopens, with tiny keys so that trees grow deep and duplicates are common.
// After every step the visible state must agree with the model; now and then
// and at the end every file is checked for its invariants.
//
// VELMOR_MODEL_SEED changes the seed, VELMOR_MODEL_STEPS the number of steps.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "store/bt.h"
#include "store/check.h"
#include "store_test_support.h"

using namespace storetest;

namespace {

// Puts a store on disk and a Model in memory through the same random operations and compares them.
// A do-function performs one operation on the store, works out from the model what it must return
// and deliver, and updates the model to match; expectState then compares the record count and the
// current record. Record numbers are predicted as well, so the model has to reuse released numbers
// in the store's order. One generator supplies both the choice of step and its data, so the same
// seed replays the same steps.
constexpr int kSize = 48;  // HEADER has room for 10 descriptors
using Bytes = std::array<std::uint8_t, kSize>;

struct KeyLayout {
    int offset, length;
};

// Key text: the key bytes up to the first NUL; std::string compares as
// unsigned bytes, as the store does.
std::string textOf(const Bytes& b, const KeyLayout& k) {
    std::string t;
    // Bytes behind a NUL do not count: 'a', 0 gives "a", and 0, 'a' gives the empty text, which is
    // still a key with an entry of its own.
    for (int i = 0; i < k.length && b[k.offset + i] != 0; ++i) t += static_cast<char>(b[k.offset + i]);
    return t;
}

// Holds each key twice, sorted in entries and by record number in byRecord. insertKey and
// removeKey change both together; an entry in only one of them would break position and later
// removals.
struct ModelIndex {
    KeyLayout key;
    bool dup;
    // Entries in index order: text, then order of insertion.
    std::set<std::tuple<std::string, std::uint64_t, std::int32_t>> entries;
    std::map<std::int32_t, std::pair<std::string, std::uint64_t>> byRecord;
};

class Model {
public:
    std::map<std::int32_t, Bytes> records;
    std::vector<ModelIndex> indexes;
    std::vector<std::int32_t> freeRecords;  // released data records, newest last
    std::int32_t highest = 1;               // HEADER is record 1
    // 0 means that no record is current.
    std::int32_t current = 0;
    int currentIndex = 0;
    // Shared by all indexes and never reset. The first number given out is 1, so a search for
    // {text, 0, 0} lands before every entry of that text.
    std::uint64_t sequence = 0;

    using It = std::set<std::tuple<std::string, std::uint64_t, std::int32_t>>::iterator;

    // The fresh sequence number puts the entry behind all others of equal text: with ("a", 3, 7)
    // present, record 5 enters as ("a", 9, 5) and follows record 7. The record must have no entry
    // in this index yet, or the old one would stay in entries.
    void insertKey(ModelIndex& ix, std::int32_t r, const Bytes& b) {
        const std::string t = textOf(b, ix.key);
        const std::uint64_t s = ++sequence;
        ix.entries.insert({t, s, r});
        ix.byRecord[r] = {t, s};
    }
    void removeKey(ModelIndex& ix, std::int32_t r) {
        // Copies text and sequence, so they outlive the erasures below; at() throws if the record
        // has no entry here.
        const auto [t, s] = ix.byRecord.at(r);
        ix.entries.erase({t, s, r});
        ix.byRecord.erase(r);
    }
    // Walks the run of entries with text t. `except` lets a record being rewritten ignore its own
    // entry; an add passes 0, which no record has.
    bool holdsText(const ModelIndex& ix, const std::string& t, std::int32_t except) const {
        const auto it = ix.entries.lower_bound({t, 0, 0});
        for (auto i = it; i != ix.entries.end() && std::get<0>(*i) == t; ++i)
            if (std::get<2>(*i) != except) return true;
        return false;
    }
    // The last number released is the first reused: after deleting 4 and then 7, the next adds get
    // 7, then 4, then highest + 1. The very first record is number 2.
    std::int32_t takeRecordNumber() {
        if (freeRecords.empty()) return ++highest;
        const std::int32_t r = freeRecords.back();
        freeRecords.pop_back();
        return r;
    }
    ModelIndex& cur() { return indexes[currentIndex]; }
    // Needs a current record; with current 0 the at() throws.
    It position() { return cur().entries.find(std::tuple_cat(cur().byRecord.at(current), std::tuple(current))); }
    // btFind: the first entry whose text is not below, else the last.
    std::int32_t findGE(const std::string& t) {
        auto& e = cur().entries;
        if (e.empty()) return 0;
        // With texts "a" and "c", "b" finds "c" and "d" falls back to "c". Among duplicates of a
        // text that is present, the oldest is found.
        auto it = e.lower_bound({t, 0, 0});
        if (it == e.end()) --it;
        return std::get<2>(*it);
    }
    std::vector<std::int32_t> order(int i) const {
        std::vector<std::int32_t> out;
        for (const auto& e : indexes[i].entries) out.push_back(std::get<2>(e));
        return out;
    }
    // With three indexes and currentIndex 1 this gives 0, 2, 1. Sequence numbers are compared only
    // within one index, so the order affects which numbers an index gets, not how its entries
    // sort.
    std::vector<int> processingOrder() const {
        std::vector<int> o;
        for (int i = 0; i < static_cast<int>(indexes.size()); ++i)
            if (i != currentIndex) o.push_back(i);
        o.push_back(currentIndex);
        return o;
    }
};

std::uint32_t seedFromEnvironment() {
    const char* s = std::getenv("VELMOR_MODEL_SEED");
    return s != nullptr ? static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10)) : 20240611u;
}

// Depth is measured only at steps divisible by 4000, so a run needs at least that many to meet the
// depth expectation at its end.
int stepsFromEnvironment(int fallback) {
    const char* s = std::getenv("VELMOR_MODEL_STEPS");
    return s != nullptr ? std::atoi(s) : fallback;
}

class ModelTest : public InTempDir, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        seed = seedFromEnvironment() + static_cast<std::uint32_t>(GetParam());
        rng.seed(seed);
        dup = GetParam() == 1;
        // Tiny keys with duplicates; slightly wider ones where keys are unique.
        const std::vector<KeyLayout> layout =
            dup ? std::vector<KeyLayout>{{0, 2}, {2, 1}, {3, 2}} : std::vector<KeyLayout>{{0, 2}, {2, 2}, {4, 2}};
        // Offset and length of each key in turn, closed by -1: the unique layout becomes 0, 2, 2,
        // 2, 4, 2, -1.
        std::vector<std::int16_t> keys;
        for (const KeyLayout& k : layout) {
            keys.push_back(static_cast<std::int16_t>(k.offset));
            keys.push_back(static_cast<std::int16_t>(k.length));
            m.indexes.push_back({k, dup, {}, {}});
        }
        keys.push_back(-1);
        ASSERT_EQ(btCreate("m", kSize, keys.data(), dup ? 1 : 0), 1) << btErrorText();
        store = btOpen("m");
        ASSERT_GT(store, 0);
    }
    void TearDown() override {
        if (store > 0) {
            // EXPECT rather than ASSERT, which would return at once and skip the file check and
            // the base class's TearDown.
            EXPECT_EQ(btClose(store), 1) << btErrorText();
        }
        const CheckReport report = checkStore("m");
        EXPECT_TRUE(report.ok()) << describeReport(report);
        InTempDir::TearDown();
    }

    std::uint8_t keyByte() {
        static const std::uint8_t alphabet[] = {'a', 'b', 'c', 0x84, 0};
        const std::uint32_t n = rng() % 100;
        // 5 in 100 draws give NUL, which shortens a key; the rest spread over the first four
        // bytes, so 7 gives 0x84. That byte sorts above 'c' only if bytes compare as unsigned.
        return n < 5 ? 0 : alphabet[n % 4];
    }
    Bytes randomRecord() {
        Bytes b{};
        // Without duplicates a two-byte key has just 25 possible texts, so clashes are frequent
        // while a unique index remains.
        for (int i = 0; i < 8; ++i) b[i] = dup ? keyByte() : static_cast<std::uint8_t>('a' + rng() % 5);
        const std::uint32_t id = ++ids;
        // Bytes 8 to 11 lie behind every key and hold a number no other record gets, so a wrong
        // record shows in the buffer comparison even when all its keys are equal.
        std::memcpy(b.data() + 8, &id, 4);
        for (int i = 12; i < kSize; ++i) b[i] = static_cast<std::uint8_t>(rng());
        return b;
    }
    Bytes probeFor(const std::string& text) {
        Bytes b{};
        const KeyLayout& k = m.cur().key;
        for (int i = 0; i < k.length && i < static_cast<int>(text.size()); ++i)
            b[k.offset + i] = static_cast<std::uint8_t>(text[i]);
        return b;
    }
    std::string randomText() {
        std::string t;
        // Lengths run from 0 to the full key length. In the unique variant stored keys are always
        // full, so a shorter text must miss in btRead and land on a neighbour in btFind.
        const int length = static_cast<int>(rng() % (m.cur().key.length + 1));
        for (int i = 0; i < length; ++i) {
            const std::uint8_t c = dup ? keyByte() : static_cast<std::uint8_t>('a' + rng() % 5);
            if (c == 0) break;
            t += static_cast<char>(c);
        }
        return t;
    }

    // The visible state after every step.
    void expectState(const char* what) {
        ASSERT_EQ(btCount(store), static_cast<std::int32_t>(m.records.size())) << what << " " << btErrorText();
        Bytes got{};
        const std::int32_t r = btCurrent(store, got.data());
        ASSERT_EQ(r, m.current) << what;
        if (r > 0) {
            ASSERT_EQ(got, m.records.at(r)) << what;
        }
    }
    // A positioning step delivered record `expected` into `buffer`.
    void expectDelivered(int rc, const Bytes& buffer, std::int32_t expected, const char* what) {
        // 0 stands for no record. m.current is left alone here, so a caller that expects it to be
        // cleared does that itself.
        if (expected == 0) {
            ASSERT_EQ(rc, 0) << what << " " << btErrorText();
            return;
        }
        ASSERT_EQ(rc, 1) << what << " " << btErrorText();
        ASSERT_EQ(buffer, m.records.at(expected)) << what;
        m.current = expected;
    }

    void doAdd() {
        const Bytes b = randomRecord();
        const int rc = btAdd(store, b.data());
        // Judged after the call, but from a model that does not hold the new record yet.
        bool clash = false;
        for (const ModelIndex& ix : m.indexes)
            if (!ix.dup && m.holdsText(ix, textOf(b, ix.key), 0)) clash = true;
        if (clash) {
            ASSERT_EQ(rc, 0) << btErrorText();
            return;  // the former current record stays current
        }
        ASSERT_EQ(rc, 1) << btErrorText();
        // Taken only after a success: a refused add must not use up a number, or all later
        // predictions would be off.
        const std::int32_t r = m.takeRecordNumber();
        m.records[r] = b;
        for (int i : m.processingOrder()) m.insertKey(m.indexes[i], r, b);
        m.current = r;
    }
    void doRead() {
        const std::string t = randomText();
        Bytes b = probeFor(t);
        const int rc = btRead(store, b.data());
        const auto& e = m.cur().entries;
        // Sequence 0 makes this the oldest entry of the text. On a miss m.current stays, and
        // expectState checks that the store kept it too.
        const auto it = e.lower_bound({t, 0, 0});
        if (it == e.end() || std::get<0>(*it) != t) {
            ASSERT_EQ(rc, 0) << btErrorText();
            return;
        }
        expectDelivered(rc, b, std::get<2>(*it), "btRead");
    }
    void doFind() {
        const std::string t = randomText();
        Bytes b = probeFor(t);
        const int rc = btFind(store, b.data());
        const std::int32_t expected = m.findGE(t);
        if (expected == 0) m.current = 0;
        expectDelivered(rc, b, expected, "btFind");
    }
    void doWalk() {
        Bytes b{};
        auto& e = m.cur().entries;
        // Even is forward: 0 goes to the start, 1 to the end, 6 steps on, 7 steps back.
        const std::uint32_t kind = rng() % 10;
        const bool forward = kind % 2 == 0;
        std::int32_t expected = 0;
        int status;
        int rc;
        if (kind < 2) {  // to one end
            rc = forward ? btStart(store, b.data()) : btEnd(store, b.data());
            if (!e.empty()) expected = std::get<2>(forward ? *e.begin() : *e.rbegin());
            status = forward ? -2 : -1;
        } else if (m.current == 0) {  // a step without a current record starts at the first
            rc = forward ? btNext(store, b.data()) : btPrev(store, b.data());
            if (!e.empty()) expected = std::get<2>(*e.begin());
            status = -2;
        } else if (forward) {
            rc = btNext(store, b.data());
            auto it = std::next(m.position());
            // A step past the end succeeds and delivers the same record again; only the status, -1
            // here and -2 at the front, tells that nothing moved.
            expected = it == e.end() ? m.current : std::get<2>(*it);
            status = it == e.end() ? -1 : -3;
        } else {
            rc = btPrev(store, b.data());
            auto it = m.position();
            expected = it == e.begin() ? m.current : std::get<2>(*std::prev(it));
            status = it == e.begin() ? -2 : -3;
        }
        expectDelivered(rc, b, expected, "walk");
        ASSERT_EQ(btStatus(), status);
    }
    void doDelete() {
        const int rc = btDelete(store);
        if (m.current == 0) {
            ASSERT_EQ(rc, 0);
            return;
        }
        ASSERT_EQ(rc, 1) << btErrorText();
        const std::int32_t r = m.current;
        // Taken before the record is erased, because the next current record is looked up by it.
        // With records 5 and 8 both under "b", deleting 8 makes 5 current, not the entry after 8.
        const std::string t = textOf(m.records.at(r), m.cur().key);
        for (ModelIndex& ix : m.indexes) m.removeKey(ix, r);
        m.records.erase(r);
        m.freeRecords.push_back(r);
        m.current = m.findGE(t);
    }
    void doWrite() {
        if (m.current == 0) {
            const Bytes b = randomRecord();
            ASSERT_EQ(btWrite(store, b.data()), 0);
            return;
        }
        Bytes b = m.records.at(m.current);
        const Bytes fresh = randomRecord();
        // Each key byte changes one time in three, so some keys survive and others move. The
        // number in bytes 8 to 11 is kept, as it is the same record.
        for (int i = 0; i < 8; ++i)
            if (rng() % 3 == 0) b[i] = fresh[i];
        for (int i = 12; i < kSize; ++i) b[i] = fresh[i];
        const int rc = btWrite(store, b.data());
        const Bytes& old = m.records.at(m.current);
        bool clash = false;
        for (const ModelIndex& ix : m.indexes) {
            const std::string t = textOf(b, ix.key);
            // An unchanged key cannot clash; a changed one does if another record holds its text.
            // The store answers such a rewrite with -1, where a clashing add gives 0.
            if (!ix.dup && t != textOf(old, ix.key) && m.holdsText(ix, t, m.current)) clash = true;
        }
        if (clash) {
            ASSERT_EQ(rc, -1) << btErrorText();
            return;
        }
        ASSERT_EQ(rc, 1) << btErrorText();
        for (int i : m.processingOrder()) {
            ModelIndex& ix = m.indexes[i];
            // An unchanged key keeps its place among its duplicates; a changed one goes behind
            // those of its new text.
            if (textOf(b, ix.key) == textOf(old, ix.key)) continue;
            m.removeKey(ix, m.current);
            m.insertKey(ix, m.current, b);
        }
        // Comes last because `old` refers to this very element, and the loop above still compares
        // against it.
        m.records[m.current] = b;
    }
    void doSelect() {
        const int count = static_cast<int>(m.indexes.size());
        // May equal count, one past the last index; that must be refused and leave the selection
        // as it was.
        const int k = static_cast<int>(rng() % (count + 1));
        const int rc = btSelect(store, k);
        if (k >= count) {
            ASSERT_EQ(rc, 0);
            return;
        }
        m.currentIndex = k;
        ASSERT_EQ(rc, m.current != 0 ? 1 : 0) << btErrorText();
    }
    void doReopen() {
        ASSERT_EQ(btClose(store), 1) << btErrorText();
        store = btOpen("m");
        ASSERT_GT(store, 0) << btErrorText();
        // Only position and selection are reset. freeRecords and highest stay, so the store must
        // reuse the same numbers after reopening.
        m.current = 0;
        m.currentIndex = 0;
    }
    void doAddIndex() {
        if (m.indexes.size() >= 5) return;
        // Offsets 4 to 6 with length 1 or 2 stay within bytes 4 to 7, in front of the record's
        // number.
        const KeyLayout k{static_cast<int>(4 + rng() % 3), static_cast<int>(1 + rng() % 2)};
        const std::int32_t remembered = m.current;
        ASSERT_EQ(btAddInx(store, k.offset, k.length, 0), 1) << btErrorText();
        m.indexes.push_back({k, true, {}, {}});
        // Existing records enter in the order of the selected index, which settles the order of
        // duplicates in the new one.
        for (std::int32_t r : m.order(m.currentIndex)) m.insertKey(m.indexes.back(), r, m.records.at(r));
        m.current = remembered;
    }
    void doDropIndex() {
        if (m.indexes.size() <= 1) return;
        const int k = static_cast<int>(rng() % m.indexes.size());
        ASSERT_EQ(btDelInx(store, k), 1) << btErrorText();
        m.indexes.erase(m.indexes.begin() + k);
        // The selected number stays while it is valid: with three indexes and 1 selected, dropping
        // 0 selects the former index 2. Past the end, selection returns to 0 and no record is
        // current.
        if (m.currentIndex >= static_cast<int>(m.indexes.size())) {
            m.currentIndex = 0;
            m.current = 0;
        }
    }
    // Flushes, checks every file, compares every index's order, reopens.
    void fullCheck() {
        ASSERT_EQ(btSync(store), 1) << btErrorText();
        const CheckReport report = checkStore("m");
        ASSERT_TRUE(report.ok()) << describeReport(report);
        ASSERT_EQ(report.storedRecords, static_cast<std::int32_t>(m.records.size()));
        for (int i = 0; i < static_cast<int>(m.indexes.size()); ++i) {
            m.currentIndex = i;
            btSelect(store, i);
            std::vector<std::int32_t> got;
            Bytes b;
            for (int rc = btStart(store, b.data()); rc == 1; rc = btNext(store, b.data())) {
                // btNext still returns 1 at the end, so without this test the walk would never
                // finish.
                if (!got.empty() && btStatus() == -1) break;
                got.push_back(btCurrent(store, nullptr));
            }
            ASSERT_EQ(got, m.order(i)) << "index " << i;
        }
        // The walks moved the store's position without the model; reopening brings both back to
        // index 0 with no current record.
        doReopen();
    }

    Model m;
    std::mt19937 rng;
    std::uint32_t seed = 0;
    std::uint32_t ids = 0;
    bool dup = true;
    int store = 0;
};

TEST_P(ModelTest, RandomOperationsAgreeWithTheModel) {
    // Unique keys mostly add the refusals of clashing keys: fewer steps.
    const int steps = stepsFromEnvironment(dup ? 20000 : 8000);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VELMOR_MODEL_SEED)");
    int deepest = 0;
    for (int step = 1; step <= steps; ++step) {
        // Adds take 30 percent and deletes 14, so a store that accepts duplicates grows.
        const std::uint32_t dice = rng() % 1000;
        const char* what;
        if (dice < 300) {
            what = "add";
            doAdd();
        } else if (dice < 400) {
            what = "read";
            doRead();
        } else if (dice < 480) {
            what = "find";
            doFind();
        } else if (dice < 680) {
            what = "walk";
            doWalk();
        } else if (dice < 820) {
            what = "delete";
            doDelete();
        } else if (dice < 920) {
            what = "write";
            doWrite();
        } else if (dice < 985) {
            what = "select";
            doSelect();
        } else if (dice < 992) {
            what = "reopen";
            doReopen();
        } else if (dice < 996) {
            what = "add index";
            doAddIndex();
        } else {
            what = "drop index";
            doDropIndex();
        }
        // An ASSERT leaves only the function it stands in, so the loop must look for the failure
        // itself before going on with a model that no longer matches.
        if (HasFatalFailure()) {
            ADD_FAILURE() << "step " << step << " (" << what << ")";
            return;
        }
        expectState(what);
        if (HasFatalFailure()) {
            ADD_FAILURE() << "step " << step << " (" << what << ")";
            return;
        }
        if (step % 4000 == 0) {
            fullCheck();
            if (HasFatalFailure()) {
                ADD_FAILURE() << "full check at step " << step;
                return;
            }
            const auto bytes = readFile("m.nx0");
            int depth = 0;
            // Counts the nodes down the leftmost path; the limit of 12 ends the loop even if the
            // links form a circle.
            for (std::int32_t n = le32(bytes, kRoot); n != 0 && depth < 12; ++depth)
                n = decodeNode(bytes, n, m.indexes[0].key.length, m.indexes[0].dup).left;
            deepest = std::max(deepest, depth);
        }
    }
    fullCheck();
    EXPECT_GE(deepest, dup ? 3 : 2) << "trees stayed shallow";
    RecordProperty("records", static_cast<int>(m.records.size()));
}

INSTANTIATE_TEST_SUITE_P(Stores, ModelTest, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? "Duplicates" : "UniqueKeys";
                         });

}  // namespace
