/*
 * Searches, inserts into and walks the B-trees of the index files, on top of the page and record
 * calls of lio. An operation starts with beginOp, which ties an Op to the file's NxState; that
 * state holds root, counters and the current position (path, current key, slot), so one call's
 * result is the next call's starting point. descend goes down with copied nodes and, when
 * inserting, carries a pushed-up entry back up through the levels; first, last, next and previous
 * look at nodes in the page cache instead. An insertion runs between journalBegin and journalEnd,
 * and a failure goes through journalUndo. Journal and block table are single objects shared by the
 * operations on different index files.
 */
#include "store/index.h"

#include <cstdlib>
#include <cstring>

#include "store/index_internal.h"

namespace indextree {

namespace {

// ---- node buffers ----------------------------------------------------------

constexpr int kNodeBlocks = 20;
// Blocks now held by Node objects, packed into the first blockCount places. A descent holds one
// node per level, at most 10, and one sibling during a split, which stays below the 20 places.
std::uint8_t* blocks[kNodeBlocks];
int blockCount = 0;
void* zeroedBlock(std::size_t count, std::size_t size) { return std::calloc(count, size); }
// Whatever allocator is installed, releaseBlock returns its blocks with std::free, so it must hand
// out memory that std::free accepts.
NxBlockAllocator allocateBlock = zeroedBlock;
// Stays set after a failed allocation until nxClearOutOfMemory, so a caller can ask for the reason
// after the operation has returned -1.
bool outOfMemory = false;

// nullptr when memory runs out: the node is then unusable (Node::usable),
// and the operation that needs it fails.
std::uint8_t* takeBlock(int size) {
    // A full table ends the process with status 255 instead of failing the operation.
    if (blockCount == kNodeBlocks) std::exit(255);
    auto* block = static_cast<std::uint8_t*>(allocateBlock(1, static_cast<size_t>(size)));
    if (block == nullptr) {
        outOfMemory = true;
        return nullptr;
    }
    blocks[blockCount++] = block;
    return block;
}

// Searches from the end, where the newest blocks usually lie, and fills the gap with the last
// pointer to keep the table packed. A null block, left by a failed allocation, is passed over.
void releaseBlock(std::uint8_t* block) {
    if (block == nullptr) return;
    for (int i = blockCount - 1; i >= 0; --i) {
        if (blocks[i] != block) continue;
        blocks[i] = blocks[--blockCount];
        std::free(block);
        return;
    }
}

// ---- change journal --------------------------------------------------------

constexpr int kJournalImages = 48;
// An insertion stays well below this: at most 3 events for each of 10 split levels (one
// allocation, two writes) and 2 for a new root, 32 in all.
constexpr int kJournalEvents = 160;

// Copied when readNode first meets the node in a journaled operation. A node must therefore be
// read that way before writeNode changes it, or there is nothing to put back.
struct Image {
    std::int32_t node;
    std::uint8_t bytes[kMaxRecordLength];  // the node before this operation
};

enum class EventKind { Alloc, Free, Write };

struct Event {
    EventKind kind;
    std::int32_t node;
    bool appended;  // Alloc: a new record at the end of the file (lioUndoAlloc)
};

// Holds one operation at a time: journalBegin resets the counts, so a second journaled operation
// must not start before the first has ended.
struct Journal {
    bool active;
    int file;
    int recordLength;
    std::int32_t root, keyCount, lastSequence;  // the counters before
    Image images[kJournalImages];
    int imageCount;
    Event events[kJournalEvents];
    int eventCount;
};

Journal journal;

const Image* findImage(std::int32_t b) {
    for (int i = 0; i < journal.imageCount; ++i)
        if (journal.images[i].node == b) return &journal.images[i];
    return nullptr;
}

// A node allocated in this operation has no earlier contents worth keeping; undoing the allocation
// removes it altogether.
bool allocatedHere(std::int32_t b) {
    for (int i = 0; i < journal.eventCount; ++i)
        if (journal.events[i].kind == EventKind::Alloc && journal.events[i].node == b) return true;
    return false;
}

// Keeps only the first image of a node, since later ones would already show changes of this
// operation. False when the 48 places are used up; readNode then fails, and the node is not
// changed without an image.
bool keepImage(std::int32_t b, const std::uint8_t* page) {
    if (findImage(b) != nullptr || allocatedHere(b)) return true;
    if (journal.imageCount == kJournalImages) return false;
    Image& image = journal.images[journal.imageCount++];
    image.node = b;
    std::memcpy(image.bytes, page, static_cast<size_t>(journal.recordLength));
    return true;
}

bool record(EventKind kind, std::int32_t b, bool appended = false) {
    if (journal.eventCount == kJournalEvents) return false;
    journal.events[journal.eventCount++] = {kind, b, appended};
    return true;
}

// A missing image counts as success: the node was allocated in this operation, and the undo of its
// Alloc event deals with it.
bool restoreImage(const Op& op, std::int32_t b) {
    const Image* image = findImage(b);
    if (image == nullptr) return true;
    std::uint8_t* page = lioPutPage(op.file, b);
    if (page == nullptr) return false;
    std::memcpy(page, image->bytes, static_cast<size_t>(journal.recordLength));
    return true;
}

// Asked before a record is allocated or released, because a change that found no place in the
// journal could not be undone.
bool hasRoom(const Op& op, int events) {
    return !op.journaled || journal.eventCount + events <= kJournalEvents;
}

// Meaningful only in an index with duplicates; elsewhere the three bytes behind the text do not
// belong to the stored key.
int suffixOf(const Op& op, const std::uint8_t* key) { return getBe24(key + op.keyLength); }

}  // namespace

// ---- nodes -----------------------------------------------------------------

Node::Node(int itemSize) : itemSize_(itemSize), keys_(takeBlock(kMaxEntries * (itemSize + 1))) {}

Node::~Node() { releaseBlock(keys_); }

// Clears the whole key buffer first, so an item shorter than the buffer leaves no bytes of an
// earlier entry behind it.
void Node::getEntry(int i, Entry* e) const {
    std::memset(e->key, 0, sizeof e->key);
    std::memcpy(e->key, key(i), static_cast<size_t>(itemSize_));
    e->record = record[i];
    e->right = right[i];
}

void Node::setEntry(int i, const Entry& e) {
    std::memcpy(key(i), e.key, static_cast<size_t>(itemSize_));
    key(i)[itemSize_] = 0;
    record[i] = e.record;
    right[i] = e.right;
}

// Copies one byte more than the item size to take along the NUL that ends each key in a Node.
void Node::moveEntry(int to, int from) {
    std::memcpy(key(to), key(from), static_cast<size_t>(itemSize_) + 1);
    record[to] = record[from];
    right[to] = right[from];
}

// Clearing the Op leaves journaled and pending false, so a plain search keeps no images. Fails
// when lio has no index state for the file.
bool beginOp(Op& op, int file, Mode mode) {
    std::memset(&op, 0, sizeof op);
    op.st = lioIndexState(file);
    if (op.st == nullptr) return false;
    op.file = file;
    op.itemSize = lioItemSize(file);
    op.dup = lioDupFlag(file) == 1;
    // The length of the text alone: an item size of 23 in an index with duplicates gives 20 text
    // bytes and 3 suffix bytes.
    op.keyLength = op.itemSize - (op.dup ? kSuffixSize : 0);
    op.mode = mode;
    return true;
}

bool inserting(const Op& op) { return op.mode != Mode::Search; }

// Compares the search key with stored key y, and may change the search key. In Insert mode,
// meeting an equal text while the own suffix is still 0 draws the next sequence number: with
// lastSequence 4 the key gets suffix 5 and sorts after y. Later comparisons in the same descent
// then use that suffix. Search and InsertExact never draw a number.
int compareSearch(Op& op, const std::uint8_t* y) {
    std::uint8_t* x = op.search;
    const int d = nxCompareText(x, y, op.keyLength);
    if (!op.dup || d != 0) return d;
    if (op.mode == Mode::Insert && suffixOf(op, x) == 0) {
        // The suffix has 24 bits: a number that wrapped would sort the key
        // before the equal keys added earlier.
        auto& last = op.st->lastSequence;
        // The caller sees only "greater" here; descendInto must test sequencesUsedUp right after
        // the node search and give up before a node is written.
        if (last < 0 || last >= kMaxRecordNumber) {
            op.sequencesUsedUp = true;
            return 1;
        }
        ++last;
        putBe24(x + op.keyLength, last);
        return 1;
    }
    const int sx = suffixOf(op, x), sy = suffixOf(op, y);
    return sx < sy ? -1 : sx > sy ? 1 : 0;
}

// The same order as compareSearch but without drawing a number, so it suits comparing two keys
// that are already stored.
int compareStored(const Op& op, const std::uint8_t* x, const std::uint8_t* y) {
    const int d = nxCompareText(x, y, op.keyLength);
    if (!op.dup || d != 0) return d;
    const int sx = suffixOf(op, x), sy = suffixOf(op, y);
    return sx < sy ? -1 : sx > sy ? 1 : 0;
}

// Drops the slot hint as well, since it belonged to the previous key. Callers that know the entry
// set the slot after this call, not before.
void setCurrentKey(Op& op, const std::uint8_t* key) {
    std::memset(op.st->currentKey, 0, sizeof op.st->currentKey);
    std::memcpy(op.st->currentKey, key, static_cast<size_t>(op.itemSize));
    op.st->slot = -1;
}

// Copies the node out of the page, because the descent reads further pages while it still needs
// this one. Numbers outside 1..16,777,215, undecodable nodes and a Node without memory give -1.
int readNode(Op& op, std::int32_t b, Node& node) {
    if (!node.usable() || b < 1 || b > kMaxRecordNumber) return -1;
    const std::uint8_t* page = lioGetPage(op.file, b);
    if (page == nullptr) return -1;
    NodeImage image;
    if (decodeNode(page, op.itemSize, image) != nullptr) return -1;
    for (int i = 0; i < image.count; ++i) {
        std::memcpy(node.key(i), image.key[i], static_cast<size_t>(op.itemSize));
        node.key(i)[op.itemSize] = 0;
        node.right[i] = image.right[i];
        node.record[i] = image.record[i];
    }
    node.count = image.count;
    node.left = image.left;
    // The image must be taken here, while the page still shows the node as it was before the
    // operation.
    if (op.journaled && !keepImage(b, page)) return -1;
    return 0;
}

// The event is recorded before the page is touched, so a full journal stops the write and a begun
// write is known to the undo.
int writeNode(Op& op, std::int32_t b, const Node& node) {
    if (op.journaled && !record(EventKind::Write, b)) return -1;
    std::uint8_t* page = lioPutPage(op.file, b);
    if (page == nullptr) return -1;
    page[0] = static_cast<std::uint8_t>(node.count);
    putBe24(page + 1, node.left);
    for (int i = 0; i < node.count; ++i) {
        std::uint8_t* at = page + entryOffset(op.itemSize, i);
        std::memcpy(at, node.key(i), static_cast<size_t>(op.itemSize));
        putBe24(at + op.itemSize, node.right[i]);
        putBe24(at + op.itemSize + 3, node.record[i]);
    }
    // The rest of the record must be zero by the format. With item size 20 and 2 entries, 4 + 2 *
    // 26 = 56 bytes are used and the other 313 of 369 are cleared.
    const int used = entryOffset(op.itemSize, node.count);
    std::memset(page + used, 0, static_cast<size_t>(nodeRecordLength(op.itemSize) - used));
    return 0;
}

std::int32_t allocNode(Op& op) {
    if (!hasRoom(op, 1)) return -1;
    bool appended = false;
    const std::int32_t b = lioAlloc(op.file, &appended);
    if (b < 0) return -1;
    // The record call cannot fail, as hasRoom has already found a place. The appended flag tells
    // the undo whether the record was added at the end of the file.
    if (op.journaled) record(EventKind::Alloc, b, appended);
    return b;
}

int freeNode(Op& op, std::int32_t b) {
    if (!hasRoom(op, 1)) return -1;
    if (lioFree(op.file, b) != 0) return -1;
    if (op.journaled) record(EventKind::Free, b);
    return 0;
}

// Must run before the first readNode of the operation, since images are kept only once journaled
// is set, and before the counters change.
void journalBegin(Op& op) {
    journal.active = true;
    journal.file = op.file;
    journal.recordLength = lioRecordLength(op.file);
    journal.root = op.st->root;
    journal.keyCount = op.st->keyCount;
    journal.lastSequence = op.st->lastSequence;
    journal.imageCount = 0;
    journal.eventCount = 0;
    op.journaled = true;
}

void journalEnd() { journal.active = false; }

// Takes the events back from newest to oldest, so each step finds the file as it was just after
// that event. The counters are then put back and the position is dropped. Returns -1 in every
// case, so a failing operation can return its result directly.
int journalUndo(Op& op) {
    for (int i = journal.eventCount - 1; i >= 0; --i) {
        const Event& e = journal.events[i];
        bool ok = true;
        switch (e.kind) {
        case EventKind::Write:
            ok = restoreImage(op, e.node);
            break;
        case EventKind::Free:
            // Relies on the free list handing out the record released last: with the later events
            // already undone, the allocation must give the same number again. Only then can the
            // old contents be written back.
            ok = lioAlloc(op.file) == e.node && restoreImage(op, e.node);
            break;
        case EventKind::Alloc:
            ok = lioUndoAlloc(op.file, e.node, e.appended) == 0;
            break;
        }
        if (!ok) break;  // a second failure: nothing more can be done here
    }
    op.st->root = journal.root;
    op.st->keyCount = journal.keyCount;
    op.st->lastSequence = journal.lastSequence;
    // With depth 0, nxNext and nxPrev return -1 until a search or walk has set a new position,
    // unless the tree has no keys.
    op.st->depth = 0;
    std::memset(op.st->currentKey, 0, sizeof op.st->currentKey);
    journalEnd();
    return -1;
}

// Binary search; a hit moves both bounds past each other and ends the loop with d at 0. On a miss,
// below is the last entry smaller than the key, or -1. Among B, D, F the key E compares with D,
// then F, and gives below = 1, so the search continues in the right child of D.
NodeSearch searchNode(Op& op, const Node& n) {
    int lo = 0, hi = n.count - 1, mid = 0, d = 1;
    while (lo <= hi) {
        mid = (lo + hi) / 2;
        d = compareSearch(op, n.key(mid));
        if (d <= 0) hi = mid - 1;
        if (d >= 0) lo = mid + 1;
    }
    return NodeSearch{d == 0, mid, hi};
}

}  // namespace indextree

