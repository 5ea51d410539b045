// File-dialog model: filter lists, patterns, names on disk, the listing of a
// temporary directory tree, name resolution, the existence checks and the
// result written back into OPENFILENAME. The process's working directory is
// never changed: the tests hand the model a working directory of their own.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "text/cp437.h"
#include "ui/filedialog_model.h"

namespace {

using ui::FileDialogError;
using ui::FileDialogModel;
using ui::SubmitOutcome;

// The program's own filter list (import and picture loading).
const char kFilter[] = "Alle Dateien (*.*)\0*.*\0Import-Datei (*.txt)\0*.txt\0"
                       "ASCII-Datei (*.asc)\0*.asc\0Grafik Datei (*.pcx)\0*.pcx\0";

// An entry needs both a text and a pattern, and an empty string ends the list. The last explicit
// NUL in kFilter and the one the compiler adds together form that end, so a new pair must keep its
// own trailing NUL.
TEST(FileFilterList, ParsesPairs) {
    const auto f = ui::parseFilterList(kFilter);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].text, "Alle Dateien (*.*)");
    EXPECT_EQ(f[0].pattern, "*.*");
    EXPECT_EQ(f[3].text, "Grafik Datei (*.pcx)");
    EXPECT_EQ(f[3].pattern, "*.pcx");

    EXPECT_TRUE(ui::parseFilterList(nullptr).empty());
    EXPECT_TRUE(ui::parseFilterList("\0").empty());
    // After "Ohne Muster" only the literal's own NUL follows, so its pattern reads as empty and
    // the pair is not counted.
    const auto odd = ui::parseFilterList("Text\0*.txt\0Ohne Muster\0");
    ASSERT_EQ(odd.size(), 1u);   // the text without a pattern is dropped
    EXPECT_EQ(odd[0].pattern, "*.txt");
    const auto several = ui::parseFilterList("Texte\0*.txt;*.asc\0");
    ASSERT_EQ(several.size(), 1u);
    EXPECT_EQ(several[0].pattern, "*.txt;*.asc");
}

