// The store interface: create, open, close, flush, count, add, read, find,
// walk, select. Deleting and rewriting are in bt_change.cpp, index
// administration in bt_admin.cpp.
#include "store/bt.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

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
}

void enterKeep(const char* name) {
    std::snprintf(operationName, sizeof operationName, "%s", name);
}

int fail(int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    size_t used = 0;
    appendBounded(used, operationName);
    appendBounded(used, ": ");
    appendBounded(used, message);
    return code;
}

Store* checkHandle(int fd) {
    if (fd < 1 || fd > kStores) {
        fail(-1, "fd out of range (%d)", fd - 1);
        return nullptr;
    }
    if (!fsys[fd - 1].inUse) {
        fail(-1, "bad fd given (%d)", fd);
        return nullptr;
    }
    return &fsys[fd - 1];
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

}  // namespace btstore

using namespace btstore;

std::string btDataFileName(const std::string& base) { return base + ".dt"; }
std::string btIndexFileName(const std::string& base, int i) { return base + ".nx" + std::to_string(i); }
std::string btAsideFileName(const std::string& indexFile) { return indexFile + ".drop"; }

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
    if (r <= 0) return fail(0, "Search operation failed");
    if (lioRead(s.dataFile, r, record) == 0) return fail(-1, "read failed on record #%ld\n", static_cast<long>(r));
    copyToCurrent(s, record);
    s.currentRecord = r;
    return 1;
}

int currentIndexFile(const Store& s) { return s.indexFile[s.currentIndex]; }

// Closes every file of a store; a file that cannot be closed is discarded.
// Index files go first and the data file last, as in btSync. When an index
// file may not hold the last changes, the data file is dropped unflushed so
// that its dirty flag keeps the store from opening with a stale index; a
// broken slot does not count, its last flush reached the file whole.
bool closeFiles(Store& s) {
    bool ok = true;
    bool indexStale = false;
    for (int i = 0; i < s.keyCount; ++i) {
        const int file = s.indexFile[i];
        if (file < 0) continue;
        const bool flushedWhole = lioBroken(file);
        if (lioClose(file) != 0) {
            lioDiscard(file);
            ok = false;
            indexStale = indexStale || !flushedWhole;
        }
    }
    if (s.dataFile >= 0) {
        if (indexStale) {
            lioDiscard(s.dataFile);
        } else if (lioClose(s.dataFile) != 0) {
            lioDiscard(s.dataFile);
            ok = false;
        }
    }
    return ok;
}

void freeSlot(Store& s) {
    s.current.reset();
    s.inUse = false;
    s.currentRecord = 0;
    s.keyCount = 0;
    s.dataFile = -1;
}

// The HEADER record's key count and descriptors into the slot; a message
// when they cannot belong to this data file.
int readHeaderRecord(Store& s) {
    if (lioRead(s.dataFile, 1, s.current.get()) != s.dataSize)
        return fail(-1, "could not read header record (improper btCreate??" ")");
    HeaderRecord header;
    decodeHeaderRecord(s.current.get(), s.dataSize, header);
    int badKey = 0;
    switch (headerRecordProblem(header, s.dataSize, &badKey)) {
    case HeaderRecordProblem::KeyCount: return fail(-1, "bad number of indices in header (%d)", header.keyCount);
    case HeaderRecordProblem::KeyDescriptor: return fail(-1, "bad key descriptor for index %d in header", badKey);
    case HeaderRecordProblem::None: break;
    }
    for (int i = 0; i < header.keyCount; ++i) s.keys[i] = header.keys[i];
    s.keyCount = header.keyCount;
    return 1;
}

int openIndexFiles(Store& s) {
    char name[kNameSize];
    for (int i = 0; i < s.keyCount; ++i) {
        indexFileName(s, i, name);
        LioOpenFault why;
        const int file = lioOpen(name, &why);
        if (file < 0) {
            if (why == LioOpenFault::ShortHeader || why == LioOpenFault::BadHeader)
                return fail(-1, "bad header in index file %s", name);
            return fail(-1, "could not open index file %s", name);
        }
        s.indexFile[i] = file;
        if (lioFileType(file) != kIndexFile) return fail(-1, "bad header in index file %s", name);
        const int item = lioItemSize(file);
        const int length = s.keys[i].length;
        if (item != length + (lioDupFlag(file) == 1 ? kSuffixSize : 0))
            return fail(-1, "index file %s does not match its key", name);
    }
    return 1;
}

}  // namespace

