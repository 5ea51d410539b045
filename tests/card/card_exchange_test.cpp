// "Steuerdatei" and "Import" from the address card, through the memory
// backend against a real store: the export's buttons with their presets and
// the files they write (byte for byte), the form kept between exports, the
// import's file dialog, assignments, fixed texts, "Lösche", the run with its
// counters and question, and the files it refuses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "card_support.h"
#include "store/check.h"
#include "store/fault_fileops.h"
#include "tests/support/every_field.h"

namespace {

using namespace card_testing;

// The dialog that holds the focus.
HWND focusDialog() {
    HWND focus = GetFocus();
    return GetDlgCtrlID(focus) != 0 ? GetParent(focus) : focus;
}

std::string joined(const std::vector<std::string>& fields, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) out += (i > 0 ? separator : "") + fields[i];
    return out;
}

const std::string kStandardHeader =
    "Matchcode;Anrede;Name;Vorname;Geburtstag;Strasse;Plz;Ort;Telefon1;Telefon2;BTX;Telefax;Beruf;Abteilung;"
    "Bankname;Bankleitzahl;Kontonummer";

// A line of all 17 fields of an address saved with Matchcode, Name,
// Vorname, Plz and Ort.
std::string allFields(const Address& a, const std::string& separator = ";") {
    return joined({a.matchcode, "", a.name, a.vorname, "", "", a.plz, a.ort, "", "", "", "", "", "", "", "", ""},
                  separator) +
           "\r\n";
}

const Address kAbel{"ABEL", "Abel", "Anna", "10115", "Berlin"};
const Address kMueller{"MUELLER", "Müller", "Jürgen", "80331", "München"};

class CardExport : public CardTest {
protected:
    void openWithTwo() {
        openCard();
        save(kMueller);
        save(kAbel);
    }
    // Clicks the buttons in turn, then "Zurück".
    void exportWith(std::initializer_list<int> buttons) {
        for (int id : buttons) screen.clickControl(id);
        screen.clickControl(275);
        command(card::kControlFile);
    }
    std::string written(const char* name = "adressen.txt") {
        return utf8(testing_support::readText(dir_.path() / name));
    }
};

TEST_F(CardExport, WordOnAFreshFormWritesTheControlRecordAndEveryField) {
    openWithTwo();
    exportWith({351});
    const std::string file = written();
    EXPECT_EQ(file, kStandardHeader + "\r\n" + allFields(kAbel) + allFields(kMueller));
    // Every line, the header included, has 16 separators and ends with CR LF.
    std::size_t begin = 0;
    for (std::size_t end; (end = file.find("\r\n", begin)) != std::string::npos; begin = end + 2)
        EXPECT_EQ(std::count(file.begin() + long(begin), file.begin() + long(end), ';'), 16);
    EXPECT_EQ(begin, file.size());
}

TEST_F(CardExport, SichernOnAFreshFormWritesAnEmptyFile) {
    openWithTwo();
    testing_support::writeText(dir_.path() / "adressen.txt", "old contents");
    exportWith({350});
    EXPECT_TRUE(fs::exists(dir_.path() / "adressen.txt"));
    EXPECT_EQ(written(), "");
}

TEST_F(CardExport, WordPerfektWritesEveryFieldWithoutAControlRecord) {
    openWithTwo();
    exportWith({349});
    EXPECT_EQ(written("adressen.wp"), allFields(kAbel) + allFields(kMueller));
    EXPECT_FALSE(fs::exists(dir_.path() / "adressen.txt"));
}

TEST_F(CardExport, TheFormKeepsItsStateAndEveryControlIsReachedByKeyboard) {
    openWithTwo();
    // "Word" presets the form and exports; then by keyboard: Tab from the
    // control record to the separator, "; " replaces ";", the Name filter
    // gets "m", and Tab goes on to the comparison lists; "Sichern " exports
    // with the form as it stands: every field of the addresses whose Name
    // begins with M or m.
    screen.clickControl(351)
        .clickControl(601)
        .key(ui::Key::Tab)
        .type("; ")
        .then([] { EXPECT_EQ(GetDlgCtrlID(GetFocus()), 600); })
        .key(ui::Key::Tab)
        .key(ui::Key::Tab)
        .type("m")
        .then([] { EXPECT_EQ(GetDlgCtrlID(GetFocus()), 300); })
        .keys({ui::Key::Tab, ui::Key::Tab, ui::Key::Tab})
        .then([] { EXPECT_EQ(GetDlgCtrlID(GetFocus()), 402); })
        .clickControl(350)
        .clickControl(275);
    command(card::kControlFile);
    EXPECT_EQ(written(), kStandardHeader + "\r\n" + allFields(kMueller, "; "));
}

