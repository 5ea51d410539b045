// Preloaded into the real program (LD_PRELOAD) to make its file system one
// without locks: every record lock fails with ENOLCK, as on an NFS mount
// without a lock daemon; every other fcntl goes on to the C library.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

bool isLock(int command) {
    return command == F_SETLK || command == F_SETLKW || command == F_GETLK || command == F_OFD_SETLK ||
           command == F_OFD_SETLKW || command == F_OFD_GETLK;
}

using Fcntl = int (*)(int, int, ...);

int forward(const char* name, int fd, int command, void* argument) {
    if (isLock(command)) {
        errno = ENOLCK;
        return -1;
    }
    static Fcntl next = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, name));
    return next(fd, command, argument);
}

}  // namespace

extern "C" int fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return forward("fcntl", fd, command, argument);
}

extern "C" int fcntl64(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return forward("fcntl64", fd, command, argument);
}
