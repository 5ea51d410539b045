// GetOpenFileName over a temporary directory tree.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/ui/core_fixture.h"
#include "text/cp437.h"

namespace {

using ui::Key;

// The filter list of the program's picture and import dialogs.
constexpr char kFilters[] =
    "Alle Dateien (*.*)\0*.*\0Import-Datei (*.txt)\0*.txt\0ASCII-Datei (*.asc)\0*.asc\0"
    "Grafik Datei (*.pcx)\0*.pcx\0";

// Runs GetOpenFileName against a small directory tree and checks the returned paths and the text
// on the screen. SetUp builds the tree, makes its work directory the current one and fills ofn_,
// whose pointers lead to file_ and title_. A test queues its keys and clicks on screen before the
// call, because the dialog takes them while it runs and the call returns after it has closed.
// Steps queued with then() look at the open dialog. The working directory belongs to the whole
// process, so TearDown restores it.
class FileDialog : public coretest::WindowSystemTest {
protected:
    void SetUp() override {
        WindowSystemTest::SetUp();
        char cwd[PATH_MAX];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        previous_ = cwd;
        dir_.emplace("filedialog");
        root_ = dir_->str();
        // mkdir creates one level at a time, so /work has to come before /work/bilder.
        for (const char* d : {"/work", "/work/bilder", "/outside"}) ASSERT_EQ(::mkdir((root_ + d).c_str(), 0755), 0);
        // The upper-case ending of bert.PCX checks that the pattern *.pcx matches without regard
        // to case.
        for (const char* f : {"/work/anna.pcx", "/work/bert.PCX", "/work/notes.txt", "/work/bilder/carla.pcx",
                              "/outside/dora.pcx"})
            std::ofstream(root_ + f) << "x";
        ASSERT_EQ(::chdir((root_ + "/work").c_str()), 0);
        std::memset(file_, 0, sizeof file_);
        std::memset(title_, 0, sizeof title_);
        ofn_ = OPENFILENAME{};
        ofn_.lStructSize = sizeof ofn_;
        ofn_.lpstrFilter = kFilters;
        // The index counts pairs from 1, so 4 selects "Grafik Datei (*.pcx)", the last pair of
        // kFilters.
        ofn_.nFilterIndex = 4;
        ofn_.lpstrFile = file_;
        ofn_.nMaxFile = sizeof file_;
        ofn_.lpstrFileTitle = title_;
        ofn_.nMaxFileTitle = sizeof title_;
        ofn_.lpstrTitle = "Bild einladen";
        ofn_.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    }
    void TearDown() override {
        // The process leaves the tree before dir_ is destroyed, so that its working directory is
        // not inside a directory that goes away.
        ASSERT_EQ(::chdir(previous_.c_str()), 0);
        dir_.reset();
        WindowSystemTest::TearDown();
    }
    std::string cwd() const {
        char buffer[PATH_MAX];
        return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
    }

