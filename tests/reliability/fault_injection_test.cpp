// Fails every file operation of the scripted workload once, one run per
// call: for each kind of operation and every n from 1 to the number of
// calls of that kind, the nth call fails (reads and writes also once more
// moving only 10 bytes, as on a full disk). Either the store reports the
// failure (a change or its btSync returns other than 1), then the next
// btSync and btClose are made and the store on disk must verify, open and
// hold the changes made before (and, for a failed btSync, the change just
// made); or nothing is reported, and the store must hold the whole script.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "fuzz/memory_files.h"
#include "store/bt.h"
#include "store/check.h"
#include "store/fault_fileops.h"
#include "store/format.h"
#include "store/lio.h"
#include "support.h"
#include "workload.h"

namespace reliability {
namespace {

const char* opName(FileOp op) { return fileOpName(op); }

struct ScriptRun {
    bool reported = false;
    bool opened = false;      // btOpen succeeded
    size_t done = 0;          // changes made and flushed
    bool opFailed = false;    // the change itself failed (else its btSync)
    std::string error;
    int retrySync = 0;
    int close = 0;
};

// The script on a fresh store, ending with btClose; stops at the first
// reported failure, then flushes once more and closes.
ScriptRun runScript(FaultyFiles* faulty) {
    ScriptRun run;
    const int store = btOpen(kBase);
    if (store <= 0) {
        run.reported = true;
        run.opFailed = true;
        run.error = btErrorText();
        return run;
    }
    run.opened = true;
    for (const Op& op : script()) {
        if (runOp(store, op) != 1) {
            run.reported = true;
            run.opFailed = true;
            break;
        }
        if (btSync(store) != 1) {
            run.reported = true;
            break;
        }
        ++run.done;
    }
    if (run.reported) {
        run.error = btErrorText();
        if (faulty != nullptr) faulty->disarm();
        run.retrySync = btSync(store);
    }
    run.close = btClose(store);
    if (faulty != nullptr) faulty->disarm();
    return run;
}

LioHeader headerOf(const MemoryFiles& files, const std::string& path) {
    LioHeader h{};
    lioDecodeHeader(files.get(path)->data(), &h);
    return h;
}

// The script does what it is meant to exercise: node splits in every index,
// merges that release nodes, and the reuse of released records and nodes.
TEST(Workload, SplitsMergesAndReusesRecords) {
    MemoryFiles files;
    createStore();
    const int store = btOpen(kBase);
    ASSERT_GT(store, 0);
    std::vector<std::map<std::string, LioHeader>> after;  // headers after each change
    std::vector<std::map<std::string, size_t>> sizes;      // file lengths after each change
    for (const Op& op : script()) {
        ASSERT_EQ(runOp(store, op), 1) << btErrorText();
        ASSERT_EQ(btSync(store), 1);
        std::map<std::string, LioHeader> headers;
        std::map<std::string, size_t> lengths;
        for (const std::string& path : files.paths()) {
            headers[path] = headerOf(files, path);
            lengths[path] = files.get(path)->size();
        }
        after.push_back(headers);
        sizes.push_back(lengths);
    }
    btClose(store);
    const std::string dt = btDataFileName(kBase);
    auto nx = [](int i) { return btIndexFileName(kBase, i); };
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(after[31].at(nx(i)).inUse, 3) << "index " << i << " has split";
        EXPECT_LT(after[53].at(nx(i)).inUse, after[39].at(nx(i)).inUse) << "index " << i << " has merged";
        EXPECT_NE(after[53].at(nx(i)).firstFree, 0) << "index " << i << " has released nodes";
    }
    EXPECT_EQ(after[53].at(dt).inUse, 1 + 32 - 14);
    EXPECT_EQ(after[65].at(dt).inUse, 1 + 32 - 14 + 12);
    EXPECT_EQ(files.get(dt)->size(), storefmt::kHeaderSize + 33u * kAddressRecordSize)
        << "the twelve later adds reuse released records";
    int reusedNodes = 0;
    for (int i = 0; i < 3; ++i)
        if (after[65].at(nx(i)).inUse > after[53].at(nx(i)).inUse && sizes[65].at(nx(i)) == sizes[53].at(nx(i)))
            ++reusedNodes;
    EXPECT_GT(reusedNodes, 0) << "an index grows into its released nodes";
}

// A kind of call, and how it fails: not at all, or (reads and writes) moving
// only part of the bytes, as a full disk does.
struct Fault {
    FileOp op;
    FaultAction action;
};

std::string faultName(const Fault& f) { return std::string(opName(f.op)) + (f.action == FaultAction::Short ? "Short" : ""); }

void PrintTo(const Fault& f, std::ostream* os) { *os << faultName(f); }

class FaultInjection : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultInjection, EveryCallFailsOnce) {
    const FileOp kind = GetParam().op;
    const std::string name = faultName(GetParam());
    MemoryFiles files;
    FaultyFiles faulty;

