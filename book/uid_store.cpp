/*
 * Ties each address record number to a lasting uid in a text file next to the address store. load
 * parses the lines into two maps, by record and by uid, which the UidStore methods change
 * together; save writes the record map back in the same line form. An entry also holds the
 * record's name key, so a number whose key no longer matches yields no uid. auditUids compares a
 * loaded store with the keys that storedKeys collects from the database, and UidLock holds a file
 * lock on the store's data file for as long as the object lives.
 */
#include "book/uid_store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/random.h>

#include "book/db.h"
#include "store/bt.h"
#include "store/fileops.h"

namespace {

constexpr std::size_t kKeyBytes = kNameKeyLength;   // 40

// Taken by length, not as a C string: a NUL inside the key does not end it, and the result has 40
// bytes whatever it holds.
std::string keyOf(const AddressRecord& address) { return std::string(address.nameKey, kKeyBytes); }

// Reads the whole file through the file table; false when it cannot be read
// or is too long.
bool readWhole(const std::string& file, std::string& bytes, bool& missing) {
    // A file that does not exist is a success with missing set and bytes untouched, so load can
    // tell Missing from Damaged.
    missing = false;
    PathInfo info;
    if (fileOps().inspect(file.c_str(), &info) != 0) return false;
    if (!info.exists) {
        missing = true;
        return true;
    }
    if (!info.regular) return false;
    const int handle = fileOps().open(file.c_str(), false);
    if (handle < 0) return false;
    const std::int64_t size = fileOps().size(handle);
    // The limit is checked before the resize, so an oversized file is refused without allocating
    // memory for it.
    bool ok = size >= 0 && size <= kMaxUidFileBytes;
    if (ok) {
        bytes.resize(std::size_t(size));
        ok = size == 0 || fileOps().readAt(handle, bytes.data(), long(size), 0) == long(size);
    }
    fileOps().close(handle);
    return ok;
}

// The name key as the file writes it: control bytes, "%" and DEL as %XX.
std::string escapedKey(std::string_view key) {
    // Tab and LF separate the fields and lines of the file, so a raw one inside a key would split
    // its line; a tab becomes "%09".
    std::string out;
    for (char ch : key) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == '%' || c == 0x7F) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += ch;
        }
    }
    return out;
}

// Lower-case digits are refused because escapedKey writes upper case only.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The name key back; false when it is not 40 bytes written so.
bool unescapedKey(std::string_view text, std::string& key) {
    key.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return false;
        if (c != '%') {
            key += text[i];
            continue;
        }
        // Both digits must lie inside the text: a "%" among the last two characters leaves high at
        // -1, which makes low -1 and fails the key.
        const int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
        const int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
        if (low < 0) return false;
        const int byte = high * 16 + low;
        // Gives each key exactly one written form: "%09" is read as a tab, but "%41" is refused
        // because "A" is written plain.
        if (byte >= 0x20 && byte != '%' && byte != 0x7F) return false;   // only what must be escaped is
        key += char(byte);
        i += 2;
    }
    return key.size() == kKeyBytes;
}

// "<number> TAB <name key> TAB <uid>" (without its LF) into an entry.
bool parseLine(std::string_view line, UidStore::Entry& entry) {
    std::size_t i = 0;
    std::int64_t number = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i < 9) number = number * 10 + (line[i++] - '0');
    // The loop above stops after nine digits, so the number cannot overflow; a tenth digit then
    // fails the tab test below.
    if (i == 0 || number < 2 || number > kBtMaxRecordNumber) return false;
    if (i >= line.size() || line[i] != '\t') return false;
    const std::size_t tab = line.find('\t', i + 1);
    if (tab == std::string_view::npos || !unescapedKey(line.substr(i + 1, tab - i - 1), entry.nameKey)) return false;
    entry.record = std::int32_t(number);
    entry.uid.assign(line.substr(tab + 1));
    // The uid is everything after the second tab. A further tab in it is a control byte and fails
    // here.
    return isKeepableUid(entry.uid);
}

}  // namespace

std::string uidFileName(const std::string& base) { return base + ".uid"; }

std::string addressUidFile() { return uidFileName(kAddressStore); }

