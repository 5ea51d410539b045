// The address card against a model: random saves, deletions, sort orders,
// letters, paging and searches through the card's own commands, and after
// every command the card shows what a plain model of the three indexes says
// it must (sorted lists, duplicates in the order their keys were put in).
// A save over a shown address answers the renaming question at random.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "card_support.h"

namespace {

using namespace card_testing;

// Key fields of the three indexes: name key, postcode, matchcode.
struct KeyField {
    std::size_t offset;
    std::size_t length;
};
// The position in this array is the index number that keyOf, compareKeys and CardModel take, so
// its order must match kNameIndex, kPostcodeIndex and the matchcode index. Offsets count bytes
// from the start of AddressRecord.
constexpr KeyField kKeys[] = {{620, 42}, {171, 8}, {0, 39}};

// Returns a pointer into r, which must outlive it.
const char* keyOf(const AddressRecord& r, int index) {
    return reinterpret_cast<const char*>(&r) + kKeys[index].offset;
}

// strncmp compares unsigned bytes up to the NUL or the key's length, so a CP437 umlaut sorts
// behind the plain letters: ü is 0x81, z is 0x7A.
int compareKeys(const char* a, const char* b, int index) {
    return std::strncmp(a, b, kKeys[index].length);
}

// Entries lie unsorted and order() sorts them afresh for each question. The current record is held
// by identity rather than position, so a change of sort order or an insertion before it leaves it
// current.
class CardModel {
public:
    struct Entry {
        AddressRecord record;
        long added;        // the entry's identity, in the order of adding
        long placed[3];    // per index: when its key was put in; equal keys stay in that order
    };

    // One number serves as identity and as place in all three indexes, which puts the new entry
    // behind every equal key.
    void add(const AddressRecord& r) {
        const long n = ++added_;
        entries_.push_back({r, n, {n, n, n}});
        current_ = n;
    }
    long current() const { return current_; }
    // Entry `id` rewritten, and current: a changed key goes in again,
    // behind the keys equal to it.
    void rewrite(long id, const AddressRecord& r) {
        current_ = id;
        for (Entry& e : entries_) {
            // Each index is judged alone: a new name under the same matchcode takes a new place in
            // the name index and keeps its old one in the matchcode index. The comparison needs
            // the old record, so the record is replaced last.
            if (e.added != id) continue;
            for (int i = 0; i < 3; ++i)
                if (compareKeys(keyOf(e.record, i), keyOf(r, i), i) != 0) e.placed[i] = ++added_;
            e.record = r;
        }
    }
    bool listed(const std::string& matchcode) const { return matchcodes_.count(matchcode) != 0; }
    void list(const std::string& matchcode) { matchcodes_.insert(matchcode); }

    // The pointers lead into entries_ and hold only until an entry is added or removed. No two
    // entries share a placed number within an index, so the order is total and a plain sort is
    // enough.
    std::vector<const Entry*> order() const {
        std::vector<const Entry*> o;
        for (const Entry& e : entries_) o.push_back(&e);
        std::sort(o.begin(), o.end(), [this](const Entry* a, const Entry* b) {
            const int c = compareKeys(keyOf(a->record, index_), keyOf(b->record, index_), index_);
            return c != 0 ? c < 0 : a->placed[index_] < b->placed[index_];
        });
        return o;
    }
    // Gives -1 when no entry is current, as in an empty model; isList and moveTo need a real
    // position.
    int position() const {
        const auto o = order();
        for (std::size_t i = 0; i < o.size(); ++i)
            if (o[i]->added == current_) return int(i);
        return -1;
    }
    const AddressRecord& currentRecord() const {
        for (const Entry& e : entries_)
            if (e.added == current_) return e.record;
        // Static, so that the reference returned for "no current record" stays valid.
        static const AddressRecord none{};
        return none;
    }
    void moveTo(int position) { current_ = order()[std::size_t(position)]->added; }
    int size() const { return int(entries_.size()); }
    bool isList(int position) const { return isMatchcodeListRecord(order()[std::size_t(position)]->record); }

