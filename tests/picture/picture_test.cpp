// The card's pictures on the memory backend: which file counts as there,
// when a picture is drawn into the frame (mode, "Foto" and its toggle, the
// store's ends), the indicators 646 and 648, and the mode's check marks.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "picture/picture.h"
#include "tests/picture/pcx_writer.h"
#include "ui/cp437.h"
#include "ui/memory_backend.h"
#include "ui/windows.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned char kHalfBlock = 0xDF;

// TRUE on WM_INITDIALOG leaves the initial focus to the dialog manager; FALSE leaves other
// messages to the default handling.
BOOL plainProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

// ADD_FAILURE is not fatal: the test is marked failed, but control returns to the code that was
// waiting.
void dryInput(const char* waiting) { ADD_FAILURE() << "the script ran out while waiting in " << waiting; }

// Gives each test a fresh window system, form and directory. The working directory belongs to the
// whole process, so TearDown has to put it back.
class Pictures : public testing::Test {
protected:
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        oldDirectory_ = cwd;
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        dir_ = fs::temp_directory_path() / ("velmor-picture-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // From here on relative names such as "bild.pcx" resolve inside the test's own directory.
        ASSERT_EQ(::chdir(dir_.c_str()), 0);
        pcx_testing::writeRedBluePcx("bild.pcx");
        ui::setBackend(&screen);
        ui::setDryInputHandler(dryInput);
        ASSERT_TRUE(InitWindowSystem()) << WindowSystemError();
        form = CreateDialog(OpenProgramResources("velmor"), "ADRESSENDB", nullptr, plainProc);
        ASSERT_NE(form, nullptr);
        menu = GetMenu(form);
        // A known starting mode: tests that need another one choose it themselves.
        choosePictureMode(form, menu, kPictureAlwaysId);
    }
    void TearDown() override {
        // The window system ends while its backend is still set; the backend pointer is then
        // cleared before the fixture destroys `screen`.
        ExitWindowSystem();
        ui::setDryInputHandler(nullptr);
        ui::setBackend(nullptr);
        EXPECT_EQ(::chdir(oldDirectory_.c_str()), 0);
        fs::remove_all(dir_);
    }

    // Half-block cells inside the picture frame, as the user sees it now.
    int pictureCells() {
        // Stays -1 if the frame is not found or the step below never runs, which keeps that apart
        // from an empty frame (0).
        int cells = -1;
        // Queued, not run here: the count is taken when GetMessage below works through the script.
        // The captured locals are still alive then.
        screen.then([&] {
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!ui::controlDisplayCell(kPictureFrameId, 0, 0, left, top) ||
                !ui::controlDisplayCell(kPictureFrameId, -1, -1, right, bottom))
                return;
            cells = 0;
            // Both corners are cells of the frame, so the bounds are inclusive.
            for (int y = top; y <= bottom; ++y)
                for (int x = left; x <= right; ++x) cells += screen.cell(x, y).ch == kHalfBlock;
        });
        // Gives GetMessage a key to return with, after the counting step; without it the wait
        // would run out of input.
        screen.key(ui::Key::F12);
        MSG msg;
        if (GetMessage(&msg, nullptr, 0, 0) > 0 && !IsDialogMessage(form, &msg)) DispatchMessage(&msg);
        ui::runPendingMessages();
        return cells;
    }
    std::string text(int id) {
        char buffer[200];
        GetDlgItemText(form, id, buffer, sizeof buffer);
        // Converted so that results compare directly with UTF-8 literals such as "√".
        return cp437::toUtf8(buffer);
    }
    bool checked(int id) { return isMenuItemChecked(menu, id); }

    ui::MemoryBackend screen;
    HWND form = nullptr;
    HMENU menu = nullptr;
    fs::path dir_;

private:
    std::string oldDirectory_;
};

