/*
 * Writes address records as CSV lines and turns CSV files from this or other programs back into
 * entries for a sink. On input a LineReader supplies physical lines, RecordReader joins them into
 * records, and readStart reads the first record as the header and gives each column a Meaning.
 * readEntry then applies these meanings to one record at a time, filling an EntryBuilder with card
 * fields and notes. The LineReader is shared state: header and data are read through the same one,
 * and lines handed back to it are read again. The header must therefore be read before any data
 * record, which also needs its column count.
 */
#include "exchange/csv_exchange.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

#include "book/export.h"
#include "book/mapped_import.h"
#include "calendar/calendar.h"
#include "exchange/exchange_text.h"
#include "exchange/field_roles.h"
#include "exchange/import_source.h"
#include "exchange/search_match.h"
#include "text/cp437.h"
#include "text/csv_separator.h"
#include "text/utf8.h"

namespace exchange {

namespace {

// The columns in output order: the mail-merge export's 17, Notiz, Bild.
constexpr int kCsvFields[kCsvColumnCount] = {
    kFieldMatchcode, kFieldAnrede, kFieldName, kFieldVorname, kFieldGeburtstag, kFieldStrasse, kFieldPlz,
    kFieldOrt, kFieldTelefon1, kFieldTelefon1 + 1, kFieldTelefon1 + 2, kFieldTelefon1 + 3, kFieldTelefon1 + 4,
    kFieldTelefon1 + 5, kFieldTelefon1 + 6, kFieldTelefon1 + 7, kFieldKontonummer, kFieldNotiz, kFieldBild,
};

// Card text is CP437; it passes through code points on its way to UTF-8.
std::string utf8Of(std::string_view cp437) { return encodeUtf8(toExchangeText(cp437, false)); }

}  // namespace

// The labels of the first 17 columns come from the settings, so a user's renamed fields appear in
// the file. No byte order mark is written.
std::string csvHeader(const SettingsBlock& settings, char separator) {
    std::string out;
    const std::vector<std::string> names = exportColumnNames(settings);
    for (const std::string& name : names) {
        if (!out.empty()) out += separator;
        appendExportField(utf8Of(name), std::string_view(&separator, 1), out);
    }
    // The last two labels are fixed rather than configurable. Reading finds them through the
    // "notiz" and "bild" keys in knownColumns, so a change here needs one there too.
    out += separator;
    out += "Notiz";
    out += separator;
    out += "Bild\r\n";
    return out;
}

// Appends to out without clearing it, so a caller can collect several lines in one string. The
// fields follow kCsvFields, the same order as the labels of csvHeader.
void appendCsvLine(const AddressRecord& record, char separator, std::string& out) {
    for (int i = 0; i < kCsvColumnCount; ++i) {
        if (i > 0) out += separator;
        appendExportField(utf8Of(fieldText(record, kCsvFields[i])), std::string_view(&separator, 1), out);
    }
    out += "\r\n";
}

// ---- input ---------------------------------------------------------------

namespace {

struct CsvRecord {
    // Bytes in the file's own charset with the quoting already resolved. There is at least one
    // field, even for a blank line.
    std::vector<std::string> fields;
    std::int64_t line = 0;       // where it begins
    bool openQuote = false;      // a quote nothing closes: refused, its lines read again
    bool tooLong = false;        // longer than kEntryBytes
};

// RFC 4180 records, a line at a time: a record ends at the end of a line
// outside quotes. A quoted field may hold line breaks; one that is still
// open at the end of the file or after kEntryBytes ends at its first line,
// which is refused, and the lines after it are read again as records.
//
// A record over several lines that does not have the header's fields
// (`fields`, 0 for the header itself) is taken for one whose first quote
// was never closed and a later stray quote closed by chance: it is refused
// at its first line as well, and the lines after it are read again.
class RecordReader {
public:
    RecordReader(LineReader& lines, char separator, std::size_t fields = 0)
        : lines_(lines), separator_(separator), fields_(fields) {}
    bool next(CsvRecord& record);

private:
    // Not owned, and it holds the reading position. A second RecordReader on the same LineReader
    // goes on where the first one stopped.
    LineReader& lines_;
    char separator_;
    std::size_t fields_;
};

// Parses one line per round of the outer loop and carries the quote state over to the next. It
// returns false only when no line is left; a damaged record still returns true with its flag set,
// so that the caller can report it.
bool RecordReader::next(CsvRecord& record) {
    PhysicalLine first;
    if (!lines_.next(first)) return false;
    // Starts with one empty field because separators only add further ones: "a,b" has one
    // separator and gives two fields.
    record.fields.assign(1, std::string());
    record.line = first.number;
    record.openQuote = false;
    record.tooLong = first.overlong;
    std::deque<PhysicalLine> more;   // the lines after the first, kept to be read again
    const PhysicalLine* line = &first;
    std::size_t bytes = 0;
    bool quoted = false, wasQuoted = false;
    // Leaving this loop by break means the record is refused and its later lines are handed back.
    // A return inside it keeps all the lines read so far as consumed.
    for (;;) {
        const std::string& text = line->text;
        for (std::size_t at = 0; at < text.size(); ++at) {
            const char c = text[at];
            // A quote opens a quoted value only at the start of a field; elsewhere it is an
            // ordinary character. Traced with "a""b"x,c: the first quote opens, the doubled one
            // adds a single quote, the next one closes, x is appended and the comma starts a new
            // field. The result is a"bx and c.
            if (quoted) {
                if (c != '"') record.fields.back() += c;
                else if (at + 1 < text.size() && text[at + 1] == '"') record.fields.back() += text[++at];
                else quoted = false;
            } else if (c == '"' && !wasQuoted && record.fields.back().empty()) {
                quoted = wasQuoted = true;
            } else if (c == separator_) {
                record.fields.emplace_back();
                wasQuoted = false;
            } else {
                record.fields.back() += c;   // text after a closing quote is kept
            }
        }
        bytes += text.size() + line->end.size();
        // An overlong line ends the record at once, even inside quotes, and nothing is handed
        // back.
        if (record.tooLong) return true;
        // A record on a single line is accepted with any number of fields, as there are no later
        // lines to win back; readEntry checks its count. One over several lines must match the
        // header. With 19 columns, a record that closes on its third line with 12 fields goes to
        // the refusal below.
        if (!quoted && (more.empty() || fields_ == 0 || record.fields.size() == fields_)) return true;
        if (!quoted) break;
        PhysicalLine next;
        // The size is tested before another line is fetched, so a record may pass kEntryBytes by
        // its last line and still be accepted if its quote closes there.
        if (bytes > kEntryBytes || !lines_.next(next)) break;
        record.fields.back() += line->end;   // the line break belongs to the value
        record.tooLong = next.overlong;
        more.push_back(std::move(next));
        // The pointer stays valid because push_back on a deque does not move the elements already
        // in it. A vector could move them.
        line = &more.back();
    }
    record.openQuote = true;
    // Only the lines after the first go back. Handing back the first as well would make the next
    // call read the same broken record again without end.
    lines_.unread(std::move(more));
    return true;
}

// Field and Role values go straight to the builder or the placer. Street, City and Zip compete by
// address group, the birth parts and names wait until all columns are seen, and Country, Region
// and Other end in the note.
enum class Kind {
    Field, Role, Street, City, Zip, Country, Region, Birthday, BirthYear, BirthMonth, BirthDay, DisplayName,
    MiddleName, Typed, Other
};

// What a column's values stand for. Which members count depends on kind: field for Kind::Field,
// role and place for Kind::Role, group for the address parts. For numbered phone columns group
// also links a value to its type, as in "phone1".
struct Meaning {
    Kind kind = Kind::Other;
    int field = -1;
    Role role = Role::Other;
    Place place = Place::Any;
    std::string group;   // the address a street, city or postal code belongs to
};

Meaning field(int f) { return {Kind::Field, f, Role::Other, Place::Any, {}}; }
Meaning role(Role r, Place p = Place::Any) { return {Kind::Role, -1, r, p, {}}; }
Meaning part(Kind k, const char* group) { return {k, -1, Role::Other, Place::Any, group}; }
Meaning kind(Kind k) { return {k, -1, Role::Other, Place::Any, {}}; }

// Column names of the common mail and web programs, English and German,
// folded (foldedName).
const std::map<std::string, Meaning>& knownColumns() {
    // Built once, on the first call. Keys must be in the form foldedName gives, so umlauts are
    // spelt out as in "primaereemailadresse"; a key written otherwise is never found. The order of
    // the entries has no effect: which address is taken depends on the order of the file's
    // columns.
    static const std::map<std::string, Meaning> known = {
        {"firstname", field(kFieldVorname)}, {"givenname", field(kFieldVorname)}, {"vorname", field(kFieldVorname)},
        {"middlename", kind(Kind::MiddleName)}, {"additionalname", kind(Kind::MiddleName)},
        {"weiterevornamen", kind(Kind::MiddleName)},
        {"lastname", field(kFieldName)}, {"familyname", field(kFieldName)}, {"surname", field(kFieldName)},
        {"nachname", field(kFieldName)},
        {"title", field(kFieldAnrede)}, {"nameprefix", field(kFieldAnrede)}, {"prefix", field(kFieldAnrede)},
        {"anrede", field(kFieldAnrede)}, {"titel", field(kFieldAnrede)},
        {"displayname", kind(Kind::DisplayName)}, {"anzeigename", kind(Kind::DisplayName)},
        {"fullname", kind(Kind::DisplayName)},
        {"birthday", kind(Kind::Birthday)}, {"geburtstag", kind(Kind::Birthday)}, {"geburtsdatum", kind(Kind::Birthday)},
        {"birthyear", kind(Kind::BirthYear)}, {"geburtsjahr", kind(Kind::BirthYear)},
        {"birthmonth", kind(Kind::BirthMonth)}, {"geburtsmonat", kind(Kind::BirthMonth)},
        {"birthday1", kind(Kind::BirthDay)}, {"birthdayofmonth", kind(Kind::BirthDay)},
        {"emailaddress", role(Role::Email)}, {"email", role(Role::Email)}, {"primaryemail", role(Role::Email)},
        {"email2address", role(Role::Email)}, {"email3address", role(Role::Email)},
        {"secondaryemail", role(Role::Email)}, {"emailadresse", role(Role::Email)},
        {"email2adresse", role(Role::Email)}, {"email3adresse", role(Role::Email)},
        {"primaereemailadresse", role(Role::Email)}, {"sekundaereemailadresse", role(Role::Email)},
        {"homephone", role(Role::Phone, Place::Home)}, {"homephone2", role(Role::Phone, Place::Home)},
        {"businessphone", role(Role::Phone, Place::Work)}, {"businessphone2", role(Role::Phone, Place::Work)},
        {"workphone", role(Role::Phone, Place::Work)}, {"companymainphone", role(Role::Phone, Place::Work)},
        {"mobilephone", role(Role::Cell)}, {"mobilenumber", role(Role::Cell)}, {"mobile", role(Role::Cell)},
        {"businessfax", role(Role::Fax, Place::Work)}, {"homefax", role(Role::Fax, Place::Home)},
        {"faxnumber", role(Role::Fax)}, {"otherfax", role(Role::Fax)}, {"fax", role(Role::Fax)},
        {"pager", role(Role::Pager)}, {"pagernumber", role(Role::Pager)},
        {"otherphone", role(Role::Phone)}, {"primaryphone", role(Role::Phone)}, {"phone", role(Role::Phone)},
        {"telephone", role(Role::Phone)},
        {"telefongeschaeftlich", role(Role::Phone, Place::Work)}, {"telefongeschaeftlich2", role(Role::Phone, Place::Work)},
        {"teldienstlich", role(Role::Phone, Place::Work)}, {"telefondienstlich", role(Role::Phone, Place::Work)},
        {"telefonprivat", role(Role::Phone, Place::Home)},
        {"telefonprivat2", role(Role::Phone, Place::Home)}, {"telprivat", role(Role::Phone, Place::Home)},
        {"mobiltelefon", role(Role::Cell)}, {"mobiltelnr", role(Role::Cell)}, {"mobil", role(Role::Cell)},
        {"handy", role(Role::Cell)}, {"faxgeschaeftlich", role(Role::Fax, Place::Work)},
        {"faxprivat", role(Role::Fax, Place::Home)}, {"faxnummer", role(Role::Fax)}, {"weiteresfax", role(Role::Fax)},
        {"pagernummer", role(Role::Pager)}, {"weiterestelefon", role(Role::Phone)},
        {"haupttelefon", role(Role::Phone)}, {"telefon", role(Role::Phone)},
        {"webpage", role(Role::Url)}, {"webpage1", role(Role::Url)}, {"webpage2", role(Role::Url)},
        {"website", role(Role::Url)}, {"homepage", role(Role::Url)}, {"webseite", role(Role::Url)},
        {"webseite1", role(Role::Url)}, {"webseite2", role(Role::Url)}, {"webpersonal", role(Role::Url)},
        {"company", role(Role::Company)}, {"organization", role(Role::Company)}, {"organisation", role(Role::Company)},
        {"firma", role(Role::Company)}, {"department", role(Role::Department)}, {"abteilung", role(Role::Department)},
        {"jobtitle", role(Role::Title)}, {"position", role(Role::Title)}, {"arbeitstitel", role(Role::Title)},
        {"beruf", role(Role::Title)},
        {"notes", field(kFieldNotiz)}, {"note", field(kFieldNotiz)}, {"notizen", field(kFieldNotiz)},
        {"notiz", field(kFieldNotiz)}, {"bild", field(kFieldBild)},
        // Addresses: home first, then business, then the rest.
        {"homestreet", part(Kind::Street, "home")}, {"homeaddress", part(Kind::Street, "home")},
        {"homecity", part(Kind::City, "home")}, {"homepostalcode", part(Kind::Zip, "home")},
        {"homezipcode", part(Kind::Zip, "home")}, {"homecountryregion", part(Kind::Country, "home")},
        {"homecountry", part(Kind::Country, "home")}, {"homestate", part(Kind::Region, "home")},
        {"businessstreet", part(Kind::Street, "work")}, {"workaddress", part(Kind::Street, "work")},
        {"businesscity", part(Kind::City, "work")}, {"workcity", part(Kind::City, "work")},
        {"businesspostalcode", part(Kind::Zip, "work")}, {"workzipcode", part(Kind::Zip, "work")},
        {"businesscountryregion", part(Kind::Country, "work")}, {"workcountry", part(Kind::Country, "work")},
        {"businessstate", part(Kind::Region, "work")}, {"workstate", part(Kind::Region, "work")},
        {"street", part(Kind::Street, "")}, {"address", part(Kind::Street, "")}, {"city", part(Kind::City, "")},
        {"postalcode", part(Kind::Zip, "")}, {"zip", part(Kind::Zip, "")}, {"zipcode", part(Kind::Zip, "")},
        {"country", part(Kind::Country, "")}, {"state", part(Kind::Region, "")},
        {"strasse", part(Kind::Street, "")}, {"ort", part(Kind::City, "")}, {"stadt", part(Kind::City, "")},
        {"plz", part(Kind::Zip, "")}, {"postleitzahl", part(Kind::Zip, "")}, {"land", part(Kind::Country, "")},
        {"strasseprivat", part(Kind::Street, "home")}, {"privatadresse", part(Kind::Street, "home")},
        {"ortprivat", part(Kind::City, "home")}, {"privatort", part(Kind::City, "home")},
        {"postleitzahlprivat", part(Kind::Zip, "home")}, {"privatplz", part(Kind::Zip, "home")},
        {"landregionprivat", part(Kind::Country, "home")}, {"privatland", part(Kind::Country, "home")},
        {"bundeslandkantonprivat", part(Kind::Region, "home")}, {"privatbundesland", part(Kind::Region, "home")},
        {"strassegeschaeftlich", part(Kind::Street, "work")}, {"dienstlichadresse", part(Kind::Street, "work")},
        {"ortgeschaeftlich", part(Kind::City, "work")}, {"dienstlichort", part(Kind::City, "work")},
        {"postleitzahlgeschaeftlich", part(Kind::Zip, "work")}, {"dienstlichplz", part(Kind::Zip, "work")},
        {"landregiongeschaeftlich", part(Kind::Country, "work")}, {"dienstlichland", part(Kind::Country, "work")},
    };
    return known;
}

// "Phone 1 - Value" with "Phone 1 - Type", "E-mail 2 - Value", "Address 1 -
// Street", "Organization 1 - Name": the numbered columns of a web mail
// program's export. `stem` and `number` split "phone1value".
bool numbered(const std::string& name, std::string& stem, std::string& number, std::string& rest) {
    std::size_t i = 0;
    while (i < name.size() && !(name[i] >= '0' && name[i] <= '9')) ++i;
    std::size_t j = i;
    while (j < name.size() && name[j] >= '0' && name[j] <= '9') ++j;
    // All three parts must be present. "phone1value" splits at 5 and 6 into "phone", "1" and
    // "value", while "webpage2" has nothing after its number and is turned down.
    if (i == 0 || j == i || j == name.size()) return false;
    stem = name.substr(0, i);
    number = name.substr(i, j - i);
    rest = name.substr(j);
    return true;
}

// Used only for names that neither our own labels nor knownColumns hold, so "email2address" never
// gets here.
Meaning meaningOfNumbered(const std::string& name) {
    std::string stem, number, rest;
    if (!numbered(name, stem, number, rest)) return kind(Kind::Other);
    // Tested before the stems, so a type column of any stem becomes Typed. Its group "phone1"
    // equals the one given to "phone1value" on the next line, which is how readEntry pairs the
    // two.
    if (rest == "type" || rest == "label") return {Kind::Typed, -1, Role::Other, Place::Any, stem + number};
    if (stem == "phone" && rest == "value") return {Kind::Role, -1, Role::Phone, Place::Any, stem + number};
    if ((stem == "email" || stem == "emailaddress") && rest == "value") return role(Role::Email);
    if (stem == "website" && rest == "value") return role(Role::Url);
    if (stem == "address") {
        // The number is part of the group, which keeps the parts of "address1" and "address2"
        // apart. part() copies the text into the Meaning, so the pointer into this local string
        // need not outlive the call.
        const std::string group = "address" + number;
        if (rest == "street") return part(Kind::Street, group.c_str());
        if (rest == "city") return part(Kind::City, group.c_str());
        if (rest == "postalcode") return part(Kind::Zip, group.c_str());
        if (rest == "country") return part(Kind::Country, group.c_str());
        if (rest == "region") return part(Kind::Region, group.c_str());
    }
    if (stem == "organization" || stem == "organisation") {
        if (rest == "name") return role(Role::Company);
        if (rest == "title") return role(Role::Title);
        if (rest == "department") return role(Role::Department);
    }
    return kind(Kind::Other);
}

struct Column {
    Meaning meaning;
    std::string label;   // CP437, for the note
};

// Returns one Column for each header name, in the same order, so that column i describes field i
// of every record. It takes two passes because the meaning of "name" and "birthday" depends on
// which other columns exist, and those may stand further right.
std::vector<Column> mapColumns(const std::vector<std::u32string>& names, const SettingsBlock& settings) {
    // Our own labels (current, then default) name fields directly.
    std::map<std::string, int> own;
    const std::vector<std::string> current = exportColumnNames(settings);
    SettingsBlock defaults{};
    setDefaultSettings(defaults);
    const std::vector<std::string> standard = exportColumnNames(defaults);
    // emplace keeps the first entry for a key, so a current label wins when the same word is also
    // the default label of another field. The default labels still let a file be read that was
    // written before the fields were renamed.
    for (const std::vector<std::string>* list : {&current, &standard})
        for (int i = 0; i < 17; ++i) own.emplace(foldedName((*list)[std::size_t(i)]), kCsvFields[i]);

    bool hasFamilyColumn = false;
    std::vector<std::string> folded;
    for (const std::u32string& name : names) {
        std::int64_t ignored = 0;
        folded.push_back(foldedName(fromExchangeText(name, ignored)));
        hasFamilyColumn = hasFamilyColumn || folded.back() == "lastname" || folded.back() == "familyname" ||
                          folded.back() == "nachname";
    }
    const bool hasYear = std::count(folded.begin(), folded.end(), "birthyear") + std::count(folded.begin(), folded.end(), "geburtsjahr") > 0;
    std::vector<Column> columns;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::int64_t ignored = 0;
        Column c;
        c.label = fromExchangeText(names[i], ignored);
        const std::string& f = folded[i];
        // This has to come before the lookup in our own labels, where "name" can be the family
        // name field. With a "nachname" column beside it, "name" holds the full name and must not
        // overwrite the family name.
        if (f == "name" && hasFamilyColumn) {
            c.meaning = kind(Kind::DisplayName);   // a web mail program's full name
        } else if ((f == "geburtstag" || f == "birthday") && hasYear) {
            // Beside a year column ("Geburtsjahr", "Birth Year"): the day of
            // the month ("Birth Day" folds to "birthday").
            c.meaning = kind(Kind::BirthDay);
        } else if (own.count(f) != 0) {
            c.meaning = field(own[f]);
        } else {
            // The fixed table comes before the numbered pattern. A name that neither knows becomes
            // Kind::Other, whose values are kept in the note under the column's label.
            const auto known = knownColumns().find(f);
            c.meaning = known != knownColumns().end() ? known->second : meaningOfNumbered(f);
        }
        columns.push_back(std::move(c));
    }
    return columns;
}

// Takes ASCII digits only and skips everything else.
std::string digitsOf(std::u32string_view v) {
    std::string d;
    for (char32_t u : v)
        if (u >= U'0' && u <= U'9') d += char(u);
    return d;
}

// A birthday in the forms exports hold: dd.mm.yyyy, yyyy-mm-dd, m/d/yyyy
// (the English form), yyyymmdd. "" when it is none the card accepts.
std::string birthdayOf(std::u32string_view v) {
    // A failed attempt may leave numbers behind, but the form that matches sets all three again.
    // With "1985-03-07" the first pattern stores 1985 in day and stops at the dash; the second
    // then sets year 1985, month 3 and day 7, giving "07.03.1985". Text after the third number is
    // not looked at.
    int day = 0, month = 0, year = 0;
    const std::string ascii = encodeUtf8(v);
    if (std::sscanf(ascii.c_str(), "%d.%d.%d", &day, &month, &year) == 3) {
    } else if (std::sscanf(ascii.c_str(), "%d-%d-%d", &year, &month, &day) == 3) {
    } else if (std::sscanf(ascii.c_str(), "%d/%d/%d", &month, &day, &year) == 3) {
    } else if (digitsOf(v).size() == 8 && digitsOf(v) == ascii) {
        // The condition allows exactly eight ASCII digits, so stoi cannot throw here. "19850307"
        // splits into 1985, 03 and 07.
        year = std::stoi(ascii.substr(0, 4));
        month = std::stoi(ascii.substr(4, 2));
        day = std::stoi(ascii.substr(6, 2));
    } else {
        return {};
    }
    // These limits also keep the text below at ten characters, well within its buffer. A two-digit
    // year such as 85 is turned down, not completed.
    if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1900 || year > 2100) return {};
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", day, month, year);
    CalendarDate date{};
    // The ranges above let 31.02. pass, so parseDate has the last word. The comparison makes sure
    // the result is exactly the text the card itself would hold.
    if (parseDate(date, text) < 0 || std::strcmp(text, date.text) != 0) return {};
    return text;
}

