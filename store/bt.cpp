// The store interface: create, open, close, flush, count, add, read, find,
// walk, select. Deleting and rewriting are in bt_change.cpp, index
// administration in bt_admin.cpp.
#include "store/bt.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include <unistd.h>

#include "store/bt_internal.h"
#include "store/fileops.h"
#include "store/index.h"
#include "store/lio.h"

using namespace storefmt;

namespace btstore {

Store fsys[kStores];
int cursorStatus = 0;

namespace {

constexpr int kTextSize = 80;
char operationName[16] = "";
char errorText[kTextSize] = "";
char message[kTextSize] = "";
std::uint8_t headerImage[kMaxDataSize];

// Appends text to errorText, keeping at most 79 characters.
void appendBounded(size_t& used, const char* text) {
    while (*text != '\0' && used + 1 < sizeof errorText) errorText[used++] = *text++;
    errorText[used] = '\0';
}

}  // namespace

void enter(const char* name) {
    enterKeep(name);
    errorText[0] = '\0';
    lioClearNoRoom();
}

// Called by every operation, so a plain bounded copy (no formatting).
void enterKeep(const char* name) {
    const size_t n = strnlen(name, sizeof operationName - 1);
    std::memcpy(operationName, name, n);
    operationName[n] = '\0';
    nxClearOutOfMemory();
}

int failWith(int code, BtMessage id, ...) {
    if (nxOutOfMemory()) {
        std::snprintf(message, sizeof message, "%s", btMessageText(BtMessage::OutOfMemory));
        code = kBtError;
    } else {
        va_list args;
        va_start(args, id);
        std::vsnprintf(message, sizeof message, btMessageText(id), args);
        va_end(args);
    }
    size_t used = 0;
    appendBounded(used, operationName);
    appendBounded(used, ": ");
    appendBounded(used, message);
    return code;
}

Store* checkHandle(int store) {
    if (store < 1 || store > kStores) {
        fail<BtMessage::FdOutOfRange>(kBtError, store - 1);
        return nullptr;
    }
    if (!fsys[store - 1].inUse) {
        fail<BtMessage::BadFd>(kBtError, store);
        return nullptr;
    }
    return &fsys[store - 1];
}

int handleOf(const Store& s) { return static_cast<int>(&s - fsys) + 1; }

void extractKey(const Store& s, int i, const void* record, std::uint8_t* key) {
    storefmt::extractKey(static_cast<const std::uint8_t*>(record), s.keys[i], key);
}

int processingOrder(const Store& s, int* order) {
    int n = 0;
    for (int i = 0; i < s.keyCount; ++i)
        if (i != s.currentIndex) order[n++] = i;
    order[n++] = s.currentIndex;
    return n;
}

void clearCurrent(Store& s) {
    s.currentRecord = 0;
    if (s.current) std::memset(s.current.get(), 0, static_cast<size_t>(s.dataSize));
}

void indexFileName(const Store& s, int i, char* name) {
    std::snprintf(name, kNameSize, "%s", btIndexFileName(s.base, i).c_str());
}

bool writeHeaderRecord(const Store& s) {
    HeaderRecord header;
    header.keyCount = s.keyCount;
    for (int i = 0; i < s.keyCount; ++i) header.keys[i] = s.keys[i];
    encodeHeaderRecord(header, s.dataSize, headerImage);
    return lioWrite(s.dataFile, 1, headerImage) == s.dataSize;
}

namespace {

BtLockFault lastLockFault = BtLockFault::None;

FileLockResult lockStore(const Store& s, FileLockByte byte, FileLockMode mode, bool wait) {
    return fileOps().lock(s.lockHandle, byte, mode, wait);
}

void releaseChangeLock(Store& s) {
    if (s.changing) lockStore(s, FileLockByte::Change, FileLockMode::Unlock, false);
    s.changing = false;
}

int lockFailure(FileLockResult r, const char* what) {
    if (r == FileLockResult::Unsupported) {
        lastLockFault = BtLockFault::NoLocks;
        return fail<BtMessage::NoLocks>(kBtError);
    }
    return fail<BtMessage::CannotLock>(kBtError, what);
}

}  // namespace

bool beginChange(Store& s) {
    if (s.readOnly) return fail<BtMessage::ReadOnly>(kBtError), false;
    if (s.changing) return true;
    const FileLockResult r = lockStore(s, FileLockByte::Change, FileLockMode::Exclusive, true);
    if (r != FileLockResult::Taken) return lockFailure(r, "change"), false;
    s.changing = true;
    if (lioMarkDirty(s.dataFile, true) != 0) {
        releaseChangeLock(s);
        return fail<BtMessage::CannotMarkDirty>(kBtError), false;
    }
    return true;
}

// The write order of a run of changes, and why a power cut at any point
// leaves a store that either opens with every change btSync or btCommit
// completed, or is refused as dirty and is repaired from the data file with all of them.
// The disk may keep any subset of the writes not yet synced, in any order,
// one torn.
// 1. beginChange: the data file's dirty mark, synced, once per run: a change
//    that begins while the mark of an earlier one is still on the disk needs
//    none. From here on every image of the disk has a dirty data file, so
//    none opens with indexes out of step.
// 2. The change itself: data records straight to the data file (a released
//    record as its free image), index nodes into the cache and to their
//    files when evicted, each index file marked dirty on its first write.
// 3. btCommit of record changes: one sync of the data file alone. Every
//    completed change is now in the data file's records, from which the
//    repair rebuilds every index; the indexes themselves may lag.
// 4. The run's end, flushChange (btSync, btSettle, btClose, btCommit after
//    an index was added or dropped, a change put back whole): the index
//    files get their nodes and clean headers, and are synced together with
//    the data file when it was written since step 3; only then is the data
//    file's clean header written. Lost at a cut, it leaves a dirty data file
//    holding every completed change; once on the disk, every file there is
//    complete and in step. btSettle and btClose sync it, otherwise the next
//    run's dirty mark does.
// So a change committed in a run waits for the disk once, the least the
// format allows without a journal: its records must be on the disk before
// btCommit reports it done, and the dirty mark stays on the disk until the
// indexes that cover them are. A change that btSync ends waits twice (steps
// 1 and 4), and the store is clean on disk between two such changes.
bool flushChange(Store& s, bool syncClean) {
    int files[kMaxKeys];
    int count = 0;
    for (int i = 0; i < s.keyCount; ++i)
        if (s.indexFile[i] >= 0) files[count++] = s.indexFile[i];
    const bool ok = lioFlushGroup(files, count, s.dataFile, syncClean) == 0;
    s.indexesChanged = false;
    releaseChangeLock(s);
    return ok;
}

// Step 3 where it suffices, else step 4.
bool commitChanges(Store& s) {
    if (!s.changing || s.indexesChanged) return flushChange(s, false);
    return lioSyncWrites(s.dataFile) == 0;
}

int settleChange(Store& s, int rc) {
    if (rc == kBtSuccess) return kBtSuccess;
    if (rc == kBtFailure) return flushChange(s, false) ? kBtFailure : kBtError;
    releaseChangeLock(s);
    return rc;
}

}  // namespace btstore

