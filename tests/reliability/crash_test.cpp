// Stops the scripted workload at every write, as a crash would: for each n
// from 1 to the number of writes, a child process runs the script and ends
// (_exit, through the file layer) instead of making its nth write. The
// parent then opens the store, or, when the checker finds a fault, repairs
// it first; every change flushed before the crash must be there unchanged,
// and the change under way either wholly or not at all.
//
// A killed process loses no write it has completed (the kernel keeps them),
// so the crashing write itself moves no byte; torn writes belong to power
// loss, which these tests do not model.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "book/address.h"
#include "store/bt.h"
#include "store/check.h"
#include "store/fault_fileops.h"
#include "store/repair.h"
#include "support.h"
#include "workload.h"

namespace reliability {
namespace {

constexpr int kCrashStatus = 86;

// Child: the script with a crash planned at write n; reports each flushed
// change through the pipe. Never returns.
[[noreturn]] void runChild(long n, int pipeOut) {
    FaultyFiles files;
    files.arm({FileOp::Write, n, FaultAction::Crash, 0, kCrashStatus});
    const int store = btOpen(kBase);
    if (store <= 0) _exit(3);
    std::int32_t done = 0;
    for (const Op& op : script()) {
        if (runOp(store, op) != 1) _exit(4);
        if (btSync(store) != 1) _exit(5);
        ++done;
        if (::write(pipeOut, &done, sizeof done) != sizeof done) _exit(6);
    }
    if (btClose(store) != 1) _exit(7);
    _exit(0);
}

struct Outcome {
    int flushed = 0;  // changes flushed before the crash
    int status = -1;  // the child's exit status
};

Outcome crashAt(long n) {
    Outcome outcome;
    int fds[2];
    if (::pipe(fds) != 0) return outcome;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        runChild(n, fds[1]);
    }
    ::close(fds[1]);
    std::int32_t done;
    while (::read(fds[0], &done, sizeof done) == sizeof done) outcome.flushed = done;
    ::close(fds[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    return outcome;
}

bool onlyStrayIndexFiles(const CheckReport& report) {
    for (const CheckFault& f : report.faults)
        if (f.kind != CheckFaultKind::StrayIndexFile) return false;
    return true;
}

long writesOfScript() {
    FaultyFiles files;
    const int store = btOpen(kBase);
    for (const Op& op : script()) {
        if (runOp(store, op) != 1 || btSync(store) != 1) return -1;
    }
    btClose(store);
    return files.calls(FileOp::Write);
}

TEST(CrashAtEveryWrite, FlushedChangesSurviveAndTheLastIsWholeOrAbsent) {
    TempDir dir;
    NoSyncFiles noSync;
    createStore();
    const long writes = writesOfScript();
    ASSERT_GT(writes, 0);

    long opened = 0, repaired = 0, openedWithFaults = 0, changeThere = 0;
    std::string openedFaulty;
    for (long n = 1; n <= writes; ++n) {
        SCOPED_TRACE("crash at write " + std::to_string(n) + " of " + std::to_string(writes));
        dir.empty();
        createStore();
        const Outcome crash = crashAt(n);
        ASSERT_EQ(crash.status, kCrashStatus) << "the child did not stop at its write";

        const CheckReport report = checkStore(kBase);
        bool rebuilt = false;
        if (report.ok()) {
            ++opened;
        } else {
            // A store that the checker finds faulty must not open as if sound;
            // a stray index file (a crash in btAddInx before its HEADER record
            // was written) is the one fault the open store does not see.
            const int store = onlyStrayIndexFiles(report) ? 0 : btOpen(kBase);
            if (store > 0) {
                ++openedWithFaults;
                if (openedFaulty.empty()) openedFaulty = "write " + std::to_string(n) + ":\n" + describeReport(report);
                btClose(store);
            }
            const RepairResult r = repairStore(kBase, kAddressRepairLayout);
            ASSERT_EQ(r.status, RepairStatus::Repaired) << r.failedFile << ": " << r.detail;
            const CheckReport after = checkStore(kBase);
            ASSERT_TRUE(after.ok()) << describeReport(after);
            rebuilt = true;
            ++repaired;
        }
        const int store = btOpen(kBase);
        ASSERT_GT(store, 0) << btErrorText();
        std::vector<const Model*> candidates{&models()[static_cast<size_t>(crash.flushed)]};
        if (static_cast<size_t>(crash.flushed) + 1 < models().size())
            candidates.push_back(&models()[static_cast<size_t>(crash.flushed) + 1]);
        int matched = -1;
        EXPECT_TRUE(matchesOneOf(store, candidates, !rebuilt, &matched)) << "after " << crash.flushed << " changes";
        if (matched == 1) ++changeThere;
        btClose(store);
        ASSERT_TRUE(noFileOpen());
    }
    std::printf("[ figures  ] %ld writes, one crash each: %ld stores opened as they were, %ld repaired, "
                "interrupted change there in %ld\n",
                writes, opened, repaired, changeThere);
    EXPECT_EQ(openedWithFaults, 0) << "stores that open although the checker finds faults: " << openedWithFaults
                                   << "; the first at " << openedFaulty;
}

// Regression: a crash between the flushes of the data file and of the index
// files. The data file was flushed first, clean and holding the new record,
// while the index files stayed clean without its keys: the store opened as
// if sound, its indexes out of step with its data (btCount -1, the record
// invisible). Every change writes the data file, so its dirty flag covers
// the index files too when it is flushed last.
struct FlushCrash {
    const char* name;
    bool closeInsteadOfSync;
};

void PrintTo(const FlushCrash& c, std::ostream* os) { *os << c.name; }

class CrashBetweenFlushes : public ::testing::TestWithParam<FlushCrash> {};

TEST_P(CrashBetweenFlushes, LeavesAStoreThatDoesNotOpenUntilRepaired) {
    TempDir dir;
    NoSyncFiles noSync;
    createStore();
    AddressRecord record = script().front().record;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        FaultyFiles files;
        const int store = btOpen(kBase);
        if (store <= 0 || btAdd(store, &record) != 1) _exit(3);
        // The first write to any index file from here on ends the process.
        files.arm({FileOp::Write, 1, FaultAction::Crash, 0, kCrashStatus, false, ".nx"});
        if (GetParam().closeInsteadOfSync)
            btClose(store);
        else
            btSync(store);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kCrashStatus);

    const CheckReport report = checkStore(kBase);
    ASSERT_FALSE(report.ok());
    const int store = btOpen(kBase);
    if (store > 0) btClose(store);
    EXPECT_LE(store, 0) << "the store opens although its files are out of step:\n" << describeReport(report);

    ASSERT_EQ(repairStore(kBase, kAddressRepairLayout).status, RepairStatus::Repaired);
    Model expected;
    expected.apply(script().front());
    const int repaired = btOpen(kBase);
    ASSERT_GT(repaired, 0) << btErrorText();
    EXPECT_TRUE(sameContent(repaired, expected, false));
    btClose(repaired);
}

INSTANTIATE_TEST_SUITE_P(Flushes, CrashBetweenFlushes,
                         ::testing::Values(FlushCrash{"btSync", false}, FlushCrash{"btClose", true}),
                         [](const ::testing::TestParamInfo<FlushCrash>& info) { return std::string(info.param.name); });

// The first start of the program creates the store; a crash at any of its
// writes leaves files that open, that the repair completes to the empty
// address store, or (a data file cut short before its header) files that
// hold nothing and that the repair refuses to guess.
TEST(CrashDuringCreate, LeavesAStoreThatOpensOrIsRepairedEmpty) {
    TempDir dir;
    NoSyncFiles noSync;
    long writes = 0;
    {
        FaultyFiles counting;
        createStore();
        writes = counting.calls(FileOp::Write);
    }
    ASSERT_GT(writes, 0);
    long refused = 0;
    for (long n = 1; n <= writes; ++n) {
        SCOPED_TRACE("crash at write " + std::to_string(n) + " of " + std::to_string(writes));
        dir.empty();
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            FaultyFiles files;
            files.arm({FileOp::Write, n, FaultAction::Crash, 0, kCrashStatus});
            btCreate(kBase, kAddressRecordSize, kAddressKeys, kAddressDuplicates);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kCrashStatus);
        if (!checkStore(kBase).ok()) {
            const RepairResult r = repairStore(kBase, kAddressRepairLayout);
            if (r.status == RepairStatus::UnknownLayout) {
                EXPECT_LT(fs::file_size(btDataFileName(kBase)), 157u) << "only a data file without its header";
                ++refused;
                continue;
            }
            ASSERT_EQ(r.status, RepairStatus::Repaired) << r.failedFile << ": " << r.detail;
            ASSERT_TRUE(checkStore(kBase).ok()) << describeReport(checkStore(kBase));
        }
        const int store = btOpen(kBase);
        ASSERT_GT(store, 0) << btErrorText();
        EXPECT_TRUE(sameContent(store, Model(), true));
        btClose(store);
    }
    std::printf("[ figures  ] btCreate: %ld writes, a crash at each; %ld left a data file without its header\n", writes,
                refused);
}

}  // namespace
}  // namespace reliability
