#include "book/import_batch.h"

#include "book/db.h"

ImportBatch::ImportBatch(int store, int sortIndex) : store_(store) { dbSelect(store, sortIndex); }

ImportBatch::~ImportBatch() {
    if (!finished_) finish();
}

TakeOver ImportBatch::offer(const AddressRecord& record) {
    if (commitFailed_) return TakeOver::Failed;
    if (nameLooksLikeListRecord(record.name)) return TakeOver::ListName;
    if (dbNameKeyTaken(store_, record.nameKey)) return TakeOver::Stored;
    const int added = dbAddUnsynced(store_, record);
    if (added != 1) {
        // The adds before it are flushed: a full disk was put back whole,
        // and a failed add must not hold the change open.
        endBatch();
        return added == kDbNoRoom ? TakeOver::NoRoom : TakeOver::Failed;
    }
    lastAdded_ = dbCurrent(store_);   // the add left it current
    // The address is what counts: a list record that finds no room ends the
    // batch, and the next add finds the disk full.
    if (dbListMatchcode(store_, record.matchcode, DbFlush::WithRun) < 0) {
        ++inFlight_;
        endBatch();
        return TakeOver::Added;
    }
    if (inFlight_++ == 0) started_ = std::chrono::steady_clock::now();
    if (inFlight_ >= kImportBatchLines || std::chrono::steady_clock::now() - started_ >= kImportBatchTime) endBatch();
    return TakeOver::Added;
}

bool ImportBatch::endBatch() {
    if (inFlight_ == 0) return true;
    const bool committed = dbCommit(store_) == 1;
    (committed ? stored_ : lost_) += inFlight_;
    inFlight_ = 0;
    if (!committed) commitFailed_ = true;
    return committed;
}

bool ImportBatch::settle() {
    const bool ended = endBatch();
    return dbSettle(store_) == 1 && ended;
}

bool ImportBatch::finish() {
    finished_ = true;
    return settle();
}
