// Test support (library store_testing): a layer over the file operations in
// use that records every write and sync per file, and builds from the record
// the files that a power cut at any point of the recorded work could leave.
//
// The model of a power cut: a write reaches the disk at the latest when a
// sync of its file returns; until then it may be lost, reach the disk after
// writes made later, or arrive torn (only a prefix of its bytes). Creating,
// renaming and removing files count as durable at once: the workloads
// simulated this way make none.
//
// Typical use:
//   PowerCutRecorder recorder(files.snapshot());   // the files on disk now
//   ... run the work, calling recorder.changeCompleted() after each btSync
//   PowerCutReplay replay(recorder);
//   do {
//       for (const CutImage& image : cutImages(replay, seed)) check(image);
//   } while (replay.step());
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct FileOps;

using FileImages = std::map<std::string, std::vector<std::uint8_t>>;

struct RecordedEvent {
    bool sync;                        // else a write or a truncation
    std::string path;
    std::int64_t offset = 0;          // write; truncation: the new length
    std::vector<std::uint8_t> bytes;  // write
    int completed = 0;                // changes completed when the event was made
    bool truncation = false;          // the file was cut to `offset` bytes
};

// One instance at a time; installs itself over the file operations in use
// and puts them back when destroyed.
class PowerCutRecorder {
public:
    explicit PowerCutRecorder(FileImages durable);
    ~PowerCutRecorder();
    PowerCutRecorder(const PowerCutRecorder&) = delete;
    PowerCutRecorder& operator=(const PowerCutRecorder&) = delete;

    // The work has completed one more change (its btSync returned).
    void changeCompleted();
    const FileImages& start() const { return start_; }
    const std::vector<RecordedEvent>& events() const { return events_; }
    int completed() const { return completed_; }

private:
    FileImages start_;
    std::vector<RecordedEvent> events_;
    int completed_ = 0;
};

// Walks the recorded events (a copy: the recorder may be gone): the state
// after the first `point` events.
class PowerCutReplay {
public:
    explicit PowerCutReplay(const PowerCutRecorder& recorder);
    // To the next point; false after the last.
    bool step();
    long point() const { return point_; }
    long points() const { return static_cast<long>(events_.size()); }
    // Changes completed before the cut.
    int completed() const;
    const FileImages& durable() const { return durable_; }
    // Writes not yet synced, in the order they were made.
    const std::vector<const RecordedEvent*>& pending() const { return pending_; }

private:
    std::vector<RecordedEvent> events_;
    int finallyCompleted_;
    long point_ = 0;
    FileImages durable_;
    std::vector<const RecordedEvent*> pending_;
};

// Applies a write to a file image (a gap behind the end becomes zeros).
void applyWrite(std::vector<std::uint8_t>& file, std::int64_t offset, const std::uint8_t* bytes, std::size_t count);
// Applies a recorded write or truncation, the write cut to `count` bytes.
void applyEvent(std::vector<std::uint8_t>& file, const RecordedEvent& e, std::size_t count);

struct CutImage {
    std::string what;   // which writes reached the disk, for messages
    bool torn = false;  // one write reached the disk cut short
    FileImages files;
};

// Images a cut at the replay's point could leave: none of the pending writes,
// all of them in order and in reverse, all but one, only one, each torn
// behind the writes before it, and some random subsets in random order
// (seeded, so every run builds the same).
std::vector<CutImage> cutImages(const PowerCutReplay& replay, std::uint32_t seed);
