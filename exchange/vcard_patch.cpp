/*
 * Reads single cards into field values and edits a server's card so that it reads as a wanted set
 * of values. unitsOf cuts a card into content lines, ownership finds by trial readings which
 * fields each line holds, and patchWith drops the lines of the changed fields, puts in lines from
 * a freshly written card and reads the result back. The reading is the judge: readCardFields runs
 * VcardReader, and both the ownership and the exact flag rest on it. Units are passed on as
 * pointers, so the vectors that hold them have to outlive the lists built from them.
 */
#include "exchange/vcard_patch.h"

#include <bitset>
#include <vector>

#include "exchange/import_entry.h"

namespace exchange {

namespace {

using FieldSet = std::bitset<kSyncFieldCount>;

// One content line of a card: its physical lines as they stand (folding
// kept, without the last line end) and its unfolded text.
struct Unit {
    std::string raw;
    std::string text;
    std::string name;   // upper case, without group and parameters
};

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// item1.TEL;TYPE=home:5 gives TEL: cut at the first ; or :, then dropped up to the last dot as the
// group. A line with neither mark is taken whole.
std::string propertyName(std::string_view text) {
    const std::size_t end = text.find_first_of(";:");
    std::string_view name = text.substr(0, end);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name.remove_prefix(dot + 1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    return upper(name);
}

// Line ends may be CR LF, LF or CR; joined writes CR LF for each of them. Empty lines are dropped.
// A folded line goes into raw with its leading blank and into text without it.
std::vector<Unit> unitsOf(std::string_view card) {
    std::vector<Unit> units;
    std::size_t start = 0;
    while (start < card.size()) {
        std::size_t end = card.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = card.size();
        const std::string_view line = card.substr(start, end - start);
        start = end;
        if (start < card.size()) start += card[start] == '\r' && start + 1 < card.size() && card[start + 1] == '\n' ? 2 : 1;
        if (!units.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            units.back().raw += "\r\n";
            units.back().raw.append(line);
            units.back().text.append(line.substr(1));
            continue;
        }
        if (line.empty()) continue;
        units.push_back({std::string(line), std::string(line), {}});
    }
    // Only now, when each text is whole: a fold can fall inside the name, as in "TE", line end,
    // blank, "L:5".
    for (Unit& u : units) u.name = propertyName(u.text);
    return units;
}

std::string joined(const std::vector<const Unit*>& units) {
    std::string out;
    for (const Unit* u : units) {
        out += u->raw;
        out += "\r\n";
    }
    return out;
}

// Takes the first card that the reader reports and ignores later ones, even when finish turns the
// first down; read() is then false and the fields stay empty.
class FieldSink final : public EntrySink {
public:
    void entry(EntryBuilder& builder) override {
        if (taken_) return;
        taken_ = true;
        AddressRecord record{};
        std::string reason;
        if (builder.finish(record, reason)) {
            fields_ = syncFieldsOf(record);
            read_ = true;
        }
    }
    bool read() const { return read_; }
    const SyncFields& fields() const { return fields_; }

private:
    bool taken_ = false, read_ = false;
    SyncFields fields_;
};

FieldSet differing(const SyncFields& a, const SyncFields& b) {
    FieldSet set;
    for (int f = 0; f < kSyncFieldCount; ++f) set[std::size_t(f)] = a[std::size_t(f)] != b[std::size_t(f)];
    return set;
}

bool isFrame(const Unit& u) { return u.name == "BEGIN" || u.name == "END" || u.name == "VERSION"; }

FieldSet nameFields() {
    FieldSet set;
    set[kFieldName] = set[kFieldVorname] = set[kFieldMatchcode] = true;
    return set;
}

// Whether a field's value stands in any field of the reading (the Notiz aside).
bool valueStands(const std::string& value, const SyncFields& fields) {
    for (int f = 0; f < kSyncFieldCount; ++f)
        if (f != kFieldNotiz && fields[std::size_t(f)] == value) return true;
    return false;
}

// The fields each line holds: those it sets when the reading reaches it
// (the reading of the lines up to it against the one of the lines before
// it), and those whose value is gone from the card when it is left out. N
// holds the names, FN follows them. The Notiz is held by NOTE alone (see
// patchCard).
std::vector<FieldSet> ownership(const std::vector<Unit>& units, const SettingsBlock& settings) {
    std::vector<const Unit*> all;
    for (const Unit& u : units) all.push_back(&u);
    // Closes the cut-off readings below: without END:VCARD the reader refuses a card, and its
    // fields would come out empty.
    const Unit end{"END:VCARD", "END:VCARD", "END"};
    SyncFields whole, before, upTo;
    readCardFields(joined(all), settings, whole);
    std::vector<const Unit*> prefix;
    std::vector<FieldSet> owned(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        // BEGIN and VERSION go into the prefix so that it reads as a card, but they own nothing,
        // so patchWith does not remove them. The card's own END is left out because end closes
        // each prefix.
        if (isFrame(units[i])) {
            if (units[i].name != "END") prefix.push_back(&units[i]);
            continue;
        }
        prefix.push_back(&units[i]);
        prefix.push_back(&end);
        readCardFields(joined(prefix), settings, upTo);
        prefix.pop_back();
        owned[i] = differing(before, upTo);
        before = upTo;
        // The second trial reads the whole card less this one line. With two readings per line the
        // work grows with the square of the number of lines.
        std::vector<const Unit*> without;
        for (std::size_t j = 0; j < units.size(); ++j)
            if (j != i) without.push_back(&units[j]);
        SyncFields fields;
        readCardFields(joined(without), settings, fields);
        for (int f = 0; f < kSyncFieldCount; ++f) {
            const std::string& value = whole[std::size_t(f)];
            // A value that only moved is not counted. With a in one field and b in the next,
            // leaving out a's line may move b up: a is gone and counts for this line, b still
            // stands and does not.
            if (value != fields[std::size_t(f)] && !value.empty() && !valueStands(value, fields))
                owned[i][std::size_t(f)] = true;
        }
        owned[i][kFieldNotiz] = false;
        // Set by rule and not by reading: when N gives the names the reader does not use FN, so
        // the trials would find FN owning nothing and leave it stale after a change of name.
        if (units[i].name == "FN") owned[i] |= nameFields();
        if (units[i].name == "N") owned[i][kFieldName] = owned[i][kFieldVorname] = true;
    }
    return owned;
}

std::string versionOf(const std::vector<Unit>& units) {
    for (const Unit& u : units)
        if (u.name == "VERSION") {
            const std::size_t colon = u.text.find(':');
            return colon == std::string::npos ? "" : u.text.substr(colon + 1);
        }
    return "";
}

// The Notiz less the lines (whole, first of each) that the card's other
// properties put into it.
std::string ownNote(const std::string& note, const std::string& derived) {
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t at = note.find("\r\n", start);
        lines.push_back(note.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 2;
    }
    // An empty derived is skipped: cut at line ends it would give one empty line, and that would
    // take an empty line out of the note.
    for (std::size_t start = 0; !derived.empty();) {
        const std::size_t at = derived.find("\r\n", start);
        const std::string line = derived.substr(start, at == std::string::npos ? std::string::npos : at - start);
        // Searched from the end, one removal per derived line: note lines a, b, a with a derived a
        // leave a, b. A derived line that is not found removes nothing.
        for (auto it = lines.end(); it != lines.begin();) {
            --it;
            if (*it == line) {
                lines.erase(it);
                break;
            }
        }
        if (at == std::string::npos) break;
        start = at + 2;
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i > 0 ? "\r\n" : "") + lines[i];
    return out;
}

// The units of newCard for the fields, in the card's version.
std::vector<Unit> ourUnits(const SyncFields& fields, const VcardContext& context, bool vcard4) {
    return unitsOf(newCard(recordOf(fields), context, "", vcard4));
}

PatchedCard patchWith(const std::vector<Unit>& server, const SyncFields& target, FieldSet affected,
                      const SettingsBlock& settings, const VcardContext& context) {
    // A card without VERSION, or with one other than these two, gets its new lines in the 4.0
    // form. 2.1 shares the 3.0 form because newCard writes only 3.0 and 4.0.
    const bool vcard4 = versionOf(server) != "3.0" && versionOf(server) != "2.1";
    const std::vector<Unit> ours = ourUnits(target, context, vcard4);
    const std::vector<FieldSet> ownServer = ownership(server, settings);
    const std::vector<FieldSet> ownOurs = ownership(ours, settings);
    // The Notiz is kept out of the loop: several properties can feed its text, and ownership
    // leaves its bit unset. The flag remains for the note's own step below.
    const bool noteChanged = affected[kFieldNotiz];
    affected[kFieldNotiz] = false;
    std::vector<bool> removed(server.size()), added(ours.size());
    // Runs until nothing more changes, because a replaced line takes all its fields with it.
    // Example: a change of Ort removes the server's ADR line, which adds Strasse and Plz to
    // affected; our ADR line then brings all three back. It ends because each further round has to
    // mark a line that was not yet marked.
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < server.size(); ++i)
            if (!removed[i] && (ownServer[i] & affected).any()) {
                removed[i] = grew = true;
                affected |= ownServer[i];
            }
        for (std::size_t j = 0; j < ours.size(); ++j) {
            const std::string& n = ours[j].name;
            if (added[j] || isFrame(ours[j]) || n == "NOTE" || n == "PRODID" || n == "UID") continue;
            if ((ownOurs[j] & affected).any()) {
                added[j] = grew = true;
                affected |= ownOurs[j];
            }
        }
    }
    std::vector<const Unit*> kept;
    // The server's order is kept. Its END is held back so that the added lines and the note come
    // before it.
    for (std::size_t i = 0; i < server.size(); ++i) {
        if (removed[i] || server[i].name == "END") continue;
        if (noteChanged && server[i].name == "NOTE") continue;
        kept.push_back(&server[i]);
    }
    for (std::size_t j = 0; j < ours.size(); ++j)
        if (added[j]) kept.push_back(&ours[j]);
    std::vector<Unit> noteUnits;
    if (noteChanged) {
        // Reads the card as it stands without a note, to learn which Notiz lines the other
        // properties give by themselves. Written into NOTE as well, they would stand twice in the
        // next reading.
        std::vector<const Unit*> closed = kept;
        const Unit closing{"END:VCARD", "END:VCARD", "END"};
        closed.push_back(&closing);
        SyncFields withoutNote;
        readCardFields(joined(closed), settings, withoutNote);
        SyncFields noteOnly;
        noteOnly[kFieldNotiz] = ownNote(target[kFieldNotiz], withoutNote[kFieldNotiz]);
        for (const Unit& u : ourUnits(noteOnly, context, vcard4))
            if (u.name == "NOTE") noteUnits.push_back(u);
        // Only after noteUnits is complete, since a vector that still grows would leave these
        // pointers dangling.
        for (const Unit& u : noteUnits) kept.push_back(&u);
    }
    const Unit end{"END:VCARD", "END:VCARD", "END"};
    for (const Unit& u : server)
        if (u.name == "END") kept.push_back(&u);
    // Covers a server card that has no END line.
    if (kept.empty() || kept.back()->name != "END") kept.push_back(&end);
    PatchedCard out;
    out.card = joined(kept);
    readCardFields(out.card, settings, out.fields);
    out.exact = out.fields == target;
    return out;
}

}  // namespace

