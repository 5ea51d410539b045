/*
 * Passes each file operation on to the table below it and appends an event for every recorded
 * change or sync that succeeded. The recording functions are plain functions, so they share one
 * Recording through a global pointer that the recorder's constructor sets and its destructor
 * clears. A replay works on a copy of the events: step() moves pending changes into the durable
 * content and directory as syncs come by, image() lays chosen pending changes over that state, and
 * cutImages() does the choosing. Bytes are kept by file number, apart from the names, so that
 * either can be lost without the other.
 */
#include "store/power_cut.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <random>

#include "store/fileops.h"

namespace {

// The position is tracked here because write() is given none, while an event needs the absolute
// offset.
struct Handle {
    int file;
    std::int64_t position = 0;
};

struct Recording {
    std::vector<RecordedEvent>* events = nullptr;
    const int* completed = nullptr;
    const FileOps* below = nullptr;
    std::map<std::string, int> names;  // the directory as the work sees it
    std::map<int, Handle> handles;
    // Starts at 1, which leaves 0 for events that concern no single file, such as SyncDir.
    int nextFile = 1;
};

// Null while no recorder lives. The functions of the table use it unchecked, so the table may be
// installed only while this is set.
Recording* recording = nullptr;

// The file a name stands for now; a name the recorder has not seen yet (a
// file that was there before the recording) gets a file of its own.
int fileNamed(const std::string& name) {
    const auto it = recording->names.find(name);
    if (it != recording->names.end()) return it->second;
    // Such a file is missing from startFiles_, which was copied earlier, so a replay has no entry
    // for it and leaves it out of its images. The snapshot given to the recorder should therefore
    // hold the files the work uses.
    return recording->names[name] = recording->nextFile++;
}

// Searches by number because the file may have been renamed since its handle was opened. The
// result is empty when the file was removed or another was renamed over it; writes through the
// open handle are still recorded.
std::string nameOf(int file) {
    for (const auto& [name, f] : recording->names)
        if (f == file) return name;
    return "";
}

RecordedEvent event(EventKind kind, int file, std::string path) {
    RecordedEvent e{};
    e.kind = kind;
    e.file = file;
    e.path = std::move(path);
    e.completed = *recording->completed;
    return e;
}

// The count is what the layer below returned, not what was asked for: a short write of 30 out of
// 100 bytes is recorded as 30, a failed one not at all. The bytes are copied, since the caller may
// reuse its buffer.
void recordWrite(int handle, const void* buffer, long count, std::int64_t offset) {
    if (count <= 0) return;
    const int file = recording->handles[handle].file;
    RecordedEvent e = event(EventKind::Write, file, nameOf(file));
    e.offset = offset;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    e.bytes.assign(bytes, bytes + count);
    recording->events->push_back(std::move(e));
}

void recordSync(int handle) {
    const int file = recording->handles[handle].file;
    recording->events->push_back(event(EventKind::Sync, file, nameOf(file)));
}

// Opening changes no bytes and no name, so it leaves no event; it only ties the handle to its file
// number, with the position at 0.
int recOpen(const char* path, bool writable) {
    const int handle = recording->below->open(path, writable);
    if (handle >= 0) recording->handles[handle] = Handle{fileNamed(path)};
    return handle;
}

int recCreate(const char* path, bool ownerOnly) {
    const int handle = recording->below->create(path, ownerOnly);
    if (handle >= 0) {
        // A new number even when the name was used before: if file 2 is removed and its name
        // created again, the new file may be 5, and the pending writes of 2 cannot end up in it.
        const int file = recording->nextFile++;
        recording->names[path] = file;
        recording->handles[handle] = Handle{file};
        recording->events->push_back(event(EventKind::Create, file, path));
    }
    return handle;
}

long recRead(int handle, void* buffer, long count) {
    const long n = recording->below->read(handle, buffer, count);
    if (n > 0) recording->handles[handle].position += n;
    return n;
}

long recWrite(int handle, const void* buffer, long count) {
    const long n = recording->below->write(handle, buffer, count);
    // The event needs the position before the write, so it is recorded first and advanced after:
    // two writes of 10 bytes from position 0 become events at 0 and 10.
    recordWrite(handle, buffer, n, recording->handles[handle].position);
    if (n > 0) recording->handles[handle].position += n;
    return n;
}

int recSeek(int handle, std::int64_t offset) {
    const int rc = recording->below->seek(handle, offset);
    if (rc == 0) recording->handles[handle].position = offset;
    return rc;
}

int recClose(int handle) {
    // Forgotten before the close, because afterwards the same number may stand for another file.
    recording->handles.erase(handle);
    return recording->below->close(handle);
}

int recRename(const char* from, const char* to) {
    const int rc = recording->below->rename(from, to);
    if (rc == 0) {
        // The file keeps its number under the new name, so open handles and pending writes stay
        // with it. A file that stood under `to` loses its entry.
        const int file = fileNamed(from);
        recording->names.erase(from);
        recording->names[to] = file;
        RecordedEvent e = event(EventKind::Rename, file, from);
        e.to = to;
        recording->events->push_back(std::move(e));
    }
    return rc;
}

int recRemove(const char* path) {
    const int rc = recording->below->remove(path);
    if (rc == 0) {
        const int file = fileNamed(path);
        recording->names.erase(path);
        recording->events->push_back(event(EventKind::Remove, file, path));
    }
    return rc;
}

std::int64_t recSize(int handle) { return recording->below->size(handle); }

int recSync(int handle) {
    const int rc = recording->below->sync(handle);
    // A failed sync promises nothing, so it leaves no event and the replay keeps the file's writes
    // pending.
    if (rc == 0) recordSync(handle);
    return rc;
}

long recReadAt(int handle, void* buffer, long count, std::int64_t offset) {
    return recording->below->readAt(handle, buffer, count, offset);
}

// Takes the offset from the call and leaves the handle's position alone, unlike recWrite.
long recWriteAt(int handle, const void* buffer, long count, std::int64_t offset) {
    const long n = recording->below->writeAt(handle, buffer, count, offset);
    recordWrite(handle, buffer, n, offset);
    return n;
}

// One Sync event per handle, and none when the call fails, even if some files were synced: the
// replay then assumes the less durable state.
int recSyncAll(const int* handles, int count) {
    const int rc = recording->below->syncAll(handles, count);
    if (rc == 0)
        for (int i = 0; i < count; ++i) recordSync(handles[i]);
    return rc;
}

FileLockResult recLock(int handle, FileLockByte byte, FileLockMode mode, bool wait) {
    return recording->below->lock(handle, byte, mode, wait);
}

int recInspect(const char* path, PathInfo* info) { return recording->below->inspect(path, info); }

// Views come from the table below, which every write reaches as well.
const void* recMap(int handle, std::int64_t length) {
    return recording->below->map != nullptr ? recording->below->map(handle, length) : nullptr;
}

int recTruncate(int handle, std::int64_t size) {
    const int rc = recording->below->truncate(handle, size);
    if (rc == 0) {
        const int file = recording->handles[handle].file;
        RecordedEvent e = event(EventKind::Truncate, file, nameOf(file));
        e.offset = size;
        recording->events->push_back(std::move(e));
    }
    return rc;
}

// The path is kept as given. step() takes its directory with fileDirectoryOf, so it may name a
// file in that directory, as repairStore() does.
int recSyncDir(const char* path) {
    const int rc = recording->below->syncDir(path);
    if (rc == 0) recording->events->push_back(event(EventKind::SyncDir, 0, path));
    return rc;
}

int recSetMode(int handle, unsigned mode, long group) { return recording->below->setMode(handle, mode, group); }

// Filled by position, so the order must be that of the members of FileOps. close and sync share a
// signature, as do remove and syncDir: swapped entries would compile and record the wrong events.
const FileOps kRecordingOps = {recOpen,   recCreate,  recRead,    recWrite, recSeek,
                               recClose,  recRename,  recRemove,  recSize,  recSync,
                               recReadAt, recWriteAt, recSyncAll, recLock,  recInspect,
                               recMap,    recTruncate, recSyncDir, recSetMode};

// The count limits a write to its torn prefix. A truncation ignores it and sets the length,
// dropping the tail or adding zeros.
void applyContent(std::vector<std::uint8_t>& file, const RecordedEvent& e, std::size_t count) {
    if (e.kind == EventKind::Truncate)
        file.resize(static_cast<std::size_t>(e.offset), 0);
    else
        applyWrite(file, e.offset, e.bytes.data(), count);
}

void applyDirectory(std::map<std::string, int>& names, const RecordedEvent& e) {
    switch (e.kind) {
    case EventKind::Create: names[e.path] = e.file; break;
    case EventKind::Rename: {
        // A rename whose old name has no entry changes nothing, for instance that of a file which
        // was not in the snapshot.
        const auto it = names.find(e.path);
        if (it == names.end()) break;
        const int file = it->second;
        names.erase(it);
        names[e.to] = file;
        break;
    }
    case EventKind::Remove: names.erase(e.path); break;
    default: break;
    }
}

// A rename concerns two directories; in this model a sync of either one makes the whole rename
// durable.
bool inDirectory(const RecordedEvent& change, const std::string& directory) {
    return fileDirectoryOf(change.path) == directory ||
           (change.kind == EventKind::Rename && fileDirectoryOf(change.to) == directory);
}

}  // namespace

