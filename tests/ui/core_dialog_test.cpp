// The dialog manager: dialogs from templates, modal loops, focus and the
// keyboard, the control operations.
#include <cstring>
#include <string>
#include <vector>

#include "card/forms.h"
#include "tests/ui/core_fixture.h"
#include "text/cp437.h"
#include "ui/window_system.h"

namespace {

using coretest::Recorder;
using coretest::recordingProc;
using ui::Key;

// Fixture for the tests here that run on a started window system. The recorder is a member, and
// recordingProc has no parameter for it, so the two meet through the global coretest::gRecorder,
// which is set for the length of one test.
class DialogManager : public coretest::WindowSystemTest {
protected:
    void SetUp() override {
        WindowSystemTest::SetUp();
        coretest::gRecorder = &recorder;
    }
    void TearDown() override {
        // The recorder ends with the fixture object; a pointer left in the global would dangle
        // into the next test.
        coretest::gRecorder = nullptr;
        WindowSystemTest::TearDown();
    }
    // EXPECT instead of ASSERT, because a function that returns a value cannot use ASSERT. A
    // missing card is reported and the test runs on with nullptr. The caller owns the card and
    // destroys it at its end.
    HWND openAddressCard() {
        HWND card = CreateDialog(nullptr, "ADRESSENDB", nullptr, recordingProc);
        EXPECT_NE(card, nullptr);
        return card;
    }
    Recorder recorder;
};

// Ids in the order in which Tab visits them, starting with 199, where the focus is when the card
// opens. These are 56 of the template's 79 controls; ids that take no focus, such as 99 or 203,
// are left out. The tab test derives both directions from this one list, so a change to the
// template's order is made here once.
const std::vector<int> kAddressCardTabOrder = {
    199, 216, 200, 201, 202, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215,
    801, 802, 803, 804, 805, 806, 807, 808, 809, 810, 811, 812, 813, 814, 815, 816, 817,
    818, 819, 820, 821, 822, 823, 824, 825, 826, 827,
    250, 251, 261, 257, 249, 248, 247, 501, 254, 252, 253, 255,
};

TEST_F(DialogManager, AddressCardOpensWithAllControlsAndTheFocusOnTheMatchcode) {
    HWND card = openAddressCard();
    const ui::DialogTemplate* t = ui::findDialogTemplate("ADRESSENDB");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->controlCount, 79);
    int present = 0;
    for (int i = 0; i < t->controlCount; ++i) {
        // The id -1 names no particular control, so GetDlgItem cannot look for it. Such entries
        // count as present unchecked; the total falls below 79 just when a control with an id of
        // its own is missing.
        if (t->controls[i].id == -1) {
            ++present;
            continue;
        }
        HWND c = GetDlgItem(card, t->controls[i].id);
        EXPECT_NE(c, nullptr) << t->controls[i].id;
        if (c != nullptr) ++present;
    }
    EXPECT_EQ(present, 79);
    // The focus is in place once CreateDialog returns, before a single input has been processed.
    EXPECT_EQ(focusId(), 199);
    // Nothing is scripted at this point; the call gets the card onto the screen, so that the text
    // searches below have something to find.
    ASSERT_TRUE(ui::processScriptedInput());
    EXPECT_TRUE(screen.contains("Adressen-Informations-System"));
    EXPECT_TRUE(screen.contains("Velmor 2.0  A.I.S."));
    int x = 0, y = 0;
    ASSERT_TRUE(screen.find("Datei", x, y));
    EXPECT_TRUE(screen.line(y).find("Grafik einladen") != std::string::npos) << screen.text();
    EXPECT_EQ(screen.text().find('~'), std::string::npos);
    DestroyWindow(card);
}