// Reads a free type text by the words it contains and sets place as a second result. "Home Fax"
// gives Fax and Home, "Work Mobile" gives Cell and Work. An empty or unknown type counts as a
// plain phone with any place.
Role roleOfType(std::u32string_view type, Place& place) {
    std::int64_t ignored = 0;
    const std::string t = foldedName(fromExchangeText(type, ignored));
    place = t.find("home") != std::string::npos ? Place::Home : t.find("work") != std::string::npos ? Place::Work : Place::Any;
    if (t.find("fax") != std::string::npos) return Role::Fax;
    if (t.find("mobile") != std::string::npos || t.find("cell") != std::string::npos) return Role::Cell;
    if (t.find("pager") != std::string::npos) return Role::Pager;
    return Role::Phone;
}

// A file with our own Matchcode and Bild columns is one the export wrote:
// its birthdays are kept as written.
bool writtenByUs(const std::vector<Column>& columns) {
    // Both columns are required. Matchcode is recognised only through our own labels, current or
    // default, as knownColumns has no key for it.
    bool matchcode = false, picture = false;
    for (const Column& c : columns) {
        matchcode = matchcode || (c.meaning.kind == Kind::Field && c.meaning.field == kFieldMatchcode);
        picture = picture || (c.meaning.kind == Kind::Field && c.meaning.field == kFieldBild);
    }
    return matchcode && picture;
}

