// Faults through the file seam: a read, sync or write that fails (or moves
// only part of its bytes) at any point of a change leaves a store that
// btCount finds consistent, that checks clean and opens again, and that holds
// exactly the state before the change when the change reported a failure
// (and the state after it when it reported success).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "bt_test_support.h"
#include "store/bt.h"
#include "store/fault_fileops.h"

using namespace storetest;

namespace {

struct FaultKind {
    const char* name;
    FileOp op;
    FaultAction action;
    long bytes;
};

const FaultKind kKinds[] = {
    {"failed read", FileOp::Read, FaultAction::Fail, 0},
    {"short read", FileOp::Read, FaultAction::Short, 7},
    {"failed sync", FileOp::Sync, FaultAction::Fail, 0},
    {"failed write", FileOp::Write, FaultAction::Fail, 0},
    {"torn write", FileOp::Write, FaultAction::Short, 13},
};

// What a caller can see of a store: the ids in the order of every index.
using Visible = std::vector<std::vector<int>>;

struct Scenario {
    const char* name;
    std::function<void(int)> prepare;  // positions the store before the change
    std::function<int(int)> change;
    bool strict;  // a failure leaves exactly the state before
};

class Faults : public InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        build(90, [](int i) {
            return rec("n" + std::to_string(100 + (i * 37) % 90), std::to_string(i % 9),
                       std::string(1, static_cast<char>('a' + i % 4)), i);
        });
    }
    // The store "f" of `count` records that every scenario starts from.
    void build(int count, const std::function<Rec(int)>& record) {
        ASSERT_EQ(btCreate("f", kRecSize, kRecKeys, 1), 1);
        const int fd = btOpen("f");
        for (int i = 0; i < count; ++i) {
            const Rec r = record(i);
            ASSERT_EQ(btAdd(fd, &r), 1);
        }
        ASSERT_EQ(btClose(fd), 1);
        for (const auto& entry : fs::directory_iterator(dir()))
            initial[entry.path().filename().string()] = readFile(entry.path().string());
    }
    void restore() {
        for (const auto& entry : fs::directory_iterator(dir())) fs::remove(entry.path());
        for (const auto& [name, bytes] : initial) writeFile(name, bytes);
    }
    static Visible visible(int fd) {
        Visible v;
        Rec probe{};
        btCurrent(fd, &probe);
        for (int i = 0; btSelect(fd, i) >= 0 && i < 10; ++i) {
            std::vector<int> ids;
            Rec r;
            for (int rc = btStart(fd, &r); rc == 1 && ids.size() < 200; rc = btNext(fd, &r)) {
                if (!ids.empty() && btStatus() == -1) break;
                ids.push_back(idOf(r));
            }
            v.push_back(ids);
        }
        return v;
    }
    // Opens the restored store, prepares it, and returns the handle.
    int openPrepared(const Scenario& s) {
        restore();
        const int fd = btOpen("f");
        EXPECT_GT(fd, 0) << btErrorText();
        s.prepare(fd);
        return fd;
    }
    // The store after a faulty change: consistent, clean, opens again.
    // An index file that could not be reopened leaves the handle without it
    // (countOnHandle false): the store on disk must still be whole.
    Visible settle(int fd, const std::string& trace, bool countOnHandle = true) {
        if (countOnHandle) {
            EXPECT_GE(btCount(fd), 0) << trace << ": " << btErrorText();
        }
        EXPECT_EQ(btClose(fd), 1) << trace << ": " << btErrorText();
        const CheckReport report = checkStore("f");
        EXPECT_TRUE(report.ok()) << trace << "\n" << describeReport(report);
        const int again = btOpen("f");
        EXPECT_GT(again, 0) << trace << ": " << btErrorText();
        if (again <= 0) return {};
        const Visible v = visible(again);
        EXPECT_EQ(btClose(again), 1);
        return v;
    }

    void runScenario(const Scenario& s) {
        FaultyFiles files;
        int fd = openPrepared(s);
        const Visible before = visible(fd);
        btClose(fd);
        fd = openPrepared(s);
        files.resetCounts();
        ASSERT_EQ(s.change(fd), 1) << s.name << ": " << btErrorText();
        long calls[kFileOpKinds];
        for (int k = 0; k < kFileOpKinds; ++k) calls[k] = files.calls(static_cast<FileOp>(k));
        const Visible after = settle(fd, s.name);
        ASSERT_NE(before, after) << s.name;
        for (const FaultKind& kind : kKinds) {
            const long count = calls[static_cast<int>(kind.op)];
            EXPECT_GT(count, 0) << s.name << " " << kind.name;
            for (long n = 1; n <= count; ++n) {
                const std::string trace = std::string(s.name) + ", " + kind.name + " #" + std::to_string(n);
                fd = openPrepared(s);
                FaultPlan plan;
                plan.op = kind.op;
                plan.nth = n;
                plan.action = kind.action;
                plan.bytes = kind.bytes;
                files.arm(plan);
                const int rc = s.change(fd);
                files.disarm();
                const Visible v = settle(fd, trace);
                if (HasFailure()) return;
                if (rc == 1) {
                    EXPECT_EQ(v, after) << trace;
                } else if (s.strict) {
                    EXPECT_EQ(v, before) << trace << " (result " << rc << ")";
                } else {
                    EXPECT_TRUE(v == before || v == after) << trace;
                }
                if (HasFailure()) return;
            }
        }
    }

    static void goTo(int fd, const char* name) {
        btSelect(fd, 0);
        Rec r = rec(name);
        ASSERT_EQ(btRead(fd, &r), 1) << name;
    }

    std::map<std::string, std::vector<std::uint8_t>> initial;
};

