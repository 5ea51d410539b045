// CSV: addresses out as RFC 4180 text, and CSV files of other programs in.
//
// Output (UTF-8, lines end with CR LF)
// - Line 1: the column names, the current labels: label 0, "Anrede",
//   labels 1, 2, 3, 5, "Plz", "Ort", labels 7 .. 15 (the mail-merge
//   export's columns), then "Notiz" and "Bild".
// - One line per address with those 19 fields. A field that holds the
//   separator, a double quote, CR or LF is written in double quotes with
//   its quotes doubled, every other field as it is (appendExportField). CP437 bytes become their
//   Unicode characters (control bytes stay themselves).
//
// Input: see readCsv.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "book/address.h"
#include "book/settings.h"
#include "exchange/import_entry.h"
#include "exchange/import_source.h"

namespace exchange {

inline constexpr int kCsvColumnCount = 19;

// The header line with its CR LF.
std::string csvHeader(const SettingsBlock& settings, char separator);
// The address's line with its CR LF, appended.
void appendCsvLine(const AddressRecord& record, char separator, std::string& out);

// ---- input ---------------------------------------------------------------
// Read a line at a time (import_source.h).
// - Encoding: UTF-8 when the file begins with a byte order mark; else each
//   record (the header line too) is UTF-8 when its bytes are valid UTF-8,
//   else Windows-1252.
// - Separator: the one of ',' ';' Tab '|' found most often outside quotes
//   in the first line (ties in that order).
// - Records: RFC 4180; a quoted field may hold separators, quotes ("") and
//   line breaks; the last line needs no line end. A quote that nothing
//   closes by the end of the file, or within kEntryBytes, ends its field
//   at its line: that record is refused alone and the lines after its
//   first are read again as records. A record longer than kEntryBytes is
//   refused.
// - The first line names the columns. A column is mapped by its name
//   without regard to case, accents, blanks and punctuation: the current
//   and the default labels, and the column names the common mail and web
//   programs write, in English and German (home and business phones,
//   mobile, fax, pager, e-mail addresses, web pages, street, city, postal
//   code, country, company, department, job title, notes, birthday or its
//   year, month and day). Phones, e-mail, web, job, company and department
//   go to the free fields whose labels mean them (field_roles.h). A column
//   without a field, a second address and a value whose field is taken go
//   into the Notiz as "column: value".
// - An entry whose field count differs from the header's is refused whole.
class CsvReader {
public:
    explicit CsvReader(const SettingsBlock& settings) : settings_(settings) {}
    // Entries read (taken or refused); the header line is none.
    std::int64_t read(ByteSource& source, EntrySink& sink);
    std::int64_t read(std::string_view file, EntrySink& sink);

private:
    const SettingsBlock& settings_;
};

// The separator chosen for a file's first line.
char detectCsvSeparator(std::string_view firstLine);

// True when the first line of `head` (a file's start) names at least one
// column the reader knows. A file whose first line names none has no
// header (its first line is an address, or it is no CSV at all) and is
// refused whole.
bool csvHeaderNamesAField(std::string_view head, const SettingsBlock& settings);

}  // namespace exchange
