/*
 * Searches captured screens as UTF-8 text by byte offset and turns a hit into the 0-based cell and
 * row that a click needs.
 */
#include "tests/support/screen.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/tmux_session.h"

namespace velmor::testing {

std::vector<std::string> linesOf(const std::string& screen) {
    std::vector<std::string> lines;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string rowOf(const std::string& screen, const std::string& label) {
    for (const std::string& line : linesOf(screen))
        if (line.find(label) != std::string::npos) return line;
    return "";
}

bool waitForRow(TmuxSession& tmux, const std::string& label, const std::string& text) {
    // The row is looked up afresh in each polled screen, so it may appear late or move meanwhile.
    return tmux.waitUntil([&](const std::string& screen) { return rowOf(screen, label).find(text) != std::string::npos; });
}

int cellsBefore(const std::string& line, std::size_t bytes) {
    int n = 0;
    // Continuation bytes (10xxxxxx) add nothing, so each code point counts as one cell: in "Köln",
    // byte offset 3 gives 2.
    for (std::size_t i = 0; i < bytes && i < line.size(); ++i) n += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    return n;
}

void clickText(TmuxSession& tmux, const std::string& text) {
    const std::vector<std::string> lines = linesOf(tmux.screen());
    for (int y = int(lines.size()) - 1; y >= 0; --y) {
        // Within a row the leftmost occurrence wins, and the click lands on its first cell.
        const std::size_t at = lines[std::size_t(y)].find(text);
        if (at == std::string::npos) continue;
        tmux.click(cellsBefore(lines[std::size_t(y)], at), y);
        return;
    }
    ADD_FAILURE() << "\"" << text << "\" is not on the screen:\n" << tmux.screen();
}

}  // namespace velmor::testing