using namespace btstore;

std::string btDataFileName(const std::string& base) { return base + ".dt"; }
std::string btIndexFileName(const std::string& base, int i) { return base + ".nx" + std::to_string(i); }
std::string btAsideFileName(const std::string& indexFile) { return indexFile + ".drop"; }

BtLockFault btLockFault() { return lastLockFault; }

bool btNoRoom() { return lioNoRoom(); }

int btLockStore(const char* base, bool toChange) {
    enter("btLockStore");
    lastLockFault = BtLockFault::None;
    if (base == nullptr || std::strlen(base) > static_cast<size_t>(kBaseMax))
        return fail<BtMessage::BaseNameTooLong>(kBtError, kBaseMax);
    const std::string name = btDataFileName(base);
    const FileOps& ops = fileOps();
    const int handle = ops.open(name.c_str(), toChange);
    if (handle < 0) return fail<BtMessage::CannotOpenDataFile>(kBtError, name.c_str());
    FileLockResult r = FileLockResult::Taken;
    if (toChange) r = ops.lock(handle, FileLockByte::Writer, FileLockMode::Exclusive, false);
    if (r == FileLockResult::Taken)
        r = ops.lock(handle, FileLockByte::Change, toChange ? FileLockMode::Exclusive : FileLockMode::Shared, true);
    if (r == FileLockResult::Taken) return handle;
    ops.close(handle);
    if (r == FileLockResult::Busy) {
        lastLockFault = BtLockFault::HeldElsewhere;
        return fail<BtMessage::StoreInUse>(kBtError, name.c_str());
    }
    return lockFailure(r, name.c_str());
}

