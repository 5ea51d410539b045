#include "book/mapped_import.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "book/db.h"
#include "text/cp437.h"
#include "text/csv_separator.h"
#include "text/utf8.h"
#include "text/windows1252.h"

void setImportTarget(AddressRecord& record, int t, std::string_view text) {
    if (t < 0 || t >= kImportTargetCount) return;
    const ImportTarget& target = kImportTargets[std::size_t(t)];
    char* field = fieldIn(record, target);
    // A value may hold a NUL (a binary file): the field ends there.
    const std::size_t length = strnlen(text.data(), std::min(text.size(), std::size_t(target.size - 1)));
    std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, std::size_t(target.size) - length);
}

// ---- the mapping ---------------------------------------------------------------

void ImportFieldMap::assign(int position, int t) {
    if (position < 0 || position >= kImportMapSize || t < 0 || t >= kImportTargetCount) return;
    target[std::size_t(position)] = std::int8_t(t);
}

void ImportFieldMap::unassignFirst(int t, int fieldCount) {
    const int end = std::min(fieldCount, kImportMapSize);
    for (int position = 0; position < end; ++position) {
        if (target[std::size_t(position)] == t) {
            target[std::size_t(position)] = kNotAssigned;
            return;
        }
    }
}

bool ImportFieldMap::anyAssigned() const {
    for (std::int8_t t : target)
        if (t != kNotAssigned) return true;
    return false;
}

// ---- encoding and conversion ------------------------------------------------------

ImportEncoding chooseEncoding(std::FILE* file, bool toOem) {
    if (!toOem) return ImportEncoding::Cp437;
    unicode::Utf8Validator v;
    unsigned char buffer[8192];
    std::size_t n;
    while (v.valid() && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        for (std::size_t i = 0; i < n; ++i) v.feed(buffer[i]);
    // valid() is false while a sequence is open; at the end that is a cut one.
    const bool utf8 = v.valid() && !std::ferror(file);
    std::rewind(file);
    return utf8 ? ImportEncoding::Utf8 : ImportEncoding::Windows1252;
}

std::string toImportText(std::string_view raw, ImportEncoding encoding) {
    std::string out;
    switch (encoding) {
    case ImportEncoding::Cp437:
        out.assign(raw);
        break;
    case ImportEncoding::Windows1252: {
        out.assign(raw);
        // The conversion works on NUL-terminated texts; a NUL ends the value.
        out.assign(out.c_str());
        windows1252::toCp437(out.c_str(), out.data());
        break;
    }
    case ImportEncoding::Utf8:
        for (std::size_t i = 0; i < raw.size();) {
            const int c = cp437::fromUnicode(unicode::nextUtf8(raw, i));
            out += c < 0 ? '?' : char(c);
        }
        break;
    }
    return out;
}

void trimImportValue(std::string& value) {
    auto enclosing = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return ((b >= 2 && b <= 34) || b >= 155) && !cp437::isLetter(b);
    };
    if (!value.empty() && enclosing(value.front())) value.erase(0, 1);
    if (!value.empty() && enclosing(value.back())) value.pop_back();
}

// ---- reading -----------------------------------------------------------------------

namespace {

constexpr int kQuote = '"';
constexpr int kCtrlZ = 0x1A;

// At the file's start: steps over a UTF-8 byte order mark, if one is there.
void skipByteOrderMark(std::FILE* file) {
    if (std::ftell(file) != 0) return;
    unsigned char mark[3];
    const std::size_t n = std::fread(mark, 1, sizeof mark, file);
    if (n == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) return;
    std::rewind(file);
}

}  // namespace

char detectSeparator(std::FILE* file) {
    static_assert(kDefaultImportSeparator == kImportSeparators[0], "the vote falls back to the first candidate");
    std::rewind(file);
    skipByteOrderMark(file);
    text::SeparatorVote vote(std::string_view(kImportSeparators, std::size(kImportSeparators)),
                             text::CsvQuotes::AtFieldStart);
    for (int c; !vote.done() && (c = getc_unlocked(file)) != EOF;) vote.feed(char(c));
    std::rewind(file);
    return vote.winner();
}

const char* separatorName(char separator) {
    switch (separator) {
    case ',': return ",";
    case '\t': return "Tab";
    default: return ";";
    }
}

ImportReader::ImportReader(std::FILE* file, ImportEncoding encoding, char separator)
    : file_(file), encoding_(encoding), separator_(separator) {
    skipByteOrderMark(file_);
}

int ImportReader::next() {
    for (;;) {
        const int c = getc_unlocked(file_);
        if (c == '\r') continue;
        if (c == kCtrlZ) {
            const int after = getc_unlocked(file_);
            if (after == EOF) return EOF;
            ungetc(after, file_);
        }
        return c;
    }
}

FieldEnd ImportReader::readField() {
    length_ = 0;
    chars_ = 0;
    overflow_ = false;
    quoted_ = false;
    openQuote_ = false;
    const int c = next();
    consumed_ = c != EOF;
    if (c != kQuote) return readUnquoted(c);
    // A quote that nothing closes is an ordinary byte: the field is read
    // again from behind it, unquoted.
    const long afterQuote = std::ftell(file_);
    quoted_ = true;
    const FieldEnd end = readQuoted();
    if (!openQuote_ || afterQuote < 0 || std::fseek(file_, afterQuote, SEEK_SET) != 0) return end;
    openQuote_ = false;
    quoted_ = false;
    overflow_ = false;
    length_ = 0;
    chars_ = 0;
    return readUnquoted(c);
}