using namespace indextree;

namespace {

// ---- descent ---------------------------------------------------------------

void notInTree(Op& op) {
    // Reached at the place where the key would belong. The missing key becomes the current key, so
    // a following step finds its neighbours. The entry to insert has no right child yet, and the
    // search key may by now carry a drawn suffix.
    setCurrentKey(op, op.search);
    std::memset(op.up.key, 0, sizeof op.up.key);
    std::memcpy(op.up.key, op.search, static_cast<size_t>(op.itemSize));
    op.up.right = 0;
    op.up.record = op.insertRecord;
    op.pending = true;
    if (inserting(op)) {
        ++op.st->keyCount;
        op.result = op.insertRecord;
    }
}

// Puts the pushed-up entry at position p of node n (number b), splitting a
// full node: the first 7 of the 15 entries stay, the 8th moves up, the last 7
// go to a new node.
int insertEntry(Op& op, Node& n, std::int32_t b, int p) {
    if (n.count < kMaxEntries) {
        // Shifts from the last entry down, so no entry is overwritten before it has moved.
        for (int i = n.count - 1; i >= p; --i) n.moveEntry(i + 1, i);
        n.setEntry(p, op.up);
        ++n.count;
        op.pending = false;
        return writeNode(op, b, n);
    }
    // Allocated before the node in memory is touched; later failures are left to the journal.
    const std::int32_t fresh = allocNode(op);
    if (fresh < 0) return -1;
    Entry all[kMaxEntries + 1];
    // Lines up 15 entries: i counts the places, j the 14 old entries, and the new one goes in at
    // p. With p = 14 it comes last.
    for (int i = 0, j = 0; i <= kMaxEntries; ++i) {
        if (i == p)
            all[i] = op.up;
        else
            n.getEntry(j++, &all[i]);
    }
    Node sibling(op.itemSize);
    if (!sibling.usable()) return -1;
    for (int i = 0; i < kMinEntries; ++i) {
        n.setEntry(i, all[i]);
        sibling.setEntry(i, all[kMinEntries + 1 + i]);
    }
    n.count = kMinEntries;
    sibling.count = kMinEntries;
    // Keys between the middle entry and the first one of the sibling lie in the middle entry's old
    // right child, which must become the sibling's leftmost child before that entry points to the
    // sibling.
    sibling.left = all[kMinEntries].right;
    op.up = all[kMinEntries];
    op.up.right = fresh;
    if (writeNode(op, fresh, sibling) != 0) return -1;
    return writeNode(op, b, n);
}

// Handles node n, whose number b is already the last on the path, and recurses into the child. On
// the way back an entry pushed up by the child is put into n, which still holds its copy from
// before the recursion.
int descendInto(Op& op, Node& n, std::int32_t b) {
    const NodeSearch found = searchNode(op, n);
    const int mid = found.at, hi = found.below;
    if (op.sequencesUsedUp) return -1;   // nothing has been changed yet
    if (found.found) {
        // An insertion that meets its exact key ends here without a change and returns the record
        // number already stored, which is how the caller can tell it from a new key.
        op.result = n.record[mid];
        setCurrentKey(op, op.search);
        op.st->slot = mid;
        op.pending = false;
        return 0;
    }
    const std::int32_t q = hi < 0 ? n.left : n.right[hi];
    if (q == 0) {
        notInTree(op);
    } else {
        NxState& st = *op.st;
        // Limits the recursion, also when damaged child numbers form a circle.
        if (st.depth >= kMaxDepth) return -1;
        st.path[st.depth++] = q;
        Node child(op.itemSize);
        if (readNode(op, q, child) != 0 || descendInto(op, child, q) != 0) return -1;
    }
    // notInTree sets pending for searches too; it is cleared here so that no entry travels up.
    if (!inserting(op)) {
        op.pending = false;
        return 0;
    }
    return op.pending ? insertEntry(op, n, b, hi + 1) : 0;
}

// The descent shared by search and insertion. With keepSuffix the key's
// sequence suffix is searched as given.
std::int32_t descend(Op& op, const void* key, std::int32_t r, bool keepSuffix) {
    // The key is read over the full item size, so the caller's buffer must also cover the 3 suffix
    // bytes, even where they are replaced by 0 below.
    std::memset(op.search, 0, sizeof op.search);
    std::memcpy(op.search, key, static_cast<size_t>(op.itemSize));
    if (op.dup && !keepSuffix) putBe24(op.search + op.keyLength, 0);
    op.result = 0;
    op.insertRecord = r;
    op.pending = false;
    NxState& st = *op.st;
    std::memset(st.path, 0, sizeof st.path);
    std::memset(st.currentKey, 0, sizeof st.currentKey);
    st.path[0] = st.root;
    st.depth = 1;
    if (st.root != 0) {
        Node root(op.itemSize);
        if (readNode(op, st.root, root) != 0 || descendInto(op, root, st.root) != 0) return -1;
    } else {
        notInTree(op);
    }
    // Still pending after the top level: the root was split or the tree was empty. The new root
    // has one entry, with the old root (0 for an empty tree) on its left and the split-off node on
    // its right.
    if (inserting(op) && op.pending) {
        const std::int32_t fresh = allocNode(op);
        if (fresh < 0) return -1;
        Node top(op.itemSize);
        if (!top.usable()) return -1;
        top.count = 1;
        top.left = st.root;
        top.setEntry(0, op.up);
        if (writeNode(op, fresh, top) != 0) return -1;
        st.root = fresh;
        op.pending = false;
    }
    return op.result;
}

// Returns r for a new key, the stored record number for a key already there, and -1 after undoing
// on failure.
std::int32_t insertWith(int file, const void* key, std::int32_t r, Mode mode) {
    Op op;
    if (!beginOp(op, file, mode) || r < 1 || r > kMaxRecordNumber) return -1;
    journalBegin(op);
    lioLowerAllocSignal();
    const std::int32_t result = descend(op, key, r, mode == Mode::InsertExact);
    if (result < 0) return journalUndo(op);
    // The second descent must only look: in Insert mode it could count or add the key again.
    op.mode = Mode::Search;
    if (lioAllocSignal()) {
        // A split moved entries: find the stored key again, suffix and all.
        std::uint8_t stored[kKeyBufferSize];
        // descend clears op.search before it copies the key in, so the key cannot be passed from
        // there.
        std::memcpy(stored, op.search, sizeof stored);
        if (descend(op, stored, 0, true) < 0) return journalUndo(op);
    }
    journalEnd();
    return result;
}

// Gives out keyLength bytes without the suffix and adds no NUL, so the caller's buffer needs that
// length and texts of full length are not terminated.
void copyText(const Op& op, const std::uint8_t* key, void* text) {
    if (text != nullptr) std::memcpy(text, key, static_cast<size_t>(op.keyLength));
}

// Node n is the one at the end of the position's path.
std::int32_t pick(Op& op, const Node& n, int i, void* text) {
    setCurrentKey(op, n.key(i));
    op.st->slot = i;
    copyText(op, n.key(i), text);
    return n.record[i];
}

// The walks only read: they look at a node where it lies in the page cache
// instead of copying its keys out. Valid until the next page operation.
int viewNode(Op& op, std::int32_t b, NodeImage& view) {
    if (b < 1 || b > kMaxRecordNumber) return -1;
    const std::uint8_t* page = lioGetPage(op.file, b);
    if (page == nullptr) return -1;
    return decodeNode(page, op.itemSize, view) == nullptr ? 0 : -1;
}

std::int32_t pick(Op& op, const NodeImage& n, int i, void* text) {
    setCurrentKey(op, n.key[i]);
    op.st->slot = i;
    copyText(op, n.key[i], text);
    return n.record[i];
}

// True when the keys of node n (number b) ascend; the answer is kept on its
// cached page until the page changes.
bool ordered(const Op& op, std::int32_t b, const NodeImage& n) {
    // Equal neighbours count as out of order, since stored keys differ at least in their suffix.
    if (lioPageOrdered(op.file, b)) return true;
    for (int i = 1; i < n.count; ++i)
        if (compareStored(op, n.key[i - 1], n.key[i]) >= 0) return false;
    lioNotePageOrdered(op.file, b);
    return true;
}

// The entry of node n (number b, the last on the path) that holds the
// current key, when the position's hint still says so, or -1. In a node
// whose keys ascend it is the entry both searches of a step would find; in
// a damaged node the step searches as before.
int hintedSlot(const Op& op, std::int32_t b, const NodeImage& n) {
    // The slot is only a hint: after a change to the node it may point to another entry, hence the
    // comparison of the whole stored key.
    const int i = op.st->slot;
    if (i < 0 || i >= n.count) return -1;
    if (std::memcmp(n.key[i], op.st->currentKey, static_cast<size_t>(op.itemSize)) != 0) return -1;
    return ordered(op, b, n) ? i : -1;
}

// nxFirst and nxLast: down the leftmost or the rightmost children.
std::int32_t walkToEnd(int file, void* text, bool first) {
    Op op;
    if (!beginOp(op, file, Mode::Search)) return -1;
    NxState& st = *op.st;
    // 0 means an empty index, -1 a failure; the path is left alone in the first case.
    if (st.keyCount == 0) return 0;
    st.depth = 0;
    std::memset(st.currentKey, 0, sizeof st.currentKey);
    NodeImage n;
    std::int32_t b = st.root;
    for (;;) {
        if (st.depth >= kMaxDepth) return -1;
        st.path[st.depth++] = b;
        if (viewNode(op, b, n) != 0) return -1;
        const std::int32_t next = first ? n.left : n.right[n.count - 1];
        if (next == 0) break;
        b = next;
    }
    return pick(op, n, first ? 0 : n.count - 1, text);
}

// The entry a step arrived at, which must lie beyond the current key in the
// direction of the step: in a corrupted tree a walk could otherwise come
// round again and never reach an end.
std::int32_t arrive(Op& op, const NodeImage& n, int i, void* text, bool forward) {
    const int d = compareStored(op, n.key[i], op.st->currentKey);
    if (forward ? d <= 0 : d >= 0) return -1;
    return pick(op, n, i, text);
}

// nxNext and nxPrev.
std::int32_t step(int file, void* text, bool forward) {
    // Moves to the neighbour of the current key, which itself need not be stored. The neighbour
    // lies at the near end of the child next to the key, else beside it in the same node, else in
    // the nearest ancestor with an entry beyond the key.
    Op op;
    if (!beginOp(op, file, Mode::Search)) return -1;
    NxState& st = *op.st;
    if (st.keyCount == 0) return 0;
    if (st.depth < 1 || st.depth > kMaxDepth) return -1;
    const std::uint8_t* cur = st.currentKey;
    NodeImage n;
    const std::int32_t at = st.path[st.depth - 1];
    if (viewNode(op, at, n) != 0) return -1;
    int i = hintedSlot(op, at, n);
    std::int32_t q;
    if (forward) {
        if (i < 0) {
            i = n.count - 1;  // last entry not above the current key
            while (i >= 0 && compareStored(op, n.key[i], cur) > 0) --i;
        }
        // i is -1 when all entries are above the current key; the way forward then leads through
        // the leftmost child.
        q = i < 0 ? n.left : n.right[i];
    } else {
        if (i < 0) {
            i = 0;  // first entry not below the current key
            while (i < n.count && compareStored(op, n.key[i], cur) < 0) ++i;
        }
        // Mirror image of the forward case: i may equal n.count when all entries are below the
        // key, and the child before i is then the last right child.
        q = i == 0 ? n.left : n.right[i - 1];
    }
    if (q != 0) {
        for (;;) {
            if (st.depth >= kMaxDepth) return -1;
            st.path[st.depth++] = q;
            if (viewNode(op, q, n) != 0) return -1;
            const std::int32_t next = forward ? n.left : n.right[n.count - 1];
            if (next == 0) break;
            q = next;
        }
        return arrive(op, n, forward ? 0 : n.count - 1, text, forward);
    }
    if (forward && i < n.count - 1) return arrive(op, n, i + 1, text, forward);
    if (!forward && i > 0) return arrive(op, n, i - 1, text, forward);
    for (;;) {
        // At either end the walk stays on the last or first key and returns its record number
        // again, not 0. With keys A and B, nxNext on B gives B once more, so callers must notice
        // the repetition.
        if (--st.depth == 0) return forward ? nxLast(file, text) : nxFirst(file, text);
        if (viewNode(op, st.path[st.depth - 1], n) != 0) return -1;
        if (forward) {
            for (int j = 0; j < n.count; ++j)
                if (compareStored(op, n.key[j], cur) > 0) return pick(op, n, j, text);
        } else {
            for (int j = n.count - 1; j >= 0; --j)
                if (compareStored(op, n.key[j], cur) < 0) return pick(op, n, j, text);
        }
    }
}

}  // namespace

