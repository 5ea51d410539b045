// The import's update (--import --update): an entry of an address stored
// already takes over what changed elsewhere.
//
// Contract
// - The stored address of an entry: the one whose UID the entry carries
//   (the UID file, book/uid_store.h), else the one whose name key it has;
//   none: the entry is added as any other.
// - The entry replaces every field of the stored address that it carries
//   (a field the finished entry has not empty, the Notiz included) and
//   keeps the rest; the record keeps its number. A new name that another
//   address holds already is refused for that entry. A new matchcode gets
//   its list record. An entry whose fields give the stored record byte for
//   byte changes nothing and is counted as stored.
// - The rewrite is flushed at once (dbWrite), so an update never waits for
//   the batch of adds.
// - What the UID file must learn (a UID the stored address had not, a new
//   name key) is kept as ImportedUid for the caller, who writes it under
//   the file's lock once the store is settled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "book/address.h"
#include "book/uid_store.h"
#include "exchange/import_run.h"

namespace exchange {

enum class UpdateOutcome {
    NotStored,   // no stored address: add it
    Updated,     // rewritten
    Unchanged,   // stored, and the entry changes nothing
    NameTaken,   // the new name belongs to another address
    Failed,      // the rewrite failed
};

class ImportUpdate {
public:
    // uids: the UID file as read before the import (for the look-up).
    ImportUpdate(int store, const UidStore& uids) : store_(store), uids_(uids) {}
    // entry: the finished entry, before a missing matchcode is filled in;
    // uid: its UID ("" for none). `updated` receives the rewritten record.
    UpdateOutcome update(const AddressRecord& entry, const std::string& uid, AddressRecord& updated,
                         std::vector<ImportedUid>& uidChanges);

private:
    // The stored address of the entry: its record number and bytes, 0 when none.
    std::int32_t storedAddress(const AddressRecord& entry, const std::string& uid, AddressRecord& stored);

    int store_;
    const UidStore& uids_;
};

}  // namespace exchange
