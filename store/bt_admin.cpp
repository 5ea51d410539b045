// Index administration: adding an index built over all stored records, and
// dropping one with the files above it renumbered. The HEADER record is the
// point of no return: every step before it is undone when a later one fails.
#include <cstdio>
#include <cstring>

#include "store/bt.h"
#include "store/bt_internal.h"
#include "store/fileops.h"
#include "store/index.h"
#include "store/lio.h"

using namespace btstore;
using storefmt::kIndexFile;
using storefmt::kKeyBufferSize;

namespace {

int addIndex(Store* s, int store, int offset, int length) {
    const int n = s->keyCount;
    s->keys[n] = {offset, length};
    char name[kNameSize];
    indexFileName(*s, n, name);
    if (lioCreate(name, length, kIndexFile, 1) != 0) return fail<BtMessage::CannotCreateIndex>(kBtFailure, name);
    // The HEADER record will name the file: its entry must last first.
    if (fileOps().syncDir(name) != 0) {
        fileOps().remove(name);
        return fail<BtMessage::CannotCreateIndex>(kBtFailure, name);
    }
    const int file = lioOpen(name);
    if (file < 0) {
        fileOps().remove(name);
        return fail<BtMessage::CannotOpenIndex>(kBtError, name);
    }
    s->indexFile[n] = file;
    const std::int32_t remembered = s->currentRecord;
    const std::int32_t m = lioCount(s->indexFile[s->currentIndex]);
    s->keyCount = n + 1;
    auto dropNew = [&] {
        s->keyCount = n;
        s->indexFile[n] = -1;
        lioDiscard(file);
        fileOps().remove(name);
    };

    const int started = btStart(store, s->current.get());
    if (started == kBtError || (m > 0 && started != kBtSuccess)) {
        dropNew();
        return fail<BtMessage::CannotReadFirstRecord>(kBtFailure);
    }
    std::uint8_t key[kKeyBufferSize];
    for (std::int32_t done = 0; done < m; ++done) {
        extractKey(*s, n, s->current.get(), key);
        if (nxInsert(file, key, s->currentRecord) != s->currentRecord) {
            dropNew();
            return fail<BtMessage::KeyClash>(kBtFailure);
        }
        // The walk steps after every record, the last one too, so that it
        // ends at the end of the store (status -1) as a walk does.
        const int expected = done + 1 == m ? kBtEndReached : kBtMoved;
        if (btNext(store, s->current.get()) != kBtSuccess || btStatus() != expected) {
            dropNew();
            return fail<BtMessage::CannotReadNextRecord>(kBtFailure);
        }
    }
    if (!writeHeaderRecord(*s)) {
        dropNew();
        writeHeaderRecord(*s);  // the old image again, over a torn write
        return fail<BtMessage::HeaderWriteFailed>(kBtError);
    }
    btReposition(store, remembered);
    return kBtSuccess;
}

// Undoes the renames of a drop: files k+1 .. top back from their lower
// numbers, then the dropped file back from its aside name.
void renameBack(const Store& s, int k, int top, const char* aside, bool asideDone) {
    char from[kNameSize], to[kNameSize];
    for (int j = top; j > k; --j) {
        indexFileName(s, j - 1, from);
        indexFileName(s, j, to);
        fileOps().rename(from, to);
    }
    if (asideDone) {
        indexFileName(s, k, to);
        fileOps().rename(aside, to);
    }
}

// Opens index files from..to-1 under their names; false if one fails (its
// file number becomes -1, so that every operation on it fails).
bool reopen(Store& s, int from, int to) {
    bool ok = true;
    char name[kNameSize];
    for (int j = from; j < to; ++j) {
        indexFileName(s, j, name);
        s.indexFile[j] = lioOpen(name);
        if (s.indexFile[j] < 0) ok = false;
    }
    return ok;
}


int dropIndex(Store* s, int store, int k) {
    const int n = s->keyCount;
    char name[kNameSize], to[kNameSize], aside[kNameSize + 8];
    indexFileName(*s, k, name);
    std::snprintf(aside, sizeof aside, "%s", btAsideFileName(name).c_str());

    // Files k .. n-1 are closed (clean on disk) while they are renamed.
    for (int j = k; j < n; ++j) {
        if (lioClose(s->indexFile[j]) != 0) {
            // A file that was flushed but not reopened has lost its slot.
            reopen(*s, k, lioFileName(s->indexFile[j]) == nullptr ? j + 1 : j);
            indexFileName(*s, j, name);
            return fail<BtMessage::CannotCloseIndexFile>(kBtError, name);
        }
        s->indexFile[j] = -1;
    }
    if (fileOps().rename(name, aside) != 0) {
        reopen(*s, k, n);
        return fail<BtMessage::CannotRename>(kBtError, name);
    }
    for (int j = k + 1; j < n; ++j) {
        indexFileName(*s, j, name);
        indexFileName(*s, j - 1, to);
        if (fileOps().rename(name, to) != 0) {
            renameBack(*s, k, j - 1, aside, true);
            reopen(*s, k, n);
            return fail<BtMessage::CannotRename>(kBtError, name);
        }
    }
    // The renamed files must keep their names before the HEADER record with
    // the new key count can be found clean on the disk.
    if (fileOps().syncDir(name) != 0) {
        renameBack(*s, k, n - 1, aside, true);
        reopen(*s, k, n);
        return fail<BtMessage::CannotRename>(kBtError, name);
    }
    const KeyDesc dropped = s->keys[k];
    for (int j = k; j + 1 < n; ++j) s->keys[j] = s->keys[j + 1];
    s->keyCount = n - 1;
    if (!writeHeaderRecord(*s)) {
        for (int j = n - 1; j > k; --j) s->keys[j] = s->keys[j - 1];
        s->keys[k] = dropped;
        s->keyCount = n;
        writeHeaderRecord(*s);  // the old image again, over a torn write
        renameBack(*s, k, n - 1, aside, true);
        reopen(*s, k, n);
        return fail<BtMessage::HeaderWriteFailed>(kBtError);
    }
    int rc = kBtSuccess;
    if (fileOps().remove(aside) != 0) rc = fail<BtMessage::CannotDelete>(kBtError, aside);
    if (!reopen(*s, k, n - 1)) rc = fail<BtMessage::CannotReopenIndexFiles>(kBtError, s->base);
    // A renamed file is part of the change: its next flush writes its header
    // with the name it has now.
    for (int j = k; j + 1 < n && rc == kBtSuccess; ++j)
        if (lioMarkDirty(s->indexFile[j], false) != 0) rc = fail<BtMessage::CannotReopenIndexFiles>(kBtError, s->base);
    if (s->currentIndex >= s->keyCount) {
        s->currentIndex = 0;
        clearCurrent(*s);
    } else if (s->currentRecord != 0 && rc == kBtSuccess) {
        const int repositioned = btReposition(store, s->currentRecord);
        if (repositioned != kBtSuccess) rc = repositioned;
    }
    return rc;
}

}  // namespace

int btAddInx(int store, int offset, int length, int flag) {
    (void)flag;  // a new index always holds duplicates
    enterKeep("btAddInx");
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    // The HEADER record must also have room for one more descriptor.
    if (s->keyCount == kMaxKeys || 2 + 4 * (s->keyCount + 1) > s->dataSize)
        return fail<BtMessage::TooManyIndices>(kBtFailure);
    if (offset < 0 || length < 1 || offset + length > s->dataSize) return fail<BtMessage::BadIndexKeySize>(kBtFailure);
    if (!beginChange(*s)) return kBtError;
    s->indexesChanged = true;
    return settleChange(*s, addIndex(s, store, offset, length));
}

int btDelInx(int store, int k) {
    enter("btDelInx");
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    if (k < 0 || k >= s->keyCount) return fail<BtMessage::IndexNumberBad>(kBtFailure, s->keyCount);
    if (s->keyCount == 1) return fail<BtMessage::OnlyIndex>(kBtFailure);
    if (!beginChange(*s)) return kBtError;
    s->indexesChanged = true;
    return settleChange(*s, dropIndex(s, store, k));
}
