// The programs in hostile surroundings, end to end on a copy of the real
// velmor and the built velmor-check: standard descriptors closed, a
// file-size limit, a FIFO where a picture should be, a made-up argv[0], a
// program file of another user, a terminal that goes away, a directory
// where no store can be made, store files that are links. Each time the
// addresses stay as they were, the program neither hangs nor dies, and no
// file outside its business is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "book/address.h"
#include "book/settings.h"
#include "store/bt.h"
#include "tests/support/address_store.h"
#include "tests/support/test_support.h"
#include "tests/support/tmux_session.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif
#ifndef VELMOR_CHECK_BINARY
#error "VELMOR_CHECK_BINARY names the built velmor-check"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using velmor::testing::TmuxSession;

constexpr uid_t kNobody = 65534;

ino_t inodeOf(const fs::path& p) {
    struct stat info {};
    return ::stat(p.c_str(), &info) == 0 ? info.st_ino : 0;
}

uid_t ownerOf(const fs::path& p) {
    struct stat info {};
    return ::stat(p.c_str(), &info) == 0 ? info.st_uid : uid_t(-1);
}

// The dynamic loader this test runs under, from its own mappings.
std::string dynamicLoader() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        if (fs::path(path).filename().string().rfind("ld-", 0) == 0) return path;
    }
    return "";
}

class Surroundings : public ProgramCopyTest {
protected:
    void SetUp() override { copyProgram(VELMOR_BINARY); }

    static AddressRecord address(const std::string& name, const std::string& vorname) {
        AddressRecord r{};
        std::strncpy(r.name, name.c_str(), sizeof r.name - 1);
        std::strncpy(r.vorname, vorname.c_str(), sizeof r.vorname - 1);
        std::strcpy(r.matchcode, "KUNDE");
        std::strcpy(r.geburtstag, "01.02.1970");
        std::strcpy(r.strasse, "Hauptstr. 1");
        buildNameKey(r);
        return r;
    }

    // The store in the work directory (or in `in`), built through the store
    // itself.
    void storeRecords(const std::vector<AddressRecord>& records, const fs::path& in = {}) {
        ASSERT_TRUE(velmor::testing::createAddressStore(((in.empty() ? work_ : in) / "adrdat").string(), records));
    }

    void storeOf(int count) {
        std::vector<AddressRecord> records;
        for (int i = 1; i <= count; ++i) records.push_back(address("Name" + std::to_string(100 + i), "Vorname"));
        storeRecords(records);
    }

    // Every stored record's bytes in name order; empty when the store does
    // not open.
    std::vector<std::string> storedRecords() {
        std::vector<std::string> records;
        const std::string base = (work_ / "adrdat").string();
        const int store = btOpen(base.c_str());
        if (store <= 0) return records;
        AddressRecord r{};
        // A step beyond the last record delivers it again with status -1.
        for (int status = btStart(store, &r); status == 1;) {
            records.emplace_back(reinterpret_cast<const char*>(&r), sizeof r);
            status = btNext(store, &r);
            if (btStatus() == -1) break;
        }
        btClose(store);
        return records;
    }

    RunResult check(const std::vector<std::string>& args = {}) {
        return runProgram(VELMOR_CHECK_BINARY, args, work_.string());
    }

    // The settings of the program copy, changed by `change`.
    void saveProgramSettings(void (*change)(SettingsBlock&)) {
        SettingsBlock block{};
        setDefaultSettings(block);
        change(block);
        ASSERT_EQ(saveSettings(program_.c_str(), block), 1);
    }

    // Runs `command` (args as program arguments) under the unprivileged
    // user when the test runs as root; the directories must let it in.
    std::vector<std::string> asUnprivileged(const std::vector<std::string>& command) {
        if (::geteuid() != 0) return command;
        for (const fs::path& d : {dir_.path(), dir_.path() / "bin"}) fs::permissions(d, fs::perms::all);
        std::vector<std::string> out = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        out.insert(out.end(), command.begin(), command.end());
        return out;
    }

