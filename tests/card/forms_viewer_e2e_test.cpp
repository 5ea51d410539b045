// The form viewer in a real terminal: velmor-forms runs in a tmux pane of
// 80 x 25; keys go in with send-keys, the screen is read with capture-pane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/forms.h"
#include "tests/support/program_pane.h"
#include "tests/support/screen.h"
#include "tests/support/temp_dir.h"
#include "text/cp437.h"
#include "ui/resource.h"

namespace {

using velmor::testing::linesOf;
using velmor::testing::startShowing;
using velmor::testing::TmuxSession;

// Drives the viewer program from outside through tmux and judges it by what the terminal shows:
// characters, cursor and pane flags. The address card tests share a fixture that starts the form
// and hands over only once caption and menu bar are on screen. The ending tests put a shell script
// around the program instead, so that its exit status and the terminal settings can be read
// afterwards. The program handles keys in its own time, so tests wait for a visible effect before
// they compare a screen. The last tests take the expected template names from card::resources().
const std::string kViewer = VELMOR_FORMS;
const std::string kCaption = "Adressen-Informations-System";

// The first screen line that holds all words in this order, or -1.
int lineWithInOrder(const std::string& screen, const std::vector<std::string>& words) {
    const std::vector<std::string> rows = linesOf(screen);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // The search starts over on each row, so words spread over two rows do not count as a
        // match.
        std::size_t at = 0;
        bool all = true;
        for (const std::string& w : words) {
            at = rows[row].find(w, at);
            if (at == std::string::npos) {
                all = false;
                break;
            }
            // Searching on behind the whole word keeps one word from being found inside the one
            // before it. In "|< < > >|" the word "|<" ends at offset 2, so "<" is found at 3, the
            // separate button, and not at 1 inside "|<".
            at += w.size();
        }
        if (all) return int(row);
    }
    return -1;
}

// Column (in cells) of `word` on screen row `row`, or -1.
int columnOf(const std::string& screen, int row, const std::string& word) {
    const std::vector<std::string> rows = linesOf(screen);
    // The -1 of lineWithInOrder may be passed straight in and comes back as -1. The sign is tested
    // first because a negative row cast to size_t would become a huge index.
    if (row < 0 || std::size_t(row) >= rows.size()) return -1;
    const std::size_t at = rows[std::size_t(row)].find(word);
    if (at == std::string::npos) return -1;
    // find counts bytes, but a click needs cells, and an umlaut is two bytes in UTF-8: in "Löschen
    // Neu" the word "Neu" starts at byte 9 and cell 8.
    return velmor::testing::cellsBefore(rows[std::size_t(row)], at);
}

const std::vector<std::string> kMenuBar = {"Datei", "Bearbeiten", "Index", "Einstellungen", "Grafik einladen"};

class AddressCard : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so the tests may rely on a
        // form that is up. The menu bar is awaited apart from the caption, since a capture can
        // fall between two parts of the drawing.
        ASSERT_TRUE(startShowing(tmux, {kViewer, "ADRESSENDB"}, kCaption));
        ASSERT_TRUE(tmux.waitUntil([](const std::string& s) { return lineWithInOrder(s, kMenuBar) >= 0; }))
            << tmux.screen();
    }
    bool fileMenuOpen() { return tmux.screen().find("Beenden") != std::string::npos; }

    TmuxSession tmux;
};

