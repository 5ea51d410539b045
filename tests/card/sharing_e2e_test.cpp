// Two programs on one address book, end to end with the real binary: a
// second card beside the first is refused in German and touches nothing,
// the lookup works beside a running card, a killed card leaves no lock, and
// lookups beside a program that changes the store in a loop always print
// whole changes.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "book/address.h"
#include "book/settings.h"
#include "store/bt.h"
#include "tests/support/address_store.h"
#include "tests/support/program_pane.h"
#include "tests/support/test_support.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::vector<std::string> kStoreFiles = {"adrdat.dt", "adrdat.nx0", "adrdat.nx1", "adrdat.nx2"};

constexpr auto person = &velmor::testing::addressRecord;

class TwoPrograms : public ProgramInPaneTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        SettingsBlock block{};
        setDefaultSettings(block);
        block.copyFieldMask = kCopyVorname;  // one line per address
        ASSERT_EQ(saveSettings(program_.c_str(), block), 1);
        base_ = (work_ / "adrdat").string();
        std::vector<AddressRecord> eight;
        for (const char* vorname : {"Anna", "Bernd", "Clara", "Dora", "Emil", "Frieda", "Gustav", "Hanna"})
            eight.push_back(person("Meier", vorname));
        ASSERT_TRUE(velmor::testing::createAddressStore(base_, eight));
    }
    std::vector<std::string> storeFiles() {
        std::vector<std::string> bytes;
        for (const std::string& name : kStoreFiles) bytes.push_back(readText(work_ / name));
        return bytes;
    }
    const std::string kEight = "Anna\n\nBernd\n\nClara\n\nDora\n\nEmil\n\nFrieda\n\nGustav\n\nHanna\n\n";
    std::string base_;
};

TEST_F(TwoPrograms, ASecondCardIsRefusedTheLookupWorksAndAKilledCardLeavesNoLock) {
    ASSERT_TRUE(startCard());
    const std::vector<std::string> before = storeFiles();

    const RunResult second = runProgram(program_, {}, work_.string());
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "Die Adressendatei wird schon von einem anderen Velmor benutzt.\n");
    EXPECT_TRUE(storeFiles() == before) << "the refused start changed the store";

    const RunResult lookup = runProgram(program_, {"Meier"}, work_.string());
    EXPECT_EQ(lookup.exitCode, 0) << lookup.err;
    EXPECT_EQ(lookup.out, kEight);
    EXPECT_TRUE(storeFiles() == before) << "the lookup changed the store";

    const int card = tmux.programPid();
    ASSERT_GT(card, 0);
    ASSERT_EQ(::kill(card, SIGKILL), 0);
    ASSERT_TRUE(tmux.waitForExit().has_value());
    // Without a terminal the start fails later, at the screen; the store was
    // not held.
    const RunResult after = runProgram(program_, {}, work_.string());
    EXPECT_EQ(after.err.find("benutzt"), std::string::npos) << after.err;
    const RunResult again = runProgram(program_, {"Meier"}, work_.string());
    EXPECT_EQ(again.out, kEight);
}

// A writer adds a ninth Meier and deletes it again, over and over, each
// change flushed; every lookup beside it prints the eight, or the eight and
// the ninth, whole, and never calls the store damaged.
TEST_F(TwoPrograms, LookupsBesideAWriterPrintWholeChanges) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    std::fflush(nullptr);
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(pipeFds[0]);
        const int store = btOpen(base_.c_str());
        if (store <= 0) _exit(1);
        ::close(pipeFds[1]);  // the store is held: lookups may begin
        for (int i = 0; i < 200; ++i) {
            const AddressRecord ninth = person("Meier", "Zora");
            AddressRecord probe = ninth;
            if (btAdd(store, &ninth) != 1 || btSync(store) != 1) _exit(2);
            if (btRead(store, &probe) != 1 || btDelete(store) != 1 || btSync(store) != 1) _exit(3);
        }
        _exit(btClose(store) == 1 ? 0 : 4);
    }
    ::close(pipeFds[1]);
    char byte;
    ASSERT_EQ(::read(pipeFds[0], &byte, 1), 0);
    ::close(pipeFds[0]);
    int lookups = 0, withNinth = 0, status = 0;
    while (::waitpid(writer, &status, WNOHANG) == 0 || lookups < 3) {
        const RunResult r = runProgram(program_, {"Meier"}, work_.string());
        ++lookups;
        ASSERT_EQ(r.exitCode, 0) << "lookup " << lookups << ": " << r.err;
        ASSERT_EQ(r.err, "") << "lookup " << lookups;
        if (r.out == kEight + "Zora\n\n") {
            ++withNinth;
            continue;
        }
        ASSERT_EQ(r.out, kEight) << "lookup " << lookups;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the writer failed";
    std::printf("[ figures  ] %d lookups beside the writer, %d saw the ninth address\n", lookups, withNinth);
}

// A save in the card, and the card waits again: its files are clean on the
// disk (the data file's dirty flag is 0) and the lookup beside it finds the
// new address at once instead of waiting for the card.
TEST_F(TwoPrograms, TheCardWaitingAfterASaveLeavesTheStoreClosedForTheLookup) {
    ASSERT_TRUE(startCard());
    ASSERT_TRUE(closeInfo());
    tmux.sendText("NEU");
    tmux.sendKeys({"Tab", "Tab"});
    tmux.sendText("Neumann");
    tmux.sendKeys({"Tab"});
    tmux.sendText("Nina");
    ASSERT_TRUE(tmux.waitForText("Nina")) << tmux.screen();
    clickText(tmux, "Sichern");
    ASSERT_TRUE(tmux.waitForTextGone("Neumann")) << "the card was not emptied\n" << tmux.screen();

    const std::string data = readText(work_ / "adrdat.dt");
    ASSERT_GT(data.size(), 90u);
    EXPECT_EQ(data[89] | data[90] << 8, 0) << "the data file's dirty flag";
    // timeout only ends a lookup that would hang behind the card.
    const RunResult lookup = runProgram("/usr/bin/timeout", {"20", program_, "Neumann"}, work_.string());
    EXPECT_EQ(lookup.exitCode, 0) << lookup.err;
    EXPECT_EQ(lookup.out, "Nina\n\n");
    tmux.sendKeys({"M-d"});
    ASSERT_TRUE(tmux.waitForText("Beenden")) << tmux.screen();
    tmux.sendKeys({"b"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
}

}  // namespace
