// Files the programs write under a fixed name ("kopie.txt", "adressen.txt",
// "adressen.wp", the exports): whatever already stands under that name, no
// byte written can reach another file, nobody else reads it early, and
// nothing waits.
//
// Contract
// - The bytes go into a new file beside the name, ".<name>.<pid>-<n>"
//   (created with O_EXCL, never opened: a link or a FIFO planted under any
//   name cannot receive them), which nobody but the user may read (0600)
//   while it is written. It is synced, given its mode, renamed over the
//   name and followed by a sync of the directory; only then is the file
//   written (commit true). Until that moment the name keeps what it had; a
//   failure removes the new file again.
// - Its mode: that of the file it replaces (and its group, where the user
//   is a member of it), so an export never widens who may read a file; a
//   new name gets the mode the user's umask gives (fileModeByUmask), or
//   `newFileMode` when one is given.
// - The name is taken only when it is missing or a regular file of one link
//   that belongs to the user. A symbolic link (dangling or not), a second
//   name of another file (a hard link, perhaps to a store file), a FIFO, a
//   device, a directory or another user's file is refused before anything
//   is created, and again just before the rename (OutputFault::Refused):
//   nothing changes.
// - A failed write says whether the disk was full (OutputFault::NoRoom).
// - The new file is removed on every way out the program sees: the
//   destructor, and SIGINT, SIGTERM and SIGHUP while such a signal still
//   has its default action (a handler unlinks every new file not yet in
//   place, then the signal ends the program as before). A program that
//   handles these signals itself ends through the destructor. What nothing
//   can see (kill -9, a power cut) leaves the new file behind; the next
//   OutputFile of the same name removes such copies: ".<name>.<pid>-<n>",
//   regular files of the user whose process no longer runs.
// - Every file operation goes through the table of store/fileops.h, so the
//   fault layer reaches it too; only the directory is listed directly.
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

// newFileMode: kModeByUmask, or the mode a new name gets (0600 for a
// user's settings).
inline constexpr unsigned kModeByUmask = ~0u;

class OutputFile {
public:
    // Checks the name and creates the new file beside it.
    explicit OutputFile(std::string name, unsigned newFileMode = kModeByUmask);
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
    unsigned newFileMode_;
    int handle_ = -1;
    int slot_ = -1;   // in the table of new files the signal handler removes
    bool committed_ = false;
    OutputFault fault_ = OutputFault::None;
};

// The whole content at once.
OutputFault writeOutputFile(const std::string& name, std::string_view bytes);
