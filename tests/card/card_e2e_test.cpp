// The address book as a new user meets it: a copy of the real velmor
// binary in a fresh empty directory, in a tmux pane of 80 x 25. Start,
// close INFO, type two addresses (one with a picture), save them, page,
// search, delete one, end with "~Beenden"; then the console lookup finds the
// saved address, and a restart shows the sort order chosen before. Then
// the tool dialogs: the list, a note, a renamed label, "kopie.txt".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/card/pcx_writer.h"
#include "tests/support/program_pane.h"
#include "tests/support/test_support.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using velmor::testing::TmuxSession;

class FirstUse : public ProgramInPaneTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
    }

    // The row that holds `label` (the field's label on the card) and the
    // text after it.
    std::string rowOf(const std::string& label) { return velmor::testing::rowOf(tmux.screen(), label); }

    bool waitForEmptyCard() {
        return tmux.waitUntil([this](const std::string&) { return rowOf("Vorname").find("Hans") == std::string::npos &&
                                                                  rowOf("Vorname").find("Anna") == std::string::npos; });
    }

    // Matchcode, Tab, Anrede, Tab, Name, Tab, Vorname, Tab, Geburtstag, Tab,
    // Strasse, Tab, Plz, Tab, Ort: the card's first fields in Tab order.
    void typeAddress(const std::vector<std::string>& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) tmux.sendKeys({"Tab"});
            if (!fields[i].empty()) tmux.sendText(fields[i]);
        }
    }
};

