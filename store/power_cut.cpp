#include "store/power_cut.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <random>

#include "store/fileops.h"

namespace {

struct Recording {
    PowerCutRecorder* recorder = nullptr;
    std::vector<RecordedEvent>* events = nullptr;
    const int* completed = nullptr;
    const FileOps* below = nullptr;
    std::map<int, std::string> paths;       // open handles
    std::map<int, std::int64_t> positions;  // their positions
};

Recording* recording = nullptr;

void recordWrite(int handle, const void* buffer, long count, std::int64_t offset) {
    if (count <= 0) return;
    RecordedEvent e{false, recording->paths[handle], offset, {}, *recording->completed};
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    e.bytes.assign(bytes, bytes + count);
    recording->events->push_back(std::move(e));
}

void recordSync(int handle) {
    recording->events->push_back(RecordedEvent{true, recording->paths[handle], 0, {}, *recording->completed});
}

int recOpen(const char* path, bool writable) {
    const int handle = recording->below->open(path, writable);
    if (handle >= 0) {
        recording->paths[handle] = path;
        recording->positions[handle] = 0;
    }
    return handle;
}

int recCreate(const char* path) {
    const int handle = recording->below->create(path);
    if (handle >= 0) {
        recording->paths[handle] = path;
        recording->positions[handle] = 0;
    }
    return handle;
}

long recRead(int handle, void* buffer, long count) {
    const long n = recording->below->read(handle, buffer, count);
    if (n > 0) recording->positions[handle] += n;
    return n;
}

long recWrite(int handle, const void* buffer, long count) {
    const long n = recording->below->write(handle, buffer, count);
    recordWrite(handle, buffer, n, recording->positions[handle]);
    if (n > 0) recording->positions[handle] += n;
    return n;
}

int recSeek(int handle, std::int64_t offset) {
    const int rc = recording->below->seek(handle, offset);
    if (rc == 0) recording->positions[handle] = offset;
    return rc;
}

int recClose(int handle) {
    recording->paths.erase(handle);
    recording->positions.erase(handle);
    return recording->below->close(handle);
}

int recRename(const char* from, const char* to) { return recording->below->rename(from, to); }
int recRemove(const char* path) { return recording->below->remove(path); }
std::int64_t recSize(int handle) { return recording->below->size(handle); }

int recSync(int handle) {
    const int rc = recording->below->sync(handle);
    if (rc == 0) recordSync(handle);
    return rc;
}

long recReadAt(int handle, void* buffer, long count, std::int64_t offset) {
    return recording->below->readAt(handle, buffer, count, offset);
}

long recWriteAt(int handle, const void* buffer, long count, std::int64_t offset) {
    const long n = recording->below->writeAt(handle, buffer, count, offset);
    recordWrite(handle, buffer, n, offset);
    return n;
}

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
        RecordedEvent e{false, recording->paths[handle], size, {}, *recording->completed};
        e.truncation = true;
        recording->events->push_back(std::move(e));
    }
    return rc;
}

int recSyncDir(const char* path) { return recording->below->syncDir(path); }

const FileOps kRecordingOps = {recOpen,   recCreate,  recRead,    recWrite, recSeek,
                               recClose,  recRename,  recRemove,  recSize,  recSync,
                               recReadAt, recWriteAt, recSyncAll, recLock,  recInspect,
                               recMap,    recTruncate, recSyncDir};

}  // namespace

PowerCutRecorder::PowerCutRecorder(FileImages durable) : start_(std::move(durable)) {
    assert(recording == nullptr && "one PowerCutRecorder at a time");
    recording = new Recording;
    recording->recorder = this;
    recording->events = &events_;
    recording->completed = &completed_;
    recording->below = setFileOps(&kRecordingOps);
}

PowerCutRecorder::~PowerCutRecorder() {
    setFileOps(recording->below);
    delete recording;
    recording = nullptr;
}

void PowerCutRecorder::changeCompleted() { ++completed_; }

void applyWrite(std::vector<std::uint8_t>& file, std::int64_t offset, const std::uint8_t* bytes, std::size_t count) {
    const auto end = static_cast<std::size_t>(offset) + count;
    if (file.size() < end) file.resize(end, 0);
    std::memcpy(file.data() + offset, bytes, count);
}

