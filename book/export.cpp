/*
 * Turns the records of a store's current index into delimited text lines and hands them to an
 * OutputFile. ExportFile::write buffers the control record, walks the store through dbWalkOn, and
 * appends a line for each address that passes the filters, sending the buffer on in chunks. Only a
 * walk that came through whole reaches commit; faults of the file are gathered by OutputFile and
 * translated once, in failure. The free functions for filtering, quoting and column names keep no
 * state and work from what they are given.
 */
#include "book/export.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "book/db.h"
#include "book/settings.h"
#include "text/windows1252.h"

namespace {

// The filter rows: their field's place in the output order and whether
// they fold small letters.
struct FilterRow {
    int field;
    bool fold;
};
// The rows follow ExportFilterRow. The numbers index kExportFields, not kAddressFields: 2 is Name
// here because Anrede comes second, while row 2 of kAddressFields is Vorname.
constexpr FilterRow kFilterRows[kExportFilterRows] = {{0, true}, {2, true}, {6, false}, {7, false}};

// The sign each comparison wants: "gleich" 0, "kleiner" +1, "größer" -1.
constexpr int kWantedSign[3] = {0, +1, -1};

// A field's text: a record from a damaged store may lack its NUL.
std::string_view fieldText(const AddressRecord& record, const ExportField& field) {
    const char* text = fieldIn(record, field);
    return {text, strnlen(text, std::size_t(field.size))};
}

unsigned char folded(unsigned char c, bool fold) {
    // Folds ASCII letters only; CP437 umlauts keep their case, so a small and a capital one
    // compare as different.
    return fold && c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// +1 when the field sorts before the text over the text's length, -1 after,
// 0 when its first n bytes are the text. The field's end reads as NUL.
int compareRow(std::string_view text, std::string_view field, bool fold) {
    // Runs over the text's length only, which makes it a prefix test: "Me" gives 0 for the field
    // "Meier". The field "M" ends early, reads as 0 against the second letter and gives +1.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char t = folded(static_cast<unsigned char>(text[i]), fold);
        const unsigned char f = i < field.size() ? folded(static_cast<unsigned char>(field[i]), fold) : 0;
        if (f != t) return f < t ? +1 : -1;
    }
    return 0;
}

constexpr std::size_t kChunk = 64 * 1024;   // bytes buffered before a write

}  // namespace

bool anyFieldChosen(const ExportChoice& choice) {
    for (bool chosen : choice.fields)
        if (chosen) return true;
    return false;
}

bool passesFilters(const ExportChoice& choice, const AddressRecord& record) {
    if (choice.unfiltered) return true;
    for (int row = 0; row < kExportFilterRows; ++row) {
        const FilterRow& r = kFilterRows[row];
        const std::string& text = choice.filterText[std::size_t(row)];
        // An idle row is passed over, so a record passes when no row takes part.
        if (!choice.fields[std::size_t(r.field)] || text.empty()) continue;
        const int comparison = choice.comparison[std::size_t(row)];
        // A number outside 0 to 2 counts as "gleich", which also keeps the index inside
        // kWantedSign.
        const int wanted = comparison >= 0 && comparison < 3 ? kWantedSign[comparison] : 0;
        if (compareRow(text, fieldText(record, kExportFields[std::size_t(r.field)]), r.fold) != wanted) return false;
    }
    return true;
}

bool needsQuotes(std::string_view text, std::string_view separator) {
    // The test for an empty separator is needed because find reports an empty string at position
    // 0, which would put every field in quotes.
    return text.find_first_of("\"\r\n") != std::string_view::npos ||
           (!separator.empty() && text.find(separator) != std::string_view::npos);
}