int btCreate(const char* base, int dataSize, const std::int16_t* keys, int dupFlag) {
    enter("btCreate");
    int n = 0;
    while (keys != nullptr && n <= kMaxKeys && keys[2 * n] >= 0) ++n;
    if (n < 1 || n > kMaxKeys) {
        while (keys != nullptr && n < 0x7FFF && keys[2 * n] >= 0) ++n;
        return fail(-1, "bad number of indices (%d)", n);
    }
    if (dataSize < 2 + 4 * n) return fail(-1, "datasize too small. minSize==%d", 2 + 4 * n);
    if (dataSize > kMaxDataSize) return fail(-1, "datasize too large. maxSize==%d", kMaxDataSize);
    if (base == nullptr || std::strlen(base) > static_cast<size_t>(kBaseMax))
        return fail(-1, "base name too long (at most %d characters)", kBaseMax);
    for (int i = 0; i < n; ++i) {
        const int length = keys[2 * i + 1];
        if (length < 1 || length > kMaxKeyLength) return fail(-1, "bad keysize for index %d of %d", i, length);
        if (keys[2 * i] + length > dataSize) return fail(-1, "key %d lies beyond the record", i);
    }
    char names[1 + kMaxKeys][kNameSize];
    dataFileName(base, names[0]);
    if (lioCreate(names[0], dataSize, kDataFile, 0) != 0)
        return fail(0, "could not create %s (already exists?)", names[0]);
    int created = 1;
    for (int i = 0; i < n; ++i) {
        std::snprintf(names[1 + i], kNameSize, "%s", btIndexFileName(base, i).c_str());
        if (lioCreate(names[1 + i], keys[2 * i + 1], kIndexFile, dupFlag != 0 ? 1 : 0) != 0) {
            removeFiles(names, created);
            return fail(-1, "could not create index %s", names[1 + i]);
        }
        ++created;
    }
    const int df = lioOpen(names[0]);
    if (df < 0) {
        removeFiles(names, created);
        return fail(-1, "could not open data file for index data update");
    }
    const char* problem = nullptr;
    Store image{};
    image.dataFile = df;
    image.dataSize = dataSize;
    image.keyCount = n;
    for (int i = 0; i < n; ++i) image.keys[i] = {keys[2 * i], keys[2 * i + 1]};
    if (lioAlloc(df) != 1)
        problem = "could not allocate HEADER";
    else if (!writeHeaderRecord(image))
        problem = "Header write failed";
    else if (lioClose(df) != 0)
        problem = "could not close data file";
    if (problem != nullptr) {
        lioDiscard(df);
        removeFiles(names, created);
        return fail(-1, "%s", problem);
    }
    return 1;
}

int btOpen(const char* base) {
    enter("btOpen");
    if (base == nullptr || std::strlen(base) > static_cast<size_t>(kBaseMax))
        return fail(-1, "base name too long (at most %d characters)", kBaseMax);
    int slot = 0;
    while (slot < kStores && fsys[slot].inUse) ++slot;
    if (slot == kStores) return fail(0, "fsys[] full!");
    char name[kNameSize];
    dataFileName(base, name);
    LioOpenFault why;
    const int df = lioOpen(name, &why);
    if (df < 0) {
        if (why == LioOpenFault::ShortHeader) return fail(-1, "data file shorter than its header (%s)", name);
        if (why == LioOpenFault::BadHeader) return fail(-1, "bad header in data file (%s)", name);
        return fail(0, "could not open data file (%s)", name);
    }
    Store& s = fsys[slot];
    std::snprintf(s.base, sizeof s.base, "%s", base);
    s.dataFile = df;
    s.keyCount = 0;
    for (int& file : s.indexFile) file = -1;
    s.dataSize = lioRecordLength(df);
    int rc = 1;
    if (s.dataSize == -1) {
        rc = fail(-1, "could not read datasize");
    } else if (lioFileType(df) != kDataFile || lioRecordsInUse(df) < 1 || lioFirstFree(df) == 1) {
        rc = fail(-1, "bad header in data file (%s)", name);
    } else {
        s.current.reset(new (std::nothrow) std::uint8_t[static_cast<size_t>(s.dataSize)]());
        if (!s.current) rc = fail(-1, "out of memory");
    }
    if (rc == 1) rc = readHeaderRecord(s);
    if (rc == 1) rc = openIndexFiles(s);
    if (rc != 1) {
        closeFiles(s);
        freeSlot(s);
        return rc;
    }
    s.currentIndex = 0;
    s.inUse = true;
    clearCurrent(s);
    return slot + 1;
}

