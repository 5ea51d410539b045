// The sync's decisions, as pure functions: what to do with one address
// given the version both sides last agreed on, and the field-by-field merge
// of the store's and the server's versions.
//
// The conflict rule
// 1. A field changed on one side only takes that change.
// 2. A field changed on both sides to different values keeps the store's
//    value in the field and puts the server's into the Notiz as a line
//    "Abgleich: <label>: <value>" (kConflictMark); the merged address goes
//    to both sides, so both hold both values. A Notiz changed on both sides
//    keeps the store's Notiz with the server's behind it on such a line.
// 3. Without an agreed version (the first sync, a lost state) every field
//    that differs and is empty on one side takes the other's value; one that
//    differs with values on both sides is a conflict as in (2).
// 4. A delete against a change keeps the changed address (planEntry): an
//    address deleted in the store whose card the server changed comes back;
//    a card deleted on the server whose address the store changed goes up
//    again as a new card.
// 5. The first sync pairs the store's addresses with the server's cards by
//    UID, then by name key (surname and first name), each at most once
//    (pairFirstSync), and merges each pair by (3): never two of one person.
// 6. A conflict line that stands in the Notiz already is not added again; a
//    Notiz that cannot hold it keeps what fits and says so (noteCut).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "book/settings.h"
#include "exchange/sync_state.h"

namespace exchange {

inline constexpr std::string_view kConflictMark = "Abgleich: ";

// The labels the conflict lines name the fields by (CP437): the card's
// labels, "Plz" and "Ort" for the two halves of "Plz / Ort", "Anrede",
// "Notiz", "Bild".
using SyncLabels = std::array<std::string, kSyncFieldCount>;
SyncLabels syncLabelsOf(const SettingsBlock& settings);

struct MergeOutcome {
    SyncFields merged;
    std::vector<int> conflicts;   // fields changed on both sides, in field order
    bool noteCut = false;         // a conflict line did not fit whole into the Notiz
};

// base nullptr: no agreed version (rule 3).
MergeOutcome mergeFields(const SyncFields* base, const SyncFields& local, const SyncFields& server,
                         const SyncLabels& labels);

// What one address needs, by what each side has done since the agreed
// version (hasBase false: there is none).
enum class SyncAction {
    None,          // both sides hold the agreed version
    Push,          // the store's change goes up (the card patched, If-Match)
    Pull,          // the server's change comes down
    Merge,         // both changed (or a first-sync pair): merged, both sides written
    PushNew,       // a new card goes up (If-None-Match: *)
    PullNew,       // a new address comes down
    DeleteServer,  // deleted in the store, the card unchanged: DELETE If-Match
    DeleteLocal,   // deleted on the server, the address unchanged
    Forget,        // gone on both sides: only the agreed entry goes
};
struct SideState {
    bool present = false;
    bool changed = false;   // differs from the agreed version (meaningless without one)
};
SyncAction planEntry(bool hasBase, SideState local, SideState server);

// The first sync's pairs: indexes into local and server, by UID ("" never
// matches) and then by name key. Unpaired ones stand alone.
struct SyncKey {
    std::string uid;
    std::string nameKey;   // AddressRecord::nameKey's 40 characters
};
struct SyncPair {
    std::size_t local;
    std::size_t server;
};
std::vector<SyncPair> pairFirstSync(const std::vector<SyncKey>& local, const std::vector<SyncKey>& server);

}  // namespace exchange