// Queues all keys first and then runs them in one go. The second half relies on the first ending
// where it began: 56 Tabs lead from 199 once round to 199 again.
TEST_F(DialogManager, TabAndShiftTabFollowTheTemplateOrderOfTheAddressCard) {
    HWND card = openAddressCard();
    std::vector<int> forward, backward;
    // The callback is queued behind its key, so it reads the focus after that Tab has been
    // handled. Capturing by reference works because the script runs out within this test.
    for (std::size_t i = 0; i < kAddressCardTabOrder.size(); ++i)
        screen.key(Key::Tab).then([&] { forward.push_back(focusId()); });
    for (std::size_t i = 0; i < kAddressCardTabOrder.size(); ++i)
        screen.key(Key::Tab, ui::kShift).then([&] { backward.push_back(focusId()); });
    ASSERT_TRUE(ui::processScriptedInput());
    // The first Tab leaves 199, so the first recorded id is the second of the list, 216, and 199
    // comes last.
    std::vector<int> expectedForward(kAddressCardTabOrder.begin() + 1, kAddressCardTabOrder.end());
    expectedForward.push_back(199);   // wraps around
    EXPECT_EQ(forward, expectedForward);
    // From 199 the first Shift+Tab wraps to the end, 255, and the 56th arrives at 199: the list
    // read backwards, with no entry moved.
    std::vector<int> expectedBackward(kAddressCardTabOrder.rbegin(), kAddressCardTabOrder.rend());
    EXPECT_EQ(backward, expectedBackward);
    DestroyWindow(card);
}

TEST_F(DialogManager, StaticsAndDisabledControlsTakeNoFocus) {
    HWND card = openAddressCard();
    // A refused SetFocus returns nullptr and leaves the focus where it was, so 199 has to hold it
    // after every round.
    for (int id : {99, 203, 333, 647, 648}) {
        EXPECT_EQ(SetFocus(GetDlgItem(card, id)), nullptr) << id;
        EXPECT_EQ(focusId(), 199) << id;
    }
    // In tab order 248 lies between 249 and 247. With 248 disabled, one Tab from 249 has to reach
    // 247.
    EnableWindow(GetDlgItem(card, 248), FALSE);
    SetFocus(GetDlgItem(card, 249));
    screen.key(Key::Tab);
    ASSERT_TRUE(ui::processScriptedInput());
    EXPECT_EQ(focusId(), 247) << "Tab skips the disabled Foto button";
    SetFocus(GetDlgItem(card, 247));
    // Here the control that holds the focus is itself disabled. No key is pressed: EnableWindow
    // moves the focus on to 501, the next in tab order, before it returns.
    EnableWindow(GetDlgItem(card, 247), FALSE);
    EXPECT_EQ(focusId(), 501) << "a control that is disabled passes the focus on";
    DestroyWindow(card);
}

// Each case gives the keys pressed in a fresh dialog and the result expected from DialogBox. As
// recordingProc ends the dialog with the id of the command it received, the result tells which
// button was pressed.
TEST_F(DialogManager, EnterPressesTheFocusedOrDefaultButtonAndEscCancels) {
    struct Case {
        const char* dialog;
        std::vector<Key> keys;
        int result;
    } cases[] = {
        {"DEFINIEREN", {Key::Enter}, IDOK},            // from the edit: no default button, so id 1
        {"DEFINIEREN", {Key::Escape}, IDCANCEL},
        {"DEFINIEREN", {Key::Tab, Key::Tab, Key::Enter}, 275},   // the focused "Zurück"
        {"INFO", {Key::Enter}, IDOK},
        {"LISTE", {Key::Enter}, 275},                  // the focus starts on "Zurück"
        {"notiz", {Key::Tab, Key::Enter}, IDOK},
    };
    for (const Case& c : cases) {
        // DialogBox does not return until the dialog ends, so its keys have to be queued
        // beforehand.
        for (Key k : c.keys) screen.key(k);
        EXPECT_EQ(DialogBox(nullptr, c.dialog, nullptr, recordingProc), c.result) << c.dialog;
        // A dialog that ended too early would leave keys behind, and these would then drive the
        // next case.
        EXPECT_EQ(screen.pending(), 0u) << c.dialog;
    }
}

