// A store left dirty by a writer killed in the middle of a change, end to
// end with the real binary in tmux: the card asks whether to repair it. Ja
// repairs it with backups and opens the card over every address whose
// change was complete; velmor-check then finds it sound. Nein, a repair
// that fails, or a store another program takes meanwhile end with 1 and
// every file as it was. The lookup refuses with the repair hint.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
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
#ifndef VELMOR_CHECK_BINARY
#error "VELMOR_CHECK_BINARY names the built checker"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr auto person = &velmor::testing::addressRecord;
constexpr const char* kRepairHint = "velmor-check --repair";

class DirtyStore : public ProgramInPaneTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        SettingsBlock block{};
        setDefaultSettings(block);
        block.copyFieldMask = kCopyVorname;  // one line per address
        ASSERT_EQ(saveSettings(program_.c_str(), block), 1);
        base_ = (work_ / "adrdat").string();
        ASSERT_TRUE(velmor::testing::createAddressStore(
            base_, {person("Meier", "Anna"), person("Meier", "Bernd"), person("Meier", "Clara")}));
        killWriterInAChange();
    }

    // A writer adds Abel Zora and flushes it, then is killed in its next
    // add, before that one's flush: the data file keeps its dirty mark.
    void killWriterInAChange() {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        std::fflush(nullptr);
        const pid_t writer = ::fork();
        if (writer == 0) {
            ::close(ready[0]);
            const int store = btOpen(base_.c_str());
            const AddressRecord flushed = person("Abel", "Zora"), pending = person("Zander", "Xaver");
            if (store <= 0 || btAdd(store, &flushed) != 1 || btSync(store) != 1 || btAdd(store, &pending) != 1)
                _exit(1);
            if (::write(ready[1], "x", 1) != 1) _exit(2);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        const bool added = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);
        ASSERT_TRUE(added) << "the writer failed before its second add";
        ASSERT_TRUE(WIFSIGNALED(status));
    }

    // Every file of the working directory with its bytes.
    std::vector<std::pair<std::string, std::string>> files() {
        std::vector<std::pair<std::string, std::string>> all;
        for (const fs::directory_entry& e : fs::directory_iterator(work_))
            all.emplace_back(e.path().filename().string(), readText(e.path()));
        std::sort(all.begin(), all.end());
        return all;
    }

    void expectTheLookupRefuses() {
        const RunResult lookup = runProgram(program_, {"Meier"}, work_.string());
        EXPECT_EQ(lookup.exitCode, 1);
        EXPECT_EQ(lookup.out, "");
        EXPECT_NE(lookup.err.find(kRepairHint), std::string::npos) << lookup.err;
    }

    void startWithTheQuestion() {
        // The box wraps the question after "Jetzt".
        ASSERT_TRUE(startProgram("(?) Die Adressendatei wurde nicht ordentlich geschlossen. Jetzt"));
        const std::string asked = tmux.screen();
        EXPECT_NE(asked.find("reparieren?"), std::string::npos) << asked;
        EXPECT_NE(asked.find("Velmor"), std::string::npos) << "the box names the program\n" << asked;
        EXPECT_EQ(asked.find("Error"), std::string::npos) << asked;
        EXPECT_EQ(asked.find("Adressen-Informations-System"), std::string::npos) << "the card opened first";
    }

    std::string base_;
};

TEST_F(DirtyStore, NeinEndsWithTheRepairHintAndChangesNothing) {
    expectTheLookupRefuses();
    const auto before = files();
    startWithTheQuestion();
    tmux.sendKeys({"n"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(1)) << tmux.screen();
    const std::string last = tmux.screenShowing(kRepairHint);
    EXPECT_NE(last.find("Die Adressendatei ist beschädigt oder wurde nicht ordnungsgemäß geschlossen."),
              std::string::npos)
        << last;
    EXPECT_TRUE(files() == before) << "a file was changed, added or removed";
    expectTheLookupRefuses();
}

// The lookup on a dirty store, in a terminal and through pipes: exactly the
// hint on standard error, exit 1, nothing on standard output, and no card
// and no repair question on the screen (those are the card's alone).
TEST_F(DirtyStore, TheLookupTellsExactlyTheHintAndStartsNoCard) {
    const std::string hint =
        "Die Adressendatei ist beschädigt oder wurde nicht ordnungsgemäß geschlossen.\n"
        "Reparieren Sie sie mit: velmor-check --repair\n";
    const auto before = files();
    const RunResult piped = runProgram(program_, {"Meier"}, work_.string());
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.err, hint);

    velmor::testing::TmuxOptions options;
    options.directory = work_.string();
    ASSERT_TRUE(tmux.startShell(program_ + " Meier; echo Ende $?", options)) << tmux.error();
    std::string shown = tmux.screenShowing("Ende");
    while (!shown.empty() && shown.back() == '\n') shown.pop_back();
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << shown;
    EXPECT_EQ(shown, hint + "Ende 1") << "the screen holds only the hint";
    EXPECT_TRUE(files() == before) << "a file was changed, added or removed";
}