PowerCutRecorder::PowerCutRecorder(FileImages durable) : start_(std::move(durable)) {
    assert(recording == nullptr && "one PowerCutRecorder at a time");
    recording = new Recording;
    recording->events = &events_;
    recording->completed = &completed_;
    for (const auto& [name, bytes] : start_) recording->names[name] = recording->nextFile++;
    // Copied before any work runs, so it holds exactly the names of start_, which lets the replay
    // look each of them up there.
    startFiles_ = recording->names;
    // Installed last: from here on calls arrive at the functions above, which need the names and
    // the counter in place.
    recording->below = setFileOps(&kRecordingOps);
}

PowerCutRecorder::~PowerCutRecorder() {
    // The old table goes back first, since a call arriving after the delete would use a dangling
    // pointer.
    setFileOps(recording->below);
    delete recording;
    recording = nullptr;
}

void PowerCutRecorder::changeCompleted() { ++completed_; }

void applyWrite(std::vector<std::uint8_t>& file, std::int64_t offset, const std::uint8_t* bytes, std::size_t count) {
    // For example, 4 bytes at offset 10 of a file of 6 bytes make it 14 long, with zeros at 6 to
    // 9.
    const auto end = static_cast<std::size_t>(offset) + count;
    if (file.size() < end) file.resize(end, 0);
    std::memcpy(file.data() + offset, bytes, count);
}