TEST_F(AddressCard, ShowsCaptionLetterBarCommandRowAndMenuBar) {
    const std::string screen = tmux.screen();
    std::vector<std::string> letters;
    for (char c = 'A'; c <= 'Z'; ++c) letters.emplace_back(1, c);
    letters.emplace_back("*");
    EXPECT_GE(lineWithInOrder(screen, letters), 0) << "letter bar A..Z *\n" << screen;
    EXPECT_GE(lineWithInOrder(screen, {"Sichern", "Löschen", "Neu", "Suchen", "Notiz", "Foto", "Liste", "Disk",
                                       "|<", "<", ">", ">|"}),
              0)
        << "command row\n" << screen;
    const int bar = lineWithInOrder(screen, kMenuBar);
    const int caption = lineWithInOrder(screen, {kCaption});
    EXPECT_GE(bar, 0);
    EXPECT_LT(caption, bar) << "the caption stands above the menu bar\n" << screen;
    EXPECT_GE(lineWithInOrder(screen, {"Matchcode"}), 0) << screen;
    EXPECT_GE(lineWithInOrder(screen, {"Velmor 2.0  A.I.S."}), 0) << screen;
    EXPECT_EQ(screen.find('~'), std::string::npos) << "mnemonic marks are not drawn\n" << screen;
    EXPECT_EQ(screen.find("Beenden"), std::string::npos) << "no popup is open\n" << screen;
}

TEST_F(AddressCard, F10AndAnArrowOpenTheFileMenuAndEscCloses) {
    tmux.sendKeys({"F10"});
    tmux.sendKeys({"Down"});
    // "Beenden" is the sign of an open popup in these tests, since it is not on the card while the
    // menus are closed. One wait covers both keys.
    ASSERT_TRUE(tmux.waitForText("Beenden")) << tmux.screen();
    const std::string open = tmux.screen();
    EXPECT_GE(lineWithInOrder(open, {"Import"}), 0) << open;
    EXPECT_GE(lineWithInOrder(open, {"Info"}), 0) << open;
    EXPECT_GT(lineWithInOrder(open, {"Beenden"}), lineWithInOrder(open, {"Import"})) << open;

    tmux.sendKeys({"Escape"});
    ASSERT_TRUE(tmux.waitForTextGone("Beenden")) << tmux.screen();
    EXPECT_NE(tmux.screen().find(kCaption), std::string::npos);
    // Esc ends other dialogs, so the process itself is checked: tmux reports pane_dead as 1 once
    // the program in the pane has exited.
    EXPECT_EQ(tmux.format("#{pane_dead}"), "0") << "Esc in the menu does not end the form";
}

TEST_F(AddressCard, AltAndTheMnemonicOpenTheFileMenu) {
    // M-d is tmux's notation for Alt+D.
    tmux.sendKeys({"M-d"});
    ASSERT_TRUE(tmux.waitForText("Beenden")) << tmux.screen();
    tmux.sendKeys({"Escape"});
    ASSERT_TRUE(tmux.waitForTextGone("Beenden")) << tmux.screen();
}

TEST_F(AddressCard, AClickOnTheMenuBarOpensTheFileMenu) {
    const std::string screen = tmux.screen();
    const int bar = lineWithInOrder(screen, kMenuBar);
    const int column = columnOf(screen, bar, "Datei");
    ASSERT_GE(column, 0) << screen;
    // One cell into the word, so the click lands on its second letter. A bar that was not found
    // gives column -1 and has stopped the test above.
    tmux.click(column + 1, bar);
    ASSERT_TRUE(tmux.waitForText("Beenden")) << tmux.screen();
}