// Returns a random uid in "urn:uuid:" form, or an empty string when the system gives no random
// bytes.
std::string newUid() {
    unsigned char b[16];
    std::size_t got = 0;
    while (got < sizeof b) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from the bytes already filled.
        const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += std::size_t(n);
    }
    // Only the upper half of the byte is fixed: 0xAB becomes 0x4B.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);   // version 4
    // Only the top two bits are fixed: 0xFF becomes 0xBF.
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);   // the RFC 4122 variant
    char text[64];
    std::snprintf(text, sizeof text,
                  "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

// The uid is written to the file unescaped, so control bytes, which include tab and LF, must be
// kept out here.
bool isKeepableUid(std::string_view uid) {
    if (uid.empty() || uid.size() > kMaxUidBytes) return false;
    for (char ch : uid) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// ---- UidStore ------------------------------------------------------------------

UidLoad UidStore::load(const std::string& file) {
    *this = UidStore{};
    std::string bytes;
    bool missing = false;
    // The store has been reset by now, so after Damaged or Missing it is empty and keeps nothing
    // from an earlier load.
    if (!readWhole(file, bytes, missing)) return UidLoad::Damaged;
    if (missing) return UidLoad::Missing;
    std::int64_t lineNumber = 0;
    for (std::size_t start = 0; start < bytes.size();) {
        ++lineNumber;
        std::size_t end = bytes.find('\n', start);
        // A last line without its LF is still read.
        if (end == std::string::npos) end = bytes.size();
        const std::string_view line(bytes.data() + start, end - start);
        start = end + 1;
        bool good = false;
        if (lineNumber == 1) {
            good = line == kUidFileHeader;
        } else {
            Entry entry;
            if (parseLine(line, entry)) {
                good = true;
                // The first line wins: a later one that repeats a record number or a uid is
                // counted as a duplicate, not as a bad line, and left out. This keeps both maps
                // one to one.
                if (entries_.count(entry.record) != 0 || byUid_.count(entry.uid) != 0) {
                    ++duplicates_;
                    continue;
                }
                // Must come before the next statement, which moves the uid out of entry.
                byUid_.emplace(entry.uid, entry.record);
                entries_.emplace(entry.record, std::move(entry));
            }
        }
        if (!good) {
            if (badLines_++ == 0) firstBadLine_ = lineNumber;
        }
    }
    return UidLoad::Read;
}

OutputFault UidStore::save(const std::string& file) const {
    OutputFile out(file);
    std::string text = std::string(kUidFileHeader) + "\n";
    for (const auto& [record, entry] : entries_) {
        text += std::to_string(record);
        text += '\t';
        text += escapedKey(entry.nameKey);
        text += '\t';
        text += entry.uid;
        text += '\n';
        // Hands the text over in pieces of about 64 KiB, so it need not all be held in memory.
        if (text.size() >= (1 << 16)) {
            out.write(text);
            text.clear();
        }
    }
    out.write(text);
    out.commit();
    // Results of the writes are not looked at one by one; the fault is asked for once, after the
    // commit.
    return out.fault();
}

// The key comparison keeps a record number that now holds another address from inheriting the old
// uid. The view points into the entry and ends with it.
std::string_view UidStore::uidOf(std::int32_t record, const AddressRecord& address) const {
    const auto at = entries_.find(record);
    if (at == entries_.end() || at->second.nameKey != keyOf(address)) return {};
    return at->second.uid;
}

void UidStore::put(std::int32_t record, std::string nameKey, std::string uid) {
    // Removes the record's previous uid from byUid_ too; otherwise that uid would still lead to
    // this record.
    drop(record);
    byUid_[uid] = record;
    entries_[record] = Entry{record, std::move(nameKey), std::move(uid)};
    changed_ = true;
}

std::string UidStore::assign(std::int32_t record, const AddressRecord& address) {
    const std::string_view known = uidOf(record, address);
    if (!known.empty()) return std::string(known);
    std::string uid = newUid();
    // Nothing is stored without a uid, so the caller gets an empty string and a later call can try
    // again.
    if (uid.empty()) return uid;
    put(record, keyOf(address), uid);
    return uid;
}

bool UidStore::take(std::int32_t record, const AddressRecord& address, std::string_view uid) {
    return take(record, std::string_view(address.nameKey, kKeyBytes), uid);
}

bool UidStore::take(std::int32_t record, std::string_view nameKey, std::string_view uid) {
    if (!isKeepableUid(uid) || nameKey.size() != kKeyBytes) return false;
    const auto holder = byUid_.find(std::string(uid));
    // A uid belongs to one record: one held by another record is refused, while giving a record
    // its own uid again succeeds and refreshes the name key.
    if (holder != byUid_.end() && holder->second != record) return false;
    put(record, std::string(nameKey), std::string(uid));
    return true;
}

// Moves the uid of one record to another number under the address's present name key. With no uid
// at from, whatever to held is dropped as well, since it belonged to the earlier content.
void UidStore::carry(std::int32_t from, std::int32_t to, const AddressRecord& address) {
    const auto at = entries_.find(from);
    if (at == entries_.end()) {
        drop(to);
        return;
    }
    // Taken out before drop destroys the entry.
    std::string uid = std::move(at->second.uid);
    drop(from);
    put(to, keyOf(address), std::move(uid));
}

void UidStore::drop(std::int32_t record) {
    const auto at = entries_.find(record);
    if (at == entries_.end()) return;
    byUid_.erase(at->second.uid);
    entries_.erase(at);
    changed_ = true;
}

std::int32_t UidStore::recordOf(std::string_view uid) const {
    const auto at = byUid_.find(std::string(uid));
    // 0 is free to mean "none", as parseLine accepts no record number below 2.
    return at == byUid_.end() ? 0 : at->second;
}

// ---- the lock ----------------------------------------------------------------------

UidLock::UidLock(const std::string& base) {
    const std::string data = btDataFileName(base);
    handle_ = fileOps().open(data.c_str(), true);
    if (handle_ < 0) return;
    if (fileOps().lock(handle_, FileLockByte::Beside, FileLockMode::Exclusive, true) != FileLockResult::Taken) {
        fileOps().close(handle_);
        // A negative handle marks a lock that was not obtained; the destructor then has nothing to
        // release.
        handle_ = -1;
    }
}

UidLock::~UidLock() {
    if (handle_ < 0) return;
    fileOps().lock(handle_, FileLockByte::Beside, FileLockMode::Unlock, false);
    fileOps().close(handle_);
}

// ---- the check --------------------------------------------------------------------

bool storedKeys(int store, std::map<std::int32_t, StoredKey>& keys) {
    keys.clear();
    const std::int32_t count = dbCount(store);
    if (count <= 0) return true;
    // The walk follows the name index, so it has to be selected before btStart.
    dbSelect(store, kNameIndex);
    AddressRecord record{};
    if (btStart(store, &record) != kBtSuccess) return false;
    for (std::int32_t left = count; left > 0; --left) {
        keys[dbCurrent(store)] = StoredKey{keyOf(record), isMatchcodeListRecord(record)};
        // Leaves before stepping past the last record, where reaching the end would count as a
        // failure.
        if (left == 1) break;
        if (btNext(store, &record) != kBtSuccess || btStatus() == kBtEndReached) return false;
    }
    // A record met twice fills one map slot only, so a walk that repeats records ends with too few
    // keys and fails.
    return std::int32_t(keys.size()) == count;
}

// Expects the complete key map: a record absent from it counts as stale, and with clean set its
// uid is dropped. Without clean the store is only counted, not changed.
UidAudit auditUids(UidStore& uids, UidLoad load, const std::map<std::int32_t, StoredKey>& records, bool clean) {
    UidAudit audit;
    audit.damaged = load == UidLoad::Damaged;
    audit.badLines = uids.badLines();
    audit.firstBadLine = uids.firstBadLine();
    audit.duplicates = uids.duplicates();
    std::vector<std::int32_t> dropped;
    for (const auto& [number, entry] : uids.entries()) {
        const auto at = records.find(number);
        if (at == records.end() || at->second.nameKey != entry.nameKey) {
            ++audit.stale;
            // Only noted here, because drop erases from the very map this loop runs over.
            dropped.push_back(number);
        } else if (at->second.listRecord) {
            ++audit.listRecords;
            dropped.push_back(number);
        }
    }
    if (clean)
        for (std::int32_t number : dropped) uids.drop(number);
    return audit;
}