    std::vector<std::string> strayProgramFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_.path() / "bin"))
            if (e.path() != program_) names.push_back(e.path().filename().string());
        return names;
    }

    // ---- the card in a terminal ------------------------------------------------
    void startCard(const std::vector<std::string>& command) {
        TmuxSession::Options options;
        options.directory = work_.string();
        ASSERT_TRUE(tmux.start(command, options)) << tmux.error();
        ASSERT_TRUE(tmux.waitForText("Version 2.0")) << tmux.screen();
        tmux.sendKeys({"Enter"});   // "OK" of INFO
        ASSERT_TRUE(tmux.waitForTextGone("Version 2.0")) << tmux.screen();
    }

    std::string rowOf(const std::string& label) {
        for (const std::string& line : linesOf(tmux.screen()))
            if (line.find(label) != std::string::npos) return line;
        return "";
    }

    bool waitForRow(const std::string& label, const std::string& text) {
        return tmux.waitUntil([&](const std::string&) { return rowOf(label).find(text) != std::string::npos; });
    }

    // "~Index" -> "Postleitzahl": a setting that differs from the block.
    void chooseSortByPostcode() {
        tmux.sendKeys({"M-i"});
        ASSERT_TRUE(tmux.waitForText("Postleitzahl")) << tmux.screen();
        tmux.sendKeys({"Down", "Down", "Enter"});
        ASSERT_TRUE(tmux.waitForTextGone("Postleitzahl")) << tmux.screen();
    }

    void quitWithBeenden() {
        tmux.sendKeys({"M-d"});
        ASSERT_TRUE(tmux.waitForText("Beenden")) << tmux.screen();
        tmux.sendKeys({"b"});
    }

    // The terminal as the program found it: main screen, no mouse reports.
    void expectTerminalRestored() {
        EXPECT_EQ(tmux.format("#{alternate_on} #{mouse_any_flag} #{mouse_standard_flag} #{mouse_sgr_flag}"),
                  "0 0 0 0");
    }

    TmuxSession tmux;
};

// ---- closed standard descriptors ---------------------------------------------

