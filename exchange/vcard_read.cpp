/*
 * Reads vCards from a byte source and turns each into one entry for the sink. VcardReader::read
 * pulls content lines through nextLogical, which joins continued ones, and opens and closes an
 * OpenCard at the BEGIN and END lines. OpenCard::take parses a line, counts its size and refuses a
 * card that breaks the rules; CardReader::property then maps the line to address fields, free
 * fields or the note through the EntryBuilder. What depends on more than one line (names, Anrede,
 * picture) is gathered and settled in CardReader::finish, which runs once, after the last line of
 * a card that was not refused.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

#include "calendar/calendar.h"
#include "exchange/exchange_text.h"
#include "exchange/field_roles.h"
#include "exchange/import_source.h"
#include "exchange/vcard.h"

namespace exchange {

namespace {

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

char upperOf(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Without a copy: a line is compared with a marker for every line read.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperOf(a[i]) != upperOf(b[i])) return false;
    return true;
}

struct Param {
    std::string name;                  // upper case
    std::vector<std::string> values;   // as written, unquoted
};

struct ContentLine {
    std::int64_t line = 0;
    std::string name;   // upper case, without group
    std::vector<Param> params;
    std::string value;  // raw bytes
};

// ---- lines -----------------------------------------------------------------

// The position of the first ':' outside a quoted parameter value.
std::size_t colonOf(std::string_view line) {
    // A colon inside quotes belongs to a parameter: in X;A="b:c":d the value is d. A quote that is
    // not closed hides the colons after it.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == ':' && !quoted) return i;
    }
    return std::string_view::npos;
}

bool isQuotedPrintable(std::string_view line) {
    // Looks only at the part before the colon, so a value that merely contains the word does not
    // count. Finds the bare form and ENCODING=QUOTED-PRINTABLE alike.
    const std::size_t colon = colonOf(line);
    return colon != std::string_view::npos && upper(line.substr(0, colon)).find("QUOTED-PRINTABLE") != std::string::npos;
}

struct LogicalLine {
    std::string text;           // at most kEntryBytes
    std::int64_t number = 0;    // of its first physical line
    bool overlong = false;      // more was dropped
};

void appendBounded(LogicalLine& line, std::string_view more, bool moreOverlong) {
    // std::min keeps the subtraction from wrapping round when the text is already at or past the
    // limit; room is then 0. With 10 bytes of room and 12 more to come, 10 are appended and
    // overlong is set. Once set it stays.
    const std::size_t room = kEntryBytes - std::min(kEntryBytes, line.text.size());
    line.text.append(more.substr(0, room));
    line.overlong = line.overlong || moreOverlong || more.size() > room;
}

// The next content line: a physical line with the lines that continue it
// (folding: a line that begins with a blank or a tab; quoted-printable: a
// value that ends with "=" goes on in the next line).
bool nextLogical(LineReader& lines, LogicalLine& out) {
    PhysicalLine p;
    if (!lines.next(p)) return false;
    if (p.number == 1 && p.text.rfind("\xEF\xBB\xBF", 0) == 0) p.text.erase(0, 3);   // byte order mark
    out.text = std::move(p.text);
    out.number = p.number;
    out.overlong = p.overlong;
    // Settled once, on the first physical line. Base64 text can end with "=" too, as padding, and
    // must not swallow the line after it.
    const bool qp = isQuotedPrintable(out.text);
    for (;;) {
        // Looks at the next byte without taking the line, since a line that does not continue this
        // one has to stay for the next call.
        const int next = lines.peekByte();
        if (next < 0) return true;
        // Tested before folding: after a soft line break the next line is joined whole, so a blank
        // at its start stays part of the value.
        if (qp && !out.text.empty() && out.text.back() == '=') {
            lines.next(p);
            out.text.pop_back();
            appendBounded(out, p.text, p.overlong);
            continue;
        }
        if (next != ' ' && next != '\t') return true;
        lines.next(p);
        // Exactly one character goes, the mark of the fold; further blanks belong to the text.
        appendBounded(out, std::string_view(p.text).substr(1), p.overlong);
    }
}

// RFC 6868: ^n line break, ^^ caret, ^' double quote.
std::string caretDecoded(std::string_view v) {
    std::string out;
    // Read from left to right in pairs: ^^n gives ^n and not a line break, because ^^ is used up
    // first. A ^ before another character stays.
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '^' && i + 1 < v.size() && (v[i + 1] == 'n' || v[i + 1] == '^' || v[i + 1] == '\'')) {
            out += v[i + 1] == 'n' ? '\n' : v[i + 1] == '^' ? '^' : '"';
            ++i;
        } else {
            out += v[i];
        }
    }
    return out;
}

// Where each parameter name stands in a line's list: a second TYPE joins
// the first in one look, however many parameters the line has.
using ParamIndex = std::unordered_map<std::string, std::size_t>;

void addParam(std::vector<Param>& params, ParamIndex& index, std::string_view text) {
    const std::size_t eq = text.find('=');
    Param p;
    if (eq == std::string_view::npos) {
        // vCard 2.1 bare values: TEL;CELL, QUOTED-PRINTABLE, BASE64.
        const std::string v = upper(text);
        // The known encoding words go under ENCODING, other bare words under TYPE: TEL;HOME;CELL
        // ends as one TYPE with the values HOME and CELL.
        p.name = (v == "QUOTED-PRINTABLE" || v == "BASE64" || v == "8BIT" || v == "7BIT" || v == "B") ? "ENCODING" : "TYPE";
        p.values.push_back(std::string(text));
    } else {
        p.name = upper(text.substr(0, eq));
        const std::string_view rest = text.substr(eq + 1);
        // TYPE=a,b and TYPE="a,b" (vCard 4.0) are both lists.
        std::string value;
        // Quotes are only dropped here, so a comma parts the list inside them as well. Carets are
        // decoded after that, so a quote written as ^' stays in the value.
        for (char c : rest) {
            if (c == '"') continue;
            if (c == ',') p.values.push_back(caretDecoded(std::exchange(value, {})));
            else value += c;
        }
        p.values.push_back(caretDecoded(value));
    }
    // Each name is kept once in params, which is why param may return its first hit. The index
    // holds positions, so params may only grow at its end.
    const auto [at, added] = index.emplace(p.name, params.size());
    if (!added) {
        Param& existing = params[at->second];
        existing.values.insert(existing.values.end(), p.values.begin(), p.values.end());
        return;
    }
    params.push_back(std::move(p));
}

// False for a line without a colon or with a bad name; OpenCard::take then refuses the whole card.
bool parseContentLine(const LogicalLine& logical, ContentLine& out) {
    const std::string_view text = logical.text;
    const std::size_t colon = colonOf(text);
    if (colon == std::string_view::npos) return false;
    out.line = logical.number;
    out.value.assign(text.substr(colon + 1));
    out.params.clear();
    std::string_view head = text.substr(0, colon);
    // Split at ';' outside quotes.
    std::vector<std::string_view> parts;
    bool quoted = false;
    std::size_t start = 0;
    // Runs one step past the end so that the last part is closed too; the size is tested before
    // head[i] is read. TEL;TYPE=home gives TEL and TYPE=home. Even an empty head gives one part,
    // so parts[0] exists.
    for (std::size_t i = 0; i <= head.size(); ++i) {
        if (i < head.size() && head[i] == '"') quoted = !quoted;
        if (i == head.size() || (head[i] == ';' && !quoted)) {
            parts.push_back(head.substr(start, i - start));
            start = i + 1;
        }
    }
    std::string_view name = parts[0];
    // The group goes: item1.TEL becomes TEL.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(dot + 1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    // A name is letters, digits and '-'.
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    out.name = upper(name);
    ParamIndex index;
    for (std::size_t i = 1; i < parts.size(); ++i)
        if (!parts[i].empty()) addParam(out.params, index, parts[i]);
    return true;
}

const Param* param(const ContentLine& line, std::string_view name) {
    for (const Param& p : line.params)
        if (p.name == name) return &p;
    return nullptr;
}

bool hasType(const ContentLine& line, std::string_view type) {
    const Param* p = param(line, "TYPE");
    if (p == nullptr) return false;
    for (const std::string& v : p->values)
        if (equalsNoCase(v, type)) return true;
    return false;
}

// ---- values ------------------------------------------------------------------

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string quotedPrintableDecoded(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Needs two hex digits after the "="; otherwise it stays as a plain character. =C3=BC
        // gives the two bytes C3 BC, which become one character only in decodeBytes.
        if (v[i] == '=' && i + 2 < v.size()) {
            const int hi = hexDigit(v[i + 1]), lo = hexDigit(v[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += v[i];
    }
    return out;
}

bool isBinary(const ContentLine& line) {
    const Param* e = param(line, "ENCODING");
    if (e != nullptr)
        for (const std::string& v : e->values)
            if (equalsNoCase(v, "B") || equalsNoCase(v, "BASE64")) return true;
    // A data: URI carries its content in the value and needs no ENCODING, so it is told by its
    // beginning.
    return line.value.rfind("data:", 0) == 0;
}

// A missing or unknown charset name counts as UTF-8.
Charset charsetOf(const ContentLine& line) {
    const Param* c = param(line, "CHARSET");
    if (c == nullptr || c->values.empty()) return Charset::Utf8;
    const std::string name = upper(c->values[0]);
    if (name == "ISO-8859-1" || name == "ISO-8859-15" || name == "LATIN1") return Charset::Latin1;
    if (name == "WINDOWS-1252" || name == "CP1252") return Charset::Windows1252;
    return Charset::Utf8;
}

// The value as code points, still escaped.
std::u32string rawText(const ContentLine& line) {
    bool qp = false;
    if (const Param* e = param(line, "ENCODING"))
        for (const std::string& v : e->values) qp = qp || equalsNoCase(v, "QUOTED-PRINTABLE");
    // Quoted-printable is undone before the charset is applied, since one character may be spread
    // over several encoded bytes.
    return decodeBytes(qp ? quotedPrintableDecoded(line.value) : line.value, charsetOf(line));
}

// Components split at unescaped ';' (all of them for structured values),
// each unescaped: \\ \, \; and \n \N.
// Unescaped ',' become blanks with commasAsBlanks (several given names).
std::vector<std::u32string> components(std::u32string_view raw, bool structured, bool commasAsBlanks = false) {
    // Starts with one empty text, so the result has at least one element, which textValue relies
    // on for its [0]. Structured, a\;b;c gives "a;b" and "c"; unstructured, the bare ; stays in
    // the one text.
    std::vector<std::u32string> out(1);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char32_t u = raw[i];
        if (u == U'\\' && i + 1 < raw.size()) {
            const char32_t n = raw[++i];
            if (n == U'n' || n == U'N') out.back() += U'\n';
            else if (n == U'\\' || n == U',' || n == U';' || n == U':') out.back() += n;
            else {
                // An escape not listed above keeps its backslash, so C:\data comes through
                // unchanged.
                out.back() += U'\\';
                out.back() += n;
            }
        } else if (u == U';' && structured) {
            out.emplace_back();
        } else if (u == U',' && commasAsBlanks) {
            out.back() += U' ';
        } else {
            out.back() += u;
        }
    }
    return out;
}

std::u32string textValue(const ContentLine& line) { return components(rawText(line), false)[0]; }

std::u32string component(const std::vector<std::u32string>& c, std::size_t i) {
    return i < c.size() ? c[i] : std::u32string();
}

std::u32string ascii(std::string_view s) { return std::u32string(s.begin(), s.end()); }

// "dd.mm.yyyy" from the forms phones and programs write: yyyymmdd,
// yyyy-mm-dd (a time may follow), dd.mm.yyyy. "" when it is none or not a
// date the card accepts.
std::string birthdayText(std::u32string_view raw) {
    // Only the digits are gathered, up to a T that begins a time: 1985-04-12 and 19850412 both
    // give 19850412. A character other than a digit, - . or a blank before that makes the value no
    // date.
    std::string digits;
    for (char32_t u : raw) {
        if (u == U'T' || u == U't') break;
        if (u >= U'0' && u <= U'9') digits += char(u);
        else if (u != U'-' && u != U'.' && u != U' ') return {};
    }
    // The dots at positions 2 and 5 decide the order: 12.04.1985 has the digits 12041985, read as
    // day 12, month 04, year 1985. Without them the year comes first.
    const bool german = raw.size() >= 10 && raw[2] == U'.' && raw[5] == U'.';
    if (digits.size() != 8 || (raw.size() >= 2 && raw[0] == U'-' && raw[1] == U'-')) return {};
    const std::string day = german ? digits.substr(0, 2) : digits.substr(6, 2);
    const std::string month = german ? digits.substr(2, 2) : digits.substr(4, 2);
    const std::string year = german ? digits.substr(4, 4) : digits.substr(0, 4);
    const std::string text = day + "." + month + "." + year;
    CalendarDate date{};
    // The date has to come back from parseDate as the same text. Otherwise the result is empty,
    // and property puts the original value into the note.
    if (parseDate(date, text.c_str()) < 0 || text != date.text) return {};
    return text;
}

// Gives bytes, not characters: photo decodes them as UTF-8 afterwards. A % without two hex digits
// stays.
std::string percentDecoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
            out += char(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// ---- one card ------------------------------------------------------------------

class CardReader {
public:
    // Serves one card: property for each line in the card's order, then finish once. Both
    // references have to outlive the object.
    CardReader(const FreeFieldPlacer& placer, EntryBuilder& builder) : placer_(placer), builder_(builder) {}

    void property(const ContentLine& line);
    void finish();

private:
    bool toMarkedFields(const ContentLine& line);
    void toFreeField(Role role, Place place, std::u32string_view value, std::string_view noteLabel);
    void name(const ContentLine& line);
    void address(const ContentLine& line);
    void phone(const ContentLine& line);
    void organisation(const ContentLine& line);
    void photo(const ContentLine& line);
    void nameFromDisplayName();

    const FreeFieldPlacer& placer_;
    EntryBuilder& builder_;
    // hasN_ is set even by an N without names. ours_ turns true at the first mark of our own
    // export and stays so; it decides whether address trims blanks and whether finish may take a
    // name from FN. hadAddress_ sends a further ADR to the note.
    bool hasN_ = false, ours_ = false, hadAddress_ = false;
    // Kept until finish, because N, FN, ORG, PHOTO and our own field lines may come in any order.
    std::u32string fn_, prefix_, organisation_;
    std::optional<std::u32string> picture_;
};

void CardReader::toFreeField(Role role, Place place, std::u32string_view value, std::string_view noteLabel) {
    placer_.place(builder_, role, place, value, noteLabel);
}

// X-VELMOR-FELD=<field>[,<field>]: our own file names the field.
bool CardReader::toMarkedFields(const ContentLine& line) {
    const Param* p = param(line, "X-VELMOR-FELD");
    if (p == nullptr) return false;
    ours_ = true;
    // Only ORG is split at ";", so two fields named on an ORG line get its first and second
    // component. For other lines the value is one text, and a ";" in it stays.
    const std::vector<std::u32string> parts = components(rawText(line), line.name == "ORG");
    for (std::size_t i = 0; i < p->values.size(); ++i) {
        const int field = exchangeFieldNamed(p->values[i]);
        // An unknown field name is skipped, yet the line still counts as taken, so property does
        // not place its value elsewhere.
        if (field >= 0) builder_.setField(field, component(parts, i));
    }
    return true;
}

void CardReader::name(const ContentLine& line) {
    hasN_ = true;
    // Several values in one part (given names "Hans,Peter") are one text.
    const std::vector<std::u32string> c = components(rawText(line), true, true);
    builder_.setField(kFieldName, component(c, 0), "Name");
    // Given and further names share one field: Meier;Anna;Lena;Dr. gives Name "Meier" and Vorname
    // "Anna Lena". The "Dr." waits in prefix_, since one of our own field lines may still set the
    // Anrede.
    std::u32string given = component(c, 1);
    const std::u32string more = component(c, 2);
    if (!given.empty() && !more.empty()) given += U' ';
    builder_.setField(kFieldVorname, given + more, "Vorname");
    prefix_ = component(c, 3);
    if (!component(c, 4).empty()) builder_.toNote("Namenszusatz", component(c, 4));
}

void CardReader::address(const ContentLine& line) {
    std::vector<std::u32string> c = components(rawText(line), true);
    // Other programs' components may carry blanks beside the ';' (a Plz
    // " 94043"); our own are exactly as stored.
    if (!ours_)
        for (std::u32string& part : c) part = std::u32string(trimmed(part));
    // Only the first ADR fills the address fields; a further one becomes a single note text. The
    // order below puts Plz (5) before Ort (3): ;;Weg 1;Ulm;;89073; gives "Weg 1, 89073 Ulm", with
    // a blank instead of a comma between those two.
    if (hadAddress_) {
        std::u32string joined;
        for (std::size_t i : {0, 1, 2, 5, 3, 4, 6}) {
            const std::u32string part = component(c, i);
            if (part.empty()) continue;
            if (!joined.empty()) joined += i == 3 && !component(c, 5).empty() ? U" " : U", ";
            joined += part;
        }
        builder_.toNote("Adresse", joined);
        return;
    }
    hadAddress_ = true;
    if (!component(c, 0).empty()) builder_.toNote("Postfach", component(c, 0));
    if (!component(c, 1).empty()) builder_.toNote("Adresszusatz", component(c, 1));
    builder_.setField(kFieldStrasse, component(c, 2), "Strasse");
    builder_.setField(kFieldOrt, component(c, 3), "Ort");
    if (!component(c, 4).empty()) builder_.toNote("Region", component(c, 4));
    builder_.setField(kFieldPlz, component(c, 5), "Plz");
    if (!component(c, 6).empty()) builder_.toNote("Land", component(c, 6));
}

void CardReader::phone(const ContentLine& line) {
    std::u32string value = textValue(line);
    if (value.rfind(U"tel:", 0) == 0) value.erase(0, 4);
    // home wins when a line says both home and work, and below fax goes before cell and cell
    // before pager: TYPE=home,fax is placed as Role::Fax with Place::Home and the label "Fax
    // privat".
    const Place place = hasType(line, "home") ? Place::Home : hasType(line, "work") ? Place::Work : Place::Any;
    const char* where = place == Place::Home ? " privat" : place == Place::Work ? " dienstlich" : "";
    if (hasType(line, "fax")) toFreeField(Role::Fax, place, value, std::string("Fax") + where);
    else if (hasType(line, "cell")) toFreeField(Role::Cell, place, value, std::string("Mobil") + where);
    else if (hasType(line, "pager")) toFreeField(Role::Pager, place, value, "Pager");
    else toFreeField(Role::Phone, place, value, std::string("Telefon") + where);
}

void CardReader::organisation(const ContentLine& line) {
    const std::vector<std::u32string> c = components(rawText(line), true);
    // The first name that is not empty is remembered for nameFromDisplayName, which compares FN
    // with it or falls back on it.
    if (organisation_.empty()) organisation_ = component(c, 0);
    toFreeField(Role::Company, Place::Any, component(c, 0), "Firma");
    // The parts after the first are units and share one department: Firma A;Vertrieb;Nord gives
    // the company "Firma A" and the department "Vertrieb, Nord".
    std::u32string units;
    for (std::size_t i = 1; i < c.size(); ++i) {
        if (c[i].empty()) continue;
        if (!units.empty()) units += U", ";
        units += c[i];
    }
    toFreeField(Role::Department, Place::Any, units, "Abteilung");
}

void CardReader::photo(const ContentLine& line) {
    if (isBinary(line)) {
        builder_.leftOut();
        return;
    }
    const std::u32string uri = textValue(line);
    if (uri.rfind(U"file://", 0) == 0) {
        std::size_t path = 7;
        // file://host/path: the path begins at the first '/' after the host.
        while (path < uri.size() && uri[path] != U'/') ++path;
        // Back to UTF-8 first, because percent escapes stand for bytes: %20 becomes a blank,
        // %C3%BC two bytes that make one character. Of several pictures the first is kept.
        const std::string bytes = percentDecoded(encodeUtf8(uri.substr(path)));
        if (!picture_) picture_ = decodeBytes(bytes, Charset::Utf8);
        return;
    }
    builder_.toNote("Foto", uri);
}

void CardReader::property(const ContentLine& line) {
    const std::string& n = line.name;
    // Comes first, so that a field named by our own export goes before the general meaning of TEL,
    // ORG or EMAIL.
    if (toMarkedFields(line)) return;
    if (n.rfind("X-VELMOR-", 0) == 0) {
        ours_ = true;
        // Nine is the length of "X-VELMOR-". A name that is no field falls through and is treated
        // like an unknown property.
        const int field = exchangeFieldNamed(std::string_view(n).substr(9));
        if (field >= 0) {
            builder_.setField(field, textValue(line));
            return;
        }
    }
    if (n == "PRODID" && line.value.rfind("-//Velmor//", 0) == 0) ours_ = true;
    // Passed over without a note and without being counted as left out.
    if (n == "VERSION" || n == "PRODID" || n == "REV" || n == "CLIENTPIDMAP" || n == "SOURCE" ||
        n == "KIND" || n == "XML" || n == "LABEL" || n == "SORT-STRING" || n == "NAME" || n == "PROFILE" ||
        n == "MAILER")
        return;
    if (n == "UID") return builder_.setUid(textValue(line));
    if (n == "N") return name(line);
    if (n == "FN") {
        fn_ = textValue(line);
        return;
    }
    if (n == "ADR") return address(line);
    if (n == "TEL") return phone(line);
    if (n == "ORG") return organisation(line);
    if (n == "PHOTO") return photo(line);
    if (n == "NOTE") return builder_.addNote(textValue(line));
    // Stands before the properties that end up as text: a LOGO, SOUND or KEY with embedded data
    // would otherwise put raw base64 into the note.
    if (isBinary(line)) {
        builder_.leftOut();
        return;
    }
    const std::u32string value = textValue(line);
    if (n == "BDAY") {
        const std::string text = birthdayText(value);
        // A second birthday, or a value that is no full date, goes to the note with its own text
        // instead of replacing or filling the field.
        if (!text.empty() && !builder_.isSet(kFieldGeburtstag)) builder_.setField(kFieldGeburtstag, ascii(text));
        else builder_.toNote("Geburtstag", value);
        return;
    }
    if (n == "EMAIL") return toFreeField(Role::Email, Place::Any, value, "E-Mail");
    if (n == "URL") return toFreeField(Role::Url, Place::Any, value, "Web");
    if (n == "TITLE") return toFreeField(Role::Title, Place::Any, value, "Position");
    // ROLE is the function in a business (RFC 2426: "Programmer"), TITLE
    // the position: only TITLE fills the job title, whatever comes first.
    if (n == "ROLE") return builder_.toNote("Funktion", value);
    static constexpr std::pair<const char*, const char*> kLabels[] = {
        {"NICKNAME", "Spitzname"}, {"ANNIVERSARY", "Jahrestag"}, {"GENDER", "Geschlecht"},
        {"IMPP", "Messenger"},     {"LANG", "Sprache"},          {"TZ", "Zeitzone"},
        {"GEO", "Geo"},            {"CATEGORIES", "Kategorien"}, {"RELATED", "Beziehung"},
        {"MEMBER", "Mitglied"},    {"CALURI", "Kalender"},       {"FBURL", "Kalender"},
        {"LOGO", "Logo"},          {"SOUND", "Ton"},             {"KEY", "Schl\x81ssel"},
    };
    for (const auto& [property, label] : kLabels)
        if (n == property) return builder_.toNote(label, value);
    // A property found neither above nor in the table goes to the note under its own name.
    builder_.toNote(n, value);
}

void CardReader::finish() {
    // An Anrede from our own field line goes before the prefix from N, and likewise a Bild already
    // set before the file URI of PHOTO, wherever the lines stood in the card.
    if (!builder_.isSet(kFieldAnrede)) builder_.setField(kFieldAnrede, prefix_);
    if (picture_ && !builder_.isSet(kFieldBild)) builder_.setField(kFieldBild, *picture_);
    // Not for our own cards: the export writes the Matchcode into FN for an address without names,
    // and that must not come back as a surname.
    if (!ours_ && !builder_.isSet(kFieldName) && !builder_.isSet(kFieldVorname)) nameFromDisplayName();
}

// A card without names (one with only FN, a company) takes its name from
// FN, else from the organisation, unless it is our own. Without N, FN
// "Vorname Name" (or "Name, Vorname") gives both; an ORG beside it changes
// nothing, unless FN is the organisation's name itself (a company's card).
// A card with an N that names no one keeps FN whole as the surname.
void CardReader::nameFromDisplayName() {
    if (fn_.empty()) {
        builder_.setField(kFieldName, organisation_);
        return;
    }
    const std::u32string_view fn = fn_;
    // A comma goes before a blank: "Meier, Anna" has both and gives Name "Meier" and Vorname
    // "Anna".
    const std::size_t comma = fn.find(U',');
    // The last blank, so that only the last word is the surname: "Anna Lena Meier" gives Name
    // "Meier" and Vorname "Anna Lena".
    const std::size_t blank = fn.rfind(U' ');
    if (hasN_ || fn_ == organisation_ || (comma == std::u32string::npos && blank == std::u32string::npos)) {
        builder_.setField(kFieldName, fn);
    } else if (comma != std::u32string::npos) {
        builder_.setField(kFieldName, trimmed(fn.substr(0, comma)));
        builder_.setField(kFieldVorname, trimmed(fn.substr(comma + 1)));
    } else {
        builder_.setField(kFieldName, fn.substr(blank + 1));
        builder_.setField(kFieldVorname, trimmed(fn.substr(0, blank)));
    }
}

bool isLine(std::string_view text, std::string_view want) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return equalsNoCase(text, want);
}

}  // namespace

bool looksLikeVcard(std::string_view file) {
    // Looks at the first 4096 bytes only, so a large file is not run through. If they hold nothing
    // but blank lines the answer is false.
    MemorySource source(file.substr(0, std::min<std::size_t>(file.size(), 4096)));
    LineReader lines(source);
    LogicalLine l;
    while (nextLogical(lines, l)) {
        std::string_view t = l.text;
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
        if (t.empty()) continue;
        return isLine(t, "BEGIN:VCARD");
    }
    return false;
}

namespace {

// The card being read: its entry, what it has seen, and how the lines
// after a fault are passed over.
class OpenCard {
public:
    // reader_ keeps a reference to builder_ of the same object, so an OpenCard must not be copied
    // or moved; VcardReader::read builds it in place with emplace.
    OpenCard(const FreeFieldPlacer& placer, std::int64_t line) : builder_(line), reader_(placer, builder_) {}
    void take(const LogicalLine& line);
    // ended: its END:VCARD was read.
    void end(bool ended, EntrySink& sink) {
        // A card without its end, or one refused on the way, skips finish but reaches the sink all
        // the same, so the sink hears of refusals too.
        if (!ended) builder_.refuse("END:VCARD fehlt");
        else if (!builder_.refused()) reader_.finish();
        sink.entry(builder_);
    }

private:
    EntryBuilder builder_;
    CardReader reader_;
    std::size_t textBytes_ = 0;   // of its lines, embedded binary values left out
    std::string skipTo_;          // "END:X" of an embedded BEGIN:X being passed over
    bool passOver_ = false;       // refused: nothing more is read until its end
};

void OpenCard::take(const LogicalLine& l) {
    if (passOver_) return;
    if (!skipTo_.empty()) {
        if (isLine(l.text, skipTo_)) skipTo_.clear();
        return;
    }
    if (l.text.find_first_not_of(" \t") == std::string::npos) return;
    ContentLine content;
    // Parsed before the size is judged, because only the parsed line tells embedded data. Such a
    // line may be cut short and adds nothing to textBytes_, so a large picture does not cost the
    // whole address.
    const bool parsed = parseContentLine(l, content);
    const bool binary = parsed && isBinary(content);
    if (!binary) textBytes_ += l.text.size();
    // The limit holds for the sum of the card's text lines as well as for a single one. After this
    // nothing more of the card is parsed.
    if ((l.overlong && !binary) || textBytes_ > kEntryBytes) {
        builder_.refuse(kEntryTooLong);
        passOver_ = true;
        return;
    }
    if (!parsed) {
        builder_.refuse("Zeile " + std::to_string(l.number) + " ist keine vCard-Zeile");
        return;
    }
    // BEGIN:VEVENT, for example, sets skipTo_ to END:VEVENT. Plain BEGIN:VCARD and END:VCARD lines
    // are caught in VcardReader::read before take is called, so an inner block that is not closed
    // still ends with the card.
    if (content.name == "BEGIN") {
        builder_.refuse("Zeile " + std::to_string(l.number) + ": eingebettete vCard");
        // Passed over to its END, but never past this card's END:VCARD or
        // the next BEGIN:VCARD.
        skipTo_ = "END:" + upper(content.value);
        return;
    }
    reader_.property(content);
}

}  // namespace

std::int64_t VcardReader::read(std::string_view file, EntrySink& sink) {
    MemorySource source(file);
    return read(source, sink);
}

std::int64_t VcardReader::read(ByteSource& source, EntrySink& sink) {
    LineReader lines(source);
    // Declared before card, so that it outlives each OpenCard that refers to it.
    const FreeFieldPlacer placer(settings_);
    std::int64_t cards = 0;
    std::optional<OpenCard> card;
    LogicalLine l;
    // A card ends at its END:VCARD or at the next BEGIN:VCARD; a broken one
    // is refused alone.
    while (nextLogical(lines, l)) {
        if (isLine(l.text, "BEGIN:VCARD")) {
            if (card) card->end(false, sink);
            card.reset();
            // Asked between cards, after the one before was handed over; the card that begins here
            // is then neither opened nor counted.
            if (sink.stopRequested()) break;
            card.emplace(placer, l.number);
            ++cards;
        } else if (card && isLine(l.text, "END:VCARD")) {
            card->end(true, sink);
            // With no card open, the lines up to the next BEGIN:VCARD match none of the branches
            // and are dropped.
            card.reset();
        } else if (card) {
            card->take(l);
        }
    }
    // The input ended inside a card, which goes out as refused. After a stop none is open, so
    // nothing is reported twice.
    if (card) card->end(false, sink);
    return cards;
}

}  // namespace exchange
