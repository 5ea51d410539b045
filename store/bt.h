// The record store: a data file of fixed-size records and up to ten B-tree
// index files over keys inside those records.
//
// Contract
// - A store is named by a base name: the data file is base + ".dt", the index
//   files base + ".nx0" .. ".nx9". Handles are 1..15 (slots of the store
//   table); 0 is never a handle.
// - Results: 1 success, 0 a failure that leaves the store intact (not found,
//   duplicate, end reached), -1 a bad handle, a file error or an
//   inconsistency. After every failure btErrorText() holds an English text
//   "operation: message" of at most 79 characters.
// - Records are untyped buffers of the store's data size. Keys are (offset,
//   length) pairs inside the record and compare as unsigned bytes.
// - btStatus() is the cursor status of the last walk: -1 end reached, -2 at
//   the first record, -3 moved, 0 before the first walk.
// - Changes stay in the store's buffers until btSync or btClose.
#pragma once

#include <cstdint>

int btCreate(const char* base, int dataSize, const std::int16_t* keys, int dupFlag);
int btOpen(const char* base);
int btClose(int fd);
int btSync(int fd);
std::int32_t btCount(int fd);
int btAdd(int fd, const void* record);
int btRead(int fd, void* record);
int btFind(int fd, void* record);
int btStart(int fd, void* record);
int btEnd(int fd, void* record);
int btNext(int fd, void* record);
int btPrev(int fd, void* record);
int btSelect(int fd, int keyNum);
int btStatus();
std::int32_t btCurrent(int fd, void* record);  // record may be nullptr
const char* btErrorText();
int btDelete(int fd);
int btWrite(int fd, const void* record);
int btAddInx(int fd, int offset, int length, int flag);
int btDelInx(int fd, int keyNum);
