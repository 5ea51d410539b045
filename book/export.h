// The mail-merge export: the chosen fields of every address, or of those
// that pass the filter rows, as a delimited text file for a word processor.
// No screen: the dialog STEUERDATEI (export_dialog.cpp) reads its form into
// an ExportChoice and calls exportAddresses; the tests and the benchmark
// call it directly.
//
// File format ("adressen.txt", "adressen.wp"; CP437 bytes unless converted)
// - Line 1, only when the control record is not empty: the control record
//   as typed.
// - One line per exported address: the text of each chosen field in the
//   fixed output order, each followed by the separator, except that the
//   last field of the line is followed by the line end instead. Nothing is
//   trimmed. A field whose text holds the separator, a double quote, CR or
//   LF is enclosed in double quotes with each quote inside doubled (RFC
//   4180); every other field is written byte for byte.
// - Every line ends with CR LF; nothing follows the last line end.
//
// Contract
// 1. The walk is the current index's, from its first record to its end
//    (dbFirst, dbNext); matchcode list records are never written.
// 2. A filter row takes part when its field is chosen and its text is not
//    empty. It compares the first n bytes of the field with its n-byte text
//    as unsigned bytes (a shorter field ends with its NUL, which sorts
//    first); the rows Matchcode and Name fold a-z to A-Z on both sides.
//    "gleich" wants the two equal, "kleiner" the field before the text,
//    "größer" after it. A record must pass every taking-part row.
// 3. With toAnsi every field is converted as OemToAnsi does (CP437 ->
//    Windows-1252, '?' for what that set lacks; text/windows1252.h).
// 4. The file is written through OutputFile (store/output_file.h): beside
//    its name, then renamed over it, so a link, a FIFO or a device under the
//    name never receives a byte and is left alone (ExportResult::Refused);
//    a file that cannot be created is ExportResult::NotOpened; a write that
//    fails after that is ExportResult::WriteFailed (NoRoom on a full disk)
//    and leaves the old file as it was, never a silent short file; so does
//    a walk that meets a damaged store (ExportResult::StoreDamaged).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "book/address.h"
#include "book/fields.h"
#include "book/settings.h"
#include "store/output_file.h"

inline constexpr int kExportFieldCount = kAddressFieldCount;

// The fields in output order (kExportOrder): Matchcode, Anrede, Name,
// Vorname, Geburtstag, Strasse, Plz, Ort, Telefon1 .. Kontonummer.
using ExportField = AddressField;
inline constexpr std::array<ExportField, kExportFieldCount> kExportFields = [] {
    std::array<ExportField, kExportFieldCount> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = kAddressFields[std::size_t(kExportOrder[i])];
    return fields;
}();

// The four filter rows in the order they are tested.
enum ExportFilterRow { kFilterMatchcode, kFilterName, kFilterPlz, kFilterOrt, kExportFilterRows };

enum ExportComparison { kCompareEqual = 0, kCompareBefore = 1, kCompareAfter = 2 };  // list entry

struct ExportChoice {
    std::array<bool, kExportFieldCount> fields{};    // chosen, in output order
    std::array<std::string, kExportFilterRows> filterText;
    std::array<int, kExportFilterRows> comparison{};  // ExportComparison
    std::string separator;
    std::string controlRecord;
    bool toAnsi = false;
    bool unfiltered = false;   // "Word"/"WordPerfekt" on a form with nothing chosen
};

bool anyFieldChosen(const ExportChoice& choice);

// Contract 2 (always true when choice.unfiltered).
bool passesFilters(const ExportChoice& choice, const AddressRecord& record);

// The record's line (contract 3) with its CR LF, appended to out.
void appendExportLine(const ExportChoice& choice, const AddressRecord& record, std::string& out);
// One field's text as the file format writes it: quoted when it holds the
// separator (when not empty), a double quote, CR or LF.
bool needsQuotes(std::string_view text, std::string_view separator);
void appendExportField(std::string_view text, std::string_view separator, std::string& out);

// The names of the 17 columns in output order: label 0, "Anrede", labels
// 1, 2, 3, 5, "Plz", "Ort", labels 7 .. 15 of the block (CP437, as they stand).
std::vector<std::string> exportColumnNames(const SettingsBlock& block);

// The standard control record: the column names of the program's settings
// joined with ';', a label holding ';' or a quote quoted as a field is.
std::string standardControlRecord();

// StoreDamaged: the walk met a read that failed (DbStep::Damaged); nothing
// was written.
enum class ExportResult { Written, NotOpened, WriteFailed, Refused, NoRoom, StoreDamaged };

// The output file, created beside its name when constructed; write puts it
// in place, the destructor of one not written drops it.
class ExportFile {
public:
    explicit ExportFile(const char* path);
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;
    ~ExportFile();
    bool opened() const { return file_.ok(); }
    ExportResult failure() const;  // what keeps the file from being written
    // Writes the control record and the lines from the store's current
    // index, then closes the file. `written` (may be null) gets the number
    // of address lines.
    ExportResult write(int store, const ExportChoice& choice, std::int64_t* written = nullptr);

private:
    void flush();
    OutputFile file_;
    std::string buffer_;
};

// ExportFile(path) and write; NotOpened when the file cannot be created.
ExportResult exportAddresses(int store, const ExportChoice& choice, const char* path,
                             std::int64_t* written = nullptr);