// A repair that cannot make its backups (every name up to .bak99 taken)
// changes nothing, says so, and the program ends as after Nein.
TEST_F(DirtyStore, ARepairThatFailsIsToldAndEndsWithTheRepairHint) {
    writeText(work_ / "adrdat.dt.bak", "");
    for (int i = 1; i <= 99; ++i) writeText(work_ / ("adrdat.dt.bak" + std::to_string(i)), "");
    const auto before = files();
    startWithTheQuestion();
    tmux.sendKeys({"j"});
    ASSERT_TRUE(tmux.waitForText("Die Adressendatei konnte nicht repariert werden (adrdat.dt).")) << tmux.screen();
    tmux.sendKeys({"Enter"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(1)) << tmux.screen();
    EXPECT_NE(tmux.screenShowing(kRepairHint).find(kRepairHint), std::string::npos) << tmux.screen();
    EXPECT_TRUE(files() == before) << "a file was changed, added or removed";
}

// Another program takes the store while the question waits (a repair of
// its own, say): Ja then changes nothing and the start ends as beside any
// other program that holds the store.
TEST_F(DirtyStore, AStoreTakenWhileTheQuestionWaitsIsLeftToItsHolder) {
    const auto before = files();
    startWithTheQuestion();
    const int held = btLockStore(base_.c_str(), true);
    ASSERT_GE(held, 0);
    tmux.sendKeys({"j"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(1)) << tmux.screen();
    const std::string last = tmux.screenShowing("benutzt");
    EXPECT_NE(last.find("Die Adressendatei wird schon von einem anderen Velmor benutzt."), std::string::npos) << last;
    btUnlockStore(held);
    EXPECT_TRUE(files() == before) << "a file was changed, added or removed";
}

TEST_F(DirtyStore, JaRepairsItWithBackupsAndOpensTheCardOverEveryFlushedAddress) {
    expectTheLookupRefuses();
    const std::string dataBefore = readText(work_ / "adrdat.dt");
    startWithTheQuestion();
    tmux.sendKeys({"j"});
    ASSERT_TRUE(tmux.waitForText("Die Adressendatei ist repariert")) << tmux.screen();
    const std::string told = tmux.screen();
    EXPECT_NE(told.find("Sicherungskopien: adrdat.dt.bak"), std::string::npos) << told;
    for (const char* backup : {"adrdat.nx0.bak", "adrdat.nx1.bak", "adrdat.nx2.bak"}) {
        EXPECT_NE(told.find(backup), std::string::npos) << told;
        EXPECT_TRUE(fs::exists(work_ / backup)) << backup;
    }
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForText(kInfoText)) << tmux.screen();
    ASSERT_TRUE(closeInfo());

    // The first address in name order is the writer's flushed one, then the
    // three that were there before.
    clickText(tmux, "|<");
    ASSERT_TRUE(velmor::testing::waitForRow(tmux, "Vorname", "Zora")) << tmux.screen();
    for (const char* vorname : {"Anna", "Bernd", "Clara"}) {
        clickText(tmux, ">");
        ASSERT_TRUE(velmor::testing::waitForRow(tmux, "Vorname", vorname)) << tmux.screen();
    }
    tmux.sendKeys({"M-d"});
    ASSERT_TRUE(tmux.waitForText("Beenden")) << tmux.screen();
    tmux.sendKeys({"b"});
    ASSERT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();

    const RunResult check = runProgram(VELMOR_CHECK_BINARY, {}, work_.string());
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("ist in Ordnung"), std::string::npos) << check.out;
    EXPECT_TRUE(readText(work_ / "adrdat.dt.bak") == dataBefore) << "the backup is not the store as it was left";
    const RunResult lookup = runProgram(program_, {"Meier"}, work_.string());
    EXPECT_EQ(lookup.exitCode, 0) << lookup.err;
    EXPECT_EQ(lookup.out, "Anna\n\nBernd\n\nClara\n\n");
    EXPECT_EQ(runProgram(program_, {"Abel"}, work_.string()).out, "Zora\n\n");
}

}  // namespace
