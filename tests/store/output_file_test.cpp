// Files written under a fixed name: what stands under the name decides
// whether it is replaced, and nothing else ever receives a byte.
#include "store/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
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

}  // namespace
