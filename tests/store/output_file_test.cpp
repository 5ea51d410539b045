// Files written under a fixed name: what stands under the name decides
// whether it is replaced, and nothing else ever receives a byte.
#include "store/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <csignal>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/fault_fileops.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using velmor::testing::readText;
using velmor::testing::writeText;

// Has writeOutputFile write out.txt in a temporary directory and judges it by the returned fault,
// the contents and the names in the directory. The first test plants something different under the
// name for each case; the second makes one file operation fail at a time. The names are sorted
// because a directory iterator promises no order and the lists are compared as vectors.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OutputFile, OnlyAMissingNameOrARegularFileOfOneLinkIsReplaced) {
    struct Case {
        const char* what;
        std::function<bool(const fs::path& dir)> plant;  // false: cannot be set up here
        OutputFault fault;
    };
    // Both kinds of link lead to "other" or to nothing, so a write that went through one would
    // show in the content of "other" or as a new name.
    const Case cases[] = {
        {"missing", [](const fs::path&) { return true; }, OutputFault::None},
        {"a regular file", [](const fs::path& d) { writeText(d / "out.txt", "old, longer text"); return true; },
         OutputFault::None},
        {"a link to another file", [](const fs::path& d) { fs::create_symlink("other", d / "out.txt"); return true; },
         OutputFault::Refused},
        {"a dangling link", [](const fs::path& d) { fs::create_symlink("nowhere", d / "out.txt"); return true; },
         OutputFault::Refused},
        {"a second name of another file",
         [](const fs::path& d) { fs::create_hard_link(d / "other", d / "out.txt"); return true; },
         OutputFault::Refused},
        {"a FIFO", [](const fs::path& d) { return ::mkfifo((d / "out.txt").c_str(), 0600) == 0; }, OutputFault::Refused},
        {"a directory", [](const fs::path& d) { return fs::create_directory(d / "out.txt"); }, OutputFault::Refused},
        {"a device", [](const fs::path& d) { return ::mknod((d / "out.txt").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
         OutputFault::Refused},
        {"another user's file",
         [](const fs::path& d) {
             writeText(d / "out.txt", "theirs");
             // Only root can give a file away; for anyone else this is false and the case is
             // skipped.
             return ::geteuid() == 0 && ::chown((d / "out.txt").c_str(), 65534, 65534) == 0;
         },
         OutputFault::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const velmor::testing::TempDir dir("output");
        // Must exist before plant runs, since the hard link needs a target.
        writeText(dir.path() / "other", "another file");
        if (!c.plant(dir.path())) continue;   // not possible for this user
        // Taken after planting, so a refusal must leave exactly this list, including what was
        // planted.
        const std::vector<std::string> before = namesIn(dir.path());
        EXPECT_EQ(writeOutputFile((dir.path() / "out.txt").string(), "new\r\n"), c.fault);
        EXPECT_EQ(readText(dir.path() / "other"), "another file");
        if (c.fault == OutputFault::None) {
            EXPECT_EQ(readText(dir.path() / "out.txt"), "new\r\n");
        } else {
            EXPECT_EQ(namesIn(dir.path()), before) << "something was created or removed";
        }
        // After a success there are two names, "other" and "out.txt". The earlier count would not
        // do for the missing case, where it was 1.
        EXPECT_EQ(namesIn(dir.path()).size(), c.fault == OutputFault::None ? 2u : before.size())
            << "a new file was left beside the name";
    }
}

// A full disk, a failed sync or a failed rename: the name keeps its old
// content and no new file stays beside it.
TEST(OutputFile, AFailureLeavesTheOldFileAndNothingBeside) {
    const velmor::testing::TempDir dir("output");
    const std::string name = (dir.path() / "out.txt").string();
    writeText(name, "old");
    FaultyFiles files;
    struct Case {
        FileOp op;
        FaultAction action;
        OutputFault fault;
    };
    // A full disk and any other write error must be told apart: the same operation gives NoRoom
    // for one and WriteFailed for the other. The cases share one file that is never restored, so
    // each relies on the one before having kept "old".
    for (const Case& c : {Case{FileOp::Write, FaultAction::NoSpace, OutputFault::NoRoom},
                          Case{FileOp::Write, FaultAction::Fail, OutputFault::WriteFailed},
                          Case{FileOp::Sync, FaultAction::Fail, OutputFault::WriteFailed},
                          Case{FileOp::Rename, FaultAction::Fail, OutputFault::WriteFailed},
                          Case{FileOp::Create, FaultAction::Fail, OutputFault::CannotCreate}}) {
        SCOPED_TRACE(static_cast<int>(c.op));
        FaultPlan plan;
        plan.op = c.op;
        plan.action = c.action;
        files.arm(plan);
        // 5000 bytes against the 3 of "old", so a partial or complete overwrite would show in the
        // content.
        EXPECT_EQ(writeOutputFile(name, std::string(5000, 'x')), c.fault);
        files.disarm();
        EXPECT_EQ(readText(name), "old");
        // The full list of names also reveals a half-written new file left under some other name.
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.txt"});
    }
}

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0u;
}

// The new file beside `name` while it is being written.
std::vector<fs::path> copiesBeside(const fs::path& dir) {
    std::vector<fs::path> copies;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".out.txt.", 0) == 0) copies.push_back(e.path());
    return copies;
}