// The closing check sets 5000 letters against a pattern whose final 'b' cannot match. A matcher
// that retried each star recursively would take practically forever there, so this case guards the
// running time as much as the answer.
TEST(FilePatterns, MatchTable) {
    struct Case {
        const char* name;
        const char* patterns;
        bool want;
    };
    const Case cases[] = {
        {"anna.pcx", "*.pcx", true},
        {"ANNA.PCX", "*.pcx", true},         // without regard to case
        {"anna.pcx", "*.PCX", true},
        {"anna.pcx.bak", "*.pcx", false},
        {"archiv.tar.pcx", "*.pcx", true},
        {"pcx", "*.pcx", false},
        {"README", "*.*", true},             // DOS: *.* takes names without a dot
        {"a.b.c", "*.*", true},
        {"README", "READ*.*", true},
        {"README", "*.txt", false},
        {"brief.txt", "*.pcx;*.txt", true},  // several patterns
        {"brief.asc", "*.pcx; *.txt ;*.asc", true},
        {"brief.doc", "*.pcx;*.txt", false},
        {"brief.doc", "", true},             // no pattern: everything
        {"brief.doc", ";;", true},
        {"a1.txt", "a?.txt", true},
        {"a12.txt", "a?.txt", false},
        {"abc", "a*c", true},
        {"abcbc", "a*bc", true},
        {"ab", "a*bc", false},
        {"M\x81LLER.TXT", "m\x81ller.*", true},   // CP437 ü/Ü fold too
        {"\x8E" "rger.txt", "\x84*", true},       // Ä / ä
        {"x", "*", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::matchesPatternList(c.name, c.patterns), c.want) << c.name << " ~ " << c.patterns;
    // Many stars against a long name answers at once.
    EXPECT_FALSE(ui::matchesPatternList(std::string(5000, 'a'), "*a*a*a*a*a*a*a*a*b"));
}

TEST(FileNames, Utf8ToCp437AndBack) {
    struct Case {
        const char* native;
        const char* cp437Form;
        bool representable;
    };
    const Case cases[] = {
        {"anna.pcx", "anna.pcx", true},
        {"müller.txt", "m\x81ller.txt", true},
        {"Straße", "Stra\xE1" "e", true},
        {"日本.txt", "??.txt", false},
        {"\xFF\xFEx", "??x", false},    // not UTF-8 at all
        {"\xCE\xBC", "\xE6", false},    // Greek mu: CP437 only has the micro sign
        {"\xC2\xB5", "\xE6", true},     // micro sign
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(ui::nativeNameToCp437(c.native, out), c.representable) << c.native;
        EXPECT_EQ(out, c.cp437Form) << c.native;
        // Only a lossless name may be turned back. The Greek mu shares byte 0xE6 with the micro
        // sign, so converting back would yield the micro sign and therefore a different file name.
        if (c.representable) {
            EXPECT_EQ(ui::cp437NameToNative(out), c.native);
        }
    }
}

// Normalizing joins a base with a name and resolves the dots. From "/home/u", "../v/./b//c.txt"
// drops "u", skips "." and the doubled slash, and gives "/home/v/b/c.txt". An absolute name
// replaces the base, and ".." at the root stays at the root.
TEST(FilePaths, NormalizeAndResultForm) {
    EXPECT_EQ(ui::normalizePath("/home/u", "a.txt"), "/home/u/a.txt");
    EXPECT_EQ(ui::normalizePath("/home/u", "../v/./b//c.txt"), "/home/v/b/c.txt");
    EXPECT_EQ(ui::normalizePath("/home/u", "/etc/../tmp/"), "/tmp");
    EXPECT_EQ(ui::normalizePath("/", "../../.."), "/");
    EXPECT_EQ(ui::normalizePath("/a", ""), "/a");

    // The working directory is cut off together with its slash, leaving a relative name. The match
    // must end at a slash, or "/home/uwe" would count as lying below "/home/u". For "/" only that
    // single slash is removed.
    EXPECT_EQ(ui::pathForResult("/home/u", "/home/u/a.pcx"), "a.pcx");
    EXPECT_EQ(ui::pathForResult("/home/u", "/home/u/bilder/a.pcx"), "bilder/a.pcx");
    EXPECT_EQ(ui::pathForResult("/home/u", "/home/uwe/a.pcx"), "/home/uwe/a.pcx");   // not below
    EXPECT_EQ(ui::pathForResult("/home/u", "/home/a.pcx"), "/home/a.pcx");
    EXPECT_EQ(ui::pathForResult("/", "/etc/hosts"), "etc/hosts");
}

TEST(FileDialogMessages, GermanTextForEveryError) {
    EXPECT_STREQ(ui::fileDialogMessage(FileDialogError::FileNotFound), "Datei nicht gefunden.");
    EXPECT_STREQ(ui::fileDialogMessage(FileDialogError::PathNotFound), "Pfad nicht gefunden.");
    EXPECT_STREQ(ui::fileDialogMessage(FileDialogError::None), "");
    for (auto e : {FileDialogError::NoName, FileDialogError::NotAFile, FileDialogError::NameNotRepresentable,
                   FileDialogError::DirectoryUnreadable, FileDialogError::PathTooLong, FileDialogError::TitleTooLong})
        EXPECT_GT(std::strlen(ui::fileDialogMessage(e)), 10u);
    EXPECT_STREQ(ui::fileDialogMessage(FileDialogError::TitleTooLong), "Der Dateiname ist zu lang.");
    // CP437, not UTF-8: "enthält" carries 0x84.
    EXPECT_NE(std::strchr(ui::fileDialogMessage(FileDialogError::NameNotRepresentable), '\x84'), nullptr);
}

// ---- a directory tree ---------------------------------------------------------------

void removeTree(const std::string& root) {
    // FTW_DEPTH visits the contents before their directory, so remove() finds each directory
    // already empty. FTW_PHYS keeps the walk from following links, so "verweis" is removed as a
    // link and "bilder" is not entered through it. At most 16 descriptors are held open.
    nftw(
        root.c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// While alive, a directory this process cannot list: its mode is 0, and
// the capabilities that let root read any directory are out of the
// effective set (they stay permitted and come back at the end).
class UnreadableDirectory {
public:
    // The mode alone stops an ordinary user, while root also has to lose the capabilities. Neither
    // step reports failure from here, so a test must ask holds() before relying on the lock.
    explicit UnreadableDirectory(std::string path) : path_(std::move(path)) {
        ::chmod(path_.c_str(), 0);
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        // Version 3 of the interface spreads 64 capability bits over two 32-bit words, hence the
        // pair of structures. Both capabilities cleared here lie in the first word.
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        // Only the effective bits are cleared. The permitted set is left alone because a
        // capability missing from it could not be raised again in the destructor.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    // A copy would run the destructor a second time and could lift the lock while the other object
    // is still in use.
    UnreadableDirectory(const UnreadableDirectory&) = delete;
    UnreadableDirectory& operator=(const UnreadableDirectory&) = delete;
    ~UnreadableDirectory() {
        // Writes back the set read at construction, but only after a successful drop. The mode set
        // afterwards is the fixed 0700 that makeDir uses, not a remembered earlier one.
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
        ::chmod(path_.c_str(), 0700);
    }
    // The directory really cannot be listed now.
    bool holds() const {
        // Tries the real operation instead of inspecting mode bits, since capabilities can
        // override those. Any failure of opendir counts, so the path must exist for the answer to
        // mean anything.
        DIR* d = ::opendir(path_.c_str());
        if (d == nullptr) return true;
        ::closedir(d);
        return false;
    }

private:
    std::string path_;
    // Process id 0 addresses the calling thread, so the listing has to run on the thread that
    // created this object.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    // Stays false when capget or capset fails. The destructor then leaves the capabilities alone
    // instead of writing back a saved_ that may still be all zeros.
    bool dropped_ = false;
};

// Every test gets a fresh tree under root_, built in SetUp and deleted in TearDown. Tests pass
// root_ or a path below it to the model as its working directory, and TearDown verifies that the
// process's real one did not move.
class FileDialogTree : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string templ = velmor::testing::makeTempDir("fd");
        ASSERT_FALSE(templ.empty()) << "no temporary directory";
        char real[PATH_MAX];
        // Links in the temporary path are resolved first, because the tests compare directories as
        // plain strings and need one settled spelling of the root.
        ASSERT_NE(realpath(templ.c_str(), real), nullptr);
        root_ = real;
        // mkdir creates one level at a time, so "tiefer" has to come before the directories inside
        // it.
        for (const char* d : {"bilder", "Zebra", "alpha", ".versteckt", "tiefer", "tiefer/ebene", "tiefer/東京"})
            makeDir(d);
        // The names cover upper and lower case, a missing extension, a trailing dot, hidden files,
        // names CP437 lacks and a byte that is not UTF-8. Adding a file here changes the exact
        // listings expected below.
        for (const char* f : {"adressen.txt", "README", "b.TXT", "c.asc", "müller.txt", "日本.txt", "\xFF.txt",
                              ".hidden.txt", "punkt.", "bilder/anna.pcx", "bilder/Bert.PCX", "bilder/notiz.txt",
                              "tiefer/ebene/x.txt"})
            makeFile(f);
        // A pipe matches "*.txt" by name but is not a regular file, which separates the check of
        // the file type from the check of the pattern.
        ASSERT_EQ(mkfifo(path("pipe.txt").c_str(), 0600), 0);
        // The target is never created, so the link exists while the file it names does not.
        ASSERT_EQ(symlink("fehlt-ganz.txt", path("tot.txt").c_str()), 0);
        ASSERT_EQ(symlink("bilder", path("verweis").c_str()), 0);
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        cwdBefore_ = cwd;
    }
    void TearDown() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        EXPECT_EQ(cwdBefore_, cwd) << "the working directory changed";
        // root_ is still empty when SetUp stopped before resolving the directory, and then there
        // is no known tree to delete.
        if (!root_.empty()) removeTree(root_);
    }

    std::string path(const std::string& rel) const { return root_ + "/" + rel; }
    // An ASSERT inside a helper leaves only the helper. The caller runs on with the failure
    // recorded.
    void makeDir(const std::string& rel) { ASSERT_EQ(mkdir(path(rel).c_str(), 0700), 0) << rel; }
    void makeFile(const std::string& rel) {
        // The files stay empty, since the dialog is tested on names, types and existence and not
        // on contents.
        const int fd = open(path(rel).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0) << rel;
        close(fd);
    }

    // The OPENFILENAME of the import dialog, with its own buffers.
    struct Ofn {
        // This buffer works in both directions: it carries the preset name into the model and
        // receives the path from writeResult.
        char file[50] = "*.txt";
        char title[50] = "";
        OPENFILENAME ofn{};
        // The pointers refer to this object's own arrays, so an Ofn is to be used in place. A copy
        // would still point into the buffers of the original.
        Ofn() {
            ofn.lpstrFilter = kFilter;
            // The index in OPENFILENAME counts from 1, so 2 selects the "*.txt" pair. The model
            // counts from 0 and reports the same pair as 1.
            ofn.nFilterIndex = 2;
            ofn.lpstrFile = file;
            ofn.nMaxFile = sizeof file;
            ofn.lpstrFileTitle = title;
            ofn.nMaxFileTitle = sizeof title;
            ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
        }
    };

    // Brackets mark directories, so comparing one list of strings checks kind, order and displayed
    // name together.
    static std::vector<std::string> names(const std::vector<ui::DirEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.directory ? "[" + e.name + "]" : e.name);
        return out;
    }

    std::string root_;
    std::string cwdBefore_;
};

