// Files named by the user: a picture path typed into the file dialog or
// stored in a record, an import file. Such a name may lead anywhere.
//
// Contract
// - Only a regular file is opened. A FIFO, a device, a socket or a
//   directory is refused before it is opened, so that no open waits for a
//   writer that never comes (a FIFO) or wakes a device; the file is opened
//   without blocking and checked again, so a name swapped in between is
//   refused as well.
// - The descriptor reads like any regular file's (it blocks as reads of a
//   regular file do) and is closed on exec.
// - path is the native (UTF-8) name; callers convert CP437 first.
#pragma once

#include <cstdio>

namespace ui {

// A descriptor open for reading, or -1 (errno: ENOENT, EACCES, ... from the
// system; EINVAL for a name that is no regular file).
int openUserFile(const char* path);

// The same as a stream in binary mode ("rb"), or nullptr.
std::FILE* openUserFileStream(const char* path);

// True when path names a regular file that can be opened for reading.
bool isReadableUserFile(const char* path);

// The open(2) call between the two checks. Tests put their own in place
// (nullptr: the system's) to change what the name leads to between the
// checks; returns the one that was in use.
using UserFileOpenCall = int (*)(const char* path, int flags);
UserFileOpenCall setUserFileOpenCall(UserFileOpenCall call);

}  // namespace ui