PowerCutReplay::PowerCutReplay(const PowerCutRecorder& recorder)
    : events_(recorder.events()), finallyCompleted_(recorder.completed()), names_(recorder.startFiles()) {
    for (const auto& [name, file] : names_) content_[file] = recorder.start().at(name);
}

bool PowerCutReplay::step() {
    if (point_ >= points()) return false;
    const RecordedEvent& e = events_[static_cast<std::size_t>(point_)];
    ++point_;
    if (e.changesContent()) {
        // The pending lists point into events_, which is not changed after construction, so the
        // pointers stay valid.
        pending_.push_back(&e);
    } else if (e.changesDirectory()) {
        pendingDirectory_.push_back(&e);
    } else if (e.kind == EventKind::Sync) {
        // The sync makes the file's pending writes durable, in their order.
        std::vector<const RecordedEvent*> still;
        // Directory changes stay pending here: a file that was created, written and synced has
        // durable bytes but no durable name until its directory is synced.
        for (const RecordedEvent* w : pending_) {
            if (w->file == e.file)
                applyContent(content_[w->file], *w, w->bytes.size());
            else
                still.push_back(w);
        }
        pending_ = std::move(still);
    } else if (e.kind == EventKind::SyncDir) {
        const std::string directory = fileDirectoryOf(e.path);
        std::vector<const RecordedEvent*> still;
        for (const RecordedEvent* d : pendingDirectory_) {
            if (inDirectory(*d, directory))
                applyDirectory(names_, *d);
            else
                still.push_back(d);
        }
        pendingDirectory_ = std::move(still);
    }
    return true;
}

int PowerCutReplay::completed() const {
    // The cut comes before the next event, which counts every change
    // completed before it was made.
    return point_ < points() ? events_[static_cast<std::size_t>(point_)].completed : finallyCompleted_;
}

FileImages PowerCutReplay::image(const std::vector<int>& order, long tornBytes, std::size_t directoryChanges,
                                 bool* torn) const {
    // Works on copies, so that many images can be built at one point without disturbing the
    // durable state.
    std::map<int, std::vector<std::uint8_t>> content = content_;
    if (torn != nullptr) *torn = false;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const RecordedEvent& w = *pending_[static_cast<std::size_t>(order[i])];
        std::size_t count = w.bytes.size();
        // Only the last chosen change can be torn, and only by a cut shorter than it: 50 of 100
        // bytes is torn, 100 of 100 is not. A truncation holds no bytes, so its count of 0 is
        // never undercut.
        if (i + 1 == order.size() && tornBytes >= 0 && static_cast<std::size_t>(tornBytes) < count) {
            count = static_cast<std::size_t>(tornBytes);
            if (torn != nullptr) *torn = true;
        }
        applyContent(content[w.file], w, count);
    }
    std::map<std::string, int> names = names_;
    for (std::size_t i = 0; i < directoryChanges && i < pendingDirectory_.size(); ++i)
        applyDirectory(names, *pendingDirectory_[i]);
    FileImages files;
    // A file whose name arrived before any of its bytes has no entry in content; the lookup then
    // adds an empty one and the file appears with length 0.
    for (const auto& [name, file] : names) files[name] = content[file];
    return files;
}

