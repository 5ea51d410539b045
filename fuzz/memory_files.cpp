/*
 * Implements the store's file operations on byte vectors in memory. The constructor installs
 * kMemoryOps, after which the store's calls reach the mem functions; these and the MemoryFiles
 * methods work on the one global State. There a path leads to shared bytes, and a handle number to
 * a Handle with its own share of them and its own position. Removing or replacing a path therefore
 * only drops the map's share, and the bytes live on while a handle holds them.
 */
#include "fuzz/memory_files.h"

#include <cassert>
#include <cerrno>
#include <cstring>

#include "store/fileops.h"

namespace {

using Bytes = MemoryFiles::Bytes;

struct Handle {
    std::shared_ptr<Bytes> file;
    std::int64_t position = 0;
    bool writable = false;
};

struct State {
    const FileOps* below = nullptr;
    std::map<std::string, std::shared_ptr<Bytes>> files;
    std::map<int, Handle> handles;
    // Numbers only count up and are not used again, so a closed handle stays invalid instead of
    // naming a later file.
    int nextHandle = 3;
    std::int64_t sizeLimit = std::int64_t(1) << 30;
    long refused = 0;
};

// The table holds plain functions without a context argument, so they find their data through this
// pointer; it is null when no MemoryFiles exists.
State* state = nullptr;

Handle* handleOf(int handle) {
    const auto it = state->handles.find(handle);
    return it != state->handles.end() ? &it->second : nullptr;
}

int newHandle(std::shared_ptr<Bytes> file, bool writable) {
    const int handle = state->nextHandle++;
    state->handles[handle] = Handle{std::move(file), 0, writable};
    return handle;
}

int memOpen(const char* path, bool writable) {
    const auto it = state->files.find(path);
    if (it == state->files.end()) return -1;
    return newHandle(it->second, writable);
}

int memCreate(const char* path, bool) {
    if (state->files.count(path) != 0) {
        errno = EEXIST;
        return -1;
    }
    auto file = std::make_shared<Bytes>();
    state->files[path] = file;
    return newHandle(file, true);
}

long memRead(int handle, void* buffer, long count) {
    Handle* h = handleOf(handle);
    if (h == nullptr || count < 0) return -1;
    const auto size = static_cast<std::int64_t>(h->file->size());
    // A position at or past the end, after a seek or a truncation, reads 0 bytes and is no error.
    // Otherwise the read is cut short: 10 bytes, position 8, count 5 gives 2.
    if (h->position >= size) return 0;
    const long n = static_cast<long>(std::min<std::int64_t>(count, size - h->position));
    std::memcpy(buffer, h->file->data() + h->position, static_cast<size_t>(n));
    h->position += n;
    return n;
}

long memWrite(int handle, const void* buffer, long count) {
    Handle* h = handleOf(handle);
    if (h == nullptr || !h->writable || count < 0) return -1;
    const std::int64_t end = h->position + count;
    // Tested before anything changes, so a refused write leaves bytes and position as they were.
    // Ending exactly at the limit is allowed.
    if (end > state->sizeLimit) {
        ++state->refused;
        errno = EFBIG;
        return -1;
    }
    // Writing 4 bytes at position 15 of a 10-byte file makes it 19 long, with bytes 10 to 14 zero.
    // A write inside the file never shortens it.
    if (end > static_cast<std::int64_t>(h->file->size())) h->file->resize(static_cast<size_t>(end), 0);
    if (count > 0) std::memcpy(h->file->data() + h->position, buffer, static_cast<size_t>(count));
    h->position = end;
    return count;
}

int memSeek(int handle, std::int64_t offset) {
    Handle* h = handleOf(handle);
    if (h == nullptr || offset < 0) return -1;
    h->position = offset;
    return 0;
}

int memClose(int handle) { return state->handles.erase(handle) == 1 ? 0 : -1; }

int memRename(const char* from, const char* to) {
    const auto it = state->files.find(from);
    if (it == state->files.end()) return -1;
    // Holds the bytes across the erase, which ends the iterator. Erasing before storing also lets
    // a rename onto the same path keep the file; the other way round would lose it.
    auto file = it->second;
    state->files.erase(it);
    state->files[to] = std::move(file);
    return 0;
}

int memRemove(const char* path) { return state->files.erase(path) == 1 ? 0 : -1; }

std::int64_t memSize(int handle) {
    Handle* h = handleOf(handle);
    return h != nullptr ? static_cast<std::int64_t>(h->file->size()) : -1;
}

int memSync(int handle) { return handleOf(handle) != nullptr ? 0 : -1; }

long memReadAt(int handle, void* buffer, long count, std::int64_t offset) {
    Handle* h = handleOf(handle);
    if (h == nullptr || offset < 0) return -1;
    // The handle's position is put back even when the read fails, so positioned reads do not
    // disturb sequential ones.
    const std::int64_t kept = h->position;
    h->position = offset;
    const long n = memRead(handle, buffer, count);
    h->position = kept;
    return n;
}

long memWriteAt(int handle, const void* buffer, long count, std::int64_t offset) {
    Handle* h = handleOf(handle);
    if (h == nullptr || offset < 0) return -1;
    const std::int64_t kept = h->position;
    h->position = offset;
    const long n = memWrite(handle, buffer, count);
    h->position = kept;
    return n;
}

// Goes on after a bad handle, so the others are still tried; one failure makes the whole result
// -1.
int memSyncAll(const int* handles, int count) {
    int rc = 0;
    for (int i = 0; i < count; ++i)
        if (memSync(handles[i]) != 0) rc = -1;
    return rc;
}

// One process, one file system of its own: every lock is free.
FileLockResult memLock(int handle, FileLockByte, FileLockMode, bool) {
    return handleOf(handle) != nullptr ? FileLockResult::Taken : FileLockResult::Failed;
}

// Memory files are all regular; there are no links.
int memInspect(const char* path, PathInfo* info) {
    *info = PathInfo{};
    info->exists = info->regular = state->files.count(path) == 1;
    info->links = info->exists ? 1 : 0;
    info->ownedByUser = info->exists;
    return 0;
}

// Growing fills with zero bytes. A size over the limit fails but does not count in refusedWrites,
// and the position stays, even if it is now past the end.
int memTruncate(int handle, std::int64_t size) {
    Handle* h = handleOf(handle);
    if (h == nullptr || !h->writable || size < 0 || size > state->sizeLimit) return -1;
    h->file->resize(static_cast<size_t>(size), 0);
    return 0;
}

// Entries are there at once.
int memSyncDir(const char*) { return 0; }

int memSetMode(int, unsigned, long) { return 0; }

// No views: a memory file moves when it grows, so every read goes through
// memReadAt.
const FileOps kMemoryOps = {memOpen,   memCreate, memRead,   memWrite,   memSeek,    memClose, memRename, memRemove,
                            memSize,   memSync,   memReadAt, memWriteAt, memSyncAll, memLock,  memInspect,
                            nullptr,   memTruncate, memSyncDir, memSetMode};

}  // namespace