TEST_F(CardExport, ConversionToAnsiAndTheLabelsOnTheBoxes) {
    openWithTwo();
    setFieldLabel(settings(), kLabelTelefon1 + 1, "Handy");
    screen.then([] {
        HWND dialog = focusDialog();
        char text[32] = {};
        GetDlgItemText(dialog, 107, text, sizeof text);
        EXPECT_STREQ(text, "Handy");
        GetDlgItemText(dialog, 106, text, sizeof text);
        EXPECT_STREQ(text, "Telefon");
        CheckDlgButton(dialog, 100, 1);   // Name alone
    });
    exportWith({35, 350});
    EXPECT_EQ(testing_support::readText(dir_.path() / "adressen.txt"), "Abel\r\nM\xFCller\r\n");
}

// Each check box alone exports the field its label names, whatever the
// order of the code's tables: the box ids of STEUERDATEI and the values of
// an address with every field different are written out here.
TEST_F(CardExport, EachBoxExportsTheFieldItNames) {
    openCard();
    AddressRecord r = testing_support::everyFieldAddress();
    buildNameKey(r);
    ASSERT_EQ(dbAdd(store, r), 1);
    const std::pair<int, const char*> boxes[] = {
        {99, "MC-ABEL"},        {115, "Frau Dr."},      {100, "Abel"},         {101, "Anna"},
        {102, "03.04.1965"},    {104, "Lindenweg 7"},   {105, "50667"},        {98, "Köln"},
        {106, "T1 0221 111"},   {107, "T2 0221 222"},   {108, "BTX 3333"},     {109, "FAX 0221 444"},
        {110, "Beruf Lehrerin"}, {111, "Abt Physik"},   {112, "Bank Sparkasse"}, {113, "BLZ 37050198"},
        {114, "KTO 555666"},
    };
    for (const auto& [box, text] : boxes) {
        screen.then([&, box = box] {
            HWND dialog = focusDialog();
            for (const auto& other : boxes) CheckDlgButton(dialog, other.first, 0);
            CheckDlgButton(dialog, box, 1);
        });
        exportWith({350});
        EXPECT_EQ(written(), std::string(text) + "\r\n") << "box " << box;
    }
}

TEST_F(CardExport, AnEmptyStoreTellsDateianfangAndWritesTheControlRecord) {
    openCard();
    screen.clickControl(351);
    expectBox("Dateianfang ?", "\n");
    exportWith({});
    EXPECT_EQ(written(), kStandardHeader + "\r\n");
}

TEST_F(CardExport, AFileThatCannotBeWrittenWholeIsTold) {
    openWithTwo();
    FaultyFiles files;
    FaultPlan plan;
    plan.action = FaultAction::NoSpace;
    plan.pathPart = "adressen";
    files.arm(plan);
    screen.clickControl(351);
    expectBox("Der Datenträger ist voll: adressen.txt wurde nicht", "\n");
    exportWith({});
    EXPECT_FALSE(fs::exists(dir_.path() / "adressen.txt"));
}

// A link under the export's name is refused before anything is written;
// the file it leads to keeps its bytes.
TEST_F(CardExport, ALinkUnderTheNameIsRefusedAndItsTargetKept) {
    openWithTwo();
    testing_support::writeText(dir_.path() / "target", "kept");
    ASSERT_EQ(::symlink("target", (dir_.path() / "adressen.txt").c_str()), 0);
    screen.clickControl(351);
    expectBox("adressen.txt ist keine gewöhnliche Datei", "\n");
    exportWith({});
    EXPECT_EQ(testing_support::readText(dir_.path() / "target"), "kept");
    EXPECT_TRUE(fs::is_symlink(dir_.path() / "adressen.txt"));
}

// ---- import ----------------------------------------------------------------------

constexpr int kList = 95;

