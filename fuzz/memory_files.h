// An in-memory file system behind the store's file-operations table
// (store/fileops.h), for fuzz targets and tests that run a store thousands
// of times: no disk, no fsync, and the files can be set up and looked at as
// byte vectors.
//
// Contract
// - One instance at a time; it installs itself over the table in use and
//   puts that table back when destroyed.
// - The operations keep the table's contract: open finds an existing file
//   only, create refuses an existing path, reads stop at the end of the
//   file, a write past the end fills the gap with zero bytes, rename
//   replaces its target, sync always succeeds. A write that would make a
//   file longer than the size limit fails (as on a full disk) and is
//   counted. Several handles may name one
//   file; they share its bytes, each with its own position.
// - A removed or renamed file stays readable through handles already open
//   on it, as on POSIX.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct FileOps;

class MemoryFiles {
public:
    using Bytes = std::vector<std::uint8_t>;

    MemoryFiles();
    ~MemoryFiles();
    MemoryFiles(const MemoryFiles&) = delete;
    MemoryFiles& operator=(const MemoryFiles&) = delete;

    // Drops every file and every handle.
    void clear();
    void put(const std::string& path, Bytes bytes);
    // nullptr when there is no such file.
    const Bytes* get(const std::string& path) const;
    Bytes* get(const std::string& path);
    bool exists(const std::string& path) const { return get(path) != nullptr; }
    void remove(const std::string& path);
    // Every path, sorted.
    std::vector<std::string> paths() const;
    // The whole file system, for saving a state and coming back to it.
    std::map<std::string, Bytes> snapshot() const;
    void restore(const std::map<std::string, Bytes>& files);
    int openHandles() const;
    // No file grows beyond `bytes` (default: 1 GiB).
    void setSizeLimit(std::int64_t bytes);
    // Writes refused for the size limit since construction.
    long refusedWrites() const;
};
