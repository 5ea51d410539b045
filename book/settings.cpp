#include "book/settings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "store/fileops.h"

namespace {

constexpr char kMagic[7] = {'v', 'e', 'l', 'm', 'o', 'r', '\0'};

constexpr int kMagicOffset = 0;
constexpr int kReservedOffset = 7;
constexpr int kDisplayFlagsOffset = 196;
constexpr int kCopyFieldMaskOffset = 200;
constexpr int kFieldLabelsOffset = 204;
static_assert(kFieldLabelsOffset + kFieldLabelCount * kFieldLabelSize == kSettingsBlockSize);
static_assert(sizeof(SettingsBlock::reserved) == kDisplayFlagsOffset - kReservedOffset);

// The bits that mean something; all others are dropped on reading and
// written as 0.
constexpr std::uint32_t kDisplayFlagsKnown = 0x3F;
constexpr std::uint32_t kCopyFieldMaskKnown = 0x1FFFF;
constexpr std::uint32_t kCopyTelefon1Bits = kCopyTelefon1 | kCopyTelefon1Too;

void putLe32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t getLe32(const unsigned char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(p[i]) << (8 * i);
    return v;
}

// Either Telefon1 bit selects Telefon1; both stand for it.
std::uint32_t normaliseCopyFieldMask(std::uint32_t mask) {
    mask &= kCopyFieldMaskKnown;
    if (mask & kCopyTelefon1Bits) mask |= kCopyTelefon1Bits;
    return mask;
}

// A slot without a NUL is cut at 29 characters.
void terminateLabel(char* slot) {
    if (std::memchr(slot, '\0', kFieldLabelSize) == nullptr) slot[kFieldLabelSize - 1] = '\0';
}

// ---- file access -----------------------------------------------------------

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now; false when close reports an error.
    bool reset() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Every settings file is opened for reading this one way: O_NONBLOCK, so
// that a FIFO under its name never stops the program (it is then refused
// as no regular file).
int openToRead(const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK); }

bool readAt(int fd, void* buffer, std::size_t size, off_t offset) {
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= std::size_t(n);
        offset += n;
    }
    return true;
}

// The copy is written through the file operations (store/fileops.h), so
// that the power-cut recorder sees its writes, its sync and its rename.
bool writeAll(int handle, const void* buffer, std::size_t size) {
    return fileOps().write(handle, buffer, long(size)) == long(size);
}

bool copyPrefix(int from, int to, off_t length) {
    unsigned char buffer[1 << 16];
    off_t offset = 0;
    while (offset < length) {
        const std::size_t chunk = std::size_t(std::min<off_t>(length - offset, off_t(sizeof buffer)));
        if (!readAt(from, buffer, chunk, offset) || !writeAll(to, buffer, chunk)) return false;
        offset += off_t(chunk);
    }
    return true;
}

// The last kSettingsBlockSize bytes of an open regular file. false when the
// file is shorter or cannot be read.
bool readTail(int fd, off_t fileSize, unsigned char (&bytes)[kSettingsBlockSize]) {
    return fileSize >= kSettingsBlockSize &&
           readAt(fd, bytes, sizeof bytes, fileSize - kSettingsBlockSize);
}

// Writes the first `keep` bytes of source and the block into a new file
// beside target, gives it mode and group, and renames it over target: the
// file is replaced whole or not at all. A write beyond the file-size limit
// fails here (the program ignores SIGXFSZ) and the copy is removed.
SettingsSave writeBeside(const std::string& target, int source, off_t keep,
                         const unsigned char (&block)[kSettingsBlockSize], mode_t mode, gid_t group) {
    // A new name beside the file; one left by an earlier run that ended
    // abruptly is skipped, never opened.
    const FileOps& ops = fileOps();
    std::string temporary;
    int copy = -1;
    for (int n = 0; n < 100 && copy < 0; ++n) {
        temporary = target + ".settings-" + std::to_string(::getpid()) + "-" + std::to_string(n);
        copy = ops.create(temporary.c_str(), true);
        if (copy < 0 && errno != EEXIST) break;
    }
    if (copy < 0) return SettingsSave::Failed;
    bool ok = copyPrefix(source, copy, keep) && writeAll(copy, block, sizeof block);
    if (ok && group != gid_t(-1) && ::fchown(copy, uid_t(-1), group) != 0) {
        // Only a member of the file's group can give the copy that group.
    }
    ok = ok && ::fchmod(copy, mode & 07777) == 0 && ops.sync(copy) == 0;
    ok = ops.close(copy) == 0 && ok;
    ok = ok && ops.rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ops.remove(temporary.c_str());
        return SettingsSave::Failed;
    }
    // The rename lasts only with its directory.
    return fileOps().syncDir(target.c_str()) == 0 ? SettingsSave::Written : SettingsSave::Failed;
}

