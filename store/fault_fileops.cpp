/*
 * Puts a table of file functions over the one in use, so that a test can make a chosen call fail,
 * fall short or end the process. Each replacement asks strikes whether the armed plan applies to
 * this call, and otherwise hands the call to the table below. Handles come from that lower table;
 * their paths are remembered at open or create, so that later calls on a handle can be matched by
 * path. Everything hangs on one shared State that exists only as long as a FaultyFiles object, so
 * the functions must not be called outside its life.
 */
#include "store/fault_fileops.h"

#include <cassert>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include <unistd.h>

#include "store/fileops.h"

namespace {

struct State {
    const FileOps* below = nullptr;
    FaultPlan plan;
    bool armed = false;
    // Counts only calls that match the plan's op and path, whereas counts takes in every call,
    // armed or not.
    long planCalls = 0;
    bool fired = false;
    bool viewsAllowed = false;
    // Indexed by the value of FileOp, so a new kind needs kFileOpKinds raised with it.
    long counts[kFileOpKinds] = {};
    std::int64_t room = 0;             // NoSpace: bytes the files may still grow by
    std::map<int, std::string> paths;  // open handles and their paths
};

// The table holds plain function pointers with no context argument, so the functions find their
// data here.
State* state = nullptr;

// A handle opened before this layer was installed has no entry and gives an empty text, which a
// plan with a non-empty pathPart does not match. The pointer is good only until the entry is
// erased or replaced.
const char* pathOf(int handle) {
    const auto it = state->paths.find(handle);
    return it != state->paths.end() ? it->second.c_str() : "";
}

// Counts the call; returns the plan when it strikes this call.
const FaultPlan* strikes(FileOp op, const char* path) {
    ++state->counts[static_cast<int>(op)];
    const FaultPlan& plan = state->plan;
    if (!state->armed || plan.op != op) return nullptr;
    if (plan.pathPart != nullptr && std::strstr(path, plan.pathPart) == nullptr) return nullptr;
    // Returned without setting fired, because a write that still fits is no fault; fitting sets it
    // once the room runs out.
    if (plan.action == FaultAction::NoSpace) return &plan;  // the write decides (fitting)
    if (plan.action == FaultAction::NoLocks) return state->fired = true, &plan;
    ++state->planCalls;
    // With nth 3, matching calls 1 and 2 pass and call 3 is struck; sticky strikes 4, 5 and so on
    // as well.
    if (state->planCalls != plan.nth && !(plan.sticky && state->planCalls > plan.nth)) return nullptr;
    state->fired = true;
    // A write is left to its caller, which must first put the plan's bytes into the file.
    if (plan.action == FaultAction::Crash && op != FileOp::Write) _exit(plan.exitStatus);
    return &plan;
}

int faultyOpen(const char* path, bool writable) {
    if (strikes(FileOp::Open, path) != nullptr) return -1;
    const int handle = state->below->open(path, writable);
    if (handle >= 0) state->paths[handle] = path;
    return handle;
}

int faultyCreate(const char* path, bool ownerOnly) {
    if (strikes(FileOp::Create, path) != nullptr) return -1;
    const int handle = state->below->create(path, ownerOnly);
    if (handle >= 0) state->paths[handle] = path;
    return handle;
}

long faultyRead(int handle, void* buffer, long count) {
    const FaultPlan* plan = strikes(FileOp::Read, pathOf(handle));
    if (plan == nullptr) return state->below->read(handle, buffer, count);
    if (plan->action == FaultAction::Fail) return -1;
    // A plan of 10 bytes against a read of 64 gives 10; a plan of 0 bytes gives 0, which looks
    // like the end of the file.
    const long part = plan->bytes < count ? plan->bytes : count;
    return part > 0 ? state->below->read(handle, buffer, part) : 0;
}

// The bytes of a write at `offset` that fit into the room left; the room
// shrinks by what the write makes the file grow.
long fitting(int handle, long count, std::int64_t offset) {
    const std::int64_t size = state->below->size(handle);
    const std::int64_t end = offset + count;
    // Only bytes beyond the present end count. With size 100, room 20 and 50 bytes at offset 90,
    // the end is 140 and the growth 40; 50 - (40 - 20) = 30 bytes fit, which fills the file up to
    // 120. When the size cannot be told, the growth counts as 0 and the write goes through.
    const std::int64_t growth = size < 0 || end <= size ? 0 : end - std::max(size, offset);
    if (growth <= state->room) {
        state->room -= growth;
        return count;
    }
    state->fired = true;
    const long fits = static_cast<long>(count - (growth - state->room));
    state->room = 0;
    return fits;
}

long writeWithin(int handle, const void* buffer, long count, std::int64_t offset, bool positioned) {
    const long fits = fitting(handle, count, offset);
    if (fits == count)
        return positioned ? state->below->writeAt(handle, buffer, count, offset) : state->below->write(handle, buffer, count);
    const long moved = fits <= 0 ? 0
                       : positioned ? state->below->writeAt(handle, buffer, fits, offset)
                                    : state->below->write(handle, buffer, fits);
    // Set after the partial write, since the call below may change errno. A caller that gets a
    // short count can thus still see the reason.
    errno = ENOSPC;
    return moved > 0 ? moved : -1;
}

long faultyWrite(int handle, const void* buffer, long count) {
    const FaultPlan* plan = strikes(FileOp::Write, pathOf(handle));
    if (plan == nullptr) return state->below->write(handle, buffer, count);
    if (plan->action == FaultAction::NoSpace) {
        // The position is where the write lands: the size tells none of it,
        // so a plain write is taken to append.
        return writeWithin(handle, buffer, count, std::max<std::int64_t>(state->below->size(handle), 0), false);
    }
    if (plan->action == FaultAction::Fail) return -1;
    const long part = plan->bytes < count ? plan->bytes : count;
    const long moved = part > 0 ? state->below->write(handle, buffer, part) : 0;
    // _exit runs no exit handlers and flushes no stdio buffers, so the file keeps just the part
    // written so far, like a record torn by a crash.
    if (plan->action == FaultAction::Crash) _exit(plan->exitStatus);
    return moved;
}

int faultySeek(int handle, std::int64_t offset) {
    if (strikes(FileOp::Seek, pathOf(handle)) != nullptr) return -1;
    return state->below->seek(handle, offset);
}

int faultyClose(int handle) {
    // Asked before the entry is erased, because the match needs the path. The entry must go
    // afterwards, as the system may give the same number to another file.
    const FaultPlan* plan = strikes(FileOp::Close, pathOf(handle));
    // A failed close still releases the handle, as POSIX close does.
    const int rc = state->below->close(handle);
    state->paths.erase(handle);
    return plan != nullptr ? -1 : rc;
}

// A pathPart is matched against the old name only. Handles already open keep the path they were
// opened under.
int faultyRename(const char* from, const char* to) {
    if (strikes(FileOp::Rename, from) != nullptr) return -1;
    return state->below->rename(from, to);
}

int faultyRemove(const char* path) {
    if (strikes(FileOp::Remove, path) != nullptr) return -1;
    return state->below->remove(path);
}

std::int64_t faultySize(int handle) {
    if (strikes(FileOp::Size, pathOf(handle)) != nullptr) return -1;
    return state->below->size(handle);
}

int faultySync(int handle) {
    if (strikes(FileOp::Sync, pathOf(handle)) != nullptr) return -1;
    return state->below->sync(handle);
}

long faultyReadAt(int handle, void* buffer, long count, std::int64_t offset) {
    const FaultPlan* plan = strikes(FileOp::Read, pathOf(handle));
    if (plan == nullptr) return state->below->readAt(handle, buffer, count, offset);
    if (plan->action == FaultAction::Fail) return -1;
    const long part = plan->bytes < count ? plan->bytes : count;
    return part > 0 ? state->below->readAt(handle, buffer, part, offset) : 0;
}

long faultyWriteAt(int handle, const void* buffer, long count, std::int64_t offset) {
    const FaultPlan* plan = strikes(FileOp::Write, pathOf(handle));
    if (plan == nullptr) return state->below->writeAt(handle, buffer, count, offset);
    if (plan->action == FaultAction::NoSpace) return writeWithin(handle, buffer, count, offset, true);
    if (plan->action == FaultAction::Fail) return -1;
    const long part = plan->bytes < count ? plan->bytes : count;
    const long moved = part > 0 ? state->below->writeAt(handle, buffer, part, offset) : 0;
    if (plan->action == FaultAction::Crash) _exit(plan->exitStatus);
    return moved;
}

int faultySyncAll(const int* handles, int count) {
    // The loop goes on after a strike so that each handle is counted, whichever one is hit. With
    // three handles and nth 2, three Sync calls are counted and none of the files is synced.
    bool struck = false;
    for (int i = 0; i < count; ++i)
        if (strikes(FileOp::Sync, pathOf(handles[i])) != nullptr) struck = true;
    if (struck) return -1;
    return state->below->syncAll(handles, count);
}

FileLockResult faultyLock(int handle, FileLockByte byte, FileLockMode mode, bool wait) {
    if (const FaultPlan* plan = strikes(FileOp::Lock, pathOf(handle)))
        return plan->action == FaultAction::NoLocks ? FileLockResult::Unsupported : FileLockResult::Failed;
    return state->below->lock(handle, byte, mode, wait);
}

int faultyInspect(const char* path, PathInfo* info) {
    if (strikes(FileOp::Inspect, path) != nullptr) return -1;
    return state->below->inspect(path, info);
}

const void* faultyMap(int handle, std::int64_t length) {
    // strikes comes first, so a request is counted even when views are not allowed or the table
    // below has none.
    if (strikes(FileOp::Map, pathOf(handle)) != nullptr || !state->viewsAllowed || state->below->map == nullptr)
        return nullptr;
    return state->below->map(handle, length);
}

int faultyTruncate(int handle, std::int64_t size) {
    const FaultPlan* plan = strikes(FileOp::Truncate, pathOf(handle));
    if (plan != nullptr) return -1;
    // The old length has to be taken before the cut. Under an armed NoSpace plan, cutting 140
    // bytes to 100 gives 40 back to the room, but only if the truncation succeeded.
    const std::int64_t before = state->below->size(handle);
    const int rc = state->below->truncate(handle, size);
    if (rc == 0 && state->armed && state->plan.action == FaultAction::NoSpace && before > size) state->room += before - size;
    return rc;
}

int faultySyncDir(const char* path) {
    if (strikes(FileOp::SyncDir, path) != nullptr) return -1;
    return state->below->syncDir(path);
}

int faultySetMode(int handle, unsigned mode, long group) {
    if (strikes(FileOp::SetMode, pathOf(handle)) != nullptr) return -1;
    return state->below->setMode(handle, mode, group);
}

// Filled by position, so the order must be that of the members of FileOps. Some neighbours in
// kind, such as close and sync, have the same signature, and the compiler would accept them
// swapped.
const FileOps kFaultyOps = {faultyOpen,   faultyCreate,  faultyRead,    faultyWrite,    faultySeek,
                            faultyClose,  faultyRename,  faultyRemove,  faultySize,     faultySync,
                            faultyReadAt, faultyWriteAt, faultySyncAll, faultyLock,     faultyInspect,
                            faultyMap,    faultyTruncate, faultySyncDir, faultySetMode};

}  // namespace

