#include "store/output_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include "store/fileops.h"

namespace {

// The name may be written: missing, or a regular file of one link that is
// the user's. `info` gets what stands there.
bool mayReplace(const std::string& name, PathInfo& info) {
    if (fileOps().inspect(name.c_str(), &info) != 0) return false;
    if (info.link) return false;
    if (!info.exists) return true;
    return info.regular && info.links == 1 && info.ownedByUser;
}

struct NameParts {
    std::string dir;   // with its '/', or ""
    std::string base;
};

NameParts partsOf(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) return {"", name};
    return {name.substr(0, slash + 1), name.substr(slash + 1)};
}

// A name beside `name` in the same directory: ".kopie.txt.<pid>-<n>".
std::string besideName(const std::string& name, int n) {
    const NameParts parts = partsOf(name);
    return parts.dir + "." + parts.base + "." + std::to_string(::getpid()) + "-" + std::to_string(n);
}

// The pid of an entry ".<base>.<pid>-<n>", or 0 when the entry has another
// form.
long pidOfCopy(const std::string& entry, const std::string& base) {
    const std::string head = "." + base + ".";
    if (entry.size() <= head.size() || entry.compare(0, head.size(), head) != 0) return 0;
    std::size_t at = head.size();
    long pid = 0;
    const std::size_t digits = at;
    while (at < entry.size() && entry[at] >= '0' && entry[at] <= '9' && pid < 1'000'000'000)
        pid = pid * 10 + (entry[at++] - '0');
    if (at == digits || at >= entry.size() || entry[at] != '-' || ++at == entry.size()) return 0;
    for (; at < entry.size(); ++at)
        if (entry[at] < '0' || entry[at] > '9') return 0;
    return pid;
}

bool processRuns(long pid) { return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH; }

// Copies of `name` left by runs that ended without a word (kill -9, a
// power cut): regular files of the user under our pattern whose process
// is gone.
void removeStaleCopies(const std::string& name) {
    const NameParts parts = partsOf(name);
    DIR* dir = ::opendir(parts.dir.empty() ? "." : parts.dir.c_str());
    if (dir == nullptr) return;
    while (const dirent* e = ::readdir(dir)) {
        const long pid = pidOfCopy(e->d_name, parts.base);
        if (pid <= 0 || pid == long(::getpid()) || processRuns(pid)) continue;
        const std::string path = parts.dir + e->d_name;
        PathInfo info;
        if (fileOps().inspect(path.c_str(), &info) == 0 && !info.link && info.regular && info.ownedByUser)
            fileOps().remove(path.c_str());
    }
    ::closedir(dir);
}

// ---- the new files not yet in place, for the signal handler ----------------

constexpr int kLiveSlots = 16;
struct LiveSlot {
    volatile std::sig_atomic_t used;
    char path[PATH_MAX];
};
LiveSlot gLive[kLiveSlots];
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeLiveAndDie(int signal) {
    for (LiveSlot& slot : gLive)
        if (slot.used) ::unlink(slot.path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);   // delivered once the handler returns: the default action
}

// Only where nobody else handles the signal: a program with a handler of
// its own ends through the destructor.
void installCleanupHandler() {
    for (int signal : kCleanedSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction handler {};
        handler.sa_handler = removeLiveAndDie;
        sigemptyset(&handler.sa_mask);
        for (int other : kCleanedSignals) sigaddset(&handler.sa_mask, other);
        ::sigaction(signal, &handler, nullptr);
    }
}

int registerLive(const std::string& path) {
    if (path.size() >= std::size_t(PATH_MAX)) return -1;
    for (int i = 0; i < kLiveSlots; ++i) {
        if (gLive[i].used) continue;
        std::memcpy(gLive[i].path, path.c_str(), path.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        gLive[i].used = 1;
        installCleanupHandler();
        return i;
    }
    return -1;
}

void unregisterLive(int& slot) {
    if (slot >= 0) gLive[slot].used = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot = -1;
}

}  // namespace

OutputFile::OutputFile(std::string name, unsigned newFileMode) : name_(std::move(name)), newFileMode_(newFileMode) {
    PathInfo info;
    if (!mayReplace(name_, info)) {
        fault_ = OutputFault::Refused;
        return;
    }
    removeStaleCopies(name_);
    // A name of ours that still stands (its process runs) is skipped, never
    // opened.
    for (int n = 0; n < 100 && handle_ < 0; ++n) {
        temporary_ = besideName(name_, n);
        handle_ = fileOps().create(temporary_.c_str(), true);
        if (handle_ < 0 && errno != EEXIST) break;
    }
    if (handle_ < 0) {
        temporary_.clear();
        fault_ = OutputFault::CannotCreate;
        return;
    }
    slot_ = registerLive(temporary_);
}

OutputFile::~OutputFile() {
    if (!committed_) abandon();
}

void OutputFile::fail(OutputFault fault) {
    if (fault_ == OutputFault::None) fault_ = fault;
    abandon();
}

void OutputFile::abandon() {
    if (handle_ >= 0) fileOps().close(handle_);
    handle_ = -1;
    if (!temporary_.empty()) fileOps().remove(temporary_.c_str());
    unregisterLive(slot_);
    temporary_.clear();
}

bool OutputFile::write(std::string_view bytes) {
    if (!ok()) return false;
    if (bytes.empty()) return true;
    const long count = static_cast<long>(bytes.size());
    // A short count need not set errno, so an older error must not decide the fault.
    errno = 0;
    if (fileOps().write(handle_, bytes.data(), count) == count) return true;
    fail(fileWriteFoundNoRoom(errno) ? OutputFault::NoRoom : OutputFault::WriteFailed);
    return false;
}

bool OutputFile::commit() {
    if (!ok()) return false;
    const FileOps& ops = fileOps();
    errno = 0;
    if (ops.sync(handle_) != 0) {
        fail(fileWriteFoundNoRoom(errno) ? OutputFault::NoRoom : OutputFault::WriteFailed);
        return false;
    }
    // Something may have been put under the name meanwhile; the mode is
    // that of what the rename replaces.
    PathInfo old;
    if (!mayReplace(name_, old)) {
        fail(OutputFault::Refused);
        return false;
    }
    const unsigned mode = old.exists ? old.mode & 0777u
                          : newFileMode_ == kModeByUmask ? fileModeByUmask()
                                                         : newFileMode_ & 0777u;
    if (ops.setMode(handle_, mode, old.exists ? old.group : -1) != 0) {
        fail(OutputFault::WriteFailed);
        return false;
    }
    const int handle = handle_;
    handle_ = -1;
    errno = 0;
    if (ops.close(handle) != 0) {
        fail(fileWriteFoundNoRoom(errno) ? OutputFault::NoRoom : OutputFault::WriteFailed);
        return false;
    }
    if (ops.rename(temporary_.c_str(), name_.c_str()) != 0) {
        fail(OutputFault::WriteFailed);
        return false;
    }
    unregisterLive(slot_);
    temporary_.clear();
    committed_ = true;
    if (ops.syncDir(name_.c_str()) != 0) {
        fault_ = OutputFault::WriteFailed;
        return false;
    }
    return true;
}

OutputFault writeOutputFile(const std::string& name, std::string_view bytes) {
    OutputFile file(name);
    file.write(bytes);
    file.commit();
    return file.fault();
}