// fields is overwritten in either case, so a refused card leaves empty values and not the old
// ones.
bool readCardFields(std::string_view card, const SettingsBlock& settings, SyncFields& fields) {
    FieldSink sink;
    VcardReader(settings).read(card, sink);
    fields = sink.fields();
    return sink.read();
}

std::string cardUid(std::string_view card) {
    for (const Unit& u : unitsOf(card)) {
        if (u.name != "UID") continue;
        const std::size_t colon = u.text.find(':');
        if (colon == std::string::npos) return "";
        std::string value;
        const std::string raw = u.text.substr(colon + 1);
        // A backslash is dropped and the character after it taken as it is: a\,b gives a,b.
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
            value += raw[i];
        }
        return value;
    }
    return "";
}

std::string newCard(const AddressRecord& record, const VcardContext& context, std::string_view uid, bool vcard4) {
    // A copy, since the version is chosen per call and the caller's context has to stay as it was.
    VcardContext versioned = context;
    versioned.version = vcard4 ? VcardVersion::V4 : VcardVersion::V3;
    std::string card;
    appendVcard(record, versioned, card, uid);
    return card;
}

PatchedCard patchCard(std::string_view serverCard, const SyncFields& target, const SettingsBlock& settings,
                      const VcardContext& context) {
    const std::vector<Unit> server = unitsOf(serverCard);
    SyncFields now;
    readCardFields(serverCard, settings, now);
    const FieldSet changed = differing(now, target);
    // Returns the server's bytes untouched; a pass through unitsOf and joined would already
    // rewrite line ends and drop empty lines.
    if (changed.none()) return {std::string(serverCard), now, true};
    PatchedCard patched = patchWith(server, target, changed, settings, context);
    // The reader placed a value otherwise (a card that reads differently once
    // it holds our marks): every field's lines are replaced.
    if (!patched.exact) patched = patchWith(server, target, FieldSet().set(), settings, context);
    return patched;
}

}  // namespace exchange