TEST_F(FirstUse, KeepsAnAddressBookFromAnEmptyDirectory) {
    pcx_testing::writeRedBluePcx((work_ / "anna.pcx").string(), 60, 40);
    ASSERT_TRUE(startCard());
    EXPECT_TRUE(tmux.waitForText("Velmor A.I.S für DOS")) << tmux.screen();
    // INFO stands below the card's caption and menu bar, which show whole.
    EXPECT_NE(tmux.screen().find("Adressen-Informations-System"), std::string::npos) << tmux.screen();
    EXPECT_NE(tmux.screen().find("Grafik einladen"), std::string::npos) << tmux.screen();
    ASSERT_TRUE(closeInfo());
    EXPECT_TRUE(fs::exists(work_ / "adrdat.dt"));

    // The first address; leaving the birthday shows the age.
    typeAddress({"MUELLER", "Herrn", "Müller", "Hans", "01.01.1990", "Hauptstr. 1", "80331", "München"});
    EXPECT_TRUE(tmux.waitForText("Alter ")) << tmux.screen();
    clickText(tmux, "Sichern");
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return rowOf("Vorname").find("Hans") == std::string::npos; }))
        << tmux.screen();

    // The second, with a picture chosen through "Grafik ein~laden".
    typeAddress({"ABEL", "Frau", "Abel", "Anna"});
    tmux.sendKeys({"M-l"});
    ASSERT_TRUE(tmux.waitForText("Bild einladen")) << tmux.screen();
    tmux.sendText("anna.pcx");
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForTextGone("Bild einladen")) << tmux.screen();
    EXPECT_TRUE(tmux.waitForText("anna.pcx")) << tmux.screen();
    clickText(tmux, "Sichern");
    ASSERT_TRUE(waitForEmptyCard()) << tmux.screen();

    // Paging: the first from "A", then on and back.
    clickText(tmux, "|<");
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return rowOf("Vorname").find("Anna") != std::string::npos; }))
        << tmux.screen();
    // Shown in mode "Bild immer anzeigen": the picture is in the frame.
    EXPECT_TRUE(tmux.waitForText("▀")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("anna.pcx"), std::string::npos);
    clickText(tmux, ">");
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return rowOf("Vorname").find("Hans") != std::string::npos; }))
        << tmux.screen();
    EXPECT_EQ(tmux.screen().find("▀"), std::string::npos) << "Müller has no picture:\n" << tmux.screen();
    EXPECT_NE(rowOf("Plz / Ort").find("München"), std::string::npos) << tmux.screen();
    clickText(tmux, "<");
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return rowOf("Vorname").find("Anna") != std::string::npos; }))
        << tmux.screen();

    // Searching: "Neu" (nothing was typed: no question), the surname's
    // beginning, "Suchen".
    clickText(tmux, "Neu");
    ASSERT_TRUE(waitForEmptyCard()) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("abgespeichern ?"), std::string::npos) << tmux.screen();
    tmux.sendKeys({"Tab", "Tab"});
    tmux.sendText("Mü");
    clickText(tmux, "Suchen");
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return rowOf("Vorname").find("Hans") != std::string::npos; }))
        << tmux.screen();

    // Deleting Abel, who comes before Müller.
    clickText(tmux, "<");
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return rowOf("Vorname").find("Anna") != std::string::npos; }))
        << tmux.screen();
    clickText(tmux, "Löschen");
    ASSERT_TRUE(tmux.waitForText("Möchten Sie diesen Datensatz löschen?")) << tmux.screen();
    tmux.sendKeys({"j"});
    ASSERT_TRUE(waitForEmptyCard()) << tmux.screen();

    // The postcode order, then "~Beenden".
    tmux.sendKeys({"M-i"});
    ASSERT_TRUE(tmux.waitForText("Postleitzahl")) << tmux.screen();
    tmux.sendKeys({"Down", "Down", "Enter"});
    ASSERT_TRUE(tmux.waitForTextGone("Postleitzahl")) << tmux.screen();
    tmux.sendKeys({"M-d"});
    ASSERT_TRUE(tmux.waitForText("Beenden")) << tmux.screen();
    tmux.sendKeys({"b"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();

    // The console lookup finds the address that was kept, and only it.
    const RunResult lookup = runProgram(program_, {"Müller"}, work_.string());
    EXPECT_EQ(lookup.exitCode, 0) << lookup.err;
    EXPECT_EQ(lookup.out, "MUELLER\nMüller\nHans\n01.01.1990\n\n");
    EXPECT_EQ(runProgram(program_, {"Abel"}, work_.string()).out, "");

    // A restart: the sort order chosen before carries the check mark.
    ASSERT_TRUE(startCard());
    ASSERT_TRUE(closeInfo());
    tmux.sendKeys({"M-i"});
    ASSERT_TRUE(tmux.waitForText("Postleitzahl")) << tmux.screen();
    EXPECT_NE(rowOf("Postleitzahl").find("√"), std::string::npos) << tmux.screen();
    EXPECT_EQ(rowOf("Nachname").find("√"), std::string::npos) << tmux.screen();
    tmux.sendKeys({"Escape", "Escape", "M-F4"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
}

// The tool dialogs as a new user meets them: the list picked by keyboard,
// a note kept across a restart, a renamed label, the copy selection with
// "kopie.txt" and the console lookup printing the chosen fields.
TEST_F(FirstUse, ListNoteLabelAndCopyFromTheCard) {
    ASSERT_TRUE(startCard());
    ASSERT_TRUE(closeInfo());
    const std::vector<std::vector<std::string>> people = {
        {"MAHLER", "Herrn", "Mahler", "Gustav", "", "Ring 3", "10115", "Berlin"},
        {"MEIER", "Herrn", "Meier", "Otto", "", "Elbchaussee 9", "20095", "Hamburg", "040 998877"},
        {"MUELLER", "Herrn", "Müller", "Hans", "01.01.1990", "Hauptstr. 1", "80331", "München"},
    };
    for (const auto& person : people) {
        typeAddress(person);
        clickText(tmux, "Sichern");
        ASSERT_TRUE(tmux.waitUntil([&](const std::string&) { return rowOf("Vorname").find(person[3]) == std::string::npos; }))
            << tmux.screen();
    }

    // "Liste" from the empty card: the addresses from "A" on with the first
    // one's letter; Tab into the list, the second line, Enter.
    clickText(tmux, "Liste");
    ASSERT_TRUE(tmux.waitForText("Zurück")) << tmux.screen();
    EXPECT_TRUE(tmux.waitForText("Mahler")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("Müller"), std::string::npos) << tmux.screen();
    tmux.sendKeys({"Tab", "Down", "Down", "Enter"});
    ASSERT_TRUE(tmux.waitForTextGone("Zurück")) << tmux.screen();
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return rowOf("Vorname").find("Otto") != std::string::npos; }))
        << tmux.screen();

    // A note of two lines, then "Sichern" over the stored address.
    clickText(tmux, "Notiz");
    ASSERT_TRUE(tmux.waitForText(" OK ")) << tmux.screen();
    tmux.sendText("Erste Zeile");
    tmux.sendKeys({"Enter"});
    tmux.sendText("Zweite Zeile");
    tmux.sendKeys({"Tab", "Enter"});
    ASSERT_TRUE(tmux.waitForTextGone(" OK ")) << tmux.screen();
    clickText(tmux, "Sichern");
    ASSERT_TRUE(tmux.waitForText("Wollen Sie den Datensatz überschreiben")) << tmux.screen();
    tmux.sendKeys({"j"});
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return rowOf("Vorname").find("Otto") == std::string::npos; }))
        << tmux.screen();
    tmux.sendKeys({"M-F4"});
    ASSERT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();

    // A restart: Meier shows the note mark, and the note its two lines.
    ASSERT_TRUE(startCard());
    ASSERT_TRUE(closeInfo());
    clickText(tmux, "|<");
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return rowOf("Vorname").find("Gustav") != std::string::npos; }))
        << tmux.screen();
    EXPECT_EQ(tmux.screen().find("√"), std::string::npos) << "Mahler has no note:\n" << tmux.screen();
    clickText(tmux, ">");
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return rowOf("Vorname").find("Otto") != std::string::npos; }))
        << tmux.screen();
    EXPECT_TRUE(tmux.waitForText("√")) << tmux.screen();
    clickText(tmux, "Notiz");
    ASSERT_TRUE(tmux.waitForText("Zweite Zeile")) << tmux.screen();
    const std::vector<std::string> lines = linesOf(tmux.screen());
    const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("Erste Zeile") != std::string::npos; });
    ASSERT_NE(first, lines.end()) << tmux.screen();
    ASSERT_NE(first + 1, lines.end());
    EXPECT_NE(first[1].find("Zweite Zeile"), std::string::npos) << tmux.screen();
    tmux.sendKeys({"Escape"});
    ASSERT_TRUE(tmux.waitForTextGone("Zweite Zeile")) << tmux.screen();

    // "Namen umbenennen": label 9 ("BTX") becomes "Handy"; Tab on to "Sichern".
    tmux.sendKeys({"M-b"});
    ASSERT_TRUE(tmux.waitForText("Namen umbenennen")) << tmux.screen();
    tmux.sendKeys({"Down", "Down", "Enter"});
    ASSERT_TRUE(tmux.waitForText("Neuer Name")) << tmux.screen();
    tmux.sendKeys({"Tab", "Tab"});
    tmux.sendText("Handy");
    tmux.sendKeys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Enter"});
    ASSERT_TRUE(tmux.waitForTextGone("Neuer Name")) << tmux.screen();
    EXPECT_TRUE(tmux.waitForText("Handy")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("BTX"), std::string::npos) << tmux.screen();

    // "Was wird auf Disk kopiert": Matchcode off, Plz and Telefon1 on.
    tmux.sendKeys({"M-e"});
    ASSERT_TRUE(tmux.waitForText("Was wird auf Disk kopiert")) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForText("In Datei")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("Handy"), std::string::npos) << "box 108 shows label 9:\n" << tmux.screen();
    tmux.sendKeys({"Space", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Space", "Tab", "Space"});
    tmux.sendKeys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Enter"});
    ASSERT_TRUE(tmux.waitForTextGone("In Datei")) << tmux.screen();

    // "Disk" with Meier on the card.
    clickText(tmux, "Disk");
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return fs::exists(work_ / "kopie.txt"); })) << tmux.screen();
    tmux.sendKeys({"M-F4"});
    ASSERT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
    EXPECT_EQ(readText(work_ / "kopie.txt"), "Meier\r\nOtto\r\n\r\n20095 Hamburg\r\n040 998877\r\n");

    // The console lookup prints the chosen fields.
    const RunResult lookup = runProgram(program_, {"Meier"}, work_.string());
    EXPECT_EQ(lookup.exitCode, 0) << lookup.err;
    EXPECT_EQ(lookup.out, "Meier\nOtto\n20095 Hamburg\n040 998877\n\n");

    // The renamed label after another restart.
    ASSERT_TRUE(startCard());
    ASSERT_TRUE(closeInfo());
    EXPECT_TRUE(tmux.waitForText("Handy")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("BTX"), std::string::npos) << tmux.screen();
    tmux.sendKeys({"M-F4"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
}

// The surname of a shown address typed over: "Abbrechen" keeps the card as
// typed, "Nein" adds Maier beside Meier, "Ja" on Maier renames it to Mayer
// in place, so Maier is gone.
TEST_F(FirstUse, ARenamedSurnameAsksWhetherToRename) {
    ASSERT_TRUE(startCard());
    ASSERT_TRUE(closeInfo());
    typeAddress({"MEIER", "", "Meier", "Hans"});
    clickText(tmux, "Sichern");
    ASSERT_TRUE(waitForEmptyCard()) << tmux.screen();
    auto showing = [this](const std::string& name) {
        return tmux.waitUntil([&](const std::string&) {
            return rowOf("Vorname").find("Hans") != std::string::npos && rowOf("Name").find(name) != std::string::npos;
        });
    };
    // Into the Name field, its text replaced.
    auto retype = [&](const std::string& from, const std::string& to) {
        const std::vector<std::string> lines = linesOf(tmux.screen());
        for (int y = 0; y < int(lines.size()); ++y) {
            const std::string& line = lines[std::size_t(y)];
            if (line.find("Name") != std::string::npos && line.find(from) != std::string::npos) {
                tmux.click(cellsBefore(line, line.find(from)), y);
                break;
            }
        }
        tmux.sendKeys({"End"});
        for (std::size_t i = 0; i < from.size(); ++i) tmux.sendKeys({"BSpace"});
        tmux.sendText(to);
        ASSERT_TRUE(showing(to)) << tmux.screen();
    };
    auto question = [&](const std::string& key) {
        tmux.sendKeys({"F2"});
        ASSERT_TRUE(tmux.waitForText("Möchten Sie die angezeigte Adresse umbenennen ?")) << tmux.screen();
        EXPECT_NE(tmux.screen().find("Abbrechen"), std::string::npos) << tmux.screen();
        tmux.sendKeys({key});
        ASSERT_TRUE(tmux.waitForTextGone("umbenennen")) << tmux.screen();
    };
    clickText(tmux, "|<");
    ASSERT_TRUE(showing("Meier")) << tmux.screen();
    retype("Meier", "Maier");
    question("Escape");
    EXPECT_TRUE(showing("Maier")) << "the card as typed:\n" << tmux.screen();
    question("n");
    ASSERT_TRUE(waitForEmptyCard()) << tmux.screen();
    // The UID an export beside the running card gives Maier stays with the
    // address through "Ja" to the rename.
    const RunResult before = runProgram(program_, {"--export", "vcard", "vor.vcf"}, work_.string());
    ASSERT_EQ(before.exitCode, 0) << before.err;
    const auto uidAfter = [](const std::string& cards, const std::string& fn) {
        const std::size_t at = cards.find("FN:" + fn + "\r\nUID:");
        if (at == std::string::npos) return std::string();
        const std::size_t from = at + fn.size() + 9;
        return cards.substr(from, cards.find("\r\n", from) - from);
    };
    const std::string maierUid = uidAfter(readText(work_ / "vor.vcf"), "Hans Maier");
    ASSERT_FALSE(maierUid.empty()) << readText(work_ / "vor.vcf");
    clickText(tmux, "|<");
    ASSERT_TRUE(showing("Maier")) << tmux.screen();
    retype("Maier", "Mayer");
    question("j");
    ASSERT_TRUE(waitForEmptyCard()) << tmux.screen();
    tmux.sendKeys({"M-F4"});
    ASSERT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
    ASSERT_EQ(runProgram(program_, {"--export", "vcard", "nach.vcf"}, work_.string()).exitCode, 0);
    EXPECT_EQ(uidAfter(readText(work_ / "nach.vcf"), "Hans Mayer"), maierUid) << readText(work_ / "nach.vcf");

    EXPECT_EQ(runProgram(program_, {"Maier"}, work_.string()).out, "");
    EXPECT_EQ(runProgram(program_, {"Mayer"}, work_.string()).out, "MEIER\nMayer\nHans\n\n");
    EXPECT_EQ(runProgram(program_, {"Meier"}, work_.string()).out, "MEIER\nMeier\nHans\n\n");
}

// Typing beside an address's name, then "Liste" or "Suchen": the card asks
// before the typing could be lost. Esc (Abbrechen) keeps it, "Nein" drops
// it, "Ja" saves it before the picked address is shown.
TEST_F(FirstUse, ListeAndSuchenAskBeforeTypingIsLost) {
    ASSERT_TRUE(startCard());
    ASSERT_TRUE(closeInfo());
    for (const std::vector<std::string>& person :
         {std::vector<std::string>{"ABEL", "", "Abel", "Anna", "", "Ring 1"}, {"MEIER", "", "Meier", "Otto"}}) {
        typeAddress(person);
        clickText(tmux, "Sichern");
        ASSERT_TRUE(waitForEmptyCard()) << tmux.screen();
    }
    // The street shows "Ring 1", with " 77" after it or without.
    auto street = [this](const std::string& text) {
        return tmux.waitUntil([&](const std::string&) {
            const std::string row = rowOf("Strasse");
            return row.find(text) != std::string::npos && (text.find("77") != std::string::npos) == (row.find("77") != std::string::npos);
        });
    };
    // " 77" after the street, the field clicked.
    auto typeBesideTheName = [&] {
        const std::vector<std::string> lines = linesOf(tmux.screen());
        for (int y = 0; y < int(lines.size()); ++y) {
            const std::string& line = lines[std::size_t(y)];
            const std::size_t at = line.find("Ring 1");
            if (line.find("Strasse") != std::string::npos && at != std::string::npos) tmux.click(cellsBefore(line, at), y);
        }
        tmux.sendKeys({"End"});
        tmux.sendText(" 77");
        ASSERT_TRUE(street("Ring 1 77")) << tmux.screen();
    };
    auto question = [this](const std::string& answer) {
        ASSERT_TRUE(tmux.waitForText("Möchten Sie den aktuellen Datensatz abgespeichern ?")) << tmux.screen();
        EXPECT_NE(tmux.screen().find("Abbrechen"), std::string::npos) << tmux.screen();
        tmux.sendKeys({answer});
        ASSERT_TRUE(tmux.waitForTextGone("abgespeichern ?")) << tmux.screen();
    };
    // The list from Abel on, its first line picked.
    auto pickFromList = [this] {
        clickText(tmux, "Liste");
        ASSERT_TRUE(tmux.waitForText("Zurück")) << tmux.screen();
        tmux.sendKeys({"Tab", "Down", "Enter"});
        ASSERT_TRUE(tmux.waitForTextGone("Zurück")) << tmux.screen();
    };

    clickText(tmux, "|<");
    ASSERT_TRUE(street("Ring 1")) << tmux.screen();
    typeBesideTheName();
    pickFromList();
    question("Escape");
    EXPECT_TRUE(street("Ring 1 77")) << "Abbrechen keeps the typing:\n" << tmux.screen();
    clickText(tmux, "Suchen");
    question("Escape");
    EXPECT_TRUE(street("Ring 1 77")) << "Abbrechen keeps the typing:\n" << tmux.screen();
    clickText(tmux, "Suchen");
    question("n");
    ASSERT_TRUE(street("Ring 1")) << "Abel as stored:\n" << tmux.screen();

    typeBesideTheName();
    pickFromList();
    question("j");
    ASSERT_TRUE(tmux.waitForText("Wollen Sie den Datensatz überschreiben")) << tmux.screen();
    tmux.sendKeys({"j"});
    ASSERT_TRUE(street("Ring 1 77")) << "saved, and shown as picked:\n" << tmux.screen();
    tmux.sendKeys({"M-F4"});
    ASSERT_EQ(tmux.waitForExit(), std::optional<int>(0)) << "nothing typed since:\n" << tmux.screen();
    const RunResult search = runProgram(program_, {"--search", "Ring 1 77"}, work_.string());
    EXPECT_EQ(search.exitCode, 0) << search.err;
    EXPECT_NE(search.out.find("Abel"), std::string::npos) << search.out;
}

// The keys and questions a new user meets: help on the command line, Esc
// on INFO, a character the store cannot keep, PgDn with a typed address,
// F2, PgUp, F1, a terminal made too small for a moment, the end.
TEST_F(FirstUse, TheKeysAndQuestionsOfTheCard) {
    const RunResult help = runProgram(program_, {"--help"}, work_.string());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Aufruf: velmor"), std::string::npos) << help.out;
    EXPECT_TRUE(fs::is_empty(work_)) << "--help creates no file";

    ASSERT_TRUE(startCard());
    tmux.tmux({"set-option", "-g", "monitor-bell", "on"});
    tmux.sendKeys({"Escape"});   // closes INFO
    ASSERT_TRUE(tmux.waitForTextGone("Version 2.0")) << tmux.screen();
    EXPECT_EQ(tmux.format("#{window_bell_flag}"), "0");

    // "€" has no place in the store: the bell rings and nothing is typed.
    tmux.sendText("€");
    EXPECT_TRUE(tmux.waitUntil([this](const std::string&) { return tmux.format("#{window_bell_flag}") == "1"; }))
        << "the bell for a character the card cannot keep";

    // A typed address, then PgDn: the card asks, Ja saves, the step goes on.
    typeAddress({"KUNZ", "", "Kunz", "Karl"});
    tmux.sendKeys({"NPage"});
    ASSERT_TRUE(tmux.waitForText("abgespeichern ?")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("Abbrechen"), std::string::npos) << tmux.screen();
    tmux.sendKeys({"j"});
    ASSERT_TRUE(tmux.waitForTextGone("abgespeichern ?")) << tmux.screen();
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return rowOf("Vorname").find("Karl") != std::string::npos; }))
        << "the address is stored and shown:\n" << tmux.screen();
    EXPECT_EQ(rowOf("Matchcode").find("€"), std::string::npos) << tmux.screen();

    // A street, F2: the overwrite question, the card empties. The focus
    // went back to the Matchcode box with the save.
    tmux.sendKeys({"Tab", "Tab", "Tab", "Tab", "Tab"});
    tmux.sendText("Ringstr. 5");
    tmux.sendKeys({"F2"});
    ASSERT_TRUE(tmux.waitForText("Wollen Sie den Datensatz")) << tmux.screen();
    tmux.sendKeys({"j"});
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return rowOf("Vorname").find("Karl") == std::string::npos; }))
        << tmux.screen();
    tmux.sendKeys({"PPage"});
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return rowOf("Strasse").find("Ringstr. 5") != std::string::npos; }))
        << tmux.screen();

    // F1: the keys, closed with Enter.
    tmux.sendKeys({"F1"});
    ASSERT_TRUE(tmux.waitForText("Tasten der Adresskarte")) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForTextGone("Tasten der Adresskarte")) << tmux.screen();

    // Too small for a moment: what is typed meanwhile does nothing.
    ASSERT_TRUE(tmux.resize(60, 20));
    ASSERT_TRUE(tmux.waitForText("Terminal zu klein")) << tmux.screen();
    tmux.sendText("xyz");
    tmux.sendKeys({"NPage"});
    ASSERT_TRUE(tmux.resize(80, 25));
    ASSERT_TRUE(tmux.waitForText("Adressen-Informations-System")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("xyz"), std::string::npos) << tmux.screen();
    EXPECT_NE(rowOf("Strasse").find("Ringstr. 5"), std::string::npos) << tmux.screen();

    // Unchanged: the end asks nothing.
    tmux.sendKeys({"M-F4"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();

    const RunResult lookup = runProgram(program_, {"kunz", "karl"}, work_.string());
    EXPECT_EQ(lookup.exitCode, 0);
    EXPECT_EQ(lookup.out, "KUNZ\nKunz\nKarl\n\n") << "found by the forgiving lookup";
    const RunResult none = runProgram(program_, {"Nobody"}, work_.string());
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "Keine Adresse gefunden.\n");
}

