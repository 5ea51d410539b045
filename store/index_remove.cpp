// Key removal: keeps every node but the root at 7 to 14 entries by borrowing
// from a sibling (the right one preferred) or merging with it.
#include <cstring>

#include "store/index.h"
#include "store/index_internal.h"

using namespace indextree;

namespace {

// Appends entries [from, from + count) of `src` to `dst`.
void appendEntries(Node& dst, const Node& src, int from, int count) {
    Entry e;
    for (int i = 0; i < count; ++i) {
        src.getEntry(from + i, &e);
        dst.setEntry(dst.count++, e);
    }
}

// Child U (number ub) at position j of parent n (j = -1: the leftmost child)
// holds fewer than 7 entries after a removal. k = (sibling's count - 6) / 2
// entries pass from the sibling to U, one of them by way of the parent; a
// sibling of 7 merges instead.
int fixChild(Op& op, Node& n, int j, std::int32_t ub) {
    Node u(op.itemSize), s(op.itemSize);
    Entry sep;
    if (j + 1 < n.count) {
        const std::int32_t rb = n.right[j + 1];
        if (readNode(op, ub, u) != 0 || readNode(op, rb, s) != 0) return -1;
        const int k = (s.count - 6) / 2;
        n.getEntry(j + 1, &sep);
        sep.right = s.left;
        u.setEntry(u.count++, sep);
        if (k < 1) {  // merge R into U
            appendEntries(u, s, 0, s.count);
            for (int i = j + 1; i + 1 < n.count; ++i) n.moveEntry(i, i + 1);
            --n.count;
            if (freeNode(op, rb) != 0) return -1;
            op.pending = n.count < kMinEntries;
            return writeNode(op, ub, u);
        }
        appendEntries(u, s, 0, k - 1);
        Entry up;
        s.getEntry(k - 1, &up);
        s.left = up.right;
        up.right = rb;
        n.setEntry(j + 1, up);
        for (int i = k; i < s.count; ++i) s.moveEntry(i - k, i);
        s.count -= k;
        op.pending = false;
        if (writeNode(op, rb, s) != 0) return -1;
        return writeNode(op, ub, u);
    }
    // U is the last child: its left sibling L.
    const std::int32_t lb = j == 0 ? n.left : n.right[j - 1];
    if (readNode(op, ub, u) != 0 || readNode(op, lb, s) != 0) return -1;
    const int k = (s.count - 6) / 2;
    n.getEntry(j, &sep);
    if (k < 1) {  // merge U into L
        sep.right = u.left;
        s.setEntry(s.count++, sep);
        appendEntries(s, u, 0, u.count);
        --n.count;
        if (freeNode(op, ub) != 0) return -1;
        op.pending = n.count < kMinEntries;
        return writeNode(op, lb, s);
    }
    for (int i = u.count - 1; i >= 0; --i) u.moveEntry(i + k, i);
    sep.right = u.left;
    u.setEntry(k - 1, sep);
    const int t = s.count - k + 1;
    Entry e;
    for (int i = 0; i < k - 1; ++i) {
        s.getEntry(t + i, &e);
        u.setEntry(i, e);
    }
    Entry up;
    s.getEntry(t - 1, &up);
    u.left = up.right;
    up.right = ub;
    n.setEntry(j, up);
    s.count -= k;
    u.count += k;
    op.pending = false;
    if (writeNode(op, ub, u) != 0) return -1;
    return writeNode(op, lb, s);
}

// Replaces entry mid of n by its predecessor, the last entry of the
// rightmost leaf below node pb.
int replaceByPredecessor(Op& op, std::int32_t pb, Node& n, int mid, int level) {
    if (level >= kMaxDepth) return -1;
    Node p(op.itemSize);
    if (readNode(op, pb, p) != 0) return -1;
    const std::int32_t r = p.right[p.count - 1];
    if (r != 0) {
        if (replaceByPredecessor(op, r, n, mid, level + 1) != 0) return -1;
        if (!op.pending) return 0;
        if (fixChild(op, p, p.count - 1, r) != 0) return -1;
        return writeNode(op, pb, p);
    }
    Entry last;
    p.getEntry(p.count - 1, &last);
    last.right = n.right[mid];
    n.setEntry(mid, last);
    --p.count;
    op.pending = p.count < kMinEntries;
    return writeNode(op, pb, p);
}

int removeFrom(Op& op, Node& n, std::int32_t b, int level) {
    const NodeSearch found = searchNode(op, n);
    const int mid = found.at, hi = found.below;  // found: hi is mid - 1
    if (found.found) {
        const std::int32_t q = mid == 0 ? n.left : n.right[mid - 1];
        op.result = n.record[mid];
        --op.st->keyCount;
        if (q == 0) {
            for (int i = mid; i + 1 < n.count; ++i) n.moveEntry(i, i + 1);
            --n.count;
            op.pending = n.count < kMinEntries;
        } else {
            if (replaceByPredecessor(op, q, n, mid, level + 1) != 0) return -1;
            if (op.pending && fixChild(op, n, hi, q) != 0) return -1;
        }
        return writeNode(op, b, n);
    }
    const std::int32_t q = hi < 0 ? n.left : n.right[hi];
    if (q == 0) {
        op.pending = false;
        return 0;
    }
    if (level + 1 >= kMaxDepth) return -1;
    Node child(op.itemSize);
    if (readNode(op, q, child) != 0 || removeFrom(op, child, q, level + 1) != 0) return -1;
    if (!op.pending) return 0;
    if (fixChild(op, n, hi, q) != 0) return -1;
    return writeNode(op, b, n);
}

// Removes the entry whose stored key is `stored` exactly.
std::int32_t removeStored(int file, const std::uint8_t* stored) {
    Op op;
    if (!beginOp(op, file, Mode::Search)) return -1;
    NxState& st = *op.st;
    if (st.keyCount == 0) return 0;
    std::memcpy(op.search, stored, static_cast<size_t>(op.itemSize));
    op.search[op.itemSize] = 0;
    st.depth = 0;
    journalBegin(op);
    {
        Node root(op.itemSize);
        if (readNode(op, st.root, root) != 0 || removeFrom(op, root, st.root, 0) != 0)
            return journalUndo(op);
        if (op.pending && root.count == 0) {
            const std::int32_t old = st.root;
            st.root = root.left;  // the tree is one level lower, or empty
            if (freeNode(op, old) != 0) return journalUndo(op);
        }
    }
    journalEnd();
    std::memset(st.currentKey, 0, sizeof st.currentKey);
    return op.result;
}

}  // namespace

std::int32_t nxDelete(int file, const void* key) {
    const NxState* st = lioIndexState(file);
    if (st == nullptr) return -1;
    if (st->keyCount == 0) return 0;
    if (key != nullptr) {
        const std::int32_t found = nxFind(file, key);
        if (found <= 0) return found;
    }
    std::uint8_t stored[storefmt::kKeyBufferSize];
    std::memcpy(stored, st->currentKey, sizeof stored);
    return removeStored(file, stored);
}

std::int32_t nxDeleteStored(int file, const void* storedKey) {
    std::uint8_t stored[storefmt::kKeyBufferSize] = {};
    const int itemSize = lioItemSize(file);
    if (itemSize < 1) return -1;
    std::memcpy(stored, storedKey, static_cast<size_t>(itemSize));
    return removeStored(file, stored);
}