MemoryFiles::MemoryFiles() {
    assert(state == nullptr && "one MemoryFiles at a time");
    // Must exist before the table is installed, since every operation that looks up a file or
    // handle goes through it.
    state = new State;
    state->below = setFileOps(&kMemoryOps);
}

MemoryFiles::~MemoryFiles() {
    // The old table returns first, so no operation can reach the state once it is deleted.
    setFileOps(state->below);
    delete state;
    state = nullptr;
}

// The size limit, the refused count and the next handle number carry over.
void MemoryFiles::clear() {
    state->files.clear();
    state->handles.clear();
}

void MemoryFiles::put(const std::string& path, Bytes bytes) {
    // Makes a new vector instead of overwriting the old one: handles already open on this path
    // keep the former bytes. The size limit is not applied here.
    state->files[path] = std::make_shared<Bytes>(std::move(bytes));
}

const Bytes* MemoryFiles::get(const std::string& path) const {
    const auto it = state->files.find(path);
    return it != state->files.end() ? it->second.get() : nullptr;
}

Bytes* MemoryFiles::get(const std::string& path) {
    const auto it = state->files.find(path);
    return it != state->files.end() ? it->second.get() : nullptr;
}

void MemoryFiles::remove(const std::string& path) { state->files.erase(path); }

std::vector<std::string> MemoryFiles::paths() const {
    std::vector<std::string> names;
    for (const auto& [name, file] : state->files) names.push_back(name);
    return names;
}

std::map<std::string, Bytes> MemoryFiles::snapshot() const {
    std::map<std::string, Bytes> files;
    // Copies the bytes themselves, so later writes do not change a saved state.
    for (const auto& [name, file] : state->files) files[name] = *file;
    return files;
}

void MemoryFiles::restore(const std::map<std::string, Bytes>& files) {
    // Files missing from the saved state must go too, and with them every open handle; callers
    // have to open again afterwards.
    clear();
    for (const auto& [name, bytes] : files) put(name, bytes);
}

int MemoryFiles::openHandles() const { return static_cast<int>(state->handles.size()); }

void MemoryFiles::setSizeLimit(std::int64_t bytes) { state->sizeLimit = bytes; }

long MemoryFiles::refusedWrites() const { return state->refused; }
