// The file operations under the record-file layer. Every byte the store reads
// or writes, and every file it creates, renames or removes, passes through
// one table of functions, so that tests can put a layer underneath that
// fails or stops at a chosen call (store/fault_fileops.h).
//
// Contract of each operation (the system's table keeps it with POSIX calls):
// - open: an existing file, for reading only or for reading and writing, no
//   text translation; a handle >= 0, or -1.
// - create: a new ordinary file, refused when the path exists (never touches
//   an existing file, never follows a link); a handle open for reading and
//   writing, or -1. Its mode: 0666 less the umask, or 0600 with ownerOnly
//   (a copy nobody else may read before it is put in place).
// - read, write: up to count bytes at the handle's position; the number of
//   bytes moved (fewer only at the end of the file or on failure), or -1.
// - readAt, writeAt: the same at an absolute offset, in one call; the
//   handle's position is not used and not moved.
// - seek: to an absolute offset; 0 or -1.
// - close, rename (replaces an existing target), remove, sync (the file's
//   data reaches the disk): 0 or -1.
// - size: the file's length in bytes, or -1.
// - truncate: cuts the file to `size` bytes (the store only ever shortens
//   a file it made longer by a failed write); 0 or -1.
// - syncDir: the directory that holds `path` has its entries (files
//   created, renamed, removed in it) on the disk; 0 or -1.
// - A write that fails because the disk is full or a file-size limit is
//   reached leaves errno ENOSPC, EFBIG or EDQUOT (fileWriteFoundNoRoom).
// - syncAll: the data of every handle reaches the disk; the write-out of all
//   of them is started before the first is waited for. 0, or -1 when any
//   failed.
// - lock: the kernel's advisory lock on one byte of a file far behind any
//   content (FileLockByte), owned by the handle's open file, so a second
//   open of the same file in the same process conflicts with it, and a
//   process that ends, however it ends, leaves no lock behind. See
//   FileLockResult.
// - inspect: what a path names, without opening it: whether it exists,
//   whether it leads to a regular file, and whether the name itself is a
//   symbolic link, with the permission bits and group of what it leads to;
//   0, or -1 when that cannot be told.
// - setMode: gives an open file the permission bits `mode` and, with group
//   not -1, that group where the user may (a member of it); 0, or -1 when
//   the permission bits could not be set.
// - open never waits: a FIFO is opened without waiting for a writer.
// - map: a read-only view of the file's first `length` (> 0) bytes that shows
//   every later write to the file (a shared mapping of the system's); nullptr
//   when it cannot be had, and the caller reads with readAt. A table without
//   views has nullptr here; a layer over another hands out the views of the
//   one below, so that every view is the system's and ends with endView,
//   whatever table is in use by then. Bytes are taken out of a view only
//   through copyFromView.
#pragma once

#include <cstdint>
#include <string>

enum class FileLockMode { Unlock, Shared, Exclusive };

enum class FileLockResult {
    Taken,        // held (or released, for Unlock)
    Busy,         // without waiting: another open file holds a conflicting lock
    Unsupported,  // the file system offers no locks
    Failed,       // any other error
};

// The bytes the store locks (store/bt.h says what each one guards), and
// the one that guards the files its programs keep beside it (book/uid_store.h).
// Create: held by the program that creates a store while its files are
// made (store/bt.h, btCreate).
enum class FileLockByte { Writer = 0, Change = 1, Beside = 2, Create = 3 };

struct PathInfo {
    bool exists;       // the path leads to something (through links)
    bool regular;      // ... and that is a regular file
    bool link;         // the name itself is a symbolic link (dangling or not)
    long links;        // names of what the path leads to (hard links)
    bool ownedByUser;  // ... and it belongs to the effective user
    unsigned mode;     // ... its permission bits (07777)
    long group;        // ... its group
};

struct FileOps {
    int (*open)(const char* path, bool writable);
    int (*create)(const char* path, bool ownerOnly);
    long (*read)(int handle, void* buffer, long count);
    long (*write)(int handle, const void* buffer, long count);
    int (*seek)(int handle, std::int64_t offset);
    int (*close)(int handle);
    int (*rename)(const char* from, const char* to);
    int (*remove)(const char* path);
    std::int64_t (*size)(int handle);
    int (*sync)(int handle);
    long (*readAt)(int handle, void* buffer, long count, std::int64_t offset);
    long (*writeAt)(int handle, const void* buffer, long count, std::int64_t offset);
    int (*syncAll)(const int* handles, int count);
    FileLockResult (*lock)(int handle, FileLockByte byte, FileLockMode mode, bool wait);
    int (*inspect)(const char* path, PathInfo* info);
    const void* (*map)(int handle, std::int64_t length);
    int (*truncate)(int handle, std::int64_t size);
    int (*syncDir)(const char* path);
    int (*setMode)(int handle, unsigned mode, long group);
};

// The mode a file created now gets by the user's umask: 0666 less it.
unsigned fileModeByUmask();

// Ends a view that map gave, with the length asked for.
void endView(const void* view, std::int64_t length);

// Copies count bytes out of a view of map; false, with nothing promised
// about `to`, when the file under the view was cut shorter than the bytes
// copied (by another program): the view must then be given up.
bool copyFromView(void* to, const void* from, long count);

// True when errno, right after a failed or short write, says that there was
// no room: a full disk, a file-size limit or a quota.
bool fileWriteFoundNoRoom(int error);

// The directory that holds path: what stands before its last '/', "." for a
// bare name, "/" for a name in the root.
std::string fileDirectoryOf(const std::string& path);

// The table in use.
const FileOps& fileOps();

// The operating system's table.
const FileOps& systemFileOps();

// Puts `ops` in use (nullptr: the system's table) and returns the table that
// was in use. The table must stay alive while it is in use.
const FileOps* setFileOps(const FileOps* ops);

// Makes the process fit to open files; every program calls it first, before
// it opens anything. A closed standard descriptor is opened (input on
// /dev/null; output and error on /dev/full, where what is printed fails as
// it cannot arrive), so that no store file can become standard output or error and
// receive what is printed there. SIGXFSZ is ignored, so that a write beyond
// the file-size limit (ulimit -f) fails like one on a full disk instead of
// ending the process in the middle of a save. false when /dev/null cannot be
// opened: the program must then end without opening a file.
bool prepareProcessForFiles();
