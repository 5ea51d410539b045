// The database access layer: the application's way to the record store.
//
// Contract
// - Each operation makes one store call on the caller's handle and record
//   (dbNameKeyStored: the name index's select, count and read),
//   flushes the store (btSync) after a successful add, rewrite or deletion
//   (not dbAddUnsynced, whose caller flushes with dbCommit or dbSettle), and
//   turns the store's result into 1 (success) or 0, except dbOpen (the
//   handle) and dbAdd and dbAddUnsynced (btAdd's result: 1, 0 or -1, and
//   dbAdd's -1 when the flush fails).
// - A failure the user asked about is told in German through the teller
//   (dbSetTeller) before the operation returns: the card's tells it in a
//   message box (owner: the window with the focus, no caption,
//   MB_ICONEXCLAMATION); without one the text goes to standard error, one
//   line in the locale's character set. The store's own error text is never
//   shown. A change that failed for want of room (btNoRoom) says so instead.
// - dbNext and dbPrev give 1 at the ends of the store: the store then
//   delivers the last (first) record again with cursor status -1 (-2).
//   Callers that must stop at an end test btStatus() themselves.
// - A change whose flush fails is a failed change: dbAdd gives -1 (kDbNoRoom
//   when the disk is full), dbWrite and dbDelete tell their message and
//   give 0. No state of its own.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "book/address.h"
#include "store/bt.h"   // BtLockFault
#include "store/repair.h"

// Who tells a failure: a CP437 text of one or more lines. nullptr puts
// back the standard error.
using DbTeller = void (*)(const char* text);
void dbSetTeller(DbTeller teller);

// ---- the address store's files ------------------------------------------------

// Creates the address store's files in the working directory unless they
// exist: btCreate's result (1 created, 0 existing or not creatable, -1).
int dbCreateAddressStore();
// The address store's data file, and all its files (the data file, then
// the index files).
std::string addressDataFile();
std::vector<std::string> addressStoreFiles();
// Why the last dbOpen or dbOpenToRead failed, as far as locks go.
BtLockFault dbLockFault();

// The address store left dirty (store/repair.h, storeLeftDirty): a program
// that changed it was killed or the power was cut; it opens again only
// after a repair.
bool dbAddressStoreLeftDirty();
// Repairs the address store as velmor-check --repair does (the rules of
// store/repair.h: backups first), holding its locks as the one program that
// changes it; the store must not be open in this program. progress may be
// nullptr. No message: the caller tells the outcome.
struct DbRepair {
    bool inUse = false;   // another program holds the store: nothing was changed
    RepairResult result;  // the repair's, when it ran
    bool repaired() const { return !inUse && result.status == RepairStatus::Repaired; }
};
DbRepair dbRepairAddressStore(RepairProgress* progress);

// ---- handle, records, cursor -----------------------------------------------------

// The store's handle, 0 when it cannot be opened ("Datei konnte nicht
// geöffnet werden!" only when btOpen gives -1).
int dbOpen(const char* base);
// The store opened only to read, beside a program that may change it (the
// console lookup): handle or 0, with the messages of dbOpen.
int dbOpenToRead(const char* base);
// Around a wait for the user: lets a program that changes the store go ahead
// meanwhile, then puts the current record back. dbResume: 1; 0 when the
// current record is gone and the one with the next key is current (or none);
// -1 when the store was left damaged. No message.
void dbPause(int store);
int dbResume(int store);
int dbClose(int store);                               // "Datei konnte nicht geschlossen werden!"
// dbAdd's result when the disk is full or a size limit is reached: nothing
// was stored and the store is as it was.
inline constexpr int kDbNoRoom = -2;
int dbAdd(int store, const AddressRecord& record);    // no message: the caller tells
// dbAdd without the flush, for a run of adds made durable together: the
// add stays in the store's run of changes (the change lock held, readers
// wait) until dbCommit or dbSettle; a cut before that may lose it. btAdd's
// result or kDbNoRoom (the store then flushed the adds before it); no
// message.
int dbAddUnsynced(int store, const AddressRecord& record);
// Makes every change so far durable with one wait for the disk (btCommit)
// and keeps the run going: dbSettle ends it. 1, or 0 when that failed. No
// message.
int dbCommit(int store);
// The end of a run of changes (the program waits for its user, an import
// ends): every change made durable and the store's files left clean, so a
// reader need not wait and a cut finds a store that opens. 1, or 0 when
// that failed (the store stays marked dirty; a later call tries again). No
// message.
int dbSettle(int store);
// The text the callers tell for kDbNoRoom, and dbWrite for a rewrite that
// found no room.
extern const char* const kDbNoRoomText;
int dbWrite(int store, const AddressRecord& record);  // "Der Datensatz konnte nicht ueberschrieben werden!"
// dbWrite over the record numbered `found` (btCurrent when it was found),
// only while that is still the store's current record: once the cursor has
// moved on, the rewrite is refused with dbWrite's message and nothing is
// written, so another record is never overwritten.
int dbRewrite(int store, std::int32_t found, const AddressRecord& record);
int dbDelete(int store);                              // "Datensatz konnte nicht geloescht werden"
int dbFirst(int store, AddressRecord& record);        // "Dateianfang ?"
int dbLast(int store, AddressRecord& record);         // "Dateiende ?"
int dbNext(int store, AddressRecord& record);         // "Dateiende!"
int dbPrev(int store, AddressRecord& record);         // "Dateianfang!"
// Reads the record whose key in the current index equals record's; no message.
int dbRead(int store, AddressRecord& record);
// Finds the first record whose key is not below record's (the last record
// when all are below); no message.
int dbFind(int store, AddressRecord& record);
// True when the last walk stopped at an end of the store (cursor status -1
// or -2): the record shown is the last (first) one again.
bool dbAtStoreEnd();
// True when the last step forward found no record after the current one
// (cursor status -1).
bool dbAtLastRecord();
// The number of records (addresses and list records), 0 for a bad handle.
std::int32_t dbCount(int store);
// Makes index 0..2 (kNameIndex, kPostcodeIndex, kMatchcodeIndex) current.
void dbSelect(int store, int index);
// The current record's number, 0 when there is none.
std::int32_t dbCurrent(int store);
// The same, and the current record read into `record` when there is one.
std::int32_t dbCurrent(int store, AddressRecord& record);