// A letter code page 437 lacks is typed as its letter without the accent,
// as the import reads it; no bell rings for it.
TEST_F(FirstUse, ALetterTheCodePageLacksIsTypedWithoutItsAccent) {
    ASSERT_TRUE(startCard());
    ASSERT_TRUE(closeInfo());
    tmux.tmux({"set-option", "-g", "monitor-bell", "on"});
    typeAddress({"NGUYEN", "", "Nguyễn", "Ayşe"});
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return rowOf("Vorname").find("Ayse") != std::string::npos; }))
        << tmux.screen();
    EXPECT_NE(rowOf("Name").find("Nguyen"), std::string::npos) << tmux.screen();
    EXPECT_EQ(tmux.format("#{window_bell_flag}"), "0") << "no bell for a letter with a form without its accent";
    tmux.sendKeys({"F2"});
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return rowOf("Vorname").find("Ayse") == std::string::npos; }))
        << tmux.screen();
    tmux.sendKeys({"M-F4"});
    ASSERT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
    const RunResult lookup = runProgram(program_, {"Nguyen"}, work_.string());
    EXPECT_EQ(lookup.exitCode, 0) << lookup.err;
    EXPECT_EQ(lookup.out, "NGUYEN\nNguyen\nAyse\n\n");
}

// Quitting after the terminal was resized gives the shell its screen back
// as it was: no row of the card is carried over into it or its history.
TEST_F(FirstUse, AfterAResizeTheEndLeavesTheShellsScreenAsItWas) {
    TmuxSession::Options options;
    options.directory = work_.string();
    ASSERT_TRUE(tmux.startShell("echo vorher; " + program_ + "; echo nachher", options)) << tmux.error();
    ASSERT_TRUE(tmux.waitForText(kInfoText)) << tmux.screen();
    ASSERT_TRUE(closeInfo());
    ASSERT_TRUE(tmux.resize(100, 30));
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return tmux.line(29).find("Sichern") == std::string::npos &&
                                                                  tmux.screen().find("Sichern") != std::string::npos &&
                                                                  tmux.format("#{pane_width}") == "100"; }))
        << tmux.screen();
    tmux.sendKeys({"M-F4"});
    ASSERT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
    std::string all;
    ASSERT_TRUE(tmux.waitUntil([&](const std::string&) {
        tmux.tmux({"capture-pane", "-p", "-S", "-200", "-t", "velmor"}, &all);
        return all.find("nachher") != std::string::npos;
    })) << all;
    EXPECT_EQ(all.rfind("vorher\nnachher\n", 0), 0u) << "the shell's screen:\n" << all;
    for (const char* text : {"Adressen-Informations-System", "Matchcode", "Sichern", "░"})
        EXPECT_EQ(all.find(text), std::string::npos) << text << " is left on the shell's screen:\n" << all;
}

