/*
 * Collects one entry's values into an address record and accounts for each that did not fit.
 * Readers call setField, addNote and toNote, or let FreeFieldPlacer choose a field by its label;
 * note text gathers outside the record until finish calls buildNote. Counts and notices are made
 * on the assumption that every note line fits, and buildNote corrects them for lines that do not.
 * finish is therefore meant to run once, after the last value.
 */
#include "exchange/import_entry.h"

#include <cstring>

#include "exchange/exchange_text.h"
#include "exchange/field_roles.h"

namespace exchange {

namespace {

// One byte of the Notiz is reserved for its closing NUL.
constexpr std::size_t kNoteChars = sizeof AddressRecord::notiz - 1;

// The fields as a note line names them, in ExchangeField order.
constexpr const char* kNoteLabels[kExchangeFieldCount] = {
    "Matchcode", "Name",      "Vorname",  "Geburtstag",   "Strasse",     "Plz",    "Ort",
    "Telefon1",  "Telefon2",  "BTX",      "Telefax",      "Beruf",       "Abteilung", "Bankname",
    "Bankleitzahl", "Kontonummer", "Anrede", "Notiz", "Bild",
};

// A label is a name from the file: no control bytes, never a NUL.
std::string safeLabel(std::string_view label) {
    std::string out(label);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

}  // namespace

namespace {

// C0 and C1 control characters and DEL: bytes that drive a terminal.
bool isControl(char32_t u) { return u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F); }

}  // namespace

std::string EntryBuilder::toCp437(std::u32string_view value, bool oneLine, bool path, int& controls) {
    std::string out;
    out.reserve(value.size());
    controls = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char32_t u = value[i];
        // In a path CR and LF are not taken as breaks, so they fall to the control character test
        // below and become "?".
        const bool cr = u == U'\r' && !path, lf = u == U'\n' && !path;
        if ((breaks_ == Breaks::Normalise || oneLine) && (cr || lf)) {
            // CR LF is consumed as a pair, so "a", CR, LF, "b" gives one blank in a one-line
            // field, not two.
            if (cr && i + 1 < value.size() && value[i + 1] == U'\n') ++i;
            out += oneLine ? " " : "\r\n";
            continue;
        }
        // Only an LF without a CR before it is widened; the LF of a CR LF passes on unchanged, or
        // the CR would be doubled.
        if (breaks_ == Breaks::Literal && lf && (i == 0 || value[i - 1] != U'\r')) {
            out += "\r\n";
            continue;
        }
        // A tab is kept in the Notiz but counts as a control character in a one-line field.
        if (isControl(u) && !cr && !lf && !(u == U'\t' && !oneLine)) {
            out += '?';
            ++controls;
            ++tally_.replaced;
            continue;
        }
        if (!appendCp437(out, u)) ++tally_.replaced;
        // A DOS glyph (the bullet, the arrows, the note) is a control byte
        // in CP437: never stored as one.
        const unsigned char b = static_cast<unsigned char>(out.back());
        // appendCp437 reported such a glyph as exact, so it is counted here. `controls` is left
        // alone: no Controls notice arises from it.
        if ((b < 0x20 || b == 0x7F) && !((b == '\t' || cr || lf) && !oneLine)) {
            out.back() = '?';
            ++tally_.replaced;
        }
    }
    return out;
}

std::string EntryBuilder::toCp437Noticed(std::u32string_view value, bool oneLine, bool path, std::string_view label) {
    int controls = 0;
    std::string text = toCp437(value, oneLine, path, controls);
    if (controls > 0) notices_.push_back({ValueFate::Controls, std::string(label), text});
    return text;
}

bool EntryBuilder::isSet(int field) const { return !fieldText(record_, field).empty(); }

bool EntryBuilder::setField(int field, std::u32string_view value, std::string_view noteLabel) {
    // An empty value does not occupy the field, so a later one can still take it.
    if (value.empty()) return true;
    // Notes are joined, never refused as a second value: the record's Notiz stays empty until
    // buildNote, so isSet could not tell.
    if (field == kFieldNotiz) {
        addNote(value);
        return true;
    }
    if (isSet(field)) {
        toNote(noteLabel.empty() ? std::string_view(kExchangeFieldNames[std::size_t(field)]) : noteLabel, value);
        return false;
    }
    // A path is a name of the file system: its bytes are never line breaks.
    const std::string label = noteLabel.empty() ? std::string(kNoteLabels[field]) : safeLabel(noteLabel);
    std::string text = toCp437Noticed(value, true, field == kFieldBild, label);
    // With a size of 31, a text of 40 bytes leaves its first 30 in the field, and all 40 go to a
    // note line. The line remembers the index of the notice just added, so buildNote can change
    // that notice's fate if the line finds no room.
    if (text.size() > std::size_t(exchangeFieldSize(field) - 1)) {
        ++tally_.cut;
        notices_.push_back({ValueFate::CutIntoNote, label, text});
        setFieldText(record_, field, text);
        keepLine(label, std::move(text), int(notices_.size()) - 1);
        return true;
    }
    setFieldText(record_, field, text);
    return true;
}

void EntryBuilder::setUid(std::u32string_view uid) {
    // An empty UID does not count as the first one.
    if (uid_.empty()) uid_ = encodeUtf8(uid);
}

