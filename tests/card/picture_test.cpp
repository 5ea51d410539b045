// The card's pictures on the memory backend: which file counts as there,
// when a picture is drawn into the frame (mode, "Foto" and its toggle, the
// store's ends), the indicators 646 and 648, and the mode's check marks.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "card/picture.h"
#include "tests/card/pcx_writer.h"
#include "tests/support/temp_dir.h"
#include "text/cp437.h"
#include "ui/memory_backend.h"
#include "ui/windows.h"

namespace {

namespace fs = std::filesystem;

// Calls the picture functions directly on a real ADRESSENDB form that is drawn into memory, and
// reads the result from screen cells, control texts and menu check marks. The fixture brings up
// the window system with a scripted keyboard and a working directory that holds bild.pcx, and
// starts in mode kPictureAlwaysId. The mode stays in force between calls, while each test owns the
// PictureState it passes to fotoCommand and loadPictureCommand. Reading the frame takes one turn
// of the message loop, so that the cells are looked at from inside the running input script.
constexpr unsigned char kHalfBlock = 0xDF;

// TRUE for WM_INITDIALOG lets the dialog set its default focus; FALSE leaves every other message
// to the default handling. The form therefore does nothing with pictures by itself, only what a
// test calls.
BOOL plainProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

// Code that waits for more input than a test has scripted makes the test fail and names the place.
void dryInput(const char* waiting) { ADD_FAILURE() << "the script ran out while waiting in " << waiting; }

class Pictures : public testing::Test {
protected:
    void SetUp() override {
        // The member dir_ is constructed before SetUp runs, so the relative name already lands in
        // the temporary directory.
        pcx_testing::writeRedBluePcx("bild.pcx");
        // Backend and input handler are in place before the window system starts, and TearDown
        // removes them only after it has ended.
        ui::setBackend(&screen);
        ui::setDryInputHandler(dryInput);
        ASSERT_TRUE(InitWindowSystem()) << WindowSystemError();
        form = CreateDialog(OpenProgramResources("velmor"), "ADRESSENDB", nullptr, plainProc);
        ASSERT_NE(form, nullptr);
        menu = GetMenu(form);
        // Gives the tests a known starting mode, whatever the form itself begins with.
        choosePictureMode(form, menu, kPictureAlwaysId);
    }
    void TearDown() override {
        ExitWindowSystem();
        ui::setDryInputHandler(nullptr);
        // screen is a member and is destroyed after TearDown, so the global pointer to it must be
        // cleared here.
        ui::setBackend(nullptr);
    }

    // Half-block cells inside the picture frame, as the user sees it now.
    int pictureCells() {
        // Stays -1 if the frame has no place on the display, which keeps that case apart from 0, a
        // frame without a picture.
        int cells = -1;
        // then() puts the callback into the input script, to run when the script gets there, not
        // now. It may capture locals by reference because the message loop below reaches it before
        // this method returns.
        screen.then([&] {
            int left = 0, top = 0, right = 0, bottom = 0;
            // Negative offsets count from the far edge: 0, 0 is the top left cell of the frame and
            // -1, -1 the bottom right one.
            if (!ui::controlDisplayCell(kPictureFrameId, 0, 0, left, top) ||
                !ui::controlDisplayCell(kPictureFrameId, -1, -1, right, bottom))
                return;
            cells = 0;
            for (int y = top; y <= bottom; ++y)
                for (int x = left; x <= right; ++x) cells += screen.cell(x, y).ch == kHalfBlock;
        });
        // A key behind the callback gives GetMessage something to return; without it the wait
        // would run the script dry.
        screen.key(ui::Key::F12);
        MSG msg;
        // GetMessage returns 0 on WM_QUIT and a negative value on an error, hence the test for
        // more than 0. The dialog gets the key first, and only what it does not take is
        // dispatched.
        if (GetMessage(&msg, nullptr, 0, 0) > 0 && !IsDialogMessage(form, &msg)) DispatchMessage(&msg);
        ui::runPendingMessages();
        return cells;
    }
    // The characters inside the picture frame, one line per row that holds
    // any, blanks at both ends cut.
    std::string frameText() {
        std::string out;
        screen.then([&] {
            int left = 0, top = 0, right = 0, bottom = 0;
            // One cell further in than in pictureCells on each side, so that the border characters
            // do not count as text.
            if (!ui::controlDisplayCell(kPictureFrameId, 1, 1, left, top) ||
                !ui::controlDisplayCell(kPictureFrameId, -2, -2, right, bottom))
                return;
            for (int y = top; y <= bottom; ++y) {
                std::string line;
                for (int x = left; x <= right; ++x) {
                    const unsigned char c = screen.cell(x, y).ch;
                    // Picture cells and empty cells become blanks, so a frame that shows only a
                    // picture yields an empty string.
                    line += c == kHalfBlock || c == 0 ? ' ' : char(c);
                }
                const std::size_t first = line.find_first_not_of(' ');
                // Blank rows are dropped, so the expected texts do not depend on where in the
                // frame the message stands.
                if (first == std::string::npos) continue;
                // With two blanks in front, "nicht gefunden" runs from 2 to 15, and 15 - 2 + 1
                // gives its 14 characters. It is converted after the cut, while one byte is still
                // one cell.
                out += cp437::toUtf8(line.substr(first, line.find_last_not_of(' ') - first + 1)) + "\n";
            }
        });
        screen.key(ui::Key::F12);
        MSG msg;
        if (GetMessage(&msg, nullptr, 0, 0) > 0 && !IsDialogMessage(form, &msg)) DispatchMessage(&msg);
        ui::runPendingMessages();
        return out;
    }
    std::string text(int id) {
        char buffer[200];
        GetDlgItemText(form, id, buffer, sizeof buffer);
        return cp437::toUtf8(buffer);
    }
    bool checked(int id) { return isMenuItemChecked(menu, id); }

