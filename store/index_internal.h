// Shared machinery of the index operations (index.cpp, index_remove.cpp):
// in-memory nodes and their buffer blocks, the working state of one
// operation, node reads and writes, and the change journal that puts a tree
// back when an operation fails part way (invariant 4 of index.h).
#pragma once

#include <cstdint>

#include "store/index.h"

namespace indextree {

using namespace storefmt;

// An entry outside a node: the pushed-up entry, split scratch.
struct Entry {
    std::uint8_t key[kKeyBufferSize];  // stored key and a NUL
    std::int32_t record;               // data record number
    std::int32_t right;                // right child node
};

// An in-memory node. Its 14 key buffers of k + 1 bytes form one block taken
// from the table of node buffers for as long as the node lives.
class Node {
public:
    explicit Node(int itemSize);
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // False when memory ran out for the block: no entry may be touched.
    bool usable() const { return keys_ != nullptr; }
    std::uint8_t* key(int i) { return keys_ + i * (itemSize_ + 1); }
    const std::uint8_t* key(int i) const { return keys_ + i * (itemSize_ + 1); }
    void getEntry(int i, Entry* e) const;
    void setEntry(int i, const Entry& e);
    void moveEntry(int to, int from);  // within this node

    int count = 0;                      // entries in use
    std::int32_t left = 0;              // leftmost child
    std::int32_t record[kMaxEntries]{}; // data record number of entry i
    std::int32_t right[kMaxEntries]{};  // right child of entry i

private:
    int itemSize_;
    std::uint8_t* keys_;
};

enum class Mode {
    Search,       // no change; a lookup key carries suffix 0
    Insert,       // equal texts take the next sequence number
    InsertExact,  // the stored key goes in as given, suffix included
};

// Working state of one index operation.
struct Op {
    int file;
    NxState* st;
    int itemSize;   // k
    int keyLength;  // L
    bool dup;
    Mode mode;
    bool journaled;                     // node changes are recorded for undo
    std::uint8_t search[kKeyBufferSize];  // the search key
    Entry up;                           // pushed-up entry of a split
    bool pending;                       // insertion: entry to push up; removal: underflow
    std::int32_t result;
    std::int32_t insertRecord;
    bool sequencesUsedUp;               // insertion: an equal text found no sequence number left
};

bool beginOp(Op& op, int file, Mode mode);
bool inserting(const Op& op);

// Compares the search key with y; in Insert mode an equal text gives the
// search key the next sequence number and compares above. When every number
// is handed out it sets sequencesUsedUp instead, and the insertion fails.
int compareSearch(Op& op, const std::uint8_t* y);
// Compares two stored keys, suffix included.
int compareStored(const Op& op, const std::uint8_t* x, const std::uint8_t* y);
void setCurrentKey(Op& op, const std::uint8_t* key);

// The binary search of the search key (compareSearch) in a node: `found`
// when entry `at` equals it; `below` is the last entry below it, -1 when
// none, so its child (n.left for -1, else n.right[below]) holds the key.
struct NodeSearch {
    bool found;
    int at;
    int below;
};
NodeSearch searchNode(Op& op, const Node& n);

// 0 or -1; a node that fails its checks (entry count, leaf shape, record
// numbers) is -1, and so is reading into an unusable node.
int readNode(Op& op, std::int32_t b, Node& node);
int writeNode(Op& op, std::int32_t b, const Node& node);
std::int32_t allocNode(Op& op);
int freeNode(Op& op, std::int32_t b);

void journalBegin(Op& op);
void journalEnd();
// Puts back every change recorded since journalBegin; leaves no position.
// Returns -1 for the caller to pass on.
int journalUndo(Op& op);

}  // namespace indextree