std::string_view EntryBuilder::field(int field) const { return fieldText(record_, field); }

void EntryBuilder::leftOut(std::string_view label) {
    ++tally_.leftOut;
    notices_.push_back({ValueFate::LeftOut, safeLabel(label), ""});
}

void EntryBuilder::keepLine(std::string_view label, std::string value, int cutNotice) {
    std::string line(label);
    line += ": ";
    // The offset is stored because a label may itself contain ": ". For "Beruf" it is 7, and
    // buildNote gets the label back as the first 7 - 2 = 5 bytes.
    const std::size_t valueAt = line.size();
    line += value;
    noteLines_.push_back({std::move(line), valueAt, cutNotice});
}

void EntryBuilder::addNote(std::u32string_view text) {
    if (text.empty()) return;
    if (!ownNote_.empty()) ownNote_ += "\r\n";
    ownNote_ += toCp437Noticed(text, false, false, kNoteLabels[kFieldNotiz]);
}

void EntryBuilder::toNote(std::string_view label, std::u32string_view value) {
    if (value.empty()) return;
    const std::string safe = safeLabel(label);
    keepLine(safe, toCp437Noticed(value, false, false, safe), -1);
    // Counted as moved already; buildNote takes it back if the line is left out.
    ++tally_.intoNote;
}

void EntryBuilder::refuse(std::string reason) {
    // The first reason stands. It must not be empty, since an empty refusal_ means the entry is
    // accepted.
    if (refusal_.empty()) refusal_ = std::move(reason);
}

bool EntryBuilder::finish(AddressRecord& record, std::string& reason) {
    if (!refusal_.empty()) {
        reason = refusal_;
        return false;
    }
    // Has to come before the test for emptiness, so that an entry with nothing but note lines is
    // still taken.
    buildNote();
    bool empty = true;
    for (int f = 0; f < kExchangeFieldCount; ++f) empty = empty && fieldText(record_, f).empty();
    if (empty) {
        // Stored in refusal_ as well, so refused() agrees afterwards; the caller's record stays
        // untouched.
        reason = refusal_ = "leerer Eintrag";
        return false;
    }
    buildNameKey(record_);
    record = record_;
    return true;
}

void EntryBuilder::buildNote() {
    std::string note = ownNote_;
    if (note.size() > kNoteChars) {
        std::size_t keep = kNoteChars;
        // A cut never leaves half of a line break.
        if (note[keep - 1] == '\r' && note[keep] == '\n') --keep;
        ++tally_.leftOut;
        notices_.push_back({ValueFate::NoteCut, kNoteLabels[kFieldNotiz], note.substr(keep)});
        note.resize(keep);
    }
    for (NoteLine& line : noteLines_) {
        // The 2 is the CR LF before the line. With 10 bytes free a line of 9 needs 11 and is left
        // out, yet the loop goes on, and a later one of 8 just fits.
        const std::size_t needed = (note.empty() ? 0 : 2) + line.text.size();
        if (note.size() + needed <= kNoteChars) {
            if (!note.empty()) note += "\r\n";
            note += line.text;
            continue;
        }
        ++tally_.leftOut;
        // A value cut to its field already has a notice, so that one is changed and no second is
        // added; its count moves from cut to left out.
        if (line.cutNotice >= 0) {
            --tally_.cut;
            notices_[std::size_t(line.cutNotice)].fate = ValueFate::CutNoRoom;
        } else {
            --tally_.intoNote;
            notices_.push_back({ValueFate::NoRoomInNote, line.text.substr(0, line.valueAt - 2),
                                line.text.substr(line.valueAt)});
        }
    }
    setFieldText(record_, kFieldNotiz, note);
}

FreeFieldPlacer::FreeFieldPlacer(const SettingsBlock& settings) {
    for (int i = 0; i < 9; ++i) {
        const char* label = settings.fieldLabels[kLabelTelefon1 + i];
        // The length is bounded by kFieldLabelSize, so a label that fills its array without a NUL
        // is not read past its end. Roles are worked out once, and later label changes do not
        // reach this placer.
        roles_[std::size_t(i)] = roleOfLabel(std::string_view(label, strnlen(label, kFieldLabelSize)));
    }
}

int FreeFieldPlacer::freeField(const EntryBuilder& builder, Role role, Place place) const {
    // The first pass wants the same place, the second takes any. A work number skips an empty home
    // phone field if an empty work one follows, but uses it if none does.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 9; ++i) {
            const FieldRole& r = roles_[std::size_t(i)];
            if (r.role == role && (pass == 1 || r.place == place) && !builder.isSet(freeExchangeField(i)))
                return freeExchangeField(i);
        }
    return -1;
}

void FreeFieldPlacer::place(EntryBuilder& builder, Role role, Place place, std::u32string_view value,
                            std::string_view noteLabel) const {
    if (value.empty()) return;
    int field = freeField(builder, role, place);
    // Only a mobile number has this second choice; a fax or pager number without a field goes
    // straight to the note.
    if (field < 0 && role == Role::Cell) field = freeField(builder, Role::Phone, place);
    if (field >= 0) builder.setField(field, value, noteLabel);
    else builder.toNote(noteLabel, value);
}

}  // namespace exchange