// Turns one record into one entry and hands it to the sink exactly once, refused or not. Values
// without a field of their own mostly go to the note under their column label, so that little of
// the source is lost.
void readEntry(const CsvRecord& record, const std::vector<Column>& columns, bool ourFile, Charset charset,
               const FreeFieldPlacer& placer, EntrySink& sink) {
    EntryBuilder b(record.line, EntryBuilder::Breaks::Literal);
    // The order matters: an overlong or unclosed record usually has the wrong number of fields
    // too, and the real cause should be the one reported.
    if (record.tooLong) b.refuse(kEntryTooLong);
    else if (record.openQuote) b.refuse("Anführungszeichen nicht geschlossen"_cp);
    else if (record.fields.size() != columns.size()) {
        // The names it holds where the header puts them name the refusal.
        for (std::size_t i = 0; i < columns.size() && i < record.fields.size(); ++i) {
            const Meaning& m = columns[i].meaning;
            if (m.kind == Kind::Field && (m.field == kFieldName || m.field == kFieldVorname))
                b.setField(m.field, decodeBytes(record.fields[i], charset));
        }
        b.refuse(std::to_string(record.fields.size()) + " statt " + std::to_string(columns.size()) + " Felder");
    }
    // Past this point the record has as many fields as there are columns, which the loops below
    // rely on when they index values by column.
    if (b.refused()) {
        sink.entry(b);
        return;
    }
    std::vector<std::u32string> values;
    for (const std::string& f : record.fields) values.push_back(decodeBytes(f, charset));
    // Collected before the main loop because a type column may stand on either side of its value
    // column.
    std::map<std::string, std::u32string> types;   // "phone1" -> its type
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].meaning.kind == Kind::Typed) types[columns[i].meaning.group] = values[i];

    // The first address (in column order) that holds anything takes the fields.
    std::string chosen;
    // A flag of its own is needed because the empty group is a real one: plain "street" and "city"
    // columns belong to it.
    bool anyChosen = false;
    for (std::size_t i = 0; i < columns.size() && !anyChosen; ++i) {
        const Kind k = columns[i].meaning.kind;
        // Country and region do not count, as they have no card field and go to the note anyway.
        // If the home columns are empty and the business city is filled, "work" is chosen and its
        // parts take the fields.
        if ((k == Kind::Street || k == Kind::City || k == Kind::Zip) && !values[i].empty()) {
            chosen = columns[i].meaning.group;
            anyChosen = true;
        }
    }
    std::u32string display, middle, year, month, day;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::u32string& v = values[i];
        if (v.empty()) continue;
        const Column& c = columns[i];
        const Meaning& m = c.meaning;
        const bool inChosen = m.group == chosen;
        switch (m.kind) {
        case Kind::Field:
            // A date is rewritten only if birthdayOf understands it and its text would change.
            // Anything it cannot read is passed to setField as written.
            if (m.field == kFieldGeburtstag && !ourFile && !birthdayOf(v).empty() && birthdayOf(v) != encodeUtf8(v)) {
                const std::string text = birthdayOf(v);
                b.setField(m.field, std::u32string(text.begin(), text.end()), c.label);
            } else if (!ourFile && (m.field == kFieldStrasse || m.field == kFieldPlz || m.field == kFieldOrt)) {
                b.setField(m.field, trimmed(v), c.label);   // as Kind::Street etc. below
            } else {
                b.setField(m.field, v, c.label);
            }
            break;
        case Kind::Role: {
            Place place = m.place;
            Role r = m.role;
            // Only numbered phone columns carry a group here, and without a type column they keep
            // the plain phone role. roleOfType replaces the place as well as the role.
            if (!m.group.empty() && types.count(m.group) != 0) r = roleOfType(types[m.group], place);
            placer.place(b, r, place, v, c.label);
            break;
        }
        case Kind::Street: case Kind::City: case Kind::Zip: {
            // Other programs' address parts may carry blanks at their ends.
            const std::u32string_view part = trimmed(v);
            const int target = m.kind == Kind::Street ? kFieldStrasse : m.kind == Kind::City ? kFieldOrt : kFieldPlz;
            // Street, city and postal code come from one address and are never mixed. The parts of
            // the other addresses go to the note.
            if (inChosen) b.setField(target, part, c.label);
            else b.toNote(c.label, part);
            break;
        }
        case Kind::Birthday: {
            const std::string text = birthdayOf(v);
            // The first readable birthday wins; a later or unreadable one goes to the note as
            // written. The text is plain ASCII, so copying it character by character gives correct
            // code points.
            if (!text.empty() && !b.isSet(kFieldGeburtstag)) b.setField(kFieldGeburtstag, std::u32string(text.begin(), text.end()));
            else b.toNote(c.label, v);
            break;
        }
        case Kind::BirthYear: year = v; break;
        case Kind::BirthMonth: month = v; break;
        case Kind::BirthDay: day = v; break;
        case Kind::DisplayName: display = v; break;
        case Kind::MiddleName: middle = v; break;
        // Nothing to store: the type was already collected in types above.
        case Kind::Typed: break;
        case Kind::Country: case Kind::Region: case Kind::Other: b.toNote(c.label, v); break;
        }
    }
    // Joined only after the loop, since the three columns may come in any order. Day 7, month 3
    // and year 1985 make "7.3.1985" and then "07.03.1985". Without a year "7.3." is no full date,
    // so it goes to the note.
    if (!year.empty() || !month.empty() || !day.empty()) {
        const std::string text = birthdayOf(day + U"." + month + U"." + year);
        if (!text.empty() && !b.isSet(kFieldGeburtstag)) b.setField(kFieldGeburtstag, std::u32string(text.begin(), text.end()));
        else b.toNote("Geburtstag", day + U"." + month + U"." + year);
    }
    if (!middle.empty()) b.toNote("Weitere Vornamen", middle);
    // The display name stands in only when the entry has neither name nor first name. Otherwise it
    // is dropped and not noted.
    if (!display.empty() && !b.isSet(kFieldName) && !b.isSet(kFieldVorname)) b.setField(kFieldName, display);
    sink.entry(b);
}