TEST_F(AddressCard, TheUmlautsOfLoeschenShow) {
    const std::string screen = tmux.screen();
    EXPECT_NE(screen.find("Löschen"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("L?schen"), std::string::npos) << screen;
    tmux.sendKeys({"F10"});
    tmux.sendKeys({"Down"});
    ASSERT_TRUE(tmux.waitForText("Beenden")) << tmux.screen();
    int count = 0;
    const std::string open = tmux.screen();
    for (std::size_t at = open.find("Löschen"); at != std::string::npos; at = open.find("Löschen", at + 1)) ++count;
    EXPECT_EQ(count, 2) << "the button and the menu item\n" << open;
}

TEST_F(AddressCard, TypedUmlautsReachTheFocusedFieldAndTabMovesOn) {
    const std::string before = tmux.format("#{cursor_flag} #{cursor_y}");
    // The format gives flag and row, as in "1 7"; the first character is 1 while the cursor is
    // visible.
    ASSERT_EQ(before.substr(0, 1), "1") << "the caret shows in the matchcode field";
    tmux.sendText("Müller");
    ASSERT_TRUE(tmux.waitUntil([](const std::string& s) { return lineWithInOrder(s, {"Matchcode", "Müller"}) >= 0; }))
        << tmux.screen();
    const int row = lineWithInOrder(tmux.screen(), {"Matchcode", "Müller"});
    // The row index and cursor_y both count from 0 at the top, so they compare directly.
    EXPECT_EQ(tmux.format("#{cursor_y}"), std::to_string(row));
    tmux.sendKeys({"Tab"});
    // Moving the focus need not change any text, so the condition ignores the screen it is given
    // and asks tmux for the cursor row on each try.
    ASSERT_TRUE(tmux.waitUntil([this, row](const std::string&) {
        return tmux.format("#{cursor_y}") == std::to_string(row + 1);
    })) << "Tab moves to Anrede, one row down\n" << tmux.screen();
}

// ---- ending and the terminal given back ------------------------------------------

std::string kAroundViewer(const std::string& directory) {
    // The script saves the terminal settings with stty -g, prints "vorher", runs the viewer and
    // prints its status at once, before another command replaces $?. "tty-wie-vorher" appears only
    // if the settings afterwards are byte for byte the saved ones. The closing sleep keeps the
    // pane alive so that the screen can still be read. Paths stand in single quotes and so must
    // not contain one.
    return "stty -g >'" + directory + "/before'; echo vorher; '" + kViewer +
           "' ADRESSENDB; echo \"status=$?\"; stty -g | cmp -s - '" + directory +
           "/before' && echo tty-wie-vorher; exec sleep 60";
}

TEST(ViewerEnd, BeendenEndsTheViewerAndTheScreenIsRestored) {
    // Declared before the session and so destroyed after it, because the shell in the pane keeps
    // its saved settings in this directory.
    const velmor::testing::TempDir dir("e2e");
    TmuxSession tmux;
    ASSERT_TRUE(tmux.startShell(kAroundViewer(dir.str()))) << tmux.error();
    ASSERT_TRUE(tmux.waitForText(kCaption)) << tmux.screen();
    tmux.sendKeys({"F10"});
    tmux.sendKeys({"Down"});
    ASSERT_TRUE(tmux.waitForText("Beenden")) << tmux.screen();
    tmux.sendKeys({"b"});   // the mnemonic of "~Beenden"
    ASSERT_TRUE(tmux.waitForText("status=")) << tmux.screen();
    // The settings are compared only after the status line is printed, so this text needs a wait
    // of its own.
    ASSERT_TRUE(tmux.waitForText("tty-wie-vorher", std::chrono::seconds(5))) << tmux.screen();
    const std::string screen = tmux.screen();
    EXPECT_NE(screen.find("status=0"), std::string::npos) << screen;
    // rfind with position 0 tests for a prefix: the line printed before the viewer started must be
    // at the top again, as it is when the terminal returns from the alternate screen.
    EXPECT_EQ(screen.rfind("vorher", 0), 0u) << screen;
    EXPECT_EQ(screen.find(kCaption), std::string::npos) << screen;
    // In this order: alternate screen left, both mouse modes off, cursor visible.
    EXPECT_EQ(tmux.format("#{alternate_on} #{mouse_sgr_flag} #{mouse_standard_flag} #{cursor_flag}"), "0 0 0 1");
    tmux.kill();
}

// A terminal smaller than 80 x 25 gets a clear notice instead of the form,
// until it is large enough.
TEST(ViewerEnd, ATerminalSmallerThan80x25GetsANoticeUntilItGrows) {
    // One row short, one column short, and short in both directions; the first two pin the limit
    // exactly.
    const int sizes[][2] = {{80, 24}, {79, 25}, {60, 20}};
    for (const auto& size : sizes) {
        TmuxSession tmux;
        TmuxSession::Options options;
        options.width = size[0];
        options.height = size[1];
        const std::string expected = "zu klein: " + std::to_string(size[0]) + " x " + std::to_string(size[1]);
        ASSERT_TRUE(startShowing(tmux, {kViewer, "ADRESSENDB"}, expected, options));
        // No size in the table is 80 x 25, so this text can only be the required size, not the
        // current one.
        EXPECT_NE(tmux.screen().find("80 x 25"), std::string::npos) << tmux.screen();
        EXPECT_EQ(tmux.screen().find(kCaption), std::string::npos) << tmux.screen();
        // The same process must now draw the form; nothing is started again.
        ASSERT_TRUE(tmux.resize(80, 25));
        EXPECT_TRUE(tmux.waitForText(kCaption)) << size[0] << "x" << size[1] << "\n" << tmux.screen();
    }
}

// ---- every template ---------------------------------------------------------------

// A text the template shows: its caption, else its first control text.
std::string visibleText(const ui::DialogTemplate& t) {
    if (t.caption != nullptr && *t.caption != '\0') return cp437::toUtf8(t.caption);
    for (int i = 0; i < t.controlCount; ++i) {
        std::string text = t.controls[i].text;
        std::string plain;
        // The mnemonic marks are taken out because the screen does not show them: "~Beenden" is
        // awaited as "Beenden".
        for (char c : text)
            if (c != '&' && c != '~') plain += c;
        // Counted before the conversion, while a character is still one CP437 byte. "OK" is passed
        // over as too short to identify a dialog, "Neu" is taken.
        if (plain.size() >= 3) return cp437::toUtf8(plain);
    }
    return "";
}

TEST(EveryTemplate, OpensIn80x25AndEscEndsIt) {
    for (int i = 0; i < card::resources().dialogCount; ++i) {
        const ui::DialogTemplate& t = *card::resources().dialogs[i];
        const std::string text = visibleText(t);
        ASSERT_FALSE(text.empty()) << t.name;
        TmuxSession tmux;
        ASSERT_TRUE(startShowing(tmux, {kViewer, t.name}, text)) << t.name;
        // A template name is a single line, so a match can only be row 0. This tests whether the
        // name contains the word in upper or in lower case.
        if (lineWithInOrder(cp437::toUtf8(t.name), {"ADRESSENDB"}) == 0 || lineWithInOrder(t.name, {"adressendb"}) == 0)
            continue;   // the modeless address card ends with "~Beenden", tested above
        tmux.sendKeys({"Escape"});
        EXPECT_EQ(tmux.waitForExit(), 0) << t.name << "\n" << tmux.screen();
    }
}

TEST(ViewerCommandLine, ListsTheTemplatesAndRefusesUnknownNames) {
    TmuxSession tmux;
    // The commands are joined with semicolons, so a refused run does not stop the next. The shell
    // ends with the status of the last echo, which is why 0 is expected below although two runs
    // fail.
    ASSERT_TRUE(tmux.startShell("'" + kViewer + "' --list; echo \"status=$?\"; '" + kViewer +
                                "' KEINEVORLAGE; echo \"status=$?\"; '" + kViewer + "'; echo \"status=$?\""))
        << tmux.error();
    ASSERT_EQ(tmux.waitForExit(), 0);
    // Three runs, three status lines; the last comes last.
    const std::string screen = tmux.screenWhen([](const std::string& s) {
        int lines = 0;
        for (std::size_t at = s.find("status="); at != std::string::npos; at = s.find("status=", at + 1)) ++lines;
        return lines == 3;
    });
    for (int i = 0; i < card::resources().dialogCount; ++i)
        EXPECT_NE(screen.find(card::resources().dialogs[i]->name), std::string::npos) << card::resources().dialogs[i]->name;
    EXPECT_NE(screen.find(kCaption), std::string::npos) << screen;
    EXPECT_GE(lineWithInOrder(screen, {"status=0"}), 0) << screen;
    EXPECT_GE(lineWithInOrder(screen, {"KEINEVORLAGE"}), 0) << screen;
    int refusals = 0;
    for (std::size_t at = screen.find("status=2"); at != std::string::npos; at = screen.find("status=2", at + 1))
        ++refusals;
    // The unknown name and the call without an argument each end with 2; --list ends with 0.
    EXPECT_EQ(refusals, 2) << screen;
}

}  // namespace
