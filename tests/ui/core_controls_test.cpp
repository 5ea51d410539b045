// The controls: edits, buttons, check boxes, radio buttons, list boxes and
// combo boxes, driven by keys and clicks through the memory backend.
#include <cstring>
#include <string>
#include <vector>

#include "tests/ui/core_fixture.h"
#include "text/cp437.h"

namespace {

using coretest::Recorder;
using coretest::recordingProc;
using ui::Key;

// Opens dialogs by template name, queues keys and clicks on the scripted screen, and lets run()
// work them off before a test looks at texts, focus, cells or recorded notifications. Messages
// sent directly, such as CB_ADDSTRING, act at once, while queued input waits for run(), so the
// order of the two matters. The dialogs share recordingProc, which reaches the current test's
// recorder through a global pointer. Field texts are CP437 bytes, whereas typed text and screen
// searches are written in UTF-8.
class Controls : public coretest::WindowSystemTest {
protected:
    void SetUp() override {
        WindowSystemTest::SetUp();
        recorder.endOnCommands = false;
        coretest::gRecorder = &recorder;
    }
    void TearDown() override {
        // The dialogs go first, while the recorder is still in place and the window system still
        // runs, because destroying a window can send messages to its procedure.
        for (HWND d : dialogs) DestroyWindow(d);
        coretest::gRecorder = nullptr;
        WindowSystemTest::TearDown();
    }
    // Creates a modeless dialog, so the call returns at once and the test drives it. A failure is
    // reported with EXPECT because ASSERT cannot be used in a function that returns a value.
    HWND open(const char* name) {
        HWND d = CreateDialog(nullptr, name, nullptr, recordingProc);
        EXPECT_NE(d, nullptr) << name;
        dialogs.push_back(d);
        return d;
    }
    // Reads at most 511 characters, as the buffer also holds the closing NUL.
    std::string text(HWND d, int id) {
        char buffer[512];
        GetDlgItemText(d, id, buffer, int(sizeof buffer));
        return buffer;
    }
    // Works off everything queued so far. A failed ASSERT leaves only this helper, not the test
    // that called it.
    void run() { ASSERT_TRUE(ui::processScriptedInput()); }
    // Screen cell of control `id` of the active dialog at (dx, dy).
    void cellOf(int id, int dx, int dy, int& x, int& y) { ASSERT_TRUE(ui::controlDisplayCell(id, dx, dy, x, y)); }

