// The record store: a data file of fixed-size records and up to ten B-tree
// index files over keys inside those records.
//
// Contract
// - A store is named by a base name: the data file is base + ".dt", the index
//   files base + ".nx0" .. ".nx9". Handles are 1..15 (slots of the store
//   table); 0 is never a handle.
// - Results: kBtSuccess (1), kBtFailure (0) a failure that leaves the store
//   intact (not found, duplicate, end reached), kBtError (-1) a bad handle, a
//   file error, an inconsistency or no memory. After every failure
//   btErrorText() holds an English text "operation: message" of at most 79
//   characters; the messages, with the operations and results that give
//   them, are the table of store/bt_messages.h.
// - Records are untyped buffers of the store's data size. Keys are (offset,
//   length) pairs inside the record and compare as unsigned bytes.
// - btStatus() is the cursor status of the last walk: -1 end reached, -2 at
//   the first record, -3 moved, 0 before the first walk.
// - Changes stay in the store's buffers until btSync, btCommit or btClose;
//   a store whose files were changed and not flushed afterwards is not
//   opened again. Changes come in runs: the first change of a run marks the
//   data file dirty on disk, synced, before its first write, and the mark
//   stays until the run ends. btCommit makes the changes so far durable by
//   syncing the data file alone and keeps the run going. The run ends at
//   btSync, btSettle or btClose (and at a btCommit after btAddInx or
//   btDelInx, or a change put back whole), which write the indexes, sync
//   every file written together, and only then write the data file's clean
//   header (btSettle and btClose also sync it). A crash or a power cut at
//   any point leaves a store that opens with every change btSync or
//   btCommit completed, or one refused as dirty whose data file holds all
//   of them (velmor-check --repair rebuilds it); never clean files out of
//   step. The reasoning stands beside flushChange in bt.cpp.
// - Flushing or closing a store that was not changed writes nothing and
//   syncs nothing; a refused open leaves every file as it was.
// - One program changes a store at a time: btOpen holds the data file's
//   writer lock (the kernel's advisory lock; a process that ends leaves none)
//   until btClose, and a second btOpen is refused (0, btLockFault()). A run
//   of changes holds the change lock from its first write until its end;
//   readers (btOpenToRead) wait for it, so a program that commits changes
//   ends the run (btSettle) before it waits for its user. The locks belong to the open, not
//   to the process: one program that holds a store open to read must not
//   change it through a second handle at the same time (it would wait for
//   itself).
// - A change that fails part way (btAdd, btWrite, btDelete, btAddInx,
//   btDelInx) puts back what it had done, so the store stays consistent.
//   One that fails for want of room (a full disk, a file-size limit, a
//   quota: btNoRoom) puts back everything, in memory and in the files,
//   which keep their lengths, returns 0 and is flushed at once: the store is
//   exactly as before, and the next change works once there is room. Room
//   is taken when a record or node is allocated, so a flush only ever
//   overwrites bytes the files have. One for which an index found no memory
//   (a node buffer) puts back what it had done too and fails with -1, "out
//   of memory", as does any operation whose index work found none.
//
// - btCreate claims the store by creating its data file (O_EXCL) and holds
//   the data file's Create lock until every file is made. A btCreate that
//   finds the data file there waits for that lock (and, while the file is
//   still empty, a little longer) before it gives 0, so programs started
//   together in an empty directory all open one whole new store. Without
//   locks there is no such wait.
//
// The files' formats (data file, HEADER record, index files) are the sheet
// of store/format.h.
#pragma once

#include <cstdint>
#include <string>

#include "store/limits.h"  // kBtMaxKeys, kBtMaxRecordNumber

// Results of the store's operations (int, as the signatures below give them).
inline constexpr int kBtSuccess = 1;
inline constexpr int kBtFailure = 0;   // the store is intact: not found, duplicate, end reached, refused
inline constexpr int kBtError = -1;    // a bad handle, a file error, an inconsistency, no memory

