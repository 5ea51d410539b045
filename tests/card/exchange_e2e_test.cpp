// Import and export as a new user meets them: a copy of the real velmor
// binary in a fresh directory holding one semicolon file, in a tmux pane of
// 80 x 25. "Import" from the menu, the file chosen in the file dialog, four
// fields assigned with the mouse, "Start"; an imported address found on the
// card; "Steuerdatei" with "Word"; "adressen.txt" compared byte for byte.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "book/address.h"
#include "store/bt.h"
#include "tests/book/exchange_support.h"
#include "tests/support/program_pane.h"
#include "tests/support/test_support.h"
#include "text/cp437.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif

namespace {

using namespace testing_support;

class ExchangeFirstUse : public ProgramInPaneTest {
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

    std::string rowOf(const std::string& label) { return velmor::testing::rowOf(tmux.screen(), label); }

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

    // The counter "übernommen" shows `count`.
    bool waitForTakenOver(const std::string& count, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        return tmux.waitUntil([this, count](const std::string&) {
            const std::vector<std::string> lines = linesOf(tmux.screen());
            for (std::size_t y = 0; y + 1 < lines.size(); ++y) {
                const std::size_t at = lines[y].find("übernommen");
                if (at == std::string::npos) continue;
                const int x = cellsBefore(lines[y], at);
                const std::string& below = lines[y + 1];
                for (std::size_t b = 0; b < below.size(); ++b)
                    if (cellsBefore(below, b) >= x && below.compare(b, count.size(), count) == 0) return true;
                return false;
            }
            return false;
        }, deadline);
    }

    // "~Datei", fifth item "Import".
    void openImportDialog() {
        tmux.sendKeys({"M-d"});
        ASSERT_TRUE(tmux.waitForText("Import")) << tmux.screen();
        tmux.sendKeys({"Down", "Down", "Down", "Down", "Enter"});
        ASSERT_TRUE(tmux.waitForText("Importfelder")) << tmux.screen();
    }

    // "Öffne", `file` typed into the file dialog, which offers the import
    // file types; the file's name then stands on the form.
    void chooseImportFile(const std::string& file) {
        clickAt("Öffne");
        ASSERT_TRUE(tmux.waitForText("Importdatei öffnen")) << tmux.screen();
        EXPECT_NE(tmux.screen().find("*.txt;*.csv"), std::string::npos) << tmux.screen();
        tmux.sendText(file);
        tmux.sendKeys({"Enter"});
        ASSERT_TRUE(tmux.waitForTextGone("Importdatei öffnen")) << tmux.screen();
        ASSERT_TRUE(tmux.waitForText(file)) << tmux.screen();
    }

    // "~Bearbeiten", second item "Steuerdatei", then "Word" and "Zurück".
    void exportForWord() {
        tmux.sendKeys({"M-b"});
        ASSERT_TRUE(tmux.waitForText("Steuerdatei")) << tmux.screen();
        tmux.sendKeys({"Down", "Enter"});
        ASSERT_TRUE(tmux.waitForText("Adressensteuerdatei")) << tmux.screen();
        clickAt("Word", 0, 0, 'P');
        ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return rowOf("Steuersatz").find("Matchcode;") != std::string::npos; }))
            << tmux.screen();
        clickAt("Zurück");
        ASSERT_TRUE(tmux.waitForTextGone("Adressensteuerdatei")) << tmux.screen();
    }
};

// One stored address, read from the store files after the program ended.
struct Stored {
    std::string name, vorname, strasse, ort, telefon1;
    bool operator==(const Stored&) const = default;
};

std::vector<Stored> storedAddresses(const fs::path& directory) {
    std::vector<Stored> out;
    const int store = btOpen((directory / "adrdat").c_str());
    EXPECT_GT(store, 0) << btErrorText();
    if (store <= 0) return out;
    AddressRecord r{};
    auto text = [](const char* field, std::size_t size) { return cp437::toUtf8(std::string(field, strnlen(field, size))); };
    if (btCount(store) > 0 && btStart(store, &r) == 1) {
        for (;;) {
            if (!isMatchcodeListRecord(r))
                out.push_back({text(r.name, sizeof r.name), text(r.vorname, sizeof r.vorname),
                               text(r.strasse, sizeof r.strasse), text(r.ort, sizeof r.ort),
                               text(r.telefon1, sizeof r.telefon1)});
            if (btNext(store, &r) != 1 || btStatus() == kBtEndReached) break;
        }
    }
    btClose(store);
    return out;
}