TEST_F(Pictures, AFileCountsAsThereWhenItIsARegularFileThatCanBeRead) {
    fs::create_directory("ordner");
    std::ofstream("Bild Ä.pcx") << "x";   // on disk by its UTF-8 name
    struct Case {
        std::string path;   // CP437
        bool exists;
    };
    // Names are matched by exact case, and CP437 byte 0x8E (Ä) has to find the UTF-8 name on disk.
    // A directory and an empty path do not count, while an absolute path does.
    const Case cases[] = {
        {"bild.pcx", true},
        {"BILD.PCX", false},
        {"Bild \x8E.pcx", true},
        {"ordner", false},
        {"fehlt.pcx", false},
        {"", false},
        {(dir_ / "bild.pcx").string(), true},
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
        // Runs under the mode left by the row before. The second row therefore starts with a
        // picture drawn in mode always, which must be gone when its cells are counted.
        showRecordPicture(form, menu, "bild.pcx");   // something in the frame before
        choosePictureMode(form, menu, c.mode);
        showRecordPicture(form, menu, c.path);
        EXPECT_EQ(pictureCells() > 0, c.drawn);
        EXPECT_EQ(text(kPictureMarkId), c.mark);
        // The name appears only with a drawn picture, whereas the mark depends on the file alone:
        // "bild.pcx" in mode never has a mark but no name.
        EXPECT_EQ(text(kPictureNameId), c.drawn ? c.path : "");
    }
}

TEST_F(Pictures, FotoDrawsOnEveryOtherPressWhateverRecordIsShown) {
    choosePictureMode(form, menu, kPictureOnButtonId);
    // Carries the toggle from press to press, so the order of the calls below matters.
    PictureState state;
    showRecordPicture(form, menu, "bild.pcx");
    EXPECT_EQ(pictureCells(), 0);
    fotoCommand(form, menu, state, "bild.pcx", -3);
    EXPECT_GT(pictureCells(), 0);
    EXPECT_EQ(text(kPictureNameId), "bild.pcx");
    // Empties the frame, since this mode does not draw on showing a record; otherwise the first
    // press's picture could still be counted after the second.
    showRecordPicture(form, menu, "bild.pcx");
    fotoCommand(form, menu, state, "bild.pcx", -3);   // the second press: nothing
    EXPECT_EQ(pictureCells(), 0);
    fotoCommand(form, menu, state, "bild.pcx", 0);    // the third draws again
    EXPECT_GT(pictureCells(), 0);

    // At an end of the store, and in mode "Bild nicht anzeigen", the press is
    // not taken: the toggle stays.
    showRecordPicture(form, menu, "bild.pcx");
    // Statuses -1 and -2 are the refused ones; -3 and 0 above were taken.
    for (int status : {-1, -2}) fotoCommand(form, menu, state, "bild.pcx", status);
    choosePictureMode(form, menu, kPictureNeverId);
    fotoCommand(form, menu, state, "bild.pcx", -3);
    EXPECT_EQ(pictureCells(), 0);
    choosePictureMode(form, menu, kPictureOnButtonId);
    fotoCommand(form, menu, state, "bild.pcx", -3);   // the fourth taken press: nothing
    EXPECT_EQ(pictureCells(), 0);
    // The fifth taken press, so it draws. Showing a record, by contrast, looks for "bild" exactly
    // as written.
    fotoCommand(form, menu, state, "bild", -3);       // a name without a dot gets ".pcx"
    EXPECT_GT(pictureCells(), 0);
}

TEST_F(Pictures, ThePictureModeIsOneCheckMarkAndSwitchesTheFotoButton) {
    // Never comes first and last, so the button is also checked going back to disabled after it
    // was enabled.
    for (int mode : {kPictureNeverId, kPictureOnButtonId, kPictureAlwaysId, kPictureNeverId}) {
        choosePictureMode(form, menu, mode);
        // Checking all three items shows that the previous mode's mark was removed as well.
        for (int id : {kPictureAlwaysId, kPictureOnButtonId, kPictureNeverId}) EXPECT_EQ(checked(id), id == mode);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(form, kFotoButtonId)) != 0, mode != kPictureNeverId);
    }
}

TEST_F(Pictures, ChoosingAFileKeepsItPendingAndDrawsIt) {
    PictureState state;
    // An older choice, so that the new path is seen to replace it.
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
    // Cancelling empties the path; it does not keep the "bild.pcx" chosen before.
    EXPECT_STREQ(state.pendingPath, "");
    // The dialogs used up the whole script, with no key left over.
    EXPECT_EQ(screen.pending(), 0u);
}

}  // namespace
