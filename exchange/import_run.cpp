/*
 * Turns each entry a reader delivers into a record and settles its outcome: refused, failed,
 * rewritten through ImportUpdate or offered to the ImportBatch. Control comes in through entry()
 * and goes on to updated() or offer(), which share summary_ and failed_ and report through tell().
 * updateThrough() belongs before the reading and finish() after it, because the number taken over
 * and part of the failures are read from the batch once its rest is committed.
 */
#include "exchange/import_run.h"

#include <utility>

#include "exchange/birthdays.h"
#include "exchange/csv_exchange.h"
#include "exchange/field_roles.h"
#include "exchange/import_update.h"
#include "exchange/memory_reserve.h"
#include "exchange/stop.h"
#include "exchange/vcard.h"
#include "text/cp437.h"

namespace exchange {

namespace {

// The fields come from the builder, not from a record, so an entry whose finish() failed can still
// be named.
ImportNotice noticeOf(const EntryBuilder& b, ImportNotice::Kind kind) {
    ImportNotice n;
    n.line = b.line();
    n.kind = kind;
    n.name = b.field(kFieldName);
    n.vorname = b.field(kFieldVorname);
    n.ort = b.field(kFieldOrt);
    return n;
}

// An address is known by its names; one of our own without names by its
// matchcode. Anything else is no address to take over.
bool named(const AddressRecord& record, std::string& reason) {
    if (!fieldText(record, kFieldName).empty() || !fieldText(record, kFieldVorname).empty() ||
        !fieldText(record, kFieldMatchcode).empty())
        return true;
    reason = "weder Name noch Vorname";
    return false;
}

}  // namespace

ImportRun::ImportRun(int store, ImportProgress progress, ImportNotices notices)
    : batch_(store, kNameIndex), progress_(std::move(progress)), notices_(std::move(notices)) {}

bool ImportRun::stopRequested() {
    // The flag stays set once raised. entry() asks here too, so an entry delivered late leaves no
    // trace in the tallies.
    if (stopAsked() != 0 || memoryRanOut()) summary_.stopped = true;
    return summary_.stopped;
}

void ImportRun::entry(EntryBuilder& b) {
    if (stopRequested()) return;
    summary_.stoppedAfter = b.line();
    AddressRecord record{};
    std::string reason;
    const bool built = b.finish(record, reason) && named(record, reason);
    const ImportTally& t = b.tally();
    // Added up before the outcome is looked at, so the counts of a refused entry go in as well.
    summary_.tally.intoNote += t.intoNote;
    summary_.tally.cut += t.cut;
    summary_.tally.leftOut += t.leftOut;
    summary_.tally.replaced += t.replaced;
    // The order decides the count: a bad entry is refused even after the disk is full, while a
    // good one then fails without an update or an add being tried.
    if (!built) refuse(b, std::move(reason));
    else if (summary_.diskFull || batch_.commitFailed()) ++failed_;   // nothing more is stored
    else if (update_ == nullptr || !updated(b, record)) {
        // Only after updated() has declined: a matchcode filled in earlier would pass for a field
        // the entry carries and overwrite the stored one.
        fillMissingMatchcode(record);
        offer(b, record);
    }
    // Refused and failed entries count too; with 256 as the step the callback hears 256, 512, 768.
    if (progress_ && ++seen_ % kProgressEntries == 0) progress_(seen_);
}

void ImportRun::offer(const EntryBuilder& b, const AddressRecord& record) {
    // An empty batch begins with this entry, so its line is taken before the offer; noteLoss()
    // names it if that batch's commit fails.
    if (batch_.inFlight() == 0) batchFrom_ = b.line();
    switch (batch_.offer(record)) {
    case TakeOver::Added:
        if (!b.uid().empty())
            summary_.uids.push_back({batch_.lastAdded(), std::string(record.nameKey, kNameKeyLength), b.uid()});
        for (const ValueNotice& v : b.notices()) {
            if (!notices_) break;
            ImportNotice n = noticeOf(b, ImportNotice::Kind::Value);
            n.value = v;
            notices_(n);
        }
        break;
    case TakeOver::Stored:
        ++summary_.tally.stored;
        tell(b, ImportNotice::Kind::Stored);
        break;
    case TakeOver::ListName: refuse(b, "der Name beginnt mit \"?\""); break;
    case TakeOver::Failed: ++failed_; break;
    case TakeOver::NoRoom:
        // entry() offers nothing once this is set, so fullAt keeps the first line that found no
        // room.
        summary_.diskFull = true;
        summary_.fullAt = b.line();
        ++failed_;
        break;
    }
    noteLoss();
}

const ImportSummary& ImportRun::finish() {
    batch_.finish();
    noteLoss();
    summary_.tally.taken = batch_.stored();
    // Two separate groups: with 3 entries failed for themselves and 20 lost in a batch, 23 are
    // reported. The batch must be finished first, since its last commit can still fail.
    summary_.tally.failed = failed_ + batch_.lost();
    return summary_;
}

void ImportRun::updateThrough(ImportUpdate* update) {
    update_ = update;
    summary_.updating = update != nullptr;
}

bool ImportRun::updated(const EntryBuilder& b, const AddressRecord& record) {
    AddressRecord rewritten{};
    switch (update_->update(record, b.uid(), rewritten, summary_.uids)) {
    // The only outcome that returns false and lets entry() add the address; after any other,
    // adding it would handle the entry twice.
    case UpdateOutcome::NotStored: return false;
    case UpdateOutcome::Updated:
        if (summary_.updatedNames.size() < kUpdatedNamesKept) summary_.updatedNames.push_back(displayName(rewritten));
        ++summary_.tally.updated;
        break;
    case UpdateOutcome::Unchanged:
        ++summary_.tally.stored;
        tell(b, ImportNotice::Kind::Stored);
        break;
    case UpdateOutcome::NameTaken: refuse(b, "der neue Name gehört schon einer anderen Adresse"_cp); break;
    case UpdateOutcome::Failed: ++failed_; break;
    }
    return true;
}

void ImportRun::refuse(const EntryBuilder& b, std::string reason) {
    ++summary_.tally.refused;
    tell(b, ImportNotice::Kind::Refused, std::move(reason));
}

void ImportRun::tell(const EntryBuilder& b, ImportNotice::Kind kind, std::string reason) {
    if (!notices_) return;
    ImportNotice n = noticeOf(b, kind);
    n.reason = std::move(reason);
    notices_(n);
}

void ImportRun::noteLoss() {
    // Lines are numbered from 1, so 0 can mean that no loss is noted yet, and the first loss is
    // kept.
    if (batch_.commitFailed() && summary_.lostAt == 0) summary_.lostAt = batchFrom_;
}

ImportSummary importEntries(int store, ByteSource& source, bool vcard, const SettingsBlock& settings,
                            ImportProgress progress, ImportNotices notices, ImportUpdate* update) {
    ImportRun run(store, std::move(progress), std::move(notices));
    run.updateThrough(update);
    if (vcard) VcardReader(settings).read(source, run);
    else CsvReader(settings).read(source, run);
    return run.finish();
}

ImportSummary importEntries(int store, std::string_view file, const SettingsBlock& settings, ImportProgress progress,
                            ImportNotices notices, ImportUpdate* update) {
    MemorySource source(file);
    return importEntries(store, source, looksLikeVcard(file), settings, std::move(progress), std::move(notices),
                         update);
}

}  // namespace exchange
