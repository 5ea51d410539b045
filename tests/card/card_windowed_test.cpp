// The windowed start through the memory backend: INFO over the address
// card, the message loop, both ways to end, and the settings block written
// back at the end and applied at the next start.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "card/windowed.h"
#include "card_support.h"
#include "store/fault_fileops.h"
#include "store/power_cut.h"

namespace {

using namespace card_testing;

class WindowedStart : public CardTest {
protected:
    // The program's run from the card's creation to its end.
    int run() {
        const int exitCode = windowedMain(instance, nullptr, "", 1, store);
        store = 0;   // closed by the run
        return exitCode;
    }
    void reopenStore() { openStore(); }
    // A new program start: a fresh window system and the store opened anew.
    void restart() {
        ExitWindowSystem();
        ASSERT_TRUE(InitWindowSystem());
        instance = OpenProgramResources("program");
        openStore();
        settings() = SettingsBlock{};
    }

    SettingsBlock savedBlock() {
        const std::string bytes = testing_support::readText(settingsFile());
        SettingsBlock block{};
        unsigned char tail[kSettingsBlockSize];
        EXPECT_GE(bytes.size(), std::size_t(kSettingsBlockSize));
        if (bytes.size() < std::size_t(kSettingsBlockSize)) return block;
        std::memcpy(tail, bytes.data() + bytes.size() - kSettingsBlockSize, sizeof tail);
        EXPECT_TRUE(decodeSettings(tail, block));
        return block;
    }

