// Integrity check of a store's files: reads the data file and every index
// file of a base name through the file operations of store/fileops.h, walks
// every free list and every node, and lists every fault it finds. It never
// changes a file, never asserts on file content, and every walk is bounded
// by the records the file holds, so a corrupted store gives a list of
// faults, not a crash or a hang. Run it on closed (or flushed) stores.
//
// What is checked, per file: the header (readable, consistent, not dirty),
// the length (header + whole records), the free list (numbers within the
// file, zero-filled records, no cycle, length = records not in use).
// Data file: the HEADER record (1..10 keys, descriptors within the record).
// Index files: the item size against the key; every node but the root 7 to
// 14 entries, all leaves at one depth (at most 10 levels), keys ascending
// across the whole tree, no node reached twice or also free, entries naming
// data records in use, each record once, with the key text the record
// holds, sequence suffixes not above the last one handed out; key count =
// entries = data records in use - 1; records in use = nodes in the tree.
// Also: no index file numbered beyond the key count; no directory, FIFO or
// device in a file's place (never opened, so a FIFO cannot stop the check);
// an index with equal keys still has sequence numbers to hand out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class CheckFaultKind {
    MissingFile,      // a file of the store cannot be opened
    ShortFile,        // shorter than its header
    BadHeader,        // header fields out of range or contradicting each other
    DirtyFile,        // written and not flushed afterwards
    PartialRecord,    // length is not the header plus whole records
    BadHeaderRecord,  // the data file's HEADER record cannot be read or is out of range
    KeyMismatch,      // an index file's item size does not fit its key
    FreeListBroken,   // a list entry outside the file, not zero-filled, HEADER, or a cycle
    FreeCountWrong,   // free list length differs from the records not in use
    BadNode,          // unreadable node, or one the engine refuses (storefmt::decodeNode)
    NodeReused,       // a node reached twice (a cycle or a shared subtree), or also free
    DepthWrong,       // leaves at different depths, or a path longer than 10 nodes
    UnderfullNode,    // a node other than the root with fewer than 7 entries
    KeyOrder,         // keys not ascending
    BadRecordNumber,  // an entry names HEADER, a record beyond the data file, or a free one
    RecordTwice,      // two entries of one index name the same data record
    RecordMissing,    // a data record in use has no entry in an index
    KeyContent,       // an entry's key text differs from the key its data record holds
    KeyCountWrong,    // key count differs from the entries or from the stored records
    NodeCountWrong,   // records in use differ from the nodes in the tree
    SequenceAhead,    // a sequence suffix above the last sequence number
    StrayIndexFile,   // an index file numbered beyond the key count exists
    NotAFile,         // a directory, FIFO or device stands in a file's place
    SequenceUsedUp,   // every sequence number for equal keys is handed out
};

struct CheckFault {
    CheckFaultKind kind;
    int file;             // -1 the data file, else the index number
    std::int32_t record;  // record or node number, 0 when none applies
    std::string detail;   // one line of English
};

struct CheckReport {
    std::vector<CheckFault> faults;
    bool truncated = false;           // more faults than the limit; the rest are not listed
    int keyCount = 0;                 // from the HEADER record, 0 when unreadable
    std::int32_t storedRecords = -1;  // data records in use, -1 when unknown
    bool ok() const { return faults.empty(); }
};

// Called with every data record in use (HEADER not), its bytes and length,
// in record-number order; a record that cannot be read is left out.
using CheckRecordVisitor = std::function<void(const std::uint8_t* record, int length)>;

// Checks the store base + ".dt", base + ".nx0" ... Lists at most maxFaults.
// With eachRecord, also hands every data record in use to it (so a tool can
// count kinds of records under the same lock as the check).
CheckReport checkStore(const char* base, std::size_t maxFaults = 1000, const CheckRecordVisitor& eachRecord = {});

// "BadNode", "KeyOrder", ...
const char* checkFaultName(CheckFaultKind kind);
// One line: "nx1 record 17: KeyOrder: ...", "dt: FreeCountWrong: ...".
std::string describeFault(const CheckFault& fault);
// Every fault, one per line.
std::string describeReport(const CheckReport& report);
