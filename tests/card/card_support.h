// The address card in memory, for the card's tests: a fresh working
// directory with an empty address store, the window system on the memory
// backend, the settings block in a file of the test's own (never the test
// binary), and today fixed at 15.06.2024.
//
//   TEST_F(CardTest, ...) {
//       openCard();
//       fill({{card::kMatchcode, "MUELLER"}, {card::kName, "Müller"}});
//       command(card::kSave);                 // no message box expected
//       expectBox("Wollen Sie", "n");         // the next command asks; answer No
//       command(card::kSave);
//   }
//
// Texts in and out are UTF-8; the card holds CP437.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "book/address.h"
#include "book/db.h"
#include "book/settings.h"
#include "calendar/calendar.h"
#include "card/control_ids.h"
#include "card/mainform.h"
#include "store/bt.h"
#include "tests/support/address_store.h"
#include "tests/support/test_support.h"
#include "text/cp437.h"
#include "ui/memory_backend.h"
#include "ui/windows.h"

namespace card_testing {

namespace fs = std::filesystem;

inline SystemDate fixedToday() { return {15, 6, 2024}; }

inline std::string cp(const std::string& utf8) {
    std::string out;
    EXPECT_TRUE(cp437::fromUtf8(utf8, out)) << utf8;
    return out;
}

inline std::string utf8(const std::string& cp437Text) { return cp437::toUtf8(cp437Text); }

// Input ran out while the window system waited: the test's script was short.
inline void dryInput(const char* waiting) { ADD_FAILURE() << "the script ran out while waiting in " << waiting; }

using Address = velmor::testing::Address;

class CardTest : public velmor::testing::AddressStoreTest {
protected:
    void SetUp() override {
        setTodaySource(fixedToday);
        AddressStoreTest::SetUp();
        if (HasFatalFailure()) return;
        // A program file of the test's own: the first load appends the block.
        // The copy every save keeps goes to the test's directory too, never
        // into the home, and no copy of an earlier test stands in.
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        testing_support::writeText(settingsFile(), "program");
        setCardSettingsFile(settingsFile().c_str());
        settings() = SettingsBlock{};
        ui::setBackend(&screen);
        ui::setDryInputHandler(dryInput);
        ASSERT_TRUE(InitWindowSystem()) << WindowSystemError();
        instance = OpenProgramResources("program");
    }

    void TearDown() override {
        ExitWindowSystem();
        ui::setDryInputHandler(nullptr);
        ui::setBackend(nullptr);
        AddressStoreTest::TearDown();
        setCardSettingsFile(nullptr);
        setTodaySource(nullptr);
    }

    std::string settingsFile() const { return dir_ / "program"; }

    // The card closed and an empty store in the old one's place, for a test
    // that runs several fresh cases; openCard() starts the card again.
    void freshStore() {
        DestroyWindow(form);
        dbClose(store);
        for (const std::string& file : addressStoreFiles()) std::remove(file.c_str());
        ASSERT_EQ(dbCreateAddressStore(), 1);
        openStore();
    }

    // The card as the windowed start creates it (without INFO and the loop).
    void openCard() {
        resetAddressCard(store, instance, nullptr);
        form = CreateDialog(instance, "ADRESSENDB", nullptr, mainFormProc);
        ASSERT_NE(form, nullptr);
        addressCard().form = form;
        ui::runPendingMessages();
    }

    // A command of a button or menu item, with every message it leads to.
    // The message boxes it shows take the script's answers.
    void command(int id) {
        PostMessage(form, WM_COMMAND, WPARAM(id), 0);
        ui::runPendingMessages();
        EXPECT_EQ(screen.pending(), 0u) << "a message box expected by the script did not come";
        screen.clearScript();
    }

    // The next message box: its text shows, and the user answers with key
    // ("j", "n", or "\n" for OK).
    void expectBox(const std::string& text, const std::string& answer) {
        screen.then([this, text] { EXPECT_TRUE(screen.contains(text)) << "no box \"" << text << "\":\n" << screen.text(); })
            .type(answer);
    }

    // Runs the message loop until the script is used up.
    void runScript() {
        while (screen.pending() > 0) {
            MSG msg;
            if (GetMessage(&msg, nullptr, 0, 0) <= 0) break;
            if (!translateCardKey(msg) && !IsDialogMessage(form, &msg)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        }
        ui::runPendingMessages();
    }

    // Runs check on the screen as the user sees it now (the window system
    // draws the screen before it waits for input).
    void look(std::function<void()> check) {
        screen.then(std::move(check)).key(ui::Key::F12);
        runScript();
    }

    // Half-block cells inside the picture frame now.
    int pictureCells() {
        int cells = -1;
        look([&] {
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!ui::controlDisplayCell(card::kPictureFrame, 0, 0, left, top) ||
                !ui::controlDisplayCell(card::kPictureFrame, -1, -1, right, bottom))
                return;
            cells = 0;
            for (int y = top; y <= bottom; ++y)
                for (int x = left; x <= right; ++x) cells += screen.cell(x, y).ch == 0xDF;
        });
        return cells;
    }

    void setText(int id, const std::string& text) { SetDlgItemText(form, id, cp(text).c_str()); }

    std::string text(int id) {
        char buffer[512];
        GetDlgItemText(form, id, buffer, sizeof buffer);
        return utf8(buffer);
    }

    void fill(const Address& a) {
        setText(card::kMatchcode, a.matchcode);
        setText(card::kName, a.name);
        setText(card::kVorname, a.vorname);
        setText(card::kPlz, a.plz);
        setText(card::kOrt, a.ort);
    }

    // Saves a new address through the card; no message box may come.
    void save(const Address& a) {
        fill(a);
        command(card::kSave);
        EXPECT_EQ(text(card::kName), "") << "the card was not emptied after saving " << a.name;
    }

    // The Matchcode list in its order.
    std::vector<std::string> matchcodeList() {
        std::vector<std::string> list;
        const LRESULT n = SendDlgItemMessage(form, card::kMatchcode, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            char buffer[64] = {};
            SendDlgItemMessage(form, card::kMatchcode, CB_GETLBTEXT, WPARAM(i), LPARAM(buffer));
            list.push_back(utf8(buffer));
        }
        return list;
    }

    bool checked(int id) { return isMenuItemChecked(addressCard().menu, id); }

    // The stored address with this surname and first name, if any. Moves
    // the store's current record: look last.
    bool findStored(const std::string& name, const std::string& vorname, AddressRecord& out) {
        AddressRecord r{};
        std::strncpy(r.name, cp(name).c_str(), sizeof r.name - 1);
        std::strncpy(r.vorname, cp(vorname).c_str(), sizeof r.vorname - 1);
        buildNameKey(r);
        btSelect(store, kNameIndex);
        const bool found = btRead(store, &r) == 1;
        btSelect(store, cardSortIndex());
        out = r;
        return found;
    }

    ui::MemoryBackend screen;
    HINSTANCE instance = nullptr;
    HWND form = nullptr;
};

}  // namespace card_testing