FaultyFiles::FaultyFiles() {
    assert(state == nullptr && "one FaultyFiles at a time");
    state = new State;
    // setFileOps returns the table used until now, which becomes the one below; this may itself be
    // another layer.
    state->below = setFileOps(&kFaultyOps);
}

FaultyFiles::~FaultyFiles() {
    // The old table goes back before the state is deleted, since the functions of this layer read
    // it on each call.
    setFileOps(state->below);
    delete state;
    state = nullptr;
}

void FaultyFiles::arm(const FaultPlan& plan) {
    // The plan is copied but the text behind pathPart is not, so that text must live as long as
    // the plan is armed. The totals in counts carry on; resetCounts clears them.
    state->plan = plan;
    state->armed = true;
    state->planCalls = 0;
    state->fired = false;
    state->room = plan.action == FaultAction::NoSpace ? plan.bytes : 0;
}

// Leaves fired as it is, so a test can still ask after disarming whether the plan struck.
void FaultyFiles::disarm() { state->armed = false; }

bool FaultyFiles::fired() const { return state->fired; }

// Struck calls are included, as strikes counts before it decides.
long FaultyFiles::calls(FileOp op) const { return state->counts[static_cast<int>(op)]; }

void FaultyFiles::allowViews(bool allowed) { state->viewsAllowed = allowed; }

void FaultyFiles::resetCounts() {
    for (long& c : state->counts) c = 0;
}
