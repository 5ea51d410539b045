#include "exchange/import_run.h"

#include <utility>

#include "exchange/csv_exchange.h"
#include "exchange/vcard.h"

namespace exchange {

ImportRun::ImportRun(int store, ImportProgress progress) : batch_(store, kNameIndex), progress_(std::move(progress)) {}

void ImportRun::entry(EntryBuilder& b) {
    AddressRecord record{};
    std::string reason;
    const bool built = b.finish(record, reason);
    const ImportTally& t = b.tally();
    summary_.tally.intoNote += t.intoNote;
    summary_.tally.cut += t.cut;
    summary_.tally.replaced += t.replaced;
    if (!built) refuse(b.line(), std::move(reason));
    else if (summary_.diskFull || batch_.commitFailed()) ++failed_;   // nothing more is stored
    else {
        fillMissingMatchcode(record);
        offer(b.line(), record, b.uid());
    }
    if (progress_ && ++seen_ % kProgressEntries == 0) progress_(seen_);
}

void ImportRun::offer(std::int64_t line, const AddressRecord& record, const std::string& uid) {
    if (batch_.inFlight() == 0) batchFrom_ = line;
    switch (batch_.offer(record)) {
    case TakeOver::Added:
        if (!uid.empty()) summary_.uids.push_back({batch_.lastAdded(), std::string(record.nameKey, kNameKeyLength), uid});
        break;
    case TakeOver::Stored: ++summary_.tally.stored; break;
    case TakeOver::ListName: refuse(line, "der Name beginnt mit \"?\""); break;
    case TakeOver::Failed: ++failed_; break;
    case TakeOver::NoRoom:
        summary_.diskFull = true;
        summary_.fullAt = line;
        ++failed_;
        break;
    }
    noteLoss();
}

const ImportSummary& ImportRun::finish() {
    batch_.finish();
    noteLoss();
    summary_.tally.taken = batch_.stored();
    summary_.tally.failed = failed_ + batch_.lost();
    return summary_;
}

void ImportRun::refuse(std::int64_t line, std::string reason) {
    ++summary_.tally.refused;
    if (summary_.refusals.size() < kRefusalsKept) summary_.refusals.push_back({line, std::move(reason)});
}

void ImportRun::noteLoss() {
    if (batch_.commitFailed() && summary_.lostAt == 0) summary_.lostAt = batchFrom_;
}

ImportSummary importEntries(int store, std::string_view file, const SettingsBlock& settings, ImportProgress progress) {
    ImportRun run(store, std::move(progress));
    if (looksLikeVcard(file)) VcardReader(settings).read(file, run);
    else CsvReader(settings).read(file, run);
    return run.finish();
}

}  // namespace exchange
