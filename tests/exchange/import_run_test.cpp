// The command line's import run against a real store: what became of each
// entry (taken over, stored already, refused with its line), the progress
// told every 256 entries, and a batch whose commit failed.
#include "exchange/import_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "book/settings.h"
#include "store/fault_fileops.h"
#include "tests/support/address_store.h"

namespace {

using exchange::ImportSummary;

std::string numberedLine(int n) {
    char line[32];
    std::snprintf(line, sizeof line, "N%05d;V\n", n);
    return line;
}

class ImportRunTest : public velmor::testing::AddressStoreTest {
protected:
    void SetUp() override {
        AddressStoreTest::SetUp();
        setDefaultSettings(settings_);
    }
    ImportSummary import(const std::string& file, exchange::ImportProgress progress = {}) {
        return exchange::importEntries(store, file, settings_, std::move(progress));
    }
    SettingsBlock settings_{};
};

// Lines 2..13 would read as matchcode list records, line 14 has a field
// too many, line 15 repeats line 16's name key: 13 refused (10 kept with
// their lines), 1 stored already, the other 587 taken over.
TEST_F(ImportRunTest, TalliesEveryEntryAndKeepsTheFirstRefusalsWithTheirLines) {
    std::string file = "Name;Vorname\n";
    for (int n = 0; n < 12; ++n) file += "?Liste" + std::to_string(n) + ";X\n";
    file += "a;b;c\nMeier;Hans\nMeier;Hans\n";
    for (int n = 1; n <= 585; ++n) file += numberedLine(n);
    std::vector<std::int64_t> told;
    const ImportSummary s = import(file, [&](std::int64_t read) { told.push_back(read); });

    EXPECT_EQ(s.tally.taken, 586);
    EXPECT_EQ(s.tally.stored, 1);
    EXPECT_EQ(s.tally.refused, 13);
    EXPECT_EQ(s.tally.failed, 0);
    EXPECT_FALSE(s.diskFull);
    EXPECT_EQ(s.lostAt, 0);
    ASSERT_EQ(s.refusals.size(), exchange::kRefusalsKept);
    for (std::size_t i = 0; i < s.refusals.size(); ++i) {
        EXPECT_EQ(s.refusals[i].line, std::int64_t(i) + 2);
        EXPECT_EQ(s.refusals[i].reason, "der Name beginnt mit \"?\"");
    }
    EXPECT_EQ(told, (std::vector<std::int64_t>{256, 512}));
}

// The next sync after the 256th entry (the first batch's commit) fails:
// the entries before that batch are taken over, every other one counts as
// failed, and the summary names the lost batch's first line.
TEST_F(ImportRunTest, AFailedCommitLosesItsBatchAndEveryEntryAfterIt) {
    constexpr int kEntries = 1500;
    std::string file = "Name;Vorname\n";
    for (int n = 1; n <= kEntries; ++n) file += numberedLine(n);
    FaultyFiles files;
    const ImportSummary s = import(file, [&](std::int64_t read) {
        if (read == 256) files.arm({FileOp::Sync, 1, FaultAction::Fail});
    });
    ASSERT_TRUE(files.fired());
    ASSERT_GE(s.lostAt, 2);
    ASSERT_LE(s.lostAt, 257);
    EXPECT_EQ(s.tally.taken, s.lostAt - 2);
    EXPECT_EQ(s.tally.failed, kEntries - s.tally.taken);
    EXPECT_EQ(s.tally.refused, 0);
}

}  // namespace