FieldEnd ImportReader::readUnquoted(int c) {
    for (;; c = next()) {
        if (c == EOF) return FieldEnd::EndOfFile;
        if (c == separator_) return FieldEnd::Separator;
        if (c == '\n') return FieldEnd::LineEnd;
        keep(c);
    }
}

// A value keeps its first 40 characters; the rest up to the field's end
// is dropped.
void ImportReader::keep(int c) {
    const bool startsCharacter = encoding_ != ImportEncoding::Utf8 || !unicode::isUtf8Continuation(static_cast<unsigned char>(c));
    if (startsCharacter && chars_ == kImportFieldChars) overflow_ = true;
    if (overflow_ || length_ == sizeof raw_) return;
    if (startsCharacter) ++chars_;
    raw_[length_++] = char(c);
}

// After the opening quote: the value up to the closing quote, then what
// stands between it and the field's end.
FieldEnd ImportReader::readQuoted() {
    for (;;) {
        int c = next();
        if (c == EOF) {
            openQuote_ = true;
            return FieldEnd::EndOfFile;
        }
        if (c != kQuote) {
            keep(c);
            continue;
        }
        c = next();
        if (c == kQuote) {
            keep(c);
            continue;
        }
        for (;; c = next()) {
            if (c == EOF) return FieldEnd::EndOfFile;
            if (c == separator_) return FieldEnd::Separator;
            if (c == '\n') return FieldEnd::LineEnd;
            keep(c);
        }
    }
}

void readFieldNames(ImportReader& reader, std::vector<std::string>& names, int& fieldCount) {
    names.clear();
    fieldCount = 0;
    for (;;) {
        const FieldEnd end = reader.readField();
        if (end == FieldEnd::EndOfFile && fieldCount == 0 && !reader.consumed()) return;
        if (fieldCount < kImportMapSize) names.push_back(toImportText(reader.raw(), reader.encoding()));
        if (fieldCount < kImportFieldCountLimit) ++fieldCount;
        if (end == FieldEnd::LineEnd || end == FieldEnd::EndOfFile) return;
    }
}

void skipFieldNames(ImportReader& reader) {
    for (FieldEnd end = FieldEnd::Separator; end != FieldEnd::LineEnd && end != FieldEnd::EndOfFile;)
        end = reader.readField();
}

namespace {

// Whether an import field is assigned to target t: such a target starts
// empty, whatever its radio button shows.
bool isAssigned(const ImportSetup& setup, int t) {
    const int end = std::min(setup.fieldCount, kImportMapSize);
    for (int position = 0; position < end; ++position)
        if (setup.map.at(position) == t) return true;
    return false;
}

}  // namespace

int readImportLine(ImportReader& reader, const ImportSetup& setup, AddressRecord& record) {
    record = AddressRecord{};
    for (int t = 0; t < kImportTargetCount; ++t) {
        const std::string& fixed = setup.targetTexts[std::size_t(t)];
        if (!fixed.empty() && !isAssigned(setup, t)) setImportTarget(record, t, fixed);
    }
    int fields = 0;
    for (;;) {
        const FieldEnd end = reader.readField();
        if (end == FieldEnd::EndOfFile && fields == 0 && !reader.consumed()) return -1;
        const int t = fields < setup.fieldCount ? setup.map.at(fields) : kNotAssigned;
        if (t != kNotAssigned) {
            std::string value = toImportText(reader.raw(), reader.encoding());
            if (!reader.quoted()) trimImportValue(value);
            setImportTarget(record, t, value);
        }
        // Beyond the field count only the count matters, and it stops at
        // one more.
        if (fields <= setup.fieldCount) ++fields;
        if (end == FieldEnd::LineEnd || end == FieldEnd::EndOfFile) break;
    }
    buildNameKey(record);
    return fields;
}

ImportCounts runMappedImport(std::FILE* file, ImportEncoding encoding, const ImportSetup& setup,
                             const ImportDestination& destination, ImportObserver& observer) {
    ImportCounts counts;
    if (destination.working == nullptr) return counts;
    ImportReader reader(file, encoding, setup.separator);
    // The field-name line names the fields and is no address.
    skipFieldNames(reader);
    ImportBatch batch(destination.store, destination.sortIndex);
    std::int64_t refused = 0;   // lines not taken over for what they hold
    const auto tally = [&] {
        counts.taken = batch.stored();
        counts.notTaken = refused + batch.lost();
        counts.lost = batch.commitFailed();
    };
    // A batch that ends outside a line's count is shown when it moved the counters.
    const auto shown = [&] {
        const ImportCounts before = counts;
        tally();
        if (counts.taken != before.taken || counts.notTaken != before.notTaken) observer.counted(counts);
    };
    AddressRecord line{};
    for (;;) {
        // The working record holds the last line read.
        const int fields = readImportLine(reader, setup, line);
        if (fields < 0) break;
        fillMissingMatchcode(line);
        *destination.working = line;
        if (fields != setup.fieldCount) {
            // The counters are honest while the question waits, and a
            // lookup beside it need not wait.
            batch.settle();
            shown();
            if (counts.lost || observer.abortOnMismatch()) break;
        }
        const TakeOver taken = batch.offer(line);
        if (taken == TakeOver::NoRoom) {
            // Every later line would fail the same way.
            counts.noRoom = true;
            break;
        }
        if (taken != TakeOver::Added) ++refused;
        tally();
        observer.counted(counts);
        if (counts.lost) break;
        if (observer.stopRequested()) {
            counts.stopped = true;
            break;
        }
    }
    batch.finish();
    shown();
    return counts;
}