class CardImport : public CardTest {
protected:
    void SetUp() override {
        CardTest::SetUp();
        fs::create_directory(dir_.path() / "daten");
    }
    void writeImport(const std::string& bytes, const std::string& name = "daten/in.txt") {
        testing_support::writeText(dir_.path() / name, bytes);
    }
    // "Öffne" with the file dialog: the name typed, Enter.
    void open(const std::string& name = "daten/in.txt") {
        screen.clickControl(245)
            .then([this] {
                EXPECT_TRUE(screen.contains("Importdatei öffnen")) << screen.text();
                EXPECT_TRUE(screen.contains("Import-Datei (*.txt;*.csv)")) << screen.text();
            })
            .type(name + "\n");
    }
    // Import field `position` onto the radio button `radio`.
    void assign(int position, int radio) {
        screen.clickControl(radio)
            .then([position] { SendDlgItemMessage(focusDialog(), kList, LB_SETCURSEL, WPARAM(position), 0); })
            .clickControl(94);
    }
    // Checks run on the dialog as it stands now.
    void onDialog(std::function<void(HWND)> check) {
        screen.then([check] { check(focusDialog()); });
    }
    void runImport() {
        screen.clickControl(275);
        command(card::kImport);
    }
    std::string item(HWND dialog, int id) {
        char text[64] = {};
        GetDlgItemText(dialog, id, text, sizeof text);
        return utf8(text);
    }
    // The addresses stored (matchcode list records left out), or the
    // matchcodes of the list records; the card's sort index stays current.
    std::vector<std::string> storedNames(bool listRecords = false) {
        std::vector<std::string> out;
        AddressRecord r{};
        btSelect(store, kNameIndex);
        if (btCount(store) > 0 && btStart(store, &r) == 1) {
            do {
                if (isMatchcodeListRecord(r) == listRecords) out.push_back(utf8(listRecords ? r.nameKey + 1 : r.name));
            } while (btNext(store, &r) == 1 && btStatus() != kBtEndReached);
        }
        btSelect(store, cardSortIndex());
        return out;
    }
    std::int32_t addresses() { return std::int32_t(storedNames().size()); }
    std::vector<std::string> listed(HWND dialog) {
        std::vector<std::string> out;
        const LRESULT n = SendDlgItemMessage(dialog, kList, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            char text[64] = {};
            SendDlgItemMessage(dialog, kList, LB_GETTEXT, WPARAM(i), LPARAM(text));
            out.push_back(utf8(text));
        }
        return out;
    }
};

TEST_F(CardImport, OpensAssignsAndImportsByThePathTheDialogReturned) {
    writeImport("Name;Vorname;Ort\nMeier;Hans;Ulm\n");
    openCard();
    open();
    onDialog([this](HWND d) {
        EXPECT_EQ(listed(d), (std::vector<std::string>{"Name", "Vorname", "Ort"}));
        EXPECT_EQ(item(d, 92), "3");
        EXPECT_EQ(item(d, 90), "in.txt");   // the bare name; the file lies in daten/
        EXPECT_EQ(item(d, 106), "Telefon1=");
    });
    assign(0, 200);
    assign(1, 201);
    assign(2, 205);
    onDialog([this](HWND d) { EXPECT_EQ(item(d, 205), "Ort"); });
    screen.clickControl(244);
    onDialog([this](HWND d) {
        EXPECT_EQ(item(d, 91), "1");
        EXPECT_EQ(item(d, 89), "0");
    });
    // A second run on the same file takes nothing over.
    screen.clickControl(244);
    onDialog([this](HWND d) {
        EXPECT_EQ(item(d, 91), "0");
        EXPECT_EQ(item(d, 89), "1");
    });
    runImport();
    AddressRecord r{};
    ASSERT_TRUE(findStored("Meier", "Hans", r));
    EXPECT_STREQ(r.ort, "Ulm");
    // The field-name line is no address; the address got a matchcode and
    // its list record.
    EXPECT_STREQ(r.matchcode, "MEIER");
    EXPECT_FALSE(findStored("Name", "Vorname", r));
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Meier"}));
    EXPECT_EQ(storedNames(true), (std::vector<std::string>{"MEIER"}));
    // The card still shows nothing, and its working record is empty again.
    EXPECT_EQ(text(card::kName), "");
    EXPECT_STREQ(addressCard().working.name, "");
}