TEST_F(FileDialogTree, ListsDirectoriesFirstThenMatchingFiles) {
    std::vector<ui::DirEntry> entries;
    ASSERT_EQ(ui::listDirectory(root_, "*.txt", entries), FileDialogError::None);
    // Hidden names, the pipe and the dangling link are left out; the link to
    // a directory is a directory; "日本.txt" and "\xFF.txt" show with '?'.
    const std::vector<std::string> want = {"[..]", "[alpha]", "[bilder]", "[tiefer]", "[verweis]", "[Zebra]",
                                           "?.txt", "??.txt", "adressen.txt", "b.TXT", "m\x81ller.txt"};
    EXPECT_EQ(names(entries), want);
    // No name in the tree contains a real question mark, so a '?' in the displayed form always
    // stems from a failed conversion.
    for (const auto& e : entries) EXPECT_EQ(e.representable, e.name.find('?') == std::string::npos) << e.name;
    EXPECT_EQ(entries[7].native, "日本.txt");

    // The same vector is passed again and must be replaced, not appended to.
    ASSERT_EQ(ui::listDirectory(root_, "*.*", entries), FileDialogError::None);
    const std::vector<std::string> all = {"[..]", "[alpha]", "[bilder]", "[tiefer]", "[verweis]", "[Zebra]",
                                          "?.txt", "??.txt", "adressen.txt", "b.TXT", "c.asc", "m\x81ller.txt",
                                          "punkt.", "README"};
    EXPECT_EQ(names(entries), all);

    ASSERT_EQ(ui::listDirectory(path("bilder"), "*.pcx", entries), FileDialogError::None);
    EXPECT_EQ(names(entries), (std::vector<std::string>{"[..]", "anna.pcx", "Bert.PCX"}));
}

