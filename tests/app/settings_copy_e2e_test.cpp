// The settings survive a new build: a label renamed in the card of one
// program file is there in a fresh copy of the built program (no block at
// its end yet), which takes the copy of the last save from the user's
// settings file; the export then writes the label's meaning.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "book/address.h"
#include "tests/support/address_store.h"
#include "tests/support/program_pane.h"
#include "tests/support/test_support.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

class SettingsCopy : public ProgramInPaneTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
    }
};

TEST_F(SettingsCopy, ARenamedLabelOutlivesAReplacedProgramFile) {
    AddressRecord r = velmor::testing::addressRecord("Meier", "Hans");
    std::strcpy(r.matchcode, "MEIER");
    std::strcpy(r.btx, "hans@example.org");
    ASSERT_TRUE(velmor::testing::createAddressStore((work_ / "adrdat").string(), {r}));

    // "Namen umbenennen": label 9 ("BTX") becomes "E-Mail".
    ASSERT_TRUE(startCard());
    ASSERT_TRUE(closeInfo());
    tmux.sendKeys({"M-b"});
    ASSERT_TRUE(tmux.waitForText("Namen umbenennen")) << tmux.screen();
    tmux.sendKeys({"Down", "Down", "Enter"});
    ASSERT_TRUE(tmux.waitForText("Neuer Name")) << tmux.screen();
    tmux.sendKeys({"Tab", "Tab"});
    tmux.sendText("E-Mail");
    tmux.sendKeys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Enter"});
    ASSERT_TRUE(tmux.waitForTextGone("Neuer Name")) << tmux.screen();
    EXPECT_TRUE(tmux.waitForText("E-Mail")) << tmux.screen();
    tmux.sendKeys({"M-F4"});
    ASSERT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
    EXPECT_EQ(fs::file_size(userSettings_), std::uintmax_t(kSettingsBlockSize)) << "no copy of the save";

    // A new build in the program file's place, without a block.
    fs::copy_file(VELMOR_BINARY, program_, fs::copy_options::overwrite_existing);
    dropSettingsBlock();
    const std::uintmax_t bare = fs::file_size(program_);

    const RunResult exported = runProgram(program_, {"--export", "vcard"}, work_.string());
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_NE(exported.out.find("EMAIL"), std::string::npos) << exported.out;
    EXPECT_NE(exported.out.find("hans@example.org"), std::string::npos) << exported.out;
    EXPECT_EQ(exported.out.find("X-VELMOR-BTX"), std::string::npos) << exported.out;
    EXPECT_EQ(fs::file_size(program_), bare + kSettingsBlockSize) << "the copy was appended";

    ASSERT_TRUE(startCard());
    ASSERT_TRUE(closeInfo());
    EXPECT_TRUE(tmux.waitForText("E-Mail")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("BTX"), std::string::npos) << tmux.screen();
    tmux.sendKeys({"M-F4"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
}

}  // namespace