// An imported line without a matchcode gets one and its list record: the
// card lists it at once and saves the address again without asking for a
// matchcode; what the Matchcode box showed before the import stays.
TEST_F(CardImport, AnImportedAddressWithoutAMatchcodeIsListedAndSavesAgain) {
    writeImport(cp("Name;Vorname;Ort\nMüller;Thomas;Kiel\n"));
    openCard();
    setText(card::kMatchcode, "GETIPPT");
    open();
    assign(0, 200);
    assign(1, 201);
    assign(2, 205);
    screen.clickControl(244);
    runImport();
    EXPECT_EQ(text(card::kMatchcode), "GETIPPT");
    EXPECT_EQ(matchcodeList(), (std::vector<std::string>{"MUELLER"}));

    expectBox("aktuellen Datensatz", "n");   // the typed matchcode is dropped
    command(card::kFirstOfLetter);
    EXPECT_EQ(text(card::kName), "Müller");
    EXPECT_EQ(text(card::kMatchcode), "MUELLER");
    setText(card::kOrt, "Lübeck");
    expectBox("Wollen Sie den Datensatz überschreiben", "j");
    command(card::kSave);
    EXPECT_FALSE(screen.contains("Sie müssen einen Matchcode angeben!")) << screen.text();
    AddressRecord r{};
    ASSERT_TRUE(findStored("Müller", "Thomas", r));
    EXPECT_EQ(utf8(r.ort), "Lübeck");
    EXPECT_STREQ(r.matchcode, "MUELLER");
    EXPECT_EQ(storedNames(true), (std::vector<std::string>{"MUELLER"}));
}

// A shown address with a note, an import, then ">": nothing was typed, so
// nothing is asked, and the note is still stored; "Löschen" may still take
// the shown address, and ">" goes on from it.
TEST_F(CardImport, TheShownAddressAndItsNoteSurviveAnImport) {
    openCard();
    save({"ABEL", "Abel", "Anna"});
    save({"MEIER", "Meier", "Hans"});
    command(card::kLetterA);
    ASSERT_EQ(text(card::kName), "Abel");
    // The note as the notes dialog leaves it, saved with "Sichern".
    std::strcpy(addressCard().working.notiz, "Wichtige Notiz");
    expectBox("Wollen Sie den Datensatz überschreiben ", "j");
    command(card::kSave);
    command(card::kLetterA);
    ASSERT_EQ(text(card::kNoteMark), "√");

    writeImport("Name;Vorname\nZander;Uwe\n");
    open();
    assign(0, 200);
    assign(1, 201);
    screen.clickControl(244);
    runImport();
    EXPECT_EQ(text(card::kName), "Abel");
    EXPECT_STREQ(addressCard().working.notiz, "Wichtige Notiz");
    EXPECT_FALSE(cardChanged(form));
    command(card::kNext);   // no question may come
    EXPECT_EQ(text(card::kName), "Meier");
    AddressRecord r{};
    ASSERT_TRUE(findStored("Abel", "Anna", r));
    EXPECT_STREQ(r.notiz, "Wichtige Notiz");
    ASSERT_TRUE(findStored("Zander", "Uwe", r));
}

// The separator of the first line shows beside the file name and is the
// one the run splits at; "Öffne" lists the .csv files beside the .txt ones.
TEST_F(CardImport, CommaAndTabFilesShowTheirSeparatorAndImport) {
    struct Case {
        const char* name;
        const char* bytes;
        const char* shown;
    };
    const Case cases[] = {
        {"kontakte.csv", "Name,Vorname,Ort\r\n\"Kr\x94ger, Partner\",Eva,Ulm\r\n", ","},
        {"kontakte.txt", "Name\tVorname\tOrt\nAbel\tAnna\t\"Bonn\tBeuel\"", "Tab"},
        {"liste.txt", "Name;Vorname;Ort\nZander;Uwe;Dresden, Neustadt\n", ";"},
    };
    openCard();
    for (const Case& c : cases) {
        writeImport(c.bytes, c.name);
        screen.clickControl(245)
            .then([this, &c] { EXPECT_TRUE(screen.contains(c.name)) << screen.text(); })
            .type(std::string(c.name) + "\n");
        onDialog([this, &c](HWND d) {
            EXPECT_EQ(listed(d), (std::vector<std::string>{"Name", "Vorname", "Ort"}));
            EXPECT_EQ(item(d, 88), c.shown);
        });
        assign(0, 200);
        assign(1, 201);
        assign(2, 205);
        screen.clickControl(244);
        onDialog([this](HWND d) { EXPECT_EQ(item(d, 91), "1"); });
        runImport();
    }
    AddressRecord r{};
    ASSERT_TRUE(findStored("Kröger, Partner", "Eva", r));
    EXPECT_STREQ(r.ort, "Ulm");
    ASSERT_TRUE(findStored("Abel", "Anna", r));
    EXPECT_STREQ(r.ort, "Bonn\tBeuel");
    ASSERT_TRUE(findStored("Zander", "Uwe", r));
    EXPECT_STREQ(r.ort, "Dresden, Neustadt");
}

