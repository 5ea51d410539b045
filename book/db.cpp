/*
 * Puts a thin layer over the bt calls for address records: results shrink to small codes, and
 * failures the user should hear of go as German text to the function in gTeller. A change counts
 * as made once btSync has succeeded, unless the caller uses the unsynced add and ends its run with
 * dbCommit or dbSettle. The walk functions combine the result of a step with btStatus and
 * btCurrent, so that the end of the store is kept apart from a failed read. btStatus takes no
 * handle, so it is read right after the step it tells about.
 */
#include "book/db.h"

#include <cstring>

#include "store/bt.h"
#include "store/repair.h"
#include "text/cp437.h"
#include "text/locale_text.h"

namespace {

void tellOnStandardError(const char* text) { text::printMessageLine(nullptr, text); }

// Never null, since dbSetTeller puts the default back for nullptr; fail relies on that and calls
// it untested.
DbTeller gTeller = tellOnStandardError;

// Holds ASCII letters only, so it reads the same in CP437 and needs no _cp.
constexpr const char* kRewriteFailed = "Der Datensatz konnte nicht ueberschrieben werden!";

// Tells the user that an operation failed and returns 0 once the box is
// closed.
int fail(const char* message) {
    gTeller(message);
    return 0;
}

}  // namespace

const char* const kDbDamagedText = "Die Adressendatei ist beschädigt, sie kann nicht zu Ende gelesen werden."_cp;
const char* const kDbCheckHint = "Prüfen Sie sie mit velmor-check, reparieren Sie sie mit velmor-check --repair."_cp;
const char* const kDbNoRoomText = "Der Datenträger ist voll: Die Änderung wurde nicht gespeichert."_cp;

void dbSetTeller(DbTeller teller) { gTeller = teller != nullptr ? teller : tellOnStandardError; }

int dbOpen(const char* base) {
    const int store = btOpen(base);
    // Only a negative result is told. A 0 from btOpen comes back silently, so a caller that gets 0
    // cannot tell whether the user has seen a message.
    if (store > 0) return store;
    if (store < 0) fail("Datei konnte nicht geöffnet werden!"_cp);
    return 0;
}

int dbOpenToRead(const char* base) {
    const int store = btOpenToRead(base);
    if (store > 0) return store;
    if (store < 0) fail("Datei konnte nicht geöffnet werden!"_cp);
    return 0;
}

void dbPause(int store) { btPause(store); }

int dbResume(int store) { return btResume(store); }

int dbClose(int store) {
    return btClose(store) == 1 ? 1 : fail("Datei konnte nicht geschlossen werden!"_cp);
}

int dbAdd(int store, const AddressRecord& record) {
    const int result = dbAddUnsynced(store, record);
    if (result != 1) return result;
    // An add that never reached the disk is not made: the caller reports -1.
    return btSync(store) == 1 ? 1 : -1;
}

int dbAddUnsynced(int store, const AddressRecord& record) {
    const int result = btAdd(store, &record);
    // btNoRoom is asked only after a failed add, so a stored record still gives 1. A 0 or -1 turns
    // into -2 when room was the cause.
    return result != 1 && btNoRoom() ? kDbNoRoom : result;
}

int dbCommit(int store) { return btCommit(store) == 1 ? 1 : 0; }

int dbSettle(int store) { return btSettle(store) == 1 ? 1 : 0; }

int dbWrite(int store, const AddressRecord& record) {
    // A failed btWrite skips the flush, so btNoRoom is asked about whichever of the two steps
    // failed.
    if (btWrite(store, &record) != 1 || btSync(store) != 1) return fail(btNoRoom() ? kDbNoRoomText : kRewriteFailed);
    return 1;
}

int dbRewrite(int store, std::int32_t found, const AddressRecord& record) {
    // The test for found <= 0 matters because btCurrent gives 0 when there is no current record: a
    // found of 0 would otherwise match it and let the write through.
    if (found <= 0 || btCurrent(store, nullptr) != found) return fail(kRewriteFailed);
    return dbWrite(store, record);
}

// Flushed like every other change: a deletion left unflushed would leave
// files that no later start can open.
int dbDelete(int store) {
    if (btDelete(store) != 1 || btSync(store) != 1) return fail("Datensatz konnte nicht geloescht werden"_cp);
    return 1;
}

int dbFirst(int store, AddressRecord& record) {
    return btStart(store, &record) == 1 ? 1 : fail("Dateianfang ?"_cp);
}

int dbLast(int store, AddressRecord& record) {
    return btEnd(store, &record) == 1 ? 1 : fail("Dateiende ?"_cp);
}

int dbNext(int store, AddressRecord& record) {
    // A 0 needs both a btNext that did not succeed and kBtEndReached; any other outcome gives 1
    // without a message.
    if (btNext(store, &record) == 1 || btStatus() != kBtEndReached) return 1;
    return fail("Dateiende!"_cp);
}

int dbPrev(int store, AddressRecord& record) {
    if (btPrev(store, &record) == 1 || btStatus() != kBtAtFirst) return 1;
    return fail("Dateianfang!"_cp);
}

bool dbAtStoreEnd() { return btStatus() == kBtAtFirst || btStatus() == kBtEndReached; }

bool dbAtLastRecord() { return btStatus() == kBtEndReached; }

std::int32_t dbCount(int store) { return btCount(store); }

void dbSelect(int store, int index) { btSelect(store, index); }

std::int32_t dbCurrent(int store) { return btCurrent(store, nullptr); }

std::int32_t dbCurrent(int store, AddressRecord& record) { return btCurrent(store, &record); }

int dbCreateAddressStore() {
    return btCreate(kAddressStore, kAddressRecordSize, kAddressKeys, kAddressDuplicates);
}

