// The round trip on the real program with 1,000 random addresses: a store
// built here is exported as vCard and as CSV, each file is imported into an
// empty store, and every address must come back byte for byte. (Every add
// of the import is flushed on its own, so 1,000 keep the run short; the
// readers' round trip of 10,000 runs in exchange_test without a store.)
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "book/address.h"
#include "store/bt.h"
#include "tests/support/address_store.h"
#include "tests/support/random_address.h"
#include "tests/support/test_support.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr int kAddresses = 1000;

class ExchangeRoundTrip : public ProgramCopyTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
    }
};

// The addresses in name-key order; `listed` counts the matchcode list
// records beside them.
std::vector<AddressRecord> walk(const std::string& base, std::size_t* listed = nullptr) {
    std::vector<AddressRecord> out;
    const int fd = btOpen(base.c_str());
    EXPECT_GT(fd, 0) << base;
    AddressRecord r{};
    if (fd > 0 && btCount(fd) > 0 && btStart(fd, &r) == 1) {
        do {
            std::memset(r.nameKey + 41, 0, 2);   // bytes without a meaning
            if (!isMatchcodeListRecord(r)) out.push_back(r);
            else if (listed != nullptr) ++*listed;
        } while (btNext(fd, &r) == 1 && btStatus() != kBtEndReached);
    }
    btClose(fd);
    return out;
}

TEST_F(ExchangeRoundTrip, RandomAddressesComeBackByteForByte) {
    const std::string base = (work_ / "adrdat").string();
    std::mt19937 rng(20261220);
    std::vector<AddressRecord> records;
    for (int i = 0; i < kAddresses; ++i) records.push_back(randomAddress(rng, i));
    ASSERT_TRUE(velmor::testing::createAddressStore(base, records));
    std::vector<AddressRecord> before = walk(base);
    ASSERT_EQ(before.size(), std::size_t(kAddresses));
    // An address without a matchcode comes back with the one the import
    // makes (its rule has a table of its own).
    for (AddressRecord& r : before) fillMissingMatchcode(r);

    for (const char* format : {"vcard", "csv"}) {
        const std::string file = (work_ / (std::string("alle.") + format)).string();
        const RunResult out = runProgram(program_, {"--export", format, file}, work_.string());
        ASSERT_EQ(out.exitCode, 0) << out.err;
        const fs::path empty = dir_.path() / format;
        fs::create_directory(empty);
        const RunResult in = runProgram(program_, {"--import", file}, empty.string());
        ASSERT_EQ(in.exitCode, 0) << in.err;
        EXPECT_EQ(in.err.rfind("Import: " + std::to_string(kAddresses) +
                                   " übernommen, 0 schon vorhanden, 0 abgelehnt; 0 Werte in die Notiz, 0 zu lang",
                               0),
                  0u)
            << in.err;
        std::size_t listed = 0;
        const std::vector<AddressRecord> after = walk((empty / "adrdat").string(), &listed);
        ASSERT_EQ(after.size(), before.size()) << format;
        // Each matchcode imported has its list record.
        std::set<std::string> matchcodes;
        for (const AddressRecord& r : before)
            if (r.matchcode[0] != '\0') matchcodes.insert(r.matchcode);
        EXPECT_EQ(listed, matchcodes.size()) << format;
        for (std::size_t i = 0; i < before.size(); ++i)
            ASSERT_EQ(std::memcmp(&after[i], &before[i], sizeof before[i]), 0) << format << " address " << i;
    }
}

}  // namespace