// Esc pressed while a long import runs ends it between two lines: what was
// added stays, the counters say so, and the dialog stays open.
TEST_F(CardImport, EscStopsARunningImportBetweenTwoLines) {
    std::string lines = "Name;Vorname\n";
    for (int i = 0; i < 3000; ++i) lines += "N" + std::to_string(10000 + i) + ";V\n";
    writeImport(lines);
    openCard();
    open();
    assign(0, 200);
    assign(1, 201);
    screen.clickControl(244).keys({ui::Key::Escape});
    onDialog([this](HWND d) {
        const long taken = std::stol(item(d, 91));
        EXPECT_GE(taken, 1);
        EXPECT_LT(taken, 3001) << "the run went on to the end";
        EXPECT_EQ(item(d, 89), "0");
        EXPECT_EQ(addresses(), taken) << "the counter and the store disagree";
    });
    runImport();
    EXPECT_LT(addresses(), 3001);
}

// A full disk ends the run at the line that found no room: it is told, the
// addresses added before stay, and the store is as it was before that line.
TEST_F(CardImport, AFullDiskEndsTheRunAndIsTold) {
    std::string lines = "Name;Vorname\n";
    for (int i = 0; i < 40; ++i) lines += "N" + std::to_string(100 + i) + ";V\n";
    writeImport(lines);
    openCard();
    open();
    assign(0, 200);
    assign(1, 201);
    FaultyFiles files;
    screen.then([&files] {
        FaultPlan plan;
        plan.action = FaultAction::NoSpace;
        plan.bytes = 5 * 1191;   // room for a few more records (the store's files are the only ones written)
        files.arm(plan);
    });
    screen.clickControl(244);
    expectBox("Der Datenträger ist voll", "\n");
    onDialog([this, &files](HWND d) {
        files.disarm();
        const long taken = std::stol(item(d, 91));
        EXPECT_GE(taken, 1);
        EXPECT_LT(taken, 41);
        EXPECT_EQ(addresses(), taken);
    });
    runImport();
    EXPECT_TRUE(checkStore("adrdat").ok()) << describeReport(checkStore("adrdat"));
}

TEST_F(CardImport, TheSortOrdersIndexIsCurrentAgainAfterTheRun) {
    writeImport("Name;Plz\nAbel;99999\nZander;01067\n");
    openCard();
    command(card::kSortByPostcode);
    open();
    assign(0, 200);
    assign(1, 204);
    screen.clickControl(244);
    runImport();
    // "|<" in postcode order: the first address of the index.
    command(card::kFirstOfLetter);
    EXPECT_EQ(text(card::kName), "Zander");
    EXPECT_TRUE(checked(card::kSortByPostcode));
}

TEST_F(CardImport, TheCountersAreDrawnLineByLine) {
    std::string file = "Name\n";
    for (int i = 0; i < 60; ++i) file += "Name" + std::to_string(i) + "\n";
    writeImport(file);
    openCard();
    open();
    assign(0, 200);
    int presents = 0;
    screen.then([&] { presents = screen.presentCount(); }).clickControl(244);
    onDialog([&](HWND d) {
        EXPECT_EQ(item(d, 91), "60");
        EXPECT_GE(screen.presentCount() - presents, 60);
    });
    runImport();
    EXPECT_EQ(addresses(), 60);
}

