// The command line's import run: the entries of a vCard or CSV file go
// into the store through one ImportBatch (book/import_batch.h), and the run
// keeps what became of each (tallies, a full disk, a lost batch) and tells
// every entry not taken over and every value not kept whole as a notice.
// No output of its own: progress and notices go to callbacks, and the
// summary is a value its caller prints.
//
// Contract
// - An address counts as taken over once its batch is committed; finish
//   commits the last batch and settles the store, and only then is the
//   summary final.
// - An entry the builder refuses, one with neither surname, first name
//   nor matchcode (our own addresses without names have one), and one
//   whose name would read as a matchcode list record, is refused; an entry whose name key is stored
//   already counts as stored. Each is told as a notice with its line and
//   name, when it happens: the run keeps none of them.
// - An entry taken over without a matchcode gets one (fillMissingMatchcode);
//   its values that were not kept whole (EntryBuilder::notices) are told.
// - Once the disk is full (the line noted) or a batch's commit failed (the
//   first line of that batch noted), nothing more is added; every entry
//   after that, and every line of the lost batch, counts as failed.
// - The run stops between two entries once stopAsked() (exchange/stop.h)
//   or memoryRanOut() (exchange/memory_reserve.h) says so: the readers read no further entry (stopRequested), an entry
//   delivered after it is not looked at, and finish commits and settles
//   what was taken (summary.stopped, stoppedAfter: the last entry's line).
// - The progress callback is told the number of entries read after every
//   kProgressEntries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "book/import_batch.h"
#include "book/settings.h"
#include "exchange/import_entry.h"
#include "exchange/import_source.h"

namespace exchange {

inline constexpr std::int64_t kProgressEntries = 256;

// The UID an imported card brought, and the address it went into.
struct ImportedUid {
    std::int32_t record;   // the store's record number
    std::string nameKey;   // its name key (40 bytes)
    std::string uid;       // UTF-8
};

struct ImportSummary {
    ImportTally tally;
    bool diskFull = false;           // an add found the disk full: none was tried after it
    std::int64_t fullAt = 0;         // the line of that add
    std::int64_t lostAt = 0;         // the first line of the batch whose commit failed; 0: none
    bool stopped = false;            // a stop was asked: the entries after stoppedAfter were not read
    std::int64_t stoppedAfter = 0;   // the first line of the last entry looked at; 0: none
    std::vector<ImportedUid> uids;   // of the cards added, for the UID file (book/uid_store.h)
    bool updating = false;           // --update: stored addresses take over the entries' fields
    std::vector<std::string> updatedNames;   // the first kUpdatedNamesKept of tally.updated (displayName, CP437)
};

inline constexpr std::size_t kUpdatedNamesKept = 10;

class ImportUpdate;

// What became of one entry or one of its values, told as it happens.
struct ImportNotice {
    enum class Kind { Stored, Refused, Value };
    std::int64_t line = 0;   // the entry's first line in the file
    Kind kind = Kind::Refused;
    std::string name;        // CP437: surname and first name as the entry gives them ("" when none)
    std::string vorname;
    std::string ort;         // tells two of one name apart
    std::string reason;      // Refused: why (CP437)
    ValueNotice value{};     // Value
};

using ImportProgress = std::function<void(std::int64_t entriesRead)>;
using ImportNotices = std::function<void(const ImportNotice&)>;

class ImportRun final : public EntrySink {
public:
    // store: opened for changes (dbOpen); the name index becomes current.
    explicit ImportRun(int store, ImportProgress progress = {}, ImportNotices notices = {});

    // --update: an entry of a stored address rewrites it (import_update.h).
    void updateThrough(ImportUpdate* update);
    void entry(EntryBuilder& builder) override;
    bool stopRequested() override;
    // The last batch committed and the store settled: the summary is final.
    const ImportSummary& finish();

private:
    void offer(const EntryBuilder& builder, const AddressRecord& record);
    void refuse(const EntryBuilder& builder, std::string reason);
    // true when the entry was one of a stored address (whatever came of it).
    bool updated(const EntryBuilder& builder, const AddressRecord& record);
    void tell(const EntryBuilder& builder, ImportNotice::Kind kind, std::string reason = {});
    // A batch whose commit failed loses the entries from its first on.
    void noteLoss();

    ImportBatch batch_;
    ImportProgress progress_;
    ImportNotices notices_;
    ImportUpdate* update_ = nullptr;
    ImportSummary summary_;
    std::int64_t batchFrom_ = 0;   // the entry whose add began the batch in flight
    std::int64_t failed_ = 0;      // entries not stored for themselves
    std::int64_t seen_ = 0;
};

// Reads the entries of `source` (vCards when `vcard`, else CSV) into the
// store through one ImportRun, finished.
ImportSummary importEntries(int store, ByteSource& source, bool vcard, const SettingsBlock& settings,
                            ImportProgress progress = {}, ImportNotices notices = {}, ImportUpdate* update = nullptr);
// The same for a file held in memory, vCard when looksLikeVcard.
ImportSummary importEntries(int store, std::string_view file, const SettingsBlock& settings,
                            ImportProgress progress = {}, ImportNotices notices = {}, ImportUpdate* update = nullptr);

}  // namespace exchange