// Ends with a value that is no command id, so that the test can tell the value given to EndDialog
// from the id of the pressed button.
BOOL endWith42(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && wParam == IDOK) {
        EndDialog(dialog, 42);
        return TRUE;
    }
    return FALSE;
}

TEST_F(DialogManager, DialogBoxReturnsTheEndDialogValueOrMinusOne) {
    screen.key(Key::Enter);
    // The name in small letters finds the template that other tests open as "INFO": case does not
    // matter.
    EXPECT_EQ(DialogBox(nullptr, "info", nullptr, endWith42), 42);
    // The single Enter is used up by now. A dialog without a template starts no loop and needs no
    // input: the modal call gives -1 for an unknown name as well as for nullptr, the modeless one
    // nullptr.
    EXPECT_EQ(DialogBox(nullptr, "KEINEVORLAGE", nullptr, endWith42), -1);
    EXPECT_EQ(DialogBox(nullptr, nullptr, nullptr, endWith42), -1);
    EXPECT_EQ(CreateDialog(nullptr, "KEINEVORLAGE", nullptr, endWith42), nullptr);
}

// A procedure that keeps its WM_INITDIALOG parameter under DWLP_USER and
// records, through it, the clicked commands that reach it; the close box is
// left to the default.
struct ParamState {
    // Starts at -1 because 0 is the value expected from a new dialog; a procedure that did not run
    // can thus be told from one that read 0.
    LONG_PTR userAtInit = -1;   // DWLP_USER before the procedure set it
    // Still -1 after a failed creation, which shows that no WM_INITDIALOG was sent.
    LPARAM initParam = -1;
    std::vector<int> commands;
};
ParamState* gNoParamState = nullptr;   // where a DialogBox without parameter reports

// Finds its state again through the dialog and not through a global, so several dialogs can share
// this procedure. The global serves just for the parameter 0, which carries no address.
BOOL paramProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ParamState* st = lParam != 0 ? reinterpret_cast<ParamState*>(lParam) : gNoParamState;
        // Read before it is overwritten below: the test wants the value that a new dialog starts
        // with.
        st->userAtInit = GetWindowLongPtr(dialog, DWLP_USER);
        st->initParam = lParam;
        SetWindowLongPtr(dialog, DWLP_USER, LONG_PTR(st));
        return TRUE;
    }
    // Until WM_INITDIALOG has stored the pointer this reads 0, hence the null test before the
    // state is used.
    auto* st = reinterpret_cast<ParamState*>(GetWindowLongPtr(dialog, DWLP_USER));
    // The command id fills wParam, and the notification code sits in the high word of lParam.
    // Other notifications, such as a focus change, are not recorded.
    if (message == WM_COMMAND && st != nullptr && HIWORD(DWORD(lParam)) == BN_CLICKED) {
        st->commands.push_back(int(wParam));
        // Other clicks are recorded but leave the dialog open.
        if (wParam == IDCANCEL || wParam == 275) EndDialog(dialog, int(wParam));
        return TRUE;
    }
    return FALSE;
}

// Takes WM_SYSCOMMAND for itself and hands everything else to paramProc. On SC_CLOSE the posted
// 275 comes back as WM_COMMAND, where paramProc records it and ends the dialog with 275.
BOOL closeCommand275Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SYSCOMMAND) return PostCloseCommandOnSysClose(dialog, wParam, 275);
    return paramProc(dialog, message, wParam, lParam);
}