    createStore();
    faulty.resetCounts();
    const ScriptRun dry = runScript(nullptr);
    ASSERT_FALSE(dry.reported) << dry.error;
    const long calls = faulty.calls(kind);
    {
        const int store = btOpen(kBase);
        ASSERT_GT(store, 0);
        ASSERT_TRUE(sameContent(store, models().back(), true));
        btClose(store);
    }

    long reported = 0, syncFailures = 0, retryFailures = 0;
    for (long n = 1; n <= calls; ++n) {
        SCOPED_TRACE(name + " call " + std::to_string(n) + " of " + std::to_string(calls));
        files.clear();
        createStore();
        faulty.arm({kind, n, GetParam().action, 10});
        const ScriptRun run = runScript(&faulty);
        ASSERT_TRUE(noFileOpen());
        ASSERT_TRUE(faulty.fired());
        if (run.reported) {
            ++reported;
            if (!run.opFailed) ++syncFailures;
            if (run.opened && run.retrySync != 1) ++retryFailures;
        }
        const CheckReport report = checkStore(kBase);
        ASSERT_TRUE(report.ok()) << "after \"" << run.error << "\" (retried btSync " << run.retrySync << ", btClose "
                                 << run.close << "):\n"
                                 << describeReport(report);
        const int store = btOpen(kBase);
        ASSERT_GT(store, 0) << btErrorText();
        // A failed change leaves the store as before it; a change whose btSync
        // failed is kept in memory and reaches the disk with the next flush.
        // Index administration has a point of no return (the HEADER record):
        // a failure reported after it (reopening the renamed files) leaves
        // the change made.
        std::vector<const Model*> expected{&models()[run.done]};
        if (run.reported && !run.opFailed) expected = {&models()[run.done + 1]};
        if (run.opFailed && run.done < script().size() &&
            (script()[run.done].kind == OpKind::AddIndex || script()[run.done].kind == OpKind::DropIndex))
            expected.push_back(&models()[run.done + 1]);
        EXPECT_TRUE(matchesOneOf(store, expected, true)) << "after \"" << run.error << "\"";
        btClose(store);
    }
    std::printf("[ figures  ] %s: %ld calls failed one at a time, %ld reported (%ld by btSync), %ld retried btSync "
                "failed\n",
                name.c_str(), calls, reported, syncFailures, retryFailures);
}

constexpr FaultAction kFail = FaultAction::Fail;
constexpr FaultAction kShort = FaultAction::Short;

INSTANTIATE_TEST_SUITE_P(Kinds, FaultInjection,
                         ::testing::Values(Fault{FileOp::Open, kFail}, Fault{FileOp::Create, kFail},
                                           Fault{FileOp::Read, kFail}, Fault{FileOp::Read, kShort},
                                           Fault{FileOp::Write, kFail}, Fault{FileOp::Write, kShort},
                                           Fault{FileOp::Seek, kFail}, Fault{FileOp::Close, kFail},
                                           Fault{FileOp::Rename, kFail}, Fault{FileOp::Remove, kFail},
                                           Fault{FileOp::Size, kFail}, Fault{FileOp::Sync, kFail}),
                         [](const ::testing::TestParamInfo<Fault>& info) { return faultName(info.param); });

}  // namespace
}  // namespace reliability
