// Deleting and rewriting the current record. Both put back every index entry
// they changed when a later step fails, so that a failed call leaves the
// record and all indexes as they were.
#include <cstring>

#include "store/bt.h"
#include "store/bt_internal.h"
#include "store/index.h"
#include "store/lio.h"

using namespace btstore;
using storefmt::kKeyBufferSize;

namespace btstore {

void KeyLog::add(int i, const std::uint8_t* key, std::int32_t sequenceBefore) {
    index[count] = i;
    std::memcpy(stored[count], key, kKeyBufferSize);
    lastSequence[count] = sequenceBefore;
    ++count;
}

std::int32_t lastSequenceOf(int file) {
    const NxState* st = lioIndexState(file);
    return st != nullptr ? st->lastSequence : 0;
}

bool reinsert(const Store& s, const KeyLog& removed, std::int32_t r) {
    bool ok = true;
    for (int n = removed.count - 1; n >= 0; --n)
        if (nxInsertStored(s.indexFile[removed.index[n]], removed.stored[n], r) != r) ok = false;
    return ok;
}

bool takeOut(const Store& s, const KeyLog& inserted, std::int32_t r) {
    bool ok = true;
    for (int n = inserted.count - 1; n >= 0; --n) {
        const int file = s.indexFile[inserted.index[n]];
        if (nxDeleteStored(file, inserted.stored[n]) != r) {
            ok = false;
            continue;
        }
        if (NxState* st = lioIndexState(file)) st->lastSequence = inserted.lastSequence[n];
    }
    return ok;
}

}  // namespace btstore

namespace {

int deleteCurrent(Store* s, int store) {
    const std::int32_t r = s->currentRecord;
    std::uint8_t key[kKeyBufferSize];
    for (int i = 0; i < s->keyCount; ++i) {
        extractKey(*s, i, s->current.get(), key);
        if (btLocate(store, i, key, r) != r) return fail<BtMessage::InconsistentKeys>(kBtError, i);
    }
    KeyLog removed;
    for (int i = 0; i < s->keyCount; ++i) {
        const int file = s->indexFile[i];
        std::uint8_t stored[kKeyBufferSize];
        std::memcpy(stored, nxCurrentKey(file), kKeyBufferSize);
        if (nxDelete(file, nullptr) != r) {
            reinsert(*s, removed, r);
            btReposition(store, r);
            return fail<BtMessage::CannotRemoveKey>(kBtError, i);
        }
        removed.add(i, stored, 0);
    }
    if (lioFree(s->dataFile, r) != 0) {
        lioWrite(s->dataFile, r, s->current.get());  // over a torn free image
        reinsert(*s, removed, r);
        btReposition(store, r);
        return fail<BtMessage::CannotReleaseRecord>(kBtError);
    }
    btFind(store, s->current.get());
    return kBtSuccess;
}

int rewriteCurrent(Store* s, int store, const void* record) {
    const std::int32_t r = s->currentRecord;
    int order[kMaxKeys];
    const int count = processingOrder(*s, order);
    std::uint8_t newKey[kMaxKeys][kKeyBufferSize];
    bool unchanged[kMaxKeys] = {};
    KeyLog removed, inserted;
    // Puts every index back; the result of a failure: 0 when there was no
    // room for the change and all of it is put back (the store is intact),
    // else -1.
    auto putBack = [&] {
        const bool takenOut = takeOut(*s, inserted, r);
        const bool reinserted = reinsert(*s, removed, r);
        const bool placed = btReposition(store, r) == kBtSuccess;
        return takenOut && reinserted && placed && lioNoRoom() ? kBtFailure : kBtError;
    };

    // Phase 1: take out the old keys that change.
    std::uint8_t oldKey[kKeyBufferSize];
    for (int n = 0; n < count; ++n) {
        const int i = order[n];
        extractKey(*s, i, record, newKey[i]);
        extractKey(*s, i, s->current.get(), oldKey);
        if (std::strcmp(reinterpret_cast<const char*>(newKey[i]), reinterpret_cast<const char*>(oldKey)) == 0) {
            unchanged[i] = true;
            continue;
        }
        const int file = s->indexFile[i];
        if (btLocate(store, i, oldKey, r) != r) {
            putBack();
            return fail<BtMessage::OldKeyWrongRecord>(kBtError);
        }
        std::uint8_t stored[kKeyBufferSize];
        std::memcpy(stored, nxCurrentKey(file), kKeyBufferSize);
        if (nxDelete(file, nullptr) != r) {
            putBack();
            return fail<BtMessage::DeleteFailed>(kBtError);
        }
        removed.add(i, stored, 0);
    }
    // Phase 2: put in the new ones, the current index last.
    for (int n = 0; n < count; ++n) {
        const int i = order[n];
        if (unchanged[i]) continue;
        const int file = s->indexFile[i];
        const std::int32_t sequence = lastSequenceOf(file);
        if (nxInsert(file, newKey[i], r) != r)
            return fail<BtMessage::InsertFailed>(putBack(), reinterpret_cast<const char*>(newKey[i]));
        inserted.add(i, nxCurrentKey(file), sequence);
    }
    if (lioWrite(s->dataFile, r, record) == 0) {
        const bool restored = lioWrite(s->dataFile, r, s->current.get()) != 0;  // a torn write is undone
        const int rc = putBack();
        return fail<BtMessage::DataWriteFailed>(restored ? rc : kBtError);
    }
    if (record != s->current.get()) std::memcpy(s->current.get(), record, static_cast<size_t>(s->dataSize));
    return kBtSuccess;
}

}  // namespace

int btDelete(int store) {
    enter("btDelete");
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    if (s->currentRecord == 0) return fail<BtMessage::NoCurrentRecord>(kBtFailure);
    if (!beginChange(*s)) return kBtError;
    const int rc = deleteCurrent(s, store);
    // btFind after the removal leaves its own operation name and text.
    return settleChange(*s, rc);
}

int btWrite(int store, const void* record) {
    enter("btWrite");
    Store* s = checkHandle(store);
    if (s == nullptr) return kBtError;
    if (s->currentRecord == 0) return fail<BtMessage::NoCurrentRecord>(kBtFailure);
    if (!beginChange(*s)) return kBtError;
    return settleChange(*s, rewriteCurrent(s, store, record));
}
