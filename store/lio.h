// Record files and the page cache: the lowest layer of the record store.
//
// A record file is a 157-byte header followed by fixed-length records
// numbered from 1. Released records form a free list inside the file and are
// reused first. Open files live in a table of 30 slots; a file is named by
// its slot number, the file number. The data file of a store (type 6) and its
// index files (type 1, nodes of the B-tree in index.h) are record files.
// Index records pass through a cache of kLioPages pages shared by all open index
// files; data records are read and written straight through. Operations
// return status values and print nothing; every file operation goes through
// the table of store/fileops.h.
//
// The format (header, records, free list, byte order) is the RECORD FILE
// sheet of store/format.h.
//
// Invariants
// 1. A file on disk is dirty from its first record write after an open or a
//    flush until the next flush; a dirty file is not opened (lioWrite,
//    lioFlush, lioOpen).
// 2. While the free list is empty, records 1 .. records-in-use are all in use
//    and a new record gets records-in-use + 1 (lioAlloc, lioFree).
// 3. A free record is zero except its first 4 bytes; lioAlloc refuses a list
//    head that is not, that lies outside the file or that would hand out more
//    records than the file holds (lioAlloc).
// 4. Record numbers never exceed 16,777,215, the largest 24-bit number
//    (lioAlloc).
// 5. Cache: empty pages follow the used ones; every use stamp lies below the
//    use clock, which is renumbered before it would pass 65535, so the victim
//    is always the first empty or the least recently used page (page lookup,
//    touchPage, dropPage).
// 6. No page outlives the slot of its file: a slot is freed only after its
//    pages were written back and dropped (lioClose) or dropped (lioDiscard).
// 7. A file keeps its handle from lioOpen to lioClose; a flush writes back
//    the file's changed pages and keeps them in the cache.
// 8. A file that was not written since its open or last flush, and has no
//    changed page in the cache, is not touched by a flush or a close: no
//    header write, no sync (lioFlush, lioFlushGroup, lioClose); except that
//    a clean header a group flush left unsynced is synced by the next
//    flush that syncs the guard, and by the close.
// 9. After its first kReadsBeforeView reads a file's records are read
//    through a read-only view of it where the table of fileops.h offers one
//    (else, and behind the view's end, with readAt); writes always go
//    through the table, and the view shows them. A view covers no more than
//    the file held when it was made; it follows the file's size after a few
//    reads behind its end and at lioReload, is given up when the file was
//    cut short under it, and ends with the slot (lioRead, lioReload,
//    lioClose, lioDiscard).
// 10. A write that fails while it makes the file longer (a full disk, a
//    file-size limit) is cut off again: the file keeps its length (lioWrite,
//    cutBack, lioUndoAlloc).
// 11. Every index record handed out already has its room in the file:
//    lioAlloc writes a new node's zero image at once, so that writing its
//    page back later only overwrites bytes the file has, and a change runs
//    out of room only where it can still be put back (lioAlloc).
#pragma once

#include <cstdint>

#include "store/format.h"

inline constexpr int kLioFiles = 30;
// 64 pages (60 KiB) keep the upper levels of three address indexes of a
// million keys and the leaves of a lookup in memory; a scan of them costs
// less than one read.
inline constexpr int kLioPages = 64;
inline constexpr int kLioPathMax = storefmt::kFileNameSize - 1;  // 64

// The header fields, decoded.
struct LioHeader {
    char fileName[storefmt::kFileNameSize];  // NUL-terminated
    int version;
    int fileType;
    int itemSize;
    std::int32_t firstFree;
    int recordLength;
    std::int32_t root;
    std::int32_t keyCount;
    std::int32_t inUse;
    int dirty;
    int dupFlag;
    std::int32_t lastSequence;
};

void lioDecodeHeader(const std::uint8_t* bytes, LioHeader* header);
// Writes all 157 bytes; the reserved bytes become zero.
void lioEncodeHeader(const LioHeader& header, std::uint8_t* bytes);
// Why a header cannot belong to a sound file (type, sizes, counts out of
// range, record length not matching the item size), or nullptr. The dirty
// flag is not judged here.
const char* lioHeaderProblem(const LioHeader& header);

// Why lioOpen failed.
enum class LioOpenFault { None, PathTooLong, TableFull, CannotOpen, ShortHeader, BadHeader, Dirty };