// Returns a negative, zero or positive value, as unsigned bytes compare. Bytes behind a common NUL
// do not count.
int nxCompareText(const std::uint8_t* x, const std::uint8_t* y, int keyLength) {
    // Keys of one index often share long beginnings (blank-padded names):
    // skip eight equal bytes at a time while they hold no NUL, then finish
    // byte by byte where they differ or end.
    int i = 0;
    for (; i + 8 <= keyLength; i += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, x + i, 8);
        std::memcpy(&b, y + i, 8);
        // Nonzero exactly when one of the eight bytes of a is zero. The words are only tested for
        // equality, never for order, so the machine's byte order does not matter.
        const bool hasNul = ((a - 0x0101010101010101ull) & ~a & 0x8080808080808080ull) != 0;
        if (a != b || hasNul) break;
    }
    for (; i < keyLength; ++i) {
        if (x[i] != y[i]) return x[i] - y[i];
        if (x[i] == 0) return 0;
    }
    return 0;
}

std::int32_t nxInsert(int file, const void* key, std::int32_t r) {
    return insertWith(file, key, r, Mode::Insert);
}

// The key must come with its suffix. lastSequence is not raised here, so the counter must be kept
// at or above the suffixes stored this way, or nxInsert could draw a number already in use.
std::int32_t nxInsertStored(int file, const void* storedKey, std::int32_t r) {
    return insertWith(file, storedKey, r, Mode::InsertExact);
}