void PrintTo(const Stored& s, std::ostream* os) {
    *os << "{" << s.name << "|" << s.vorname << "|" << s.strasse << "|" << s.ort << "|" << s.telefon1 << "}";
}

TEST_F(ExchangeFirstUse, ImportsASemicolonFileAndExportsItForWord) {
    writeText(work_ / "kunden.txt", "Name;Vorname;Plz;Ort\nMeier;Hans;89073;Ulm\nAbel;Anna;53111;Bonn\n");
    ASSERT_TRUE(startCard());
    ASSERT_TRUE(closeInfo());
    openImportDialog();
    chooseImportFile("kunden.txt");
    ASSERT_TRUE(tmux.waitForText("Vorname")) << tmux.screen();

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
    // The counter of records taken over reaches 2: the first line names
    // the fields and is no address.
    ASSERT_TRUE(waitForTakenOver("2")) << tmux.screen();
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

    exportForWord();

    tmux.sendKeys({"M-d"});
    ASSERT_TRUE(tmux.waitForText("Beenden")) << tmux.screen();
    tmux.sendKeys({"b"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();

    // The import gave each address its matchcode.
    auto line = [](const std::string& matchcode, const std::string& name, const std::string& vorname,
                   const std::string& plz, const std::string& ort) {
        return matchcode + ";;" + name + ";" + vorname + ";;;" + plz + ";" + ort + ";;;;;;;;;\r\n";
    };
    EXPECT_EQ(readText(work_ / "adressen.txt"),
              "Matchcode;Anrede;Name;Vorname;Geburtstag;Strasse;Plz;Ort;Telefon1;Telefon2;BTX;Telefax;Beruf;"
              "Abteilung;Bankname;Bankleitzahl;Kontonummer\r\n" +
                  line("ABEL", "Abel", "Anna", "53111", "Bonn") + line("MEIER", "Meier", "Hans", "89073", "Ulm"));
}

// Files as mail programs and spreadsheets write them: a comma file in UTF-8
// with quoted commas, semicolons, doubled quotes and a line break, and no
// LF after its last line; a tab file. Both imported and compared field by
// field in the store; then "Word" writes the semicolon fields in quotes,
// and Python's csv module reads every field back.
TEST_F(ExchangeFirstUse, ImportsCommaAndTabFilesAndExportsQuotedFields) {
    writeText(work_ / "kontakte.csv",
              "Name,Vorname,Strasse,Ort,Telefon\r\n"
              "\"Kröger; Partner\",Eva,\"Am \"\"Alten\"\" Hof 2\",Ulm,0731 1\r\n"
              "Meier,Hans,\"Hinterhaus\r\nHof 3\",Bonn,\r\n"
              "Abel,Anna,Ring 1,\"Berlin, Mitte\",030 2");
    writeText(work_ / "liste.txt", "Name\tVorname\tOrt\nZander\tUwe\tDresden\n");
    ASSERT_TRUE(startCard());
    ASSERT_TRUE(closeInfo());

    openImportDialog();
    clickAt("Nach OEM");
    chooseImportFile("kontakte.csv");
    ASSERT_TRUE(tmux.waitForText("Telefon")) << tmux.screen();
    EXPECT_NE(rowOf("Importdatei:").find("Trenner"), std::string::npos) << tmux.screen();
    EXPECT_NE(rowOf("kontakte.csv").find(","), std::string::npos) << "the separator beside the name:\n" << tmux.screen();
    assign("Nachname =", "Name");
    assign("Vorname =", "Vorname");
    assign("Strasse =", "Strasse");
    assign("Ort =", "Ort");
    assign("Telefon1=", "Telefon");
    clickAt("Start");
    ASSERT_TRUE(waitForTakenOver("3")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("Felder stimmen nicht"), std::string::npos) << tmux.screen();

    chooseImportFile("liste.txt");
    EXPECT_NE(rowOf("liste.txt").find("Tab"), std::string::npos) << tmux.screen();
    assign("Nachname =", "Name");
    assign("Vorname =", "Vorname");
    assign("Ort =", "Ort");
    clickAt("Start");
    ASSERT_TRUE(waitForTakenOver("1")) << tmux.screen();
    clickAt("Zurück");
    ASSERT_TRUE(tmux.waitForTextGone("Importfelder")) << tmux.screen();

    exportForWord();
    tmux.sendKeys({"M-F4"});
    ASSERT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();

    const std::vector<Stored> expected = {
        {"Abel", "Anna", "Ring 1", "Berlin, Mitte", "030 2"},
        {"Kröger; Partner", "Eva", "Am \"Alten\" Hof 2", "Ulm", "0731 1"},
        {"Meier", "Hans", "Hinterhaus\nHof 3", "Bonn", ""},
        {"Zander", "Uwe", "", "Dresden", ""},
    };
    EXPECT_EQ(storedAddresses(work_), expected);

    // Name, Vorname, Strasse, Ort and Telefon1 of each row as Python reads them.
    const std::vector<std::vector<std::string>> rows = exchange_testing::csvRows((work_ / "adressen.txt").string(), ";");
    ASSERT_EQ(rows.size(), expected.size() + 1) << readText(work_ / "adressen.txt");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 17u) << i;
        if (i == 0) continue;
        const Stored& e = expected[i - 1];
        EXPECT_EQ((Stored{rows[i][2], rows[i][3], rows[i][5], rows[i][7], rows[i][8]}), e);
    }
    EXPECT_NE(readText(work_ / "adressen.txt").find(";\"Kr\x94ger; Partner\";Eva;;\"Am \"\"Alten\"\" Hof 2\";"),
              std::string::npos)
        << readText(work_ / "adressen.txt");
}

