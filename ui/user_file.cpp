/*
 * Opens a path for reading after checking the file type twice, by name before the open and on the
 * descriptor after it. The stream and yes/no variants go through the same opener, so they refuse
 * the same names.
 */
#include "ui/user_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ui {

namespace {

int refuse(int error) {
    errno = error;
    return -1;
}

int systemOpen(const char* path, int flags) { return ::open(path, flags); }

UserFileOpenCall gOpen = systemOpen;

}  // namespace

UserFileOpenCall setUserFileOpenCall(UserFileOpenCall call) {
    const UserFileOpenCall previous = gOpen;
    gOpen = call != nullptr ? call : systemOpen;
    return previous;
}

int openUserFile(const char* path) {
    if (path == nullptr || *path == '\0') return refuse(ENOENT);
    struct stat named {};
    if (::stat(path, &named) != 0) return -1;
    if (!S_ISREG(named.st_mode)) return refuse(EINVAL);
    int fd;
    do {
        // O_NOCTTY keeps a terminal swapped in after the first check from becoming the controlling
        // one.
        fd = gOpen(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return refuse(EINVAL);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        // close may overwrite errno, so the fcntl error is saved first.
        const int error = errno;
        ::close(fd);
        return refuse(error);
    }
    return fd;
}

std::FILE* openUserFileStream(const char* path) {
    const int fd = openUserFile(path);
    if (fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd, "rb");
    // fdopen takes over the descriptor only on success; after a failure it must still be closed
    // here.
    if (stream == nullptr) ::close(fd);
    return stream;
}

bool isReadableUserFile(const char* path) {
    const int fd = openUserFile(path);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace ui