TEST_F(FileDialogTree, RootHasNoParentEntryAndMissingDirectoryIsReported) {
    std::vector<ui::DirEntry> entries;
    // The pattern is chosen so that ordinary files in the root drop out. The test depends only on
    // the absence of "..", not on what the machine has there.
    ASSERT_EQ(ui::listDirectory("/", "*.keine-solche-endung", entries), FileDialogError::None);
    for (const auto& e : entries) EXPECT_NE(e.name, "..");
    // A failed listing still leaves "..", so the user has a way back up, and the entries of the
    // previous call are gone.
    EXPECT_EQ(ui::listDirectory(path("nirgends"), "*.*", entries), FileDialogError::DirectoryUnreadable);
    EXPECT_EQ(names(entries), (std::vector<std::string>{"[..]"}));
}

TEST_F(FileDialogTree, StartsWithPresetPatternAndFilterIndex) {
    Ofn o;
    FileDialogModel m(o.ofn, root_);
    EXPECT_EQ(m.filters().size(), 4u);
    EXPECT_EQ(m.filterIndex(), 1);
    EXPECT_EQ(m.patterns(), "*.txt");
    EXPECT_EQ(m.nameText(), "*.txt");
    EXPECT_EQ(m.directoryNative(), root_);
    EXPECT_EQ(m.directoryText(), root_);
    EXPECT_EQ(m.listError(), FileDialogError::None);
    EXPECT_EQ(names(m.entries()).back(), "m\x81ller.txt");

    o.ofn.nFilterIndex = 9;   // out of range: the first pair
    // Without a preset name the pattern comes from the chosen filter pair, while the name field
    // stays empty instead of showing that pattern.
    o.file[0] = '\0';
    FileDialogModel first(o.ofn, root_);
    EXPECT_EQ(first.filterIndex(), 0);
    EXPECT_EQ(first.patterns(), "*.*");
    EXPECT_EQ(first.nameText(), "");
}

