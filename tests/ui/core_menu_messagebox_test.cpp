// Menus (keys, mnemonics, mouse, check marks) and message boxes.
#include <string>
#include <vector>

#include "tests/ui/core_fixture.h"
#include "text/cp437.h"

namespace {

using coretest::Recorder;
using coretest::recordingProc;
using ui::Key;

// Plays keys and clicks into menus and message boxes and checks the commands, the answers and the
// text on the screen. The Menus fixture opens the address card as a modeless dialog whose
// procedure writes to recorder through the global gRecorder; its tests queue input, let run()
// process it and read menuCommands(). A message box is modal and takes the queued input inside the
// MessageBox call, so there the script has to be complete before the call, without run().
class Menus : public coretest::WindowSystemTest {
protected:
    void SetUp() override {
        WindowSystemTest::SetUp();
        // Commands with the ids 1, 2 and 275 would otherwise end the dialog, and the card has to
        // stay open for the whole test.
        recorder.endOnCommands = false;
        // Set before CreateDialog, so that commands sent while the card is being created reach
        // this recorder too.
        coretest::gRecorder = &recorder;
        card = CreateDialog(nullptr, "ADRESSENDB", nullptr, recordingProc);
        ASSERT_NE(card, nullptr);
        menu = GetMenu(card);
        ASSERT_NE(menu, nullptr);
    }
    void TearDown() override {
        // The card goes first, while the recorder is still connected and the window system still
        // runs.
        DestroyWindow(card);
        coretest::gRecorder = nullptr;
        WindowSystemTest::TearDown();
    }
    // An ASSERT leaves just the function it stands in, so after a failure here the calling test
    // goes on.
    void run() { ASSERT_TRUE(ui::processScriptedInput()); }
    // Menu choices arrive with code 0, but that alone does not tell them from messages of
    // controls, so the card's fields 199 and 216 are left out by their ids.
    std::vector<int> menuCommands() const {
        std::vector<int> ids;
        for (const Recorder::Command& c : recorder.commands)
            if (c.code == 0 && c.id != 199 && c.id != 216) ids.push_back(c.id);
        return ids;
    }