int btClose(int fd) {
    enter("btClose");
    Store* s = checkHandle(fd);
    if (s == nullptr) return -1;
    const bool closed = closeFiles(*s);
    freeSlot(*s);
    return closed ? 1 : fail(-1, "close failure");
}

int btSync(int fd) {
    enterKeep("btSync");
    Store* s = checkHandle(fd);
    if (s == nullptr) return -1;
    // Every change writes the data file, so it is dirty on disk from the
    // change's first write. Flushing it last keeps it dirty until every index
    // file holds the change: a crash between two flushes leaves a store that
    // refuses to open (and can be repaired), never clean files out of step.
    for (int i = 0; i < s->keyCount; ++i)
        if (lioFlush(s->indexFile[i]) != 0) return fail(-1, "flush failure");
    if (lioFlush(s->dataFile) != 0) return fail(-1, "flush failure");
    return 1;
}

std::int32_t btCount(int fd) {
    enterKeep("btSync");
    Store* s = checkHandle(fd);
    if (s == nullptr) return -1;
    const std::int32_t n = lioCount(s->indexFile[0]);
    for (int i = 1; i < s->keyCount; ++i)
        if (lioCount(s->indexFile[i]) != n) return fail(-1, "Indices out of sync");
    if (n < 0 || lioCount(s->dataFile) != n + 1) return fail(-1, "Data file out of sync");
    return n;
}

int btAdd(int fd, const void* record) {
    enter("btAdd");
    Store* s = checkHandle(fd);
    if (s == nullptr) return -1;
    const std::int32_t remembered = s->currentRecord;
    const std::int32_t r = lioAlloc(s->dataFile);
    if (r < 0) return fail(0, "could not allocate data record");
    if (r == 1) return fail(-1, "could not allocate data record");  // the free list names HEADER
    if (lioWrite(s->dataFile, r, record) == 0) {
        lioFree(s->dataFile, r);
        return fail(-1, "data write failed");
    }
    int order[kMaxKeys];
    const int count = processingOrder(*s, order);
    std::uint8_t stored[kMaxKeys][kKeyBufferSize];
    std::uint8_t key[kKeyBufferSize];
    for (int n = 0; n < count; ++n) {
        const int i = order[n];
        extractKey(*s, i, record, key);
        if (lioInsert(s->indexFile[i], key, r) == r) {
            std::memcpy(stored[n], lioCurrentKey(s->indexFile[i]), kKeyBufferSize);
            continue;
        }
        bool intact = true;
        for (int m = n - 1; m >= 0; --m)
            if (lioDeleteStored(s->indexFile[order[m]], stored[m]) != r) intact = false;
        if (lioFree(s->dataFile, r) != 0) intact = false;
        btReposition(fd, remembered);
        return fail(intact ? 0 : -1, "could not insert key #%d", i);
    }
    copyToCurrent(*s, record);
    s->currentRecord = r;
    return 1;
}

int btRead(int fd, void* record) {
    enter("btRead");
    Store* s = checkHandle(fd);
    if (s == nullptr) return -1;
    const std::int32_t remembered = s->currentRecord;
    std::uint8_t key[kKeyBufferSize];
    extractKey(*s, s->currentIndex, record, key);
    const std::int32_t b = lioFind(currentIndexFile(*s), key);
    if (b == 0) {
        btReposition(fd, remembered);
        return fail(0, "key '%s' not found.", reinterpret_cast<const char*>(key));
    }
    if (b < 0 || lioRead(s->dataFile, b, record) == 0) return fail(-1, "lioRead failed");
    copyToCurrent(*s, record);
    s->currentRecord = b;
    return 1;
}