TEST_F(FileDialogTree, InitialDirectory) {
    Ofn o;
    o.ofn.lpstrInitialDir = "bilder";   // relative to the working directory
    FileDialogModel m(o.ofn, root_);
    EXPECT_EQ(m.directoryNative(), path("bilder"));

    // An initial directory that does not exist is passed over, and the dialog starts in the
    // working directory.
    o.ofn.lpstrInitialDir = "nirgends";
    FileDialogModel missing(o.ofn, root_);
    EXPECT_EQ(missing.directoryNative(), root_);

    // A preset may carry a directory as well as a pattern. It is split at the last slash, and its
    // "*.pcx" takes precedence over the "*.txt" of the selected filter pair.
    std::strcpy(o.file, "bilder/*.pcx");
    o.ofn.lpstrInitialDir = nullptr;
    FileDialogModel preset(o.ofn, root_);
    EXPECT_EQ(preset.directoryNative(), path("bilder"));
    EXPECT_EQ(preset.patterns(), "*.pcx");
    EXPECT_EQ(preset.nameText(), "*.pcx");

    std::strcpy(o.file, "*.pcx");
    // Without a second argument the model takes the directory the process is in, so the expected
    // value comes from cwdBefore_ and not from root_.
    FileDialogModel fromCwd(o.ofn);   // the process's own working directory
    EXPECT_EQ(fromCwd.directoryNative(), ui::normalizePath("/", cwdBefore_));
}

TEST_F(FileDialogTree, MovesThroughDirectoriesAndChoosesBelowWorkingDirectory) {
    Ofn o;
    FileDialogModel m(o.ofn, root_);
    // Typing the name of a directory enters it. The pattern survives the move and returns to the
    // name field in place of the typed text.
    EXPECT_EQ(m.submit("bilder"), SubmitOutcome::Relisted);
    EXPECT_EQ(m.directoryNative(), path("bilder"));
    EXPECT_EQ(m.nameText(), "*.txt");
    EXPECT_EQ(names(m.entries()), (std::vector<std::string>{"[..]", "notiz.txt"}));

    // selectFilter counts from 0, so 3 is the last of the four pairs, and 7 below lies outside the
    // list.
    m.selectFilter(3);
    EXPECT_EQ(m.patterns(), "*.pcx");
    EXPECT_EQ(m.nameText(), "*.pcx");
    EXPECT_EQ(names(m.entries()), (std::vector<std::string>{"[..]", "anna.pcx", "Bert.PCX"}));
    m.selectFilter(7);   // ignored
    EXPECT_EQ(m.filterIndex(), 3);

    // Blanks around a typed name are removed before it is looked up.
    ASSERT_EQ(m.submit("  anna.pcx "), SubmitOutcome::Chosen);
    // The result is relative to the working directory root_ and not to "bilder", where the dialog
    // stands at this moment. The caller can open it without knowing where the user browsed.
    EXPECT_EQ(m.result().path, "bilder/anna.pcx");
    EXPECT_EQ(m.result().title, "anna.pcx");
    m.writeResult(o.ofn);
    EXPECT_STREQ(o.file, "bilder/anna.pcx");
    EXPECT_STREQ(o.title, "anna.pcx");
    // "bilder/" is 7 characters long, so the name starts at 7. "anna." takes 5 more, which puts
    // the extension at 12, just past the dot.
    EXPECT_EQ(o.ofn.nFileOffset, 7);
    EXPECT_EQ(o.ofn.nFileExtension, 12);

    // Enter on a listed directory and on ".." moves; Enter on a file chooses.
    ASSERT_EQ(m.activate(0), SubmitOutcome::Relisted);
    // The model remains usable after a choice: it can move on and choose again.
    EXPECT_EQ(m.directoryNative(), root_);
    ASSERT_EQ(m.submit("tiefer/ebene"), SubmitOutcome::Relisted);
    ASSERT_EQ(m.submit(".."), SubmitOutcome::Relisted);
    EXPECT_EQ(m.directoryNative(), path("tiefer"));
    ASSERT_EQ(names(m.entries()), (std::vector<std::string>{"[..]", "[??]", "[ebene]"}));
    EXPECT_EQ(m.activate(1), SubmitOutcome::Failed);   // a name CP437 lacks is not entered
    EXPECT_EQ(m.error(), FileDialogError::NameNotRepresentable);
    EXPECT_EQ(m.directoryNative(), path("tiefer"));
    ASSERT_EQ(m.activate(2), SubmitOutcome::Relisted);   // [ebene]
    // The "*.pcx" filter is still in force after the moves and would hide "x.txt", so the text
    // filter has to be selected before the listing is compared.
    m.selectFilter(1);
    ASSERT_EQ(names(m.entries()), (std::vector<std::string>{"[..]", "x.txt"}));
    ASSERT_EQ(m.activate(1), SubmitOutcome::Chosen);
    EXPECT_EQ(m.result().path, "tiefer/ebene/x.txt");
    EXPECT_EQ(m.activate(99), SubmitOutcome::Failed);

    // Typed names resolve from the directory shown, here "tiefer/ebene", so two steps up reach the
    // root. The result has no directory part and its name starts at 0.
    ASSERT_EQ(m.submit("../../adressen.txt"), SubmitOutcome::Chosen);
    EXPECT_EQ(m.result().path, "adressen.txt");
    EXPECT_EQ(m.result().fileOffset, 0);
}

