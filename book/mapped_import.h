// The import of delimited text files with a field mapping: reading fields
// and lines, the mapping of import fields to the address record's fields,
// and building and adding one address per line. No screen: the dialog
// IMPORT (import_dialog.cpp) drives these, and so do the tests, the fuzzer
// and the benchmark.
//
// File format
// - Bytes; lines end with LF; CR is ignored wherever it stands. A UTF-8
//   byte order mark (EF BB BF) at the very start of the file is skipped, and
//   a Ctrl+Z (1A) as the file's very last byte is its end (DOS editors).
// - Fields are separated by ';', ',' or Tab: the one of them that occurs
//   most often outside quotes in the first line (ties in that order), ';'
//   when none does (detectSeparator).
// - The first line names the fields; it is not imported.
// - A field whose first byte is '"' is quoted (RFC 4180): up to the closing
//   quote the separator and LF belong to the value, "" is one quote, and
//   the enclosing quotes are not part of it. Bytes after the closing quote,
//   up to the separator or LF, are appended. An unquoted field is the bytes
//   up to the separator or LF; a quote inside it is an ordinary byte, and so
//   is an opening quote that nothing up to the end of the file closes.
// - A value holds at most 40 characters, quoted or not: the characters
//   after the 40th are dropped up to the field's end, so no field shifts.
//   In a file read as UTF-8 a character is one UTF-8 sequence, otherwise
//   one byte.
// - The end of the file ends a line as LF does: a last line without its LF
//   is imported like any other.
//
// Contract
// 1. Encoding: without conversion the bytes are CP437. With conversion a
//    file that is valid UTF-8 as a whole is read as UTF-8, any other as
//    Windows-1252; characters CP437 lacks become '?'. chooseEncoding
//    decides per file.
// 2. An unquoted value is converted first, then trimmed: one leading and
//    then one trailing byte is removed when it is 2..34 or 155..255 and not
//    a CP437 letter (enclosing quotes, one of two leading blanks; umlauts, ß
//    and accented letters stay). A quoted value is converted, not trimmed.
//    Then the value is cut to its target field's width less one.
// 3. A line ends after its LF (outside quotes) or at the end of the file.
//    Its fields beyond the field count are dropped; a field the line lacks
//    leaves its target empty (a fixed text fills only targets that no
//    import field is assigned to).
// 4. ImportFieldMap: position 0..255 of a field in the line -> target
//    0..16 or -1. Fields at 256 and beyond are never assigned. Of several
//    fields mapped to one target the rightmost wins.
// 5. Every buffer is bounded; no input (binary bytes, NULs, endless lines,
//    an open quote, no final LF, an empty file) writes past one or loops
//    without reading. The file must be seekable (a regular file) for an
//    open quote to be read again as a byte.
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
#include "book/import_batch.h"

// ---- targets: the 17 data fields, in target order ---------------------------
// Target t is row t of kAddressFields (book/fields.h).
inline constexpr int kImportTargetCount = kAddressFieldCount;
using ImportTarget = AddressField;
inline constexpr const std::array<ImportTarget, kImportTargetCount>& kImportTargets = kAddressFields;

// Puts text (cut to the field's width less one) into target field t.
void setImportTarget(AddressRecord& record, int t, std::string_view text);

// ---- the mapping ---------------------------------------------------------------
inline constexpr int kImportMapSize = 256;
inline constexpr int kNotAssigned = -1;

struct ImportFieldMap {
    std::array<std::int8_t, kImportMapSize> target;
    ImportFieldMap() { clear(); }
    void clear() { target.fill(kNotAssigned); }
    // position outside 0..255 or t outside 0..16: nothing happens.
    void assign(int position, int t);
    // Frees the first position below fieldCount (and 256) mapped to t.
    void unassignFirst(int t, int fieldCount);
    bool anyAssigned() const;
    int at(int position) const { return position >= 0 && position < kImportMapSize ? target[std::size_t(position)] : kNotAssigned; }
};

// ---- encoding and conversion ------------------------------------------------------
enum class ImportEncoding { Cp437, Windows1252, Utf8 };

// The encoding of the file's text (contract 1); reads the file to its end
// when toOem, then puts it back at its start.
ImportEncoding chooseEncoding(std::FILE* file, bool toOem);
// The value as CP437: unchanged for Cp437, through windows1252::toCp437 for
// Windows1252, decoded for Utf8 ('?' for what CP437 lacks and for malformed
// bytes). At most kImportFieldChars characters come out of a field.
std::string toImportText(std::string_view raw, ImportEncoding encoding);

// Contract 2 on a CP437 value, in place.
void trimImportValue(std::string& value);

// ---- reading -----------------------------------------------------------------------
inline constexpr int kImportFieldChars = 40;
inline constexpr int kImportFieldCountLimit = 1 << 30;

// The separators an import file may use, in the order that breaks a tie.
inline constexpr char kImportSeparators[] = {';', ',', '\t'};
inline constexpr char kDefaultImportSeparator = ';';

