// The command line's import run: the entries of a vCard or CSV file go
// into the store through one ImportBatch (book/import_batch.h), and the run
// keeps what became of each (tallies, refusals, a full disk, a lost batch).
// No output of its own: progress goes to a callback, and the summary is a
// value its caller prints.
//
// Contract
// - An address counts as taken over once its batch is committed; finish
//   commits the last batch and settles the store, and only then is the
//   summary final.
// - An entry the builder refuses, and one whose name would read as a
//   matchcode list record, is refused (the first kRefusalsKept are kept with
//   their line). An entry whose name key is stored already counts as stored.
// - Once the disk is full (the line noted) or a batch's commit failed (the
//   first line of that batch noted), nothing more is added; every entry
//   after that, and every line of the lost batch, counts as failed.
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

namespace exchange {

inline constexpr std::size_t kRefusalsKept = 10;
inline constexpr std::int64_t kProgressEntries = 256;

// The UID an imported card brought, and the address it went into.
struct ImportedUid {
    std::int32_t record;   // the store's record number
    std::string nameKey;   // its name key (40 bytes)
    std::string uid;       // UTF-8
};

struct ImportSummary {
    ImportTally tally;
    std::vector<Refusal> refusals;   // the first kRefusalsKept of tally.refused
    bool diskFull = false;           // an add found the disk full: none was tried after it
    std::int64_t fullAt = 0;         // the line of that add
    std::int64_t lostAt = 0;         // the first line of the batch whose commit failed; 0: none
    std::vector<ImportedUid> uids;   // of the cards added, for the UID file (book/uid_store.h)
};

using ImportProgress = std::function<void(std::int64_t entriesRead)>;

class ImportRun final : public EntrySink {
public:
    // store: opened for changes (dbOpen); the name index becomes current.
    explicit ImportRun(int store, ImportProgress progress = {});

    void entry(EntryBuilder& builder) override;
    // The last batch committed and the store settled: the summary is final.
    const ImportSummary& finish();

private:
    void offer(std::int64_t line, const AddressRecord& record, const std::string& uid);
    void refuse(std::int64_t line, std::string reason);
    // A batch whose commit failed loses the entries from its first on.
    void noteLoss();

    ImportBatch batch_;
    ImportProgress progress_;
    ImportSummary summary_;
    std::int64_t batchFrom_ = 0;   // the entry whose add began the batch in flight
    std::int64_t failed_ = 0;      // entries not stored for themselves
    std::int64_t seen_ = 0;
};

// Reads the file's entries (vCard when looksLikeVcard, else CSV) into the
// store through one ImportRun, finished.
ImportSummary importEntries(int store, std::string_view file, const SettingsBlock& settings,
                            ImportProgress progress = {});

}  // namespace exchange