// With a standard descriptor closed, the first file opened would take its
// number, and what is printed there would land in the store.
TEST_F(Surroundings, ClosedStandardDescriptorsNeverBecomeStoreFiles) {
    storeOf(33);
    const std::vector<std::string> before = storedRecords();
    ASSERT_EQ(before.size(), 33u);
    struct Case {
        const char* what;
        const char* script;   // $0 velmor, $1 velmor-check
    };
    const Case cases[] = {
        {"lookup, output closed", "exec \"$0\" Name >&-"},
        {"lookup, everything closed", "exec \"$0\" Name <&- >&- 2>&-"},
        {"windowed start without a terminal, error closed", "exec \"$0\" 2>&-"},
        {"windowed start, input and error closed", "exec \"$0\" <&- 2>&-"},
        {"check, output closed", "exec \"$1\" >&-"},
        {"repair, output and error closed", "exec \"$1\" --repair >&- 2>&-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runProgram("/bin/sh", {"-c", c.script, program_, VELMOR_CHECK_BINARY}, work_.string());
        const RunResult verdict = check();
        EXPECT_EQ(verdict.exitCode, 0) << verdict.out << verdict.err;
        EXPECT_TRUE(storedRecords() == before) << "a stored address was changed";
    }
}

// ---- Ctrl+C in the card ------------------------------------------------------------

// Ctrl+C, typed or sent as SIGINT, ends the card as "~Beenden" does: typed
// changes are asked about first, and "Nein" ends the program normally.
TEST_F(Surroundings, CtrlCAsksAboutTypedChangesAsBeendenDoes) {
    storeRecords({address("Alt", "Anna")});
    for (const bool asSignal : {false, true}) {
        SCOPED_TRACE(asSignal ? "SIGINT" : "Ctrl+C");
        startCard({program_});
        tmux.sendText("NEU");
        if (asSignal) {
            // The pane's shell runs the program as its child.
            const int shell = tmux.panePid();
            std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
            int card = 0;
            ASSERT_TRUE(children >> card) << "no program under the pane's shell";
            ASSERT_EQ(::kill(card, SIGINT), 0);
        } else {
            tmux.sendKeys({"C-c"});
        }
        ASSERT_TRUE(tmux.waitForText("abgespeichern ?")) << tmux.screen();
        tmux.sendKeys({"n"});
        EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
        expectTerminalRestored();
        tmux.kill();
    }
}

// ---- a lookup whose output is lost ---------------------------------------------------

// Addresses that never arrive are no success: the lookup into a full disk or
// a closed standard output ends with 1 and says why on standard error; with
// nothing to print the output is whole and the result 0.
TEST_F(Surroundings, ALookupWhoseOutputIsLostEndsWithOne) {
    storeOf(3);
    struct Case {
        const char* what;
        const char* script;   // $0 velmor
        int exitCode;
    };
    const Case cases[] = {
        {"into a full disk", "exec \"$0\" Name >/dev/full", 1},
        {"output closed", "exec \"$0\" Name >&-", 1},
        {"output closed, nothing found", "exec \"$0\" Zander >&-", 0},
        {"into a file", "exec \"$0\" Name >out.txt", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = runProgram("/bin/sh", {"-c", c.script, program_}, work_.string());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_EQ(r.err.find("nicht vollständig geschrieben") != std::string::npos, c.exitCode == 1) << r.err;
    }
    EXPECT_NE(readText(work_ / "out.txt").find("Name101"), std::string::npos);
}

// ---- a file-size limit --------------------------------------------------------

// Under "ulimit -f" a write beyond the limit is a failed write: the add is
// refused with the real reason, the store is put back as it was (sound, no
// repair needed), the end of the program cannot write the settings copy
// (the program file is far larger than the limit), and the program still
// ends normally with the terminal given back.
TEST_F(Surroundings, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProgram) {
    storeRecords({address("Alt", "Anna")});
    const std::vector<std::string> before = storedRecords();
    saveProgramSettings([](SettingsBlock&) {});
    const std::string programBytes = readText(program_);
    const auto limit = fs::file_size(work_ / "adrdat.dt") + 100;   // less than one more record

    startCard({"/usr/bin/prlimit", "--fsize=" + std::to_string(limit), program_});
    tmux.sendText("NEU");
    tmux.sendKeys({"Tab", "Tab"});
    tmux.sendText("Neumann");
    clickText(tmux, "Sichern");
    ASSERT_TRUE(tmux.waitForText("Datenträger ist voll")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("existiert schon"), std::string::npos) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForTextGone("Datenträger ist voll")) << tmux.screen();
    chooseSortByPostcode();
    quitWithBeenden();
    // The card still holds what was typed: leave it unsaved.
    ASSERT_TRUE(tmux.waitForText("abgespeichern ?")) << tmux.screen();
    tmux.sendKeys({"n"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
    expectTerminalRestored();

    EXPECT_TRUE(strayProgramFiles().empty()) << "a temporary settings copy was left behind";
    EXPECT_TRUE(readText(program_) == programBytes) << "the program file was changed";
    const RunResult verdict = check();
    EXPECT_EQ(verdict.exitCode, 0) << verdict.out << verdict.err;
    EXPECT_TRUE(storedRecords() == before);
}

// ---- links and FIFOs under the fixed output names ---------------------------------

// "Disk" writes kopie.txt, "Word" adressen.txt, "WordPerfekt" adressen.wp.
// A symbolic link to the data file, a second (hard) link of it, a link to a
// file outside and a FIFO under each of these names: each is refused with a
// message, nothing waits, and no byte reaches the store or the other file.
TEST_F(Surroundings, LinksAndFifosUnderTheOutputNamesNeverReceiveAByte) {
    storeRecords({address("Alt", "Anna"), address("Berg", "Bernd")});
    const std::vector<std::string> before = storedRecords();
    writeText(dir_.path() / "outside.txt", "someone else's file\n");
    const std::string dataBytes = readText(work_ / "adrdat.dt");
    enum class Plant { LinkToStore, HardLinkToStore, LinkOutside, Fifo };
    const auto plant = [this](Plant kind, const char* name) {
        const fs::path at = work_ / name;
        fs::remove(at);
        switch (kind) {
        case Plant::LinkToStore: fs::create_symlink("adrdat.dt", at); break;
        case Plant::HardLinkToStore: fs::create_hard_link(work_ / "adrdat.dt", at); break;
        case Plant::LinkOutside: fs::create_symlink(dir_.path() / "outside.txt", at); break;
        case Plant::Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); break;
        }
    };
    const auto refused = [this](const char* name) {
        ASSERT_TRUE(tmux.waitForText("keine gewöhnliche Datei")) << name << "\n" << tmux.screen();
        EXPECT_NE(tmux.screen().find(name), std::string::npos) << tmux.screen();
        tmux.sendKeys({"Enter"});
        ASSERT_TRUE(tmux.waitForTextGone("keine gewöhnliche Datei")) << tmux.screen();
    };

    startCard({program_});
    for (const Plant kind : {Plant::LinkToStore, Plant::HardLinkToStore, Plant::LinkOutside, Plant::Fifo}) {
        SCOPED_TRACE(static_cast<int>(kind));
        plant(kind, "kopie.txt");
        clickText(tmux, "Disk");
        refused("kopie.txt");
        // "~Bearbeiten", second item "Steuerdatei".
        tmux.sendKeys({"M-b"});
        ASSERT_TRUE(tmux.waitForText("Steuerdatei")) << tmux.screen();
        tmux.sendKeys({"Down", "Enter"});
        ASSERT_TRUE(tmux.waitForText("Adressensteuerdatei")) << tmux.screen();
        plant(kind, "adressen.txt");
        clickText(tmux, "Word");
        refused("adressen.txt");
        plant(kind, "adressen.wp");
        clickText(tmux, "WordPerfekt");
        refused("adressen.wp");
        clickText(tmux, "Zurück");
        ASSERT_TRUE(tmux.waitForTextGone("Adressensteuerdatei")) << tmux.screen();
        if (HasFailure()) return;
    }
    quitWithBeenden();
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();

    EXPECT_TRUE(readText(work_ / "adrdat.dt") == dataBytes) << "the data file was written";
    EXPECT_EQ(readText(dir_.path() / "outside.txt"), "someone else's file\n");
    for (const char* name : {"kopie.txt", "adressen.txt", "adressen.wp"}) EXPECT_TRUE(fs::is_fifo(work_ / name)) << name;
    const RunResult verdict = check();
    EXPECT_EQ(verdict.exitCode, 0) << verdict.out << verdict.err;
    EXPECT_TRUE(storedRecords() == before);
}

// A regular file under the name is replaced whole, and only then: the
// export of a store written out again leaves no new file beside it.
TEST_F(Surroundings, DiskReplacesAnOldKopieTxtWhole) {
    storeRecords({address("Alt", "Anna")});
    writeText(work_ / "kopie.txt", std::string(5000, 'x'));
    startCard({program_});
    clickText(tmux, "Disk");
    quitWithBeenden();
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
    EXPECT_EQ(readText(work_ / "kopie.txt"), "");   // the empty card has no field to copy
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(work_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"adrdat.dt", "adrdat.nx0", "adrdat.nx1", "adrdat.nx2", "kopie.txt"}));
}

