// A program started in a tmux pane for an end-to-end test, and its first
// screen waited for, as one assertion.
//
//   TmuxSession tmux;
//   ASSERT_TRUE(startShowing(tmux, {viewer, "ADRESSENDB"}, "Adressen-Informations-System"));
//
//   class FirstUse : public testing_support::ProgramInPaneTest { ... };
//   ASSERT_TRUE(startCard());   // the copied velmor in work/, INFO over the card
//   ASSERT_TRUE(closeInfo());   // INFO's OK: the card waits for input
//
// - The pane is 80 x 25 unless the options say otherwise (TmuxOptions).
// - A failure names tmux's error, or the text waited for and the screen.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/tmux_session.h"

namespace velmor::testing {

// Starts argv in tmux and waits until the screen shows `shown`.
::testing::AssertionResult startShowing(TmuxSession& tmux, const std::vector<std::string>& argv,
                                        std::string_view shown, const TmuxOptions& options = TmuxOptions());

}  // namespace velmor::testing

namespace testing_support {

// The program's INFO box, which the card shows over itself at the start.
inline constexpr std::string_view kInfoText = "Version 2.0";

// The copied program (ProgramCopyTest) run in a tmux pane, in work/.
class ProgramInPaneTest : public ProgramCopyTest {
protected:
    // Starts the program in work/ and waits until the screen shows `shown`;
    // options.directory is work/.
    ::testing::AssertionResult startProgram(std::string_view shown,
                                            velmor::testing::TmuxOptions options = velmor::testing::TmuxOptions());
    // The card started, its INFO box shown.
    ::testing::AssertionResult startCard() { return startProgram(kInfoText); }
    // INFO closed with its OK (Enter): INFO is gone.
    ::testing::AssertionResult closeInfo();

    velmor::testing::TmuxSession tmux;
};

}  // namespace testing_support