// UTF-8 when the file has a byte order mark or the record's bytes are
// valid UTF-8, else Windows-1252: decided per record, as the file is never
// held whole.
Charset charsetOf(const CsvRecord& record, bool byteOrderMark) {
    if (byteOrderMark) return Charset::Utf8;
    // One invalid field decides for the whole record, so its fields are all decoded the same way.
    // Plain ASCII is valid UTF-8 and reads the same in both charsets.
    for (const std::string& f : record.fields)
        if (!unicode::isValidUtf8(f)) return Charset::Windows1252;
    return Charset::Utf8;
}

// The first line without its byte order mark, handed back to be read as
// the header; false when there is none.
bool readFirstLine(LineReader& lines, std::string& firstLine, bool& byteOrderMark) {
    PhysicalLine line;
    if (!lines.next(line)) return false;
    byteOrderMark = line.text.rfind("\xEF\xBB\xBF", 0) == 0;
    // The mark would otherwise stick to the first column name and keep it from being recognised.
    // It is removed before the line is handed back, so the header is parsed without it.
    if (byteOrderMark) line.text.erase(0, 3);
    firstLine = line.text;
    std::deque<PhysicalLine> back;
    back.push_back(std::move(line));
    lines.unread(std::move(back));
    return true;
}

}  // namespace