bool nxOutOfMemory() { return indextree::outOfMemory; }

void nxClearOutOfMemory() { indextree::outOfMemory = false; }

void nxSetBlockAllocator(NxBlockAllocator allocate) {
    indextree::allocateBlock = allocate != nullptr ? allocate : zeroedBlock;
}

// Applies the test of compareSearch without inserting. A text not yet in the index can still be
// added, as it gets suffix 0 and draws no number.
bool nxSequencesUsedUp(int file) {
    const NxState* st = lioIndexState(file);
    return st != nullptr && lioDupFlag(file) == 1 && (st->lastSequence < 0 || st->lastSequence >= kMaxRecordNumber);
}

// Finds the first key of the text. In an index with duplicates the key with suffix 0 may be gone
// while later ones remain: the descent then stops just before them, and one step forward reaches,
// say, suffix 3. That step also moves the position when the text is not found.
std::int32_t nxFind(int file, const void* key) {
    Op op;
    if (!beginOp(op, file, Mode::Search)) return -1;
    if (op.st->keyCount == 0) return 0;
    const std::int32_t result = descend(op, key, 0, false);
    if (result != 0 || !op.dup) return result;
    // Not with suffix 0: the group of this text may still begin further on.
    std::uint8_t text[kKeyBufferSize];
    const std::int32_t next = nxNext(file, text);
    if (next < 0) return -1;
    return nxCompareText(text, static_cast<const std::uint8_t*>(key), op.keyLength) == 0 ? next : 0;
}

