// Repair of a store's files (used by velmor-check --repair and by the
// reliability tests): rebuilds from the data records
// everything that can be rebuilt, in the store's own formats, so that the
// store opens again with btOpen and checkStore finds no fault.
//
// Rules of the repair
// 0. Files, not links. When a file of the store is a
//    symbolic link, nothing is changed (LinkedFile): the repair makes index
//    files anew, which would put files of its own in the links' place and
//    leave the files they name out of step with the data file.
// 1. Backups first. Every file of the store that exists (base.dt, base.nx0
//    .. base.nx9) is copied byte for byte to its name + ".bak" before
//    anything is changed. When any of those names is taken, the first suffix
//    ".bak1" .. ".bak99" free for all files is used: a backup is never
//    overwritten. A failed backup changes nothing.
// 2. Layout. The data size comes from the data file's header, the keys from
//    its HEADER record. When the HEADER record cannot be read, the caller's
//    fallback layout is taken (for the address book: 1191 bytes; keys
//    620/42, 171/8, 0/39) if the data size is the fallback's or, with an
//    unreadable header, if the file is a header plus whole records of the
//    fallback's size. Otherwise the store cannot be repaired.
// 3. Data records keep their numbers and their bytes. A record whose bytes
//    after the first four are all zero is free: a released record looks like
//    that, and a stored record that does cannot be told from one. A partial
//    record at the end of the file (an append cut short) is zero-filled to a
//    whole free record.
// 4. Free list: the free records in ascending record number, the lowest at
//    its head (reused first).
// 5. Indexes: every index file is made anew and its keys are inserted in
//    ascending record number through the store's own index code, so equal
//    keys stand in record order. An index keeps the duplicates flag of its
//    old header when that header is readable and fits the key; otherwise it
//    allows equal keys (keys of up to 57 bytes). In an index without
//    duplicates a record whose key equals that of a lower-numbered record is
//    released; its number is listed and its bytes stay in the backup.
// 6. Index files numbered beyond the key count are removed (after their
//    backup).
// 7. The data file stays marked dirty (unopenable) from the first change
//    until every index file is complete; its clean header is the last write.
//    An interrupted repair thus leaves a store that does not open, and
//    running the repair again finishes it from the same records.
//
// All file access goes through store/fileops.h. The store must not be open
// (in this or another process) while it is repaired.
//
// Progress: an observer sees each stage in the order they run, first with
// done 0, then after every thousand records (or MiB of backups), and, when
// the stage is complete, with done == total (so twice 0 of 0 for a stage
// without work). A failed repair stops reporting at its failing stage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class RepairStatus {
    Repaired,       // rebuilt as above
    BadName,        // base name longer than 60 characters
    NoDataFile,     // the data file does not exist or cannot be read
    UnknownLayout,  // header or HEADER record unreadable and not the fallback layout
    LinkedFile,     // a file of the store is a symbolic link (failedFile); nothing was changed
    BackupFailed,   // a backup could not be written; no file of the store was changed
    RebuildFailed,  // a step of the rebuild failed; the backups stay; run it again
};

struct RepairResult {
    RepairStatus status = RepairStatus::RebuildFailed;
    std::string backupSuffix;            // ".bak", ".bak1", ...
    std::vector<std::string> backups;    // the backup files written
    bool fallbackLayoutAssumed = false;  // rule 2 took the caller's fallback layout
    bool headerRecordWritten = false;    // the HEADER record was written anew
    int dataSize = 0;
    int keyCount = 0;
    std::int32_t records = 0;            // data records kept
    std::int32_t freeRecords = 0;        // records on the new free list
    std::vector<std::int32_t> released;  // rule 5: records released for a key clash
    bool tornRecord = false;             // rule 3: a partial last record was made free
    bool noRecords = false;              // the data file is too short to hold a single record
    std::vector<int> strayIndexes;       // rule 6: index numbers removed
    std::string failedFile;              // the file of a failed step
    std::string detail;                  // English, for a failed step
};

// The layout a repair assumes when the HEADER record cannot be read.
struct RepairLayout {
    int recordLength;          // data size of the store's records
    const std::int16_t* keys;  // offset and length pairs, ended by a negative offset (as btCreate takes them)
};

enum class RepairStage {
    Reading,   // the data records, analysed (done and total: records)
    Backups,   // the backup copies (bytes)
    Indexes,   // the index files, rebuilt (records inserted)
};

class RepairProgress {
public:
    virtual void advanced(RepairStage stage, std::int64_t done, std::int64_t total) = 0;

protected:
    ~RepairProgress() = default;
};

RepairResult repairStore(const char* base, const RepairLayout& fallback, RepairProgress* progress = nullptr);

// True when the store's files are regular files, none a symbolic link, and
// one of them carries the dirty mark in a header that can be read: a program
// that changed the store ended before its flush (killed, or the power cut),
// or a repair was interrupted. btOpen refuses such a store until it is
// repaired. Reads only the headers.
bool storeLeftDirty(const char* base);