TEST_F(FileDialogTree, TypedPatternFiltersAndMayNameADirectory) {
    Ofn o;
    FileDialogModel m(o.ofn, root_);
    ASSERT_EQ(m.submit("bilder/*.PCX"), SubmitOutcome::Relisted);
    EXPECT_EQ(m.directoryNative(), path("bilder"));
    EXPECT_EQ(m.patterns(), "*.PCX");
    EXPECT_EQ(names(m.entries()), (std::vector<std::string>{"[..]", "anna.pcx", "Bert.PCX"}));
    // The directory is checked before the new pattern is adopted, so a failed submit changes
    // neither the directory nor the pattern.
    EXPECT_EQ(m.submit("nirgends/*.txt"), SubmitOutcome::Failed);
    EXPECT_EQ(m.error(), FileDialogError::PathNotFound);
    EXPECT_EQ(m.directoryNative(), path("bilder"));   // stays
    EXPECT_EQ(m.patterns(), "*.PCX");
    // "b*" would match "bilder" if it were expanded. Wildcards count only in the last part of the
    // typed path.
    EXPECT_EQ(m.submit("b*/x.txt"), SubmitOutcome::Failed);   // no wildcards in directories
    EXPECT_EQ(m.submit("   "), SubmitOutcome::Failed);
    EXPECT_EQ(m.error(), FileDialogError::NoName);
}

// A directory that cannot be listed is not entered, whether typed with a
// pattern, typed alone or chosen in the list: the dialog stays where it was,
// with its listing and its pattern.
TEST_F(FileDialogTree, AnUnreadableDirectoryIsNotEnteredAndThePatternStays) {
    // Created before the model, so that the first listing already contains it and its position can
    // be looked up.
    makeDir("gesperrt");
    Ofn o;
    FileDialogModel m(o.ofn, root_);
    const std::vector<std::string> listed = names(m.entries());
    const auto at = std::find(listed.begin(), listed.end(), "[gesperrt]");
    ASSERT_NE(at, listed.end());
    {
        // The block limits the lock: the mode and capabilities are restored before the next submit
        // and before TearDown deletes the tree.
        const UnreadableDirectory locked(path("gesperrt"));
        // Without this check the test could fail for a reason outside the model, for instance when
        // the capabilities could not be dropped.
        ASSERT_TRUE(locked.holds()) << "the directory can still be listed";
        for (const char* typed : {"gesperrt/*.pcx", "gesperrt", "./gesperrt/"}) {
            SCOPED_TRACE(typed);
            EXPECT_EQ(m.submit(typed), SubmitOutcome::Failed);
            EXPECT_EQ(m.error(), FileDialogError::DirectoryUnreadable);
            EXPECT_EQ(m.directoryNative(), root_);
            EXPECT_EQ(m.patterns(), "*.txt");
            EXPECT_EQ(m.nameText(), "*.txt");
            EXPECT_EQ(names(m.entries()), listed);
        }
        // The offset of the found name in the listing is the same index that activate expects.
        EXPECT_EQ(m.activate(std::size_t(at - listed.begin())), SubmitOutcome::Failed);
        EXPECT_EQ(m.error(), FileDialogError::DirectoryUnreadable);
        EXPECT_EQ(m.directoryNative(), root_);
    }
    // The pattern kept filters the next directory.
    ASSERT_EQ(m.submit("bilder"), SubmitOutcome::Relisted);
    EXPECT_EQ(m.nameText(), "*.txt");
    EXPECT_EQ(names(m.entries()), (std::vector<std::string>{"[..]", "notiz.txt"}));
}