// Replaces the file at path by a copy of itself that ends with the block:
// in place of its last 714 bytes when they are a block, else behind them.
// The copy is written beside the file and renamed over it, so the file is
// never seen half written. A file that ends with these very bytes is left
// alone (a second hard link would otherwise keep the old block), and so is
// a file without write permission or owned by another user (the copy would
// become the saver's own).
SettingsSave writeFileWithBlock(const char* path, const unsigned char (&block)[kSettingsBlockSize]) {
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) == nullptr) return SettingsSave::Failed;
    const std::string target = resolved;

    FileDescriptor source(openToRead(target.c_str()));
    if (!source.valid()) return SettingsSave::Failed;
    struct stat info {};
    if (::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode)) return SettingsSave::Failed;

    off_t keep = info.st_size;
    unsigned char tail[kSettingsBlockSize];
    if (readTail(source.get(), info.st_size, tail) && std::memcmp(tail, kMagic, sizeof kMagic) == 0) {
        if (std::memcmp(tail, block, sizeof tail) == 0) return SettingsSave::Unchanged;
        keep -= kSettingsBlockSize;
    }
    if (info.st_uid != ::geteuid()) return SettingsSave::OwnedByOther;
    if ((info.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) return SettingsSave::Failed;

    return writeBeside(target, source.get(), keep, block, info.st_mode, info.st_gid);
}

// The whole of a file that holds only a block: exactly 714 bytes.
bool readBlockFile(const std::string& path, unsigned char (&bytes)[kSettingsBlockSize]) {
    FileDescriptor file(openToRead(path.c_str()));
    struct stat info {};
    return file.valid() && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_size == kSettingsBlockSize && readAt(file.get(), bytes, sizeof bytes, 0);
}

// The block at the end of a program file, only read.
bool readProgramBlock(const char* path, unsigned char (&bytes)[kSettingsBlockSize]) {
    FileDescriptor file(openToRead(path));
    struct stat info {};
    return file.valid() && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) &&
           readTail(file.get(), info.st_size, bytes);
}

// Makes every missing directory of path, mode 0700 as configuration
// directories are; false when path is no directory afterwards.
bool makeDirectories(const std::string& path) {
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0700);
    ::mkdir(path.c_str(), 0700);
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The name is a symbolic link to a settings block (a dotfile manager's):
// its target gets the new block, the link stays. false, with nothing to
// write, for a link to anything else or to nothing: the block never goes
// through a link into a file that is no block.
bool linkToABlock(const std::string& path, std::string& target) {
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || !S_ISLNK(named.st_mode)) return true;
    char resolved[PATH_MAX];
    unsigned char bytes[kSettingsBlockSize];
    if (::realpath(path.c_str(), resolved) == nullptr || !readBlockFile(resolved, bytes) ||
        std::memcmp(bytes, kMagic, sizeof kMagic) != 0)
        return false;
    target = resolved;
    return true;
}

// Replaces the user's settings file by one that holds just the block,
// making its directory first: written beside it and renamed over it. A
// symbolic link is followed only to a block (linkToABlock). A file that
// holds these very bytes is left alone.
SettingsSave writeBlockFile(const std::string& path, const unsigned char (&block)[kSettingsBlockSize]) {
    if (!makeDirectories(fileDirectoryOf(path))) return SettingsSave::Failed;
    std::string target = path;
    if (!linkToABlock(path, target)) return SettingsSave::Failed;
    FileDescriptor old(openToRead(target.c_str()));
    if (!old.valid())
        return errno == ENOENT ? writeBeside(target, -1, 0, block, 0600, gid_t(-1)) : SettingsSave::Failed;
    struct stat info {};
    if (::fstat(old.get(), &info) != 0 || !S_ISREG(info.st_mode)) return SettingsSave::Failed;
    unsigned char bytes[kSettingsBlockSize];
    if (info.st_size == kSettingsBlockSize && readAt(old.get(), bytes, sizeof bytes, 0) &&
        std::memcmp(bytes, block, sizeof bytes) == 0)
        return SettingsSave::Unchanged;
    return writeBeside(target, -1, 0, block, info.st_mode, info.st_gid);
}

std::string gProgramFile;

