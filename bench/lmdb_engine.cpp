// LMDB doing the address book's work, as a second yardstick: the records in
// one sub-database under a growing number, and one sub-database per key
// with sorted duplicates that maps the key's text to record numbers. Every
// add is one write transaction (durable: LMDB syncs on commit unless told
// not to), every lookup one read transaction.
//
// LMDB refuses empty keys, so every key text is stored behind one byte 0x01;
// that keeps memcmp order, the store's order. Record numbers are 8 bytes
// big-endian, so equal keys come in the order added, as in the store.
#include <lmdb.h>

#include <cstdio>
#include <cstring>

#include "bench/engine.h"

namespace bench {
namespace {

// Keeps fixed-size records in an LMDB environment and finds them through three sorted indexes
// whose entries hold 8-byte record numbers. A read takes two steps: cursor() opens a cursor on the
// name index inside a shared read transaction, then fetch() follows the number found there and
// copies the record out. create() or open() must come first, and each cursor obtained needs one
// done() before the next, because cursor() renews the transaction that done() has reset. Failed
// calls go through check(), whose text error() hands out.
constexpr int kKeys = 3;
// The arrays run in parallel with index_: entry i of each belongs to the same key. Entry 0 must
// stay the name key, since cursor() opens index_[0].
constexpr int kKeyAt[kKeys] = {kNameKeyAt, kPostcodeAt, kMatchcodeAt};
constexpr int kKeyLength[kKeys] = {kNameKeyLength, kPostcodeKeyLength, kMatchcodeKeyLength};
const char* const kKeyDb[kKeys] = {"namekey", "plz", "matchcode"};

class LmdbEngine final : public Engine {
public:
    ~LmdbEngine() override { close(); }

    bool create(const std::string& dir) override {
        dir_ = dir;
        return open(true);
    }

    bool open(const std::string& dir) override {
        dir_ = dir;
        return open(false) && findLast();
    }

    bool add(const char* record) override {
        MDB_txn* txn = nullptr;
        if (check(mdb_txn_begin(env_, nullptr, 0, &txn), "mdb_txn_begin") != 0) return false;
        unsigned char number[8];
        // The number rises before the put, so a failed add leaves a gap. Later numbers are still
        // higher, which is all that MDB_APPEND needs.
        toBigEndian(++last_, number);
        MDB_val k{sizeof number, number}, v{std::size_t(kRecordSize), const_cast<char*>(record)};
        // MDB_APPEND skips the search for the place and fails with MDB_KEYEXIST unless the number
        // lies above every key held. That is why open() has to run findLast() first.
        int rc = mdb_put(txn, records_, &k, &v, MDB_APPEND);
        for (int i = 0; i < kKeys && rc == 0; ++i) {
            unsigned char key[64];
            MDB_val kk = keyOf(record + kKeyAt[i], kKeyLength[i], key);
            MDB_val vv{sizeof number, number};
            rc = mdb_put(txn, index_[i], &kk, &vv, 0);
        }
        // Aborting drops the record together with the index entries already put, so no record is
        // left half indexed.
        if (rc != 0) {
            mdb_txn_abort(txn);
            return check(rc, "mdb_put") == 0;
        }
        return check(mdb_txn_commit(txn), "mdb_txn_commit") == 0;
    }

    // last_ survives in memory, so findLast() is not needed here.
    bool reopen() override { return close() && open(false); }

    bool close() override {
        if (env_ == nullptr) return true;
        // LMDB requires every transaction to be ended before its environment is closed, and
        // reader_ stays allocated between reads.
        if (reader_ != nullptr) mdb_txn_abort(reader_);
        reader_ = nullptr;
        mdb_env_close(env_);
        env_ = nullptr;
        return true;
    }

    int read(const NameKey& key, char* record, std::uint64_t& sum) override {
        unsigned char bytes[64];
        MDB_val k = keyOf(key.bytes, kNameKeyLength, bytes), v;
        MDB_cursor* c = cursor();
        if (c == nullptr) return -1;
        // MDB_SET wants the exact key and lands on its lowest duplicate, so among equal keys the
        // record added first is delivered.
        const int rc = mdb_cursor_get(c, &k, &v, MDB_SET);
        int found = 0;
        if (rc == 0) {
            found = fetch(v, record, sum) ? 1 : -1;
        } else if (rc != MDB_NOTFOUND) {
            check(rc, "MDB_SET");
            found = -1;
        }
        done(c);
        return found;
    }

    int lookup(const NameKey& prefix, int steps, char* record, std::uint64_t& sum) override {
        unsigned char bytes[64];
        MDB_val k = keyOf(prefix.bytes, kNameKeyLength, bytes), v;
        MDB_cursor* c = cursor();
        if (c == nullptr) return -1;
        int delivered = 0;
        // With steps = 20 up to 21 records come: the one at the starting position and one for each
        // step. The prefix only sets the start; later keys count even if they do not begin with
        // it.
        for (int rc = mdb_cursor_get(c, &k, &v, MDB_SET_RANGE); rc == 0 && delivered <= steps;
             rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
            if (!fetch(v, record, sum)) {
                delivered = -1;
                break;
            }
            ++delivered;
        }
        done(c);
        return delivered;
    }

    std::int64_t walk(char* record, std::uint64_t& sum) override {
        MDB_val k, v;
        MDB_cursor* c = cursor();
        if (c == nullptr) return -1;
        std::int64_t delivered = 0;
        for (int rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
            if (!fetch(v, record, sum)) {
                delivered = -1;
                break;
            }
            ++delivered;
        }
        done(c);
        return delivered;
    }