TEST_F(FileDialogTree, AbsoluteResultOutsideWorkingDirectory) {
    Ofn o;
    o.ofn.lpstrInitialDir = root_.c_str();
    std::strcpy(o.file, "");
    // The path is absolute here, and with the temporary directory in front it may outgrow the
    // usual 50 bytes.
    char file[300] = "";
    o.ofn.lpstrFile = file;
    o.ofn.nMaxFile = sizeof file;
    FileDialogModel m(o.ofn, path("bilder"));   // working directory below the chosen file
    ASSERT_EQ(m.submit("adressen.txt"), SubmitOutcome::Chosen);
    EXPECT_EQ(m.result().path, path("adressen.txt"));
    m.writeResult(o.ofn);
    EXPECT_EQ(std::string(file), path("adressen.txt"));
    EXPECT_EQ(o.ofn.nFileOffset, root_.size() + 1);
    // One character for the slash and nine for "adressen." lead to the first letter of the
    // extension.
    EXPECT_EQ(o.ofn.nFileExtension, root_.size() + 10);

    // A sibling whose name starts like the working directory is not below it.
    FileDialogModel sibling(o.ofn, path("tief"));
    // The typed name is looked up from root_, while the result is measured against "tief", which
    // need not exist. Comparing only leading characters would wrongly leave a relative rest
    // starting with "er/".
    ASSERT_EQ(sibling.submit("tiefer/ebene/x.txt"), SubmitOutcome::Chosen);
    EXPECT_EQ(sibling.result().path, path("tiefer/ebene/x.txt"));
}

TEST_F(FileDialogTree, ExistenceChecks) {
    struct Case {
        DWORD flags;
        const char* typed;
        FileDialogError want;
    };
    const DWORD both = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    // OFN_FILEMUSTEXIST alone also reports a missing directory as PathNotFound. With no flags a
    // new name is accepted even in a missing directory, but something that exists and is not a
    // file is refused in any case. The slash after "README" demands a directory, which a file
    // cannot be.
    const Case cases[] = {
        {both, "adressen.txt", FileDialogError::None},
        {both, "fehlt.txt", FileDialogError::FileNotFound},
        {both, "nirgends/fehlt.txt", FileDialogError::PathNotFound},
        {OFN_FILEMUSTEXIST, "nirgends/fehlt.txt", FileDialogError::PathNotFound},
        {OFN_PATHMUSTEXIST, "neu.txt", FileDialogError::None},
        {OFN_PATHMUSTEXIST, "nirgends/neu.txt", FileDialogError::PathNotFound},
        {0, "nirgends/neu.txt", FileDialogError::None},
        {both, "pipe.txt", FileDialogError::NotAFile},
        {0, "pipe.txt", FileDialogError::NotAFile},
        {both, "tot.txt", FileDialogError::FileNotFound},   // dangling link
        {both, "README/", FileDialogError::PathNotFound},
        {both, "verweis/anna.pcx", FileDialogError::None},   // through a link
        {both, "m\x81ller.txt", FileDialogError::None},      // typed in CP437, found as UTF-8
    };
    for (const auto& c : cases) {
        // Each case gets its own structure and model, so no error or directory carries over from
        // the case before.
        Ofn o;
        o.ofn.Flags = c.flags;
        FileDialogModel m(o.ofn, root_);
        const SubmitOutcome got = m.submit(c.typed);
        EXPECT_EQ(got, c.want == FileDialogError::None ? SubmitOutcome::Chosen : SubmitOutcome::Failed) << c.typed;
        EXPECT_EQ(m.error(), c.want) << c.typed;
    }
    Ofn o;
    FileDialogModel m(o.ofn, root_);
    ASSERT_EQ(m.submit("m\x81ller.txt"), SubmitOutcome::Chosen);
    EXPECT_EQ(m.result().path, "m\x81ller.txt");   // CP437 in the caller's buffer
}

