// Files named by the user: only regular files open, and nothing waits.
#include "ui/user_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class UserFile : public testing::Test {
protected:
    void SetUp() override {
        dir_ = velmor::testing::makeTempDir("userfile");
        ASSERT_FALSE(dir_.empty()) << "no temporary directory";
        std::ofstream(dir_ / "bild.pcx", std::ios::binary) << "PCX bytes";
        ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
        fs::create_directory(dir_ / "folder");
        fs::create_symlink(dir_ / "bild.pcx", dir_ / "link-to-file");
        fs::create_symlink(dir_ / "fifo", dir_ / "link-to-fifo");
        fs::create_symlink(dir_ / "missing", dir_ / "dangling");
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string at(const char* name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(UserFile, OnlyRegularFilesOpenAndNothingBlocks) {
    struct Case {
        std::string path;
        bool opens;
        int error;   // errno when refused
    };
    const Case cases[] = {
        {at("bild.pcx"), true, 0},
        {at("link-to-file"), true, 0},
        {at("fifo"), false, EINVAL},          // an open would wait for a writer
        {at("link-to-fifo"), false, EINVAL},
        {at("folder"), false, EINVAL},
        {"/dev/null", false, EINVAL},
        {"/dev/zero", false, EINVAL},         // a read would never end
        {at("missing"), false, ENOENT},
        {at("dangling"), false, ENOENT},
        {"", false, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        errno = 0;
        const int fd = ui::openUserFile(c.path.c_str());
        EXPECT_EQ(fd >= 0, c.opens);
        EXPECT_EQ(ui::isReadableUserFile(c.path.c_str()), c.opens);
        if (fd < 0) {
            EXPECT_EQ(errno, c.error);
            continue;
        }
        char bytes[16] = {};
        EXPECT_EQ(::read(fd, bytes, sizeof bytes), 9) << "the descriptor reads like a regular file's";
        EXPECT_EQ(std::string(bytes), "PCX bytes");
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        ::close(fd);
    }
    EXPECT_EQ(ui::openUserFileStream(nullptr), nullptr);
    EXPECT_EQ(ui::openUserFileStream(at("fifo").c_str()), nullptr);
    std::FILE* stream = ui::openUserFileStream(at("bild.pcx").c_str());
    ASSERT_NE(stream, nullptr);
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, stream), 9u);
    std::fclose(stream);
}

// ---- each defence alone --------------------------------------------------------------

std::vector<std::string> gOpened;   // every name that reached the open call

int recordingOpen(const char* path, int flags) {
    gOpened.emplace_back(path);
    return ::open(path, flags);
}

// Stat before: a name that is no regular file never reaches the open, so
// nothing is woken or waited for.
TEST_F(UserFile, ANameThatIsNoRegularFileIsNeverOpened) {
    const ui::UserFileOpenCall previous = ui::setUserFileOpenCall(recordingOpen);
    gOpened.clear();
    for (const std::string& path : {at("fifo"), at("link-to-fifo"), at("folder"), std::string("/dev/zero")})
        EXPECT_LT(ui::openUserFile(path.c_str()), 0) << path;
    EXPECT_TRUE(gOpened.empty()) << "opened: " << testing::PrintToString(gOpened);
    const int fd = ui::openUserFile(at("bild.pcx").c_str());
    EXPECT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(gOpened, std::vector<std::string>{at("bild.pcx")});
    ui::setUserFileOpenCall(previous);
}

// The regular file the name led to at the stat is replaced just before the
// open: by a FIFO without a writer, or by a directory.
enum class Swap { Fifo, Directory };
Swap gSwap = Swap::Fifo;

int swappingOpen(const char* path, int flags) {
    ::unlink(path);
    const int made = gSwap == Swap::Fifo ? ::mkfifo(path, 0600) : ::mkdir(path, 0700);
    if (made != 0) ::_exit(3);
    return ::open(path, flags);
}

// In a child that a watchdog ends after 10 s: 0 refused with EINVAL, 1
// opened, 2 refused otherwise, SIGALRM the open waited.
int openSwappedInChild(const std::string& path, Swap swap) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(10);
        gSwap = swap;
        ui::setUserFileOpenCall(swappingOpen);
        errno = 0;
        const int fd = ui::openUserFile(path.c_str());
        ::_exit(fd >= 0 ? 1 : errno == EINVAL ? 0 : 2);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// Open without blocking and fstat after: a name swapped between the checks
// is refused, and the open does not wait for a writer.
TEST_F(UserFile, ANameSwappedBetweenTheChecksIsRefusedWithoutWaiting) {
    const std::string fifo = at("bild.pcx");
    EXPECT_EQ(openSwappedInChild(fifo, Swap::Fifo), 0) << "142 (SIGALRM): the open waited for a writer";
    std::ofstream(at("zweites.pcx"), std::ios::binary) << "PCX";
    EXPECT_EQ(openSwappedInChild(at("zweites.pcx"), Swap::Directory), 0);
}

}  // namespace