bool sameFileAs(const char* path, dev_t device, ino_t inode) {
    struct stat info {};
    return ::stat(path, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

// The file that holds the program's code, from the mapping of this very
// function in /proc/self/maps, provided that its path still names that
// file (device and inode as mapped); "" otherwise. Started through the
// dynamic loader ("ld.so ./velmor") this is ./velmor, while /proc/self/exe
// names the loader; argv[0] proves nothing (exec -a sets it to anything).
std::string fileOfRunningCode() {
    const auto here = reinterpret_cast<std::uintptr_t>(&fileOfRunningCode);
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> maps(std::fopen("/proc/self/maps", "re"));
    if (!maps) return "";
    std::string line(PATH_MAX + 256, '\0');
    while (std::fgets(line.data(), int(line.size()), maps.get()) != nullptr) {
        unsigned long long start = 0, end = 0, offset = 0, inode = 0;
        unsigned major = 0, minor = 0;
        char permissions[8] = {};
        int pathAt = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %x:%x %llu %n", &start, &end, permissions, &offset,
                        &major, &minor, &inode, &pathAt) < 7 || pathAt == 0)
            continue;
        if (here < start || here >= end) continue;
        std::string path = line.c_str() + pathAt;
        while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
        if (path.empty() || path[0] != '/') return "";
        return sameFileAs(path.c_str(), makedev(major, minor), ino_t(inode)) ? path : "";
    }
    return "";
}

// The running executable by /proc/self/exe, or "" when it has no path any
// more (the file was removed or replaced after the start).
std::string runningExecutable() {
    std::string path(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || std::size_t(n) >= path.size()) return "";
    path.resize(std::size_t(n));
    struct stat running {};
    if (::stat("/proc/self/exe", &running) != 0 || !sameFileAs(path.c_str(), running.st_dev, running.st_ino))
        return "";
    return path;
}

}  // namespace

SettingsBlock& settings() {
    static SettingsBlock block{};
    return block;
}

void resolveProgramFile() {
    gProgramFile = fileOfRunningCode();
    if (gProgramFile.empty()) gProgramFile = runningExecutable();
}

const char* programFile() {
    return gProgramFile.c_str();
}

void setDefaultSettings(SettingsBlock& block) {
    block = SettingsBlock{};
    std::memcpy(block.magic, kMagic, sizeof kMagic);
    block.displayFlags = kDefaultDisplayFlags;
    block.copyFieldMask = kDefaultCopyFieldMask;
    for (int n = 0; n < kFieldLabelCount; ++n) setFieldLabel(block, n, kDefaultFieldLabels[n]);
}

void setFieldLabel(SettingsBlock& block, int n, const char* text) {
    if (n < 0 || n >= kFieldLabelCount) return;
    char* slot = block.fieldLabels[n];
    std::memset(slot, 0, kFieldLabelSize);
    std::memcpy(slot, text, strnlen(text, kFieldLabelSize - 1));
}

void encodeSettings(const SettingsBlock& block, unsigned char (&bytes)[kSettingsBlockSize]) {
    std::memcpy(bytes + kMagicOffset, kMagic, sizeof kMagic);
    std::memcpy(bytes + kReservedOffset, block.reserved, sizeof block.reserved);
    putLe32(bytes + kDisplayFlagsOffset, block.displayFlags & kDisplayFlagsKnown);
    putLe32(bytes + kCopyFieldMaskOffset, normaliseCopyFieldMask(block.copyFieldMask));
    for (int n = 0; n < kFieldLabelCount; ++n) {
        char* slot = reinterpret_cast<char*>(bytes + kFieldLabelsOffset + n * kFieldLabelSize);
        std::memcpy(slot, block.fieldLabels[n], kFieldLabelSize);
        terminateLabel(slot);
    }
}

bool decodeSettings(const unsigned char (&bytes)[kSettingsBlockSize], SettingsBlock& block) {
    if (std::memcmp(bytes + kMagicOffset, kMagic, sizeof kMagic) != 0) return false;
    std::memcpy(block.magic, kMagic, sizeof kMagic);
    std::memcpy(block.reserved, bytes + kReservedOffset, sizeof block.reserved);
    block.displayFlags = getLe32(bytes + kDisplayFlagsOffset) & kDisplayFlagsKnown;
    block.copyFieldMask = normaliseCopyFieldMask(getLe32(bytes + kCopyFieldMaskOffset));
    std::memcpy(block.fieldLabels, bytes + kFieldLabelsOffset, sizeof block.fieldLabels);
    for (auto& slot : block.fieldLabels) terminateLabel(slot);
    return true;
}

