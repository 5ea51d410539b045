// Internals of the store interface shared by bt.cpp, bt_change.cpp and
// bt_admin.cpp: the store table fsys, the error text, key extraction, the
// processing order, and the internal operations btLocate and btReposition.
//
// Invariants
// 1. The index position of the current index stands on the current record's
//    key whenever a record is current (btReposition, the walking and search
//    operations, btAdd and btWrite handling the current index last).
// 2. Every index holds exactly one key per stored record, and the data file's
//    records in use are the stored records + 1 (HEADER); a failed change puts
//    back what it had done (btAdd, btDelete, btWrite, btAddInx, btDelInx).
// 3. The error text is at most 79 characters: "operation: message".
#pragma once

#include <cstdint>
#include <memory>

#include "store/bt.h"
#include "store/format.h"

namespace btstore {

inline constexpr int kStores = 15;
using storefmt::kMaxKeys;
inline constexpr int kBaseMax = 60;       // base + ".nx9" fits in 64 characters
inline constexpr int kNameSize = 80;      // buffers for file names

using storefmt::KeyDesc;

// A slot of the store table.
struct Store {
    bool inUse;
    char base[storefmt::kFileNameSize];
    int indexFile[kMaxKeys];     // file numbers of the index files (lio.h)
    int dataFile;                // file number of the data file
    int currentIndex;            // 0-based
    int keyCount;                // 1..10
    KeyDesc keys[kMaxKeys];      // the image of the HEADER record
    int dataSize;
    std::unique_ptr<std::uint8_t[]> current;  // current record buffer, dataSize bytes
    std::int32_t currentRecord;  // 0 = no current record
    bool readOnly;               // opened with btOpenToRead
    int lockHandle;              // the data file opened once more; holds the store's locks
    bool changing;               // a run of changes began and is not flushed: the change lock is held
    bool indexesChanged;         // an index was added or dropped in this run: btSync flushes it all
    bool holding;                // read only: the change lock is held shared
    bool unguarded;              // read only on a file system without locks: none are taken
};

extern Store fsys[kStores];
extern int cursorStatus;

// Sets the operation name and clears the error text.
void enter(const char* name);
// Sets the operation name only.
void enterKeep(const char* name);
// Formats the message (bounded, cut to 79 characters), sets the error text
// "name: message" and returns code.
int fail(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The store of a handle, or nullptr after setting "fd out of range (%d)" or
// "bad fd given (%d)".
Store* checkHandle(int store);
int handleOf(const Store& s);

// Key i of a record into a 61-byte buffer (storefmt::extractKey).
void extractKey(const Store& s, int i, const void* record, std::uint8_t* key);
// All index numbers but the current one ascending, then the current one.
int processingOrder(const Store& s, int* order);
void clearCurrent(Store& s);
void indexFileName(const Store& s, int i, char* name);  // btIndexFileName into a buffer
// Writes the HEADER record from the slot; true on success.
bool writeHeaderRecord(const Store& s);

// Every change (btAdd, btWrite, btDelete, btAddInx, btDelInx) begins with
// beginChange: it waits for readers to finish and takes the change lock,
// then marks the data file dirty on disk and syncs that mark, before any
// other write of the change. false after setting the error text.
bool beginChange(Store& s);
// The end of a change operation with its result: a change that failed and
// put everything back (0) is flushed at once and the lock released, so that
// no reader waits for it; after -1 the lock is released and the files stay
// dirty. Returns rc, or -1 when the flush failed.
int settleChange(Store& s, int rc);
// Flushes a change (btSync, btClose) and releases the change lock.
bool flushChange(Store& s, bool syncClean);

// The stored keys (suffix included) that one change took out of or put into
// its indexes, for putting them back (bt_change.cpp).
struct KeyLog {
    int index[kMaxKeys];
    std::uint8_t stored[kMaxKeys][storefmt::kKeyBufferSize];
    std::int32_t lastSequence[kMaxKeys];  // the index's before the key went in
    int count = 0;

    void add(int i, const std::uint8_t* key, std::int32_t sequenceBefore);
};
std::int32_t lastSequenceOf(int indexFile);
// Puts removed entries back, newest first.
bool reinsert(const Store& s, const KeyLog& removed, std::int32_t r);
// Takes inserted entries out again, newest first, and gives each index the
// last sequence number it had before.
bool takeOut(const Store& s, const KeyLog& inserted, std::int32_t r);

}  // namespace btstore

// Key lookup in index keyNum: with r = 0 the first record with the key's text
// (nxFind), else r when that index holds the key for record r. 0 with
// "index number is out of range".
std::int32_t btLocate(int store, int keyNum, const void* key, std::int32_t r);
// Makes record r current again with the current index positioned on it.
int btReposition(int store, std::int32_t r);