FileImages PowerCutReplay::durable() const { return image({}, -1, 0, nullptr); }

namespace {

CutImage build(const PowerCutReplay& replay, const std::vector<int>& order, long tornBytes, std::string what,
               std::size_t directoryChanges) {
    CutImage image;
    image.files = replay.image(order, tornBytes, directoryChanges, &image.torn);
    image.what = std::move(what);
    if (directoryChanges < replay.pendingDirectory().size())
        image.what += ", " + std::to_string(directoryChanges) + " of " +
                      std::to_string(replay.pendingDirectory().size()) + " directory changes";
    return image;
}

std::string listOf(const std::vector<int>& order) {
    std::string text;
    for (int i : order) text += (text.empty() ? "" : ",") + std::to_string(i);
    return "{" + text + "}";
}

}  // namespace

// With m pending content changes and d pending directory changes, the incomplete directory states
// give d images, or 2d when m > 0; then comes one without writes, and for m > 0 another 2 + 3m +
// 6. For m = 2 and d = 1 that is 2 + 1 + 2 + 6 + 6 = 17.
std::vector<CutImage> cutImages(const PowerCutReplay& replay, std::uint32_t seed) {
    const int m = static_cast<int>(replay.pending().size());
    const std::size_t d = replay.pendingDirectory().size();
    std::vector<CutImage> images;
    std::vector<int> all(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) all[static_cast<std::size_t>(i)] = i;
    // Stops short of d, since the images below have every directory change.
    for (std::size_t kept = 0; kept < d; ++kept) {
        images.push_back(build(replay, {}, -1, "no pending write", kept));
        if (m > 0) images.push_back(build(replay, all, -1, "all pending writes", kept));
    }
    images.push_back(build(replay, {}, -1, "no pending write", d));
    if (m == 0) return images;
    images.push_back(build(replay, all, -1, "all pending writes", d));
    std::vector<int> reversed(all.rbegin(), all.rend());
    // The reverse order matters where writes overlap: the earlier bytes then win.
    images.push_back(build(replay, reversed, -1, "all pending writes in reverse order", d));
    for (int i = 0; i < m; ++i) {
        std::vector<int> without;
        for (int j = 0; j < m; ++j)
            if (j != i) without.push_back(j);
        images.push_back(build(replay, without, -1, "all pending writes but " + std::to_string(i), d));
        images.push_back(build(replay, {i}, -1, "only pending write " + std::to_string(i), d));
        std::vector<int> upTo(all.begin(), all.begin() + i + 1);
        // Rounded down: a write of 7 bytes keeps 3, and one of 1 byte keeps none.
        const long half = static_cast<long>(replay.pending()[static_cast<std::size_t>(i)]->bytes.size() / 2);
        images.push_back(build(replay, upTo, half, "pending writes up to " + std::to_string(i) + ", the last torn", d));
    }
    // The draws form one sequence, so an added or dropped call of random() alters the later images
    // of the same seed.
    std::mt19937 random(seed);
    for (int n = 0; n < 6; ++n) {
        std::vector<int> order;
        for (int i = 0; i < m; ++i)
            if (random() % 2 == 0) order.push_back(i);
        std::shuffle(order.begin(), order.end(), random);
        long torn = -1;
        if (!order.empty() && random() % 2 == 0) {
            // The remainder lies below the size, so a chosen cut really tears the write; the test
            // for 0 also keeps the modulo from dividing by zero.
            const auto size = replay.pending()[static_cast<std::size_t>(order.back())]->bytes.size();
            if (size > 0) torn = static_cast<long>(random() % size);  // a truncation is never torn
        }
        images.push_back(build(replay, order, torn,
                               "pending writes " + listOf(order) + (torn >= 0 ? ", the last torn" : ""), d));
    }
    return images;
}
