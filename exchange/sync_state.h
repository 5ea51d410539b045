// The sync's state beside the store: what the store and one CardDAV address
// book last agreed on. Losing it costs a full comparison with the server,
// never an address; it never holds a password.
//
// FORMAT of the sync state, "adrdat.sync" (text, lines ended by LF, fields by TAB; every
// field escaped: \\ \t \n \r and any byte below 0x20 as \xHH, so a field
// holds no TAB and no line end; field texts are the store's CP437 bytes,
// URL, token, UID, href and ETag the server's bytes):
//
//   line      fields
//   1         "VELMOR-SYNC" "1"                      magic and version
//   2         "server" URL                           the address book synced with
//   3         "token" TOKEN                          sync-token, "" for none
//   4         "vcard" "3.0" | "4.0"                  the version cards go up as
//   5..       "card" UID HREF ETAG NUMBER F0 .. F18  one per agreed address
//
//   NUMBER    the address's record number in the store when last agreed
//             (a hint for finding it; the UID is its identity)
//   F0..F18   the agreed field values, in exchange field order
//             (exchange/field_roles.h: Matchcode .. Anrede, Notiz, Bild)
//
// Invariants
// 1. The file is written beside its name and renamed over it (OutputFile),
//    and only after the store's own changes of the same sync are committed
//    and settled: the token never runs ahead of the store (writeSyncState).
// 2. A file that does not read whole (a bad magic, a short line, a bad
//    escape, a UID or card named twice) is refused whole
//    (SyncStateRead::Damaged): the sync then starts again by comparing
//    everything (readSyncState); velmor-check tells it and --repair sets it
//    aside.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "book/address.h"
#include "exchange/field_roles.h"
#include "store/output_file.h"

namespace exchange {

// The file beside a store's data file: base + ".sync" (the address store's
// is "adrdat.sync").
std::string syncStateFileOf(const std::string& base);
inline constexpr int kSyncFieldCount = kExchangeFieldCount;   // 17 fields, Notiz, Bild

// The field values of an address as the sync compares them (CP437).
using SyncFields = std::array<std::string, kSyncFieldCount>;
SyncFields syncFieldsOf(const AddressRecord& record);
// A record holding the values (each cut to its field), its name key built.
AddressRecord recordOf(const SyncFields& fields);

struct SyncEntry {
    std::string uid;
    std::string href;       // relative to the collection (carddav.h (6))
    std::string etag;       // as the server sent it
    std::int32_t number = 0;   // record number when last agreed, a hint
    SyncFields agreed;      // the version both sides last agreed on
};

struct SyncState {
    std::string server;     // the collection's URL as the user gave it
    std::string token;      // "" none yet
    bool vcard4 = false;    // the server takes vCard 4.0
    std::vector<SyncEntry> entries;
};

enum class SyncStateRead { Read, Missing, Damaged, Unreadable };

// Reads the file; state is empty unless Read.
SyncStateRead readSyncState(const std::string& path, SyncState& state);
// The file's text, and its parse (for tests and the checker).
std::string syncStateText(const SyncState& state);
bool parseSyncState(std::string_view text, SyncState& state);
// Writes the file beside its name and renames it over (invariant 1).
OutputFault writeSyncState(const std::string& path, const SyncState& state);

}  // namespace exchange