// Started in a terminal smaller than 80 x 25, the card waits with the
// notice instead of ending; once the terminal is large enough it is there.
TEST_F(FirstUse, StartedInASmallTerminalItWaitsUntilTheTerminalGrows) {
    TmuxSession::Options options;
    options.width = 60;
    options.height = 20;
    ASSERT_TRUE(startProgram("Terminal zu klein: 60 x 20", options));
    tmux.sendKeys({"Enter"});   // dropped: INFO is not seen yet
    ASSERT_TRUE(tmux.resize(80, 25));
    ASSERT_TRUE(tmux.waitForText("Version 2.0")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("zu klein"), std::string::npos) << tmux.screen();
    ASSERT_TRUE(closeInfo());
    ASSERT_TRUE(tmux.waitForText("Adressen-Informations-System")) << tmux.screen();
    tmux.sendKeys({"M-F4"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
}

TEST_F(FirstUse, WithoutAUsableTerminalItEndsWithExitCodeOne) {
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        int width;
        int height;
    };
    const Case cases[] = {
        {"unknown TERM", {"TERM=no-such-terminal", "LANG=C.UTF-8"}, 80, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TmuxSession session;
        TmuxSession::Options options;
        options.directory = work_.string();
        options.environment = c.environment;
        options.width = c.width;
        options.height = c.height;
        ASSERT_TRUE(session.start({"/bin/sh", "-c", program_ + " 2>err.txt"}, options)) << session.error();
        EXPECT_EQ(session.waitForExit(), std::optional<int>(1)) << session.screen();
        EXPECT_NE(readText(work_ / "err.txt").find("Velmor kann den Bildschirm nicht einrichten"), std::string::npos)
            << readText(work_ / "err.txt");
    }
    // Not a terminal at all.
    const RunResult piped = runProgram(program_, {}, work_.string());
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_NE(piped.err.find("Kein Terminal"), std::string::npos) << piped.err;
}

}  // namespace