TEST_F(DialogManager, DialogBoxParamHandsItsParameterToTheProcedureThatKeepsItWithTheDialog) {
    ParamState first, second, plain;
    // One key for each of the two dialogs: Esc ends the first, Alt+F4 the second.
    screen.key(Key::Escape).key(Key::F4, ui::kAlt);
    EXPECT_EQ(DialogBoxParam(nullptr, "KOPIEREN", nullptr, paramProc, LPARAM(&first)), IDCANCEL);
    EXPECT_EQ(DialogBoxParam(nullptr, "UMBENENNEN", nullptr, paramProc, LPARAM(&second)), IDCANCEL);
    // Each dialog saw its own parameter and found it again on its commands;
    // the close box reached the same close command as Esc.
    EXPECT_EQ(first.initParam, LPARAM(&first));
    EXPECT_EQ(second.initParam, LPARAM(&second));
    EXPECT_EQ(first.userAtInit, 0);
    EXPECT_EQ(second.userAtInit, 0);
    EXPECT_EQ(first.commands, std::vector<int>{IDCANCEL});
    EXPECT_EQ(second.commands, std::vector<int>{IDCANCEL});

    // DialogBox is DialogBoxParam with 0; a procedure with a close command of
    // its own posts that one on SC_CLOSE instead.
    gNoParamState = &plain;
    screen.key(Key::F4, ui::kAlt);
    EXPECT_EQ(DialogBox(nullptr, "LISTE", nullptr, closeCommand275Proc), 275);
    gNoParamState = nullptr;
    EXPECT_EQ(plain.initParam, 0);
    EXPECT_EQ(plain.commands, std::vector<int>{275});

    // WM_INITDIALOG is handled within CreateDialogParam, so the state can be checked at once,
    // without a message loop.
    ParamState modeless;
    HWND info = CreateDialogParam(nullptr, "INFO", nullptr, paramProc, LPARAM(&modeless));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(modeless.initParam, LPARAM(&modeless));
    EXPECT_EQ(GetWindowLongPtr(info, DWLP_USER), LONG_PTR(&modeless));
    DestroyWindow(info);

    ParamState unused;
    EXPECT_EQ(DialogBoxParam(nullptr, "KEINEVORLAGE", nullptr, paramProc, LPARAM(&unused)), -1);
    EXPECT_EQ(CreateDialogParam(nullptr, "KEINEVORLAGE", nullptr, paramProc, LPARAM(&unused)), nullptr);
    EXPECT_EQ(unused.initParam, -1);
    // DWLP_USER belongs to dialogs: a window that is none keeps nothing.
    EXPECT_EQ(SetWindowLongPtr(nullptr, DWLP_USER, 5), 0);
    EXPECT_EQ(GetWindowLongPtr(nullptr, DWLP_USER), 0);
}

TEST_F(DialogManager, DialogBoxDisablesItsOwnerAndGivesTheFocusBack) {
    HWND card = openAddressCard();
    SetFocus(GetDlgItem(card, 204));
    bool ownerDisabledMeanwhile = false;
    bool shownOverTheCard = false;
    // Runs while DialogBox is waiting, the one moment at which the card is disabled and both
    // windows are on the screen. The results are kept in locals and checked after the dialog has
    // ended.
    screen.then([&] {
        ownerDisabledMeanwhile = !IsWindowEnabled(card);
        shownOverTheCard = screen.contains("Namen definieren") && screen.contains("Adressen-Informations-System");
    });
    screen.key(Key::Escape);
    // The owner given is a control of the card, yet it is the card as a whole that gets disabled,
    // and control 204 that has the focus again afterwards.
    EXPECT_EQ(DialogBox(nullptr, "DEFINIEREN", GetDlgItem(card, 204), recordingProc), IDCANCEL);
    EXPECT_TRUE(ownerDisabledMeanwhile);
    EXPECT_TRUE(shownOverTheCard);
    EXPECT_TRUE(IsWindowEnabled(card));
    EXPECT_EQ(focusId(), 204);
    DestroyWindow(card);
}

