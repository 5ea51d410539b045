// The UIDs of the addresses: what other programs (vCard readers, CardDAV
// servers, the sync) know an address by. The store's files keep their
// formats; the UIDs live in a file of their own beside them.
//
// THE UID FILE (base + ".uid", "adrdat.uid")
// Text, lines ended by LF:
//   line 1        "velmor-uid 1"
//   then, one per address that has a UID, in ascending record number:
//                 <record number> TAB <name key> TAB <UID> LF
//   record number the data record's number in the store, decimal, 2 ..
//                 16,777,215
//   name key      the record's name key when the UID was given: 40 bytes
//                 of CP437, each byte below 0x20, "%" and DEL written as "%"
//                 and two capital hex digits (a line holds no TAB or LF but
//                 its two separators and its end)
//   UID           1 .. 255 bytes, none below 0x20 and no DEL; UTF-8 as the
//                 card that brought it had it, or "urn:uuid:" and a random
//                 (version 4) UUID in small letters
// An entry counts only while the record of that number carries that name
// key: a record number reused after a deletion never inherits a UID. The
// record number survives a rewrite (the card's rename, an update) and the
// store's repair; the card's rename puts the new name key into the entry.
// A UID stands once in the file; a second entry with it is dropped.
//
// Contract
// - load reads the file; a missing file is an empty one. Lines that do not
//   follow the format are skipped and counted (badLines), the first one's
//   number kept. A file longer than kMaxUidFileBytes is not read (Damaged).
// - save writes the file beside and renames it over the name (OutputFile),
//   every entry in ascending record number. Nothing else is written.
// - Writers hold UidLock around load and save: a program that changes the
//   store (the card, the import) and one that only reads it (the export)
//   may both give UIDs. The lock is taken only by a program that has its
//   store open and is not inside a run of changes, so it never waits for
//   the store while holding it.
// - No exceptions; memory linear in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "book/address.h"
#include "store/output_file.h"

inline constexpr std::size_t kMaxUidBytes = 255;
inline constexpr std::int64_t kMaxUidFileBytes = std::int64_t(1) << 30;
inline constexpr const char* kUidFileHeader = "velmor-uid 1";

// The UID file beside the store of `base`: base + ".uid".
std::string uidFileName(const std::string& base);

// The UID file of the address store, "adrdat.uid".
std::string addressUidFile();

// "urn:uuid:" and a random UUID (version 4, from getrandom); "" when the
// system gives no random bytes.
std::string newUid();

// A UID we keep: 1 .. kMaxUidBytes bytes, none a control byte.
bool isKeepableUid(std::string_view uid);

enum class UidLoad { Read, Missing, Damaged };

class UidStore {
public:
    struct Entry {
        std::int32_t record = 0;
        std::string nameKey;   // 40 bytes
        std::string uid;
    };

    UidLoad load(const std::string& file);
    // Writes the file; the fault of OutputFile (None when written).
    OutputFault save(const std::string& file) const;

    // The UID of the address stored as `record` with this record's name
    // key; "" when it has none.
    std::string_view uidOf(std::int32_t record, const AddressRecord& address) const;
    // Its UID, given now when it has none.
    std::string assign(std::int32_t record, const AddressRecord& address);
    // Gives the address this UID (an imported card's); false, and nothing
    // changed, when the UID is not keepable or another address holds it.
    bool take(std::int32_t record, const AddressRecord& address, std::string_view uid);
    // The same for the name key (40 bytes) of the record.
    bool take(std::int32_t record, std::string_view nameKey, std::string_view uid);
    // The address stored as `from` is now `to` carrying `address`'s name
    // key: its UID goes along (the card's rename); an entry of `to` before
    // is dropped.
    void carry(std::int32_t from, std::int32_t to, const AddressRecord& address);
    void drop(std::int32_t record);
    // The record number whose entry holds the UID, 0 when none does (the
    // name key is not compared: the caller reads the record and asks uidOf).
    std::int32_t recordOf(std::string_view uid) const;

    const std::map<std::int32_t, Entry>& entries() const { return entries_; }
    bool changed() const { return changed_; }
    std::int64_t badLines() const { return badLines_; }
    std::int64_t firstBadLine() const { return firstBadLine_; }
    std::int64_t duplicates() const { return duplicates_; }

private:
    void put(std::int32_t record, std::string nameKey, std::string uid);

    std::map<std::int32_t, Entry> entries_;
    std::unordered_map<std::string, std::int32_t> byUid_;
    bool changed_ = false;
    std::int64_t badLines_ = 0;
    std::int64_t firstBadLine_ = 0;
    std::int64_t duplicates_ = 0;   // lines whose record or UID stood before
};

// The lock of the files beside the store of `base`: a byte of its data file
// (FileLockByte::Beside), held exclusively, waited for. Where it cannot be
// had (no locks on the file system, a data file the user may not write) the
// work goes on without it.
class UidLock {
public:
    explicit UidLock(const std::string& base);
    ~UidLock();
    UidLock(const UidLock&) = delete;
    UidLock& operator=(const UidLock&) = delete;

private:
    int handle_ = -1;
};

// What velmor-check finds in the UID file against the store's addresses.
struct UidAudit {
    std::int64_t badLines = 0;       // lines not in the format
    std::int64_t firstBadLine = 0;
    std::int64_t duplicates = 0;     // a record or UID a second time
    std::int64_t stale = 0;          // entries of records that are free or carry another name key
    std::int64_t listRecords = 0;    // entries of matchcode list records
    bool damaged = false;            // the file could not be read
    bool ok() const { return badLines == 0 && duplicates == 0 && stale == 0 && listRecords == 0 && !damaged; }
};

// The records of a store, by record number: the name key (its first 40
// bytes) and whether it is a matchcode list record. false when the walk
// ended before the last record (a damaged index).
struct StoredKey {
    std::string nameKey;
    bool listRecord = false;
};
bool storedKeys(int store, std::map<std::int32_t, StoredKey>& keys);

// Checks `uids` (as `load` left them) against the store's records, and
// with `clean` drops every entry that does not count (the caller saves).
UidAudit auditUids(UidStore& uids, UidLoad load, const std::map<std::int32_t, StoredKey>& records, bool clean);
