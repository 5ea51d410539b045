// The record store, used as the address book uses it: btSync after every
// add (or btCommit in a run, as its import does), lookups on the name
// index (index 0, current after btOpen).
#include <cstdio>
#include <cstring>

#include "bench/engine.h"
#include "store/bt.h"

namespace bench {
namespace {

// Maps the Engine calls onto one store handle. store_ holds that handle while the store is open
// and 0 otherwise, and base_ keeps the path so that reopen can use the private open. A failing bt
// call goes through fail, which keeps the message for error.
class StoreEngine final : public Engine {
public:
    ~StoreEngine() override {
        if (store_ > 0) btClose(store_);
    }

    bool create(const std::string& dir) override {
        base_ = dir + "/adrdat";
        if (btCreate(base_.c_str(), kRecordSize, kStoreKeys, 1) != 1) return fail("btCreate");
        return open();
    }

    bool open(const std::string& dir) override {
        base_ = dir + "/adrdat";
        return open();
    }

    bool add(const char* record) override {
        if (btAdd(store_, record) != 1) return fail("btAdd");
        // Normally the limit is 1, so each add syncs. In fast mode the counter has to reach 1000:
        // the 999th add returns here, the 1000th goes on to btSync.
        if (++unsynced_ < (fast_ ? kFastBatch : 1)) return true;
        unsynced_ = 0;
        return btSync(store_) == 1 || fail("btSync");
    }

    // The untimed head of a sampled run: one btSync per thousand adds.
    bool setFastAdds(bool fast) override {
        fast_ = fast;
        unsynced_ = 0;
        // Syncs at each switch because the counter was just cleared: after 1500 fast adds, 500
        // would otherwise stay unsynced and uncounted.
        return btSync(store_) == 1 || fail("btSync");
    }

    bool addInRun(const char* record) override {
        if (btAdd(store_, record) != 1) return fail("btAdd");
        return btCommit(store_) == 1 || fail("btCommit");
    }
    bool endRun() override { return btSettle(store_) == 1 || fail("btSettle"); }

    bool reopen() override { return close() && open(); }

    bool close() override {
        const int store = store_;
        // Cleared before btClose, so the destructor does not close the same handle again when
        // btClose reports a failure.
        store_ = 0;
        return btClose(store) == 1 || fail("btClose");
    }

    int read(const NameKey& key, char* record, std::uint64_t& sum) override {
        // The record buffer carries the search key in, at the name key's own offset; btRead gets
        // nothing else to search by.
        std::memcpy(record + kNameKeyAt, key.bytes, kNameKeySize);
        const int result = btRead(store_, record);
        // The comma operator stores the message first and then yields -1; the false that fail
        // returns would turn into 0.
        if (result < 0) return fail("btRead"), -1;
        if (result == 1) sum = mixRecord(sum, record);
        return result;
    }

    int lookup(const NameKey& prefix, int steps, char* record, std::uint64_t& sum) override {
        std::memcpy(record + kNameKeyAt, prefix.bytes, kNameKeySize);
        const int found = btFind(store_, record);
        if (found < 0) return fail("btFind"), -1;
        if (found == 0) return 0;
        sum = mixRecord(sum, record);
        int delivered = 1;
        for (int i = 0; i < steps; ++i) {
            // btNext still returns 1 at the end, so only btStatus tells the end from a new record.
            // With steps 5 and two records behind the found one, the third btNext ends the loop
            // and 3 is returned.
            if (btNext(store_, record) != 1) return fail("btNext"), -1;
            if (btStatus() == -1) break;  // the last record again: the end
            sum = mixRecord(sum, record);
            ++delivered;
        }
        return delivered;
    }

    std::int64_t walk(char* record, std::uint64_t& sum) override {
        const int started = btStart(store_, record);
        if (started < 0) return fail("btStart"), -1;
        if (started == 0) return 0;
        sum = mixRecord(sum, record);
        std::int64_t delivered = 1;
        for (;;) {
            if (btNext(store_, record) != 1) return fail("btNext"), -1;
            // Tested before mixRecord and the count, or the last record would enter both twice.
            if (btStatus() == -1) break;
            sum = mixRecord(sum, record);
            ++delivered;
        }
        return delivered;
    }

    std::string durability() const override {
        return "btSync after every btAdd";
    }

    const char* error() const override { return error_; }

private:
    bool open() {
        store_ = btOpen(base_.c_str());
        if (store_ <= 0) {
            store_ = 0;
            return fail("btOpen");
        }
        return true;
    }

    bool fail(const char* what) {
        std::snprintf(error_, sizeof error_, "%s failed: %s", what, btErrorText());
        return false;
    }

    static constexpr int kFastBatch = 1000;
    std::string base_;
    int store_ = 0;
    bool fast_ = false;
    int unsynced_ = 0;
    char error_[160] = {};
};

}  // namespace

std::unique_ptr<Engine> makeStoreEngine() {
    return std::make_unique<StoreEngine>();
}

}  // namespace bench