    // The first record whose key is not below key, else the last.
    void find(const char* key) {
        // Needs at least one entry, because the fallback takes the last.
        const auto o = order();
        for (std::size_t i = 0; i < o.size(); ++i)
            if (compareKeys(keyOf(o[i]->record, index_), key, index_) >= 0) {
                current_ = o[i]->added;
                return;
            }
        current_ = o.back()->added;
    }
    // Tells a real hit from find's fallback to the last record, which find itself does not report.
    bool anyNotBelow(const char* key) const {
        for (const Entry* e : order())
            if (compareKeys(keyOf(e->record, index_), key, index_) >= 0) return true;
        return false;
    }
    void next() {
        const int p = position();
        if (p + 1 < size()) moveTo(p + 1);
    }
    void previous() {
        const int p = position();
        if (p > 0) moveTo(p - 1);
    }
    // ">" and "<": over matchcode list records, turning round at the end.
    void stepOverList(bool forward) {
        // The first pass goes the given way until an address or the end, the second goes back.
        // With address, list, list and the second current, forward stops at the third, then
        // backward reaches the address. If the first pass ends on an address, the second does
        // nothing.
        for (int pass = 0; pass < 2; ++pass, forward = !forward) {
            while (isList(position())) {
                const int p = position();
                if (forward ? p + 1 >= size() : p == 0) break;
                forward ? next() : previous();
            }
        }
    }
    void removeCurrent() {
        // A copy, because the erased entry's key is still needed for the find below.
        AddressRecord gone = currentRecord();
        // With its list record gone the matchcode counts as new, and the next save under it adds a
        // list record again. Removing an address leaves its matchcode listed.
        if (isMatchcodeListRecord(gone)) matchcodes_.erase(std::string(gone.nameKey + 1));
        entries_.erase(std::find_if(entries_.begin(), entries_.end(),
                                    [this](const Entry& e) { return e.added == current_; }));
        // Current becomes the first record with an equal key, else the next higher one, else the
        // last; one entry must be left.
        find(keyOf(gone, index_));
    }
    void select(int index) { index_ = index; }
    int index() const { return index_; }
    int addresses() const {
        int n = 0;
        for (const Entry& e : entries_) n += !isMatchcodeListRecord(e.record);
        return n;
    }

private:
    std::vector<Entry> entries_;
    std::set<std::string> matchcodes_;
    // Source of identities and places alike. It starts handing out at 1, so 0 in current_ means no
    // record.
    long added_ = 0;
    long current_ = 0;
    int index_ = kNameIndex;
};

// Each step sends a command to the card and makes the same move in the model; shown records
// whether the card holds an address or is empty, which decides the message boxes to expect.
class CardAgainstModel : public CardTest {
protected:
    std::mt19937 random{1};
    CardModel model;
    int letter = card::kLetterStar;
    bool shown = false;
    // Names already used, in UTF-8. A renamed address's old name stays in here, so the set can be
    // larger than the number of addresses.
    std::set<std::string> names;

    int pick(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); }

    // Different picks can give one name ("M" + "a" + "n" and "Ma" + "n"), so it draws until the
    // set takes one. The limit of 40 names in step() leaves plenty free.
    std::string newName() {
        static const char* const kStarts[] = {"M", "Mü", "Me", "Ab", "Sch", "Z", "0", "K", "Ö", "B", "Ma"};
        static const char* const kParts[] = {"ller", "ier", "el", "ulz", "ander", "815", "aus", "ern", "a", "n"};
        for (;;) {
            std::string name = std::string(kStarts[pick(11)]) + kParts[pick(10)];
            if (pick(3) == 0) name += kParts[pick(10)];
            if (names.insert(name).second) return name;
        }
    }