// The separator of the file's first line (file format above), read from
// the file's start; the file is put back at its start.
char detectSeparator(std::FILE* file);
// How the dialog shows a separator: ";", "," or "Tab".
const char* separatorName(char separator);

enum class FieldEnd {
    Separator,   // the separator, outside quotes
    LineEnd,     // LF, outside quotes
    EndOfFile,   // the file ended; see ImportReader::consumed()
};

class ImportReader {
public:
    // Reads from the file's current position; a byte order mark at the
    // file's start is skipped. The file stays the caller's.
    ImportReader(std::FILE* file, ImportEncoding encoding, char separator = kDefaultImportSeparator);
    // The next field's value (at most 40 characters, without its enclosing
    // quotes) and how it ended.
    FieldEnd readField();
    std::string_view raw() const { return {raw_, length_}; }
    // The last field was quoted: its value is not trimmed.
    bool quoted() const { return quoted_; }
    // The last field read at least one byte (CR aside): a field that ends
    // with the file and read nothing is no field.
    bool consumed() const { return consumed_; }
    ImportEncoding encoding() const { return encoding_; }
    char separator() const { return separator_; }

private:
    int next();
    FieldEnd readUnquoted(int c);
    FieldEnd readQuoted();
    void keep(int c);   // a byte of the value, dropped after 40 characters
    std::FILE* file_;
    ImportEncoding encoding_;
    char separator_;
    char raw_[kImportFieldChars * 4];   // 40 UTF-8 sequences of up to 4 bytes
    std::size_t length_ = 0;
    int chars_ = 0;                     // characters in raw_
    bool overflow_ = false;             // the value passed 40 characters
    bool quoted_ = false;
    bool consumed_ = false;
    bool openQuote_ = false;            // the file ended inside the quotes
};

// The field names of the first line, converted (not trimmed): the first
// kImportMapSize names in `names`; fieldCount counts every name (up to
// kImportFieldCountLimit, where it stops counting). An empty file has no
// names.
void readFieldNames(ImportReader& reader, std::vector<std::string>& names, int& fieldCount);
// Reads past the field-name line, as the run does before its first line.
void skipFieldNames(ImportReader& reader);

// ---- lines and records ---------------------------------------------------------------
struct ImportSetup {
    ImportFieldMap map;
    int fieldCount = 0;
    char separator = kDefaultImportSeparator;   // detectSeparator's
    // The text of each target's radio button: "" for none, else the import
    // field's name or a fixed text. Every record starts with the texts of
    // the targets that no import field is assigned to.
    std::array<std::string, kImportTargetCount> targetTexts;
};

// Reads one line into record (cleared first, then the fixed texts, then
// the mapped values). Returns the number of fields read, counted up to the
// field count + 1, or -1 when the file holds no further line. The name key
// is built.
int readImportLine(ImportReader& reader, const ImportSetup& setup, AddressRecord& record);

// The counters say what is safely stored: a line added counts as taken
// over only once the commit of its batch (ImportBatch) returned.
struct ImportCounts {
    std::int64_t taken = 0;      // "übernommen"
    std::int64_t notTaken = 0;   // "Nicht übernommen", a batch's lines whose commit failed included
    bool noRoom = false;         // the run ended: the disk is full (kDbNoRoom)
    bool stopped = false;        // the run ended when the observer asked
    bool lost = false;           // the run ended: a batch's commit failed
};

// What the run asks of its caller: the question on a line whose number of
// fields differs from the field count, and the counters after every line
// (and again when a batch's end outside a line moved them: before the
// question, at the end of the run).
class ImportObserver {
public:
    virtual bool abortOnMismatch() = 0;   // true: end the run
    virtual void counted(const ImportCounts& counts) = 0;
    // Asked between two lines: true ends the run there (Esc).
    virtual bool stopRequested() = 0;

protected:
    ~ImportObserver() = default;
};

// Where the run adds: the store, the index of the sort choice (current
// during and after the run) and the record that holds each line
// read (the card lends its working record and puts the shown address back
// afterwards).
struct ImportDestination {
    int store = 0;
    int sortIndex = kNameIndex;
    AddressRecord* working = nullptr;
};

// Skips the field-name line, then reads every line with setup.separator.
// A line without a matchcode gets one (fillMissingMatchcode), and the
// batch adds its matchcode list record.
// A name key the store holds already, or one that would read as a
// matchcode list record, is not taken over; every other record is added
// through an ImportBatch and counts as taken over once its batch is
// committed. An add that finds the disk full ends the run (noRoom); that
// line counts as neither. A batch whose commit fails ends the run (lost):
// its lines count as not taken over. The store is settled before the
// mismatch question and at the end.
ImportCounts runMappedImport(std::FILE* file, ImportEncoding encoding, const ImportSetup& setup,
                             const ImportDestination& destination, ImportObserver& observer);
