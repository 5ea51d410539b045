// SQLite doing the address book's work: one table, the record as a blob
// beside its three key columns, an index per key (duplicates allowed),
// every insert its own transaction (autocommit). Two set-ups: SQLite's
// defaults, and the one careful applications choose (WAL, synchronous=FULL:
// durable at every commit with one sync; mmap_size: reads from a mapping).
//
// Keys are bound as blobs: SQLite compares blobs with memcmp, shorter
// first on a common prefix, which is the store's order of NUL-terminated
// byte texts; equal keys come in rowid order, that is in the order added,
// as in the store.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/engine.h"

namespace bench {
namespace {

const char kSchema[] =
    "CREATE TABLE adr(namekey BLOB, plz BLOB, matchcode BLOB, rec BLOB);"
    "CREATE INDEX adr_namekey ON adr(namekey);"
    "CREATE INDEX adr_plz ON adr(plz);"
    "CREATE INDEX adr_matchcode ON adr(matchcode);";
const char kInsert[] = "INSERT INTO adr(namekey, plz, matchcode, rec) VALUES(?1, ?2, ?3, ?4)";
const char kRead[] = "SELECT rec FROM adr WHERE namekey = ?1 LIMIT 1";
const char kLookup[] = "SELECT rec FROM adr WHERE namekey >= ?1 ORDER BY namekey LIMIT ?2";
const char kWalk[] = "SELECT rec FROM adr ORDER BY namekey";

const char* synchronousName(int level) {
    switch (level) {
        case 0: return "OFF";
        case 1: return "NORMAL";
        case 2: return "FULL";
        case 3: return "EXTRA";
    }
    return "?";
}

class SqliteEngine final : public Engine {
public:
    explicit SqliteEngine(bool wal) : wal_(wal) {}
    ~SqliteEngine() override { close(); }

    bool create(const std::string& dir) override {
        path_ = dir + "/adrdat.sqlite";
        return open() && (!wal_ || exec("PRAGMA journal_mode=WAL")) && exec(kSchema) && prepareAll() &&
               describe();
    }

    bool open(const std::string& dir) override {
        path_ = dir + "/adrdat.sqlite";
        return open() && prepareAll() && describe();
    }

    bool add(const char* record) override {
        sqlite3_stmt* s = insert_;
        bindKey(s, 1, record + kNameKeyAt, kNameKeyLength);
        bindKey(s, 2, record + kPostcodeAt, kPostcodeKeyLength);
        bindKey(s, 3, record + kMatchcodeAt, kMatchcodeKeyLength);
        sqlite3_bind_blob(s, 4, record, kRecordSize, SQLITE_STATIC);
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        return rc == SQLITE_DONE || fail("INSERT");
    }

    bool reopen() override { return close() && open() && prepareAll(); }

    bool close() override {
        for (sqlite3_stmt** s : {&insert_, &read_, &lookup_, &walk_}) {
            sqlite3_finalize(*s);
            *s = nullptr;
        }
        if (db_ == nullptr) return true;
        const int rc = sqlite3_close(db_);
        if (rc != SQLITE_OK) return fail("sqlite3_close");
        db_ = nullptr;
        return true;
    }

    int read(const NameKey& key, char* record, std::uint64_t& sum) override {
        sqlite3_stmt* s = read_;
        bindKey(s, 1, key.bytes, kNameKeyLength);
        const std::int64_t n = deliver(s, record, sum, 1);
        return n < 0 ? (fail("SELECT ... WHERE namekey = ?"), -1) : int(n);
    }

    int lookup(const NameKey& prefix, int steps, char* record, std::uint64_t& sum) override {
        sqlite3_stmt* s = lookup_;
        bindKey(s, 1, prefix.bytes, kNameKeyLength);
        sqlite3_bind_int(s, 2, steps + 1);
        const std::int64_t n = deliver(s, record, sum, steps + 1);
        return n < 0 ? (fail("SELECT ... WHERE namekey >= ?"), -1) : int(n);
    }

