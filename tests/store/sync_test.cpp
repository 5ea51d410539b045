// Which writes reach the disk. This program defines fdatasync itself, so
// every data sync the store's system file table makes passes through here,
// below the store's own layers and below the joint sync of a change; a
// table above the system's notes every write. A write counts as on the disk
// once its file is synced after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include "bt_test_support.h"
#include "store/bt.h"
#include "store/fileops.h"

namespace {

struct Event {
    std::string file;      // the name as /proc/self/fd tells it, without the directory
    std::int64_t offset;   // of a write; -1 for a sync
};

std::vector<Event> gEvents;
bool gRecording = false;

std::string nameOf(int handle) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return "?";
    const std::string path(target, std::size_t(n));
    return path.substr(path.rfind('/') + 1);
}

void note(int handle, std::int64_t offset) {
    if (gRecording) gEvents.push_back({nameOf(handle), offset});
}

long recordedWrite(int handle, const void* buffer, long count) {
    note(handle, ::lseek(handle, 0, SEEK_CUR));
    return systemFileOps().write(handle, buffer, count);
}

long recordedWriteAt(int handle, const void* buffer, long count, std::int64_t offset) {
    note(handle, offset);
    return systemFileOps().writeAt(handle, buffer, count, offset);
}

}  // namespace

extern "C" int fdatasync(int handle) {
    note(handle, -1);
    return int(::syscall(SYS_fdatasync, handle));
}

namespace {

using namespace storetest;

class Sync : public InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        table_ = systemFileOps();
        table_.write = recordedWrite;
        table_.writeAt = recordedWriteAt;
        previous_ = setFileOps(&table_);
        ASSERT_EQ(btCreate("s", kRecSize, kRecKeys, 1), 1) << btErrorText();
        store = btOpen("s");
        ASSERT_GT(store, 0) << btErrorText();
        for (int i = 0; i < 40; ++i) {
            const Rec r = rec("n" + std::to_string(100 + i), std::to_string(i % 5), "t" + std::to_string(i % 3), i);
            ASSERT_EQ(btAdd(store, &r), 1) << btErrorText();
        }
        start();
    }
    void TearDown() override {
        gRecording = false;
        if (store > 0) btClose(store);
        setFileOps(previous_);
        InTempDir::TearDown();
    }

    void start() {
        gEvents.clear();
        gRecording = true;
    }

    // "file@offset" of every write no later sync of its file covers.
    static std::vector<std::string> unsynced() {
        std::vector<std::string> open;
        for (std::size_t i = 0; i < gEvents.size(); ++i) {
            if (gEvents[i].offset < 0) continue;
            bool synced = false;
            for (std::size_t j = i + 1; j < gEvents.size() && !synced; ++j)
                synced = gEvents[j].offset < 0 && gEvents[j].file == gEvents[i].file;
            if (!synced) open.push_back(gEvents[i].file + "@" + std::to_string(gEvents[i].offset));
        }
        return open;
    }
    static std::vector<std::string> filesWritten() {
        std::vector<std::string> files;
        for (const Event& e : gEvents)
            if (e.offset >= 0 && std::find(files.begin(), files.end(), e.file) == files.end()) files.push_back(e.file);
        std::sort(files.begin(), files.end());
        return files;
    }

    int store = 0;

private:
    FileOps table_{};
    const FileOps* previous_ = nullptr;
};

struct ChangeCase {
    const char* name;
    int (*change)(int store);
    std::vector<std::string> written;   // the files the change must write
};

// Every change and its btSync: each file written is synced after its
// writes, but for the data file's clean header (offset 0), which the next
// change's dirty mark or the close syncs.
TEST_F(Sync, EveryFileAChangeWritesIsSyncedBeforeTheChangeReturns) {
    const ChangeCase cases[] = {
        {"add",
         [](int store) {
             const Rec r = rec("n999", "9", "t9", 999);
             return btAdd(store, &r);
         },
         {"s.dt", "s.nx0", "s.nx1", "s.nx2"}},
        {"rewrite of the town only",
         [](int store) {
             Rec r = rec("n105");
             if (btRead(store, &r) != 1) return -2;
             std::memcpy(r.bytes + 12, "neu", 4);
             return btWrite(store, &r);
         },
         {"s.dt", "s.nx2"}},
        {"delete",
         [](int store) {
             Rec r = rec("n110");
             if (btRead(store, &r) != 1) return -2;
             return btDelete(store);
         },
         {"s.dt", "s.nx0", "s.nx1", "s.nx2"}},
        {"new index", [](int store) { return btAddInx(store, 20, 2, 1); }, {"s.dt", "s.nx3"}},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        btSelect(store, 0);
        start();
        ASSERT_EQ(c.change(store), 1) << btErrorText();
        ASSERT_EQ(btSync(store), 1) << btErrorText();
        EXPECT_EQ(filesWritten(), c.written);
        const std::vector<std::string> open = unsynced();
        EXPECT_TRUE(open.empty() || open == std::vector<std::string>{"s.dt@0"})
            << "written, not synced: " << testing::PrintToString(open);
    }
    start();
    ASSERT_EQ(btClose(store), 1);
    store = 0;
    EXPECT_TRUE(unsynced().empty()) << "written, not synced at the close: " << testing::PrintToString(unsynced());
}