    void saveRandom() {
        // Few matchcodes and postcodes, one of them listed twice, make equal keys common, which
        // tests the order of duplicates.
        static const char* const kMatchcodes[] = {"A", "KUNDE", "MUELLER", "PRIVAT", "Z1", "FIRMA"};
        static const char* const kPostcodes[] = {"01067", "10115", "20095", "50667", "80331", "10115"};
        Address a{kMatchcodes[pick(6)], newName(), pick(2) ? "Eva" : "", kPostcodes[pick(6)], "Ort"};
        fill(a);
        // Over a shown address the new name asks: Ja renames it, Nein adds.
        const bool rename = shown && pick(2) == 0;
        // Taken before the list record is added, since add() makes that one current.
        const long renamed = model.current();
        if (shown) expectBox("Möchten Sie die angezeigte Adresse umbenennen ?", rename ? "j" : "n");
        command(card::kSave);
        // A new matchcode brings its list record first, then the address, which therefore ends up
        // current.
        if (!model.listed(cp(a.matchcode))) {
            AddressRecord list{};
            makeMatchcodeListRecord(list, cp(a.matchcode).c_str());
            model.add(list);
            model.list(cp(a.matchcode));
        }
        AddressRecord r{};
        std::strcpy(r.matchcode, cp(a.matchcode).c_str());
        std::strcpy(r.name, cp(a.name).c_str());
        std::strcpy(r.vorname, cp(a.vorname).c_str());
        std::strcpy(r.plz, cp(a.plz).c_str());
        std::strcpy(r.ort, cp(a.ort).c_str());
        // After the name fields, from which the key is built.
        buildNameKey(r);
        if (rename) {
            model.rewrite(renamed, r);
        } else {
            model.add(r);
        }
        // The card is empty now, but the model's current record stays the saved one: the next ">"
        // or "<" starts from it.
        shown = false;
    }

    // The key field of the checked sort order, as the card's key
    // preparation makes it for the letters and for "Suchen".
    void findPrepared(bool searching, const char* typed) {
        AddressRecord probe{};
        // "*" stands for "A"; kLetterA + 12 gives "M".
        const char letterText[2] = {char(letter == card::kLetterStar ? 'A' : 'A' + (letter - card::kLetterA)), '\0'};
        switch (model.index()) {
        case kNameIndex:
            std::strcpy(probe.name, typed);
            buildNameKey(probe);
            // Must follow buildNameKey, which would overwrite the letter.
            if (!searching || typed[0] == '\0') std::strcpy(probe.nameKey, letterText);
            break;
        // No key is below an empty one, so find takes the first record.
        case kPostcodeIndex: std::strcpy(probe.plz, searching ? typed : ""); break;   // letters: the first address
        default: std::strcpy(probe.matchcode, !searching || typed[0] == '\0' ? letterText : typed); break;
        }
        model.find(keyOf(probe, model.index()));
        model.stepOverList(true);   // the card never shows a list record it found
    }

    void step() {
        const int choice = pick(20);
        // Once 40 names are used, a choice of 0 or 1 falls through to the change of sort order. A
        // choice of 19 does nothing.
        if (choice < 2 && names.size() < 40) {
            saveRandom();
        } else if (choice < 4) {
            const int order = card::kSortByName + pick(3);
            command(order);
            // Only the order changes: the current record and what the card shows stay.
            model.select(order - card::kSortByName);
        } else if (choice < 7) {
            letter = card::kLetterA + pick(27);
            command(letter);
            findPrepared(false, "");
            shown = true;
        } else if (choice < 10) {
            command(card::kNext);
            model.next();
            model.stepOverList(true);
            shown = true;
        } else if (choice < 13) {
            command(card::kPrevious);
            model.previous();
            model.stepOverList(false);
            shown = true;
        } else if (choice < 14) {
            command(card::kFirstOfLetter);
            // The same search as pressing the current letter again.
            findPrepared(false, "");
            shown = true;
        } else if (choice < 16) {
            lastOfLetter();
        } else if (choice < 18) {
            search();
        } else if (choice < 19) {
            remove();
        }
    }

