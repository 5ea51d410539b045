// Files the programs write under a fixed name ("kopie.txt", "adressen.txt",
// "adressen.wp"): whatever already stands under that name, no byte written
// can reach another file, and nothing waits.
//
// Contract
// - The bytes go into a new file beside the name (created, never opened:
//   a link or a FIFO planted under any name cannot receive them), which is
//   synced, renamed over the name and followed by a sync of the directory;
//   only then is the file written (commit true). Until that moment the name
//   keeps what it had; a failure removes the new file again.
// - The name is taken only when it is missing or a regular file of one link
//   that belongs to the user. A symbolic link (dangling or not), a second
//   name of another file (a hard link, perhaps to a store file), a FIFO, a
//   device, a directory or another user's file is refused before anything
//   is created, and again just before the rename (OutputFault::Refused):
//   nothing changes.
// - A failed write says whether the disk was full (OutputFault::NoRoom).
// - Every file operation goes through the table of store/fileops.h, so the
//   fault layer reaches it too. The new file has the mode a created file
//   gets (0666 less the umask); the old file's mode is not kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class OutputFault {
    None,
    Refused,       // the name stands for something that must not be replaced
    CannotCreate,  // no new file beside it (permissions, a missing directory)
    WriteFailed,   // a write, sync, rename or directory sync failed
    NoRoom,        // ... because the disk is full or a size limit is reached
};

class OutputFile {
public:
    // Checks the name and creates the new file beside it.
    explicit OutputFile(std::string name);
    ~OutputFile();  // without a commit: the new file is removed, the name untouched
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ok() const { return fault_ == OutputFault::None; }
    OutputFault fault() const { return fault_; }
    // Appends bytes; false (and nothing more is written) after a failure.
    bool write(std::string_view bytes);
    // Puts the file in place under its name; false with fault() set.
    bool commit();

private:
    void fail(OutputFault fault);
    void abandon();

    std::string name_;
    std::string temporary_;
    int handle_ = -1;
    bool committed_ = false;
    OutputFault fault_ = OutputFault::None;
};

// The whole content at once.
OutputFault writeOutputFile(const std::string& name, std::string_view bytes);