void btUnlockStore(int handle) {
    if (handle >= 0) fileOps().close(handle);
}

namespace {

void dataFileName(const char* base, char* name) { std::snprintf(name, kNameSize, "%s", btDataFileName(base).c_str()); }

void removeFiles(char (*names)[kNameSize], int count) {
    for (int i = 0; i < count; ++i) fileOps().remove(names[i]);
}

void copyToCurrent(Store& s, const void* record) {
    if (record != s.current.get()) std::memcpy(s.current.get(), record, static_cast<size_t>(s.dataSize));
}

// The cursor read of the walking operations.
int cursorRead(Store& s, std::int32_t r, void* record) {
    if (r <= 0) return fail<BtMessage::SearchFailed>(kBtFailure);
    if (lioRead(s.dataFile, r, record) == 0) return fail<BtMessage::RecordReadFailed>(kBtError, static_cast<long>(r));
    copyToCurrent(s, record);
    s.currentRecord = r;
    return kBtSuccess;
}

int currentIndexFile(const Store& s) { return s.indexFile[s.currentIndex]; }

// Closes every file of a store. A change not yet flushed is flushed first,
// its clean header synced; when that fails every file is dropped unflushed,
// so that the data file's dirty flag keeps the store from opening with a
// stale index. A store opened to read writes nothing.
bool closeFiles(Store& s) {
    bool ok = true;
    const bool flushed = s.readOnly || s.dataFile < 0 || flushChange(s, true);
    for (int i = 0; i < s.keyCount; ++i) {
        const int file = s.indexFile[i];
        if (file < 0) continue;
        if (!flushed || s.readOnly) {
            lioDiscard(file);
        } else if (lioClose(file) != 0) {
            lioDiscard(file);
            ok = false;
        }
    }
    if (s.dataFile >= 0) {
        if (!flushed || s.readOnly) {
            lioDiscard(s.dataFile);
        } else if (lioClose(s.dataFile) != 0) {
            lioDiscard(s.dataFile);
            ok = false;
        }
    }
    return ok && flushed;
}

// Drops every file of a store that failed to open: nothing was written, and
// nothing is (a refused store stays byte for byte as it was).
void dropFiles(Store& s) {
    for (int i = 0; i < s.keyCount; ++i)
        if (s.indexFile[i] >= 0) lioDiscard(s.indexFile[i]);
    if (s.dataFile >= 0) lioDiscard(s.dataFile);
}

void freeSlot(Store& s) {
    s.current.reset();
    s.inUse = false;
    s.currentRecord = 0;
    s.keyCount = 0;
    s.dataFile = -1;
    s.changing = false;
    s.indexesChanged = false;
    s.holding = false;
    if (s.lockHandle >= 0) fileOps().close(s.lockHandle);  // releases the store's locks
    s.lockHandle = -1;
}

// The HEADER record's key count and descriptors into the slot; a message
// when they cannot belong to this data file.
int readHeaderRecord(Store& s) {
    if (lioRead(s.dataFile, 1, s.current.get()) != s.dataSize)
        return fail<BtMessage::CannotReadHeaderRecord>(kBtError);
    HeaderRecord header;
    decodeHeaderRecord(s.current.get(), s.dataSize, header);
    int badKey = 0;
    switch (headerRecordProblem(header, s.dataSize, &badKey)) {
    case HeaderRecordProblem::KeyCount: return fail<BtMessage::BadKeyCountInHeader>(kBtError, header.keyCount);
    case HeaderRecordProblem::KeyDescriptor: return fail<BtMessage::BadKeyDescriptor>(kBtError, badKey);
    case HeaderRecordProblem::None: break;
    }
    for (int i = 0; i < header.keyCount; ++i) s.keys[i] = header.keys[i];
    s.keyCount = header.keyCount;
    return kBtSuccess;
}

int openIndexFiles(Store& s) {
    char name[kNameSize];
    for (int i = 0; i < s.keyCount; ++i) {
        indexFileName(s, i, name);
        LioOpenFault why;
        const int file = lioOpen(name, &why, !s.readOnly);
        if (file < 0) {
            if (why == LioOpenFault::ShortHeader || why == LioOpenFault::BadHeader)
                return fail<BtMessage::BadIndexFileHeader>(kBtError, name);
            return fail<BtMessage::CannotOpenIndexFile>(kBtError, name);
        }
        s.indexFile[i] = file;
        if (lioFileType(file) != kIndexFile) return fail<BtMessage::BadIndexFileHeader>(kBtError, name);
        const int item = lioItemSize(file);
        const int length = s.keys[i].length;
        if (item != length + (lioDupFlag(file) == 1 ? kSuffixSize : 0))
            return fail<BtMessage::IndexFileMismatch>(kBtError, name);
    }
    return kBtSuccess;
}

}  // namespace

