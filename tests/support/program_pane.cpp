/*
 * Starts a program in tmux and polls its screen, giving each step as one gtest result; the
 * fixture's methods share one session, so closeInfo comes after a start.
 */
#include "tests/support/program_pane.h"

namespace velmor::testing {

::testing::AssertionResult startShowing(TmuxSession& tmux, const std::vector<std::string>& argv,
                                        std::string_view shown, const TmuxOptions& options) {
    if (!tmux.start(argv, options)) return ::testing::AssertionFailure() << tmux.error();
    // Polls for up to 10 seconds; the message below captures the screen afresh.
    if (!tmux.waitForText(shown))
        return ::testing::AssertionFailure() << "\"" << shown << "\" is not shown:\n" << tmux.screen();
    return ::testing::AssertionSuccess();
}

}  // namespace velmor::testing

namespace testing_support {

::testing::AssertionResult ProgramInPaneTest::startProgram(std::string_view shown,
                                                           velmor::testing::TmuxOptions options) {
    // Replaces any directory the caller set, in this by-value copy only.
    options.directory = work_.string();
    return velmor::testing::startShowing(tmux, {program_}, shown, options);
}

::testing::AssertionResult ProgramInPaneTest::closeInfo() {
    tmux.sendKeys({"Enter"});
    // Absent text passes at the first poll, so INFO must already be showing before Enter is sent.
    if (!tmux.waitForTextGone(kInfoText))
        return ::testing::AssertionFailure() << "INFO is still shown:\n" << tmux.screen();
    return ::testing::AssertionSuccess();
}

}  // namespace testing_support
