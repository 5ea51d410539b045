/*
 * Builds one fixed list of store changes, models what the store must hold after each of them, and
 * compares a real store with such a model. makeScript makes the list once, and models() replays it
 * through Model::apply, keeping the state before the first change and after each one. runOp
 * carries out a single change on the store; sameContent then walks the store's indexes against a
 * chosen model. The id in a record's note ties both sides together, whatever has become of its
 * keys. runOp must be given elements of the list that script() returns, not copies.
 */
#include "workload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "store/bt.h"
#include "text/cp437.h"

namespace reliability {

namespace {

// The sizes of these tables are repeated as plain numbers in the pick calls, so a table that
// shrinks without them would be read past its end. Postcodes and towns belong together by
// position.
const char* const kSurnames[] = {"Müller"_cp, "Schmidt", "Schneider", "Fischer",
                                 "Weber",     "Meyer",   "Wagner",    "Becker"};
const char* const kFirstNames[] = {"Anna", "Bernd", "Jürgen"_cp, "Dora"};
const char* const kPostcodes[] = {"10115", "20095", "50667", "80331"};
const char* const kTowns[] = {"Berlin", "Hamburg", "Köln"_cp, "München"_cp};
const char* const kMatchcodes[] = {"FREUND", "ARBEIT", "VEREIN", "FAMILIE", "NACHBAR"};

// A small deterministic generator, so that the script is the same in every
// run and in every process.
class Picker {
public:
    int pick(int n) {
        // Unsigned arithmetic wraps by definition, so the sequence is repeatable. The low bits of
        // such a generator run in short cycles, hence the shift before the result is reduced to
        // 0..n-1; n must be above 0.
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<int>((state_ >> 16) % static_cast<unsigned>(n));
    }

private:
    unsigned state_ = 20240611u;
};

// Clears the whole field first, because sameContent compares records with memcmp and would count
// bytes left behind the text as a difference. Text that is too long is cut to size - 1 bytes and
// keeps its NUL.
void setText(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    std::snprintf(field, size, "%s", text);
}

void makeNameKey(AddressRecord& r) {
    char key[sizeof r.nameKey] = {};
    // Each part is padded with blanks or cut to exactly 20 bytes: Weber, Anna gives "Weber" and 15
    // blanks, then "Anna" and 16 blanks. The first name thus begins at byte 20 whatever the
    // surname's length.
    std::snprintf(key, sizeof key, "%-20.20s%-20.20s", r.name, r.vorname);
    std::memcpy(r.nameKey, key, sizeof key);
}

// The version is 0 for an added record and 1 to 8 for the rewrites, so a rewrite changes the
// record's bytes even when the value drawn is the old one. recordId reads this format, so both
// must change together.
void setNote(AddressRecord& r, int id, int version) {
    char note[32];
    std::snprintf(note, sizeof note, "Notiz %d/%d", id, version);
    setText(r.notiz, sizeof r.notiz, note);
}

AddressRecord address(Picker& p, int id) {
    AddressRecord r{};
    setText(r.name, sizeof r.name, kSurnames[p.pick(8)]);
    setText(r.vorname, sizeof r.vorname, kFirstNames[p.pick(4)]);
    const int town = p.pick(4);
    setText(r.plz, sizeof r.plz, kPostcodes[town]);
    setText(r.ort, sizeof r.ort, kTowns[town]);
    setText(r.matchcode, sizeof r.matchcode, kMatchcodes[p.pick(5)]);
    setText(r.strasse, sizeof r.strasse, "Hauptstraße 1"_cp);
    makeNameKey(r);
    setNote(r, id, 0);
    return r;
}

// The matchcode list record the program keeps beside the addresses; it
// carries an id in its note as well, so that the model can name it.
AddressRecord matchcodeRecord(int id, const char* matchcode) {
    AddressRecord r{};
    // '?' sorts before the letters, so these records stand at the front of the name index. Their
    // Plz and matchcode fields stay empty, which gives those indexes a run of equal empty keys.
    r.nameKey[0] = '?';
    std::snprintf(r.nameKey + 1, sizeof r.nameKey - 1, "%s", matchcode);
    setNote(r, id, 0);
    return r;
}

int idOf(const AddressRecord& r) { return recordId(r); }

std::vector<Op> makeScript() {
    Picker p;
    std::vector<Op> ops;
    std::vector<int> live;
    std::map<int, AddressRecord> current;
    int nextId = 1;
    auto add = [&](const AddressRecord& r, int id) {
        Op op{OpKind::Add, id, r, {}, 0};
        ops.push_back(op);
        live.push_back(id);
        current[id] = r;
    };
    auto addOne = [&] {
        const int id = nextId++;
        add(id % 8 == 0 ? matchcodeRecord(id, kMatchcodes[id % 5]) : address(p, id), id);
    };
    for (int i = 0; i < 32; ++i) addOne();
    for (int i = 0; i < 8; ++i) {
        // Matchcode records are passed over, since makeNameKey below would replace their '?' key
        // with one built from an empty name. The search can end because 28 of the 32 live ids are
        // not multiples of 8.
        int id = live[static_cast<size_t>(p.pick(static_cast<int>(live.size())))];
        while (id % 8 == 0) id = live[static_cast<size_t>(p.pick(static_cast<int>(live.size())))];
        AddressRecord r = current[id];
        switch (i % 4) {
        case 0: setText(r.name, sizeof r.name, kSurnames[p.pick(8)]); break;
        case 1: setText(r.plz, sizeof r.plz, kPostcodes[p.pick(4)]); break;
        case 2: setText(r.matchcode, sizeof r.matchcode, kMatchcodes[p.pick(5)]); break;
        default: setText(r.telefon1, sizeof r.telefon1, "030 1234567"); break;
        }
        makeNameKey(r);
        setNote(r, id, i + 1);
        ops.push_back(Op{OpKind::Rewrite, id, r, {}, 0});
        current[id] = r;
    }
    for (int i = 0; i < 14; ++i) {
        const size_t at = static_cast<size_t>(p.pick(static_cast<int>(live.size())));
        ops.push_back(Op{OpKind::Delete, live[at], {}, {}, 0});
        current.erase(live[at]);
        live.erase(live.begin() + static_cast<long>(at));
    }
    for (int i = 0; i < 12; ++i) addOne();
    ops.push_back(Op{OpKind::AddIndex, 0, {}, {180, 20}, 0});
    ops.push_back(Op{OpKind::DropIndex, 0, {}, {}, 1});
    return ops;
}

// Places the store's current record on the record `id`, whose content is
// `stored`, through the name index: 1, or the failing result.
int position(int store, const AddressRecord& stored, int id) {
    AddressRecord probe = stored;
    int rc = btFind(store, &probe);
    // Several records can share a name key, so btFind may land on another id and the walk goes on
    // through the equal keys. The step limit ends it should the index run in a circle.
    for (int steps = 0; rc == 1 && steps < 1000; ++steps) {
        if (idOf(probe) == id) return 1;
        if (std::memcmp(probe.nameKey, stored.nameKey, 42) != 0) return 0;
        rc = btNext(store, &probe);
        if (rc == 1 && btStatus() == -1) return 0;
    }
    // rc is still 1 here only when the step limit ran out; otherwise it is the failing result of
    // btFind or btNext.
    return rc == 1 ? 0 : rc;
}

std::string describeIds(const std::vector<int>& ids) {
    std::string text;
    for (int id : ids) text += std::to_string(id) + " ";
    return text;
}

}  // namespace

const std::vector<Op>& script() {
    // Built on the first call and kept, so the addresses of its elements stay valid; runOp
    // recognises an operation by its address.
    static const std::vector<Op> ops = makeScript();
    return ops;
}

int recordId(const AddressRecord& r) {
    int id = 0, version = 0;
    return std::sscanf(r.notiz, "Notiz %d/%d", &id, &version) == 2 ? id : -1;
}

std::string keyText(const AddressRecord& record, const Key& key) {
    const char* at = reinterpret_cast<const char*>(&record) + key.offset;
    return std::string(at, strnlen(at, static_cast<size_t>(key.length)));
}

Model::Model() {
    for (int i = 0; kAddressKeys[2 * i] >= 0; ++i) keys.push_back({kAddressKeys[2 * i], kAddressKeys[2 * i + 1]});
}

void Model::apply(const Op& op) {
    switch (op.kind) {
    case OpKind::Add: {
        Entry e{op.record, {}};
        for (size_t k = 0; k < keys.size(); ++k) e.sequence.push_back(++clock);
        records[op.id] = e;
        break;
    }
    case OpKind::Rewrite: {
        Entry& e = records.at(op.id);
        // Compared before the record is replaced. A changed key counts as newly inserted and moves
        // behind its equals, while an unchanged one keeps its place.
        for (size_t k = 0; k < keys.size(); ++k)
            if (keyText(e.record, keys[k]) != keyText(op.record, keys[k])) e.sequence[k] = ++clock;
        e.record = op.record;
        break;
    }
    case OpKind::Delete: records.erase(op.id); break;
    case OpKind::AddIndex: {
        const std::vector<int> walk = order(0);  // the build walks the current index
        keys.push_back(op.key);
        // Numbers are given in walk order, so records with the same new key stand in the order of
        // index 0.
        for (int id : walk) records.at(id).sequence.push_back(++clock);
        break;
    }
    case OpKind::DropIndex:
        // Indexes above the dropped one move down, in keys and in each entry's sequence alike:
        // without index 1, the old 2 becomes 1 and the old 3 becomes 2.
        keys.erase(keys.begin() + op.index);
        for (auto& [id, e] : records) e.sequence.erase(e.sequence.begin() + op.index);
        break;
    }
}

std::vector<int> Model::order(int k) const {
    std::vector<int> ids;
    for (const auto& [id, e] : records) ids.push_back(id);
    const Key key = keys[static_cast<size_t>(k)];
    std::sort(ids.begin(), ids.end(), [&](int a, int b) {
        const Entry& x = records.at(a);
        const Entry& y = records.at(b);
        // The comparison takes bytes as unsigned, so umlauts sort behind ASCII letters. Ties fall
        // to the sequence, and the clock gives no number twice.
        const int d = keyText(x.record, key).compare(keyText(y.record, key));
        if (d != 0) return d < 0;
        return x.sequence[static_cast<size_t>(k)] < y.sequence[static_cast<size_t>(k)];
    });
    return ids;
}

const std::vector<Model>& models() {
    static const std::vector<Model> all = [] {
        std::vector<Model> states(1);
        for (const Op& op : script()) {
            states.push_back(states.back());
            states.back().apply(op);
        }
        return states;
    }();
    return all;
}

void createStore() {
    ASSERT_EQ(btCreate(kBase, kAddressRecordSize, kAddressKeys, kAddressDuplicates), 1) << btErrorText();
}

int runOp(int store, const Op& op) {
    switch (op.kind) {
    case OpKind::Add: return btAdd(store, &op.record);
    case OpKind::Rewrite:
    case OpKind::Delete: {
        // The record as stored before this change: the last model state that
        // holds it is found by replaying; the script knows it directly.
        const AddressRecord* stored = nullptr;
        // Looks for the content the record had just before this change, since it is still stored
        // under that name key. The loop stops at op by address; with a copy it would run on and
        // could take a later rewrite.
        for (const Op& earlier : script()) {
            if (&earlier == &op) break;
            if ((earlier.kind == OpKind::Add || earlier.kind == OpKind::Rewrite) && earlier.id == op.id)
                stored = &earlier.record;
        }
        if (stored == nullptr) return 0;
        const int rc = position(store, *stored, op.id);
        if (rc != 1) return rc;
        return op.kind == OpKind::Rewrite ? btWrite(store, &op.record) : btDelete(store);
    }
    case OpKind::AddIndex: return btAddInx(store, op.key.offset, op.key.length, 1);
    case OpKind::DropIndex: return btDelInx(store, op.index);
    }
    return 0;
}

::testing::AssertionResult sameContent(int store, const Model& model, bool exactOrder) {
    const auto count = btCount(store);
    if (count != static_cast<std::int32_t>(model.records.size()))
        return ::testing::AssertionFailure() << "btCount " << count << ", expected " << model.records.size() << " ("
                                             << btErrorText() << ")";
    std::vector<int> expectedIds;
    for (const auto& [id, e] : model.records) expectedIds.push_back(id);
    for (size_t k = 0; k < model.keys.size(); ++k) {
        if (btSelect(store, static_cast<int>(k)) == -1)
            return ::testing::AssertionFailure() << "btSelect " << k << ": " << btErrorText();
        std::vector<int> ids;
        AddressRecord r;
        std::string previous;
        int rc = btStart(store, &r);
        if (model.records.empty()) {
            if (rc != 0) return ::testing::AssertionFailure() << "index " << k << " of an empty store delivers a record";
            continue;
        }
        // A sound walk leaves through the break at its last record. The bound allows a few steps
        // more than the model has records, so an index that runs in a circle ends with too many
        // ids and fails.
        for (size_t steps = 0; steps <= model.records.size() + 2; ++steps) {
            if (rc != 1) return ::testing::AssertionFailure() << "walk of index " << k << ": " << btErrorText();
            const int id = idOf(r);
            const auto it = model.records.find(id);
            if (it == model.records.end())
                return ::testing::AssertionFailure() << "index " << k << " delivers a record not in the model (id "
                                                     << id << ")";
            if (std::memcmp(&it->second.record, &r, sizeof r) != 0)
                return ::testing::AssertionFailure() << "record " << id << " differs from the model";
            const std::string text = keyText(r, model.keys[k]);
            if (!ids.empty() && text < previous)
                return ::testing::AssertionFailure() << "index " << k << ": keys do not ascend at record " << id;
            previous = text;
            ids.push_back(id);
            rc = btNext(store, &r);
            if (rc == 1 && btStatus() == -1) break;
        }
        if (exactOrder) {
            if (ids != model.order(static_cast<int>(k)))
                return ::testing::AssertionFailure() << "index " << k << " order " << describeIds(ids) << "expected "
                                                     << describeIds(model.order(static_cast<int>(k)));
        } else {
            // expectedIds comes from a map and ascends, so sorting makes this a comparison of
            // contents; a record delivered twice or left out still shows.
            std::sort(ids.begin(), ids.end());
            if (ids != expectedIds)
                return ::testing::AssertionFailure() << "index " << k << " holds " << describeIds(ids) << "expected "
                                                     << describeIds(expectedIds);
        }
    }
    if (btSelect(store, static_cast<int>(model.keys.size())) != 0 || std::strstr(btErrorText(), "out of range") == nullptr)
        return ::testing::AssertionFailure() << "the store has more than " << model.keys.size() << " indexes";
    // Leaves the name index current, which position() needs for the next rewrite or delete.
    btSelect(store, 0);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult matchesOneOf(int store, const std::vector<const Model*>& candidates, bool exactOrder,
                                        int* matched) {
    std::string reasons;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const ::testing::AssertionResult r = sameContent(store, *candidates[i], exactOrder);
        if (r) {
            if (matched != nullptr) *matched = static_cast<int>(i);
            return r;
        }
        reasons += std::string("\n  candidate ") + std::to_string(i) + ": " + r.message();
    }
    return ::testing::AssertionFailure() << "matches no candidate:" << reasons;
}

}  // namespace reliability