    // An action in the script: a command of the card, carried out at once.
    void commandAt(int id) {
        screen.then([id] { SendMessage(addressCard().form, WM_COMMAND, WPARAM(id), 0); });
    }
    void closeWithAltF4() { screen.key(ui::Key::F4, ui::kAlt); }
    // An action in the script: a new address typed and "Sichern".
    void saveAt(const char* name) {
        screen.then([name] {
            HWND form = addressCard().form;
            SetDlgItemText(form, card::kMatchcode, "NEU");
            SetDlgItemText(form, card::kName, name);
            SendMessage(form, WM_COMMAND, card::kSave, 0);
        });
    }
};

TEST_F(WindowedStart, InfoComesFirstOverTheCardAndTheEndGivesExitCodeZero) {
    screen.then([this] {
        EXPECT_TRUE(screen.contains("Velmor A.I.S für DOS")) << screen.text();
        EXPECT_TRUE(screen.contains("Version 2.0")) << screen.text();
        EXPECT_TRUE(screen.contains("Sichern")) << screen.text();   // the card behind it
        EXPECT_NE(addressCard().form, nullptr);
    });
    screen.key(ui::Key::Enter);   // "OK" of INFO
    screen.then([this] {
        EXPECT_FALSE(screen.contains("Version 2.0")) << screen.text();
        EXPECT_EQ(GetFocus(), GetDlgItem(addressCard().form, card::kMatchcode));
    });
    commandAt(card::kQuit);
    screen.key(ui::Key::F12);   // taken with the action; the loop ends before it matters
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(addressCard().form, nullptr);
    EXPECT_EQ(screen.pending(), 0u);
    // The store was closed: it opens again.
    reopenStore();
}

TEST_F(WindowedStart, TheCloseBoxEndsLikeBeenden) {
    screen.key(ui::Key::Enter);
    closeWithAltF4();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(addressCard().form, nullptr);
    EXPECT_EQ(savedBlock().displayFlags, kDefaultDisplayFlags);
}

TEST_F(WindowedStart, InfoFromTheMenuOpensOverTheCard) {
    screen.key(ui::Key::Enter);
    screen.then([] { PostMessage(addressCard().form, WM_COMMAND, card::kInfo, 0); });
    screen.key(ui::Key::F12);
    screen.then([this] { EXPECT_TRUE(screen.contains("Version 2.0")) << screen.text(); });
    screen.key(ui::Key::Enter);
    screen.then([this] { EXPECT_FALSE(screen.contains("Version 2.0")) << screen.text(); });
    closeWithAltF4();
    EXPECT_EQ(run(), 0);
}

// Esc closes INFO as "OK" does, at the start and from the menu, and leaves
// the card running.
TEST_F(WindowedStart, EscapeClosesInfo) {
    screen.key(ui::Key::Escape);
    screen.then([this] {
        EXPECT_FALSE(screen.contains("Version 2.0")) << screen.text();
        EXPECT_EQ(GetFocus(), GetDlgItem(addressCard().form, card::kMatchcode));
    });
    screen.then([] { PostMessage(addressCard().form, WM_COMMAND, card::kInfo, 0); });
    screen.key(ui::Key::F12);
    screen.then([this] { EXPECT_TRUE(screen.contains("Version 2.0")) << screen.text(); });
    screen.key(ui::Key::Escape);
    screen.then([this] {
        EXPECT_FALSE(screen.contains("Version 2.0")) << screen.text();
        EXPECT_NE(addressCard().form, nullptr) << "Esc on INFO does not end the program";
    });
    closeWithAltF4();
    EXPECT_EQ(run(), 0);
}

// Ending with typed changes asks first: Esc stays in the program, Ja saves
// and ends.
TEST_F(WindowedStart, EndingWithTypedChangesAsks) {
    screen.key(ui::Key::Enter);
    screen.then([] {
        SetDlgItemText(addressCard().form, card::kMatchcode, "NEU");
        SetDlgItemText(addressCard().form, card::kName, "Neumann");
    });
    closeWithAltF4();
    screen.then([this] { EXPECT_TRUE(screen.contains("abgespeichern ?")) << screen.text(); });
    screen.key(ui::Key::Escape);
    screen.then([this] {
        EXPECT_NE(addressCard().form, nullptr) << "Esc stays in the program";
        EXPECT_TRUE(screen.contains("Neumann")) << screen.text();
    });
    commandAt(card::kQuit);
    screen.then([this] { EXPECT_TRUE(screen.contains("abgespeichern ?")) << screen.text(); });
    screen.type("j");
    screen.key(ui::Key::F12);   // taken with the action; the loop ends before it matters
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(addressCard().form, nullptr);

    reopenStore();
    AddressRecord r{};
    std::strcpy(r.name, "Neumann");
    buildNameKey(r);
    EXPECT_EQ(btRead(store, &r), 1) << "saved before the end";
}

TEST_F(WindowedStart, TheChoicesOfTheMenuAreSavedAndAppliedAtTheNextStart) {
    // Two addresses whose postcode order differs from their name order.
    for (const auto& [name, plz] : {std::pair{"Abel", "80331"}, std::pair{"Zander", "01067"}}) {
        AddressRecord r{};
        std::strcpy(r.matchcode, name);
        std::strcpy(r.name, name);
        std::strcpy(r.plz, plz);
        buildNameKey(r);
        ASSERT_EQ(dbAdd(store, r), 1);
    }
    screen.key(ui::Key::Enter);
    commandAt(card::kSortByPostcode);
    commandAt(card::kPictureNever);
    // The copy selection is changed and saved meanwhile, as its dialog does.
    screen.then([] {
        settings().copyFieldMask = kCopyMatchcode | kCopyName;
        saveSettings(cardSettingsFile());
    });
    closeWithAltF4();
    ASSERT_EQ(run(), 0);
    SettingsBlock block = savedBlock();
    EXPECT_EQ(block.displayFlags, kDisplaySortByPostcode | kDisplayPictureNever);
    EXPECT_EQ(block.copyFieldMask, kCopyMatchcode | kCopyName);   // not undone by the end
    EXPECT_EQ(std::string(block.fieldLabels[kLabelName]), "Name");

    // The next start: check marks, the postcode index current, "Foto" off.
    restart();
    screen.key(ui::Key::Enter);
    screen.then([this] {
        HWND form = addressCard().form;
        EXPECT_TRUE(checked(card::kSortByPostcode));
        EXPECT_FALSE(checked(card::kSortByName));
        EXPECT_FALSE(checked(card::kSortByMatchcode));
        EXPECT_TRUE(checked(card::kPictureNever));
        EXPECT_FALSE(checked(card::kPictureAlways));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(form, card::kFoto)));
        // The Matchcode list holds nothing: these addresses came without
        // list records.
        SendMessage(form, WM_COMMAND, card::kFirstOfLetter, 0);
        char name[40];
        GetDlgItemText(form, card::kName, name, sizeof name);
        EXPECT_STREQ(name, "Zander");   // postcode 01067 comes first
    });
    commandAt(card::kSortByMatchcode);
    screen.then([this] { EXPECT_TRUE(checked(card::kSortByMatchcode)); });
    closeWithAltF4();
    ASSERT_EQ(run(), 0);
    block = savedBlock();
    EXPECT_EQ(block.displayFlags, kDisplaySortByMatchcode | kDisplayPictureNever);
}

