// One store, several programs, and the files a lookup leaves: the writer
// lock keeps a second program from opening the store to change it, a reader
// waits while a change is written and never sees half of one, a holder that
// dies leaves no lock, and opening, reading, flushing or closing without a
// change writes nothing, not even when an open is refused.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bt_test_support.h"
#include "store/bt.h"
#include "store/fault_fileops.h"
#include "store/power_cut.h"

using namespace storetest;

namespace {

const char* const kFiles[] = {"s.dt", "s.nx0", "s.nx1", "s.nx2"};

// Bytes and modification times of the store's files; the times are set far
// back first, so that any write shows even within one clock tick.
struct FilesAsTheyWere {
    std::map<std::string, std::vector<std::uint8_t>> bytes;
    std::map<std::string, std::int64_t> mtimes;
    FilesAsTheyWere() {
        for (const char* f : kFiles) {
            const timespec old[2] = {{946684800, 0}, {946684800, 0}};
            ::utimensat(AT_FDCWD, f, old, 0);
            bytes[f] = readFile(f);
            mtimes[f] = mtimeOf(f);
        }
    }
    static std::int64_t mtimeOf(const char* f) {
        struct stat st {};
        ::stat(f, &st);
        return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    ::testing::AssertionResult unchanged() const {
        for (const char* f : kFiles) {
            if (readFile(f) != bytes.at(f)) return ::testing::AssertionFailure() << f << " changed its bytes";
            if (mtimeOf(f) != mtimes.at(f)) return ::testing::AssertionFailure() << f << " was written";
        }
        return ::testing::AssertionSuccess();
    }
};

class Sharing : public StoreFixture {
protected:
    void fill(int from, int count) {
        for (int i = from; i < from + count; ++i) add(rec("n" + std::to_string(1000 + i), std::to_string(i % 7), "t", i));
        ASSERT_EQ(btSync(store), 1) << btErrorText();
    }
};

// Runs `child` in a child process; its exit status.
template <typename F>
int inChild(F child) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) _exit(child());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Sharing, ASecondProgramCannotOpenTheStoreToChangeItAndTouchesNothing) {
    fill(0, 20);
    const FilesAsTheyWere before;
    const int status = inChild([] {
        const int other = btOpen("s");
        if (other != 0) return 1;
        return btLockFault() == BtLockFault::HeldElsewhere ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "1: opened beside the holder, 2: refused for another reason";
    EXPECT_TRUE(before.unchanged());
    // The same holds within one process: the lock belongs to the open.
    EXPECT_EQ(btOpen("s"), 0);
    EXPECT_EQ(btLockFault(), BtLockFault::HeldElsewhere);
    EXPECT_NE(std::string(btErrorText()).find("in use by another program"), std::string::npos) << btErrorText();
    // A reader beside the holder is welcome.
    const int reader = btOpenToRead("s");
    ASSERT_GT(reader, 0) << btErrorText();
    EXPECT_EQ(btCount(reader), 20);
    EXPECT_EQ(btClose(reader), 1);
    EXPECT_TRUE(before.unchanged());
}

TEST_F(Sharing, AHolderThatDiesLeavesNoLockBehind) {
    fill(0, 5);
    ASSERT_EQ(btClose(store), 1);
    store = 0;
    // Killed while it holds the store, without a change under way.
    EXPECT_EQ(inChild([] {
                  if (btOpen("s") <= 0) return 1;
                  ::raise(SIGKILL);
                  return 2;
              }),
              128 + SIGKILL);
    store = btOpen("s");
    ASSERT_GT(store, 0) << btErrorText();
    ASSERT_EQ(btClose(store), 1);
    store = 0;
    // Killed in the middle of a change: the store is refused as damaged, not
    // as held by another program.
    EXPECT_EQ(inChild([] {
                  const int held = btOpen("s");
                  const Rec r = rec("late", "1", "t", 99);
                  if (held <= 0 || btAdd(held, &r) != 1) return 1;
                  ::raise(SIGKILL);
                  return 2;
              }),
              128 + SIGKILL);
    EXPECT_LE(btOpen("s"), 0);
    EXPECT_EQ(btLockFault(), BtLockFault::None) << btErrorText();
}

// The inode of s.dt has a lock request waiting in /proc/locks ("->").
bool aLockWaitsOnTheDataFile() {
    struct stat st {};
    if (::stat("s.dt", &st) != 0) return false;
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
    return false;
}

TEST_F(Sharing, AReaderWaitsUntilTheChangeUnderWayIsFlushed) {
    fill(0, 10);
    const Rec late = rec("n0500", "1", "t", 500);
    ASSERT_EQ(btAdd(store, &late), 1);  // a change under way: the data file is dirty on disk
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int reader = btOpenToRead("s");
        Rec r = rec("n0500");
        _exit(reader > 0 && btCount(reader) == 11 && btRead(reader, &r) == 1 && idOf(r) == 500 ? 0 : 1);
    }
    // Only once the reader is seen waiting is the change flushed; a reader
    // that did not wait would have found the data file dirty.
    bool waiting = false;
    for (int i = 0; i < 200000 && !waiting; ++i) {
        waiting = aLockWaitsOnTheDataFile();
        if (!waiting) ::usleep(50);
    }
    EXPECT_TRUE(waiting) << "the reader never waited for the change lock";
    ASSERT_EQ(btSync(store), 1) << btErrorText();
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader did not see the whole change";
}

// A writer in a child process adds in a loop, each add flushed or committed; readers
// beside it open, walk every index, pause and resume, and close, again and
// again. Every reader sees a consistent store: counts agree, each record
// once, keys ascending, nothing damaged.
TEST_F(Sharing, ReadersBesideAWriterThatAddsInALoopSeeWholeChanges) {
    fill(0, 30);
    ASSERT_EQ(btClose(store), 1);
    store = 0;
    constexpr int kAdds = 150;
    std::fflush(nullptr);
    const pid_t writer = ::fork();
    if (writer == 0) {
        const int w = btOpen("s");
        if (w <= 0) _exit(1);
        for (int i = 0; i < kAdds; ++i) {
            const Rec r = rec("m" + std::to_string(5000 - i), std::to_string(i % 5), "w", 1000 + i);
            if (btAdd(w, &r) != 1) _exit(2);
            // Every other ten adds are committed as one run, which the
            // tenth ends; readers wait for the whole run.
            const bool inRun = (i / 10) % 2 == 1;
            if ((inRun ? btCommit(w) : btSync(w)) != 1 || (inRun && i % 10 == 9 && btSettle(w) != 1)) _exit(2);
        }
        _exit(btClose(w) == 1 ? 0 : 3);
    }
    int reads = 0, failures = 0, resumed = 0;
    std::string first;
    auto failure = [&](const std::string& why) {
        if (failures++ == 0) first = why;
    };
    int status = 0;
    while (::waitpid(writer, &status, WNOHANG) == 0 || reads < 3) {
        const int r = btOpenToRead("s");
        if (r <= 0) {
            failure(std::string("open: ") + btErrorText());
            continue;
        }
        ++reads;
        for (int k = 0; k < 3; ++k) {
            const std::int32_t count = btCount(r);
            if (count < 30) {
                failure(std::string("count: ") + btErrorText());
                break;
            }
            btSelect(r, k);
            std::set<int> ids;
            Rec rec0;
            std::string previous;
            for (int rc = btStart(r, &rec0); rc == 1; rc = btNext(r, &rec0)) {
                const std::string key = k == 0 ? nameOf(rec0) : std::string(rec0.bytes + (k == 1 ? 8 : 12), k == 1 ? 4 : 6);
                if (!ids.empty() && btStatus() == -1) break;
                if (key < previous) failure("keys out of order");
                previous = key;
                if (!ids.insert(idOf(rec0)).second) failure("a record twice");
                if (ids.size() == 10 && k == 0) {  // a pause in the middle of the walk
                    btPause(r);
                    if (btResume(r) != 1) ++resumed;  // the record may have moved on
                }
            }
            if (k > 0 && static_cast<std::int32_t>(ids.size()) != count) failure("a walk missed records");
        }
        if (btClose(r) != 1) failure("close");
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the writer failed";
    EXPECT_EQ(failures, 0) << failures << " inconsistent reads of " << reads << "; the first: " << first;
    store = btOpen("s");
    ASSERT_GT(store, 0) << btErrorText();
    EXPECT_EQ(btCount(store), 30 + kAdds);
}

TEST_F(Sharing, ReadingFlushingAndClosingWithoutAChangeWriteNothing) {
    fill(0, 40);
    ASSERT_EQ(btClose(store), 1);
    store = 0;
    const FilesAsTheyWere before;
    {
        FaultyFiles files;
        for (int pass = 0; pass < 2; ++pass) {
            const int h = pass == 0 ? btOpen("s") : btOpenToRead("s");
            ASSERT_GT(h, 0) << btErrorText();
            Rec r = rec("n1017");
            EXPECT_EQ(btFind(h, &r), 1);
            EXPECT_EQ(btNext(h, &r), 1);
            EXPECT_EQ(btSync(h), 1);
            EXPECT_EQ(btClose(h), 1);
        }
        EXPECT_EQ(files.calls(FileOp::Write), 0);
        EXPECT_EQ(files.calls(FileOp::Sync), 0);
        EXPECT_EQ(files.calls(FileOp::Open), 2 * 5) << "each file once, and the data file for the locks";
    }
    EXPECT_TRUE(before.unchanged());
    // A reader opens files the user may only read.
    for (const char* f : kFiles) ::chmod(f, 0444);
    const int reader = btOpenToRead("s");
    ASSERT_GT(reader, 0) << btErrorText();
    EXPECT_EQ(btCount(reader), 40);
    Rec r = rec("n1000");
    EXPECT_EQ(btAdd(reader, &r), -1);
    EXPECT_NE(std::string(btErrorText()).find("only to read"), std::string::npos) << btErrorText();
    EXPECT_EQ(btClose(reader), 1);
    EXPECT_TRUE(before.unchanged());
    for (const char* f : kFiles) ::chmod(f, 0644);
}

// A rewrite that changes no key writes and syncs the data file only.
TEST_F(Sharing, ARewriteThatChangesNoKeyFlushesOnlyTheDataFile) {
    fill(0, 40);
    ASSERT_EQ(btClose(store), 1);
    PowerCutRecorder recorder({});
    store = btOpen("s");
    Rec r = rec("n1017");
    ASSERT_EQ(btRead(store, &r), 1);
    r.bytes[24] = 'x';  // behind every key
    ASSERT_EQ(btWrite(store, &r), 1) << btErrorText();
    ASSERT_EQ(btSync(store), 1) << btErrorText();
    std::set<std::string> touched;
    for (const RecordedEvent& e : recorder.events()) touched.insert(e.path);
    EXPECT_EQ(touched, std::set<std::string>{"s.dt"});
}

// A damaged store that is refused leaves every file as it was, also the
// files opened before the damaged one was found.
TEST_F(Sharing, AnOpenThatIsRefusedLeavesEveryFileAsItWas) {
    fill(0, 40);
    ASSERT_EQ(btClose(store), 1);
    store = 0;
    for (const char* damaged : {"s.nx2", "s.nx1"}) {
        SCOPED_TRACE(damaged);
        auto bytes = readFile(damaged);
        const auto good = bytes;
        setLe16(bytes, kItem, 99);  // an item size no key of the store has
        writeFile(damaged, bytes);
        const FilesAsTheyWere before;
        EXPECT_EQ(btOpen("s"), -1);
        EXPECT_TRUE(before.unchanged());
        EXPECT_EQ(btOpenToRead("s"), -1);
        EXPECT_TRUE(before.unchanged());
        writeFile(damaged, good);
    }
    store = btOpen("s");
    ASSERT_GT(store, 0) << btErrorText();
}

}  // namespace

namespace {

// A file system without locks: the store cannot be opened to change (two
// programs could change it at once), but it opens to read, which changes
// nothing, and says that it cannot guard against a change written
// meanwhile.
TEST_F(Sharing, WithoutLocksTheStoreOpensToReadAndSaysSo) {
    fill(0, 40);
    ASSERT_EQ(btClose(store), 1);
    store = 0;
    FaultyFiles files;
    FaultPlan plan;
    plan.op = FileOp::Lock;
    plan.action = FaultAction::NoLocks;
    files.arm(plan);
    EXPECT_EQ(btOpen("s"), -1);
    EXPECT_EQ(btLockFault(), BtLockFault::NoLocks);
    const FilesAsTheyWere before;
    const int reader = btOpenToRead("s");
    ASSERT_GT(reader, 0) << btErrorText();
    EXPECT_EQ(btLockFault(), BtLockFault::NoLocks);
    EXPECT_EQ(btCount(reader), 40);
    Rec r = rec("n1017");
    EXPECT_EQ(btRead(reader, &r), 1);
    EXPECT_EQ(btPause(reader), 1);
    EXPECT_EQ(btResume(reader), 1);
    EXPECT_EQ(btClose(reader), 1);
    EXPECT_TRUE(before.unchanged());
}

}  // namespace