TEST_F(Faults, AddThatSplitsNodes) {
    runScenario({"btAdd", [](int) {},
                 [](int fd) {
                     const Rec r = rec("n150a", "4", "b", 500);
                     return btAdd(fd, &r);
                 },
                 true});
}

TEST_F(Faults, DeleteThatMergesNodes) {
    // Take the store down to where removals borrow and merge.
    Scenario s{"btDelete",
               [](int fd) {
                   for (int i = 0; i < 40; ++i) {
                       goTo(fd, ("n" + std::to_string(100 + 2 * i)).c_str());
                       ASSERT_EQ(btDelete(fd), 1);
                   }
                   ASSERT_EQ(btSync(fd), 1);  // the change under test begins with its own dirty mark
                   goTo(fd, "n121");
               },
               [](int fd) { return btDelete(fd); }, true};
    runScenario(s);
}

// Ascending names leave every node of the name index but the last on each
// level at the least it may hold, 7 entries: removing the first name merges
// two leaves, then two nodes above them, and the tree gets one level lower.
// A fault after a node was freed must put the freed node back in the tree.
class DeepFaults : public Faults {
protected:
    static constexpr int kRecords = 127;   // three levels; the second one two nodes of 7
    void SetUp() override {
        InTempDir::SetUp();
        build(kRecords, [](int i) {
            char name[8];
            std::snprintf(name, sizeof name, "k%04d", i);
            return rec(name, std::to_string(i % 9), std::string(1, static_cast<char>('a' + i % 4)), i);
        });
    }
    static int depth(const std::vector<std::uint8_t>& index) {
        int levels = 1;
        for (std::int32_t n = le32(index, kRoot); decodeNode(index, n, 8, true).left != 0; ++levels)
            n = decodeNode(index, n, 8, true).left;
        return levels;
    }
};

TEST_F(DeepFaults, DeleteThatFreesNodesOnEveryLevel) {
    const Scenario s{"btDelete", [](int fd) { goTo(fd, "k0000"); }, [](int fd) { return btDelete(fd); }, true};
    const std::vector<std::uint8_t> before = initial["f.nx0"];
    ASSERT_EQ(depth(before), 3);
    const int fd = openPrepared(s);
    ASSERT_EQ(s.change(fd), 1) << btErrorText();
    ASSERT_EQ(btClose(fd), 1);
    const std::vector<std::uint8_t> after = readFile("f.nx0");
    EXPECT_EQ(depth(after), 2);
    EXPECT_EQ(le32(after, kInUse), le32(before, kInUse) - 3) << "two merges and the old root free three nodes";
    runScenario(s);
}

TEST_F(Faults, RewriteThatMovesEveryKey) {
    runScenario({"btWrite", [](int fd) { goTo(fd, "n133"); },
                 [](int fd) {
                     const Rec r = rec("a000", "zz", "q", 777);
                     return btWrite(fd, &r);
                 },
                 true});
}

TEST_F(Faults, AddingAnIndex) {
    runScenario({"btAddInx", [](int fd) { goTo(fd, "n140"); }, [](int fd) { return btAddInx(fd, 20, 2, 1); },
                 false});
}