// Meier Hans with a note, shown; an import; PgDn asks nothing (nothing was
// typed) and shows the address after Meier; back on Meier, the note is
// there, and the store holds it.
TEST_F(ExchangeFirstUse, AShownNoteSurvivesAnImport) {
    writeText(work_ / "neu.txt", "Name;Vorname\nZander;Uwe\n");
    ASSERT_TRUE(startCard());
    ASSERT_TRUE(closeInfo());
    tmux.sendText("MEIER");
    tmux.sendKeys({"Tab", "Tab"});
    tmux.sendText("Meier");
    tmux.sendKeys({"Tab"});
    tmux.sendText("Hans");
    tmux.sendKeys({"F2"});
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return rowOf("Vorname").find("Hans") == std::string::npos; }))
        << tmux.screen();
    auto showing = [this](const std::string& vorname) {
        return tmux.waitUntil([&](const std::string&) { return rowOf("Vorname").find(vorname) != std::string::npos; });
    };
    tmux.sendKeys({"NPage"});
    ASSERT_TRUE(showing("Hans")) << tmux.screen();
    clickAt("Notiz");
    ASSERT_TRUE(tmux.waitForText(" OK ")) << tmux.screen();
    tmux.sendText("Wichtige Notiz");
    tmux.sendKeys({"Tab", "Enter"});
    ASSERT_TRUE(tmux.waitForTextGone(" OK ")) << tmux.screen();
    tmux.sendKeys({"F2"});
    ASSERT_TRUE(tmux.waitForText("Wollen Sie den Datensatz")) << tmux.screen();
    tmux.sendKeys({"j"});
    ASSERT_TRUE(tmux.waitUntil([this](const std::string&) { return rowOf("Vorname").find("Hans") == std::string::npos; }))
        << tmux.screen();
    tmux.sendKeys({"NPage"});
    ASSERT_TRUE(showing("Hans")) << tmux.screen();
    ASSERT_TRUE(tmux.waitForText("√")) << tmux.screen();

    openImportDialog();
    chooseImportFile("neu.txt");
    assign("Nachname =", "Name");
    assign("Vorname =", "Vorname");
    clickAt("Start");
    ASSERT_TRUE(waitForTakenOver("1")) << tmux.screen();
    clickAt("Zurück");
    ASSERT_TRUE(tmux.waitForTextGone("Importfelder")) << tmux.screen();
    ASSERT_TRUE(showing("Hans")) << tmux.screen();

    tmux.sendKeys({"NPage"});
    ASSERT_TRUE(showing("Uwe")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("abgespeichern ?"), std::string::npos) << tmux.screen();
    tmux.sendKeys({"PPage"});
    ASSERT_TRUE(showing("Hans")) << tmux.screen();
    EXPECT_TRUE(tmux.waitForText("√")) << tmux.screen();
    tmux.sendKeys({"M-F4"});
    ASSERT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();

    const int store = btOpen((work_ / "adrdat").c_str());
    ASSERT_GT(store, 0) << btErrorText();
    AddressRecord r{};
    std::strcpy(r.name, "Meier");
    std::strcpy(r.vorname, "Hans");
    buildNameKey(r);
    EXPECT_EQ(btRead(store, &r), 1);
    EXPECT_STREQ(r.notiz, "Wichtige Notiz");
    btClose(store);
}