    std::optional<velmor::testing::TempDir> dir_;
    std::string previous_, root_;
    char file_[50];
    char title_[50];
    OPENFILENAME ofn_;
};

TEST_F(FileDialog, ShowsTitleFilterAndTheMatchingEntries) {
    std::string shown;
    screen.then([&] { shown = screen.text(); }).key(Key::Escape);
    EXPECT_FALSE(GetOpenFileName(&ofn_));
    EXPECT_NE(shown.find("Bild einladen"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Grafik Datei (*.pcx)"), std::string::npos) << "the preselected pair\n" << shown;
    for (const char* entry : {"[..]", "[bilder]", "anna.pcx", "bert.PCX"})
        EXPECT_NE(shown.find(entry), std::string::npos) << entry << "\n" << shown;
    EXPECT_EQ(shown.find("notes.txt"), std::string::npos) << shown;
    EXPECT_LT(shown.find("[bilder]"), shown.find("anna.pcx")) << "directories first";
    EXPECT_STREQ(file_, "") << "a cancelled dialog leaves the buffer";
}

TEST_F(FileDialog, ATypedNameIsChosenAndTheWorkingDirectoryStays) {
    const std::string before = cwd();
    // The name is typed without a Tab first, so the test also relies on the name field having the
    // focus at the start.
    screen.type("anna.pcx\n");
    ASSERT_TRUE(GetOpenFileName(&ofn_));
    EXPECT_STREQ(file_, "anna.pcx");
    EXPECT_STREQ(title_, "anna.pcx");
    // The result has no directory part, so the file name begins at offset 0.
    EXPECT_EQ(ofn_.nFileOffset, 0);
    EXPECT_EQ(cwd(), before);
}

TEST_F(FileDialog, EnterInTheListMovesIntoADirectoryAndChoosesAFile) {
    const std::string before = cwd();
    std::string inside;
    // Tab goes from the name field to the list, where nothing is selected yet: the first Down
    // reaches "..", the second "[bilder]".
    screen.key(Key::Tab).keys({Key::Down, Key::Down, Key::Enter});   // "..", "[bilder]"
    screen.then([&] { inside = screen.text(); });
    // The same keys work again after the move, so the focus has to be back before the list and the
    // selection has to be empty.
    screen.key(Key::Tab).keys({Key::Down, Key::Down, Key::Enter});   // "..", "carla.pcx"
    ASSERT_TRUE(GetOpenFileName(&ofn_));
    EXPECT_NE(inside.find("carla.pcx"), std::string::npos) << inside;
    EXPECT_EQ(inside.find("anna.pcx"), std::string::npos) << inside;
    EXPECT_STREQ(file_, "bilder/carla.pcx") << "relative to the working directory";
    EXPECT_STREQ(title_, "carla.pcx");
    EXPECT_EQ(cwd(), before);
}

TEST_F(FileDialog, ADoubleClickChoosesAndAFileOutsideComesAbsolute) {
    screen.then([&] {
        int x = 0, y = 0;
        ASSERT_TRUE(screen.find("bert.PCX", x, y));
        screen.doubleClick(x + 1, y);
    });
    ASSERT_TRUE(GetOpenFileName(&ofn_));
    EXPECT_STREQ(file_, "bert.PCX");
    // file_ still holds "bert.PCX" from the first call; the typed path must replace it, not be
    // added to it.
    screen.type("../outside/dora.pcx\n");
    ASSERT_TRUE(GetOpenFileName(&ofn_));
    // The path needs root_ plus 17 characters and the terminator in the 50 bytes of file_, so
    // root_ may have at most 32 characters.
    EXPECT_EQ(std::string(file_), root_ + "/outside/dora.pcx");
    EXPECT_STREQ(title_, "dora.pcx");
}

TEST_F(FileDialog, AMissingFileAndATooLongPathAreRefusedWithAMessage) {
    std::string missing, tooLong;
    // A refusal keeps the dialog open: Enter answers the message box, and the Escape queued next
    // closes the dialog itself.
    screen.type("fehlt.pcx\n").then([&] { missing = screen.text(); }).key(Key::Enter);   // the message box
    screen.key(Key::Escape);
    EXPECT_FALSE(GetOpenFileName(&ofn_));
    EXPECT_NE(missing.find("Datei nicht gefunden."), std::string::npos) << missing;
    // "bilder/carla.pcx" needs 16 characters and a terminator, 17 bytes, and so cannot fit in
    // these 12.
    char small[12] = "";
    ofn_.lpstrFile = small;
    ofn_.nMaxFile = sizeof small;
    screen.type("bilder/carla.pcx\n").then([&] { tooLong = screen.text(); }).key(Key::Enter).key(Key::Escape);
    EXPECT_FALSE(GetOpenFileName(&ofn_));
    EXPECT_NE(tooLong.find("zu lang"), std::string::npos) << tooLong;
    EXPECT_STREQ(small, "") << "nothing written past the refusal";
}

TEST_F(FileDialog, AnotherFilterListsOtherFiles) {
    std::string all;
    // The second Tab reaches the filter list, and Home picks its first pair, *.*. The dialog opens
    // later, with index 2 already set below.
    screen.keys({Key::Tab, Key::Tab, Key::Home}).then([&] { all = screen.text(); }).key(Key::Escape);
    ofn_.nFilterIndex = 2;
    EXPECT_FALSE(GetOpenFileName(&ofn_));
    EXPECT_NE(all.find("notes.txt"), std::string::npos) << all;
    EXPECT_NE(all.find("anna.pcx"), std::string::npos) << "*.* lists every file\n" << all;
    std::string txt;
    // The index is not set again: the cancelled dialog must have left it at 2, although *.* was
    // chosen inside it.
    screen.then([&] { txt = screen.text(); }).key(Key::Escape);
    EXPECT_FALSE(GetOpenFileName(&ofn_));
    EXPECT_NE(txt.find("notes.txt"), std::string::npos) << txt;
    EXPECT_EQ(txt.find("anna.pcx"), std::string::npos) << txt;
}

// The directory line holds 58 characters: a longer directory shows "..."
// and its last 55, so the end of the path, where the user is, stays.
TEST_F(FileDialog, ALongDirectoryNameIsShortenedAtItsStart) {
    struct Case {
        std::string directory;
        std::string shown;
    };
    std::vector<Case> cases;
    const std::string work = root_ + "/work";
    const std::string deep = work + "/" + std::string(40, 'a') + "/" + std::string(30, 'b') + "/ende";
    // deep is 77 characters longer than work, so it is always cut; three dots and 55 characters
    // fill the 58.
    cases.push_back({deep, "..." + deep.substr(deep.size() - 55)});
    // The condition leaves room for the slash and at least one "c". With a work path of 30
    // characters, 27 of them follow and 30 + 1 + 27 is 58.
    if (work.size() + 2 <= 58) {   // a directory of exactly 58 characters fits, one more does not
        const std::string exact = work + "/" + std::string(58 - work.size() - 1, 'c');
        cases.push_back({exact, exact});
        cases.push_back({exact + "d", "..." + (exact + "d").substr(exact.size() + 1 - 55)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        // create_directories returns true just for a directory it has made, so the cases must name
        // different ones.
        ASSERT_TRUE(std::filesystem::create_directories(c.directory));
        // The pointer leads into the string held by cases, which stays unchanged while the dialog
        // uses it.
        ofn_.lpstrInitialDir = c.directory.c_str();
        std::string shown;
        screen.then([&] { shown = screen.text(); }).key(Key::Escape);
        EXPECT_FALSE(GetOpenFileName(&ofn_));
        EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    }
}

TEST(FileDialogWithoutScreen, ReturnsFalse) {
    char file[50] = "";
    OPENFILENAME ofn{};
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    EXPECT_FALSE(GetOpenFileName(&ofn));
    EXPECT_FALSE(GetOpenFileName(nullptr));
}

}  // namespace
