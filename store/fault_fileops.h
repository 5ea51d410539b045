// Test support (library store_testing): a file layer that sits on top of
// the file operations in use (store/fileops.h), counts every call, and at a
// chosen call makes it fail, move fewer bytes, or end the process as a crash
// would. Used by the store's fault tests; meant for crash tests and for
// exercising a check-and-repair tool as well.
//
// Typical use:
//   FaultyFiles files;                        // installed while alive
//   files.resetCounts(); doTheOperation();    // a dry run to count calls
//   long writes = files.calls(FileOp::Write);
//   for (long n = 1; n <= writes; ++n) {
//       prepare();
//       files.arm({FileOp::Write, n});        // the nth write from now fails
//       doTheOperation();
//       files.disarm();
//       verify();
//   }
// A crash plan (FaultAction::Crash) ends the process with _exit: run it in a
// child process (fork, or a gtest death test) and check the files after.
#pragma once

#include <cstdint>

// readAt counts as Read and writeAt as Write; syncAll as one Sync per
// handle (a fault on any of them fails the whole call). Map is the request
// for a view of a file; a fault refuses it (map gives nullptr).
enum class FileOp {
    Open, Create, Read, Write, Seek, Close, Rename, Remove, Size, Sync, Lock, Inspect, Map, Truncate, SyncDir,
    SetMode
};
inline constexpr int kFileOpKinds = 16;

enum class FaultAction {
    Fail,   // the call does nothing and returns -1
    Short,  // read or write: moves only `bytes` bytes and returns that count
    Crash,  // _exit(exitStatus); a write first puts `bytes` bytes into the file
    // Write only, from arm() on: the files may grow by `bytes` bytes in all
    // (a full disk or a size limit after that). A write that would grow them
    // further moves what fits and fails with errno ENOSPC; writing over
    // bytes a file has keeps working, and a truncation gives its room back.
    // `nth` and `sticky` do not apply.
    NoSpace,
    // Lock only: the file system offers no locks (FileLockResult::Unsupported).
    NoLocks,
};

struct FaultPlan {
    FileOp op = FileOp::Write;
    long nth = 1;                      // the nth call of op after arm(), counted from 1
    FaultAction action = FaultAction::Fail;
    long bytes = 0;                    // Short and Crash: bytes that reach the file or buffer
    int exitStatus = 86;               // Crash
    bool sticky = false;               // Fail and Short: every later call of op as well
    const char* pathPart = nullptr;    // count only calls on paths containing this text
};

// One instance at a time; it installs itself over the file operations in use
// and puts them back when destroyed.
class FaultyFiles {
public:
    FaultyFiles();
    ~FaultyFiles();
    FaultyFiles(const FaultyFiles&) = delete;
    FaultyFiles& operator=(const FaultyFiles&) = delete;

    void arm(const FaultPlan& plan);  // replaces an armed plan; its count starts at 0
    void disarm();
    bool fired() const;               // the armed plan has struck at least once
    long calls(FileOp op) const;      // calls since construction or resetCounts()
    void resetCounts();
    // Views of files (store/fileops.h map) are refused unless allowed, so
    // that every read of a record is a Read call a plan can strike. Allowed,
    // they come from the table below, and reads through them are not seen.
    void allowViews(bool allowed);
};