namespace {

// The data file of a store another program is creating: back once that
// program has made every file (it holds the Create lock meanwhile). A file
// still empty was only just created, its creator not yet holding the lock:
// looked at again, for at most two seconds (a creator that died leaves it
// so, and the open then tells the damage).
void waitForCreation(const char* dataFile) {
    const FileOps& ops = fileOps();
    PathInfo info;
    if (ops.inspect(dataFile, &info) != 0 || !info.regular) return;
    const int handle = ops.open(dataFile, false);
    if (handle < 0) return;
    for (int tries = 0; tries < 2000; ++tries) {
        const FileLockResult r = ops.lock(handle, FileLockByte::Create, FileLockMode::Shared, true);
        if (r == FileLockResult::Taken) ops.lock(handle, FileLockByte::Create, FileLockMode::Unlock, false);
        if (r != FileLockResult::Taken || ops.size(handle) != 0) break;
        ::usleep(1000);
    }
    ops.close(handle);
}

}  // namespace

int btCreate(const char* base, int dataSize, const std::int16_t* keys, int dupFlag) {
    enter("btCreate");
    int n = 0;
    while (keys != nullptr && n <= kMaxKeys && keys[2 * n] >= 0) ++n;
    if (n < 1 || n > kMaxKeys) {
        while (keys != nullptr && n < 0x7FFF && keys[2 * n] >= 0) ++n;
        return fail<BtMessage::BadIndexCount>(kBtError, n);
    }
    if (dataSize < 2 + 4 * n) return fail<BtMessage::DataSizeTooSmall>(kBtError, 2 + 4 * n);
    if (dataSize > kMaxDataSize) return fail<BtMessage::DataSizeTooLarge>(kBtError, kMaxDataSize);
    if (base == nullptr || std::strlen(base) > static_cast<size_t>(kBaseMax))
        return fail<BtMessage::BaseNameTooLong>(kBtError, kBaseMax);
    for (int i = 0; i < n; ++i) {
        const int length = keys[2 * i + 1];
        if (length < 1 || length > kMaxKeyLength) return fail<BtMessage::BadKeySize>(kBtError, i, length);
        if (keys[2 * i] + length > dataSize) return fail<BtMessage::KeyBeyondRecord>(kBtError, i);
    }
    char names[1 + kMaxKeys][kNameSize];
    dataFileName(base, names[0]);
    const FileOps& ops = fileOps();
    const int claim = ops.create(names[0], false);
    if (claim < 0) {
        if (errno == EEXIST) waitForCreation(names[0]);
        return fail<BtMessage::CannotCreateStore>(kBtFailure, names[0]);
    }
    // Held until every file is made: another program that finds the data
    // file waits for it (waitForCreation). Without locks there is no wait.
    ops.lock(claim, FileLockByte::Create, FileLockMode::Exclusive, true);
    const struct ClaimEnd {
        int handle;
        ~ClaimEnd() {
            fileOps().lock(handle, FileLockByte::Create, FileLockMode::Unlock, false);
            fileOps().close(handle);
        }
    } claimEnd{claim};
    if (lioFormat(claim, names[0], dataSize, kDataFile, 0) != 0) {
        ops.remove(names[0]);
        return fail<BtMessage::CannotCreateStore>(kBtError, names[0]);
    }
    int created = 1;
    for (int i = 0; i < n; ++i) {
        std::snprintf(names[1 + i], kNameSize, "%s", btIndexFileName(base, i).c_str());
        if (lioCreate(names[1 + i], keys[2 * i + 1], kIndexFile, dupFlag != 0 ? 1 : 0) != 0) {
            removeFiles(names, created);
            return fail<BtMessage::CannotCreateIndexFile>(kBtError, names[1 + i]);
        }
        ++created;
    }
    const int df = lioOpen(names[0]);
    if (df < 0) {
        removeFiles(names, created);
        return fail<BtMessage::CannotOpenNewDataFile>(kBtError);
    }
    Store image{};
    image.dataFile = df;
    image.dataSize = dataSize;
    image.keyCount = n;
    for (int i = 0; i < n; ++i) image.keys[i] = {keys[2 * i], keys[2 * i + 1]};
    int rc = kBtSuccess;
    if (lioAlloc(df) != 1)
        rc = fail<BtMessage::CannotAllocateHeader>(kBtError);
    else if (!writeHeaderRecord(image))
        rc = fail<BtMessage::HeaderWriteFailed>(kBtError);
    else if (lioClose(df) != 0)
        rc = fail<BtMessage::CannotCloseDataFile>(kBtError);
    else if (fileOps().syncDir(names[0]) != 0)
        rc = fail<BtMessage::CannotSyncDirectory>(kBtError);
    if (rc != kBtSuccess) {
        if (lioFileName(df) != nullptr) lioDiscard(df);
        removeFiles(names, created);
    }
    return rc;
}