TEST_F(Faults, DroppingAnIndexWhenRenameOpenCloseOrRemoveFails) {
    const Scenario s{"btDelInx", [](int fd) { goTo(fd, "n140"); }, [](int fd) { return btDelInx(fd, 0); },
                     false};
    FaultyFiles files;
    int fd = openPrepared(s);
    const Visible before = visible(fd);
    btClose(fd);
    fd = openPrepared(s);
    files.resetCounts();
    ASSERT_EQ(s.change(fd), 1);
    const Visible after = settle(fd, "btDelInx");
    for (FileOp op : {FileOp::Rename, FileOp::Open, FileOp::Close, FileOp::Remove, FileOp::Write, FileOp::Read}) {
        for (long n = 1; n <= 8; ++n) {
            const std::string trace = "btDelInx, op " + std::to_string(static_cast<int>(op)) + " #" + std::to_string(n);
            fd = openPrepared(s);
            files.arm({op, n});
            const int rc = s.change(fd);
            files.disarm();
            const std::string text = btErrorText();
            const bool lostFile = text.find("could not reopen") != std::string::npos;
            const Visible v = settle(fd, trace + " (" + text + ")", !lostFile);
            if (rc == 1) {
                EXPECT_EQ(v, after) << trace;
            }
            EXPECT_TRUE(v == before || v == after) << trace;
            if (HasFailure()) return;
        }
    }
}

TEST_F(Faults, AFailedSyncCanBeRepeated) {
    FaultyFiles files;
    const Scenario s{"btSync", [](int) {}, [](int fd) {
                         const Rec r = rec("n150a", "4", "b", 500);
                         return btAdd(fd, &r);
                     }, true};
    int fd = openPrepared(s);
    ASSERT_EQ(s.change(fd), 1);
    files.resetCounts();
    ASSERT_EQ(btSync(fd), 1);
    const long writes = files.calls(FileOp::Write);
    const Visible after = settle(fd, "sync");
    for (long n = 1; n <= writes; ++n) {
        const std::string trace = "sync, write #" + std::to_string(n);
        fd = openPrepared(s);
        ASSERT_EQ(s.change(fd), 1);
        files.arm({FileOp::Write, n, FaultAction::Short, 5});
        EXPECT_EQ(btSync(fd), -1) << trace;
        files.disarm();
        EXPECT_EQ(btSync(fd), 1) << trace << ": " << btErrorText();
        EXPECT_EQ(settle(fd, trace), after) << trace;
        if (HasFailure()) return;
    }
}

// A close whose flush fails part way leaves either a store that opens and
// checks clean, or one that does not open until repaired: never clean files
// that disagree.
TEST_F(Faults, AFailedCloseNeverLeavesCleanFilesOutOfStep) {
    FaultyFiles files;
    const Scenario s{"btClose", [](int) {}, [](int fd) {
                         const Rec r = rec("n150a", "4", "b", 500);
                         return btAdd(fd, &r);
                     }, true};
    int fd = openPrepared(s);
    ASSERT_EQ(s.change(fd), 1);
    files.resetCounts();
    ASSERT_EQ(btClose(fd), 1);
    const long writes = files.calls(FileOp::Write);
    int refused = 0;
    for (long n = 1; n <= writes; ++n) {
        const std::string trace = "close, write #" + std::to_string(n);
        fd = openPrepared(s);
        ASSERT_EQ(s.change(fd), 1);
        files.arm({FileOp::Write, n});
        EXPECT_EQ(btClose(fd), -1) << trace;
        files.disarm();
        const int again = btOpen("f");
        if (again > 0) {
            EXPECT_GE(btCount(again), 0) << trace << ": " << btErrorText();
            EXPECT_EQ(btClose(again), 1) << trace;
            const CheckReport report = checkStore("f");
            EXPECT_TRUE(report.ok()) << trace << "\n" << describeReport(report);
        } else {
            ++refused;
        }
        if (HasFailure()) return;
    }
    EXPECT_GT(refused, 0) << "some failed closes must leave the store dirty";
}

TEST_F(Faults, ACrashInTheMiddleLeavesDirtyFilesThatAreNotOpened) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FaultyFiles files;
        const int fd = btOpen("f");
        // Write 1 marks the data file dirty, write 2 is the new record.
        files.arm({FileOp::Write, 2, FaultAction::Crash, 10, 86});
        const Rec r = rec("n150a", "4", "b", 500);
        btAdd(fd, &r);
        btSync(fd);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 86);
    EXPECT_EQ(btOpen("f"), 0);
    EXPECT_STREQ(btErrorText(), "btOpen: could not open data file (f.dt)");
    bool dirty = false;
    for (const CheckFault& f : checkStore("f").faults) dirty |= f.kind == CheckFaultKind::DirtyFile;
    EXPECT_TRUE(dirty);
}

}  // namespace