std::string addressDataFile() { return btDataFileName(kAddressStore); }

std::vector<std::string> addressStoreFiles() {
    std::vector<std::string> files{addressDataFile()};
    // kAddressKeys is read in pairs, one pair for each index, until a pair starts with a negative
    // number: index 2 looks at element 4.
    for (int i = 0; kAddressKeys[2 * i] >= 0; ++i) files.push_back(btIndexFileName(kAddressStore, i));
    return files;
}

BtLockFault dbLockFault() { return btLockFault(); }

bool dbAddressStoreLeftDirty() { return storeLeftDirty(kAddressStore); }

DbRepair dbRepairAddressStore(RepairProgress* progress) {
    DbRepair repair;
    const int lock = btLockStore(kAddressStore, true);
    if (lock < 0 && btLockFault() == BtLockFault::HeldElsewhere) {
        // Returns before repairStore runs, so result keeps its defaults and inUse alone makes
        // repaired() false.
        repair.inUse = true;
        return repair;
    }
    repair.result = repairStore(kAddressStore, kAddressRepairLayout, progress);
    btUnlockStore(lock);
    return repair;
}

int dbRead(int store, AddressRecord& record) {
    return btRead(store, &record) == 1 ? 1 : 0;
}

int dbFind(int store, AddressRecord& record) {
    return btFind(store, &record) == 1 ? 1 : 0;
}

bool dbStepOverListRecords(int store, AddressRecord& r, bool forward) {
    // One step more than there are records, for the step that reports the end. A pass over 5
    // records stops after 6 steps even if a damaged index leads in a circle.
    const std::int32_t bound = btCount(store) + 1;
    // The second pass runs the other way and happens only if the first found no address. Going
    // forward from list record 5 of 5, dbNext delivers 5 again with kBtEndReached; the second pass
    // then tries 4, 3 and so on.
    for (int pass = 0; pass < 2 && isMatchcodeListRecord(r); ++pass, forward = !forward) {
        for (std::int32_t step = 0; step < bound && isMatchcodeListRecord(r); ++step) {
            if (forward) {
                dbNext(store, r);
                if (btStatus() == kBtEndReached) break;
            } else {
                dbPrev(store, r);
                if (btStatus() == kBtAtFirst) break;
            }
        }
    }
    return !isMatchcodeListRecord(r);
}

DbStep dbWalkFirst(int store, AddressRecord& record) {
    const std::int32_t count = btCount(store);
    if (count == 0) return DbStep::End;
    // A negative count is reported as damage, not as an empty store.
    return count > 0 && btStart(store, &record) == kBtSuccess ? DbStep::Record : DbStep::Damaged;
}

// At the end btNext delivers the last record again with the status
// kBtEndReached; a failed read gives another result than kBtSuccess.
DbStep dbWalkNext(int store, AddressRecord& record) {
    // Kept to prove that the step moved. The end must be tested before the numbers are compared,
    // because there the last record comes again under the same number; the same number anywhere
    // else means the index leads nowhere.
    const std::int32_t before = btCurrent(store, nullptr);
    if (before <= 0) return DbStep::Damaged;
    if (btNext(store, &record) != kBtSuccess) return DbStep::Damaged;
    if (btStatus() == kBtEndReached) return DbStep::End;
    return btCurrent(store, nullptr) != before ? DbStep::Record : DbStep::Damaged;
}

DbStep dbWalkFind(int store, AddressRecord& record) {
    const std::int32_t count = btCount(store);
    if (count == 0) return DbStep::End;
    return count > 0 && btFind(store, &record) == kBtSuccess ? DbStep::Record : DbStep::Damaged;
}

bool dbWalkOn(int store, AddressRecord& record, DbVisit visit, void* context) {
    // Allows one round more than the count. With 3 records the third round meets End while left is
    // 1; a store that still delivers records after the round with left at 0 falls out of the loop.
    for (std::int64_t left = std::int64_t(btCount(store)); left >= 0; --left) {
        // A visitor that stops the walk is no failure, so the result is true as at the end.
        if (!visit(record, context)) return true;
        switch (dbWalkNext(store, record)) {
        case DbStep::Record: break;
        case DbStep::End: return true;
        case DbStep::Damaged: return false;
        }
    }
    return false;   // more records than the store holds: a damaged index
}

bool dbNameKeyTaken(int store, const char* nameKey) {
    AddressRecord probe{};
    // Copies the full width of the key whatever it holds, so nameKey must point to that many
    // readable bytes, even for a short name.
    std::memcpy(probe.nameKey, nameKey, sizeof probe.nameKey);
    return btHasKey(store, kNameIndex, &probe) != 0;
}

int dbListMatchcode(int store, const char* matchcode, DbFlush flush) {
    if (matchcode[0] == '\0') return 0;
    AddressRecord list{};
    makeMatchcodeListRecord(list, matchcode);
    if (dbNameKeyTaken(store, list.nameKey)) return 0;
    const int added = flush == DbFlush::Now ? dbAdd(store, list) : dbAddUnsynced(store, list);
    // A 0 from the add becomes -1 because 0 here means listed already or no matchcode; kDbNoRoom
    // passes through unchanged.
    return added == 1 ? 1 : added == 0 ? -1 : added;
}

bool dbNameKeyStored(int store, const char* nameKey, AddressRecord& found) {
    char key[sizeof found.nameKey];
    // The key is saved first because nameKey may point into found, which is cleared next. The old
    // content of found is lost even when no such record is stored.
    std::memcpy(key, nameKey, sizeof key);
    found = AddressRecord{};
    std::memcpy(found.nameKey, key, sizeof key);
    btSelect(store, kNameIndex);
    return btCount(store) > 0 && dbRead(store, found) == 1;
}