    std::int64_t walk(char* record, std::uint64_t& sum) override {
        const std::int64_t n = deliver(walk_, record, sum, -1);
        return n < 0 ? (fail("SELECT ... ORDER BY namekey"), -1) : n;
    }

    bool setFastAdds(bool fast) override {
        char sql[48];
        std::snprintf(sql, sizeof sql, "PRAGMA synchronous=%d", fast ? 0 : defaultSynchronous_);
        return exec(sql);
    }

    std::string durability() const override { return durability_; }

    const char* error() const override { return error_; }

private:
    bool open() {
        if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            return fail("sqlite3_open_v2");
        // The largest mapping SQLite allows unless built otherwise (just under
        // 2 GiB): the whole file of a million addresses (1.4 GiB).
        if (wal_ && !(exec("PRAGMA synchronous=FULL") && exec("PRAGMA mmap_size=2147418112"))) return false;
        defaultSynchronous_ = queryInt("PRAGMA synchronous");
        return true;
    }

    bool describe() {
        durability_ = "autocommit, journal_mode=" + queryText("PRAGMA journal_mode") +
                      ", synchronous=" + synchronousName(queryInt("PRAGMA synchronous")) +
                      ", mmap_size=" + std::to_string(queryInt("PRAGMA mmap_size")) +
                      (wal_ ? "" : " (the defaults)");
        return true;
    }

    bool prepareAll() {
        return prepare(kInsert, insert_) && prepare(kRead, read_) && prepare(kLookup, lookup_) &&
               prepare(kWalk, walk_);
    }

    bool exec(const char* sql) {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK || fail(sql);
    }

    bool prepare(const char* sql, sqlite3_stmt*& s) {
        return sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) == SQLITE_OK || fail(sql);
    }

    int queryInt(const char* sql) {
        sqlite3_stmt* s = nullptr;
        int value = -1;
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            value = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
        return value;
    }

    std::string queryText(const char* sql) {
        sqlite3_stmt* s = nullptr;
        std::string value = "?";
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        return value;
    }

    // Steps s until done or `limit` rows (-1: no limit), copying each record
    // out; the rows delivered, or -1.
    std::int64_t deliver(sqlite3_stmt* s, char* record, std::uint64_t& sum, std::int64_t limit) {
        std::int64_t rows = 0;
        int rc;
        while ((limit < 0 || rows < limit) && (rc = sqlite3_step(s)) == SQLITE_ROW) {
            const void* blob = sqlite3_column_blob(s, 0);
            if (blob == nullptr || sqlite3_column_bytes(s, 0) != kRecordSize) {
                sqlite3_reset(s);
                return -1;
            }
            std::memcpy(record, blob, kRecordSize);
            sum = mixRecord(sum, record);
            ++rows;
        }
        const bool failed = (limit < 0 || rows < limit) && rc != SQLITE_DONE;
        sqlite3_reset(s);
        return failed ? -1 : rows;
    }

    // A key column holds the key's text: its bytes up to the first NUL.
    static void bindKey(sqlite3_stmt* s, int column, const char* field, int length) {
        sqlite3_bind_blob(s, column, field, int(fieldLength(field, std::size_t(length))),
                          SQLITE_STATIC);
    }

    bool fail(const char* what) {
        std::snprintf(error_, sizeof error_, "%s: %s", what,
                      db_ ? sqlite3_errmsg(db_) : "cannot open");
        return false;
    }

    bool wal_;
    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* read_ = nullptr;
    sqlite3_stmt* lookup_ = nullptr;
    sqlite3_stmt* walk_ = nullptr;
    int defaultSynchronous_ = 2;
    std::string durability_;
    char error_[200] = {};
};

}  // namespace

std::unique_ptr<Engine> makeSqliteEngine(bool wal) {
    return std::make_unique<SqliteEngine>(wal);
}

}  // namespace bench