TEST_F(DialogManager, TheCloseBoxAndAltF4SendScClose) {
    screen.key(Key::F4, ui::kAlt);
    // The result 99 differs from IDCANCEL: the dialog ended through its system command and not
    // through the cancel command that Esc sends.
    EXPECT_EQ(DialogBox(nullptr, "INFO", nullptr, recordingProc), 99);
    ASSERT_EQ(recorder.sysCommands.size(), 1u);
    // The low four bits of a system command are reserved for the system, so they are masked off
    // before comparing.
    EXPECT_EQ(recorder.sysCommands[0] & 0xFFF0, SC_CLOSE);
    screen.then([&] {
        int x = 0, y = 0;
        // ASSERT leaves just this callback, not the test. Without the click the dialog gets no
        // input to end on, so the failure message prints the screen.
        ASSERT_TRUE(screen.find("[■]", x, y)) << screen.text();
        // The close box is three cells wide; x + 1 hits the middle one.
        screen.click(x + 1, y);
    });
    EXPECT_EQ(DialogBox(nullptr, "KOPIEREN", nullptr, recordingProc), 99);
    // The recorder is not cleared between the two dialogs, so the count rises from 1 to 2.
    EXPECT_EQ(recorder.sysCommands.size(), 2u);
}

// Goes through the registered dialogs by index, so a template added there is tested without a
// change here.
TEST_F(DialogManager, EveryTemplateOpensAndEndsOnEsc) {
    for (int i = 0; i < card::resources().dialogCount; ++i) {
        const ui::DialogTemplate& t = *card::resources().dialogs[i];
        bool captionShown = false;
        // The caption is looked for before Esc closes the dialog. It is stored in code page 437,
        // the screen is searched in UTF-8, hence the conversion.
        screen.then([&] { captionShown = screen.contains(cp437::toUtf8(t.caption)); }).key(Key::Escape);
        EXPECT_EQ(DialogBox(nullptr, t.name, nullptr, recordingProc), IDCANCEL) << t.name;
        EXPECT_TRUE(captionShown) << t.name;
    }
}

TEST_F(DialogManager, GetDlgItemTextCutsToTheBufferSize) {
    HWND card = openAddressCard();
    SetDlgItemText(card, 200, "Mustermann");
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // A size of 5 leaves room for 4 characters and the terminator in buffer[4]. The return value
    // counts the characters without the terminator, and buffer[5] keeps its 'x'.
    EXPECT_EQ(GetDlgItemText(card, 200, buffer, 5), 4);
    EXPECT_STREQ(buffer, "Must");
    EXPECT_EQ(buffer[5], 'x') << "nothing written past the size given";
    // A size of 1 holds the terminator alone.
    EXPECT_EQ(GetDlgItemText(card, 200, buffer, 1), 0);
    EXPECT_STREQ(buffer, "");
    SetDlgItemText(card, 199, "MATCH");
    EXPECT_EQ(GetDlgItemText(card, 199, buffer, int(sizeof buffer)), 5) << "the combo box's edit text";
    EXPECT_STREQ(buffer, "MATCH");
    // UINT(-5) is 4294967291; TRUE makes SetDlgItemInt read the same bits as signed and write
    // "-5".
    SetDlgItemInt(card, 203, UINT(-5), TRUE);
    GetDlgItemText(card, 203, buffer, int(sizeof buffer));
    EXPECT_STREQ(buffer, "-5");
    // Larger than the greatest int, 2147483647, so a signed reading would turn it negative. Its
    // ten digits and the terminator do not fit into the 8 bytes of `buffer`, hence `wide`.
    SetDlgItemInt(card, 203, 4000000000u, FALSE);
    char wide[16];
    GetDlgItemText(card, 203, wide, int(sizeof wide));
    EXPECT_STREQ(wide, "4000000000");
    DestroyWindow(card);
}

