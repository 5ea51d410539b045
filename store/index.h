// Index files: a B-tree per key, mapping key values to data record numbers.
// An index file is a record file of type 1 (lio.h) whose records are nodes;
// nodes pass through the page cache.
//
// The node layout, the stored keys with their sequence suffixes and their
// order are the INDEX FILE sheet of store/format.h. A lookup key carries
// suffix 0. Sequence numbers never wrap: once 16,777,215 is handed out,
// inserting a text that is there already fails (nxSequencesUsedUp) until
// the index is built anew (the repair numbers from 1 again).
//
// Invariants
// 1. Every node but the root holds 7 to 14 entries; all leaves lie at one
//    depth; the tree grows and shrinks only at the root (insertEntry, the
//    new root in descend; fixChild and nxDelete's root step).
// 2. Entries ascend within a node; the leftmost child holds the keys below
//    entry 0, the right child of entry i those between entry i and i + 1
//    (searchNode, the binary search of descendInto and removeFrom, keeps it).
// 3. The key count equals the number of entries in the tree.
// 4. Index operations that change the tree are all or nothing: when a step
//    fails, the nodes, the free list and the counters are put back as they
//    were before the operation (the change journal), then -1 is returned.
// 5. Every walk is bounded by the 10 node numbers of a path, every node read
//    is checked (entry count 1..14, one shape of leaf or inner node, record
//    numbers not 0), and nxNext and nxPrev only ever move to a key beyond
//    the current one, so a corrupted file gives -1, never an endless walk or
//    a stray write (readNode, descendInto, walkToEnd, step, arrive).
//
// Node buffers: each in-memory node takes a zero-filled block of 14 * (k + 1)
// bytes from a table of 20. When memory runs out the operation fails with -1
// (a change is put back, invariant 4) and nxOutOfMemory tells why; the
// program ends with exit status 255 when a 21st block would be needed.
//
// Position: each index file keeps a path from the root to the node of its
// current key, and that key (NxState below). Every operation below
// that finds an entry leaves the position on it; nxDelete leaves none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/lio.h"

// The index state kept in an index file's slot (lioIndexState): the tree's
// counters, written to the header by a flush, and the position.
struct NxState {
    std::int32_t root;          // root node, 0 for an empty tree
    std::int32_t keyCount;      // keys in the tree
    std::int32_t lastSequence;  // last sequence number handed out
    int depth;                  // node numbers on the path; 0 = no position
    std::int32_t path[storefmt::kMaxDepth];  // root first
    std::uint8_t currentKey[storefmt::kKeyBufferSize];  // stored key, suffix included
    // Where the current key was last seen in node path[depth - 1], so that a
    // step need not search that node again; -1 when unknown. Only a hint: a
    // step uses it only when the entry there still holds the current key.
    int slot;
};

// Key arguments hold at least the item size in bytes; text buffers receive
// the entry's L key bytes.

// r when inserted; the stored record number when an index without duplicates
// holds the key already; -1 on failure (the tree is as before).
std::int32_t nxInsert(int file, const void* key, std::int32_t r);
// True when the index holds equal keys and has handed out its last sequence
// number.
bool nxSequencesUsedUp(int file);
// Record number of the first entry whose text equals the key's, 0, or -1.
std::int32_t nxFind(int file, const void* key);
// Record number of the smallest entry whose text is not below the key's, else
// of the last entry; 0 for an empty index; -1.
std::int32_t nxFindGE(int file, const void* key, void* text);
// r when an entry with the key's text and record number r exists, else 0.
std::int32_t nxFindRecord(int file, const void* key, std::int32_t r);
// First or last entry's record number; 0 for an empty index; -1.
std::int32_t nxFirst(int file, void* text);
std::int32_t nxLast(int file, void* text);
// The entry after or before the current key; at the end the last (first)
// entry again; 0 for an empty index; -1 on failure or without a position.
std::int32_t nxNext(int file, void* text);
std::int32_t nxPrev(int file, void* text);
// Removes the first entry with the key's text, or with key nullptr the entry
// at the position. Record number of the removed entry; 0 when not present or
// the index is empty; -1 on failure (the tree is as before).
std::int32_t nxDelete(int file, const void* key);

// Exact forms for putting entries back: the stored key (item-size bytes, its
// suffix kept as it is, no sequence number taken).
std::int32_t nxInsertStored(int file, const void* storedKey, std::int32_t r);
std::int32_t nxDeleteStored(int file, const void* storedKey);

// The stored key at the position (item-size bytes), or nullptr.
const std::uint8_t* nxCurrentKey(int file);

// Position copies for callers that need to come back to a position.
struct NxPosition {
    int depth;
    std::int32_t path[storefmt::kMaxDepth];
    std::uint8_t currentKey[storefmt::kKeyBufferSize];
    int slot;  // the hint of NxState, checked again when used
};
int nxSavePosition(int file, NxPosition* position);
int nxRestorePosition(int file, const NxPosition& position);

// An operation found no memory for a node buffer since the last
// nxClearOutOfMemory.
bool nxOutOfMemory();
void nxClearOutOfMemory();
// Node buffers come from std::calloc; a test puts another allocator in its
// place to make memory run out at a chosen block. nullptr: calloc again.
using NxBlockAllocator = void* (*)(std::size_t count, std::size_t size);
void nxSetBlockAllocator(NxBlockAllocator allocate);

// Compares the texts of two keys of length L (first step of the comparison).
int nxCompareText(const std::uint8_t* x, const std::uint8_t* y, int keyLength);