namespace {

// Takes the locks of an open: a program that changes the store holds the
// writer lock for as long as the store is open, and refuses to open while
// another holds it; a reader waits until no change is being written and
// holds the change lock shared until btPause or btClose.
int lockForOpen(Store& s, const char* name) {
    const FileLockResult r = s.readOnly ? lockStore(s, FileLockByte::Change, FileLockMode::Shared, true)
                                        : lockStore(s, FileLockByte::Writer, FileLockMode::Exclusive, false);
    if (r == FileLockResult::Busy) {
        lastLockFault = BtLockFault::HeldElsewhere;
        return fail<BtMessage::StoreInUse>(kBtFailure, name);
    }
    if (r == FileLockResult::Unsupported && s.readOnly) {
        // Reading changes nothing; what cannot be had is the guard against
        // a change written meanwhile, which the caller is told of.
        lastLockFault = BtLockFault::NoLocks;
        s.unguarded = true;
        return kBtSuccess;
    }
    if (r != FileLockResult::Taken) return lockFailure(r, name);
    s.holding = s.readOnly;
    return kBtSuccess;
}

int openStore(const char* base, bool readOnly) {
    enter(readOnly ? "btOpenToRead" : "btOpen");
    lastLockFault = BtLockFault::None;
    if (base == nullptr || std::strlen(base) > static_cast<size_t>(kBaseMax))
        return fail<BtMessage::BaseNameTooLong>(kBtError, kBaseMax);
    int slot = 0;
    while (slot < kStores && fsys[slot].inUse) ++slot;
    if (slot == kStores) return fail<BtMessage::StoreTableFull>(kBtFailure);
    char name[kNameSize];
    dataFileName(base, name);
    Store& s = fsys[slot];
    s.readOnly = readOnly;
    s.changing = false;
    s.indexesChanged = false;
    s.holding = false;
    s.unguarded = false;
    s.keyCount = 0;
    s.dataFile = -1;
    for (int& file : s.indexFile) file = -1;
    s.lockHandle = fileOps().open(name, !readOnly);
    if (s.lockHandle < 0) return fail<BtMessage::CannotOpenDataFile>(kBtFailure, name);
    int rc = lockForOpen(s, name);
    if (rc != kBtSuccess) {
        freeSlot(s);
        return rc;
    }
    LioOpenFault why;
    const int df = lioOpen(name, &why, !readOnly);
    if (df < 0) {
        freeSlot(s);
        if (why == LioOpenFault::ShortHeader) return fail<BtMessage::DataFileTooShort>(kBtError, name);
        if (why == LioOpenFault::BadHeader) return fail<BtMessage::BadDataFileHeader>(kBtError, name);
        return fail<BtMessage::CannotOpenDataFile>(kBtFailure, name);
    }
    std::snprintf(s.base, sizeof s.base, "%s", base);
    s.dataFile = df;
    s.dataSize = lioRecordLength(df);
    if (s.dataSize == -1) {
        rc = fail<BtMessage::CannotReadDataSize>(kBtError);
    } else if (lioFileType(df) != kDataFile || lioRecordsInUse(df) < 1 || lioFirstFree(df) == 1) {
        rc = fail<BtMessage::BadDataFileHeader>(kBtError, name);
    } else {
        s.current.reset(new (std::nothrow) std::uint8_t[static_cast<size_t>(s.dataSize)]());
        if (!s.current) rc = fail<BtMessage::OutOfMemory>(kBtError);
    }
    if (rc == kBtSuccess) rc = readHeaderRecord(s);
    if (rc == kBtSuccess) rc = openIndexFiles(s);
    if (rc != kBtSuccess) {
        dropFiles(s);
        freeSlot(s);
        return rc;
    }
    s.currentIndex = 0;
    s.inUse = true;
    clearCurrent(s);
    return slot + 1;
}

}  // namespace