// Whether an address (or list record) with this name key is stored: the
// duplicate test of the card's save and of the import, and the list's read
// of the line picked. Selects the name index and leaves it selected; when
// stored, `found` holds that record and it is the store's current record.
// nameKey may lie in `found`. No message.
bool dbNameKeyStored(int store, const char* nameKey, AddressRecord& found);
// The same question asked of the name index alone, for a run of many (the
// import): reads no record and moves neither the cursor nor the current
// index. A damaged index answers "stored", so that nothing is added twice.
bool dbNameKeyTaken(int store, const char* nameKey);

// The matchcode list record of `matchcode` (makeMatchcodeListRecord),
// added unless one is stored (asked of the name index alone, as
// dbNameKeyTaken): every saved or imported matchcode has one. The card adds
// it with dbAdd (DbFlush::Now), an import within its run of changes
// (DbFlush::WithRun, dbAddUnsynced). 1 added; 0 listed already or no
// matchcode; else the add's failure (-1, or kDbNoRoom). No message.
enum class DbFlush { Now, WithRun };
int dbListMatchcode(int store, const char* matchcode, DbFlush flush);

// ---- walks -------------------------------------------------------------------
// Each is bounded by the store's size, so a damaged index never loops.

// One step of a walk over the current index, telling the end of the store
// from a read that failed (an index node or a data record that cannot be
// read: a damaged store), which must never pass for the end.
enum class DbStep {
    Record,   // `record` holds the next record
    End,      // there is none after the last one
    Damaged,  // the store could not be read on
};
// What is told when a walk met DbStep::Damaged (CP437, two sentences): the
// damage, then the tool that checks and repairs the store.
extern const char* const kDbDamagedText;
extern const char* const kDbCheckHint;
// The first record (End for an empty store).
DbStep dbWalkFirst(int store, AddressRecord& record);
// The record after the current one.
DbStep dbWalkNext(int store, AddressRecord& record);
// dbFind as a step: the first record whose key is not below record's (the
// last record when all are below), End for an empty store.
DbStep dbWalkFind(int store, AddressRecord& record);

// From a matchcode list record in `record` to the nearest address: forward
// (or back) over list records; at that end of the store it turns round. True
// when `record` is then an address; a store without one leaves a list record.
bool dbStepOverListRecords(int store, AddressRecord& record, bool forward);

// The walk over the current index from `record` (read already) on: calls
// visit(record, context) for it and each record after it until visit gives
// false or the last record was visited. The walk reads into `record`.
// False when it stopped at a read that failed (dbWalkNext's Damaged) or
// ran past the store's size without reaching the end.
using DbVisit = bool (*)(const AddressRecord& record, void* context);
bool dbWalkOn(int store, AddressRecord& record, DbVisit visit, void* context);

// The same with visit(const AddressRecord&) a lambda or other callable.
template <class Visit>
bool dbWalkOn(int store, AddressRecord& record, Visit&& visit) {
    using Fn = std::remove_reference_t<Visit>;
    return dbWalkOn(store, record, [](const AddressRecord& r, void* fn) { return bool((*static_cast<Fn*>(fn))(r)); },
                    static_cast<void*>(&visit));
}