// ---- a FIFO where a picture should be -------------------------------------------

// A picture path that names a FIFO: showing the record and "Foto" must not
// wait for a writer that never comes; the file dialog refuses it.
TEST_F(Surroundings, AFifoNamedAsAPictureNeverBlocksTheCard) {
    ASSERT_EQ(::mkfifo((work_ / "bild.pcx").c_str(), 0600), 0);
    AddressRecord r = address("Meier", "Hans");
    std::strcpy(r.picturePath, "bild.pcx");
    storeRecords({r});

    startCard({program_});
    clickText(tmux, "|<");
    ASSERT_TRUE(waitForRow("Vorname", "Hans")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("√"), std::string::npos) << "a FIFO is no picture file:\n" << tmux.screen();
    clickText(tmux, "Foto");
    tmux.sendKeys({"M-l"});
    ASSERT_TRUE(tmux.waitForText("Bild einladen")) << tmux.screen();
    tmux.sendText("bild.pcx");
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForText("Das ist keine gewöhnliche Datei.")) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForTextGone("keine gewöhnliche Datei")) << tmux.screen();
    tmux.sendKeys({"Escape"});
    ASSERT_TRUE(tmux.waitForTextGone("Bild einladen")) << tmux.screen();
    tmux.sendKeys({"M-F4"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
}

// ---- argv[0] ------------------------------------------------------------------------

// argv[0] is whatever the caller made it: it never names the file the
// settings are written into. Started through the dynamic loader the program
// still finds (and keeps) its own settings.
TEST_F(Surroundings, AMadeUpProgramNameNeverReceivesTheSettings) {
    storeRecords({address("Meier", "Hans")});
    dropSettingsBlock();
    const std::string notes = "meine Notizen\n";
    writeText(work_ / "notes.txt", notes);
    const auto programSize = fs::file_size(program_);

    const RunResult madeUp =
        runProgram("/bin/bash", {"-c", "exec -a ./notes.txt \"$0\" Meier", program_}, work_.string());
    EXPECT_EQ(madeUp.exitCode, 0) << madeUp.err;
    EXPECT_EQ(madeUp.out, "KUNDE\nMeier\nHans\n01.02.1970\n\n") << "the default selection";
    EXPECT_EQ(readText(work_ / "notes.txt"), notes) << "argv[0] received the settings block";
    EXPECT_EQ(fs::file_size(program_), programSize + kSettingsBlockSize) << "the program got its block";

    const std::string loader = dynamicLoader();
    if (loader.empty()) GTEST_SKIP() << "no dynamic loader found";
    saveProgramSettings([](SettingsBlock& b) { b.copyFieldMask = kCopyName | kCopyStrasse; });
    const RunResult loaded = runProgram(loader, {program_, "Meier"}, work_.string());
    EXPECT_EQ(loaded.exitCode, 0) << loaded.err;
    EXPECT_EQ(loaded.out, "Meier\nHauptstr. 1\n\n") << "through the loader the program reads its own block";
    const RunResult both =
        runProgram("/bin/bash", {"-c", "exec -a ./notes.txt \"$0\" \"$1\" Meier", loader, program_}, work_.string());
    EXPECT_EQ(both.out, "Meier\nHauptstr. 1\n\n");
    EXPECT_EQ(readText(work_ / "notes.txt"), notes);
}

// ---- whose program file -------------------------------------------------------------

// An end without a changed setting writes nothing. A program file owned by
// another user (an installed program) is never replaced: its settings live
// in the user's own file, so a sort order chosen in one run is there in the
// next, while the program file stays byte for byte.
TEST_F(Surroundings, SettingsAreWrittenOnlyWhenChangedAndOnlyIntoTheUsersOwnFile) {
    storeRecords({address("Meier", "Hans")});
    saveProgramSettings([](SettingsBlock&) {});
    const ino_t inode = inodeOf(program_);
    startCard({program_});
    quitWithBeenden();
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
    EXPECT_EQ(inodeOf(program_), inode) << "the program file was replaced without a change";
    // The user's own program file keeps its settings; the user's file holds
    // the copy every save keeps, for a program file that comes without.
    const std::string program = readText(program_);
    ASSERT_GE(program.size(), std::size_t(kSettingsBlockSize));
    EXPECT_EQ(readText(userSettings_), program.substr(program.size() - kSettingsBlockSize));

    if (::geteuid() != 0) GTEST_SKIP() << "giving the program file to another user needs root";
    ASSERT_EQ(::chown(program_.c_str(), kNobody, kNobody), 0);
    const std::string programBytes = readText(program_);
    startCard({program_});
    chooseSortByPostcode();
    quitWithBeenden();
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << "nothing to tell:\n" << tmux.screen();
    ASSERT_EQ(fs::file_size(userSettings_), std::uintmax_t(kSettingsBlockSize));

    startCard({program_});
    tmux.sendKeys({"M-i"});
    ASSERT_TRUE(tmux.waitForText("Postleitzahl")) << tmux.screen();
    EXPECT_NE(rowOf("Postleitzahl").find("√"), std::string::npos) << "the sort order was not kept:\n" << tmux.screen();
    EXPECT_EQ(rowOf("Nachname").find("√"), std::string::npos) << tmux.screen();
    tmux.sendKeys({"Escape"});
    ASSERT_TRUE(tmux.waitForTextGone("Postleitzahl")) << tmux.screen();
    quitWithBeenden();
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();

    EXPECT_EQ(inodeOf(program_), inode);
    EXPECT_EQ(ownerOf(program_), kNobody);
    EXPECT_TRUE(readText(program_) == programBytes) << "another user's program file was changed";
    EXPECT_TRUE(strayProgramFiles().empty());
    SettingsBlock kept{};
    ASSERT_EQ(loadSettings(userSettings_.c_str(), kept), 1);
    EXPECT_EQ(kept.displayFlags & (kDisplaySortByName | kDisplaySortByPostcode), kDisplaySortByPostcode);

    // The lookup reads the same file: its field selection counts.
    kept.copyFieldMask = kCopyName | kCopyStrasse;
    ASSERT_EQ(saveSettings(userSettings_.c_str(), kept), 1);
    const RunResult lookup = runProgram(program_, {"Meier"}, work_.string());
    EXPECT_EQ(lookup.out, "Meier\nHauptstr. 1\n\n") << lookup.err;
    EXPECT_TRUE(readText(program_) == programBytes);

    // A normal user, to whom the access checks apply, runs root's program
    // file, which everyone may write, from a directory everyone may write:
    // the file stays root's, byte for byte, and the user's settings go to
    // the user's own file.
    ASSERT_EQ(::chown(program_.c_str(), 0, 0), 0);
    fs::permissions(program_, fs::perms::all);
    fs::permissions(work_, fs::perms::all);
    for (const auto& e : fs::directory_iterator(work_))
        fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    const fs::path ownConfig = dir_.path() / "config-65534";
    fs::create_directory(ownConfig);
    ASSERT_EQ(::chown(ownConfig.c_str(), kNobody, kNobody), 0);
    startCard(asUnprivileged({"/usr/bin/env", "XDG_CONFIG_HOME=" + ownConfig.string(), program_}));
    chooseSortByPostcode();
    quitWithBeenden();
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << "nothing to tell:\n" << tmux.screen();
    EXPECT_EQ(inodeOf(program_), inode);
    EXPECT_EQ(ownerOf(program_), uid_t(0));
    EXPECT_TRUE(readText(program_) == programBytes) << "root's program file was changed by another user";
    EXPECT_TRUE(strayProgramFiles().empty());
    const fs::path ownSettings = ownConfig / "velmor" / "einstellungen";
    EXPECT_EQ(ownerOf(ownSettings), kNobody);
    SettingsBlock own{};
    ASSERT_EQ(loadSettings(ownSettings.c_str(), own), 1);
    EXPECT_EQ(own.displayFlags & (kDisplaySortByName | kDisplaySortByPostcode), kDisplaySortByPostcode);
}

// ---- the terminal goes away -------------------------------------------------------

// With SIGHUP ignored (nohup and the like) a closed terminal only ends the
// input: the program ends as "~Beenden" does, the changed setting saved and
// the store closed, with exit code 1 instead of abort and a core dump.
TEST_F(Surroundings, AClosedTerminalEndsTheProgramAsBeendenDoes) {
    storeRecords({address("Meier", "Hans")});
    const std::vector<std::string> before = storedRecords();
    saveProgramSettings([](SettingsBlock&) {});
    const fs::path status = dir_.path() / "status";
    startCard({"/bin/sh", "-c", "trap '' HUP; \"$0\"; echo $? >\"$1\"", program_, status.string()});
    chooseSortByPostcode();
    tmux.kill();   // the terminal is closed

    const bool ended = TmuxSession::waitFor([&] { return !readText(status).empty(); });
    ASSERT_TRUE(ended) << "the program still runs without its terminal";
    EXPECT_EQ(readText(status), "1\n") << "not ended as \"~Beenden\" ends it";
    SettingsBlock saved{};
    ASSERT_EQ(loadSettings(program_.c_str(), saved), 1);
    EXPECT_EQ(saved.displayFlags & (kDisplaySortByName | kDisplaySortByPostcode), kDisplaySortByPostcode)
        << "the sort order chosen before the terminal went away was not saved";
    const RunResult verdict = check();
    EXPECT_EQ(verdict.exitCode, 0) << verdict.out << verdict.err;
    EXPECT_TRUE(storedRecords() == before);
}

// ---- no store ------------------------------------------------------------------------

// Where the store cannot be made or opened, neither mode runs without it:
// both say why on standard error and end with 1 before any screen.
TEST_F(Surroundings, WithoutAStoreBothModesSayWhyAndEndBeforeTheScreen) {
    struct Case {
        const char* what;
        std::vector<std::string> words;
    };
    const Case modes[] = {{"lookup", {"Meier"}}, {"windowed", {}}};

    fs::permissions(work_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    for (const Case& mode : modes) {
        SCOPED_TRACE(std::string("read-only directory, ") + mode.what);
        std::vector<std::string> command = {program_};
        command.insert(command.end(), mode.words.begin(), mode.words.end());
        command = asUnprivileged(command);
        const RunResult run = runProgram(command[0], {command.begin() + 1, command.end()}, work_.string());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("Adressendatei konnte nicht erstellt werden !"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("In diesem Verzeichnis dürfen Sie keine Dateien anlegen."), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("Kein Terminal"), std::string::npos) << "the screen was tried:\n" << run.err;
    }

    // In a terminal the lookup's words must not open the card instead.
    fs::create_directory(dir_.path() / "log");
    fs::permissions(dir_.path() / "log", fs::perms::all);
    const std::string err = (dir_.path() / "log" / "err").string();
    std::vector<std::string> inTerminal = asUnprivileged({program_, "Meier"});
    std::string script = "exec";
    for (const std::string& word : inTerminal) script += " '" + word + "'";
    TmuxSession::Options options;
    options.directory = work_.string();
    ASSERT_TRUE(tmux.start({"/bin/sh", "-c", script + " 2>" + err}, options)) << tmux.error();
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(1)) << tmux.screen();
    EXPECT_NE(readText(err).find("In diesem Verzeichnis dürfen Sie keine Dateien anlegen."), std::string::npos)
        << readText(err);
    tmux.kill();

    fs::permissions(work_, fs::perms::all);
    fs::create_directory(work_ / "adrdat.dt");
    for (const Case& mode : modes) {
        SCOPED_TRACE(std::string("a directory named adrdat.dt, ") + mode.what);
        const RunResult run = runProgram(program_, mode.words, work_.string());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("adrdat.dt ist keine Datei, sondern ein Verzeichnis."), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("beschädigt"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Kein Terminal"), std::string::npos) << run.err;
    }
    const RunResult checked = check();
    EXPECT_EQ(checked.exitCode, 2);
    EXPECT_NE(checked.err.find("\"adrdat.dt\" ist keine Datei"), std::string::npos) << checked.err;
    EXPECT_EQ(checked.err.find("kürzer"), std::string::npos) << checked.err;
    fs::remove(work_ / "adrdat.dt");

    // A FIFO in an index file's place stops neither the program nor the
    // check (an open would wait for a writer).
    storeRecords({address("Meier", "Hans")});
    fs::remove(work_ / "adrdat.nx1");
    ASSERT_EQ(::mkfifo((work_ / "adrdat.nx1").c_str(), 0600), 0);
    const RunResult lookup = runProgram(program_, {"Meier"}, work_.string());
    EXPECT_EQ(lookup.exitCode, 1);
    EXPECT_NE(lookup.err.find("adrdat.nx1 ist keine Datei."), std::string::npos) << lookup.err;
    const RunResult fifoChecked = check();
    EXPECT_EQ(fifoChecked.exitCode, 1);
    EXPECT_NE(fifoChecked.out.find("Das ist keine Datei, sondern ein Verzeichnis, eine FIFO oder ein Gerät."),
              std::string::npos)
        << fifoChecked.out;
}

// ---- a repair through links ------------------------------------------------------------

// The store's files are links to files elsewhere. The repair makes index
// files anew, which would put local files in the links' place and leave the
// files they name behind: it refuses before it changes anything, and says
// where to repair instead.
TEST_F(Surroundings, ARepairThroughLinksChangesNothingAndSaysWhy) {
    const fs::path data = dir_.path() / "data";
    fs::create_directory(data);
    storeRecords({address("Meier", "Hans"), address("Abel", "Anna")}, data);
    {
        std::fstream dirty(data / "adrdat.dt", std::ios::in | std::ios::out | std::ios::binary);
        dirty.seekp(89);   // the dirty flag of the file header: the store needs a repair
        dirty.put('\1');
    }
    std::vector<std::string> names = {"adrdat.dt", "adrdat.nx0", "adrdat.nx1", "adrdat.nx2"};
    std::vector<std::string> before;
    for (const std::string& name : names) {
        fs::create_symlink(data / name, work_ / name);
        before.push_back(readText(data / name));
    }

    const RunResult refused = check({"--repair"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("\"adrdat.dt\" ist ein symbolischer Verweis; es wurde nichts verändert."),
              std::string::npos)
        << refused.err;
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_TRUE(fs::is_symlink(work_ / names[i])) << names[i];
        EXPECT_TRUE(readText(data / names[i]) == before[i]) << names[i] << " was changed through its link";
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 4) << "a backup was written";
    EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 4) << "a backup was written";

    // Where the files lie, the repair works, and the links lead to a sound store.
    const RunResult repaired = runProgram(VELMOR_CHECK_BINARY, {"--repair"}, data.string());
    EXPECT_EQ(repaired.exitCode, 0) << repaired.out << repaired.err;
    const RunResult lookup = runProgram(program_, {"Meier"}, work_.string());
    EXPECT_EQ(lookup.exitCode, 0) << lookup.err;
    EXPECT_EQ(lookup.out, "KUNDE\nMeier\nHans\n01.02.1970\n\n");
}

}  // namespace