namespace {

// loadSettings, with `fallback` (a block, or nullptr) taken instead of the
// defaults by a file that has no block yet.
int loadSettingsOr(const char* path, SettingsBlock& block, const unsigned char* fallback) {
    unsigned char bytes[kSettingsBlockSize];
    {
        FileDescriptor file(openToRead(path));
        if (!file.valid()) return 0;
        struct stat info {};
        if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
        if (info.st_size >= kSettingsBlockSize) {
            if (!readTail(file.get(), info.st_size, bytes)) return 0;
            if (decodeSettings(bytes, block)) return 1;
        }
    }
    if (fallback != nullptr) {
        std::memcpy(bytes, fallback, sizeof bytes);
        decodeSettings(bytes, block);
    } else {
        setDefaultSettings(block);
    }
    encodeSettings(block, bytes);
    return writeFileWithBlock(path, bytes) == SettingsSave::Written ? 1 : 0;
}

}  // namespace

int loadSettings(const char* path, SettingsBlock& block) { return loadSettingsOr(path, block, nullptr); }

int loadSettings(const char* path) {
    return loadSettings(path, settings());
}

namespace {

bool gNotKept = false;
bool gNoticeGiven = false;

}  // namespace

SettingsSave saveSettingsBlock(const char* path, const SettingsBlock& block) {
    unsigned char bytes[kSettingsBlockSize];
    encodeSettings(block, bytes);
    const SettingsSave result = writeFileWithBlock(path, bytes);
    if (result == SettingsSave::OwnedByOther) gNotKept = true;
    return result;
}

bool settingsNotKeptNoticeDue() {
    if (!gNotKept || gNoticeGiven) return false;
    gNoticeGiven = true;
    return true;
}

// ---- where the block lives -------------------------------------------------

std::string userSettingsFile() {
    std::string base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else if (home != nullptr && home[0] == '/') {
        base = std::string(home) + "/.config";
    } else {
        const passwd* user = ::getpwuid(::geteuid());
        if (user == nullptr || user->pw_dir == nullptr || user->pw_dir[0] != '/') return "";
        base = std::string(user->pw_dir) + "/.config";
    }
    return base + "/velmor/einstellungen";
}

bool programFileKeepsSettings(const char* program) {
    struct stat info {};
    return program == nullptr || ::stat(program, &info) != 0 || info.st_uid == ::geteuid();
}

std::string settingsFileOf(const char* program) {
    if (programFileKeepsSettings(program)) return program != nullptr ? program : "";
    return userSettingsFile();
}

int loadSettingsOf(const char* program, SettingsBlock& block) {
    unsigned char bytes[kSettingsBlockSize];
    const std::string user = userSettingsFile();
    if (programFileKeepsSettings(program)) {
        // A program file without a block yet (a new build or install) takes
        // the copy of the last save.
        const bool copy = !user.empty() && readBlockFile(user, bytes) && std::memcmp(bytes, kMagic, sizeof kMagic) == 0;
        return loadSettingsOr(program, block, copy ? bytes : nullptr);
    }
    if (!user.empty() && readBlockFile(user, bytes) && decodeSettings(bytes, block)) return 1;
    if (readProgramBlock(program, bytes) && decodeSettings(bytes, block)) return 1;
    setDefaultSettings(block);
    return 1;
}

SettingsSave saveSettingsOf(const char* program, const SettingsBlock& block) {
    unsigned char bytes[kSettingsBlockSize];
    encodeSettings(block, bytes);
    const std::string user = userSettingsFile();
    if (programFileKeepsSettings(program)) {
        const SettingsSave result = saveSettingsBlock(program, block);
        // The copy for a program file that will come without a block; the
        // program file's block is what counts, so a copy that cannot be
        // written changes nothing of the result.
        if ((result == SettingsSave::Written || result == SettingsSave::Unchanged) && !user.empty())
            writeBlockFile(user, bytes);
        return result;
    }
    const SettingsSave result = user.empty() ? SettingsSave::Failed : writeBlockFile(user, bytes);
    if (result == SettingsSave::Failed) gNotKept = true;
    return result;
}

int saveSettings(const char* path, const SettingsBlock& block) {
    const SettingsSave result = saveSettingsBlock(path, block);
    return result == SettingsSave::Written || result == SettingsSave::Unchanged ? 1 : 0;
}

int saveSettings(const char* path) {
    return saveSettings(path, settings());
}
