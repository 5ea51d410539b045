// Faults through the file seam: a read, sync or write that fails (or moves
// only part of its bytes) at any point of a change leaves a store that
// btCount finds consistent, that checks clean and opens again, and that holds
// exactly the state before the change when the change reported a failure
// (and the state after it when it reported success).
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bt_test_support.h"
#include "store/bt.h"
#include "store/fault_fileops.h"
#include "store/index.h"
#include "tests/support/temp_dir.h"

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
        const int store = btOpen("f");
        for (int i = 0; i < count; ++i) {
            const Rec r = record(i);
            ASSERT_EQ(btAdd(store, &r), 1);
        }
        ASSERT_EQ(btClose(store), 1);
        for (const auto& entry : fs::directory_iterator(dir()))
            initial[entry.path().filename().string()] = readFile(entry.path().string());
    }
    void restore() {
        for (const auto& entry : fs::directory_iterator(dir())) fs::remove(entry.path());
        for (const auto& [name, bytes] : initial) writeFile(name, bytes);
    }
    static Visible visible(int store) {
        Visible v;
        Rec probe{};
        btCurrent(store, &probe);
        for (int i = 0; btSelect(store, i) >= 0 && i < 10; ++i) {
            std::vector<int> ids;
            Rec r;
            for (int rc = btStart(store, &r); rc == 1 && ids.size() < 200; rc = btNext(store, &r)) {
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
        const int store = btOpen("f");
        EXPECT_GT(store, 0) << btErrorText();
        s.prepare(store);
        return store;
    }
    // The store after a faulty change: consistent, clean, opens again.
    // An index file that could not be reopened leaves the handle without it
    // (countOnHandle false): the store on disk must still be whole.
    Visible settle(int store, const std::string& trace, bool countOnHandle = true) {
        if (countOnHandle) {
            EXPECT_GE(btCount(store), 0) << trace << ": " << btErrorText();
        }
        EXPECT_EQ(btClose(store), 1) << trace << ": " << btErrorText();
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
        int store = openPrepared(s);
        const Visible before = visible(store);
        btClose(store);
        store = openPrepared(s);
        files.resetCounts();
        ASSERT_EQ(s.change(store), 1) << s.name << ": " << btErrorText();
        long calls[kFileOpKinds];
        for (int k = 0; k < kFileOpKinds; ++k) calls[k] = files.calls(static_cast<FileOp>(k));
        const Visible after = settle(store, s.name);
        ASSERT_NE(before, after) << s.name;
        for (const FaultKind& kind : kKinds) {
            const long count = calls[static_cast<int>(kind.op)];
            EXPECT_GT(count, 0) << s.name << " " << kind.name;
            for (long n = 1; n <= count; ++n) {
                const std::string trace = std::string(s.name) + ", " + kind.name + " #" + std::to_string(n);
                store = openPrepared(s);
                FaultPlan plan;
                plan.op = kind.op;
                plan.nth = n;
                plan.action = kind.action;
                plan.bytes = kind.bytes;
                files.arm(plan);
                const int rc = s.change(store);
                files.disarm();
                const Visible v = settle(store, trace);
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

    static void goTo(int store, const char* name) {
        btSelect(store, 0);
        Rec r = rec(name);
        ASSERT_EQ(btRead(store, &r), 1) << name;
    }

    std::map<std::string, std::vector<std::uint8_t>> initial;
};

TEST_F(Faults, AddThatSplitsNodes) {
    runScenario({"btAdd", [](int) {},
                 [](int store) {
                     const Rec r = rec("n150a", "4", "b", 500);
                     return btAdd(store, &r);
                 },
                 true});
}

TEST_F(Faults, DeleteThatMergesNodes) {
    // Take the store down to where removals borrow and merge.
    Scenario s{"btDelete",
               [](int store) {
                   for (int i = 0; i < 40; ++i) {
                       goTo(store, ("n" + std::to_string(100 + 2 * i)).c_str());
                       ASSERT_EQ(btDelete(store), 1);
                   }
                   ASSERT_EQ(btSync(store), 1);  // the change under test begins with its own dirty mark
                   goTo(store, "n121");
               },
               [](int store) { return btDelete(store); }, true};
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
    const Scenario s{"btDelete", [](int store) { goTo(store, "k0000"); }, [](int store) { return btDelete(store); }, true};
    const std::vector<std::uint8_t> before = initial["f.nx0"];
    ASSERT_EQ(depth(before), 3);
    const int store = openPrepared(s);
    ASSERT_EQ(s.change(store), 1) << btErrorText();
    ASSERT_EQ(btClose(store), 1);
    const std::vector<std::uint8_t> after = readFile("f.nx0");
    EXPECT_EQ(depth(after), 2);
    EXPECT_EQ(le32(after, kInUse), le32(before, kInUse) - 3) << "two merges and the old root free three nodes";
    runScenario(s);
}

TEST_F(Faults, RewriteThatMovesEveryKey) {
    runScenario({"btWrite", [](int store) { goTo(store, "n133"); },
                 [](int store) {
                     const Rec r = rec("a000", "zz", "q", 777);
                     return btWrite(store, &r);
                 },
                 true});
}

TEST_F(Faults, AddingAnIndex) {
    runScenario({"btAddInx", [](int store) { goTo(store, "n140"); }, [](int store) { return btAddInx(store, 20, 2, 1); },
                 false});
}

TEST_F(Faults, DroppingAnIndexWhenRenameOpenCloseRemoveOrDirectorySyncFails) {
    const Scenario s{"btDelInx", [](int store) { goTo(store, "n140"); }, [](int store) { return btDelInx(store, 0); },
                     false};
    FaultyFiles files;
    int store = openPrepared(s);
    const Visible before = visible(store);
    btClose(store);
    store = openPrepared(s);
    files.resetCounts();
    ASSERT_EQ(s.change(store), 1);
    const Visible after = settle(store, "btDelInx");
    for (FileOp op :
         {FileOp::Rename, FileOp::Open, FileOp::Close, FileOp::Remove, FileOp::Write, FileOp::Read, FileOp::SyncDir}) {
        for (long n = 1; n <= 8; ++n) {
            const std::string trace = "btDelInx, op " + std::to_string(static_cast<int>(op)) + " #" + std::to_string(n);
            store = openPrepared(s);
            files.arm({op, n});
            const int rc = s.change(store);
            files.disarm();
            const std::string text = btErrorText();
            const bool lostFile = text.find("could not reopen") != std::string::npos;
            const Visible v = settle(store, trace + " (" + text + ")", !lostFile);
            if (rc == 1) {
                EXPECT_EQ(v, after) << trace;
            }
            EXPECT_TRUE(v == before || v == after) << trace;
            if (HasFailure()) return;
        }
    }
}

// A commit whose sync fails reports it, keeps the change, and the next
// commit syncs it; the run's settle then leaves the same store.
TEST_F(Faults, AFailedCommitCanBeRepeated) {
    FaultyFiles files;
    const Scenario s{"btCommit", [](int) {}, [](int store) {
                         const Rec r = rec("n150a", "4", "b", 500);
                         return btAdd(store, &r);
                     }, true};
    int store = openPrepared(s);
    ASSERT_EQ(s.change(store), 1);
    ASSERT_EQ(btCommit(store), 1);
    const Visible after = settle(store, "commit");
    for (long n = 1; n <= 2; ++n) {   // the dirty mark's sync, the commit's own
        const std::string trace = "commit, sync #" + std::to_string(n);
        store = openPrepared(s);
        files.resetCounts();
        files.arm({FileOp::Sync, n, FaultAction::Fail, 0});
        const int changed = s.change(store);
        const int committed = changed == 1 ? btCommit(store) : changed;
        files.disarm();
        EXPECT_EQ(committed, -1) << trace;
        if (changed == 1) {
            EXPECT_STREQ(btErrorText(), "btCommit: flush failure") << trace;
        } else {
            ASSERT_EQ(s.change(store), 1) << trace << ": " << btErrorText();   // the mark failed: nothing was done
        }
        EXPECT_EQ(btCommit(store), 1) << trace << ": " << btErrorText();
        EXPECT_EQ(btSettle(store), 1) << trace << ": " << btErrorText();
        EXPECT_EQ(settle(store, trace), after) << trace;
        if (HasFailure()) return;
    }
}

TEST_F(Faults, AFailedSyncCanBeRepeated) {
    FaultyFiles files;
    const Scenario s{"btSync", [](int) {}, [](int store) {
                         const Rec r = rec("n150a", "4", "b", 500);
                         return btAdd(store, &r);
                     }, true};
    int store = openPrepared(s);
    ASSERT_EQ(s.change(store), 1);
    files.resetCounts();
    ASSERT_EQ(btSync(store), 1);
    const long writes = files.calls(FileOp::Write);
    const Visible after = settle(store, "sync");
    for (long n = 1; n <= writes; ++n) {
        const std::string trace = "sync, write #" + std::to_string(n);
        store = openPrepared(s);
        ASSERT_EQ(s.change(store), 1);
        files.arm({FileOp::Write, n, FaultAction::Short, 5});
        EXPECT_EQ(btSync(store), -1) << trace;
        files.disarm();
        EXPECT_EQ(btSync(store), 1) << trace << ": " << btErrorText();
        EXPECT_EQ(settle(store, trace), after) << trace;
        if (HasFailure()) return;
    }
}

// A close whose flush fails part way leaves either a store that opens and
// checks clean, or one that does not open until repaired: never clean files
// that disagree.
TEST_F(Faults, AFailedCloseNeverLeavesCleanFilesOutOfStep) {
    FaultyFiles files;
    const Scenario s{"btClose", [](int) {}, [](int store) {
                         const Rec r = rec("n150a", "4", "b", 500);
                         return btAdd(store, &r);
                     }, true};
    int store = openPrepared(s);
    ASSERT_EQ(s.change(store), 1);
    files.resetCounts();
    ASSERT_EQ(btClose(store), 1);
    const long writes = files.calls(FileOp::Write);
    int refused = 0;
    for (long n = 1; n <= writes; ++n) {
        const std::string trace = "close, write #" + std::to_string(n);
        store = openPrepared(s);
        ASSERT_EQ(s.change(store), 1);
        files.arm({FileOp::Write, n});
        EXPECT_EQ(btClose(store), -1) << trace;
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
        const int store = btOpen("f");
        // Write 1 marks the data file dirty, write 2 is the new record.
        files.arm({FileOp::Write, 2, FaultAction::Crash, 10, 86});
        const Rec r = rec("n150a", "4", "b", 500);
        btAdd(store, &r);
        btSync(store);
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

// ---- no room -------------------------------------------------------------------

// A full disk or a size limit at every point a change needs room (every
// byte up to 40, then every 17th, less than the smallest record): the change either
// succeeds and its flush, which only overwrites, too, or it fails with 0 for
// want of room and the store is exactly as before: same files, same lengths,
// the checker finds it sound, and the next add works once there is room
// again, in the same run and after a new open.
// How the room runs out: the fault layer's budget (the disk), or a real
// file-size limit (setrlimit, as "ulimit -f" sets it: a write beyond it
// fails with EFBIG, SIGXFSZ being ignored).
enum class Limit { Disk, FileSize };

class NoRoom : public Faults {
protected:
    Limit limit_ = Limit::Disk;
    void limitRoom(FaultyFiles& files, long room) {
        if (limit_ == Limit::Disk) {
            FaultPlan plan;
            plan.action = FaultAction::NoSpace;
            plan.bytes = room;
            files.arm(plan);
            return;
        }
        std::uintmax_t largest = 0;
        for (const auto& entry : fs::directory_iterator(dir())) largest = std::max(largest, entry.file_size());
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        limit.rlim_cur = static_cast<rlim_t>(largest + static_cast<std::uintmax_t>(room));
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    void unlimitRoom(FaultyFiles& files) {
        files.disarm();
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // `grows`: the change needs room, so that some budgets are too small.
    void runOutOfRoom(const Scenario& s, bool grows = true) {
        std::signal(SIGXFSZ, SIG_IGN);
        FaultyFiles files;
        int fd = openPrepared(s);
        const Visible before = visible(fd);
        btClose(fd);
        const auto sizes = [this] {
            std::map<std::string, std::uintmax_t> out;
            for (const auto& entry : fs::directory_iterator(dir())) out[entry.path().filename().string()] = entry.file_size();
            return out;
        };
        bool succeeded = false;
        int refused = 0;
        for (long room = 0; !succeeded && room < 40000; room += room < 40 ? 1 : 17) {
            const std::string trace = std::string(s.name) + ", room for " + std::to_string(room) + " bytes";
            fd = openPrepared(s);
            ASSERT_EQ(btSync(fd), 1);
            const auto sizesBefore = sizes();
            limitRoom(files, room);
            const int rc = s.change(fd);
            const bool noRoom = btNoRoom();
            EXPECT_EQ(btSync(fd), 1) << trace << ": " << btErrorText();
            succeeded = rc == 1;
            if (!succeeded) {
                ++refused;
                EXPECT_EQ(rc, 0) << trace << ": " << btErrorText();
                EXPECT_TRUE(noRoom) << trace << ": " << btErrorText();
                EXPECT_EQ(sizes(), sizesBefore) << trace << ": the files changed their lengths";
                EXPECT_EQ(visible(fd), before) << trace;
            }
            unlimitRoom(files);
            const Rec extra = rec("extra", "9", "z", 999);
            EXPECT_EQ(btAdd(fd, &extra), 1) << trace << ": " << btErrorText();
            const Visible v = settle(fd, trace);
            if (!succeeded) {
                Visible expected = before;
                restore();
                const int plain = btOpen("f");
                s.prepare(plain);
                ASSERT_EQ(btAdd(plain, &extra), 1);
                expected = visible(plain);
                btClose(plain);
                EXPECT_EQ(v, expected) << trace;
            }
            if (HasFailure()) return;
        }
        EXPECT_TRUE(succeeded) << s.name << " never found room enough";
        EXPECT_EQ(refused > 0, grows) << s.name << ": " << refused << " budgets too small";
    }
};

const Scenario kAddThatSplitsNodes{"btAdd", [](int) {},
                                   [](int fd) {
                                       const Rec r = rec("n150a", "4", "b", 500);
                                       return btAdd(fd, &r);
                                   },
                                   true};

TEST_F(NoRoom, AddThatSplitsNodes) { runOutOfRoom(kAddThatSplitsNodes); }

// The largest file, the data file, is the one that meets the limit.
TEST_F(NoRoom, AddUnderAFileSizeLimit) {
    limit_ = Limit::FileSize;
    runOutOfRoom(kAddThatSplitsNodes);
}

// Five names below all others fill the leftmost leaf of the name index, so
// that the new name splits it.
TEST_F(NoRoom, RewriteThatSplitsALeaf) {
    runOutOfRoom({"btWrite",
                  [](int fd) {
                      for (int i = 1; i <= 5; ++i) {
                          const Rec r = rec("a00" + std::to_string(i), "5", "c", 600 + i);
                          ASSERT_EQ(btAdd(fd, &r), 1);
                      }
                      goTo(fd, "n133");
                  },
                  [](int fd) {
                      const Rec r = rec("a0zz", "4", "b", 777);
                      return btWrite(fd, &r);
                  },
                  true});
}

TEST_F(NoRoom, DeleteNeedsNoRoom) {
    runOutOfRoom({"btDelete", [](int fd) { goTo(fd, "n121"); }, [](int fd) { return btDelete(fd); }, true}, false);
}

TEST_F(NoRoom, AddingAnIndex) {
    runOutOfRoom({"btAddInx", [](int fd) { goTo(fd, "n140"); }, [](int fd) { return btAddInx(fd, 20, 2, 1); },
                  true});
}

// A real full disk: a small tmpfs of its own (a mount namespace of a child
// process; skipped where the system allows none). Adds fill it until one
// finds no room: that add fails with 0 and the store is sound with every
// earlier record; a rewrite and a new index fail or succeed whole; once a
// file beside it is removed, the next add works.
TEST(FullTmpfs, TheAddThatFindsNoRoomLeavesTheStoreSoundAndTheNextOneWorksOnceThereIsRoom) {
    velmor::testing::TempDir mountPoint("tmpfs");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto die = [](int code, const char* what) {
            std::fprintf(stderr, "%s: %s\n", what, btErrorText());
            _exit(code);
        };
        if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
        if (mount("velmor", mountPoint.path().c_str(), "tmpfs", 0, "size=128k") != 0) _exit(77);
        if (chdir(mountPoint.path().c_str()) != 0) _exit(77);
        writeFile("filler", std::vector<std::uint8_t>(32768, 'x'));
        if (btCreate("f", kRecSize, kRecKeys, 1) != 1) die(2, "create");
        int fd = btOpen("f");
        int added = 0;
        for (;; ++added) {
            const Rec r = rec("r" + std::to_string((added * 7919) % 100000), std::to_string(added % 97), "t", added);
            const int rc = btAdd(fd, &r);
            if (rc == 1 && btSync(fd) == 1) continue;
            if (rc != 0 || !btNoRoom()) die(3, "the add that found no room");
            break;
        }
        if (added < 100) die(4, "too few adds");
        Rec r = rec("r0");
        if (btRead(fd, &r) != 1) die(5, "read");
        const Rec moved = rec("zzzz", "zz", "zz", 0);
        const int rewritten = btWrite(fd, &moved);
        if (rewritten != 1 && (rewritten != 0 || !btNoRoom())) die(6, "rewrite");
        const int indexed = btAddInx(fd, 20, 4, 1);
        if (indexed != 1 && (indexed != 0 || !btNoRoom())) die(7, "btAddInx");
        if (btClose(fd) != 1) die(8, "close");
        if (!checkStore("f").ok()) {
            std::fprintf(stderr, "%s\n", describeReport(checkStore("f")).c_str());
            _exit(9);
        }
        fd = btOpen("f");
        if (fd <= 0 || btCount(fd) != added) die(10, "reopen");
        if (std::remove("filler") != 0) _exit(11);
        const Rec more = rec("more", "1", "m", -1);
        if (btAdd(fd, &more) != 1 || btClose(fd) != 1) die(12, "the next add");
        _exit(checkStore("f").ok() ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a tmpfs here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- no memory for a node buffer ------------------------------------------------

// Every in-memory index node takes a block; when the n-th block cannot be
// had, the change fails with -1 "out of memory" (the program goes on, it
// does not end), and the store is exactly as before: consistent, clean,
// opening with the same records. Once memory is there again the change
// works.
namespace {

long blocksTaken = 0;
long failBlock = 0;       // the block that finds no memory, 0 none
bool failOnward = false;  // and every later one

void* scarceBlock(std::size_t count, std::size_t size) {
    ++blocksTaken;
    if (failBlock != 0 && (blocksTaken == failBlock || (failOnward && blocksTaken > failBlock))) return nullptr;
    return std::calloc(count, size);
}

// A program that ends while memory is short reports a failure, not the
// status the store chose.
bool scarce = false;
void endedWhileScarce() {
    if (!scarce) return;
    std::fputs("the program ended for want of a node buffer\n", stderr);
    std::_Exit(99);
}

// The allocator above for as long as it lives.
struct ScarceMemory {
    ScarceMemory(long nth, bool onward) {
        static const bool registered = std::atexit(endedWhileScarce) == 0;
        EXPECT_TRUE(registered);
        blocksTaken = 0;
        failBlock = nth;
        failOnward = onward;
        scarce = true;
        nxSetBlockAllocator(scarceBlock);
    }
    ~ScarceMemory() {
        nxSetBlockAllocator(nullptr);
        scarce = false;
    }
    ScarceMemory(const ScarceMemory&) = delete;
    ScarceMemory& operator=(const ScarceMemory&) = delete;
};

class NoMemory : public Faults {
protected:
    void runOutOfMemory(const Scenario& s) {
        int store = openPrepared(s);
        const Visible before = visible(store);
        btClose(store);
        store = openPrepared(s);
        long blocks = 0;
        {
            ScarceMemory counting(0, false);
            ASSERT_EQ(s.change(store), kBtSuccess) << s.name << ": " << btErrorText();
            blocks = blocksTaken;
        }
        const Visible after = settle(store, s.name);
        ASSERT_GT(blocks, 0) << s.name << " takes no node buffer";
        const std::string expected = std::string(s.name) + ": out of memory";
        long failures = 0;
        for (long n = 1; n <= blocks; ++n) {
            const std::string trace = std::string(s.name) + ", block #" + std::to_string(n);
            store = openPrepared(s);
            int rc = 0;
            {
                ScarceMemory scarce(n, false);
                rc = s.change(store);
            }
            if (rc == kBtSuccess) {
                // The change was done; what found no memory came after it
                // (btDelete's search for the next current record).
                EXPECT_EQ(settle(store, trace), after) << trace;
                continue;
            }
            ++failures;
            EXPECT_EQ(rc, kBtError) << trace;
            EXPECT_EQ(btErrorText(), expected) << trace;
            EXPECT_EQ(settle(store, trace), before) << trace;
            store = openPrepared(s);
            EXPECT_EQ(s.change(store), kBtSuccess) << trace << ", memory again: " << btErrorText();
            EXPECT_EQ(settle(store, trace), after) << trace;
            if (HasFailure()) return;
        }
        EXPECT_GT(failures, 0) << s.name << " never failed for want of memory";
    }
};

TEST_F(NoMemory, AddThatSplitsNodes) { runOutOfMemory(kAddThatSplitsNodes); }

TEST_F(NoMemory, DeleteThatMergesNodes) {
    runOutOfMemory({"btDelete",
                    [](int store) {
                        for (int i = 0; i < 40; ++i) {
                            goTo(store, ("n" + std::to_string(100 + 2 * i)).c_str());
                            ASSERT_EQ(btDelete(store), 1);
                        }
                        ASSERT_EQ(btSync(store), 1);
                        goTo(store, "n121");
                    },
                    [](int store) { return btDelete(store); }, true});
}

TEST_F(NoMemory, RewriteThatMovesEveryKey) {
    runOutOfMemory({"btWrite", [](int store) { goTo(store, "n133"); },
                    [](int store) {
                        const Rec r = rec("a000", "zz", "q", 777);
                        return btWrite(store, &r);
                    },
                    true});
}

// A lookup while memory stays short fails each time with the same text,
// and finds the record once there is memory again; the next operation's
// text is its own.
TEST_F(NoMemory, ALookupFailsUntilMemoryIsBack) {
    const int store = btOpen("f");
    ASSERT_GT(store, 0) << btErrorText();
    const Visible before = visible(store);
    ASSERT_EQ(btSelect(store, 0), kBtSuccess);  // the name index
    {
        ScarceMemory scarce(1, true);
        for (int attempt = 0; attempt < 2; ++attempt) {
            Rec r = rec("n133");
            EXPECT_EQ(btRead(store, &r), kBtError);
            EXPECT_STREQ(btErrorText(), "btRead: out of memory");
            r = rec("n133");
            EXPECT_EQ(btFind(store, &r), kBtError);
            EXPECT_STREQ(btErrorText(), "btFind: out of memory");
        }
    }
    Rec missing = rec("zz-none");
    EXPECT_EQ(btRead(store, &missing), kBtFailure);
    EXPECT_STREQ(btErrorText(), "btRead: key 'zz-none' not found.");
    Rec r = rec("n133");
    EXPECT_EQ(btRead(store, &r), kBtSuccess) << btErrorText();
    EXPECT_EQ(idOf(r), 69);
    EXPECT_EQ(settle(store, "lookup"), before);
}

}  // namespace