    Recorder recorder;
    std::vector<HWND> dialogs;
};

// ---- edits ---------------------------------------------------------------------

TEST_F(Controls, EditKeysMoveTheCaretAndChangeTheText) {
    // "abcd" with two Lefts puts the caret after b; Backspace gives "acd" and X gives "aXcd". Home
    // and Delete take the a, and End appends the "!".
    HWND card = open("ADRESSENDB");
    SetFocus(GetDlgItem(card, 200));
    screen.type("abcd").keys({Key::Left, Key::Left, Key::Backspace}).type("X");
    screen.keys({Key::Home, Key::Delete, Key::End}).type("!");
    run();
    EXPECT_EQ(text(card, 200), "Xcd!");
    EXPECT_TRUE(recorder.has(200, EN_CHANGE));
    screen.type("Müß");
    run();
    EXPECT_EQ(text(card, 200), std::string("Xcd!M") + "\x81\xE1");
    int x = 0, y = 0;
    cellOf(200, 0, 0, x, y);
    EXPECT_EQ(screen.cursorY(), y) << "the cursor stands in the focused field";
    // "Xcd!Müß" is seven characters and takes seven cells, one for each CP437 byte, so the caret
    // stands seven cells right of the field's start.
    EXPECT_EQ(screen.cursorX(), x + 7);
    EXPECT_NE(screen.line(y).find("Xcd!Müß"), std::string::npos) << screen.line(y);
}

TEST_F(Controls, TheFocusByKeyboardSelectsTheTextSoThatTypingReplacesIt) {
    HWND card = open("ADRESSENDB");
    SetDlgItemText(card, 200, "Alt");
    SetDlgItemText(card, 201, "Anna");
    SetFocus(GetDlgItem(card, 216));
    // Tab enters 200 with "Alt" selected, so "Neu" replaces it. The second Tab selects "Anna" in
    // 201, but End drops the selection and "lena" is appended.
    screen.key(Key::Tab).type("Neu").key(Key::Tab).key(Key::End).type("lena");
    run();
    EXPECT_EQ(text(card, 200), "Neu");
    EXPECT_EQ(text(card, 201), "Annalena") << "a cursor key ends the selection";
    SetDlgItemText(card, 204, "Weg");
    // Cell 1 is the second cell of the field, so the caret lands between W and e.
    screen.clickControl(204, 1).type("X");
    run();
    EXPECT_EQ(text(card, 204), "WXeg") << "a click places the caret";
    SetFocus(GetDlgItem(card, 205));
    // The text is set after the focus has moved, and Backspace must still find the whole of it
    // selected.
    SetDlgItemText(card, 205, "12345");
    screen.key(Key::Backspace);
    run();
    EXPECT_EQ(text(card, 205), "") << "Backspace removes the selected text";
}

TEST_F(Controls, EmLimitTextRefusesMoreTyping) {
    HWND card = open("ADRESSENDB");
    SendDlgItemMessage(card, 204, EM_LIMITTEXT, 5, 0);
    SetFocus(GetDlgItem(card, 204));
    screen.type("Hauptstrasse");
    run();
    EXPECT_EQ(text(card, 204), "Haupt");
    // Deleting H leaves four characters under the limit of five: X fits and Y is refused.
    screen.keys({Key::Home, Key::Delete}).type("XY");
    run();
    EXPECT_EQ(text(card, 204), "Xaupt") << "a freed place takes one character again";
    SetDlgItemText(card, 204, "Lange Strasse 12");
    EXPECT_EQ(text(card, 204), "Lange Strasse 12") << "the program's own text is not cut";
}

TEST_F(Controls, EditsScrollSidewaysOnlyWithAutoHScroll) {
    HWND card = open("ADRESSENDB");
    const std::string longText = "Abcdefghijklmnopqrstuvwxyz0123456789";
    SetFocus(GetDlgItem(card, 200));   // scrolls
    screen.type(longText);
    run();
    EXPECT_EQ(text(card, 200), longText);
    int x = 0, y = 0;
    cellOf(200, 0, 0, x, y);
    EXPECT_EQ(screen.line(y).find("Abcdef"), std::string::npos) << "the start has scrolled out";
    EXPECT_NE(screen.line(y).find("0123456789"), std::string::npos) << screen.line(y);
    EXPECT_EQ(screen.cursorY(), y);
    // A limit of 40 lies above the 36 characters typed, so only the width of the field can stop
    // the text.
    SendDlgItemMessage(card, 202, EM_LIMITTEXT, 40, 0);
    SetFocus(GetDlgItem(card, 202));   // no ES_AUTOHSCROLL: the text stops at the width
    screen.type(longText);
    run();
    // The exact width is left open. What counts is that the text stops early and is an unbroken
    // beginning of what was typed, with no later character slipping in.
    const std::size_t width = text(card, 202).size();
    EXPECT_GE(width, 10u);
    EXPECT_LT(width, longText.size());
    EXPECT_EQ(text(card, 202), longText.substr(0, width));
}

// A line break in a one-line field (an imported street) shows as blanks,
// never as the DOS glyphs of CR and LF; the text keeps its bytes, so the
// card sees no change.
TEST_F(Controls, ALineBreakInAOneLineFieldShowsAsBlanks) {
    HWND card = open("ADRESSENDB");
    SetDlgItemText(card, 204, "Hinterhaus\r\nHof 3");
    SetDlgItemText(card, 206, "Ulm\nMitte");
    screen.key(Key::Tab);
    run();
    EXPECT_EQ(text(card, 204), "Hinterhaus\r\nHof 3");
    EXPECT_EQ(text(card, 206), "Ulm\nMitte");
    int x = 0, y = 0;
    cellOf(204, 0, 0, x, y);
    // CR and LF each become one blank, so the pair shows as two and the lone LF in 206 as one.
    EXPECT_NE(screen.line(y).find("Hinterhaus  Hof 3"), std::string::npos) << screen.line(y);
    cellOf(206, 0, 0, x, y);
    EXPECT_NE(screen.line(y).find("Ulm Mitte"), std::string::npos) << screen.line(y);
    // These are the glyphs CP437 has for bytes 0x0D and 0x0A.
    EXPECT_FALSE(screen.contains("♪")) << screen.text();
    EXPECT_FALSE(screen.contains("◙")) << screen.text();
}

TEST_F(Controls, MultiLineEditBreaksLinesWithCrLfAndScrollsDown) {
    HWND note = open("NOTIZ");
    EXPECT_EQ(focusId(), 101);
    screen.type("erste\nzweite");
    run();
    EXPECT_EQ(text(note, 101), "erste\r\nzweite");
    // Up and End reach the end of "erste" for the "!". Down and Home then go to the start of
    // "zweite", where one Backspace must take both CR and LF.
    screen.key(Key::Up).key(Key::End).type("!").key(Key::Down).key(Key::Home).key(Key::Backspace);
    run();
    EXPECT_EQ(text(note, 101), "erste!zweite") << "Backspace at a line start removes the whole break";
    for (int i = 1; i <= 12; ++i) screen.type("\nZeile " + std::to_string(i));
    run();
    EXPECT_TRUE(screen.contains("Zeile 12"));
    EXPECT_FALSE(screen.contains("erste!zweite")) << "the first line scrolled out";
    screen.key(Key::Tab);
    run();
    EXPECT_EQ(focusId(), IDOK) << "Tab leaves the note";
    SendDlgItemMessage(note, 101, EM_LIMITTEXT, 5, 0);
    SetDlgItemText(note, 101, "");
    SetFocus(GetDlgItem(note, 101));
    // The limit of five is used up by "ab", CR, LF and "c"; d, e and f are refused.
    screen.type("ab\ncdef");
    run();
    EXPECT_EQ(text(note, 101), "ab\r\nc") << "the line break counts two characters";
}

TEST_F(Controls, MultiLineEditWrapsLongTextAtBlanks) {
    HWND note = open("NOTIZ");
    std::string words;
    // Twenty words with a blank after each make 130 characters: ten of six and ten of seven.
    for (int i = 0; i < 20; ++i) words += "Wort" + std::to_string(i) + " ";
    screen.type(words);
    run();
    EXPECT_EQ(text(note, 101), words) << "wrapping puts no break into the text";
    int x = 0, y0 = 0, y19 = 0;
    // The blank in the search text keeps "Wort1 " from matching "Wort10 "; the same holds for the
    // loop below.
    ASSERT_TRUE(screen.find("Wort0 ", x, y0));
    ASSERT_TRUE(screen.find("Wort19 ", x, y19));
    EXPECT_GE(y19, y0 + 2) << "the text takes three rows";
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(screen.contains("Wort" + std::to_string(i) + " ")) << "no word is split\n" << screen.text();
}

// ---- buttons --------------------------------------------------------------------

TEST_F(Controls, CheckBoxesToggleWithSpaceAndClicks) {
    HWND d = open("KOPIEREN");
    EXPECT_EQ(focusId(), 99);
    screen.type(" ");
    run();
    EXPECT_EQ(IsDlgButtonChecked(d, 99), 1u);
    EXPECT_TRUE(recorder.has(99, BN_CLICKED));
    EXPECT_TRUE(screen.contains("[X] Matchcode"));
    // Cell 5 lies behind the four cells of "[X] ", so a click on the label toggles the box as
    // well. The click on 99 clears the check that the space bar set.
    screen.clickControl(114, 5, 0).clickControl(99);
    run();
    EXPECT_EQ(IsDlgButtonChecked(d, 114), 1u);
    EXPECT_EQ(IsDlgButtonChecked(d, 99), 0u);
    EXPECT_EQ(focusId(), 99) << "a click focuses the box";
    CheckDlgButton(d, 115, 1);
    EXPECT_EQ(IsDlgButtonChecked(d, 115), 1u);
    EXPECT_FALSE(recorder.has(115, BN_CLICKED)) << "the program's own check sends nothing";
    CheckDlgButton(d, 115, 0);
    EXPECT_EQ(IsDlgButtonChecked(d, 115), 0u);
}

TEST_F(Controls, PushButtonsSendBnClickedOnSpaceEnterAndClick) {
    HWND card = open("ADRESSENDB");
    SetFocus(GetDlgItem(card, 257));
    screen.type(" ").key(Key::Enter).clickControl(261).clickControl(248);
    // The click on 248 is already queued, but it is only worked off in run(), when the button is
    // disabled.
    EnableWindow(GetDlgItem(card, 248), FALSE);
    run();
    int suchen = 0;
    // Each comparison adds 0 or 1. Space and Enter must each have sent one click.
    for (const Recorder::Command& c : recorder.commands) suchen += c.id == 257 && c.code == BN_CLICKED;
    EXPECT_EQ(suchen, 2);
    EXPECT_TRUE(recorder.has(261, BN_CLICKED));
    EXPECT_FALSE(recorder.has(248, BN_CLICKED)) << "a disabled button takes no click";
    EXPECT_EQ(focusId(), 261);
}

// A plain radio button reports the click and leaves its mark alone; the dialog is expected to
// answer with CheckRadioButton. After Space on 199 and a click on 200, the mark therefore still
// stands at 203.
TEST_F(Controls, PlainRadioButtonsAreCheckedOnlyByTheProgram) {
    HWND d = open("IMPORT");
    CheckRadioButton(d, 199, 216, 203);
    for (int id = 199; id <= 215; ++id) EXPECT_EQ(IsDlgButtonChecked(d, id), id == 203 ? 1u : 0u) << id;
    EXPECT_TRUE(recorder.commands.empty()) << "CheckRadioButton sends no notification";
    SetFocus(GetDlgItem(d, 199));
    screen.type(" ").clickControl(200);
    run();
    EXPECT_TRUE(recorder.has(199, BN_CLICKED));
    EXPECT_TRUE(recorder.has(200, BN_CLICKED));
    EXPECT_EQ(IsDlgButtonChecked(d, 199), 0u);
    EXPECT_EQ(IsDlgButtonChecked(d, 200), 0u);
    EXPECT_EQ(IsDlgButtonChecked(d, 203), 1u);
    // A known label lets the screen check below find the mark and its text together.
    SetDlgItemText(d, 203, "Strasse");
    screen.key(Key::Down);   // each radio button is a group of its own: arrows stay
    run();
    EXPECT_EQ(focusId(), 200);
    EXPECT_TRUE(screen.contains("(•) Strasse"));
}

TEST_F(Controls, AutomaticRadioButtonsFormAGroupForTheArrowKeys) {
    HWND d = open("INFO");
    // Each button checks itself and clears the others of its group. For a child window the menu
    // argument carries the control id.
    const DWORD radio = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON;
    CreateWindow("button", "Eins", radio | WS_GROUP | WS_TABSTOP, 2, 5, 12, 1, d, reinterpret_cast<HMENU>(901),
                 nullptr, nullptr);
    CreateWindow("button", "Zwei", radio, 2, 6, 12, 1, d, reinterpret_cast<HMENU>(902), nullptr, nullptr);
    CreateWindow("BUTTON", "Drei", radio, 2, 7, 12, 1, d, reinterpret_cast<HMENU>(903), nullptr, nullptr);
    // WS_GROUP on the first button opens the group, and WS_GROUP on this static closes it, so the
    // arrow keys wrap round among the three buttons.
    CreateWindow("static", "Ende", WS_CHILD | WS_VISIBLE | WS_GROUP, 2, 8, 12, 1, d, nullptr, nullptr, nullptr);
    SetFocus(GetDlgItem(d, 901));
    std::vector<int> path;
    // The focus is noted after each key. From 901, Down goes to 902 and 903 and wraps to 901; Up
    // then wraps back to 903.
    for (Key k : {Key::Down, Key::Down, Key::Down, Key::Up}) screen.key(k).then([&] { path.push_back(focusId()); });
    run();
    EXPECT_EQ(path, (std::vector<int>{902, 903, 901, 903}));
    // Moving with an arrow key also checks the button it reaches, without Space.
    EXPECT_EQ(IsDlgButtonChecked(d, 903), 1u);
    EXPECT_EQ(IsDlgButtonChecked(d, 901), 0u);
    EXPECT_EQ(IsDlgButtonChecked(d, 902), 0u);
    screen.clickControl(902);
    run();
    EXPECT_EQ(IsDlgButtonChecked(d, 902), 1u);
    EXPECT_EQ(IsDlgButtonChecked(d, 903), 0u);
    EXPECT_TRUE(recorder.has(902, BN_CLICKED));
}

// ---- combo boxes ----------------------------------------------------------------------

std::vector<std::string> comboLines(HWND d, int id) {
    std::vector<std::string> out;
    const int n = int(SendDlgItemMessage(d, id, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        const int length = int(SendDlgItemMessage(d, id, CB_GETLBTEXTLEN, WPARAM(i), 0));
        // CB_GETLBTEXTLEN does not count the closing NUL that CB_GETLBTEXT writes, so the buffer
        // gets one byte more and is cut back afterwards.
        std::string line(std::size_t(length) + 1, '\0');
        SendDlgItemMessage(d, id, CB_GETLBTEXT, WPARAM(i), LPARAM(line.data()));
        line.resize(std::size_t(length));
        out.push_back(line);
    }
    return out;
}

TEST_F(Controls, CbAddStringSortsWhenTheTemplateSaysSo) {
    HWND card = open("ADRESSENDB");
    for (const char* s : {"Zeta", "alpha", "Beta", "beta2", "Mitte"}) SendDlgItemMessage(card, 199, CB_ADDSTRING, 0, LPARAM(s));
    // Case is ignored when sorting; by byte value "Beta", "Mitte" and "Zeta" would come before
    // "alpha".
    EXPECT_EQ(comboLines(card, 199), (std::vector<std::string>{"alpha", "Beta", "beta2", "Mitte", "Zeta"}));
    for (const char* s : {"Herrn", "Frau", "Firma", "An", "z.Hd."}) SendDlgItemMessage(card, 216, CB_ADDSTRING, 0, LPARAM(s));
    EXPECT_EQ(comboLines(card, 216), (std::vector<std::string>{"Herrn", "Frau", "Firma", "An", "z.Hd."}));
    // "Neu" goes between "Mitte" at index 3 and "Zeta", which moves to 5.
    EXPECT_EQ(SendDlgItemMessage(card, 199, CB_ADDSTRING, 0, LPARAM("Neu")), 4) << "the index where it went";
    // An index past the end must be refused before the buffer is touched, since it is null here.
    EXPECT_EQ(SendDlgItemMessage(card, 199, CB_GETLBTEXT, 99, LPARAM(nullptr)), CB_ERR);
    SendDlgItemMessage(card, 199, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendDlgItemMessage(card, 199, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendDlgItemMessage(card, 199, CB_GETCURSEL, 0, 0), CB_ERR);
}

TEST_F(Controls, DropDownComboOpensWithAltDownF4AndTheArrow) {
    HWND card = open("ADRESSENDB");
    for (const char* s : {"Herrn", "Frau", "Firma", "An", "z.Hd."}) SendDlgItemMessage(card, 216, CB_ADDSTRING, 0, LPARAM(s));
    SetFocus(GetDlgItem(card, 216));
    bool listShown = false;
    // The callback runs between the keys, while the list is open. "z.Hd." serves as the sign of an
    // open list because the field itself does not show it. Two Downs end on index 2, "Firma", so
    // the walk starts at index 0.
    screen.key(Key::Down, ui::kAlt).then([&] { listShown = screen.contains("z.Hd."); }).keys({Key::Down, Key::Down, Key::Enter});
    run();
    EXPECT_TRUE(listShown);
    EXPECT_FALSE(screen.contains("z.Hd.")) << "closed again";
    EXPECT_EQ(text(card, 216), "Firma");
    EXPECT_EQ(SendDlgItemMessage(card, 216, CB_GETCURSEL, 0, 0), 2);
    EXPECT_TRUE(recorder.has(216, CBN_SELCHANGE));
    screen.key(Key::F4).key(Key::Down).key(Key::Escape);
    run();
    EXPECT_EQ(text(card, 216), "Firma") << "Esc closes without change";
    int ax = 0, ay = 0;
    // A dx of -1 counts from the right end of the control, where the arrow is.
    cellOf(216, -1, 0, ax, ay);
    // The list starts in the row below the field, so its fifth line is at ay + 5.
    screen.click(ax, ay).then([&] { EXPECT_TRUE(screen.contains("z.Hd.")); }).click(ax - 3, ay + 5);
    run();
    EXPECT_EQ(text(card, 216), "z.Hd.") << "a click on the fifth line takes it";
    SetDlgItemText(card, 216, "");
    screen.type("Dr. med.");
    run();
    EXPECT_EQ(text(card, 216), "Dr. med.") << "the box is editable";
    EXPECT_TRUE(recorder.has(216, CBN_EDITCHANGE));
    // Typing "Dr. med." left "z.Hd.", index 4, as the line to step from, so Up takes index 3.
    screen.key(Key::Up);
    run();
    EXPECT_EQ(text(card, 216), "An") << "Up steps to the line before the selected one";
}

// The open list has a frame on its sides and below, and a shadow, so its
// lines do not read as the fields it covers.
TEST_F(Controls, AnOpenDropDownListIsFramedAndCastsAShadow) {
    HWND card = open("ADRESSENDB");
    for (const char* s : {"Herrn", "Frau", "Firma", "An", "z.Hd."}) SendDlgItemMessage(card, 216, CB_ADDSTRING, 0, LPARAM(s));
    SetFocus(GetDlgItem(card, 216));
    int left = 0, top = 0, right = 0, unused = 0;
    cellOf(216, 0, 0, left, top);
    cellOf(216, -1, 0, right, unused);
    // Shows that the callback ran at all; without it, the checks inside could be skipped
    // unnoticed.
    bool checked = false;
    screen.key(Key::Down, ui::kAlt).then([&] {
        checked = true;
        EXPECT_EQ(SendDlgItemMessage(card, 216, CB_GETDROPPEDSTATE, 0, 0), TRUE);
        // Five entries fill rows top + 1 to top + 5. The frame stands one cell outside the field's
        // width: 0xB3 is │ in CP437, and the row below has └, ─ and ┘.
        for (int y = top + 1; y <= top + 5; ++y) {
            EXPECT_EQ(screen.cell(left - 1, y).ch, 0xB3) << "left side, row " << y << "\n" << screen.text();
            EXPECT_EQ(screen.cell(right + 1, y).ch, 0xB3) << "right side, row " << y;
        }
        EXPECT_EQ(screen.cell(left - 1, top + 6).ch, 0xC0) << screen.text();
        EXPECT_EQ(screen.cell(left + 3, top + 6).ch, 0xC4);
        EXPECT_EQ(screen.cell(right + 1, top + 6).ch, 0xD9);
        // The shadow, black ground, beside and below it.
        EXPECT_EQ(screen.cell(right + 2, top + 3).bg, 0) << "beside";
        EXPECT_EQ(screen.cell(left + 3, top + 7).bg, 0) << "below";
    });
    // Queued behind the callback, so the list closes only after the checks.
    screen.key(Key::Escape);
    run();
    EXPECT_TRUE(checked);
    EXPECT_EQ(SendDlgItemMessage(card, 216, CB_GETDROPPEDSTATE, 0, 0), FALSE);
    EXPECT_NE(screen.cell(left - 1, top + 6).ch, 0xC0) << "gone with the list";
}

TEST_F(Controls, DropDownListKeepsASelection) {
    HWND d = open("STEUERDATEI");
    for (int id : {399, 400, 401, 402}) {
        for (const char* s : {"gleich", "kleiner", "größer"_cp}) SendDlgItemMessage(d, id, CB_ADDSTRING, 0, LPARAM(s));
        SendDlgItemMessage(d, id, CB_SETCURSEL, 0, 0);
    }
    EXPECT_EQ(text(d, 399), "gleich");
    SetFocus(GetDlgItem(d, 399));
    // On a closed list, Down changes the selection at once, from 0 to 1.
    screen.key(Key::Down);
    run();
    EXPECT_EQ(SendDlgItemMessage(d, 399, CB_GETCURSEL, 0, 0), 1);
    // The search starts behind the selected line: from "kleiner" at 1 it finds "größer" at 2. A
    // search from the top would stop at "gleich", index 0.
    screen.type("g");
    run();
    EXPECT_EQ(SendDlgItemMessage(d, 399, CB_GETCURSEL, 0, 0), 2) << "the next line beginning with g";
    EXPECT_TRUE(screen.contains("größer"));
    screen.type("x");
    run();
    EXPECT_EQ(SendDlgItemMessage(d, 399, CB_GETCURSEL, 0, 0), 2) << "a drop-down list takes no typing";
    EXPECT_EQ(SendDlgItemMessage(d, 400, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(SendDlgItemMessage(d, 400, CB_SETCURSEL, 7, 0), CB_ERR);
}

// ---- list boxes -------------------------------------------------------------------------

TEST_F(Controls, ListBoxTabStopsSetTheColumns) {
    HWND d = open("LISTE");
    // Tab stops are in dialog units, four to a column, so these are columns 30, 32, 35 and 38
    // after whole-number division.
    const int stops[] = {120, 130, 140, 155};
    SendDlgItemMessage(d, 101, LB_SETTABSTOPS, 4, LPARAM(stops));
    SendDlgItemMessage(d, 101, LB_ADDSTRING, 0, LPARAM("Meier\tAnna\tBahnhofstr. 7\t80331"));
    SendDlgItemMessage(d, 101, LB_ADDSTRING, 0, LPARAM("Schulze-Wendt\t\tWeg\t1"));
    run();
    int x0 = 0, y0 = 0;
    cellOf(101, 1, 1, x0, y0);   // inside the frame
    int x = 0, y = 0;
    ASSERT_TRUE(screen.find("Meier", x, y));
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
    ASSERT_TRUE(screen.find("Anna", x, y));
    EXPECT_EQ(x, x0 + 120 / 4);
    ASSERT_TRUE(screen.find("Bahnhofstr.", x, y));
    // "Anna" covers columns 30 to 33, so the stop at 32 is already passed and the tab goes on to
    // 35.
    EXPECT_EQ(x, x0 + 140 / 4);
    ASSERT_TRUE(screen.find("Weg", x, y));
    // The first tab goes to column 30 and the second to 32, so empty fields use up a stop.
    EXPECT_EQ(x, x0 + 130 / 4) << "an empty field: two tabs in a row";
    EXPECT_EQ(y, y0 + 1);
    // "Bahnhofstr. 7" ends at column 48, past the last stop (38): the tab goes
    // on by the last distance between stops (3), to column 50.
    ASSERT_TRUE(screen.find("80331", x, y));
    EXPECT_EQ(x, x0 + 50);
    char line[64];
    // The length returned counts each tab as one character and leaves out the closing NUL.
    EXPECT_EQ(SendDlgItemMessage(d, 101, LB_GETTEXT, 1, LPARAM(line)), 20);
    EXPECT_STREQ(line, "Schulze-Wendt\t\tWeg\t1");
    EXPECT_EQ(SendDlgItemMessage(d, 101, LB_GETTEXTLEN, 0, 0), 30);
    EXPECT_EQ(SendDlgItemMessage(d, 101, LB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(SendDlgItemMessage(d, 101, LB_GETTEXT, 5, LPARAM(line)), LB_ERR);
}

TEST_F(Controls, ListBoxSelectsWithArrowsAndReportsDoubleClickAndEnter) {
    HWND d = open("LISTE");
    for (int i = 0; i < 30; ++i) {
        const std::string s = "Zeile " + std::to_string(i);
        SendDlgItemMessage(d, 101, LB_ADDSTRING, 0, LPARAM(s.c_str()));
    }
    EXPECT_EQ(SendDlgItemMessage(d, 101, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(focusId(), 275);
    screen.key(Key::Up);   // from "Zurück" into the list: same group
    run();
    EXPECT_EQ(focusId(), 101);
    screen.key(Key::Enter);
    run();
    // Exactly one command: the key into the list and the Enter must not also report a selection.
    EXPECT_EQ(recorder.commands.size(), 1u);
    EXPECT_TRUE(recorder.has(IDOK, BN_CLICKED)) << "Enter without a selection goes to the dialog";
    for (int i = 0; i < 25; ++i) screen.key(Key::Down);
    screen.key(Key::Enter);
    run();
    EXPECT_EQ(SendDlgItemMessage(d, 101, LB_GETCURSEL, 0, 0), 24);
    EXPECT_TRUE(recorder.has(101, LBN_SELCHANGE));
    EXPECT_TRUE(recorder.has(101, LBN_DBLCLK));
    EXPECT_TRUE(screen.contains("Zeile 24"));
    EXPECT_FALSE(screen.contains("Zeile 0 ")) << "scrolled";
    // Cleared so that the LBN_DBLCLK checked after the double click cannot be the one Enter sent.
    recorder.commands.clear();
    SendDlgItemMessage(d, 101, LB_SETCURSEL, 0, 0);
    EXPECT_TRUE(recorder.commands.empty()) << "LB_SETCURSEL sends nothing";
    int x = 0, y = 0;
    run();
    ASSERT_TRUE(screen.find("Zeile 2", x, y));
    screen.doubleClick(x, y);
    run();
    EXPECT_EQ(SendDlgItemMessage(d, 101, LB_GETCURSEL, 0, 0), 2);
    EXPECT_TRUE(recorder.has(101, LBN_DBLCLK));
    SendDlgItemMessage(d, 101, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendDlgItemMessage(d, 101, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendDlgItemMessage(d, 101, LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST_F(Controls, ListBoxScrollsSideways) {
    HWND d = open("LISTE");
    // 90 characters, more than the list can show at once: with the beginning in view the end is
    // out of sight, and after scrolling it is the other way round.
    const std::string wide = "Anfang" + std::string(80, '-') + "Ende";
    SendDlgItemMessage(d, 101, LB_ADDSTRING, 0, LPARAM(wide.c_str()));
    SetFocus(GetDlgItem(d, 101));
    run();
    EXPECT_TRUE(screen.contains("Anfang"));
    EXPECT_FALSE(screen.contains("Ende"));
    for (int i = 0; i < 40; ++i) screen.key(Key::Right);
    run();
    EXPECT_FALSE(screen.contains("Anfang"));
    EXPECT_TRUE(screen.contains("Ende"));
}

}  // namespace