// Compares texts only, so among equal texts the first is found. After the descent the answer is in
// the path's last node or the nearest ancestor with a large enough entry. If no key is large
// enough, the last key is returned: with A and C stored, D gives C, so the caller must compare the
// returned text.
std::int32_t nxFindGE(int file, const void* key, void* text) {
    Op op;
    if (!beginOp(op, file, Mode::Search)) return -1;
    NxState& st = *op.st;
    if (st.keyCount == 0) return 0;
    if (descend(op, key, 0, false) < 0) return -1;
    Node n(op.itemSize);
    while (st.depth > 0) {
        if (readNode(op, st.path[st.depth - 1], n) != 0) return -1;
        for (int i = 0; i < n.count; ++i)
            if (nxCompareText(op.search, n.key(i), op.keyLength) <= 0) return pick(op, n, i, text);
        --st.depth;
    }
    return nxLast(file, text);
}

// Steps through the keys of equal text until one belongs to record r, leaving the position there.
// Failures give 0 as well, the same as not found.
std::int32_t nxFindRecord(int file, const void* key, std::int32_t r) {
    Op op;
    if (!beginOp(op, file, Mode::Search)) return 0;
    std::int32_t b = nxFind(file, key);
    if (b <= 0) return 0;
    if (!op.dup) return b == r ? r : 0;
    std::uint8_t text[kKeyBufferSize];
    for (std::int32_t steps = 0; b != r; ++steps) {
        if (steps >= op.st->keyCount) return 0;  // bounded by the keys the tree can hold
        const std::int32_t next = nxNext(file, text);
        // next == b catches the end of the tree, where nxNext returns the last record again.
        if (next <= 0 || next == b ||
            nxCompareText(text, static_cast<const std::uint8_t*>(key), op.keyLength) != 0)
            return 0;
        b = next;
    }
    return r;
}