// Lines that do not fit the first one, by a table: an over-long value is
// cut at its field and the line goes on at the next separator; a short
// line leaves the missing fields empty; a long one drops its extra values.
// The two ask, and "Nein" takes them. Behind them a long file: the counter
// shows every digit of its count.
TEST_F(ExchangeFirstUse, LinesThatDoNotFitTheFirstKeepEveryValueAtItsField) {
    struct Case {
        std::string line;
        Stored stored;
    };
    // In the order of the name index.
    const Case cases[] = {
        {"Kurz;Carl;Bonn", {"Kurz", "Carl", "", "Bonn", ""}},
        {std::string(45, 'L') + "ABCDEFG;Fritz;Graz;Gasse", {std::string(39, 'L'), "Fritz", "Gasse", "Graz", ""}},
        {"Lang;Dora;Linz;Weg;Extra;More", {"Lang", "Dora", "Weg", "Linz", ""}},
    };
    constexpr int kMany = 12345;
    std::string file = "Name;Vorname;Ort;Strasse\n";
    for (const Case& c : cases) file += c.line + "\n";
    for (int i = 0; i < kMany; ++i) file += "Z" + std::to_string(100000 + i) + ";Vera;Ulm;Weg\n";
    writeText(work_ / "zeilen.txt", file);
    ASSERT_TRUE(startCard());
    ASSERT_TRUE(closeInfo());
    openImportDialog();
    chooseImportFile("zeilen.txt");
    ASSERT_TRUE(tmux.waitForText("Strasse")) << tmux.screen();
    assign("Nachname =", "Name");
    assign("Vorname =", "Vorname");
    assign("Ort =", "Ort");
    assign("Strasse =", "Strasse");
    clickAt("Start");
    // The short line asks first; the long one asks once the two lines
    // before it are stored.
    ASSERT_TRUE(tmux.waitForText("Felder stimmen nicht")) << tmux.screen();
    tmux.sendKeys({"n"});
    ASSERT_TRUE(waitForTakenOver("2")) << tmux.screen();
    ASSERT_TRUE(tmux.waitForText("Felder stimmen nicht")) << tmux.screen();
    tmux.sendKeys({"n"});
    ASSERT_TRUE(waitForTakenOver(std::to_string(kMany + 3), std::chrono::seconds(30))) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("Felder stimmen nicht"), std::string::npos) << "asked only twice:\n" << tmux.screen();
    clickAt("Zurück");
    ASSERT_TRUE(tmux.waitForTextGone("Importfelder")) << tmux.screen();
    tmux.sendKeys({"M-F4"});
    ASSERT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();

    const std::vector<Stored> all = storedAddresses(work_);
    EXPECT_EQ(all.size(), std::size_t(kMany) + std::size(cases));
    std::vector<Stored> odd;
    for (const Stored& s : all)
        if (s.vorname != "Vera") odd.push_back(s);
    std::vector<Stored> expected;
    for (const Case& c : cases) expected.push_back(c.stored);
    EXPECT_EQ(odd, expected);
}

}  // namespace