    bool setFastAdds(bool fast) override {
        if (check(mdb_env_set_flags(env_, MDB_NOSYNC, fast ? 1 : 0), "MDB_NOSYNC") != 0) return false;
        // Commits made under MDB_NOSYNC may still be unwritten, so going back to durable adds
        // forces them to disk.
        return fast || check(mdb_env_sync(env_, 1), "mdb_env_sync") == 0;
    }

    std::string durability() const override { return "one write transaction per add, synced at commit (LMDB default)"; }

    const char* error() const override { return error_; }

private:
    bool open(bool fresh) {
        if (check(mdb_env_create(&env_), "mdb_env_create") != 0) return false;
        // Both limits must be set before mdb_env_open. Four named databases are needed: the
        // records and three indexes.
        mdb_env_set_maxdbs(env_, 1 + kKeys);
        mdb_env_set_mapsize(env_, std::size_t(8) << 30);
        if (check(mdb_env_open(env_, dir_.c_str(), MDB_NORDAHEAD, 0644), "mdb_env_open") != 0) return false;
        MDB_txn* txn = nullptr;
        if (check(mdb_txn_begin(env_, nullptr, 0, &txn), "mdb_txn_begin") != 0) return false;
        const unsigned create = fresh ? MDB_CREATE : 0;
        int rc = mdb_dbi_open(txn, "records", create, &records_);
        for (int i = 0; i < kKeys && rc == 0; ++i) rc = mdb_dbi_open(txn, kKeyDb[i], create | MDB_DUPSORT, &index_[i]);
        if (rc != 0) {
            mdb_txn_abort(txn);
            return check(rc, "mdb_dbi_open") == 0;
        }
        return check(mdb_txn_commit(txn), "mdb_txn_commit") == 0;
    }

    // The number of the record added last, so that adds go on behind it.
    bool findLast() {
        MDB_txn* txn = nullptr;
        if (check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn), "mdb_txn_begin") != 0) return false;
        MDB_cursor* c = nullptr;
        MDB_val k, v;
        int rc = mdb_cursor_open(txn, records_, &c);
        if (rc == 0) rc = mdb_cursor_get(c, &k, &v, MDB_LAST);
        // Rebuilds the number from its big-endian bytes: a key ending in 1, 44 gives 1 << 8 | 44 =
        // 300. An empty table ends in MDB_NOTFOUND and leaves last_ as it was.
        if (rc == 0 && k.mv_size == 8) {
            last_ = 0;
            for (int i = 0; i < 8; ++i) last_ = last_ << 8 | static_cast<const unsigned char*>(k.mv_data)[i];
        }
        if (c != nullptr) mdb_cursor_close(c);
        mdb_txn_abort(txn);
        return rc == 0 || rc == MDB_NOTFOUND || check(rc, "MDB_LAST") == 0;
    }

    // A cursor on the name index in the engine's one read transaction,
    // renewed for each use.
    MDB_cursor* cursor() {
        int rc = reader_ == nullptr ? mdb_txn_begin(env_, nullptr, MDB_RDONLY, &reader_) : mdb_txn_renew(reader_);
        MDB_cursor* c = nullptr;
        if (rc == 0) rc = mdb_cursor_open(reader_, index_[0], &c);
        if (rc != 0) {
            check(rc, "read transaction");
            return nullptr;
        }
        return c;
    }

    // The reset gives up the snapshot but keeps the handle for mdb_txn_renew. Pointers into the
    // map are invalid afterwards, so fetch() must have copied the record by then.
    void done(MDB_cursor* c) {
        mdb_cursor_close(c);
        mdb_txn_reset(reader_);
    }

    bool fetch(const MDB_val& number, char* record, std::uint64_t& sum) {
        MDB_val k = number, v;
        const int rc = mdb_get(reader_, records_, &k, &v);
        if (rc != 0 || v.mv_size != std::size_t(kRecordSize)) {
            check(rc != 0 ? rc : MDB_CORRUPTED, "mdb_get");
            return false;
        }
        std::memcpy(record, v.mv_data, kRecordSize);
        sum = mixRecord(sum, record);
        return true;
    }

    // The result points into bytes, which must hold length + 1 bytes and outlive the LMDB call.
    static MDB_val keyOf(const char* field, int length, unsigned char* bytes) {
        const std::size_t n = fieldLength(field, std::size_t(length));
        bytes[0] = 1;
        std::memcpy(bytes + 1, field, n);
        return MDB_val{n + 1, bytes};
    }

    // 300 becomes six zero bytes, then 0x01, 0x2C. In little-endian order memcmp would sort 256
    // before 1.
    static void toBigEndian(std::uint64_t v, unsigned char* out) {
        for (int i = 7; i >= 0; --i, v >>= 8) out[i] = static_cast<unsigned char>(v & 0xFF);
    }

    // Hands rc back, so that callers can note a failure and test it in one expression.
    int check(int rc, const char* what) {
        if (rc != 0) std::snprintf(error_, sizeof error_, "%s: %s", what, mdb_strerror(rc));
        return rc;
    }

    std::string dir_;
    MDB_env* env_ = nullptr;
    MDB_txn* reader_ = nullptr;
    MDB_dbi records_ = 0;
    MDB_dbi index_[kKeys] = {};
    std::uint64_t last_ = 0;
    char error_[160] = {};
};

}  // namespace

std::unique_ptr<Engine> makeLmdbEngine() { return std::make_unique<LmdbEngine>(); }

}  // namespace bench
