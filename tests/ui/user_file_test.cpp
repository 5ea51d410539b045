// Files named by the user: only regular files open, and nothing waits.
#include "ui/user_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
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

}  // namespace
