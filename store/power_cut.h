// Test support (library store_testing): a layer over the file operations in
// use that records every write, sync and change of a directory, and builds
// from the record the files that a power cut at any point of the recorded
// work could leave.
//
// The model of a power cut: a write (or a truncation) reaches the disk at
// the latest when a sync of its file returns; until then it may be lost,
// reach the disk after writes made later, or arrive torn (only a prefix of
// its bytes). Creating, renaming and removing a file change its directory,
// and those changes reach the disk, in the order they were made, at the
// latest when that directory is synced (syncDir); until then a cut may keep
// any first part of them. A file's bytes belong to the file, not to its
// name: a rename that is lost leaves them under the old name, a create that
// is lost leaves them under none.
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

enum class EventKind { Write, Truncate, Sync, Create, Rename, Remove, SyncDir };

struct RecordedEvent {
    EventKind kind;
    std::string path;                 // the file's name when the event was made; Rename: the old name
    std::string to;                   // Rename: the new name
    int file = 0;                     // Write, Truncate, Sync, Create: the file it concerns
    std::int64_t offset = 0;          // Write; Truncate: the new length
    std::vector<std::uint8_t> bytes;  // Write
    int completed = 0;                // changes completed when the event was made

    bool changesContent() const { return kind == EventKind::Write || kind == EventKind::Truncate; }
    bool changesDirectory() const {
        return kind == EventKind::Create || kind == EventKind::Rename || kind == EventKind::Remove;
    }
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
    // The file each name of start() stands for.
    const std::map<std::string, int>& startFiles() const { return startFiles_; }

private:
    FileImages start_;
    std::map<std::string, int> startFiles_;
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
    // The files as the disk surely holds them, by name.
    FileImages durable() const;
    // Content changes not yet synced, in the order they were made.
    const std::vector<const RecordedEvent*>& pending() const { return pending_; }
    // Directory changes not yet synced, in the order they were made.
    const std::vector<const RecordedEvent*>& pendingDirectory() const { return pendingDirectory_; }

    // The files when the chosen pending content changes (indexes into
    // pending(), applied in that order, the last cut to `tornBytes` when
    // that is >= 0) and the first `directoryChanges` pending directory
    // changes reached the disk.
    FileImages image(const std::vector<int>& order, long tornBytes, std::size_t directoryChanges, bool* torn) const;

private:
    std::vector<RecordedEvent> events_;
    int finallyCompleted_;
    long point_ = 0;
    std::map<int, std::vector<std::uint8_t>> content_;  // durable bytes by file
    std::map<std::string, int> names_;                  // durable directory entries
    std::vector<const RecordedEvent*> pending_;
    std::vector<const RecordedEvent*> pendingDirectory_;
};

// Applies a write to a file image (a gap behind the end becomes zeros).
void applyWrite(std::vector<std::uint8_t>& file, std::int64_t offset, const std::uint8_t* bytes, std::size_t count);

struct CutImage {
    std::string what;   // which writes reached the disk, for messages
    bool torn = false;  // one write reached the disk cut short
    FileImages files;
};

// Images a cut at the replay's point could leave: none of the pending
// writes, all of them in order and in reverse, all but one, only one, each
// torn behind the writes before it, and some random subsets in random order
// (seeded, so every run builds the same), each with every pending directory
// change; and with all or none of the pending writes, every first part of
// the pending directory changes.
std::vector<CutImage> cutImages(const PowerCutReplay& replay, std::uint32_t seed);
