#include "exchange/import_entry.h"

#include <cstring>

#include "exchange/exchange_text.h"
#include "exchange/field_roles.h"

namespace exchange {

namespace {

constexpr std::size_t kNoteChars = sizeof AddressRecord::notiz - 1;

}  // namespace

std::string EntryBuilder::toCp437(std::u32string_view value, bool oneLine, bool path) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char32_t u = value[i];
        const bool cr = u == U'\r' && !path, lf = u == U'\n' && !path;
        if (breaks_ == Breaks::Normalise && (cr || lf)) {
            if (cr && i + 1 < value.size() && value[i + 1] == U'\n') ++i;
            out += oneLine ? " " : "\r\n";
            continue;
        }
        if (breaks_ == Breaks::Literal && !oneLine && lf && (i == 0 || value[i - 1] != U'\r')) {
            out += "\r\n";
            continue;
        }
        if (!appendCp437(out, u)) ++tally_.replaced;
    }
    return out;
}

bool EntryBuilder::isSet(int field) const { return !fieldText(record_, field).empty(); }

bool EntryBuilder::setField(int field, std::u32string_view value, std::string_view noteLabel) {
    if (value.empty()) return true;
    if (field == kFieldNotiz) {
        addNote(value);
        return true;
    }
    if (isSet(field)) {
        toNote(noteLabel.empty() ? std::string_view(kExchangeFieldNames[std::size_t(field)]) : noteLabel, value);
        return false;
    }
    // A path is a name of the file system: its bytes are never line breaks.
    const std::string text = toCp437(value, true, field == kFieldBild);
    if (text.size() > std::size_t(exchangeFieldSize(field) - 1)) ++tally_.cut;
    setFieldText(record_, field, text);
    return true;
}

void EntryBuilder::setUid(std::u32string_view uid) {
    if (uid_.empty()) uid_ = encodeUtf8(uid);
}

void EntryBuilder::addNote(std::u32string_view text) {
    if (text.empty()) return;
    if (!ownNote_.empty()) ownNote_ += "\r\n";
    ownNote_ += toCp437(text, false, false);
}

void EntryBuilder::toNote(std::string_view label, std::u32string_view value) {
    if (value.empty()) return;
    std::string line(label);
    // A label is a name from the file: no control bytes, never a NUL.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    line += ": ";
    line += toCp437(value, false, false);
    noteLines_.push_back(std::move(line));
    ++tally_.intoNote;
}

void EntryBuilder::refuse(std::string reason) {
    if (refusal_.empty()) refusal_ = std::move(reason);
}

bool EntryBuilder::finish(AddressRecord& record, std::string& reason) {
    if (!refusal_.empty()) {
        reason = refusal_;
        return false;
    }
    std::string note = ownNote_;
    if (note.size() > kNoteChars) ++tally_.cut;
    for (const std::string& line : noteLines_) {
        const std::size_t needed = (note.empty() ? 0 : 2) + line.size();
        if (note.size() + needed > kNoteChars) {
            ++tally_.cut;
            if (note.size() + 2 >= kNoteChars) continue;
        }
        if (!note.empty()) note += "\r\n";
        note += line;
    }
    if (note.size() > kNoteChars) {
        note.resize(kNoteChars);
        // A cut never leaves half of a line break.
        if (note.back() == '\r') note.pop_back();
    }
    setFieldText(record_, kFieldNotiz, note);
    bool empty = true;
    for (int f = 0; f < kExchangeFieldCount; ++f) empty = empty && fieldText(record_, f).empty();
    if (empty) {
        reason = refusal_ = "leerer Eintrag";
        return false;
    }
    buildNameKey(record_);
    record = record_;
    return true;
}

FreeFieldPlacer::FreeFieldPlacer(const SettingsBlock& settings) {
    for (int i = 0; i < 9; ++i) {
        const char* label = settings.fieldLabels[kLabelTelefon1 + i];
        roles_[std::size_t(i)] = roleOfLabel(std::string_view(label, strnlen(label, kFieldLabelSize)));
    }
}

int FreeFieldPlacer::freeField(const EntryBuilder& builder, Role role, Place place) const {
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
    if (field < 0 && role == Role::Cell) field = freeField(builder, Role::Phone, place);
    if (field >= 0) builder.setField(field, value);
    else builder.toNote(noteLabel, value);
}

}  // namespace exchange