TEST_F(CardImport, DefiniereGivesAFixedTextAndLoescheTakesAnAssignmentAway) {
    writeImport("Name;Vorname;Ort\nMeier;Hans;Ulm\nAbel;Anna;Bonn\n");
    openCard();
    open();
    assign(0, 200);
    assign(1, 201);
    assign(2, 205);
    // "Definiere" on Ort: the edit shows "Ort"; "Köln" replaces it.
    screen.clickControl(205).clickControl(97)
        .then([this] { EXPECT_TRUE(screen.contains("Namen definieren")) << screen.text(); })
        .then([this] { EXPECT_EQ(item(focusDialog(), 101), "Ort"); })
        .type("Köln\n");
    // "Lösche" on Ort would clear it; here on Vorname, with Matchcode fixed.
    screen.clickControl(201).clickControl(251);
    screen.clickControl(199).clickControl(97).type("IMPORT\n");
    onDialog([this](HWND d) {
        EXPECT_EQ(item(d, 205), "Köln");
        EXPECT_EQ(item(d, 201), "");
        EXPECT_EQ(item(d, 199), "IMPORT");
    });
    screen.clickControl(244);
    runImport();
    // Ort stays assigned: its field wins over the fixed text.
    AddressRecord r{};
    ASSERT_TRUE(findStored("Abel", "", r));
    EXPECT_STREQ(r.ort, "Bonn");
    EXPECT_STREQ(r.matchcode, "IMPORT");
    EXPECT_FALSE(findStored("Abel", "Anna", r));
}

TEST_F(CardImport, DefiniereWithNothingCheckedChangesNothing) {
    writeImport("Name\nMeier\n");
    openCard();
    open();
    screen.clickControl(97).then([this] { EXPECT_EQ(item(focusDialog(), 101), ""); }).type("Text\n");
    onDialog([this](HWND d) {
        for (int id = 199; id <= 215; ++id) EXPECT_EQ(item(d, id), "") << id;
    });
    // Nothing is assigned: "Start" does nothing.
    screen.clickControl(244);
    runImport();
    EXPECT_EQ(btCount(store), 0);
}

TEST_F(CardImport, AWrongNumberOfFieldsAsksAndYesEndsTheRun) {
    writeImport("Name;Vorname\nA;B\nNurEins\nC;D\n");
    openCard();
    open();
    assign(0, 200);
    screen.clickControl(244)
        .then([this] { EXPECT_TRUE(screen.contains("Felder stimmen nicht")) << screen.text(); })
        .type("j");
    onDialog([this](HWND d) { EXPECT_EQ(item(d, 91), "1"); });
    runImport();
    EXPECT_EQ(addresses(), 1);
}

TEST_F(CardImport, NachOemReadsAUtf8FileWithItsByteOrderMark) {
    writeImport("\xEF\xBB\xBF" "Straße;Name\nHauptstraße 1;Jürgens\n");
    openCard();
    screen.clickControl(36);
    open();
    onDialog([this](HWND d) { EXPECT_EQ(listed(d), (std::vector<std::string>{"Straße", "Name"})); });
    assign(0, 203);
    assign(1, 200);
    screen.clickControl(244);
    runImport();
    AddressRecord r{};
    ASSERT_TRUE(findStored("Jürgens", "", r));
    EXPECT_EQ(utf8(r.strasse), "Hauptstraße 1");
}

TEST_F(CardImport, AFileThatIsNoLongerARegularFileIsToldNotWaitedFor) {
    writeImport("Name\nMeier\n");
    openCard();
    open();
    assign(0, 200);
    // Between "Öffne" and "Start" the file becomes a FIFO nobody writes to.
    screen.then([this] {
        fs::remove(dir_.path() / "daten" / "in.txt");
        ASSERT_EQ(::mkfifo((dir_.path() / "daten" / "in.txt").c_str(), 0600), 0);
    });
    screen.clickControl(244);
    screen.then([this] { EXPECT_TRUE(screen.contains("Konnte daten/in.txt nicht öffnen")) << screen.text(); })
        .type("\n");
    runImport();
    EXPECT_EQ(btCount(store), 0);
}

TEST_F(CardImport, NoFileChosenListsNothing) {
    openCard();
    screen.clickControl(245).key(ui::Key::Escape);
    onDialog([this](HWND d) {
        EXPECT_TRUE(listed(d).empty());
        EXPECT_EQ(item(d, 90), "");
        EXPECT_EQ(item(d, 92), "");
    });
    screen.clickControl(244);
    runImport();
    EXPECT_EQ(btCount(store), 0);
}

}  // namespace
