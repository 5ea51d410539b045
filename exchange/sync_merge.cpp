/*
 * Decides what a sync does with each address from values alone: no store, server or file is
 * touched here. pairFirstSync matches entries that have no agreed version, planEntry turns
 * presence and change flags into one action, and mergeFields combines two versions where the
 * action is Merge. Labels from syncLabelsOf name the fields in the conflict lines that mergeFields
 * appends to the merged Notiz.
 */
#include "exchange/sync_merge.h"

#include <cstring>
#include <map>

#include "book/fields.h"

namespace exchange {

namespace {

constexpr std::size_t kNoteChars = sizeof AddressRecord::notiz - 1;

// A label that fills all kFieldLabelSize bytes has no closing NUL, so the length is bounded.
std::string labelText(const char* label) { return std::string(label, strnlen(label, kFieldLabelSize)); }

// Appends "Abgleich: label: value" on a line of its own unless the Notiz
// holds that line already; false when it did not fit whole.
bool addConflictLine(std::string& note, const std::string& label, const std::string& value) {
    const std::string line = std::string(kConflictMark) + label + ": " + value;
    // Only a whole line counts as present: "Abgleich: Ort: Ulm" is not satisfied by "Abgleich:
    // Ort: Ulmen", so the search goes on behind such a hit.
    for (std::size_t at = note.find(line); at != std::string::npos; at = note.find(line, at + 1)) {
        const bool starts = at == 0 || note[at - 1] == '\n';
        const std::size_t end = at + line.size();
        if (starts && (end == note.size() || note.compare(end, 2, "\r\n") == 0)) return true;
    }
    if (!note.empty()) note += "\r\n";
    note += line;
    if (note.size() <= kNoteChars) return true;
    note.resize(kNoteChars);
    if (note.back() == '\r') note.pop_back();   // never half a line break
    return false;
}

}  // namespace

SyncLabels syncLabelsOf(const SettingsBlock& settings) {
    SyncLabels labels;
    for (int f = 0; f < kAddressFieldCount; ++f) {
        const int label = kAddressFields[std::size_t(f)].label;
        labels[std::size_t(f)] = label == kNoFieldLabel ? "Anrede" : labelText(settings.fieldLabels[label]);
    }
    // Set after the loop so that these names replace whatever it stored at the same index.
    labels[kFieldPlz] = "Plz";
    labels[kFieldOrt] = "Ort";
    labels[kFieldNotiz] = "Notiz";
    labels[kFieldBild] = "Bild";
    return labels;
}

MergeOutcome mergeFields(const SyncFields* base, const SyncFields& local, const SyncFields& server,
                         const SyncLabels& labels) {
    MergeOutcome out;
    std::vector<std::pair<int, std::string>> moved;   // the server's values of conflicting fields
    for (int f = 0; f < kSyncFieldCount; ++f) {
        const std::string& mine = local[std::size_t(f)];
        const std::string& theirs = server[std::size_t(f)];
        std::string& merged = out.merged[std::size_t(f)];
        // Tested before the base, so the same change made on both sides is no conflict.
        if (mine == theirs) {
            merged = mine;
        } else if (base != nullptr && (*base)[std::size_t(f)] == mine) {
            merged = theirs;   // changed on the server only
        } else if (base != nullptr && (*base)[std::size_t(f)] == theirs) {
            merged = mine;     // changed in the store only
        } else if (base == nullptr && (mine.empty() || theirs.empty())) {
            // Without a base an empty field cannot be told from a cleared one, so the filled side
            // wins. With a base, clearing is a change: base "12", store "", server "34" keeps ""
            // and notes "34".
            merged = mine.empty() ? theirs : mine;
        } else {
            merged = mine;
            out.conflicts.push_back(f);
            moved.emplace_back(f, theirs);
        }
    }
    // The lines wait until the loop has settled the Notiz, which would otherwise overwrite them.
    std::string& note = out.merged[kFieldNotiz];
    for (const auto& [field, value] : moved)
        if (!addConflictLine(note, labels[std::size_t(field)], value)) out.noteCut = true;
    return out;
}

SyncAction planEntry(bool hasBase, SideState local, SideState server) {
    if (!hasBase) {
        if (local.present && server.present) return SyncAction::Merge;
        if (local.present) return SyncAction::PushNew;
        if (server.present) return SyncAction::PullNew;
        return SyncAction::None;
    }
    if (local.present && server.present) {
        if (local.changed && server.changed) return SyncAction::Merge;
        if (local.changed) return SyncAction::Push;
        if (server.changed) return SyncAction::Pull;
        return SyncAction::None;
    }
    // The surviving side's changed flag decides: unchanged, it follows the deletion; changed, it
    // is created anew on the other side.
    if (local.present) return local.changed ? SyncAction::PushNew : SyncAction::DeleteLocal;
    if (server.present) return server.changed ? SyncAction::PullNew : SyncAction::DeleteServer;
    return SyncAction::Forget;
}

std::vector<SyncPair> pairFirstSync(const std::vector<SyncKey>& local, const std::vector<SyncKey>& server) {
    std::vector<SyncPair> pairs;
    std::vector<bool> localTaken(local.size()), serverTaken(server.size());
    std::multimap<std::string, std::size_t> byUid, byName;
    for (std::size_t s = 0; s < server.size(); ++s) {
        if (!server[s].uid.empty()) byUid.emplace(server[s].uid, s);
        byName.emplace(server[s].nameKey, s);
    }
    const auto take = [&](std::multimap<std::string, std::size_t>& index, const std::string& key, std::size_t l) {
        // Equal keys keep their insertion order, so the lowest free server index wins, and two
        // addresses of one name take two different cards.
        for (auto [it, end] = index.equal_range(key); it != end; ++it) {
            if (serverTaken[it->second]) continue;
            serverTaken[it->second] = localTaken[l] = true;
            pairs.push_back({l, it->second});
            return;
        }
    };
    // All UIDs go before any name. Otherwise an address without a UID could take, by name, the
    // card whose UID belongs to a later address.
    for (std::size_t l = 0; l < local.size(); ++l)
        if (!local[l].uid.empty()) take(byUid, local[l].uid, l);
    for (std::size_t l = 0; l < local.size(); ++l)
        if (!localTaken[l]) take(byName, local[l].nameKey, l);
    return pairs;
}

}  // namespace exchange
