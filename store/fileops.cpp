#include "store/fileops.h"

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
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

int systemCreate(const char* path, bool ownerOnly) {
    int fd;
    do {
        fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, ownerOnly ? 0600 : 0666);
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
    info->links = static_cast<long>(target.st_nlink);
    info->ownedByUser = target.st_uid == ::geteuid();
    info->mode = unsigned(target.st_mode & 07777);
    info->group = long(target.st_gid);
    return 0;
}

int systemSetMode(int handle, unsigned mode, long group) {
    // Only a member of the group may give it; the file then keeps the
    // group it was created with.
    if (group >= 0 && ::fchown(handle, uid_t(-1), gid_t(group)) != 0) {
    }
    return ::fchmod(handle, mode_t(mode & 07777)) == 0 ? 0 : -1;
}

// A view's pages behind the end of a file that another program cut short
// raise SIGBUS when touched. While copyFromView copies, the handler jumps
// back into it; any other SIGBUS gets the action that was there before.
// volatile: the stores around the copy must not be optimised away.
thread_local sigjmp_buf* volatile copyJump = nullptr;
struct sigaction previousBus {};

void onBus(int, siginfo_t*, void*) {
    if (copyJump != nullptr) siglongjmp(*copyJump, 1);
    ::sigaction(SIGBUS, &previousBus, nullptr);  // returning repeats the fault under the old action
}

bool busGuardInstalled() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = onBus;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &previousBus) == 0;
    }();
    return installed;
}

const void* systemMap(int handle, std::int64_t length) {
    if (length <= 0 || !busGuardInstalled()) return nullptr;
    void* view = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, handle, 0);
    return view == MAP_FAILED ? nullptr : view;
}

int systemTruncate(int handle, std::int64_t size) {
    int rc;
    do {
        rc = ::ftruncate(handle, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : -1;
}

int systemSyncDir(const char* path) {
    int fd;
    do {
        fd = ::open(fileDirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    // A file system that cannot sync a directory (EINVAL) keeps its entries
    // as it keeps them: there is nothing more to wait for.
    const bool ok = rc == 0 || errno == EINVAL;
    ::close(fd);
    return ok ? 0 : -1;
}

const FileOps kSystemOps = {systemOpen,   systemCreate,  systemRead,    systemWrite,    systemSeek,
                            systemClose,  systemRename,  systemRemove,  systemSize,     systemSync,
                            systemReadAt, systemWriteAt, systemSyncAll, systemLock,     systemInspect,
                            systemMap,    systemTruncate, systemSyncDir, systemSetMode};

const FileOps* current = &kSystemOps;

}  // namespace

const FileOps& fileOps() { return *current; }

void endView(const void* view, std::int64_t length) {
    ::munmap(const_cast<void*>(view), static_cast<size_t>(length));
}

bool copyFromView(void* to, const void* from, long count) {
    sigjmp_buf jump;
    if (sigsetjmp(jump, 0) != 0) {
        copyJump = nullptr;
        return false;
    }
    copyJump = &jump;
    std::memcpy(to, from, static_cast<size_t>(count));
    copyJump = nullptr;
    return true;
}
bool fileWriteFoundNoRoom(int error) { return error == ENOSPC || error == EFBIG || error == EDQUOT; }

std::string fileDirectoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

const FileOps& systemFileOps() { return kSystemOps; }

// The umask is only read by setting it: "Umask:" of /proc/self/status
// tells it without that, so no file another thread creates meanwhile gets
// a wrong mode.
unsigned fileModeByUmask() {
    unsigned mask = 0;
    bool found = false;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (!found && std::fgets(line, sizeof line, status) != nullptr)
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
    }
    if (!found) {
        const mode_t old = ::umask(022);
        ::umask(old);
        mask = unsigned(old);
    }
    return 0666u & ~mask;
}

const FileOps* setFileOps(const FileOps* ops) {
    const FileOps* previous = current;
    current = ops != nullptr ? ops : &kSystemOps;
    return previous;
}

bool prepareProcessForFiles() {
    for (int standard = 0; standard <= 2; ++standard) {
        if (::fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is `standard`: the ones below are open.
        // A closed output takes /dev/full, where every write fails, so that
        // output that cannot arrive is noticed (/dev/null where it is
        // missing).
        int fd = standard == 0 ? -1 : ::open("/dev/full", O_WRONLY);
        if (fd < 0) fd = ::open("/dev/null", O_RDWR);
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
