/*
 * Turns the sync state into text and back, and moves that text to and from disk. On the way out
 * syncStateText escapes the texts and writeSyncState hands the result to writeOutputFile; on the
 * way in readSyncState loads the whole file and parseSyncState checks it line by line before it
 * gives anything to the caller. The two directions mirror each other: a change to the line order,
 * the field count or the escapes has to be made in both. Two further helpers convert between an
 * address record and the array of field values that the sync compares.
 */
#include "exchange/sync_state.h"

#include <cerrno>
#include <cstdio>
#include <set>

namespace exchange {

namespace {

constexpr std::string_view kMagic = "VELMOR-SYNC\t1";
// 24 with the 19 exchange fields. parseSyncState takes a card line only with exactly this many
// fields, so it must match what syncStateText writes.
constexpr std::size_t kCardFields = 5 + kSyncFieldCount;   // "card" UID HREF ETAG NUMBER F0..F18

// TAB and LF do not reach the output raw, which lets splitLine cut at each TAB and parseSyncState
// at each LF before anything is unescaped.
void appendEscaped(std::string& out, std::string_view text) {
    for (char ch : text) {
        // Through unsigned char, so that bytes from 0x80 up do not turn negative where char is
        // signed and pass for control bytes in the test below 0x20.
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '\\') out += "\\\\";
        else if (ch == '\t') out += "\\t";
        else if (ch == '\n') out += "\\n";
        else if (ch == '\r') out += "\\r";
        else if (c < 0x20) {
            // Backslash, x, two digits and the closing NUL: byte 0x1B gives \x1B, four characters
            // in five bytes.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += ch;
        }
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Inverse of appendEscaped. An unknown escape, a lone backslash at the end or \x without two hex
// digits gives false, and out then holds only the part before it.
bool unescape(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size()) return false;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'x': {
            if (i + 2 >= text.size()) return false;
            const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += char(hi * 16 + lo);
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

// The TAB-separated fields of a line, unescaped; false on a bad escape.
bool splitLine(std::string_view line, std::vector<std::string>& fields) {
    // Empty fields are kept: "token", TAB and nothing more gives two fields, the second empty, and
    // an empty line gives one empty field. So fields[0] exists after a true return.
    fields.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        std::string field;
        if (!unescape(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start), field))
            return false;
        fields.push_back(std::move(field));
        if (tab == std::string_view::npos) return true;
        start = tab + 1;
    }
}

bool readNumber(const std::string& text, std::int32_t& number) {
    // Nine digits at most, so the largest value, 999999999, fits std::int32_t and the sum below
    // cannot overflow. A sign or a blank is refused.
    if (text.empty() || text.size() > 9) return false;
    std::int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    number = value;
    return true;
}

}  // namespace

std::string syncStateFileOf(const std::string& base) { return base + ".sync"; }

SyncFields syncFieldsOf(const AddressRecord& record) {
    SyncFields fields;
    for (int f = 0; f < kSyncFieldCount; ++f) fields[std::size_t(f)] = std::string(fieldText(record, f));
    return fields;
}

AddressRecord recordOf(const SyncFields& fields) {
    AddressRecord record{};
    for (int f = 0; f < kSyncFieldCount; ++f) setFieldText(record, f, fields[std::size_t(f)]);
    buildNameKey(record);
    return record;
}

std::string syncStateText(const SyncState& state) {
    std::string out(kMagic);
    out += "\nserver\t";
    appendEscaped(out, state.server);
    out += "\ntoken\t";
    appendEscaped(out, state.token);
    out += state.vcard4 ? "\nvcard\t4.0\n" : "\nvcard\t3.0\n";
    for (const SyncEntry& e : state.entries) {
        out += "card";
        for (const std::string* text : {&e.uid, &e.href, &e.etag}) {
            out += '\t';
            appendEscaped(out, *text);
        }
        out += '\t' + std::to_string(e.number);
        for (const std::string& value : e.agreed) {
            out += '\t';
            appendEscaped(out, value);
        }
        out += '\n';
    }
    return out;
}

// Fills a local SyncState and moves it into state only after the last check, so state is empty
// after a false return and not half read.
bool parseSyncState(std::string_view text, SyncState& state) {
    state = {};
    SyncState read;
    std::vector<std::string> fields;
    std::size_t lineNumber = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) return false;   // a last line without its end: cut short
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (lineNumber == 1) {
            if (line != kMagic) return false;
            continue;
        }
        if (!splitLine(line, fields)) return false;
        const std::string& kind = fields[0];
        if (lineNumber == 2 && kind == "server" && fields.size() == 2) read.server = fields[1];
        else if (lineNumber == 3 && kind == "token" && fields.size() == 2) read.token = fields[1];
        else if (lineNumber == 4 && kind == "vcard" && fields.size() == 2 && (fields[1] == "3.0" || fields[1] == "4.0"))
            read.vcard4 = fields[1] == "4.0";
        else if (lineNumber > 4 && kind == "card" && fields.size() == kCardFields) {
            SyncEntry e;
            e.uid = fields[1];
            e.href = fields[2];
            e.etag = fields[3];
            if (e.uid.empty() || e.href.empty() || !readNumber(fields[4], e.number)) return false;
            for (int f = 0; f < kSyncFieldCount; ++f) {
                std::string& value = fields[5 + std::size_t(f)];
                // The length has to stay below the field's size: for a size of 31 that is 30 bytes
                // at most.
                if (value.size() >= std::size_t(exchangeFieldSize(f)) || value.find('\0') != std::string::npos)
                    return false;
                e.agreed[std::size_t(f)] = std::move(value);
            }
            read.entries.push_back(std::move(e));
        } else {
            return false;
        }
    }
    // A file that stops before its vcard line is refused; one with these four lines and no cards
    // is a valid state without entries.
    if (lineNumber < 4) return false;
    // One entry per UID and per card: a file that says otherwise lies.
    std::set<std::string> uids, hrefs;
    for (const SyncEntry& e : read.entries)
        if (!uids.insert(e.uid).second || !hrefs.insert(e.href).second) return false;
    state = std::move(read);
    return true;
}

SyncStateRead readSyncState(const std::string& path, SyncState& state) {
    state = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // errno is read before another call can change it. Only a file that does not exist counts as
    // Missing; a denied access, for instance, is Unreadable.
    if (file == nullptr) return errno == ENOENT ? SyncStateRead::Missing : SyncStateRead::Unreadable;
    std::string text;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    // fread returns 0 at the end and on an error alike; ferror tells them apart and has to be
    // asked before fclose. Without it a text cut off by an error would be parsed as if it were the
    // whole file.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return SyncStateRead::Unreadable;
    return parseSyncState(text, state) ? SyncStateRead::Read : SyncStateRead::Damaged;
}

OutputFault writeSyncState(const std::string& path, const SyncState& state) {
    return writeOutputFile(path, syncStateText(state));
}

}  // namespace exchange
