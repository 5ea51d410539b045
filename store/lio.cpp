#include "store/lio.h"

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstring>

#include "store/fileops.h"
#include "store/index.h"

using namespace storefmt;

namespace {

struct Slot {
    bool open;             // the slot holds a file
    bool writable;         // opened for reading and writing
    int handle;            // operating-system handle, kept from open to close
    int itemSize;
    int fileType;
    int recordLength;
    bool written;          // a record was written since the open or the last flush
    bool dirtyDurable;     // the dirty mark of this change was synced
    // Bytes were written since the file's last sync; with `written` clear
    // these can only be a clean header.
    bool unsynced;
    int changedPages;      // cached pages of this file not yet written back
    std::uint8_t header[kHeaderSize];  // the header as last read or written
    std::int32_t inUse;    // records handed out and not released
    std::int32_t firstFree;
    std::int32_t extent;   // records the file holds, on disk or handed out
    std::int64_t diskSize; // the file's length in bytes as this layer left it
    NxState index;
    int dupFlag;
    char name[kFileNameSize];  // the path given to lioOpen
    // Invariant 9: a read-only view of the file's first viewLength bytes
    // (nullptr: none).
    const std::uint8_t* view;
    std::int64_t viewLength;
    int viewMisses;        // reads behind the view since it was made
    int readsWithout;      // reads with readAt since the last try for a view
};

struct Page {
    int file = -1;              // file number; -1 when empty
    std::int32_t record = 0;    // 0 = empty page
    bool changed = false;
    // The index layer found the node's keys in ascending order; cleared
    // whenever the content is read in or handed out to be written.
    bool ordered = false;
    std::uint16_t stamp = 0;    // use clock at the last use; 0 when empty
    std::uint8_t content[kMaxRecordLength];
};

Slot slots[kLioFiles];
Page pages[kLioPages];
std::uint16_t useClock = 1;
bool allocSignal = false;
bool noRoom = false;  // a write failed for want of room since lioClearNoRoom

// Data records are read into, and free images built in, these buffers.
std::uint8_t recordScratch[kMaxDataSize];

Slot* usable(int file) {
    if (file < 0 || file >= kLioFiles) return nullptr;
    Slot& s = slots[file];
    return s.open ? &s : nullptr;
}

std::int64_t recordOffset(const Slot& s, std::int32_t n) {
    return kHeaderSize + static_cast<std::int64_t>(n - 1) * s.recordLength;
}

// Copies a NUL-terminated text of at most 64 characters into a 65-byte field.
void copyName(char* field, const char* text) {
    const size_t n = strnlen(text, kFileNameSize - 1);
    std::memcpy(field, text, n);
    field[n] = '\0';
}

void clearSlot(Slot& s) { std::memset(&s, 0, sizeof s); s.handle = -1; }

// ---- views (invariant 9) ---------------------------------------------------

void dropView(Slot& s) {
    if (s.view != nullptr) endView(s.view, s.viewLength);
    s.view = nullptr;
    s.viewLength = 0;
    s.viewMisses = 0;
}

// A view of the file's `size` bytes, where the table offers one.
void makeView(Slot& s, std::int64_t size) {
    dropView(s);
    const FileOps& ops = fileOps();
    if (ops.map == nullptr || size <= kHeaderSize) return;
    s.view = static_cast<const std::uint8_t*>(ops.map(s.handle, size));
    if (s.view != nullptr) s.viewLength = size;
}

// A file gets its view after this many reads: making a view and the first
// touch of each of its pages cost more than reading a few records, so a
// process that reads little (a lookup) keeps to readAt, and one that walks
// or browses reads from the view.
constexpr int kReadsBeforeView = 4096;
// After this many reads behind the view (the file grew) the view follows
// the file's size; one read behind it costs less than a new view.
constexpr int kMissesBeforeRemap = 8;

// Reads count bytes at offset through the view where it covers them, else
// with readAt.
bool readRecordBytes(Slot& s, void* buffer, long count, std::int64_t offset) {
    if (s.view == nullptr && ++s.readsWithout >= kReadsBeforeView) {
        s.readsWithout = 0;
        makeView(s, fileOps().size(s.handle));
    } else if (s.view != nullptr && offset + count > s.viewLength && ++s.viewMisses >= kMissesBeforeRemap) {
        makeView(s, fileOps().size(s.handle));
    }
    if (s.view != nullptr && offset + count <= s.viewLength) {
        if (copyFromView(buffer, s.view + offset, count)) return true;
        dropView(s);  // the file was cut short under the view
    }
    return fileOps().readAt(s.handle, buffer, count, offset) == count;
}

// One positioned write, all of it or a failure; a failure for want of room
// is noted (lioNoRoom).
bool writeWhole(int handle, const void* bytes, long count, std::int64_t offset) {
    if (fileOps().writeAt(handle, bytes, count, offset) == count) return true;
    if (fileWriteFoundNoRoom(errno)) noRoom = true;
    return false;
}

bool writeHeaderAt0(int handle, const std::uint8_t* bytes) { return writeWhole(handle, bytes, kHeaderSize, 0); }

// Every byte written to the file so far is on the disk.
bool syncFile(Slot& s) {
    if (fileOps().sync(s.handle) != 0) return false;
    s.unsynced = false;
    return true;
}

// Invariant 10: a write that failed while it made the file longer is cut
// off again, so the file keeps the length it had: a full disk or a size
// limit leaves no part of a record behind the last whole one. A view of the
// file is given up with the bytes it may cover.
void cutBack(Slot& s) {
    dropView(s);
    fileOps().truncate(s.handle, s.diskSize);
}

// Invariant 1: the header is marked dirty before the first record write.
// The mark is the header as on disk with the flag set.
bool markDirty(Slot& s) {
    if (s.written) return true;
    if (!s.writable) return false;
    std::uint8_t header[kHeaderSize];
    std::memcpy(header, s.header, kHeaderSize);
    putLe16(header + kHdrDirty, 1);
    s.unsynced = true;
    if (!writeHeaderAt0(s.handle, header)) return false;
    std::memcpy(s.header, header, kHeaderSize);
    s.written = true;
    s.dirtyDurable = false;
    return true;
}

// The header of a flush: the slot's path and counters, the flag cleared.
void cleanHeader(const Slot& s, std::uint8_t* header) {
    std::memcpy(header, s.header, kHeaderSize);
    std::memset(header + kHdrFileName, 0, kFileNameSize);
    std::memcpy(header + kHdrFileName, s.name, std::strlen(s.name));
    putLe32(header + kHdrFirstFree, s.firstFree);
    putLe32(header + kHdrInUse, s.inUse);
    putLe32(header + kHdrKeyCount, s.index.keyCount);
    putLe32(header + kHdrRoot, s.index.root);
    putLe32(header + kHdrLastSequence, s.index.lastSequence);
    putLe16(header + kHdrDirty, 0);
}

bool writeCleanHeader(Slot& s) {
    std::uint8_t header[kHeaderSize];
    cleanHeader(s, header);
    s.unsynced = true;
    if (!writeHeaderAt0(s.handle, header)) return false;
    std::memcpy(s.header, header, kHeaderSize);
    s.written = false;
    s.dirtyDurable = false;
    return true;
}

bool isFreeImage(const std::uint8_t* bytes, int length) {
    for (int i = 4; i < length; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// ---- page cache ------------------------------------------------------------

// Invariant 5: stamps stay below the clock. Before the clock would pass
// 65535 the used pages are renumbered 1..m in their order of use.
void touchPage(Page& page) {
    page.stamp = useClock;
    if (useClock != 0xFFFF) {
        ++useClock;
        return;
    }
    Page* order[kLioPages];
    int used = 0;
    for (Page& p : pages)
        if (p.record != 0) order[used++] = &p;
    for (int i = 1; i < used; ++i)  // insertion sort by stamp
        for (int j = i; j > 0 && order[j - 1]->stamp > order[j]->stamp; --j) std::swap(order[j - 1], order[j]);
    for (int i = 0; i < used; ++i) order[i]->stamp = static_cast<std::uint16_t>(i + 1);
    useClock = static_cast<std::uint16_t>(used + 1);
}

void setChanged(Page& page, bool changed) {
    if (page.changed == changed) return;
    page.changed = changed;
    slots[page.file].changedPages += changed ? 1 : -1;
}

// Empties page i and moves it behind the used pages (invariant 5).
void dropPage(int i) {
    if (pages[i].record != 0) setChanged(pages[i], false);
    Page emptied = pages[i];
    for (int j = i; j + 1 < kLioPages; ++j) pages[j] = pages[j + 1];
    emptied.file = -1;
    emptied.record = 0;
    emptied.changed = false;
    emptied.ordered = false;
    emptied.stamp = 0;
    pages[kLioPages - 1] = emptied;
}

// Empties every page of the file in one pass, keeping the order of the
// others (invariant 5).
void dropPagesOf(int file) {
    int kept = 0;
    for (int i = 0; i < kLioPages && pages[i].record != 0; ++i) {
        if (pages[i].file == file) {
            setChanged(pages[i], false);
            continue;
        }
        if (kept != i) std::memcpy(&pages[kept], &pages[i], sizeof(Page));
        ++kept;
    }
    for (int i = kept; i < kLioPages && (pages[i].record != 0 || pages[i].stamp != 0); ++i) {
        pages[i].file = -1;
        pages[i].record = 0;
        pages[i].changed = false;
        pages[i].ordered = false;
        pages[i].stamp = 0;
    }
}

// The page last found: a walk asks for the same leaf many times in a row.
int lastHit = 0;

// The page holding (file, n), or -1. Used pages come first (invariant 5).
int findPage(int file, std::int32_t n) {
    const Page& memo = pages[lastHit];
    if (memo.record != 0 && memo.record == n && memo.file == file) return lastHit;
    for (int i = 0; i < kLioPages && pages[i].record != 0; ++i)
        if (pages[i].record == n && pages[i].file == file) return lastHit = i;
    return -1;
}

// The first empty page, or else the least recently used one.
int victimPage() {
    int victim = 0;
    for (int i = 0; i < kLioPages; ++i) {
        if (pages[i].record == 0) return i;
        if (pages[i].stamp < pages[victim].stamp) victim = i;
    }
    return victim;
}

// The page holding (file, n), or -1 with `victim` set for it.
int lookupPage(int file, std::int32_t n, int* victim) {
    const int hit = findPage(file, n);
    *victim = hit < 0 ? victimPage() : -1;
    return hit;
}

// Writes back a changed victim; on failure the page stays as it was.
bool writeBack(Page& page) {
    if (!page.changed) return true;
    if (lioWrite(page.file, page.record, page.content) == 0) return false;
    setChanged(page, false);
    return true;
}

// Writes back the changed pages of one file; they stay in the cache.
bool writeBackFile(int file) {
    for (Page& page : pages) {
        if (page.record == 0) break;
        if (page.file == file && !writeBack(page)) return false;
    }
    return true;
}

Slot* indexSlot(int file) {
    Slot* s = usable(file);
    return s != nullptr && s->fileType == kIndexFile ? s : nullptr;
}

}  // namespace

// ---- header coding ---------------------------------------------------------

void lioDecodeHeader(const std::uint8_t* bytes, LioHeader* h) {
    std::memcpy(h->fileName, bytes + kHdrFileName, kFileNameSize);
    h->fileName[kFileNameSize - 1] = '\0';
    h->version = getLe16s(bytes + kHdrVersion);
    h->fileType = getLe16s(bytes + kHdrFileType);
    h->itemSize = getLe16s(bytes + kHdrItemSize);
    h->firstFree = getLe32(bytes + kHdrFirstFree);
    h->recordLength = getLe16s(bytes + kHdrRecordLength);
    h->root = getLe32(bytes + kHdrRoot);
    h->keyCount = getLe32(bytes + kHdrKeyCount);
    h->inUse = getLe32(bytes + kHdrInUse);
    h->dirty = getLe16s(bytes + kHdrDirty);
    h->dupFlag = getLe16s(bytes + kHdrDupFlag);
    h->lastSequence = getLe32(bytes + kHdrLastSequence);
}

void lioEncodeHeader(const LioHeader& h, std::uint8_t* bytes) {
    std::memset(bytes, 0, kHeaderSize);
    copyName(reinterpret_cast<char*>(bytes + kHdrFileName), h.fileName);
    putLe16(bytes + kHdrVersion, h.version);
    putLe16(bytes + kHdrFileType, h.fileType);
    putLe16(bytes + kHdrItemSize, h.itemSize);
    putLe32(bytes + kHdrFirstFree, h.firstFree);
    putLe16(bytes + kHdrRecordLength, h.recordLength);
    putLe32(bytes + kHdrRoot, h.root);
    putLe32(bytes + kHdrKeyCount, h.keyCount);
    putLe32(bytes + kHdrInUse, h.inUse);
    putLe16(bytes + kHdrDirty, h.dirty);
    putLe16(bytes + kHdrDupFlag, h.dupFlag);
    putLe32(bytes + kHdrLastSequence, h.lastSequence);
}

const char* lioHeaderProblem(const LioHeader& h) {
    auto outOfRange = [](std::int32_t v) { return v < 0 || v > kMaxRecordNumber; };
    if (h.fileType == kDataFile) {
        if (h.itemSize < 1) return "bad item size";
        if (h.recordLength != h.itemSize) return "record length does not match the item size";
    } else if (h.fileType == kIndexFile) {
        if (h.dupFlag != 0 && h.dupFlag != 1) return "bad duplicates flag";
        if (h.itemSize < 1 + kSuffixSize * h.dupFlag || h.itemSize > kMaxItemSize) return "bad item size";
        if (h.recordLength != nodeRecordLength(h.itemSize))
            return "record length does not match the item size";
        if (outOfRange(h.root) || h.keyCount < 0) return "bad root or key count";
        if ((h.root == 0) != (h.keyCount == 0)) return "root and key count disagree";
    } else {
        return "unknown file type";
    }
    if (outOfRange(h.firstFree) || outOfRange(h.inUse)) return "bad free list or record count";
    return nullptr;
}

// ---- files -----------------------------------------------------------------

namespace {

// The item size a new file of this shape stores, or -1 when it is out of
// range.
int newItemSize(const char* path, int itemSize, int fileType, int dupFlag) {
    if (path == nullptr || std::strlen(path) > static_cast<size_t>(kLioPathMax)) return -1;
    if (fileType != kDataFile && fileType != kIndexFile) return -1;
    const bool suffixed = fileType == kIndexFile && dupFlag != 0;
    if (suffixed && itemSize > kMaxDupKeyLength) return -1;
    if (itemSize < 1) return -1;
    const int item = suffixed ? itemSize + kSuffixSize : itemSize;
    if (fileType == kIndexFile && item > kMaxItemSize) return -1;
    if (fileType == kDataFile && item > kMaxDataSize) return -1;
    return item;
}

// The header of a new file, synced: true, or false.
bool writeNewHeader(int handle, const char* path, int item, int fileType, int dupFlag) {
    const FileOps& ops = fileOps();
    const int dup = dupFlag != 0 ? 1 : 0;
    LioHeader h{};
    copyName(h.fileName, path);
    h.version = kFormatVersion;
    h.fileType = fileType;
    h.itemSize = item;
    h.dupFlag = dup;
    h.recordLength = fileType == kDataFile ? item : nodeRecordLength(item);
    std::uint8_t bytes[kHeaderSize];
    lioEncodeHeader(h, bytes);
    bool written = ops.writeAt(handle, bytes, kHeaderSize, 0) == kHeaderSize;
    if (!written && fileWriteFoundNoRoom(errno)) noRoom = true;
    return written && ops.sync(handle) == 0;
}

}  // namespace

int lioFormat(int handle, const char* path, int itemSize, int fileType, int dupFlag) {
    const int item = newItemSize(path, itemSize, fileType, dupFlag);
    return item > 0 && writeNewHeader(handle, path, item, fileType, dupFlag) ? 0 : -1;
}

int lioCreate(const char* path, int itemSize, int fileType, int dupFlag) {
    const int item = newItemSize(path, itemSize, fileType, dupFlag);
    if (item < 0) return -1;
    const int dup = dupFlag != 0 ? 1 : 0;

    const FileOps& ops = fileOps();
    const int probe = ops.open(path, false);
    if (probe >= 0) {
        ops.close(probe);
        return -1;  // an existing file is never touched
    }
    int handle = ops.create(path, false);
    if (handle < 0) return -1;
    if (ops.close(handle) != 0 || (handle = ops.open(path, true)) < 0) {
        ops.remove(path);
        return -1;
    }
    // The header is on the disk before the directory entry is (the caller
    // syncs the directory).
    const bool written = writeNewHeader(handle, path, item, fileType, dup);
    if (ops.close(handle) != 0 || !written) {
        ops.remove(path);
        return -1;
    }
    return 0;
}

int lioOpen(const char* path, LioOpenFault* fault, bool writable) {
    LioOpenFault ignored;
    LioOpenFault& why = fault != nullptr ? *fault : ignored;
    why = LioOpenFault::None;
    if (path == nullptr || std::strlen(path) > static_cast<size_t>(kLioPathMax)) {
        why = LioOpenFault::PathTooLong;
        return -1;
    }
    int file = 0;
    while (file < kLioFiles && slots[file].open) ++file;
    if (file == kLioFiles) {
        why = LioOpenFault::TableFull;
        return -1;
    }
    const FileOps& ops = fileOps();
    const int handle = ops.open(path, writable);
    if (handle < 0) {
        why = LioOpenFault::CannotOpen;
        return -1;
    }
    std::uint8_t bytes[kHeaderSize];
    LioHeader h;
    std::int64_t size = -1;
    if (ops.readAt(handle, bytes, kHeaderSize, 0) != kHeaderSize) {
        why = LioOpenFault::ShortHeader;
    } else if (lioDecodeHeader(bytes, &h), h.dirty != 0) {
        why = LioOpenFault::Dirty;
    } else if (lioHeaderProblem(h) != nullptr) {
        why = LioOpenFault::BadHeader;
    } else if ((size = ops.size(handle)) < kHeaderSize) {
        why = LioOpenFault::CannotOpen;
    }
    if (why != LioOpenFault::None) {
        ops.close(handle);
        return -1;
    }
    Slot& s = slots[file];
    clearSlot(s);
    s.open = true;
    s.writable = writable;
    s.handle = handle;
    std::memcpy(s.header, bytes, kHeaderSize);
    s.itemSize = h.itemSize;
    s.fileType = h.fileType;
    s.recordLength = h.recordLength;
    s.inUse = h.inUse;
    s.firstFree = h.firstFree;
    s.extent = static_cast<std::int32_t>(
        std::min<std::int64_t>((size - kHeaderSize) / h.recordLength, kMaxRecordNumber));
    s.diskSize = size;
    s.dupFlag = h.fileType == kIndexFile ? h.dupFlag : 0;
    s.index.root = h.fileType == kIndexFile ? h.root : 0;
    s.index.keyCount = h.fileType == kIndexFile ? h.keyCount : 0;
    s.index.lastSequence = h.lastSequence;
    copyName(s.name, path);
    return file;
}

bool lioPending(int file) {
    const Slot* s = usable(file);
    return s != nullptr && (s->written || s->changedPages > 0);
}

int lioMarkDirty(int file, bool durable) {
    Slot* s = usable(file);
    if (s == nullptr || !markDirty(*s)) return -1;
    if (!durable || s->dirtyDurable) return 0;
    if (!syncFile(*s)) return -1;
    s->dirtyDurable = true;
    return 0;
}

int lioSyncWrites(int file) {
    Slot* s = usable(file);
    if (s == nullptr) return -1;
    return !s->unsynced || syncFile(*s) ? 0 : -1;
}

// Invariant 8: a file that was not written since the last flush is not
// touched at all: no header write, no sync.
int lioFlush(int file) {
    Slot* s = usable(file);
    if (s == nullptr) return -1;
    if (!lioPending(file) && !s->unsynced) return 0;
    if (lioPending(file) && (!writeBackFile(file) || !writeCleanHeader(*s))) return -1;
    return syncFile(*s) ? 0 : -1;
}

int lioFlushGroup(const int* files, int count, int guard, bool syncGuard) {
    Slot* g = usable(guard);
    if (g == nullptr) return -1;
    int handles[kLioFiles];
    Slot* synced[kLioFiles];
    int n = 0;
    for (int i = 0; i < count; ++i) {
        Slot* s = usable(files[i]);
        if (s == nullptr) return -1;
        if (!lioPending(files[i])) continue;
        if (!writeBackFile(files[i]) || !writeCleanHeader(*s)) return -1;
        synced[n] = s;
        handles[n++] = s->handle;
    }
    const bool guardWritten = g->written;
    // A guard whose writes an earlier lioSyncWrites covered is left out.
    if (guardWritten && g->unsynced) {
        synced[n] = g;
        handles[n++] = g->handle;
    }
    if (n > 0 && fileOps().syncAll(handles, n) != 0) return -1;
    for (int i = 0; i < n; ++i) synced[i]->unsynced = false;
    if (guardWritten && !writeCleanHeader(*g)) return -1;
    // A clean header left unsynced by an earlier flush is synced by this
    // one when asked (a close): the store then opens after any cut.
    if (!syncGuard || !g->unsynced) return 0;
    return syncFile(*g) ? 0 : -1;
}

int lioClose(int file) {
    if (file < 0 || file >= kLioFiles || !slots[file].open) return -1;
    Slot& s = slots[file];
    if (lioFlush(file) != 0) return -1;
    dropPagesOf(file);
    dropView(s);
    const int rc = fileOps().close(s.handle);
    clearSlot(s);
    return rc == 0 ? 0 : -1;
}

int lioDiscard(int file) {
    if (file < 0 || file >= kLioFiles || !slots[file].open) return -1;
    Slot& s = slots[file];
    dropPagesOf(file);
    dropView(s);
    if (s.handle >= 0) fileOps().close(s.handle);
    clearSlot(s);
    return 0;
}

int lioHandle(int file) {
    const Slot* s = usable(file);
    return s != nullptr ? s->handle : -1;
}

int lioReload(int file) {
    Slot* s = usable(file);
    if (s == nullptr || s->writable) return -1;
    dropPagesOf(file);
    std::uint8_t bytes[kHeaderSize];
    const FileOps& ops = fileOps();
    if (ops.readAt(s->handle, bytes, kHeaderSize, 0) != kHeaderSize) return -1;
    LioHeader h;
    lioDecodeHeader(bytes, &h);
    const std::int64_t size = ops.size(s->handle);
    if (h.dirty != 0 || lioHeaderProblem(h) != nullptr || h.fileType != s->fileType || h.itemSize != s->itemSize ||
        h.recordLength != s->recordLength || size < kHeaderSize)
        return -1;
    std::memcpy(s->header, bytes, kHeaderSize);
    s->inUse = h.inUse;
    s->firstFree = h.firstFree;
    s->extent = static_cast<std::int32_t>(
        std::min<std::int64_t>((size - kHeaderSize) / h.recordLength, kMaxRecordNumber));
    s->diskSize = size;
    s->dupFlag = h.fileType == kIndexFile ? h.dupFlag : 0;
    s->index.root = h.fileType == kIndexFile ? h.root : 0;
    s->index.keyCount = h.fileType == kIndexFile ? h.keyCount : 0;
    s->index.lastSequence = h.lastSequence;
    s->index.depth = 0;
    if (s->view != nullptr && size != s->viewLength) makeView(*s, size);
    return 0;
}

int lioRead(int file, std::int32_t n, void* buffer) {
    Slot* s = usable(file);
    if (s == nullptr || n < 1) return 0;
    return readRecordBytes(*s, buffer, s->recordLength, recordOffset(*s, n)) ? s->recordLength : 0;
}

int lioWrite(int file, std::int32_t n, const void* buffer) {
    Slot* s = usable(file);
    if (s == nullptr || n < 1 || n > kMaxRecordNumber) return 0;
    if (!markDirty(*s)) return 0;
    const std::int64_t end = recordOffset(*s, n) + s->recordLength;
    s->unsynced = true;
    if (!writeWhole(s->handle, buffer, s->recordLength, recordOffset(*s, n))) {
        if (end > s->diskSize) cutBack(*s);
        return 0;
    }
    s->extent = std::max(s->extent, n);
    s->diskSize = std::max(s->diskSize, end);
    return s->recordLength;
}

std::int32_t lioAlloc(int file, bool* appended) {
    Slot* s = usable(file);
    if (appended != nullptr) *appended = false;
    if (s == nullptr || !s->writable) return -1;
    allocSignal = true;
    if (s->firstFree == 0) {
        // Invariant 2: with no free record every record of the file is in
        // use. A header that counts fewer lies about records it would hand
        // out twice; one that counts more would have the next record written
        // far behind the end of the file.
        if (s->inUse != s->extent || s->inUse >= kMaxRecordNumber) return -1;
        const std::int32_t n = s->inUse + 1;
        // Invariant 11: an index node reaches the disk long after this, when
        // its page is written back; its room is taken now, while the
        // change can still be put back.
        if (s->fileType == kIndexFile) {
            std::memset(recordScratch, 0, static_cast<size_t>(s->recordLength));
            if (lioWrite(file, n, recordScratch) == 0) return -1;
        }
        s->inUse = n;
        s->extent = std::max(s->extent, n);
        if (appended != nullptr) *appended = true;
        return n;
    }
    const std::int32_t head = s->firstFree;
    if (head < 1 || head > s->extent || s->inUse >= s->extent) return -1;
    const std::uint8_t* bytes;
    if (s->fileType == kDataFile) {
        if (lioRead(file, head, recordScratch) == 0) return -1;
        bytes = recordScratch;
    } else {
        bytes = lioGetPage(file, head);
        if (bytes == nullptr) return -1;
    }
    const std::int32_t next = getLe32(bytes);
    if (!isFreeImage(bytes, s->recordLength) || next < 0 || next > s->extent || next == head) return -1;
    s->firstFree = next;
    ++s->inUse;
    return head;
}

int lioUndoAlloc(int file, std::int32_t n, bool appended) {
    if (!appended) return lioFree(file, n);
    Slot* s = usable(file);
    if (s == nullptr || n != s->extent || n != s->inUse || s->firstFree != 0) return -1;
    const int cached = findPage(file, n);
    if (cached >= 0) dropPage(cached);
    const std::int64_t start = recordOffset(*s, n);
    if (s->diskSize > start) {
        dropView(*s);
        if (fileOps().truncate(s->handle, start) != 0) {
            // The record stays in the file, as a free one.
            return lioFree(file, n);
        }
        s->diskSize = start;
    }
    --s->inUse;
    --s->extent;
    return 0;
}

int lioFree(int file, std::int32_t n) {
    Slot* s = usable(file);
    if (s == nullptr || n < 1 || n > s->extent || n == s->firstFree || s->inUse < 1) return -1;
    if (s->fileType == kDataFile) {
        std::memset(recordScratch, 0, static_cast<size_t>(s->recordLength));
        putLe32(recordScratch, s->firstFree);
        if (lioWrite(file, n, recordScratch) == 0) return -1;
    } else {
        std::uint8_t* page = lioPutPage(file, n);
        if (page == nullptr) return -1;
        std::memset(page, 0, static_cast<size_t>(s->recordLength));
        putLe32(page, s->firstFree);
    }
    --s->inUse;
    s->firstFree = n;
    return 0;
}

int lioRecordLength(int file) {
    const Slot* s = usable(file);
    return s != nullptr ? s->recordLength : -1;
}

std::int32_t lioCount(int file) {
    const Slot* s = usable(file);
    if (s == nullptr) return -1;
    return s->fileType == kDataFile ? s->inUse : s->index.keyCount;
}

int lioDupFlag(int file) {
    const Slot* s = usable(file);
    return s != nullptr ? s->dupFlag : -1;
}

int lioFileType(int file) {
    const Slot* s = usable(file);
    return s != nullptr ? s->fileType : -1;
}

int lioItemSize(int file) {
    const Slot* s = usable(file);
    return s != nullptr ? s->itemSize : -1;
}

std::int32_t lioRecordsInUse(int file) {
    const Slot* s = usable(file);
    return s != nullptr ? s->inUse : -1;
}

std::int32_t lioFirstFree(int file) {
    const Slot* s = usable(file);
    return s != nullptr ? s->firstFree : -1;
}

const char* lioFileName(int file) {
    if (file < 0 || file >= kLioFiles || !slots[file].open) return nullptr;
    return slots[file].name;
}

// ---- page cache ------------------------------------------------------------

const std::uint8_t* lioGetPage(int file, std::int32_t n) {
    if (indexSlot(file) == nullptr || n < 1) return nullptr;
    int victim;
    const int hit = lookupPage(file, n, &victim);
    if (hit >= 0) {
        touchPage(pages[hit]);
        return pages[hit].content;
    }
    Page& page = pages[victim];
    if (!writeBack(page)) return nullptr;
    if (lioRead(file, n, page.content) == 0) {
        if (page.record != 0) dropPage(victim);  // its content is gone
        return nullptr;
    }
    page.file = file;
    page.record = n;
    page.changed = false;
    page.ordered = false;
    touchPage(page);
    return page.content;
}

std::uint8_t* lioPutPage(int file, std::int32_t n) {
    const Slot* s = indexSlot(file);
    if (s == nullptr || !s->writable || n < 1) return nullptr;
    int victim;
    int at = lookupPage(file, n, &victim);
    if (at < 0) {
        if (!writeBack(pages[victim])) return nullptr;
        at = victim;
    }
    Page& page = pages[at];
    if (page.record != 0 && page.file != file) setChanged(page, false);
    page.file = file;
    page.record = n;
    setChanged(page, true);
    page.ordered = false;
    touchPage(page);
    return page.content;
}

int lioFlushPages() {
    for (Page& page : pages) {
        if (page.record == 0) break;
        if (!writeBack(page)) return -1;
    }
    for (Page& page : pages) {
        if (page.record != 0) setChanged(page, false);
        page.file = -1;
        page.record = 0;
        page.changed = false;
        page.ordered = false;
        page.stamp = 0;
    }
    useClock = 1;
    return 0;
}

bool lioPageOrdered(int file, std::int32_t n) {
    if (indexSlot(file) == nullptr) return false;
    const int at = findPage(file, n);
    return at >= 0 && pages[at].ordered;
}

void lioNotePageOrdered(int file, std::int32_t n) {
    if (indexSlot(file) == nullptr) return;
    const int at = findPage(file, n);
    if (at >= 0) pages[at].ordered = true;
}

void lioLowerAllocSignal() { allocSignal = false; }

bool lioNoRoom() { return noRoom; }

void lioClearNoRoom() { noRoom = false; }

bool lioAllocSignal() { return allocSignal; }

NxState* lioIndexState(int file) {
    Slot* s = indexSlot(file);
    return s != nullptr ? &s->index : nullptr;
}