TEST_F(FileDialogTree, NamesCp437LacksCannotBeChosen) {
    Ofn o;
    FileDialogModel m(o.ofn, root_);
    const auto& entries = m.entries();
    // The size serves as "not found". The assertion after the loop stops the test before an
    // invalid index could pass as the expected failure.
    std::size_t japanese = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].native == "日本.txt") japanese = i;
    ASSERT_LT(japanese, entries.size());
    EXPECT_EQ(m.activate(japanese), SubmitOutcome::Failed);
    EXPECT_EQ(m.error(), FileDialogError::NameNotRepresentable);
}

TEST_F(FileDialogTree, ResultMustFitTheCallersBuffers) {
    // "adressen.txt" is 12 characters: 13 bytes fit, 12 do not.
    for (DWORD size : {12u, 13u}) {
        Ofn o;
        // The limit includes the terminating NUL and is set before the model is built.
        o.ofn.nMaxFile = size;
        FileDialogModel m(o.ofn, root_);
        const SubmitOutcome got = m.submit("adressen.txt");
        EXPECT_EQ(got, size == 13 ? SubmitOutcome::Chosen : SubmitOutcome::Failed) << size;
        EXPECT_EQ(m.error(), size == 13 ? FileDialogError::None : FileDialogError::PathTooLong);
    }
    {
        Ofn o;
        // "notiz.txt" needs 10 bytes with its NUL and fails on the title, although the path
        // "bilder/notiz.txt" fits the 50-byte file buffer easily.
        o.ofn.nMaxFileTitle = 8;
        FileDialogModel m(o.ofn, root_);
        EXPECT_EQ(m.submit("bilder/notiz.txt"), SubmitOutcome::Failed);
        EXPECT_EQ(m.error(), FileDialogError::TitleTooLong);
        o.ofn.lpstrFileTitle = nullptr;   // no title wanted: no limit
        FileDialogModel noTitle(o.ofn, root_);
        EXPECT_EQ(noTitle.submit("bilder/notiz.txt"), SubmitOutcome::Chosen);
    }
    {
        // Outside the working directory the absolute path is longer than the
        // program's 50-byte buffer.
        std::string deep = "ein-recht-langer-verzeichnisname-fuer-den-test";
        // The directory name has 46 characters and "/bild.pcx" adds 9. These 55 already exceed the
        // buffer, however short the temporary path in front may be.
        makeDir(deep);
        makeFile(deep + "/bild.pcx");
        Ofn o;
        FileDialogModel m(o.ofn, path("bilder"));
        EXPECT_EQ(m.submit("../" + deep + "/bild.pcx"), SubmitOutcome::Failed);
        EXPECT_EQ(m.error(), FileDialogError::PathTooLong);
        EXPECT_STREQ(o.file, "*.txt");   // the caller's buffer is untouched
    }
}

TEST_F(FileDialogTree, ExtensionOffsetsAndDefaultExtension) {
    struct Case {
        const char* typed;
        const char* defExt;
        const char* path;
        int offset, extension;
    };
    // The default extension is added with exactly one dot, whether or not it is given with one:
    // "adressen" has 8 characters, so "txt" starts at 9. It must be added before the existence
    // check, because only "adressen.txt" is on disk and the default flags demand an existing file.
    const Case cases[] = {
        {"README", nullptr, "README", 0, 6},               // no extension: the NUL
        {"punkt.", nullptr, "punkt.", 0, 0},               // ends in '.'
        {"bilder/anna.pcx", nullptr, "bilder/anna.pcx", 7, 12},
        {"adressen", "txt", "adressen.txt", 0, 9},         // default extension added
        {"adressen", ".txt", "adressen.txt", 0, 9},
        {"c.asc", "txt", "c.asc", 0, 2},                   // has one: kept
    };
    for (const auto& c : cases) {
        Ofn o;
        o.ofn.lpstrDefExt = c.defExt;
        FileDialogModel m(o.ofn, root_);
        ASSERT_EQ(m.submit(c.typed), SubmitOutcome::Chosen) << c.typed;
        EXPECT_EQ(m.result().path, c.path);
        EXPECT_EQ(m.result().fileOffset, c.offset) << c.typed;
        EXPECT_EQ(m.result().fileExtension, c.extension) << c.typed;
    }
}

}  // namespace