// 0, or -1 when the path exists, is longer than 64 characters, or the item
// size would be out of range (index: above 60; with duplicates the size must
// be below 58). A file that this call created and could not finish is
// removed again. The header is synced; the new directory entry is not (the
// caller syncs the directory once its files are made).
int lioCreate(const char* path, int itemSize, int fileType, int dupFlag);
// The same header written into `handle`, an empty file just created under
// `path` (by a caller that must hold it before anything is in it): 0, or -1
// with the file left empty or short for the caller to remove.
int lioFormat(int handle, const char* path, int itemSize, int fileType, int dupFlag);
// File number 0..29, or -1 (the slot stays free; `fault` tells why). A file
// opened without `writable` is only read: every write, allocation and
// release fails, and flushing or closing it never writes.
int lioOpen(const char* path, LioOpenFault* fault = nullptr, bool writable = true);
// Flushes and frees the slot: 0, or -1 (on a failed flush the file stays
// open).
int lioClose(int file);
// Frees the slot without flushing: the file's cached pages are dropped, the
// handle closed. 0, or -1 for a file number that is not open.
int lioDiscard(int file);
// True when the file was written since its open or last flush, or has
// changed pages in the cache.
bool lioPending(int file);
// Marks the file dirty on disk now, unless it is already; with `durable`
// the mark is also synced (once per change). 0, or -1.
int lioMarkDirty(int file, bool durable);
// Syncs what was written to the file since its last sync, and writes
// nothing: no page, no header. A file with nothing unsynced is not touched.
// 0, or -1.
int lioSyncWrites(int file);
// When pending: writes back the file's changed pages, then the header fields
// kept in the slot with the dirty flag cleared, and syncs. 0, or -1.
int lioFlush(int file);
// The flush of a change spread over several files, whose first write came
// after `guard` was marked dirty durably (lioMarkDirty): the pending files
// get their pages and clean headers written, then they and the guard are
// synced together (the guard only when written since its last sync); only
// then is the guard's clean header written (and synced with `syncGuard`).
// 0, or -1.
int lioFlushGroup(const int* files, int count, int guard, bool syncGuard);
// The file's operating-system handle (for the store's locks), or -1.
int lioHandle(int file);
// A file opened only to read takes its header from the disk again and drops
// its cached pages, after another program may have changed it. 0, or -1
// when the header is dirty or no longer fits the file as opened.
int lioReload(int file);
// Record length, or 0 on failure.
int lioRead(int file, std::int32_t n, void* buffer);
int lioWrite(int file, std::int32_t n, const void* buffer);
// New record number (>= 1), or -1. The content is not written (an index
// file's new record is zero, invariant 10). `appended`: the record is new at
// the end of the file, not one from the free list.
std::int32_t lioAlloc(int file, bool* appended = nullptr);
// 0, or -1.
int lioFree(int file, std::int32_t n);
// Puts back the file's last lioAlloc, which gave n: a record of the free
// list goes back to its head (lioFree); an appended one is cut off the file
// again, which then has the length and counters it had before. 0, or -1.
int lioUndoAlloc(int file, std::int32_t n, bool appended);
// A write of this layer failed for want of room (a full disk, a file-size
// limit, a quota) since the last lioClearNoRoom.
bool lioNoRoom();
void lioClearNoRoom();

// Slot queries; -1 for a file number that is not usable.
int lioRecordLength(int file);
std::int32_t lioCount(int file);  // data: records in use; index: key count
int lioDupFlag(int file);
int lioFileType(int file);
int lioItemSize(int file);
std::int32_t lioRecordsInUse(int file);
std::int32_t lioFirstFree(int file);
const char* lioFileName(int file);  // nullptr when not open

// Page cache, index files only. The content stays valid until the next page
// operation. nullptr on failure.
const std::uint8_t* lioGetPage(int file, std::int32_t n);
std::uint8_t* lioPutPage(int file, std::int32_t n);
int lioFlushPages();
// A mark the index layer keeps on a cached page: the node's keys were found
// in ascending order. A page loses it when its content is read in again or
// handed out by lioPutPage, so it never outlives the content it describes.
bool lioPageOrdered(int file, std::int32_t n);
void lioNotePageOrdered(int file, std::int32_t n);

// Allocation signal: raised by every lioAlloc.
void lioLowerAllocSignal();
bool lioAllocSignal();

// The index state of index.h (NxState), kept in an index file's slot: the
// tree's counters are written to the header by a flush.
struct NxState;
// nullptr unless `file` is a usable index file.
NxState* lioIndexState(int file);
