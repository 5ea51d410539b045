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

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>

#include "store/bt.h"
#include "store/bt_messages.h"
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
// Sets the operation name only, and forgets that an index found no memory
// (nxOutOfMemory) in an earlier operation.
void enterKeep(const char* name);
// Formats the message's text with the arguments that follow (bounded, cut
// to 79 characters), sets the error text "name: message" and returns code.
// When the index layer found no memory for a node buffer since the
// operation began (nxOutOfMemory), the failure it led to is reported as
// what it is: "out of memory", kBtError.
int failWith(int code, BtMessage message, ...);

// The kind of conversion an argument of a message fills: 'd' %d, 'l' %ld,
// 's' %s.
template <typename T>
constexpr char argumentKind() {
    if constexpr (std::is_same_v<T, int>) return 'd';
    if constexpr (std::is_same_v<T, long>) return 'l';
    if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) return 's';
    return '?';
}
// Whether the conversions of a text are, in order, the kinds given.
constexpr bool argumentsFit(const char* text, const char* kinds) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '%') continue;
        char kind = *++p;
        if (kind == 'l' && p[1] == 'd') ++p;
        else if (kind != 'd' && kind != 's') return false;
        if (*kinds++ != kind) return false;
    }
    return *kinds == '\0';
}

// failWith for message M, its arguments checked against its text's
// conversions when compiled.
template <BtMessage M, typename... Args>
int fail(int code, Args... args) {
    static_assert(static_cast<std::size_t>(M) < std::size(kBtMessages), "a BtMessage without a row");
    constexpr char kinds[] = {argumentKind<Args>()..., '\0'};
    static_assert(argumentsFit(btMessageText(M), kinds), "the arguments do not fit the message's text");
    return failWith(code, M, args...);
}

// The store of a handle, or nullptr after setting FdOutOfRange or BadFd.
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