    Recorder recorder;
    HWND card = nullptr;
    HMENU menu = nullptr;
};

TEST_F(Menus, CheckMarksAreReadBackWithGetMenuState) {
    EXPECT_EQ(GetMenuState(menu, 702, MF_BYCOMMAND), MF_CHECKED) << "the template checks Matchcode";
    EXPECT_EQ(GetMenuState(menu, 700, MF_BYCOMMAND), 0u);
    // CheckMenuItem returns the state before the change: 0 here, and MF_CHECKED when the mark of
    // 702 is taken away below.
    EXPECT_EQ(CheckMenuItem(menu, 700, MF_BYCOMMAND | MF_CHECKED), 0u) << "the previous state";
    EXPECT_EQ(GetMenuState(menu, 700, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
    EXPECT_EQ(CheckMenuItem(menu, 702, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
    EXPECT_EQ(GetMenuState(menu, 702, MF_BYCOMMAND), 0u);
    EXPECT_EQ(GetMenuState(menu, 566, MF_BYCOMMAND), 0u) << "the command on the bar";
    // An unknown id gives -1 and not 0, since 0 is the state of an existing item without a mark.
    EXPECT_EQ(GetMenuState(menu, 4711, MF_BYCOMMAND), UINT(-1));
    EXPECT_EQ(CheckMenuItem(menu, 4711, MF_CHECKED), DWORD(-1));
    EXPECT_EQ(GetMenu(nullptr), nullptr);
    CheckMenuItem(menu, 771, MF_CHECKED);
    bool shown = false;
    // The popup is gone when run() returns, so its text has to be looked at in the middle of the
    // script. The two Escapes then leave the popup and the bar.
    screen.alt('e').then([&] { shown = screen.contains("√ Nur über Schalter"); }).key(Key::Escape).key(Key::Escape);
    run();
    EXPECT_TRUE(shown) << screen.text();
    EXPECT_TRUE(menuCommands().empty());
}

TEST_F(Menus, F10AndDownOpenTheFileMenuAndEscClosesIt) {
    std::string open;
    screen.key(Key::F10).key(Key::Down).then([&] { open = screen.text(); }).key(Key::Escape).key(Key::Escape);
    run();
    EXPECT_NE(open.find("Beenden"), std::string::npos) << open;
    // The text of the screen runs from top to bottom, so a smaller position means a higher row.
    EXPECT_LT(open.find("Import"), open.find("Beenden"));
    EXPECT_FALSE(screen.contains("Beenden"));
    EXPECT_TRUE(menuCommands().empty());
    EXPECT_EQ(focusId(), 199) << "the focus is where it was";
}

TEST_F(Menus, KeysChooseCommands) {
    struct Case {
        std::vector<Key> keys;
        char alt;
        const char* typed;
        int command;
    } cases[] = {
        {{}, 'd', "b", 108},                            // Alt+D, then the mnemonic of "~Beenden"
        {{}, 'l', "", 566},                             // the command on the bar itself
        {{Key::Down, Key::Enter}, 'i', "", 700},        // "~Index": Matchcode, Nachname
        {{Key::Down, Key::Enter}, 'e', "", 770},        // the separator is skipped
        {{Key::Right, Key::Up, Key::Enter}, 'd', "", 902},   // from "~Datei" on to "~Bearbeiten", its last item ("~Geburtstage")
        {{Key::Left, Key::Enter}, 'd', "", 566},        // wraps to the bar command
    };
    // For the row with Right, Up and Enter, Alt+D opens "~Datei", Right moves on to "~Bearbeiten",
    // and Up wraps from the top to the last item, so Enter sends 902.
    for (const Case& c : cases) {
        // The cases share one recorder; without this, commands of earlier cases would be counted
        // again.
        recorder.commands.clear();
        screen.alt(c.alt);
        for (Key k : c.keys) screen.key(k);
        screen.type(c.typed);
        run();
        EXPECT_EQ(menuCommands(), std::vector<int>{c.command}) << "Alt+" << c.alt;
        // "Beenden" stands in the file menu, so its absence shows that the popup has closed after
        // the choice.
        EXPECT_FALSE(screen.contains("Beenden"));
    }
}

TEST_F(Menus, TheMouseOpensAPopupAndChoosesAnItem) {
    int x = 0, y = 0;
    // Nothing is queued yet; this call lets the card be processed before its text is searched for
    // a position to click.
    run();
    ASSERT_TRUE(screen.find("Datei", x, y));
    // The item has no position until the popup is open, so the second click is queued from inside
    // the script.
    screen.click(x + 1, y).then([&] {
        int ix = 0, iy = 0;
        ASSERT_TRUE(screen.find("Info ", ix, iy)) << screen.text();   // not "Informations"
        screen.click(ix, iy);
    });
    run();
    EXPECT_EQ(menuCommands(), std::vector<int>{101});
    recorder.commands.clear();
    // x and y still point to "Datei", which opens the popup again; the second click has to close
    // it without a command.
    screen.click(x + 1, y).click(70, 20);   // a click elsewhere closes the menu
    run();
    EXPECT_TRUE(menuCommands().empty());
    EXPECT_FALSE(screen.contains("Beenden"));
    // This entry is a command on the bar itself, so one click sends 566 without a popup.
    ASSERT_TRUE(screen.find("Grafik einladen", x, y));
    screen.click(x + 2, y);
    run();
    EXPECT_EQ(menuCommands(), std::vector<int>{566});
}

// ---- message boxes -----------------------------------------------------------------

class MessageBoxes : public coretest::WindowSystemTest {};

// Without a cancel button Escape counts as No. Enter takes the button with the focus, at first Ja,
// and one Tab or Right moves on to Nein.
TEST_F(MessageBoxes, KeysAnswerAQuestion) {
    struct Case {
        std::vector<Key> keys;
        const char* typed;
        int answer;
    } cases[] = {
        {{}, "j", IDYES},      {{}, "J", IDYES}, {{}, "y", IDYES},         {{}, "n", IDNO},
        {{}, "N", IDNO},       {{Key::Escape}, "", IDNO},                  {{Key::Enter}, "", IDYES},
        {{Key::Tab, Key::Enter}, "", IDNO}, {{Key::Right, Key::Enter}, "", IDNO},
    };
    for (const Case& c : cases) {
        for (Key k : c.keys) screen.key(k);
        screen.type(c.typed);
        EXPECT_EQ(MessageBox(nullptr, "Möchten Sie diesen Datensatz löschen?"_cp, nullptr, MB_YESNO | MB_ICONQUESTION),
                  c.answer)
            << c.typed;
        // The box must use up its script exactly, as leftover input would answer the box of the
        // next case.
        EXPECT_EQ(screen.pending(), 0u);
    }
}

TEST_F(MessageBoxes, AnOkBoxAnswersOk) {
    for (Key k : {Key::Enter, Key::Escape}) {
        screen.key(k);
        EXPECT_EQ(MessageBox(nullptr, "Unbekannter Fehler !", nullptr, MB_ICONEXCLAMATION), IDOK);
    }
    screen.type("n").key(Key::Enter);
    EXPECT_EQ(MessageBox(nullptr, "Text", "Velmor A.I.S", MB_TASKMODAL | MB_ICONEXCLAMATION), IDOK)
        << "J and N mean nothing to an OK box";
}

TEST_F(MessageBoxes, ShowCaptionMarkerLinesAndButtons) {
    struct Case {
        const char* caption;
        UINT type;
        const char* shownCaption;
        const char* marker;
        std::vector<std::string> buttons;
    } cases[] = {
        {nullptr, MB_ICONHAND, "Error", "(X)", {"OK"}},
        {nullptr, MB_YESNO | MB_ICONQUESTION, "Error", "(?)", {"Ja", "Nein"}},
        {"Velmor A.I.S", MB_TASKMODAL | MB_ICONEXCLAMATION, "Velmor A.I.S", "(!)", {"OK"}},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Escape closes an OK box as well as a question, so one script serves all cases; the
        // answer does not matter here.
        screen.then([&] { shown = screen.text(); }).key(Key::Escape);
        MessageBox(nullptr, "Erste Zeile\r\nZweite Zeile\nDritte", c.caption, c.type);
        EXPECT_NE(shown.find(c.shownCaption), std::string::npos) << shown;
        EXPECT_NE(shown.find(std::string(c.marker) + " Erste Zeile"), std::string::npos) << shown;
        const std::size_t first = shown.find("Erste Zeile");
        const std::size_t second = shown.find("Zweite Zeile");
        const std::size_t third = shown.find("Dritte");
        // Both positions must be known before they serve as bounds for substr below.
        ASSERT_NE(second, std::string::npos);
        ASSERT_NE(third, std::string::npos);
        // A line break between two texts means that they stand in different rows; "\r\n" and a
        // lone "\n" both have to cause one.
        EXPECT_NE(shown.substr(first, second - first).find('\n'), std::string::npos) << "rows of their own";
        EXPECT_NE(shown.substr(second, third - second).find('\n'), std::string::npos);
        for (const std::string& b : c.buttons) EXPECT_NE(shown.find(b), std::string::npos) << b;
    }
}

// A box without a caption of its own shows "Error" until the program names
// its own caption; a new start of the window system forgets it.
TEST_F(MessageBoxes, TheProgramNamesTheCaptionOfBoxesWithoutOne) {
    // Returns the whole screen taken while the box was open, not just its caption, so the callers
    // search in it.
    const auto captionOf = [this](LPCSTR caption) {
        std::string shown;
        screen.then([&] { shown = screen.text(); }).key(Key::Escape);
        MessageBox(nullptr, "Text", caption, MB_YESNO | MB_ICONQUESTION);
        return shown;
    };
    SetMessageBoxCaption("Velmor");
    const std::string named = captionOf(nullptr);
    EXPECT_NE(named.find("Velmor"), std::string::npos) << named;
    EXPECT_EQ(named.find("Error"), std::string::npos) << named;
    EXPECT_NE(captionOf("Eigene").find("Eigene"), std::string::npos) << "a caption of its own wins";
    // The backend stays set through the restart, so captionOf goes on working, and the fixture's
    // TearDown ends the second run.
    ExitWindowSystem();
    ASSERT_TRUE(InitWindowSystem());
    EXPECT_NE(captionOf(nullptr).find("Error"), std::string::npos);
}

TEST_F(MessageBoxes, TheOwnerIsDisabledWhileTheBoxIsOpenAndGetsItsFocusBack) {
    HWND card = CreateDialog(nullptr, "ADRESSENDB", nullptr, coretest::recordingProc);
    ASSERT_NE(card, nullptr);
    // The focus is put on a field chosen by the test, so that its return after the box can be told
    // from a default focus.
    SetFocus(GetDlgItem(card, 205));
    bool disabled = false;
    // This runs while MessageBox is still waiting; after the call the card is enabled again and
    // the state could not be seen.
    screen.then([&] { disabled = !IsWindowEnabled(card); });
    screen.then([&] {
        int x = 0, y = 0;
        ASSERT_TRUE(screen.find("Nein", x, y));
        screen.click(x, y);
    });
    // The owner passed is the focused field, not the card, yet the card has to be disabled: the
    // box acts on the window that contains its owner.
    EXPECT_EQ(MessageBox(GetFocus(), "Wollen Sie den Datensatz überschreiben "_cp, nullptr, MB_YESNO | MB_ICONQUESTION),
              IDNO);
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(IsWindowEnabled(card));
    EXPECT_EQ(focusId(), 205);
    // The card is destroyed before TearDown ends the window system.
    DestroyWindow(card);
}

// A plain TEST without the fixture, so no window system is started. Nobody can answer, so a
// question returns No and an OK box returns OK at once.
TEST(MessageBoxWithoutScreen, PrintsOnStandardErrorAndAnswersAtOnce) {
    ASSERT_FALSE(IsWindowSystemRunning());
    testing::internal::CaptureStderr();
    const int yesNo = MessageBox(nullptr, "Frage\r\nzweite Zeile", "Titel", MB_YESNO | MB_ICONQUESTION);
    const int ok = MessageBox(nullptr, "Hinweis", nullptr, MB_OK);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(yesNo, IDNO);
    EXPECT_EQ(ok, IDOK);
    // The caption comes before the text with a colon, and the line break turns into one blank, so
    // the message takes a single line.
    EXPECT_NE(err.find("Titel: Frage zweite Zeile\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Hinweis\n"), std::string::npos) << err;
}

}  // namespace