    ui::MemoryBackend screen;
    HWND form = nullptr;
    HMENU menu = nullptr;
    velmor::testing::WorkingTempDir dir_{"picture"};
};

TEST_F(Pictures, AFileCountsAsThereWhenItIsARegularFileThatCanBeRead) {
    fs::create_directory("ordner");
    std::ofstream("Bild Ä.pcx") << "x";   // on disk by its UTF-8 name
    struct Case {
        std::string path;   // CP437
        bool exists;
    };
    // \x8E is Ä in CP437, so this name must be converted to match the UTF-8 name on disk; the
    // escape ends at the dot, which is no hex digit. "BILD.PCX" expects a file system that tells
    // upper from lower case.
    const Case cases[] = {
        {"bild.pcx", true},
        {"BILD.PCX", false},
        {"Bild \x8E.pcx", true},
        {"ordner", false},
        {"fehlt.pcx", false},
        {"", false},
        {dir_ / "bild.pcx", true},
    };
    for (const Case& c : cases) EXPECT_EQ(pictureFileExists(c.path.c_str()), c.exists) << c.path;
}

TEST_F(Pictures, ShowingARecordDrawsOnlyInModeAlwaysAndMarksAnExistingFile) {
    struct Case {
        int mode;
        const char* path;
        bool drawn;
        const char* mark;
    };
    // The mark follows the file alone and is set in all three modes, while drawing needs both the
    // file and mode kPictureAlwaysId.
    const Case cases[] = {
        {kPictureAlwaysId, "bild.pcx", true, "√"},
        {kPictureOnButtonId, "bild.pcx", false, "√"},
        {kPictureNeverId, "bild.pcx", false, "√"},
        {kPictureAlwaysId, "fehlt.pcx", false, ""},
        {kPictureAlwaysId, "bild", false, ""},   // no dot: the file "bild" is looked for
        {kPictureAlwaysId, "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " in mode " + std::to_string(c.mode));
        showRecordPicture(form, menu, "bild.pcx");   // something in the frame before
        choosePictureMode(form, menu, c.mode);
        showRecordPicture(form, menu, c.path);
        EXPECT_EQ(pictureCells() > 0, c.drawn);
        EXPECT_EQ(text(kPictureMarkId), c.mark);
        EXPECT_EQ(text(kPictureNameId), c.drawn ? c.path : "");
    }
}

// Where a picture is to be drawn and cannot be, the frame says why, in
// place of the picture shown before.
TEST_F(Pictures, AFileThatCannotBeDrawnIsToldInTheFrame) {
    // This file exists and has the right ending but no PCX content, so it separates "cannot be
    // read" from "not found".
    std::ofstream("kaputt.pcx") << "keine PCX-Datei";
    fs::create_directory("ordner");
    // The three ways a picture gets drawn: showing a record, pressing "Foto", and choosing a file
    // in the dialog.
    enum class Action { Show, Foto, Choose };
    struct Case {
        int mode;
        const char* path;
        Action action;
        const char* told;   // "" : nothing told
    };
    // A path that does not exist is told as not found, one that exists but holds no picture, even
    // a directory, as not readable. Only the last part of a path is shown: "ordner/weg/fehlt.pcx"
    // appears as "fehlt.pcx". The long name of 38 characters is broken after 25.
    const Case cases[] = {
        {kPictureAlwaysId, "fehlt.pcx", Action::Show, "fehlt.pcx\nnicht gefunden\n"},
        {kPictureAlwaysId, "kaputt.pcx", Action::Show, "kaputt.pcx\nkann nicht gelesen werden\n"},
        {kPictureAlwaysId, "ordner", Action::Show, "ordner\nkann nicht gelesen werden\n"},
        {kPictureAlwaysId, "ordner/weg/fehlt.pcx", Action::Show, "fehlt.pcx\nnicht gefunden\n"},
        {kPictureAlwaysId, "Ein_sehr_langer_Bildname_ohne_Ende.pcx", Action::Show,
         "Ein_sehr_langer_Bildname_\nohne_Ende.pcx\nnicht gefunden\n"},
        {kPictureAlwaysId, "bild", Action::Show, "bild\nnicht gefunden\n"},   // looked for as stored
        {kPictureOnButtonId, "fehlt.pcx", Action::Show, ""},                   // nothing to draw yet
        {kPictureOnButtonId, "fehlt.pcx", Action::Foto, "fehlt.pcx\nnicht gefunden\n"},
        {kPictureOnButtonId, "kaputt.pcx", Action::Foto, "kaputt.pcx\nkann nicht gelesen werden\n"},
        {kPictureOnButtonId, "kaputt", Action::Foto, "kaputt\nkann nicht gelesen werden\n"},   // ".pcx" added
        {kPictureAlwaysId, "kaputt.pcx", Action::Choose, "kaputt.pcx\nkann nicht gelesen werden\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Whatever mode the previous case left, this one lets bild.pcx be drawn, so that there is
        // a picture for the message to replace.
        choosePictureMode(form, menu, kPictureAlwaysId);
        showRecordPicture(form, menu, "bild.pcx");   // the previous address's picture
        ASSERT_GT(pictureCells(), 0);
        choosePictureMode(form, menu, c.mode);
        // New for each case, so that a Foto press is the first one, which draws.
        PictureState state;
        switch (c.action) {
        case Action::Show: showRecordPicture(form, menu, c.path); break;
        case Action::Foto:
            showRecordPicture(form, menu, c.path);
            fotoCommand(form, menu, state, c.path, false);
            break;
        case Action::Choose:
            // The keys are queued before the call because the file dialog reads them while
            // loadPictureCommand is still running; the line break is Enter.
            screen.type(std::string(c.path) + "\n");
            loadPictureCommand(form, state);
            break;
        }
        EXPECT_EQ(frameText(), c.told);
        EXPECT_EQ(pictureCells(), 0) << "no picture left from before";
    }

    // The next address with a picture shows it, and nothing is told.
    showRecordPicture(form, menu, "fehlt.pcx");
    choosePictureMode(form, menu, kPictureAlwaysId);
    showRecordPicture(form, menu, "bild.pcx");
    EXPECT_GT(pictureCells(), 0);
    EXPECT_EQ(frameText(), "");
}

TEST_F(Pictures, BildNichtAnzeigenEmptiesTheFrameAtOnce) {
    showRecordPicture(form, menu, "bild.pcx");
    ASSERT_GT(pictureCells(), 0);
    ASSERT_EQ(text(kPictureNameId), "bild.pcx");
    choosePictureMode(form, menu, kPictureNeverId);
    // No record is shown in between, so the change of mode alone must have cleared the frame.
    EXPECT_EQ(pictureCells(), 0);
    EXPECT_EQ(text(kPictureNameId), "");
    EXPECT_EQ(text(kPictureMarkId), "√") << "the indicator still tells that the file is there";

    showRecordPicture(form, menu, "fehlt.pcx");
    EXPECT_EQ(frameText(), "") << "in this mode nothing is drawn, nothing told";
}

TEST_F(Pictures, FotoDrawsOnEveryOtherPressWhateverRecordIsShown) {
    choosePictureMode(form, menu, kPictureOnButtonId);
    // One state for the whole test, since the toggle counts across records. Of the presses that
    // are taken, the first, third and fifth draw; the second and fourth do not.
    PictureState state;
    showRecordPicture(form, menu, "bild.pcx");
    EXPECT_EQ(pictureCells(), 0);
    fotoCommand(form, menu, state, "bild.pcx", false);
    EXPECT_GT(pictureCells(), 0);
    EXPECT_EQ(text(kPictureNameId), "bild.pcx");
    // Showing the record again in this mode empties the frame, so the 0 after the next press
    // proves that the press drew nothing.
    showRecordPicture(form, menu, "bild.pcx");
    fotoCommand(form, menu, state, "bild.pcx", false);   // the second press: nothing
    EXPECT_EQ(pictureCells(), 0);
    fotoCommand(form, menu, state, "bild.pcx", false);   // the third draws again
    EXPECT_GT(pictureCells(), 0);

    // At an end of the store, and in mode "Bild nicht anzeigen", the press is
    // not taken: the toggle stays.
    showRecordPicture(form, menu, "bild.pcx");
    // true means that the store is at an end. With the press in mode kPictureNeverId, three
    // presses go untaken; if all three counted, the next one would be the seventh and would draw.
    for (int press = 0; press < 2; ++press) fotoCommand(form, menu, state, "bild.pcx", true);
    choosePictureMode(form, menu, kPictureNeverId);
    fotoCommand(form, menu, state, "bild.pcx", false);
    EXPECT_EQ(pictureCells(), 0);
    choosePictureMode(form, menu, kPictureOnButtonId);
    fotoCommand(form, menu, state, "bild.pcx", false);   // the fourth taken press: nothing
    EXPECT_EQ(pictureCells(), 0);
    // The ending is added here only for the button; showing a record looks for "bild" exactly as
    // stored.
    fotoCommand(form, menu, state, "bild", false);       // a name without a dot gets ".pcx"
    EXPECT_GT(pictureCells(), 0);
}

TEST_F(Pictures, ThePictureModeIsOneCheckMarkAndSwitchesTheFotoButton) {
    // kPictureNeverId comes twice, so the last step must also remove a mark and disable a button
    // that an earlier step had enabled.
    for (int mode : {kPictureNeverId, kPictureOnButtonId, kPictureAlwaysId, kPictureNeverId}) {
        choosePictureMode(form, menu, mode);
        for (int id : {kPictureAlwaysId, kPictureOnButtonId, kPictureNeverId}) EXPECT_EQ(checked(id), id == mode);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(form, kFotoButtonId)) != 0, mode != kPictureNeverId);
    }
}

TEST_F(Pictures, ChoosingAFileKeepsItPendingAndDrawsIt) {
    PictureState state;
    // An old name in the field shows that the choice really replaces it.
    std::strcpy(state.pendingPath, "alt.pcx");
    // The file dialog: the name typed, Enter.
    screen.then([this] {
        EXPECT_TRUE(screen.contains("Bild einladen")) << screen.text();
        EXPECT_TRUE(screen.contains("Grafik Datei (*.pcx)")) << screen.text();
    });
    screen.type("bild.pcx\n");
    loadPictureCommand(form, state);
    EXPECT_STREQ(state.pendingPath, "bild.pcx");
    EXPECT_EQ(text(kPictureNameId), "bild.pcx");
    EXPECT_GT(pictureCells(), 0);

    // Cancelled: nothing is pending.
    screen.key(ui::Key::Escape);
    loadPictureCommand(form, state);
    EXPECT_STREQ(state.pendingPath, "");
    // The dialogs must have used up the whole script; a key left over would reach whatever reads
    // input next.
    EXPECT_EQ(screen.pending(), 0u);
}

}  // namespace
