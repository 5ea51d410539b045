// The adds of an import in batches: the store's side that the card's
// mapped import (book/mapped_import.h) and the command line's import of
// vCards and CSV (exchange/import_run.h) share.
#pragma once

#include <chrono>
#include <cstdint>

#include "book/address.h"

// What became of one address offered to the import: Added to the batch in
// flight, Stored (its name key is stored already), ListName (its name would
// read as a matchcode list record), Failed (the store refused the add, or
// the batch takes no more), NoRoom (the disk is full, kDbNoRoom).
enum class TakeOver { Added, Stored, ListName, Failed, NoRoom };

// A batch ends after this many adds or this long after its first add,
// whichever comes first.
inline constexpr std::int64_t kImportBatchLines = 1000;
inline constexpr std::chrono::milliseconds kImportBatchTime{500};

// The adds of an import, made durable in batches: the lines are added in
// a run of changes of the store (dbAddUnsynced), each batch made durable
// at its end with one wait for the disk (dbCommit), so a cut loses at most
// the batch in flight. The run holds the store's change lock (readers
// beside the import wait) until it is settled (dbSettle).
// - A batch ends after kImportBatchLines adds or kImportBatchTime (steady
//   clock), at a failed add, at a full disk (the store flushed the adds
//   before it), and when the caller ends it (endBatch; settle before the
//   program waits for its user). finish settles at the end; a batch
//   destroyed unfinished finishes.
// - stored() counts a line only once its batch's commit returned. The
//   lines of a batch whose commit failed are lost(), and the batch takes no
//   more (commitFailed): which of their writes reached the disk is unknown,
//   and no later sync could vouch for them. A failed settle loses nothing
//   committed (the store stays marked dirty; the repair keeps every
//   committed line).
// - The duplicate test sees the batch in flight: a name key twice in one
//   file is Stored the second time.
// - An address added with a matchcode brings its matchcode list record
//   (dbListMatchcode) unless one is stored: the card's Matchcode list shows
//   it and the card saves it again as it does an address it made. The
//   list records are no lines: the counts leave them out.
class ImportBatch {
public:
    // Makes sortIndex current; the duplicate test asks the name index
    // without selecting it, so it stays current.
    ImportBatch(int store, int sortIndex);
    ~ImportBatch();
    ImportBatch(const ImportBatch&) = delete;
    ImportBatch& operator=(const ImportBatch&) = delete;

    TakeOver offer(const AddressRecord& record);
    // Ends the batch in flight (nothing to do without one); false when its
    // commit failed.
    bool endBatch();
    // endBatch, then the run of changes ends and the store's files are
    // left clean; the next offer begins a new run. false when either failed.
    bool settle();
    // settle, once and for all.
    bool finish();

    std::int64_t stored() const { return stored_; }
    std::int64_t lost() const { return lost_; }
    std::int64_t inFlight() const { return inFlight_; }
    bool commitFailed() const { return commitFailed_; }
    // The record number of the address the last Added offer stored.
    std::int32_t lastAdded() const { return lastAdded_; }

private:
    int store_;
    std::int64_t stored_ = 0;
    std::int64_t lost_ = 0;
    std::int64_t inFlight_ = 0;
    std::chrono::steady_clock::time_point started_{};   // the first add of the batch in flight
    bool commitFailed_ = false;
    bool finished_ = false;
    std::int32_t lastAdded_ = 0;
};
