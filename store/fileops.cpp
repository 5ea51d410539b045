#include "store/fileops.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int systemOpen(const char* path, bool writable) {
    int fd;
    do {
        // O_NONBLOCK: a FIFO in a store file's place must not stop the
        // program; a regular file ignores the flag.
        fd = ::open(path, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? -1 : fd;
}

int systemCreate(const char* path) {
    int fd;
    do {
        fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? -1 : fd;
}

long systemRead(int handle, void* buffer, long count) {
    auto* at = static_cast<char*>(buffer);
    long done = 0;
    while (done < count) {
        const ssize_t n = ::read(handle, at + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? done : -1;
        if (n == 0) break;
        done += n;
    }
    return done;
}

long systemWrite(int handle, const void* buffer, long count) {
    const auto* at = static_cast<const char*>(buffer);
    long done = 0;
    while (done < count) {
        const ssize_t n = ::write(handle, at + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done > 0 ? done : -1;
        done += n;
    }
    return done;
}

int systemSeek(int handle, std::int64_t offset) {
    return ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0 ? -1 : 0;
}

int systemClose(int handle) { return ::close(handle) == 0 ? 0 : -1; }

int systemRename(const char* from, const char* to) { return std::rename(from, to) == 0 ? 0 : -1; }

int systemRemove(const char* path) { return ::unlink(path) == 0 ? 0 : -1; }

std::int64_t systemSize(int handle) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

int systemSync(int handle) {
    int rc;
    do {
        rc = ::fdatasync(handle);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : -1;
}

long systemReadAt(int handle, void* buffer, long count, std::int64_t offset) {
    auto* at = static_cast<char*>(buffer);
    long done = 0;
    while (done < count) {
        const ssize_t n = ::pread(handle, at + done, static_cast<size_t>(count - done), static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? done : -1;
        if (n == 0) break;
        done += n;
    }
    return done;
}

long systemWriteAt(int handle, const void* buffer, long count, std::int64_t offset) {
    const auto* at = static_cast<const char*>(buffer);
    long done = 0;
    while (done < count) {
        const ssize_t n =
            ::pwrite(handle, at + done, static_cast<size_t>(count - done), static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done > 0 ? done : -1;
        done += n;
    }
    return done;
}

// Starts the write-out of every file, then waits for each: the disk works on
// all of them at once instead of one after another.
int systemSyncAll(const int* handles, int count) {
    for (int i = 0; i < count; ++i) ::sync_file_range(handles[i], 0, 0, SYNC_FILE_RANGE_WRITE);
    int rc = 0;
    for (int i = 0; i < count; ++i)
        if (systemSync(handles[i]) != 0) rc = -1;
    return rc;
}

// The locked bytes lie at 2^62 and above, far behind any record.
constexpr off_t kLockBase = off_t(1) << 62;

FileLockResult systemLock(int handle, FileLockByte byte, FileLockMode mode, bool wait) {
    struct flock fl {};
    fl.l_type = mode == FileLockMode::Unlock ? F_UNLCK : mode == FileLockMode::Shared ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockBase + static_cast<off_t>(byte);
    fl.l_len = 1;
    int rc;
    do {
        rc = ::fcntl(handle, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return FileLockResult::Taken;
    if (errno == EAGAIN || errno == EACCES) return FileLockResult::Busy;
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)
        return FileLockResult::Unsupported;
    return FileLockResult::Failed;
}

int systemInspect(const char* path, PathInfo* info) {
    *info = PathInfo{};
    struct stat named {};
    if (::lstat(path, &named) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
    info->link = S_ISLNK(named.st_mode);
    struct stat target = named;
    if (info->link && ::stat(path, &target) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
    info->exists = true;
    info->regular = S_ISREG(target.st_mode);
    return 0;
}

const FileOps kSystemOps = {systemOpen,   systemCreate,  systemRead,    systemWrite, systemSeek,
                            systemClose,  systemRename,  systemRemove,  systemSize,  systemSync,
                            systemReadAt, systemWriteAt, systemSyncAll, systemLock,  systemInspect};

const FileOps* current = &kSystemOps;

}  // namespace

const FileOps& fileOps() { return *current; }

const FileOps& systemFileOps() { return kSystemOps; }

const FileOps* setFileOps(const FileOps* ops) {
    const FileOps* previous = current;
    current = ops != nullptr ? ops : &kSystemOps;
    return previous;
}

bool prepareProcessForFiles() {
    for (int standard = 0; standard <= 2; ++standard) {
        if (::fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is `standard`: the ones below are open.
        const int fd = ::open("/dev/null", O_RDWR);
        if (fd < 0) return false;
        if (fd != standard) {
            const bool moved = ::dup2(fd, standard) == standard;
            ::close(fd);
            if (!moved) return false;
        }
    }
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
}