TEST_F(WindowedStart, AProgramFileThatCannotBeReadLeavesTheChoicesUnchecked) {
    // The block in memory stays all zero: no check marks, no labels, and
    // the end saves nothing.
    const std::string missing = (dir_.path() / "missing" / "program").string();
    setCardSettingsFile(missing.c_str());
    screen.key(ui::Key::Enter);
    screen.then([this] {
        for (int id : {card::kSortByName, card::kSortByPostcode, card::kSortByMatchcode, card::kPictureAlways,
                       card::kPictureOnButton, card::kPictureNever})
            EXPECT_FALSE(checked(id)) << id;
        char label[32] = "x";
        GetDlgItemText(addressCard().form, card::kFirstLabel, label, sizeof label);
        EXPECT_STREQ(label, "");
    });
    closeWithAltF4();
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(fs::exists(dir_.path() / "missing"));
}

// ---- the store settled while the card waits ---------------------------------------

// Once the card waits after a save, its store is settled: a power cut from
// then on finds files that open as they are, the address among them.
TEST_F(WindowedStart, OnceTheCardWaitsAfterASaveAPowerCutFindsTheStoreClosed) {
    // The recorder sees the store from its open on.
    dbClose(store);
    FileImages before;
    for (const std::string& name : addressStoreFiles()) {
        const std::string bytes = testing_support::readText(name);
        before[name] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    auto* recorder = new PowerCutRecorder(before);
    openStore();
    FileImages lasting;
    screen.key(ui::Key::Enter);
    saveAt("Neumann");
    screen.key(ui::Key::F12);
    screen.then([&] {
        PowerCutReplay replay(*recorder);
        while (replay.step()) {
        }
        lasting = replay.durable();
    });
    closeWithAltF4();
    ASSERT_EQ(run(), 0);
    delete recorder;

    const std::vector<std::uint8_t>& data = lasting[addressDataFile()];
    ASSERT_GT(data.size(), 90u);
    EXPECT_EQ(data[89] | data[90] << 8, 0) << "the data file's dirty flag after a cut";
    fs::create_directory(dir_.path() / "cut");
    for (const auto& [name, bytes] : lasting)
        testing_support::writeText(dir_.path() / "cut" / name, std::string(bytes.begin(), bytes.end()));
    const int cut = btOpen("cut/adrdat");
    ASSERT_GT(cut, 0) << btErrorText();
    AddressRecord r{};
    std::strcpy(r.name, "Neumann");
    buildNameKey(r);
    EXPECT_EQ(btRead(cut, &r), 1) << "the saved address after a cut";
    btClose(cut);
}

// A settle that fails is told once; the waits after it try again without a
// word, and after one that works a new failure is told again.
TEST_F(WindowedStart, ASettleThatFailsIsToldOnceAndTriedAgainAtEveryWait) {
    const std::string told = "Die Adressendatei konnte nicht abgeschlossen werden.";
    FaultyFiles files;
    long saveSyncs = 0;   // what a save of an address whose matchcode is listed syncs
    // Every sync after the save's own fails: the settle at the next wait.
    const auto failTheSettle = [&] { files.arm({FileOp::Sync, saveSyncs + 1, FaultAction::Fail, 0, 0, true}); };
    screen.key(ui::Key::Enter);
    saveAt("Alpha");   // lists NEU
    screen.then([&] { files.resetCounts(); });
    saveAt("Beta");
    screen.then([&] {
        saveSyncs = files.calls(FileOp::Sync);
        failTheSettle();
    });
    saveAt("Gamma");
    screen.key(ui::Key::F12)
        .then([&] { EXPECT_TRUE(screen.contains(told)) << screen.text(); })
        .key(ui::Key::Enter)
        .key(ui::Key::F12)
        .key(ui::Key::F12)
        .then([&] {
            EXPECT_FALSE(screen.contains(told)) << "told again\n" << screen.text();
            EXPECT_TRUE(files.fired());
            files.disarm();
            files.resetCounts();
        })
        .key(ui::Key::F12)
        .then([&] {
            EXPECT_GT(files.calls(FileOp::Sync), 0) << "the settle was not tried again";
            EXPECT_FALSE(screen.contains(told)) << screen.text();
            const std::string data = testing_support::readText(addressDataFile());
            ASSERT_GT(data.size(), 90u);
            EXPECT_EQ(data[89] | data[90] << 8, 0) << "the data file's dirty flag";
            failTheSettle();
        });
    saveAt("Delta");
    screen.key(ui::Key::F12)
        .then([&] {
            EXPECT_TRUE(screen.contains(told)) << "a new failure is told\n" << screen.text();
            files.disarm();
        })
        .key(ui::Key::Enter);
    closeWithAltF4();
    EXPECT_EQ(run(), 0);
    reopenStore();
    EXPECT_EQ(dbCount(store), 5) << "four addresses and the list record of NEU";
}

}  // namespace
