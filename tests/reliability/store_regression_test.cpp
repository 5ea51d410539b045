// Store defects that the fuzz targets found, each kept as the smallest case
// that shows it (the fuzzer's input stays under fuzz/regressions/store).
#include <gtest/gtest.h>

#include <string>

#include "fuzz/memory_files.h"
#include "store/bt.h"
#include "store/format.h"
#include "workload.h"

namespace reliability {
namespace {

using namespace storefmt;

// A record file whose header claims more records in use than the file
// holds, and whose free list is empty: lioAlloc handed out the number after
// the claimed count, and the store wrote that record or node gigabytes
// behind the end of the file (a sparse file of up to 15 GiB, or a full
// disk). The header is refused, or the allocation, but nothing is written
// beyond the file.
struct Claim {
    const char* file;
    std::int32_t inUse;
};

void PrintTo(const Claim& c, std::ostream* os) { *os << c.file << " claims " << c.inUse; }

class RecordsClaimedBeyondTheFile : public ::testing::TestWithParam<Claim> {};

TEST_P(RecordsClaimedBeyondTheFile, AreNeverWrittenFarBehindItsEnd) {
    MemoryFiles files;
    files.setSizeLimit(1 << 20);
    createStore();
    int store = btOpen(kBase);
    ASSERT_GT(store, 0);
    for (size_t i = 0; i < 3; ++i) ASSERT_EQ(runOp(store, script()[i]), 1);
    ASSERT_EQ(btClose(store), 1);
    const std::string path = std::string(kBase) + GetParam().file;
    putLe32(files.get(path)->data() + kHdrInUse, GetParam().inUse);

    store = btOpen(kBase);
    if (store > 0) {
        for (size_t i = 3; i < 20; ++i) runOp(store, script()[i]);
        btSync(store);
        btClose(store);
    }
    EXPECT_EQ(files.refusedWrites(), 0) << "the store wrote beyond 1 MiB into a file of "
                                        << files.get(path)->size() << " bytes";
    for (const std::string& name : files.paths()) EXPECT_LT(files.get(name)->size(), 100000u) << name;
}

INSTANTIATE_TEST_SUITE_P(Files, RecordsClaimedBeyondTheFile,
                         ::testing::Values(Claim{".dt", 5000}, Claim{".nx1", 16515072}, Claim{".nx0", 3}),
                         [](const ::testing::TestParamInfo<Claim>& info) {
                             return std::string(info.param.file + 1) + "_" + std::to_string(info.param.inUse);
                         });

}  // namespace
}  // namespace reliability