// The old file's mode stays (an export never widens who may read it); a
// new name takes the umask's; the copy is the user's alone while written.
TEST(OutputFile, TheModeIsTheOldFilesOrTheUmasksAndTheCopyIsPrivate) {
    struct Case {
        const char* what;
        int oldMode;   // -1: no old file
        mode_t umask;
        unsigned newFileMode;
        unsigned expected;
    };
    const Case cases[] = {
        {"old 0600 kept", 0600, 022, kModeByUmask, 0600},
        {"old 0640 kept", 0640, 077, kModeByUmask, 0640},
        {"old 0444 kept", 0444, 022, kModeByUmask, 0444},
        {"new by umask 022", -1, 022, kModeByUmask, 0644},
        {"new by umask 077", -1, 077, kModeByUmask, 0600},
        {"new by umask 027", -1, 027, kModeByUmask, 0640},
        {"new, mode given", -1, 022, 0600, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const velmor::testing::TempDir dir("output");
        const fs::path name = dir.path() / "out.txt";
        if (c.oldMode >= 0) {
            writeText(name, "old");
            ASSERT_EQ(::chmod(name.c_str(), mode_t(c.oldMode)), 0);
        }
        const mode_t saved = ::umask(c.umask);
        {
            OutputFile file(name.string(), c.newFileMode);
            ASSERT_TRUE(file.write("new"));
            const std::vector<fs::path> copies = copiesBeside(dir.path());
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(modeOf(copies[0]), 0600u) << "the copy is readable by others while it is written";
            EXPECT_TRUE(file.commit());
        }
        ::umask(saved);
        EXPECT_EQ(readText(name), "new");
        EXPECT_EQ(modeOf(name), c.expected);
    }
}

// The old file's group stays where the user may give it (root may give any).
TEST(OutputFile, TheOldFilesGroupStays) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file another group of one's own needs root here";
    const velmor::testing::TempDir dir("output");
    const fs::path name = dir.path() / "out.txt";
    writeText(name, "old");
    ASSERT_EQ(::chown(name.c_str(), ::geteuid(), 65534), 0);
    ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
    EXPECT_EQ(writeOutputFile(name.string(), "new"), OutputFault::None);
    struct stat info {};
    ASSERT_EQ(::stat(name.c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, gid_t(65534));
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// The faults of the last steps: a directory sync that fails after the
// rename (the content is in place, the write is still no success); a link
// put under the name after the writing, before the rename (refused, its
// target untouched); a link planted under the name of the copy (skipped,
// never written through).
TEST(OutputFile, TheLastStepsFailSafely) {
    {
        SCOPED_TRACE("the directory sync fails");
        const velmor::testing::TempDir dir("output");
        const std::string name = (dir.path() / "out.txt").string();
        writeText(name, "old");
        FaultyFiles files;
        FaultPlan plan;
        plan.op = FileOp::SyncDir;
        files.arm(plan);
        EXPECT_EQ(writeOutputFile(name, "new"), OutputFault::WriteFailed);
        EXPECT_TRUE(files.fired());
        EXPECT_EQ(readText(name), "new");
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.txt"});
    }
    {
        SCOPED_TRACE("a link put under the name before the rename");
        const velmor::testing::TempDir dir("output");
        const fs::path name = dir.path() / "out.txt";
        writeText(dir.path() / "other", "another file");
        OutputFile file(name.string());
        ASSERT_TRUE(file.write("new"));
        fs::create_symlink("other", name);
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.fault(), OutputFault::Refused);
        EXPECT_TRUE(fs::is_symlink(name));
        EXPECT_EQ(readText(dir.path() / "other"), "another file");
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"other", "out.txt"}));
    }
    {
        SCOPED_TRACE("a link planted under the copy's name");
        const velmor::testing::TempDir dir("output");
        const fs::path name = dir.path() / "out.txt";
        writeText(dir.path() / "other", "another file");
        const fs::path planted = dir.path() / (".out.txt." + std::to_string(::getpid()) + "-0");
        fs::create_symlink("other", planted);
        EXPECT_EQ(writeOutputFile(name.string(), "new"), OutputFault::None);
        EXPECT_EQ(readText(name), "new");
        EXPECT_EQ(readText(dir.path() / "other"), "another file");
        EXPECT_TRUE(fs::is_symlink(planted));
    }
}

// A pid that ran and no longer runs.
pid_t endedPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// What a kill -9 left is removed by the next write of that name: only
// regular files under the program's pattern whose process is gone.
TEST(OutputFile, StaleCopiesOfEndedRunsAreRemovedByTheNextWrite) {
    const velmor::testing::TempDir dir("output");
    const fs::path name = dir.path() / "out.txt";
    const std::string dead = std::to_string(endedPid());
    const std::string running = std::to_string(::getppid());
    for (const std::string& n : {".out.txt." + dead + "-0", ".out.txt." + dead + "-7", ".out.txt." + running + "-0",
                                 ".other.txt." + dead + "-0", ".out.txt." + dead + "-x", "out.txt." + dead + "-0"})
        writeText(dir.path() / n, "left behind");
    fs::create_symlink("out.txt", dir.path() / (".out.txt." + dead + "-1"));
    EXPECT_EQ(writeOutputFile(name.string(), "new"), OutputFault::None);
    std::vector<std::string> kept{".other.txt." + dead + "-0", ".out.txt." + dead + "-1", ".out.txt." + dead + "-x",
                                  ".out.txt." + running + "-0", "out.txt", "out.txt." + dead + "-0"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(namesIn(dir.path()), kept);
}

// SIGINT, SIGTERM and SIGHUP in the middle of a write, with their default
// action: the program ends by the signal and no copy stays.
TEST(OutputFile, ASignalThatEndsTheProgramRemovesTheCopy) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const velmor::testing::TempDir dir("output");
        const std::string name = (dir.path() / "out.txt").string();
        writeText(name, "old");
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::signal(signal, SIG_DFL);
            OutputFile file(name);
            file.write(std::string(100000, 'x'));
            std::raise(signal);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(readText(name), "old");
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.txt"});
    }
}

}  // namespace