// Ids that the dialog lacks have to be harmless in each control operation, as GetDlgItem then
// hands nullptr on to calls such as SetFocus and EnableWindow.
TEST_F(DialogManager, AMissingControlIdDoesNothing) {
    HWND card = openAddressCard();
    EXPECT_EQ(GetDlgItem(card, 4711), nullptr);
    SetDlgItemText(card, 4711, "x");
    SetDlgItemInt(card, 4711, 5, TRUE);
    // Filled beforehand, so that the empty string below proves that the buffer is cleared and not
    // just left alone.
    char buffer[4] = "abc";
    EXPECT_EQ(GetDlgItemText(card, 4711, buffer, int(sizeof buffer)), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(IsDlgButtonChecked(card, 4711), 0u);
    EXPECT_EQ(CheckDlgButton(card, 4711, 1), FALSE);
    EXPECT_EQ(SendDlgItemMessage(card, 4711, CB_ADDSTRING, 0, LPARAM("x")), 0);
    EXPECT_EQ(SendDlgItemMessage(card, 4711, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SetFocus(GetDlgItem(card, 4711)), nullptr);
    EXPECT_EQ(EnableWindow(GetDlgItem(card, 4711), FALSE), FALSE);
    EXPECT_EQ(GetDlgItem(nullptr, 200), nullptr);
    // None of the calls above may have moved the focus from where the card opened with it.
    EXPECT_EQ(focusId(), 199);
    DestroyWindow(card);
    // The variable still holds the old handle value; the lookup has to notice that the window
    // behind it is gone.
    EXPECT_EQ(GetDlgItem(card, 200), nullptr) << "a destroyed dialog is no dialog";
    EXPECT_EQ(ui::live(card), nullptr);
}

TEST_F(DialogManager, AnEditReportsLosingTheFocus) {
    HWND card = openAddressCard();
    SetFocus(GetDlgItem(card, 202));
    // The Tab goes from 202 to 204, as 203 takes no focus.
    screen.type("01.01.1990").key(Key::Tab);
    ASSERT_TRUE(ui::processScriptedInput());
    EXPECT_TRUE(recorder.has(202, EN_KILLFOCUS));
    EXPECT_EQ(focusId(), 204);
    SetFocus(GetDlgItem(card, 202));
    // Emptied so that the first entry below stems from the click and not from the Tab before.
    recorder.commands.clear();
    screen.clickControl(250);   // a click elsewhere takes the focus too
    ASSERT_TRUE(ui::processScriptedInput());
    // ASSERT, because commands[0] is read next. The order matters to a program that checks a field
    // on leaving it: EN_KILLFOCUS of 202 has to come before the click on 250 is reported.
    ASSERT_GE(recorder.commands.size(), 2u);
    EXPECT_EQ(recorder.commands[0].id, 202);
    EXPECT_EQ(recorder.commands[0].code, EN_KILLFOCUS);
    EXPECT_TRUE(recorder.has(250, BN_CLICKED));
    DestroyWindow(card);
}

TEST_F(DialogManager, SetFocusUnderAModalDialogIsOnlyRemembered) {
    HWND card = openAddressCard();
    int focusInside = 0;
    // Runs inside the wait of the INFO dialog, while the card beneath it is disabled. SetFocus on
    // the card then changes what the card will return to, not the current focus.
    screen.then([&] {
        SetFocus(GetDlgItem(card, 200));
        focusInside = focusId();
    });
    screen.key(Key::Escape);
    DialogBox(nullptr, "INFO", nullptr, recordingProc);
    EXPECT_EQ(focusInside, IDOK) << "the modal dialog keeps the focus";
    EXPECT_EQ(focusId(), 200) << "the card gets the remembered focus back";
    DestroyWindow(card);
}

// Posts the quit message without closing the card, so its controls can still be read after the
// loop.
BOOL quitOnOk(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && wParam == IDOK) PostQuitMessage(3);
    return message == WM_COMMAND;
}

TEST_F(DialogManager, GetMessageEndsOnWmQuitAndTheLoopRunsTheModelessCard) {
    HWND card = CreateDialog(nullptr, "ADRESSENDB", nullptr, quitOnOk);
    ASSERT_NE(card, nullptr);
    // The letters go to the field with the focus, 199. Enter then sends IDOK, on which the
    // procedure posts WM_QUIT.
    screen.type("ABC").key(Key::Enter);
    MSG msg;
    int dispatched = 0;
    // GetMessage returns 0 for WM_QUIT, so that message is not counted, but its exit code 3
    // remains in msg.wParam.
    while (GetMessage(&msg, nullptr, 0, 0)) {
        ++dispatched;
        // IsDialogMessage gets each message first and deals with keys such as Enter; a message it
        // has taken must not be dispatched a second time.
        if (!IsDialogMessage(card, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    // Four keys were scripted, three letters and Enter. Further messages may pass through the
    // loop, hence a lower bound.
    EXPECT_GE(dispatched, 4);
    char text[8];
    GetDlgItemText(card, 199, text, int(sizeof text));
    EXPECT_STREQ(text, "ABC");
    DestroyWindow(card);
}

TEST_F(DialogManager, PostedMessagesArriveInOrderAndSendMessageCallsAtOnce) {
    // The window procedure is a lambda turned into a plain function pointer, so it cannot capture;
    // a static can be used without that. It outlives a run of the test and is therefore cleared
    // first.
    static std::vector<UINT> seen;
    seen.clear();
    WNDCLASS wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        // Leaves out the system's own messages, such as those sent on creation, so that the list
        // holds the test's messages alone.
        if (m >= WM_USER) seen.push_back(m);
        if (m == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProc(h, m, w, l);
    };
    wc.lpszClassName = "Velmor für DOS";
    ASSERT_NE(RegisterClass(&wc), 0);
    EXPECT_EQ(RegisterClass(&wc), 0) << "a class name is registered once";
    HWND main = CreateWindow("Velmor für DOS", "Velmor für DOS", WS_OVERLAPPEDWINDOW | WS_MAXIMIZE, 10, 10, 10, 10,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    PostMessage(main, WM_USER + 1, 0, 0);
    PostMessage(main, WM_USER + 2, 0, 0);
    SendMessage(main, WM_USER + 3, 0, 0);
    // Posted last, so the quit message that it triggers comes after both user messages.
    PostMessage(main, WM_DESTROY, 0, 0);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
    // The sent message, +3, overtakes the two that were posted before it and still wait in the
    // queue; those keep their order.
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 3, WM_USER + 1, WM_USER + 2}));
    EXPECT_EQ(GetParent(main), nullptr);
    // An address that belongs to no window has to be turned down and not used as one.
    EXPECT_FALSE(PostMessage(reinterpret_cast<HWND>(&seen), WM_USER, 0, 0)) << "no such window";
}

TEST(DryInput, ARunOutScriptNamesTheWaitingDialogAndAborts) {
    // The block runs in a child process, so neither its abort nor the backend and window system it
    // sets up touch the other tests. With no key scripted, the first wait of the dialog is already
    // the end. The parentheses are escaped because the text is a regular expression.
    EXPECT_DEATH(
        {
            ui::MemoryBackend screen;
            ui::setBackend(&screen);
            InitWindowSystem();
            DialogBox(nullptr, "INFO", nullptr, coretest::recordingProc);
        },
        "dialog INFO \\(\"Info\"\\)");
}

// Global so that the handler, which captures nothing, can store the text.
std::string gWaiting;

TEST(DryInput, AReplacedHandlerMakesTheWaitsGiveUp) {
    ui::MemoryBackend screen;
    ui::setBackend(&screen);
    ui::setDryInputHandler([](const char* waiting) { gWaiting = waiting; });
    ASSERT_TRUE(InitWindowSystem());
    // The handler returns where the default one aborts. The wait then gives up, and DialogBox
    // reports -1 as if the dialog had not opened.
    EXPECT_EQ(DialogBox(nullptr, "NOTIZ", nullptr, coretest::recordingProc), -1);
    EXPECT_NE(gWaiting.find("NOTIZ"), std::string::npos) << gWaiting;
    MSG msg;
    // FALSE without a WM_QUIT: a message loop ends as well when the input has run out.
    EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), FALSE);
    ExitWindowSystem();
    // Handler and backend hold for the whole process, and `screen` is local; both are reset so
    // that later tests do not inherit them.
    ui::setDryInputHandler(nullptr);
    ui::setBackend(nullptr);
}