std::vector<std::string> syncsOf(const std::vector<Event>& events) {
    std::vector<std::string> files;
    for (const Event& e : events)
        if (e.offset < 0) files.push_back(e.file);
    return files;
}

// The dirty flag of a file's header as on the disk.
int dirtyFlagOnDisk(const char* name) {
    std::uint8_t flag[2] = {};
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return -1;
    const bool read = std::fseek(f, 89, SEEK_SET) == 0 && std::fread(flag, 1, 2, f) == 2;
    std::fclose(f);
    return read ? flag[0] | flag[1] << 8 : -1;
}

// A run of committed changes: the first marks the data file dirty, synced;
// then each commit waits for one sync, of the data file, which holds every
// write of the data file; index files may lag until the settle, after which
// every write is synced and every file is clean on disk.
TEST_F(Sync, ACommittedChangeInARunWaitsForTheDataFileAlone) {
    ASSERT_EQ(btSync(store), 1);
    int (*const changes[])(int) = {
        [](int store) {
            const Rec r = rec("n998", "8", "t8", 998);
            return btAdd(store, &r);
        },
        [](int store) {
            Rec r = rec("n105");
            if (btRead(store, &r) != 1) return -2;
            std::memcpy(r.bytes + 12, "neu", 4);
            return btWrite(store, &r);
        },
        [](int store) {
            Rec r = rec("n110");
            if (btRead(store, &r) != 1) return -2;
            return btDelete(store);
        },
        [](int store) {
            const Rec r = rec("n999", "9", "t9", 999);
            return btAdd(store, &r);
        },
    };
    start();
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE("change " + std::to_string(i));
        const std::size_t before = gEvents.size();
        btSelect(store, 0);
        ASSERT_EQ(changes[i](store), 1) << btErrorText();
        ASSERT_EQ(btCommit(store), 1) << btErrorText();
        const std::vector<Event> own(gEvents.begin() + std::ptrdiff_t(before), gEvents.end());
        const std::vector<std::string> expected(i == 0 ? 2 : 1, "s.dt");
        EXPECT_EQ(syncsOf(own), expected);
        for (const std::string& open : unsynced()) EXPECT_NE(open.rfind("s.dt@", 0), 0u) << open << " not synced";
        EXPECT_EQ(dirtyFlagOnDisk("s.dt"), 1);
    }
    ASSERT_EQ(btSettle(store), 1) << btErrorText();
    EXPECT_TRUE(unsynced().empty()) << "written, not synced at the settle: " << testing::PrintToString(unsynced());
    for (const char* name : {"s.dt", "s.nx0", "s.nx1", "s.nx2"}) EXPECT_EQ(dirtyFlagOnDisk(name), 0) << name;
    start();
    ASSERT_EQ(btClose(store), 1);
    store = 0;
    EXPECT_TRUE(gEvents.empty()) << "a settled store is closed without a write or a sync";
}

// What does not change the store neither writes nor syncs.
TEST_F(Sync, ReadingAndAnUnchangedCloseTouchNothing) {
    ASSERT_EQ(btSync(store), 1);
    ASSERT_EQ(btClose(store), 1);
    store = btOpen("s");
    ASSERT_GT(store, 0);
    start();
    Rec r = rec("n120");
    EXPECT_EQ(btRead(store, &r), 1);
    for (int rc = btStart(store, &r); rc == 1 && btStatus() != -1; rc = btNext(store, &r)) {
    }
    EXPECT_EQ(btSync(store), 1);
    EXPECT_EQ(btCommit(store), 1);
    EXPECT_EQ(btSettle(store), 1);
    EXPECT_EQ(btClose(store), 1);
    store = 0;
    EXPECT_TRUE(gEvents.empty()) << gEvents.size() << " writes and syncs, the first in " << gEvents.front().file;
}

}  // namespace
