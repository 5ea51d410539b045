/*
 * Turns one address record into vCard 3.0 or 4.0 text, and derives a file name from a UID. Record
 * fields pass from stored bytes through toExchangeText to code points, are escaped and encoded as
 * UTF-8, and are then folded into lines ended by CR LF. A VcardContext carries the version, the
 * base directory for pictures and the roles worked out from the user's field labels, so it has to
 * exist before appendVcard runs. Values that fit no standard property go out under X-VELMOR- names
 * instead of being dropped.
 */
#include <cstdio>
#include <cstring>
#include <utility>

#include "calendar/calendar.h"
#include "exchange/exchange_text.h"
#include "exchange/field_roles.h"
#include "exchange/vcard.h"
#include "text/utf8.h"

namespace exchange {

namespace {

std::u32string textOf(const AddressRecord& r, int field) {
    return toExchangeText(fieldText(r, field), true);
}

std::string escaped(const AddressRecord& r, int field) { return escapeText(textOf(r, field)); }

// The Notiz: its CR LF pairs are line breaks, any other control byte a glyph.
std::string escapedNote(const AddressRecord& r) {
    const std::string_view note = fieldText(r, kFieldNotiz);
    std::u32string text;
    for (std::size_t start = 0;;) {
        // On the last piece at is npos; substr clips the huge length to the rest of the note. A
        // note ending in CR LF gives an empty last piece and so keeps its final line break.
        const std::size_t at = note.find("\r\n", start);
        text += toExchangeText(note.substr(start, at - start), true);
        if (at == std::string_view::npos) break;
        text += U'\n';
        start = at + 2;
    }
    return escapeText(text);
}

// Compares the beginning only and is case-sensitive, so "Herrn" and "Dr. med." count as well. The
// text is still in the stored code page, hence the byte \x84 for the umlaut.
bool isPersonalSalutation(std::string_view anrede) {
    static constexpr const char* kPrefixes[] = {"Herr", "Frau", "Dr", "Prof", "Mr", "Mrs", "Ms", "Fr\x84ulein"};
    for (const char* prefix : kPrefixes)
        if (anrede.substr(0, std::strlen(prefix)) == prefix) return true;
    return false;
}

// "yyyymmdd" when the text is a real date written dd.mm.yyyy, else "".
std::string isoBirthday(std::string_view text) {
    if (text.size() != 10) return {};
    const std::string copy(text);
    CalendarDate date{};
    // Comparing with date.text rejects input that parseDate accepts but spells differently, so the
    // fixed offsets below are valid: "05.03.1960" becomes "1960" + "03" + "05".
    if (parseDate(date, copy.c_str()) < 0 || copy != date.text) return {};
    return copy.substr(6, 4) + copy.substr(3, 2) + copy.substr(0, 2);
}

// Percent-encoded UTF-8 of a path, '/' kept.
std::string fileUri(std::string_view directory, std::string_view cp437Path) {
    std::string path;
    if (cp437Path.empty() || cp437Path[0] != '/') {
        path.assign(directory);
        if (path.empty() || path.back() != '/') path += '/';
    }
    path += encodeUtf8(toExchangeText(cp437Path, false));
    std::string uri = "file://";
    for (char ch : path) {
        // The unsigned value keeps bytes above 0x7F from being sign-extended in the hex output: a
        // u umlaut, bytes C3 BC, becomes "%C3%BC".
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += ch;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    return uri;
}

const char* telTypes(const FieldRole& role) {
    switch (role.role) {
    case Role::Cell: return role.place == Place::Work ? "work,cell" : role.place == Place::Home ? "home,cell" : "cell";
    case Role::Fax: return role.place == Place::Work ? "work,fax" : role.place == Place::Home ? "home,fax" : "fax";
    case Role::Pager: return "pager";
    default: return role.place == Place::Work ? "work,voice" : role.place == Place::Home ? "home,voice" : "voice";
    }
}

void line(std::string& out, const std::string& text) { appendFolded(text, out); }

// A UID (UTF-8, no control bytes) as a text value: what the reader unescapes.
std::string escapedUid(std::string_view uid) {
    std::string text;
    for (char c : uid) {
        if (c == '\\' || c == ',' || c == ';') text += '\\';
        text += c;
    }
    return text;
}

// Writes the freely labelled fields by role. ORG is a single property fed by two fields, so the
// first company and first department are only remembered in the loop and written together after
// it.
void freeFields(const AddressRecord& r, const VcardContext& context, std::string& out) {
    int company = -1, department = -1;
    std::string later;
    for (int i = 0; i < int(kFreeFields.size()); ++i) {
        const int field = freeExchangeField(i);
        // Skipped before the role is looked at, so an empty company field does not take the ORG
        // slot from a filled one further on.
        if (fieldText(r, field).empty()) continue;
        const FieldRole role = context.roles[std::size_t(i)];
        // Records which field the value came from, since several fields may share one role. It
        // ends in the colon that starts the value.
        const std::string mark = std::string(";X-VELMOR-FELD=") + kExchangeFieldNames[std::size_t(field)] + ":";
        switch (role.role) {
        case Role::Phone: case Role::Cell: case Role::Fax: case Role::Pager:
            line(out, std::string(context.version == VcardVersion::V4 ? "TEL;VALUE=text;TYPE=" : "TEL;TYPE=") +
                          telTypes(role) + mark + escaped(r, field));
            break;
        case Role::Email: line(out, "EMAIL" + mark + escaped(r, field)); break;
        case Role::Url: line(out, "URL" + mark + escaped(r, field)); break;
        case Role::Title: line(out, "TITLE" + mark + escaped(r, field)); break;
        case Role::Company:
            if (company < 0) {
                company = field;
                break;
            }
            // A second company falls through to the X-VELMOR- line; the role test below stops it
            // from taking the department slot on the way.
            [[fallthrough]];
        case Role::Department:
            if (role.role == Role::Department && department < 0) {
                department = field;
                break;
            }
            [[fallthrough]];
        case Role::Other:
            line(out, std::string("X-VELMOR-") + kExchangeFieldNames[std::size_t(field)] + ":" + escaped(r, field));
            break;
        }
    }
    if (company >= 0 || department >= 0) {
        // A missing half is named "-" and has an empty value, so both lists keep two positions: a
        // company alone gives "NAME,-" and "value;".
        const auto name = [](int field) { return field < 0 ? std::string("-") : kExchangeFieldNames[std::size_t(field)]; };
        const auto value = [&](int field) { return field < 0 ? std::string() : escaped(r, field); };
        line(out, "ORG;X-VELMOR-FELD=" + name(company) + "," + name(department) + ":" + value(company) + ";" +
                      value(department));
    }
}

}  // namespace

VcardContext::VcardContext(const SettingsBlock& settings, std::string directory, VcardVersion v)
    : workingDirectory(std::move(directory)), version(v) {
    // Entry i must describe the same field as freeExchangeField(i), because freeFields pairs the
    // two by index. The roles are computed once here, so later label changes need a new context.
    for (int i = 0; i < 9; ++i) {
        // A label may fill its whole buffer without a terminating zero, so the length is bounded
        // by strnlen.
        const char* label = settings.fieldLabels[kLabelTelefon1 + i];
        roles[std::size_t(i)] = roleOfLabel(std::string_view(label, strnlen(label, kFieldLabelSize)));
    }
}

std::string escapeText(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (char32_t u : text) {
        switch (u) {
        case U'\\': out += U"\\\\"; break;
        case U',': out += U"\\,"; break;
        case U';': out += U"\\;"; break;
        case U'\n': out += U"\\n"; break;
        default: out += u; break;
        }
    }
    return encodeUtf8(out);
}

// A UID made up of permitted characters and within the length limit is used as it is. Otherwise a
// hash is added, so that "a/b" does not share the name "a_b.vcf" with the UID "a_b".
std::string vcardFileName(std::string_view uid) {
    std::string name;
    bool changed = uid.empty() || uid.size() > kVcardFileUidBytes;
    for (char ch : uid.substr(0, kVcardFileUidBytes)) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           std::strchr("-_.@:+=~", ch) != nullptr;
        // strchr also finds the terminating zero of its list, so a zero byte has to be excluded
        // separately. A leading dot is replaced, which avoids hidden files on Unix.
        const bool kept = plain && c != 0 && !(name.empty() && ch == '.');
        name += kept ? ch : '_';
        changed = changed || !kept;
    }
    if (changed) {
        std::uint64_t hash = 14695981039346656037ull;   // FNV-1a, 64 bits
        // Hashes the whole UID, including bytes that were cut off or replaced above, since those
        // are what tell similar names apart.
        for (char ch : uid) hash = (hash ^ static_cast<unsigned char>(ch)) * 1099511628211ull;
        char hex[20];
        std::snprintf(hex, sizeof hex, "-%016llx", static_cast<unsigned long long>(hash));
        name += hex;
    }
    return name + ".vcf";
}

// Expects one complete property without raw line breaks, and adds the closing CR LF itself. Breaks
// fall only between UTF-8 sequences: a two-byte character with one octet left on the line moves
// whole to the next.
void appendFolded(std::string_view text, std::string& out) {
    std::size_t used = 0;   // octets on the current physical line
    for (std::size_t i = 0; i < text.size();) {
        // The minimum keeps a sequence truncated at the end of the text from reaching past it.
        const std::size_t n = std::min(unicode::utf8SequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
        if (used + n > kVcardLineOctets) {
            out += "\r\n ";
            // The space that marks a continuation line counts towards its length.
            used = 1;
        }
        out.append(text, i, n);
        used += n;
        i += n;
    }
    out += "\r\n";
}

// Appends to out without clearing it, so several cards can be collected in one string. An empty
// uid leaves out the UID line.
void appendVcard(const AddressRecord& r, const VcardContext& context, std::string& out, std::string_view uid) {
    const bool v4 = context.version == VcardVersion::V4;
    out += v4 ? "BEGIN:VCARD\r\nVERSION:4.0\r\n" : "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    out += "PRODID:-//Velmor//Velmor 2.0//DE\r\n";
    const std::string_view anrede = fieldText(r, kFieldAnrede);
    const bool personal = isPersonalSalutation(anrede);
    // N has five parts: family name, given name, additional names, prefix, suffix. Only a personal
    // salutation serves as prefix; any other goes to X-VELMOR-ANREDE below.
    line(out, "N:" + escaped(r, kFieldName) + ";" + escaped(r, kFieldVorname) + ";;" +
                  (personal ? escaped(r, kFieldAnrede) : std::string()) + ";");
    // Joined unescaped and escaped once at the end. The matchcode stands in when both names are
    // empty.
    std::u32string fn = textOf(r, kFieldVorname);
    const std::u32string name = textOf(r, kFieldName);
    if (!fn.empty() && !name.empty()) fn += U' ';
    fn += name;
    if (fn.empty()) fn = textOf(r, kFieldMatchcode);
    line(out, "FN:" + escapeText(fn));
    if (!uid.empty()) line(out, "UID:" + escapedUid(uid));
    if (!fieldText(r, kFieldMatchcode).empty()) line(out, "X-VELMOR-MATCHCODE:" + escaped(r, kFieldMatchcode));
    if (!anrede.empty() && !personal) line(out, "X-VELMOR-ANREDE:" + escaped(r, kFieldAnrede));

    const std::string_view birthday = fieldText(r, kFieldGeburtstag);
    const std::string iso = isoBirthday(birthday);
    // Version 4.0 takes the compact form 19600305, 3.0 gets 1960-03-05. Text that is no valid date
    // is kept verbatim in the extension property.
    if (!iso.empty()) line(out, "BDAY:" + (v4 ? iso : iso.substr(0, 4) + "-" + iso.substr(4, 2) + "-" + iso.substr(6)));
    else if (!birthday.empty()) line(out, "X-VELMOR-GEBURTSTAG:" + escaped(r, kFieldGeburtstag));

    // ADR has seven positions; post office box, extended address, region and country stay empty,
    // and the town comes before the postcode.
    if (!fieldText(r, kFieldStrasse).empty() || !fieldText(r, kFieldPlz).empty() || !fieldText(r, kFieldOrt).empty())
        line(out, "ADR:;;" + escaped(r, kFieldStrasse) + ";" + escaped(r, kFieldOrt) + ";;" + escaped(r, kFieldPlz) + ";");
    freeFields(r, context, out);
    if (!fieldText(r, kFieldNotiz).empty()) line(out, "NOTE:" + escapedNote(r));

    const std::string_view picture = fieldText(r, kFieldBild);
    if (!picture.empty()) {
        const bool absolute = picture[0] == '/';
        // A relative path can become a URI only when the directory is known. The path as entered
        // is written too, since the URI no longer shows where the directory ends.
        if (absolute || !context.workingDirectory.empty())
            line(out, (v4 ? "PHOTO:" : "PHOTO;VALUE=uri:") + fileUri(context.workingDirectory, picture));
        if (!absolute) line(out, "X-VELMOR-BILD:" + escaped(r, kFieldBild));
    }
    out += "END:VCARD\r\n";
}

}  // namespace exchange
