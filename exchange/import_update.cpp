/*
 * Finds the stored address an entry belongs to, lays the entry's fields over a copy of it and
 * rewrites the record only if its bytes changed. storedAddress() leaves the store positioned on
 * the record it found, and the rewrite relies on that. Changes for the UID file are only collected
 * in uidChanges.
 */
#include "exchange/import_update.h"

#include <cstring>
#include <string_view>

#include "book/db.h"
#include "exchange/field_roles.h"

namespace exchange {

std::int32_t ImportUpdate::storedAddress(const AddressRecord& entry, const std::string& uid, AddressRecord& stored) {
    if (const std::int32_t number = uid.empty() ? 0 : uids_.recordOf(uid); number > 0) {
        // The UID's entry names the record and the name key it had; the
        // record counts only while it still carries that key.
        char key[sizeof stored.nameKey] = {};
        std::memcpy(key, uids_.entries().at(number).nameKey.data(), kNameKeyLength);
        // The number is compared as well, because another record may carry this key by now; on any
        // mismatch the entry's own name key decides.
        if (dbNameKeyStored(store_, key, stored) && dbCurrent(store_) == number &&
            !isMatchcodeListRecord(stored))
            return number;
    }
    if (dbNameKeyStored(store_, entry.nameKey, stored) && !isMatchcodeListRecord(stored)) return dbCurrent(store_);
    return 0;
}

UpdateOutcome ImportUpdate::update(const AddressRecord& entry, const std::string& uid, AddressRecord& updated,
                                   std::vector<ImportedUid>& uidChanges) {
    AddressRecord stored{};
    const std::int32_t number = storedAddress(entry, uid, stored);
    if (number == 0) return UpdateOutcome::NotStored;
    updated = stored;
    for (int f = 0; f < kExchangeFieldCount; ++f)
        if (const std::string_view value = fieldText(entry, f); !value.empty()) setFieldText(updated, f, value);
    // Name fields may have changed, so the key is rebuilt before it is compared and stored.
    buildNameKey(updated);
    const bool renamed = std::memcmp(updated.nameKey, stored.nameKey, kNameKeyLength) != 0;
    // Asked only after a change, since an unchanged key is the record's own.
    if (renamed && dbNameKeyTaken(store_, updated.nameKey)) return UpdateOutcome::NameTaken;
    const std::string newKey(updated.nameKey, kNameKeyLength);
    // Looked up with the old record, whose name key is the one from before the rewrite.
    const bool hasUid = !uids_.uidOf(number, stored).empty();
    if (std::memcmp(&updated, &stored, sizeof stored) == 0) {
        if (!uid.empty() && !hasUid) uidChanges.push_back({number, newKey, uid});
        return UpdateOutcome::Unchanged;
    }
    // The record found is the store's current one (storedAddress).
    if (dbRewrite(store_, number, updated) != 1) return UpdateOutcome::Failed;
    if (std::strcmp(updated.matchcode, stored.matchcode) != 0) dbListMatchcode(store_, updated.matchcode, DbFlush::Now);
    // A UID already known is kept even if the entry brings another; it is passed on again only
    // when the name key changed.
    if (!hasUid && !uid.empty()) uidChanges.push_back({number, newKey, uid});
    else if (renamed && hasUid) uidChanges.push_back({number, newKey, std::string(uids_.uidOf(number, stored))});
    return UpdateOutcome::Updated;
}

}  // namespace exchange