int btOpen(const char* base) { return openStore(base, false); }

int btOpenToRead(const char* base) { return openStore(base, true); }

int btPause(int store) {
    enter("btPause");
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    if (!s->readOnly) return kBtSuccess;  // a store opened to change is never changed by another
    if (s->holding) lockStore(*s, FileLockByte::Change, FileLockMode::Unlock, false);
    s->holding = false;
    return kBtSuccess;
}

int btResume(int store) {
    enter("btResume");
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    if (!s->readOnly || s->holding) return kBtSuccess;
    if (!s->unguarded) {
        const FileLockResult r = lockStore(*s, FileLockByte::Change, FileLockMode::Shared, true);
        if (r != FileLockResult::Taken) return lockFailure(r, s->base);
        s->holding = true;
    }
    // Another program may have changed every file meanwhile.
    bool reloaded = lioReload(s->dataFile) == 0;
    for (int i = 0; i < s->keyCount && reloaded; ++i) reloaded = lioReload(s->indexFile[i]) == 0;
    if (!reloaded) {
        clearCurrent(*s);
        return fail<BtMessage::StoreLeftDamaged>(kBtError);
    }
    const std::int32_t r0 = s->currentRecord;
    if (r0 == 0) return kBtSuccess;
    std::uint8_t key[kKeyBufferSize];
    extractKey(*s, s->currentIndex, s->current.get(), key);
    const int file = currentIndexFile(*s);
    if (lioRead(s->dataFile, r0, s->current.get()) != 0 && nxFindRecord(file, key, r0) == r0) {
        std::uint8_t again[kKeyBufferSize];
        extractKey(*s, s->currentIndex, s->current.get(), again);
        if (std::memcmp(again, key, kKeyBufferSize) == 0) return kBtSuccess;
    }
    // The current record was deleted or its key changed: the record with
    // the smallest key not below the old one becomes current.
    clearCurrent(*s);
    std::uint8_t text[kKeyBufferSize];
    const std::int32_t b = nxFindGE(file, key, text);
    if (b <= 0) return fail<BtMessage::CurrentRecordGone>(b == 0 ? kBtFailure : kBtError);
    if (lioRead(s->dataFile, b, s->current.get()) == 0) return fail<BtMessage::ReadFailed>(kBtError);
    s->currentRecord = b;
    return fail<BtMessage::NextRecordCurrent>(kBtFailure);
}

int btClose(int store) {
    enter("btClose");
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    const bool closed = closeFiles(*s);
    freeSlot(*s);
    return closed ? kBtSuccess : fail<BtMessage::CloseFailure>(kBtError);
}

int btSync(int store) {
    enterKeep("btSync");
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    // A store opened to read, or one not changed since the last flush, is
    // not touched: flushChange writes only files with something pending.
    if (s->readOnly) return kBtSuccess;
    if (!flushChange(*s, false)) return fail<BtMessage::FlushFailure>(kBtError);
    return kBtSuccess;
}