char detectCsvSeparator(std::string_view line) {
    return text::voteSeparator(line, ",;\t|", text::CsvQuotes::Anywhere);
}

// Wraps the text in a source, so text in memory and streamed files take the same path.
std::int64_t CsvReader::read(std::string_view file, EntrySink& sink) {
    MemorySource source(file);
    return read(source, sink);
}

namespace {

// The start of a CSV file: its separator, its charset's mark and the
// columns its header names.
struct CsvStart {
    char separator = ',';
    bool byteOrderMark = false;
    std::vector<Column> columns;
};

// Looks at the first line twice: once raw to find the separator, then again as a record, because a
// quoted column name may run over several lines. False means there is no line at all.
bool readStart(LineReader& lines, const SettingsBlock& settings, CsvStart& start) {
    std::string firstLine;
    if (!readFirstLine(lines, firstLine, start.byteOrderMark)) return false;
    start.separator = detectCsvSeparator(firstLine);
    RecordReader records(lines, start.separator);
    CsvRecord header;
    if (!records.next(header)) return false;
    const Charset charset = charsetOf(header, start.byteOrderMark);
    std::vector<std::u32string> names;
    for (const std::string& f : header.fields) names.push_back(decodeBytes(f, charset));
    start.columns = mapColumns(names, settings);
    return true;
}

}  // namespace

