// The work the benchmark times, behind one interface, so that the record
// store and SQLite run the very same loops.
//
// Every operation returns false (or -1) on an error and leaves a text in
// error(). Delivered records go into the caller's buffer of kRecordSize
// bytes and are folded into a checksum (mixRecord), so that a run can check
// that both engines delivered the same records in the same order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bench/workload.h"

namespace bench {

class Engine {
public:
    virtual ~Engine() = default;

    // A new, empty address store in directory dir, opened.
    virtual bool create(const std::string& dir) = 0;
    // The store that create made in dir (by an earlier process), opened.
    virtual bool open(const std::string& dir) = 0;
    // One address, made durable as far as the engine's setting goes.
    virtual bool add(const char* record) = 0;
    // Close and open again (as a new run of the program would).
    virtual bool reopen() = 0;
    virtual bool close() = 0;

    // The first address added with this name key: 1 found, 0 not, -1 error.
    virtual int read(const NameKey& key, char* record, std::uint64_t& sum) = 0;
    // The first address whose name key is not below prefix and the next
    // `steps` ones: the records delivered, or -1.
    virtual int lookup(const NameKey& prefix, int steps, char* record, std::uint64_t& sum) = 0;
    // Every address in name-key order: the records delivered, or -1.
    virtual std::int64_t walk(char* record, std::uint64_t& sum) = 0;

    // While true, adds need not be durable each (the untimed filling of a
    // store): SQLite synchronous=OFF, LMDB MDB_NOSYNC, the store one btSync
    // per thousand adds. Switching back makes what was added durable.
    virtual bool setFastAdds(bool) { return true; }
    // Runs of changes (the record store; the others add as add does): an
    // add made durable by a commit inside a run that stays open, and the
    // end of the run.
    virtual bool addInRun(const char* record) { return add(record); }
    virtual bool endRun() { return true; }
    // How the engine made adds durable (for the table).
    virtual std::string durability() const = 0;

    virtual const char* error() const = 0;
};

std::unique_ptr<Engine> makeStoreEngine();
// SQLite as the benchmark sets it up: `wal` journal_mode=WAL with
// synchronous=FULL (one sync per commit) and mmap_size for the reads;
// otherwise SQLite's defaults (rollback journal, synchronous=FULL, no
// memory mapping).
std::unique_ptr<Engine> makeSqliteEngine(bool wal);
// LMDB: one write transaction per add, durable unless setFastAdds.
std::unique_ptr<Engine> makeLmdbEngine();

}  // namespace bench
