// Reading a captured tmux screen and clicking on what it shows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velmor::testing {

class TmuxSession;

// A captured tmux screen, line by line.
std::vector<std::string> linesOf(const std::string& screen);
// The first line of the screen that holds `label` (on the card: a field's
// label and the text after it), or "".
std::string rowOf(const std::string& screen, const std::string& label);
// Waits until the row of `label` shows `text`.
bool waitForRow(TmuxSession& tmux, const std::string& label, const std::string& text);
// Cells before byte offset `bytes` of a UTF-8 line.
int cellsBefore(const std::string& line, std::size_t bytes);
// Clicks the text where it stands lowest on the screen (a form's command row
// lies below everything else); a test failure when it is not shown.
void clickText(TmuxSession& tmux, const std::string& text);

}  // namespace velmor::testing