void appendExportField(std::string_view text, std::string_view separator, std::string& out) {
    if (!needsQuotes(text, separator)) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        // Writes the extra quote before the character itself: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void appendExportLine(const ExportChoice& choice, const AddressRecord& record, std::string& out) {
    bool first = true;
    for (std::size_t i = 0; i < kExportFields.size(); ++i) {
        if (!choice.fields[i]) continue;
        // Goes before each chosen column but the first, even when the field is empty, so the
        // columns of all lines stay aligned.
        if (!first) out += choice.separator;
        first = false;
        const std::string_view text = fieldText(record, kExportFields[i]);
        if (!choice.toAnsi) {
            appendExportField(text, choice.separator, out);
            continue;
        }
        // Room for 40 bytes of text and the NUL; a field that grows beyond that needs a larger
        // buffer.
        char scratch[41];
        std::memcpy(scratch, text.data(), text.size());
        scratch[text.size()] = '\0';
        windows1252::fromCp437(scratch, scratch);
        // Quoting is judged on the converted bytes, since those are what the file will hold.
        appendExportField(scratch, choice.separator, out);
    }
    out += "\r\n";
}

std::vector<std::string> exportColumnNames(const SettingsBlock& block) {
    auto label = [&](int n) {
        const char* text = block.fieldLabels[n];
        return std::string(text, strnlen(text, kFieldLabelSize));
    };
    // The order must stay that of kExportOrder, or the names would head the wrong columns. These 8
    // and the 9 labels from the loop below make 17.
    std::vector<std::string> names = {label(kLabelMatchcode), "Anrede", label(kLabelName), label(kLabelVorname),
                                      label(kLabelGeburtstag), label(kLabelStrasse), "Plz", "Ort"};
    for (int n = kLabelTelefon1; n <= kLabelKontonummer; ++n) names.push_back(label(n));
    return names;
}

std::string standardControlRecord() {
    // A label is a column name like any field: quoted when it holds ';'.
    std::string out;
    bool first = true;
    for (const std::string& name : exportColumnNames(settings())) {
        if (!first) out += ';';
        first = false;
        appendExportField(name, ";", out);
    }
    return out;
}

ExportFile::ExportFile(const char* path) : file_(path) {}

ExportFile::~ExportFile() = default;

void ExportFile::flush() {
    // The outcome is not looked at here; failure reads it later from fault().
    file_.write(buffer_);
    buffer_.clear();
}

ExportResult ExportFile::failure() const {
    switch (file_.fault()) {
    case OutputFault::None: return ExportResult::Written;
    case OutputFault::Refused: return ExportResult::Refused;
    case OutputFault::CannotCreate: return ExportResult::NotOpened;
    case OutputFault::WriteFailed: return ExportResult::WriteFailed;
    case OutputFault::NoRoom: return ExportResult::NoRoom;
    }
    return ExportResult::WriteFailed;
}

ExportResult ExportFile::write(int store, const ExportChoice& choice, std::int64_t* written) {
    if (written != nullptr) *written = 0;
    if (!file_.ok()) return failure();
    if (!choice.controlRecord.empty()) buffer_ += choice.controlRecord + "\r\n";
    const bool anyField = anyFieldChosen(choice);
    AddressRecord record{};
    std::int64_t lines = 0;
    // dbFirst tells "Dateianfang ?" on an empty store, as the card always did.
    const bool first = dbFirst(store, record) == 1;
    // dbFirst gives 0 both for an empty store and for a failed read, and the count tells them
    // apart. An empty store is whole, so its file is still put in place, with at most the control
    // record.
    bool whole = first || dbCount(store) == 0;
    if (first) {
        whole = dbWalkOn(store, record, [&](const AddressRecord& r) {
            // Without a chosen field each address would yield a bare line end, so none is written;
            // the walk still runs on and can find damage.
            if (!isMatchcodeListRecord(r) && anyField && passesFilters(choice, r)) {
                appendExportLine(choice, r, buffer_);
                if (buffer_.size() >= kChunk) flush();
                ++lines;
            }
            return true;
        });
    }
    // Set before the damage test, so after StoreDamaged it holds the lines built up to that point,
    // although the file is dropped.
    if (written != nullptr) *written = lines;
    if (!whole) return ExportResult::StoreDamaged;   // the new file is dropped, the old one stays
    // Sends the rest below one chunk, which must be out before commit. The result is taken after
    // commit so that a fault there is reported too.
    flush();
    file_.commit();
    return failure();
}

ExportResult exportAddresses(int store, const ExportChoice& choice, const char* path, std::int64_t* written) {
    ExportFile file(path);
    return file.write(store, choice, written);
}