void applyEvent(std::vector<std::uint8_t>& file, const RecordedEvent& e, std::size_t count) {
    if (e.truncation)
        file.resize(static_cast<std::size_t>(e.offset), 0);
    else
        applyWrite(file, e.offset, e.bytes.data(), count);
}

PowerCutReplay::PowerCutReplay(const PowerCutRecorder& recorder)
    : events_(recorder.events()), finallyCompleted_(recorder.completed()), durable_(recorder.start()) {}

bool PowerCutReplay::step() {
    if (point_ >= points()) return false;
    const RecordedEvent& e = events_[static_cast<std::size_t>(point_)];
    ++point_;
    if (!e.sync) {
        pending_.push_back(&e);
        return true;
    }
    // The sync makes the file's pending writes durable, in their order.
    std::vector<const RecordedEvent*> still;
    for (const RecordedEvent* w : pending_) {
        if (w->path == e.path)
            applyEvent(durable_[w->path], *w, w->bytes.size());
        else
            still.push_back(w);
    }
    pending_ = std::move(still);
    return true;
}

int PowerCutReplay::completed() const {
    // The cut comes before the next event, which counts every change
    // completed before it was made.
    return point_ < points() ? events_[static_cast<std::size_t>(point_)].completed : finallyCompleted_;
}

namespace {

// The durable files with the chosen pending writes applied in the given
// order; the last one cut to `tornBytes` when that is >= 0.
CutImage build(const PowerCutReplay& replay, const std::vector<int>& order, long tornBytes, std::string what) {
    CutImage image;
    image.what = std::move(what);
    image.files = replay.durable();
    for (std::size_t i = 0; i < order.size(); ++i) {
        const RecordedEvent& w = *replay.pending()[static_cast<std::size_t>(order[i])];
        std::size_t count = w.bytes.size();
        if (i + 1 == order.size() && tornBytes >= 0 && static_cast<std::size_t>(tornBytes) < count) {
            count = static_cast<std::size_t>(tornBytes);
            image.torn = true;
        }
        applyEvent(image.files[w.path], w, count);
    }
    return image;
}

std::string listOf(const std::vector<int>& order) {
    std::string text;
    for (int i : order) text += (text.empty() ? "" : ",") + std::to_string(i);
    return "{" + text + "}";
}

}  // namespace

std::vector<CutImage> cutImages(const PowerCutReplay& replay, std::uint32_t seed) {
    const int m = static_cast<int>(replay.pending().size());
    std::vector<CutImage> images;
    std::vector<int> all(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) all[static_cast<std::size_t>(i)] = i;
    images.push_back(build(replay, {}, -1, "no pending write"));
    if (m == 0) return images;
    images.push_back(build(replay, all, -1, "all pending writes"));
    std::vector<int> reversed(all.rbegin(), all.rend());
    images.push_back(build(replay, reversed, -1, "all pending writes in reverse order"));
    for (int i = 0; i < m; ++i) {
        std::vector<int> without;
        for (int j = 0; j < m; ++j)
            if (j != i) without.push_back(j);
        images.push_back(build(replay, without, -1, "all pending writes but " + std::to_string(i)));
        images.push_back(build(replay, {i}, -1, "only pending write " + std::to_string(i)));
        std::vector<int> upTo(all.begin(), all.begin() + i + 1);
        const long half = static_cast<long>(replay.pending()[static_cast<std::size_t>(i)]->bytes.size() / 2);
        images.push_back(build(replay, upTo, half, "pending writes up to " + std::to_string(i) + ", the last torn"));
    }
    std::mt19937 random(seed);
    for (int n = 0; n < 6; ++n) {
        std::vector<int> order;
        for (int i = 0; i < m; ++i)
            if (random() % 2 == 0) order.push_back(i);
        std::shuffle(order.begin(), order.end(), random);
        long torn = -1;
        if (!order.empty() && random() % 2 == 0) {
            const auto size = replay.pending()[static_cast<std::size_t>(order.back())]->bytes.size();
            if (size > 0) torn = static_cast<long>(random() % size);  // a truncation is never torn
        }
        images.push_back(build(replay, order, torn, "pending writes " + listOf(order) + (torn >= 0 ? ", the last torn" : "")));
    }
    return images;
}
