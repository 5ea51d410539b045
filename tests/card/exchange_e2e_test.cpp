// Import and export as a new user meets them: a copy of the real velmor
// binary in a fresh directory holding one semicolon file, in a tmux pane of
// 80 x 25. "Import" from the menu, the file chosen in the file dialog, four
// fields assigned with the mouse, "Start"; an imported address found on the
// card; "Steuerdatei" with "Word"; "adressen.txt" compared byte for byte.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/tmux_session.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif

namespace {

using namespace testing_support;
using velmor::testing::TmuxSession;

class ExchangeFirstUse : public ProgramCopyTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
    }

    // Clicks `offset` cells after the first place (from column `fromCell`
    // on) where `text` stands followed by something other than `notBefore`.
    bool clickAt(const std::string& text, int offset = 0, int fromCell = 0, char notBefore = '\0') {
        const std::vector<std::string> lines = linesOf(tmux.screen());
        for (int y = 0; y < int(lines.size()); ++y) {
            const std::string& line = lines[std::size_t(y)];
            for (std::size_t at = line.find(text); at != std::string::npos; at = line.find(text, at + 1)) {
                const int x = cellsBefore(line, at);
                const std::size_t after = at + text.size();
                if (x < fromCell || (notBefore != '\0' && after < line.size() && line[after] == notBefore)) continue;
                tmux.click(x + offset, y);
                return true;
            }
        }
        ADD_FAILURE() << "\"" << text << "\" is not on the screen:\n" << tmux.screen();
        return false;
    }

    std::string rowOf(const std::string& label) {
        for (const std::string& line : linesOf(tmux.screen()))
            if (line.find(label) != std::string::npos) return line;
        return "";
    }

    // The radio button beside the label of a data field, then the field name
    // in the list on the right, then "<< zufügen".
    void assign(const std::string& label, const std::string& field) {
        clickAt(label, int(label.size()) + 2);
        // The list of field names stands right of "<< zufügen".
        const std::vector<std::string> lines = linesOf(tmux.screen());
        int listColumn = 0;
        for (const std::string& line : lines) {
            const std::size_t at = line.find("<< zufügen");
            if (at != std::string::npos) listColumn = cellsBefore(line, at) + 12;
        }
        clickAt(field, 0, listColumn);
        clickAt("<< zufügen");
    }

    TmuxSession tmux;
};

TEST_F(ExchangeFirstUse, ImportsASemicolonFileAndExportsItForWord) {
    writeText(work_ / "kunden.txt", "Name;Vorname;Plz;Ort\nMeier;Hans;89073;Ulm\nAbel;Anna;53111;Bonn\n");
    TmuxSession::Options options;
    options.directory = work_.string();
    ASSERT_TRUE(tmux.start({program_}, options)) << tmux.error();
    ASSERT_TRUE(tmux.waitForText("Version 2.0")) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForTextGone("Version 2.0")) << tmux.screen();

    // "~Datei", fifth item "Import".
    tmux.sendKeys({"M-d"});
    ASSERT_TRUE(tmux.waitForText("Import")) << tmux.screen();
    tmux.sendKeys({"Down", "Down", "Down", "Down", "Enter"});
    ASSERT_TRUE(tmux.waitForText("Importfelder")) << tmux.screen();
    clickAt("Öffne");
    ASSERT_TRUE(tmux.waitForText("Importdatei öffnen")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("*.txt"), std::string::npos) << tmux.screen();
    tmux.sendText("kunden.txt");
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForTextGone("Importdatei öffnen")) << tmux.screen();
    ASSERT_TRUE(tmux.waitForText("Vorname")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("kunden.txt"), std::string::npos) << tmux.screen();

    assign("Nachname =", "Name");
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return rowOf("Nachname =").find("Name", 12) != std::string::npos; }))
        << tmux.screen();
    assign("Vorname =", "Vorname");
    assign("Postleitzahl =", "Plz");
    assign("Ort =", "Ort");
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) {
        const std::string row = rowOf("Ort =");
        return row.find("Ort", row.find("Ort =") + 5) != std::string::npos;
    })) << tmux.screen();
    clickAt("Start");
    // The counter of records taken over reaches 3 (the first line is one).
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) {
        const std::vector<std::string> lines = linesOf(tmux.screen());
        for (const std::string& line : lines)
            if (line.find("übernommen") != std::string::npos) {
                const std::size_t below = std::size_t(&line - &lines[0]) + 1;
                return below < lines.size() && lines[below].find("3") != std::string::npos;
            }
        return false;
    })) << tmux.screen();
    clickAt("Zurück");
    ASSERT_TRUE(tmux.waitForTextGone("Importfelder")) << tmux.screen();

    // An imported address on the card: its surname's beginning, "Suchen".
    tmux.sendKeys({"Tab", "Tab"});
    tmux.sendText("Mei");
    clickAt("Suchen");
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return rowOf("Vorname").find("Hans") != std::string::npos; }))
        << tmux.screen();
    EXPECT_NE(rowOf("Plz / Ort").find("Ulm"), std::string::npos) << tmux.screen();
    EXPECT_NE(rowOf("Plz / Ort").find("89073"), std::string::npos) << tmux.screen();

    // "~Bearbeiten", second item "Steuerdatei", then "Word" and "Zurück".
    tmux.sendKeys({"M-b"});
    ASSERT_TRUE(tmux.waitForText("Steuerdatei")) << tmux.screen();
    tmux.sendKeys({"Down", "Enter"});
    ASSERT_TRUE(tmux.waitForText("Adressensteuerdatei")) << tmux.screen();
    clickAt("Word", 0, 0, 'P');
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return rowOf("Steuersatz").find("Matchcode;") != std::string::npos; }))
        << tmux.screen();
    clickAt("Zurück");
    ASSERT_TRUE(tmux.waitForTextGone("Adressensteuerdatei")) << tmux.screen();

    tmux.sendKeys({"M-d"});
    ASSERT_TRUE(tmux.waitForText("Beenden")) << tmux.screen();
    tmux.sendKeys({"b"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();

    auto line = [](const std::string& name, const std::string& vorname, const std::string& plz, const std::string& ort) {
        return ";;" + name + ";" + vorname + ";;;" + plz + ";" + ort + ";;;;;;;;;\r\n";
    };
    EXPECT_EQ(readText(work_ / "adressen.txt"),
              "Matchcode;Anrede;Name;Vorname;Geburtstag;Strasse;Plz;Ort;Telefon1;Telefon2;BTX;Telefax;Beruf;"
              "Abteilung;Bankname;Bankleitzahl;Kontonummer\r\n" +
                  line("Abel", "Anna", "53111", "Bonn") + line("Meier", "Hans", "89073", "Ulm") +
                  line("Name", "Vorname", "Plz", "Ort"));
}

}  // namespace
