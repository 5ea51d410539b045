// The two-way sync of the store with a CardDAV address book (RFC 6352):
// `velmor --sync [URL]`. The run does the work and returns a report; the
// command line prints it.
//
// The run, in order
// 1. The sync state (sync_state.h) names the server; a URL other than the
//    stored one is refused (SyncFault::OtherServer) unless the caller says
//    the store moves to it (SyncOptions::newServer), which starts over as a
//    first sync, pairing (sync_merge.h (5)).
// 2. The server's changes: sync-collection (RFC 6578) with the stored
//    token; when the server refuses it (400, 403 valid-sync-token, any other
//    4xx, 501) or there is none, the whole collection by sync-collection
//    without a token, and by PROPFIND where the server has no
//    sync-collection (405, 501, any 4xx), compared by ETag. The cards needed
//    come by addressbook-multiget in batches of kMultigetBatch.
// 3. The store's changes: every address compared with the agreed version.
//    Addresses are known by their UID (book/uid_store.h; one is given to
//    each that has none); an entry whose UID no address holds any longer is
//    found again by its record number and name key.
// 4. What comes down is written to the store in a run of changes,
//    committed and settled, before anything goes up. Then each card goes up
//    (PUT If-Match, or If-None-Match: * for a new one; DELETE If-Match):
//    412 fetches the card, merges and tries again (kPutTries); 409
//    no-uid-conflict links to the card that holds the UID.
// 5. Only after the store is settled is the state written (beside and
//    renamed), and its token only when every change of the server was
//    taken: the token never runs ahead of the store. A run cut anywhere
//    converges on the next: cards and addresses without an agreed entry are
//    paired by UID and name before anything new is made.
// 6. A fault of the server (down, a stall, 401, 5xx, a cut reply) ends the
//    run: the store keeps the whole committed changes of the run, the state
//    what both sides hold. The stop flag ends it between two cards the same way.
// 7. Nothing changed on either side: one request (the sync-collection),
//    nothing written.
// The password is read from netrc (carddav.h) and never leaves the client.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "book/settings.h"
#include "exchange/carddav/carddav.h"

namespace exchange {

inline constexpr std::size_t kMultigetBatch = 100;
inline constexpr int kPutTries = 3;

struct SyncOptions {
    std::string url;            // "" the stored one
    bool newServer = false;     // the store moves to `url`, another than the stored one
    std::string stateFile;      // "" the address store's (syncStateFileOf)
    std::string workingDirectory;   // for the cards' PHOTO file URIs
    carddav::Options http;
    // Told after each card and address: done of total.
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    const volatile std::sig_atomic_t* stop = nullptr;   // nonzero: stop between two cards
};

enum class SyncFault {
    None,
    NoServer,      // no URL given and none stored
    OtherServer,   // the store synced with another server
    BadUrl,        // the URL's policy refused it (detail: which)
    Unauthorized,  // 401
    NoBook,        // the URL is no address book
    Server,        // down, stalled, cut short, 5xx, an unreadable reply
    Store,         // the store could not be read or written
    StoreDamaged,  // the store's walk met a read that failed: nothing was synced
    State,         // the sync state could not be written
    Stopped,       // the stop flag
};

struct SyncReport {
    SyncFault fault = SyncFault::None;
    std::string detail;                 // English, for the message's end (no password)
    std::int64_t sent = 0;              // cards written to the server
    std::int64_t received = 0;          // addresses written to the store
    std::int64_t deletedHere = 0;       // addresses deleted in the store
    std::int64_t deletedThere = 0;      // cards deleted on the server
    std::int64_t conflicts = 0;         // addresses with fields changed on both sides
    std::int64_t refused = 0;           // cards or addresses one side refused
    std::vector<std::string> lines;     // what became of each address (CP437)
    std::vector<std::string> warnings;  // CP437
    std::int64_t requests = 0;          // HTTP requests sent
    bool stateWritten = false;
};

// store: opened for changes (dbOpen); closed by the caller.
SyncReport runSync(int store, const SettingsBlock& settings, const SyncOptions& options);

// What a StoreDamaged sync tells between kDbDamagedText and kDbCheckHint
// (CP437, no full stop).
extern const char* const kSyncNotRunText;

// The German message of a fault (CP437), "" for None.
std::string syncFaultText(const SyncReport& report);
// The summary line (CP437), without its line end.
std::string syncSummaryText(const SyncReport& report);

}  // namespace exchange