std::int32_t nxFirst(int file, void* text) { return walkToEnd(file, text, true); }

std::int32_t nxLast(int file, void* text) { return walkToEnd(file, text, false); }

std::int32_t nxNext(int file, void* text) { return step(file, text, true); }

std::int32_t nxPrev(int file, void* text) { return step(file, text, false); }

// Points into the live state, suffix included: later searches and steps overwrite it, so a key
// that must last has to be copied.
const std::uint8_t* nxCurrentKey(int file) {
    const NxState* st = lioIndexState(file);
    return st != nullptr ? st->currentKey : nullptr;
}

// Saves only the position, not root or counters. An insertion in between may split nodes and make
// the saved path outdated.
int nxSavePosition(int file, NxPosition* position) {
    const NxState* st = lioIndexState(file);
    if (st == nullptr) return -1;
    position->depth = st->depth;
    std::memcpy(position->path, st->path, sizeof st->path);
    std::memcpy(position->currentKey, st->currentKey, sizeof st->currentKey);
    position->slot = st->slot;
    return 0;
}

// Only the depth is checked here; node numbers and slot are tested when the next step uses them.
int nxRestorePosition(int file, const NxPosition& position) {
    NxState* st = lioIndexState(file);
    if (st == nullptr || position.depth < 0 || position.depth > kMaxDepth) return -1;
    st->depth = position.depth;
    std::memcpy(st->path, position.path, sizeof st->path);
    std::memcpy(st->currentKey, position.currentKey, sizeof st->currentKey);
    st->slot = position.slot;
    return 0;
}