    void lastOfLetter() {
        command(card::kLastOfLetter);
        shown = true;
        if (model.index() == kPostcodeIndex || letter == card::kLetterStar) {
            model.moveTo(model.size() - 1);
            return;
        }
        // The last of "M" is the record before the first "N"; behind "Z" comes "[", the next
        // character code.
        const char next[2] = {char('A' + (letter - card::kLetterA) + 1), '\0'};
        AddressRecord probe{};
        std::strcpy(model.index() == kNameIndex ? probe.nameKey : probe.matchcode, next);
        // Without a key from the next letter on, find would fall back to the last record and
        // previous() would then go one too far.
        if (!model.anyNotBelow(keyOf(probe, model.index()))) {
            model.moveTo(model.size() - 1);
            return;
        }
        model.find(keyOf(probe, model.index()));
        model.previous();
        // A single step forward again, normally back to the record found for the next letter.
        if (model.isList(model.position())) model.next();
    }

    void search() {
        // Drawn whatever the sort order, so many match nothing: "Mü" as a postcode lies above all
        // the digits and ends at the last record.
        static const char* const kPrefixes[] = {"", "M", "Mü", "Sch", "Z", "0", "1", "5", "KU", "P", "Zz"};
        const std::string typed = cp(kPrefixes[pick(11)]);
        const int field = model.index() == kNameIndex ? card::kName
                          : model.index() == kPostcodeIndex ? card::kPlz
                                                            : card::kMatchcode;
        SetDlgItemText(form, field, typed.c_str());
        // The model's probe has no first name, so one left over from a shown address must not get
        // into the card's key.
        if (field == card::kName) SetDlgItemText(form, card::kVorname, "");
        command(card::kSearch);
        findPrepared(true, typed.c_str());
        shown = true;
    }

    void remove() {
        // Keeps a few addresses in the store, so that find and the moves have a record to stand
        // on. With three or fewer shown, nothing is sent.
        if (shown && model.addresses() > 3) {
            const std::string gone = utf8(model.currentRecord().name);
            expectBox("Möchten Sie diesen Datensatz löschen?", "j");
            command(card::kDelete);
            model.removeCurrent();
            names.erase(gone);   // names are unique among the stored addresses only
            shown = false;
        } else if (!shown) {
            expectBox("Kein Datensatz angezeigt", "\n");
            command(card::kDelete);
        }
    }
};

TEST_F(CardAgainstModel, EveryCommandShowsWhatTheModelSays) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // pick() makes a new distribution for each draw, so the seed alone fixes the whole run.
        random.seed(seed);
        if (seed > 1) {
            // A fresh store and card for each seed.
            freshStore();
            // Also resets the current record and the sort order to the name index.
            model = CardModel{};
            names.clear();
            letter = card::kLetterStar;
            shown = false;
        }
        openCard();
        command(card::kSortByName);
        // Records to move among before the first step; shown is false, so none of these saves asks
        // about renaming.
        for (int i = 0; i < 6; ++i) saveRandom();
        for (int i = 0; i < 400; ++i) {
            step();
            // Both counts include the matchcode list records, so a missing or surplus one shows up
            // here even though the card does not display it.
            ASSERT_EQ(btCount(store), model.size()) << "after step " << i;
            if (!shown) {
                ASSERT_EQ(text(card::kName), "") << "after step " << i;
                continue;
            }
            const AddressRecord& expected = model.currentRecord();
            ASSERT_EQ(text(card::kName), utf8(expected.name)) << "after step " << i;
            ASSERT_EQ(text(card::kMatchcode), utf8(expected.matchcode)) << "after step " << i;
            ASSERT_EQ(text(card::kPlz), utf8(expected.plz)) << "after step " << i;
        }
    }
}

}  // namespace