int btCommit(int store) {
    enterKeep("btCommit");
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    if (s->readOnly) return kBtSuccess;
    if (!commitChanges(*s)) return fail<BtMessage::FlushFailure>(kBtError);
    return kBtSuccess;
}

int btSettle(int store) {
    enterKeep("btSettle");
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    if (s->readOnly) return kBtSuccess;
    if (!flushChange(*s, true)) return fail<BtMessage::FlushFailure>(kBtError);
    return kBtSuccess;
}

std::int32_t btCount(int store) {
    enterKeep("btSync");
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    const std::int32_t n = lioCount(s->indexFile[0]);
    for (int i = 1; i < s->keyCount; ++i)
        if (lioCount(s->indexFile[i]) != n) return fail<BtMessage::IndicesOutOfSync>(kBtError);
    if (n < 0 || lioCount(s->dataFile) != n + 1) return fail<BtMessage::DataFileOutOfSync>(kBtError);
    return n;
}

namespace {

// A failure puts back everything: the keys already inserted (with the
// sequence numbers they took) and the data record, which leaves the file
// again when it was new at its end. With room for nothing more (a full disk,
// a size limit) the store is then exactly as before, and the add fails
// with 0.
int addRecord(Store* s, int store, const void* record) {
    const std::int32_t remembered = s->currentRecord;
    bool appended = false;
    const std::int32_t r = lioAlloc(s->dataFile, &appended);
    if (r < 0) return fail<BtMessage::CannotAllocateRecord>(kBtFailure);
    if (r == 1) return fail<BtMessage::CannotAllocateRecord>(kBtError);  // the free list names HEADER
    if (lioWrite(s->dataFile, r, record) == 0) {
        const bool intact = lioUndoAlloc(s->dataFile, r, appended) == 0;
        return fail<BtMessage::DataWriteFailed>(intact ? kBtFailure : kBtError);
    }
    int order[kMaxKeys];
    const int count = processingOrder(*s, order);
    KeyLog inserted;
    std::uint8_t key[kKeyBufferSize];
    for (int n = 0; n < count; ++n) {
        const int i = order[n];
        extractKey(*s, i, record, key);
        const std::int32_t sequence = lastSequenceOf(s->indexFile[i]);
        if (nxInsert(s->indexFile[i], key, r) == r) {
            inserted.add(i, nxCurrentKey(s->indexFile[i]), sequence);
            continue;
        }
        bool intact = takeOut(*s, inserted, r);
        if (lioUndoAlloc(s->dataFile, r, appended) != 0) intact = false;
        btReposition(store, remembered);
        if (nxSequencesUsedUp(s->indexFile[i]))
            return fail<BtMessage::SequencesUsedUp>(kBtError, i);
        return fail<BtMessage::CannotInsertKey>(intact ? kBtFailure : kBtError, i);
    }
    copyToCurrent(*s, record);
    s->currentRecord = r;
    return kBtSuccess;
}

}  // namespace

int btAdd(int store, const void* record) {
    enter("btAdd");
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    if (!beginChange(*s)) return kBtError;
    return settleChange(*s, addRecord(s, store, record));
}

int btRead(int store, void* record) {
    enter("btRead");
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    const std::int32_t remembered = s->currentRecord;
    std::uint8_t key[kKeyBufferSize];
    extractKey(*s, s->currentIndex, record, key);
    const std::int32_t b = nxFind(currentIndexFile(*s), key);
    if (b == 0) {
        btReposition(store, remembered);
        return fail<BtMessage::KeyNotFound>(kBtFailure, reinterpret_cast<const char*>(key));
    }
    if (b < 0 || lioRead(s->dataFile, b, record) == 0) return fail<BtMessage::ReadFailed>(kBtError);
    copyToCurrent(*s, record);
    s->currentRecord = b;
    return kBtSuccess;
}