// Cursor statuses reported by btStatus().
inline constexpr int kBtNoWalk = 0;       // before the first walk
inline constexpr int kBtEndReached = -1;  // a walk reached the last record
inline constexpr int kBtAtFirst = -2;     // a walk stands at the first record
inline constexpr int kBtMoved = -3;       // a walk moved to another record

// The files of a base: base + ".dt", base + ".nx" + i (0..9). btDelInx sets
// an index file aside under its name + ".drop" while it renumbers the rest.
// With an empty base these are the bare suffixes (".dt", ".nx1").
std::string btDataFileName(const std::string& base);
std::string btIndexFileName(const std::string& base, int i);
std::string btAsideFileName(const std::string& indexFile);

int btCreate(const char* base, int dataSize, const std::int16_t* keys, int dupFlag);
int btOpen(const char* base);
int btClose(int store);
int btSync(int store);
// Makes every change so far durable with one wait for the disk (the data
// file's sync) and keeps the run of changes going: the indexes and the
// clean header follow at the run's end. 1, or -1 "flush failure". For a
// burst of changes each of which must last (an import's batches).
int btCommit(int store);
// The end of a run of changes (the program is idle, an import ends): every
// change is written and synced as by btSync, and then the data file's clean
// header too, so that a cut from here on finds a store that opens as it is.
// 1, or -1 "flush failure". A store with nothing left to write or sync is
// not touched.
int btSettle(int store);
std::int32_t btCount(int store);
int btAdd(int store, const void* record);
int btRead(int store, void* record);
// Whether index keyNum holds the key that record carries for it: 1 yes,
// 0 no (or keyNum out of range), -1 a bad handle or a damaged index. Reads
// no data record and leaves the cursor and the current index alone.
int btHasKey(int store, int keyNum, const void* record);
int btFind(int store, void* record);
int btStart(int store, void* record);
int btEnd(int store, void* record);
int btNext(int store, void* record);
int btPrev(int store, void* record);
int btSelect(int store, int keyNum);
int btStatus();
std::int32_t btCurrent(int store, void* record);  // record may be nullptr
const char* btErrorText();
int btDelete(int store);
int btWrite(int store, const void* record);
int btAddInx(int store, int offset, int length, int flag);
int btDelInx(int store, int keyNum);

// A store opened only to read, beside a program that may change it: the
// files are opened read-only, every change fails, and closing writes
// nothing. The open waits while a change is being written; from then until
// btPause (or btClose) no change can begin, so every read sees whole
// changes. btResume waits again, takes the files' headers from the disk
// anew and puts the current record back: 1; 0 when the current record was
// deleted or its key changed meanwhile, and the record with the next key in
// the current index is current instead (none when there is none); -1 when
// the store was left damaged. On a store opened with btOpen both do nothing
// and give 1.
int btOpenToRead(const char* base);
int btPause(int store);
int btResume(int store);

// Why the last btOpen or btOpenToRead failed, as far as locks go. On a file
// system without locks btOpen is refused, but btOpenToRead opens all the
// same (reading changes nothing) and leaves NoLocks: it cannot wait for a
// change being written, so the caller says it cannot guard against one.
enum class BtLockFault {
    None,
    HeldElsewhere,  // another program holds the store open to change it
    NoLocks,        // the file system offers no locks
};
BtLockFault btLockFault();

// The last operation failed for want of room: a file could not grow (the
// disk is full, a file-size limit or a quota was reached).
bool btNoRoom();

// For a tool that works on a store's files directly (velmor-check): holds
// the store's locks as a reader (waits while a change is written) or, with
// toChange, as the one program that changes it (refused at once while
// another holds it, then waits for readers). A handle for btUnlockStore, or
// -1 with btLockFault() telling why (None: the data file cannot be opened).
int btLockStore(const char* base, bool toChange);
void btUnlockStore(int handle);