int btFind(int fd, void* record) {
    enter("btFind");
    Store* s = checkHandle(fd);
    if (s == nullptr) return -1;
    std::uint8_t key[kKeyBufferSize];
    extractKey(*s, s->currentIndex, record, key);
    clearCurrent(*s);
    std::uint8_t text[kKeyBufferSize];
    const std::int32_t b = lioFindGE(currentIndexFile(*s), key, text);
    if (b == 0) return fail(0, "Search partial failed (??" ")");
    if (b < 0 || lioRead(s->dataFile, b, record) == 0) return fail(-1, "lioRead failed");
    copyToCurrent(*s, record);
    s->currentRecord = b;
    return 1;
}

int btStart(int fd, void* record) {
    enter("btStart");
    Store* s = checkHandle(fd);
    if (s == nullptr) return -1;
    std::uint8_t text[kKeyBufferSize];
    const std::int32_t r = lioFirst(currentIndexFile(*s), text);
    cursorStatus = kBtAtFirst;
    return cursorRead(*s, r, record);
}

int btEnd(int fd, void* record) {
    enter("btEnd");
    Store* s = checkHandle(fd);
    if (s == nullptr) return -1;
    std::uint8_t text[kKeyBufferSize];
    const std::int32_t r = lioLast(currentIndexFile(*s), text);
    cursorStatus = kBtEndReached;
    return cursorRead(*s, r, record);
}

int btNext(int fd, void* record) {
    enter("btNext");
    Store* s = checkHandle(fd);
    if (s == nullptr) return -1;
    if (s->currentRecord == 0) return btStart(fd, record);
    std::uint8_t text[kKeyBufferSize];
    const std::int32_t r = lioNext(currentIndexFile(*s), text);
    cursorStatus = r == s->currentRecord ? kBtEndReached : kBtMoved;
    return cursorRead(*s, r, record);
}

int btPrev(int fd, void* record) {
    enter("btPrev");
    Store* s = checkHandle(fd);
    if (s == nullptr) return -1;
    if (s->currentRecord == 0) return btStart(fd, record);
    std::uint8_t text[kKeyBufferSize];
    const std::int32_t r = lioPrev(currentIndexFile(*s), text);
    cursorStatus = r == s->currentRecord ? kBtAtFirst : kBtMoved;
    return cursorRead(*s, r, record);
}

int btSelect(int fd, int keyNum) {
    enter("btSelect");
    Store* s = checkHandle(fd);
    if (s == nullptr) return -1;
    if (keyNum < 0 || keyNum >= s->keyCount)
        return fail(0, "key given is out of range (0 <= keyNum < %d", s->keyCount);
    s->currentIndex = keyNum;
    return btReposition(fd, s->currentRecord);
}

int btStatus() { return cursorStatus; }

std::int32_t btCurrent(int fd, void* record) {
    Store* s = checkHandle(fd);
    if (s == nullptr) return -1;
    if (s->currentRecord == 0) return 0;
    if (record != nullptr) std::memcpy(record, s->current.get(), static_cast<size_t>(s->dataSize));
    return s->currentRecord;
}

const char* btErrorText() { return errorText; }

std::int32_t btLocate(int fd, int keyNum, const void* key, std::int32_t r) {
    Store* s = checkHandle(fd);
    if (s == nullptr) return -1;
    if (keyNum < 0 || keyNum >= s->keyCount) return fail(0, "index number is out of range");
    const int file = s->indexFile[keyNum];
    return r == 0 ? lioFind(file, key) : lioFindRecord(file, key, r);
}

int btReposition(int fd, std::int32_t r) {
    Store* s = checkHandle(fd);
    if (s == nullptr) return -1;
    if (r == 0) {
        clearCurrent(*s);
        return 0;
    }
    if (r != s->currentRecord) {
        if (lioRead(s->dataFile, r, s->current.get()) == 0) {
            clearCurrent(*s);
            return fail(0, "Could not read record #%ld", static_cast<long>(r));
        }
        s->currentRecord = r;
    }
    std::uint8_t key[kKeyBufferSize];
    extractKey(*s, s->currentIndex, s->current.get(), key);
    if (btLocate(fd, s->currentIndex, key, r) != r) {
        clearCurrent(*s);
        return fail(-1, "Could not find key for data record");
    }
    return 1;
}