TEST(StartUp, AFailingScreenGivesItsReason) {
    ui::MemoryBackend screen;
    screen.failStart("zu klein");
    ui::setBackend(&screen);
    EXPECT_FALSE(InitWindowSystem());
    EXPECT_STREQ(WindowSystemError(), "zu klein");
    EXPECT_FALSE(IsWindowSystemRunning());
    // Has to be possible after a failed start too.
    ExitWindowSystem();
    ui::setBackend(nullptr);
}

// ---- the idle handler ----------------------------------------------------------

struct IdleLog {
    // Kept in a global, since an idle handler takes no arguments.
    int calls = 0;
    HWND shownIn = nullptr;   // the handler writes its count there
} gIdle;

// Counts its calls and writes the count into a window; the first call shows
// a box, which waits for input itself.
void idleWork() {
    // Counted before the box is shown: a nested call would show up as 2 while the box is still
    // open.
    ++gIdle.calls;
    if (gIdle.shownIn != nullptr) SetWindowText(gIdle.shownIn, ("Ruhe " + std::to_string(gIdle.calls)).c_str());
    if (gIdle.calls == 1) MessageBox(nullptr, "Nebenbei", nullptr, MB_OK);
}

// The handler runs at every wait, before the screen is drawn, never within
// itself, not for TakeEscapeKey, and no more once removed or once the
// window system starts anew.
TEST_F(DialogManager, TheIdleHandlerRunsBeforeEachWaitButNotWithinItself) {
    // The log outlives the test, so it starts from zero here.
    gIdle = {};
    HWND dialog = CreateDialog(nullptr, "NOTIZ", nullptr, recordingProc);
    ASSERT_NE(dialog, nullptr);
    gIdle.shownIn = dialog;
    SetIdleHandler(idleWork);
    // The first wait of "Frage" calls the handler, which opens "Nebenbei"; that box waits without
    // a second call, and Enter closes it. "Frage" is then drawn with the count still at 1. F12
    // ends this wait without answering the question, so the next one calls the handler again, and
    // "Ruhe 2" is on the screen before "j" answers with yes.
    screen.then([this] {
              EXPECT_TRUE(screen.contains("Nebenbei")) << screen.text();
              EXPECT_EQ(gIdle.calls, 1) << "called again by the wait of its own box";
          })
        .key(Key::Enter)
        .then([this] {
            EXPECT_FALSE(screen.contains("Nebenbei")) << screen.text();
            EXPECT_EQ(gIdle.calls, 1);
        })
        .key(Key::F12)
        .then([this] {
            EXPECT_EQ(gIdle.calls, 2);
            EXPECT_TRUE(screen.contains("Ruhe 2")) << "drawn before the handler ran\n" << screen.text();
        })
        .type("j");
    EXPECT_EQ(MessageBox(nullptr, "Frage", nullptr, MB_YESNO), IDYES);
    EXPECT_EQ(gIdle.calls, 2);

    screen.key(Key::Escape);
    EXPECT_TRUE(TakeEscapeKey());
    EXPECT_EQ(gIdle.calls, 2) << "TakeEscapeKey does not wait";

    // From here the count has to stay at 2: first because the handler is removed, then because the
    // restart drops the one set again. The last check covers both boxes.
    SetIdleHandler(nullptr);
    screen.key(Key::Enter);
    MessageBox(nullptr, "Ohne", nullptr, MB_OK);
    SetIdleHandler(idleWork);
    ExitWindowSystem();
    ASSERT_TRUE(InitWindowSystem());
    screen.key(Key::Enter);
    MessageBox(nullptr, "Neu gestartet", nullptr, MB_OK);
    EXPECT_EQ(gIdle.calls, 2);
}

}  // namespace