// Reads no further than the header record. One column with a known meaning is enough, and a type
// column counts as well.
bool csvHeaderNamesAField(std::string_view head, const SettingsBlock& settings) {
    MemorySource source(head);
    LineReader lines(source);
    CsvStart start;
    if (!readStart(lines, settings, start)) return false;
    for (const Column& c : start.columns)
        if (c.meaning.kind != Kind::Other) return true;
    return false;
}

// Returns the number of entries given to the sink, refused ones included. A source without any
// line gives 0.
std::int64_t CsvReader::read(ByteSource& source, EntrySink& sink) {
    LineReader lines(source);
    CsvStart start;
    if (!readStart(lines, settings_, start)) return 0;
    // A new reader is needed because only now is the column count known. It continues after the
    // header, as both share lines.
    RecordReader records(lines, start.separator, start.columns.size());
    const FreeFieldPlacer placer(settings_);
    const bool ours = writtenByUs(start.columns);
    std::int64_t entries = 0;
    CsvRecord record;
    // The stop request is tested first, so no further record is read once the sink has asked to
    // stop.
    while (!sink.stopRequested() && records.next(record)) {
        // The flags are checked too, so a damaged record whose only field is empty is still
        // reported. In a file with a single column, an empty value counts as a blank line.
        if (record.fields.size() == 1 && record.fields[0].empty() && !record.openQuote && !record.tooLong)
            continue;   // a blank line
        ++entries;
        readEntry(record, start.columns, ours, charsetOf(record, start.byteOrderMark), placer, sink);
    }
    return entries;
}

}  // namespace exchange