int btHasKey(int store, int keyNum, const void* record) {
    enter("btHasKey");
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    if (keyNum < 0 || keyNum >= s->keyCount) return fail<BtMessage::IndexNumberOutOfRange>(kBtFailure);
    std::uint8_t key[kKeyBufferSize];
    extractKey(*s, keyNum, record, key);
    // A search leaves its position in the index's state: the walk's
    // position there is put back (a search changes nothing else).
    NxState* state = lioIndexState(s->indexFile[keyNum]);
    if (state == nullptr) return fail<BtMessage::SearchFailed>(kBtError);
    const NxState walk = *state;
    const std::int32_t found = nxFind(s->indexFile[keyNum], key);
    *state = walk;
    return found > 0 ? kBtSuccess : found == 0 ? kBtFailure : fail<BtMessage::SearchFailed>(kBtError);
}

int btFind(int store, void* record) {
    enter("btFind");
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    std::uint8_t key[kKeyBufferSize];
    extractKey(*s, s->currentIndex, record, key);
    clearCurrent(*s);
    std::uint8_t text[kKeyBufferSize];
    const std::int32_t b = nxFindGE(currentIndexFile(*s), key, text);
    if (b == 0) return fail<BtMessage::SearchPartialFailed>(kBtFailure);
    if (b < 0 || lioRead(s->dataFile, b, record) == 0) return fail<BtMessage::ReadFailed>(kBtError);
    copyToCurrent(*s, record);
    s->currentRecord = b;
    return kBtSuccess;
}

int btStart(int store, void* record) {
    enter("btStart");
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    std::uint8_t text[kKeyBufferSize];
    const std::int32_t r = nxFirst(currentIndexFile(*s), text);
    cursorStatus = kBtAtFirst;
    return cursorRead(*s, r, record);
}

int btEnd(int store, void* record) {
    enter("btEnd");
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    std::uint8_t text[kKeyBufferSize];
    const std::int32_t r = nxLast(currentIndexFile(*s), text);
    cursorStatus = kBtEndReached;
    return cursorRead(*s, r, record);
}

int btNext(int store, void* record) {
    enter("btNext");
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    if (s->currentRecord == 0) return btStart(store, record);
    std::uint8_t text[kKeyBufferSize];
    const std::int32_t r = nxNext(currentIndexFile(*s), text);
    cursorStatus = r == s->currentRecord ? kBtEndReached : kBtMoved;
    return cursorRead(*s, r, record);
}

int btPrev(int store, void* record) {
    enter("btPrev");
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    if (s->currentRecord == 0) return btStart(store, record);
    std::uint8_t text[kKeyBufferSize];
    const std::int32_t r = nxPrev(currentIndexFile(*s), text);
    cursorStatus = r == s->currentRecord ? kBtAtFirst : kBtMoved;
    return cursorRead(*s, r, record);
}

int btSelect(int store, int keyNum) {
    enter("btSelect");
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    if (keyNum < 0 || keyNum >= s->keyCount)
        return fail<BtMessage::KeyOutOfRange>(kBtFailure, s->keyCount);
    s->currentIndex = keyNum;
    return btReposition(store, s->currentRecord);
}

int btStatus() { return cursorStatus; }

std::int32_t btCurrent(int store, void* record) {
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    if (s->currentRecord == 0) return 0;
    if (record != nullptr) std::memcpy(record, s->current.get(), static_cast<size_t>(s->dataSize));
    return s->currentRecord;
}

const char* btErrorText() { return errorText; }

std::int32_t btLocate(int store, int keyNum, const void* key, std::int32_t r) {
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    if (keyNum < 0 || keyNum >= s->keyCount) return fail<BtMessage::IndexNumberOutOfRange>(kBtFailure);
    const int file = s->indexFile[keyNum];
    return r == 0 ? nxFind(file, key) : nxFindRecord(file, key, r);
}

int btReposition(int store, std::int32_t r) {
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    if (r == 0) {
        clearCurrent(*s);
        return kBtFailure;
    }
    if (r != s->currentRecord) {
        if (lioRead(s->dataFile, r, s->current.get()) == 0) {
            clearCurrent(*s);
            return fail<BtMessage::CannotReadRecord>(kBtFailure, static_cast<long>(r));
        }
        s->currentRecord = r;
    }
    std::uint8_t key[kKeyBufferSize];
    extractKey(*s, s->currentIndex, s->current.get(), key);
    if (btLocate(store, s->currentIndex, key, r) != r) {
        clearCurrent(*s);
        return fail<BtMessage::KeyOfRecordMissing>(kBtError);
    }
    return kBtSuccess;
}
