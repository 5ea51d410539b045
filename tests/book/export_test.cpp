// The export's record-level work against a real store: the filter rows with
// their folding and signs, the line format, the three index orders, list
// records, the conversion to Windows-1252, and files that cannot be written.
// Files are compared byte for byte.
#include "book/export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange_support.h"
#include "book/mapped_import.h"
#include "store/fault_fileops.h"

namespace {

using namespace exchange_testing;

// Takes UTF-8 and stores CP437, cutting a text that is longer than its field less one byte for the
// NUL. The name key stays empty here; add() builds it in its own copy before storing.
AddressRecord address(const std::string& matchcode, const std::string& name, const std::string& vorname,
                      const std::string& plz, const std::string& ort) {
    AddressRecord r{};
    EXCHANGE_PUT(r, matchcode, matchcode);
    EXCHANGE_PUT(r, name, name);
    EXCHANGE_PUT(r, vorname, vorname);
    EXCHANGE_PUT(r, plz, plz);
    EXCHANGE_PUT(r, ort, ort);
    return r;
}

// Output positions of the fields.
constexpr std::size_t kOutMatchcode = 0, kOutName = 2, kOutVorname = 3, kOutPlz = 6, kOutOrt = 7;

// Sets one flag for each output position given. The order of the list has no effect, because
// columns come out in the fixed output order.
ExportChoice choose(std::initializer_list<std::size_t> fields, const std::string& separator = ";") {
    ExportChoice c;
    for (std::size_t f : fields) c.fields[f] = true;
    c.separator = separator;
    return c;
}

// Each test starts from the empty store and default settings that StoreTest sets up, so neither
// records nor changed labels carry over from one test to the next.
class Export : public StoreTest {
protected:
    // The five records are chosen to sort differently: a lower-case name, an empty name, a
    // postcode with a leading zero, and an umlaut. The sixth is a list record, which the export
    // has to leave out.
    void addFive() {
        add(address("MÜLLER", "Müller", "Hans", "80331", "München"));
        add(address("ABEL", "abel", "Anna", "10115", "Berlin"));
        add(address("MEIER", "Meier", "Otto", "20095", "Hamburg"));
        add(address("ZANDER", "Zander", "Uwe", "01067", "Dresden"));
        add(address("LEER", "", "Niemand", "99999", "Irgendwo"));
        AddressRecord list{};
        makeMatchcodeListRecord(list, cp("MÜLLER").c_str());
        // Stored with dbAdd directly, because add() would rebuild the name key from the empty
        // names and overwrite "?MÜLLER" with blanks.
        ASSERT_EQ(dbAdd(store, list), 1);
    }

    // Selects the index first, since exportAddresses walks the store in whichever order is
    // current. The file is turned back into UTF-8 so that tests can compare it with plain
    // literals; a test that cares about the raw bytes reads the file itself.
    std::string exported(const ExportChoice& choice, int index = kNameIndex) {
        btSelect(store, index);
        std::int64_t lines = -1;
        EXPECT_EQ(exportAddresses(store, choice, "adressen.txt", &lines), ExportResult::Written);
        return utf8(file("adressen.txt"));
    }
};

TEST_F(Export, EveryFieldInOutputOrderWithTheStandardControlRecord) {
    // Set by name, never through the table under test.
    AddressRecord r{};
    std::strcpy(r.matchcode, "MC");
    std::strcpy(r.anrede, "Herrn");
    std::strcpy(r.name, "Name");
    std::strcpy(r.vorname, "Vorname");
    std::strcpy(r.geburtstag, "01.02.1960");
    std::strcpy(r.strasse, "Weg 1");
    std::strcpy(r.plz, "12345");
    std::strcpy(r.ort, "Ort");
    std::strcpy(r.telefon1, "t1");
    std::strcpy(r.telefon2, "t2");
    std::strcpy(r.btx, "btx");
    std::strcpy(r.telefax, "fax");
    std::strcpy(r.beruf, "beruf");
    std::strcpy(r.abteilung, "abt");
    std::strcpy(r.bankname, "bank");
    std::strcpy(r.bankleitzahl, "blz");
    std::strcpy(r.kontonummer, "konto");
    add(r);
    ExportChoice all;
    all.fields.fill(true);
    all.separator = ";";
    // The labels come from the settings in memory, so this has to run after SetUp has filled in
    // the defaults. The text has no line end of its own; the export adds it.
    all.controlRecord = standardControlRecord();
    all.unfiltered = true;
    EXPECT_EQ(exported(all),
              "Matchcode;Anrede;Name;Vorname;Geburtstag;Strasse;Plz;Ort;Telefon1;Telefon2;BTX;Telefax;Beruf;"
              "Abteilung;Bankname;Bankleitzahl;Kontonummer\r\n"
              "MC;Herrn;Name;Vorname;01.02.1960;Weg 1;12345;Ort;t1;t2;btx;fax;beruf;abt;bank;blz;konto\r\n");
}

// The fields are set by name and the line is written out: a field table
// that sends a field to the wrong column fails here.
TEST_F(Export, EachFieldStandsInItsOwnColumn) {
    add(everyFieldAddress());
    ExportChoice all;
    all.fields.fill(true);
    all.separator = ";";
    EXPECT_EQ(exported(all), std::string(kEveryFieldLine) + "\r\n");
    // Column 8 alone is Telefon1, column 9 Telefon2, column 1 Anrede.
    for (const auto& [column, text] : {std::pair{8, "T1 0221 111"}, {9, "T2 0221 222"}, {1, "Frau Dr."}}) {
        // With a single flag set the line is the bare text and its line end, so a field sent to a
        // neighbouring column shows at once, with no other columns to confuse the result.
        ExportChoice one;
        one.fields[std::size_t(column)] = true;
        EXPECT_EQ(exported(one), std::string(text) + "\r\n") << "column " << column;
    }
}

TEST_F(Export, LinesFollowTheCurrentIndexAndListRecordsNeverAppear) {
    addFive();
    const ExportChoice names = choose({kOutName, kOutPlz}, ", ");
    // Keys sort by byte value: the blank key of the empty name comes first, capitals follow, and
    // "abel" comes after "Zander". The list record's key starts with a question mark, which sorts
    // between the blanks and "Meier", so it has to be skipped in the middle of the walk and not
    // just at its start.
    EXPECT_EQ(exported(names, kNameIndex), ", 99999\r\nMeier, 20095\r\nMüller, 80331\r\nZander, 01067\r\nabel, 10115\r\n");
    EXPECT_EQ(exported(names, kPostcodeIndex),
              "Zander, 01067\r\nabel, 10115\r\nMeier, 20095\r\nMüller, 80331\r\n, 99999\r\n");
    EXPECT_EQ(exported(names, kMatchcodeIndex),
              "abel, 10115\r\n, 99999\r\nMeier, 20095\r\nMüller, 80331\r\nZander, 01067\r\n");
}

TEST_F(Export, FilterRowsCompareOverTheFilterTextsLength) {
    addFive();
    struct Case {
        const char* what;
        std::size_t field;   // output position of the row's field
        int row;
        const char* text;
        int comparison;
        std::vector<std::string> names;   // exported, in name order
    };
    const Case cases[] = {
        // Name folds a-z: "abel" sorts before M; the empty Name too.
        {"Name kleiner M", kOutName, kFilterName, "M", kCompareBefore, {"", "abel"}},
        {"Name gleich M", kOutName, kFilterName, "M", kCompareEqual, {"Meier", "Müller"}},
        {"Name gleich m", kOutName, kFilterName, "m", kCompareEqual, {"Meier", "Müller"}},
        {"Name größer M", kOutName, kFilterName, "M", kCompareAfter, {"Zander"}},
        // ü and Ü are different bytes and are not folded.
        {"Name gleich mü", kOutName, kFilterName, "mü", kCompareEqual, {"Müller"}},
        {"Matchcode gleich mü", kOutMatchcode, kFilterMatchcode, "mü", kCompareEqual, {}},
        {"Matchcode gleich me", kOutMatchcode, kFilterMatchcode, "me", kCompareEqual, {"Meier"}},
        // Plz and Ort compare bytes as they are.
        {"Plz kleiner 2", kOutPlz, kFilterPlz, "2", kCompareBefore, {"Zander", "abel"}},
        {"Ort gleich b", kOutOrt, kFilterOrt, "b", kCompareEqual, {}},
        {"Ort gleich B", kOutOrt, kFilterOrt, "B", kCompareEqual, {"abel"}},
        // A field shorter than the text ends with its NUL, which sorts first.
        {"Name kleiner Meiers", kOutName, kFilterName, "Meiers", kCompareBefore, {"", "Meier", "abel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The row's own field has to be chosen along with Name, because a filter row whose field
        // is not exported takes no part.
        ExportChoice choice = choose({kOutName, c.field});
        choice.fields[kOutName] = true;
        // The filter text goes in as CP437, the encoding of the stored fields. Left in UTF-8, "mü"
        // would be three bytes and could not match the two at the start of "Müller".
        choice.filterText[std::size_t(c.row)] = cp(c.text);
        choice.comparison[std::size_t(c.row)] = c.comparison;
        btSelect(store, kNameIndex);
        std::vector<std::string> names;
        AddressRecord r{};
        ASSERT_EQ(dbFirst(store, r), 1);
        for (;;) {
            // List records are sorted out here before the filter is asked. Their Name is empty and
            // would compare as before "M", which would add a second empty entry to the expected
            // names.
            if (!isMatchcodeListRecord(r) && passesFilters(choice, r)) names.push_back(utf8(r.name));
            dbNext(store, r);
            // The end shows in the status after dbNext, not in the record, so the check stands
            // behind the call. By then the last record has already been handled.
            if (btStatus() == kBtEndReached) break;
        }
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(Export, ARowTakesPartOnlyWhenItsFieldIsChosenAndEveryRowMustPass) {
    addFive();
    ExportChoice choice = choose({kOutVorname});
    choice.filterText[kFilterName] = "M";   // Name not chosen: the row is left out
    EXPECT_EQ(exported(choice), "Niemand\r\nOtto\r\nHans\r\nUwe\r\nAnna\r\n");
    choice = choose({kOutName, kOutPlz});
    // No comparison is set, so the default applies, and it keeps names that begin with the text.
    // "M" lets Meier and Müller through, then the postcode row "8" drops Meier with 20095 and
    // leaves 80331.
    choice.filterText[kFilterName] = "M";
    choice.filterText[kFilterPlz] = "8";
    EXPECT_EQ(exported(choice), "Müller;80331\r\n");
    // Nothing chosen: nothing written (but the control record).
    ExportChoice none;
    none.controlRecord = "Kopf";
    EXPECT_EQ(exported(none), "Kopf\r\n");
}

TEST_F(Export, FieldsAreWrittenAsTheyAreAndConvertedOnlyWithToAnsi) {
    // "A;B" does not hold the separator "; ": it stays as it is.
    add(address("A;B", "Grüße; Weiß", "", "", "Köln"));
    ExportChoice choice = choose({kOutMatchcode, kOutName, kOutOrt}, "; ");
    btSelect(store, kNameIndex);
    ASSERT_EQ(exportAddresses(store, choice, "adressen.txt"), ExportResult::Written);
    EXPECT_EQ(file("adressen.txt"), cp("A;B; \"Grüße; Weiß\"; Köln\r\n"));
    choice.toAnsi = true;
    ASSERT_EQ(exportAddresses(store, choice, "adressen.txt"), ExportResult::Written);
    // The literal is split after \xDF because a hex escape takes in every hex digit that follows,
    // and the "e" of "Grüße" is one.
    EXPECT_EQ(file("adressen.txt"), "A;B; \"Gr\xFC\xDF" "e; Wei\xDF\"; K\xF6ln\r\n");
}

TEST_F(Export, OnlyFieldsHoldingTheSeparatorAQuoteOrALineBreakAreQuoted) {
    struct Case {
        const char* separator;
        const char* name;
        const char* written;   // the Name column
    };
    const Case cases[] = {
        {";", "Kröger; Partner", "\"Kröger; Partner\""},
        {";", "Sagt \"Hallo\"", "\"Sagt \"\"Hallo\"\"\""},
        {";", "Zeile 1\nZeile 2", "\"Zeile 1\nZeile 2\""},
        {";", "Wagen\rRad", "\"Wagen\rRad\""},
        {";", "Kröger, Partner", "Kröger, Partner"},
        {";", "  Blanks ", "  Blanks "},
        {",", "Kröger, Partner", "\"Kröger, Partner\""},
        {",", "Kröger; Partner", "Kröger; Partner"},
        {"\t", "Tab\there", "\"Tab\there\""},
        {"", "ohne \"Trenner\"", "\"ohne \"\"Trenner\"\"\""},
        {"", "ohne Trenner", "ohne Trenner"},
        {" - ", "a - b", "\"a - b\""},
        {" - ", "a-b", "a-b"},
    };
    for (const Case& c : cases) {
        AddressRecord r = address("MC", c.name, "Eva", "", "");
        std::string line;
        // Builds the line from a record in memory, with no store involved. The line string is new
        // for each case because the function appends to it. Name stands between two other columns,
        // so a quote or separator put in the wrong place shows on either side. The separator
        // counts as a whole: " - " is found in "a - b" but not in "a-b".
        appendExportLine(choose({kOutMatchcode, kOutName, kOutVorname}, c.separator), r, line);
        EXPECT_EQ(utf8(line), std::string("MC") + c.separator + c.written + c.separator + "Eva\r\n") << c.name;
    }
}

// The tricky fields of a real address book, exported with ";" and ",":
// Python's csv module and the import read back every field as it is stored.
TEST_F(Export, QuotedFieldsReadBackByACsvReaderAndByTheImport) {
    // The values are matchcode, name, first name and street. Each separator has a field that holds
    // it: "Kröger; Partner" needs quotes with ";" and "Eva, Maria" with ",". A field that is a
    // lone quote is written as four: two around it and the quote itself doubled.
    const std::vector<std::vector<std::string>> addresses = {
        {"KROEGER", "Kröger; Partner", "Eva, Maria", "Sagt \"Hallo\""},
        {"ZEILEN", "Zeile 1\nZeile 2", "\"", "\"\""},
        {"PLAIN", "Müller", "Hans", "  Blanks "},
    };
    for (const auto& a : addresses) {
        AddressRecord r = address(a[0], a[1], a[2], "", "");
        EXCHANGE_PUT(r, strasse, a[3]);
        add(r);
    }
    for (const char* separator : {";", ","}) {
        SCOPED_TRACE(separator);
        // Position 5 is Strasse, which has no constant of its own above.
        ExportChoice choice = choose({kOutMatchcode, kOutName, kOutVorname, 5}, separator);
        btSelect(store, kMatchcodeIndex);
        ASSERT_EQ(exportAddresses(store, choice, "adressen.txt"), ExportResult::Written);
        // Walking by matchcode gives KROEGER, PLAIN, ZEILEN, so the third address comes before the
        // second.
        std::vector<std::vector<std::string>> expected = {addresses[0], addresses[2], addresses[1]};
        EXPECT_EQ(csvRows(path("adressen.txt"), separator), expected);

        // The import, with a field-name line in front, takes the same fields.
        write("wieder.txt", std::string("M") + separator + "N" + separator + "V" + separator + "S\r\n" +
                                file("adressen.txt"));
        std::FILE* f = std::fopen(path("wieder.txt").c_str(), "r");
        ASSERT_NE(f, nullptr);
        ImportReader reader(f, ImportEncoding::Cp437, detectSeparator(f));
        std::vector<std::string> names;
        int count = 0;
        // Takes the field-name line off the front, so the loop below starts with the first
        // address.
        readFieldNames(reader, names, count);
        ASSERT_EQ(count, 4);
        std::vector<std::vector<std::string>> read;
        for (std::vector<std::string> row;;) {
            const FieldEnd end = reader.readField();
            // The file ends with a line end, so one more readField follows the last address. It
            // finds nothing, and without this test that would be kept as a further row with one
            // empty field.
            if (end == FieldEnd::EndOfFile && row.empty() && !reader.consumed()) break;
            row.push_back(utf8(std::string(reader.raw())));
            if (end != FieldEnd::Separator) {
                read.push_back(row);
                row.clear();
            }
            // Comes after the row is stored, so a last line without a line end would still be
            // kept.
            if (end == FieldEnd::EndOfFile) break;
        }
        std::fclose(f);
        EXPECT_EQ(read, expected);
    }
}

TEST_F(Export, AFileThatCannotBeCreatedOrWrittenIsToldAndTheOldOneStays) {
    addFive();
    const ExportChoice choice = choose({kOutName});
    EXPECT_EQ(exportAddresses(store, choice, "kein/verzeichnis/adressen.txt"), ExportResult::NotOpened);
    testing_support::writeText(path("adressen.txt"), "the old export");
    {
        // A full disk from the 10th byte on.
        FaultyFiles files;
        FaultPlan plan;
        plan.action = FaultAction::NoSpace;
        plan.bytes = 10;
        files.arm(plan);
        EXPECT_EQ(exportAddresses(store, choice, "adressen.txt"), ExportResult::NoRoom);
        // Here the bytes can be written and the sync fails instead. The old file may be replaced
        // only once the new one is safely on the disk, so this has to leave it alone too.
        FaultPlan sync;
        sync.op = FileOp::Sync;
        files.arm(sync);
        EXPECT_EQ(exportAddresses(store, choice, "adressen.txt"), ExportResult::WriteFailed);
    }
    EXPECT_EQ(file("adressen.txt"), "the old export");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path("."))) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // A directory is listed in no fixed order, hence the sort. The store's data file, its three
    // index files and the old export are all that may be there; a leftover temporary file would be
    // a sixth name.
    EXPECT_EQ(names, (std::vector<std::string>{"adrdat.dt", "adrdat.nx0", "adrdat.nx1", "adrdat.nx2", "adressen.txt"}))
        << "a new file was left beside the export";
}

// A data file cut short: the walk's failed read is no end of the store, and
// no half file replaces the old one.
TEST_F(Export, ADamagedStoreWritesNothingAndTheOldFileStays) {
    // Counting from 100 keeps the numbers at three digits, so the name order is also the order in
    // which the records were added.
    for (int i = 0; i < 40; ++i) add(address("MC", "Name" + std::to_string(100 + i), "Eva", "12345", "Ort"));
    // Closed before the cut, so that the file is complete on disk and no open handle works on it
    // while it shrinks. The new handle goes back into store, which the fixture uses from then on.
    ASSERT_EQ(dbClose(store), 1);
    std::filesystem::resize_file(path("adrdat.dt"), std::filesystem::file_size(path("adrdat.dt")) / 2);
    store = dbOpen(kAddressStore);
    ASSERT_GT(store, 0);
    testing_support::writeText(path("adressen.txt"), "the old export");
    btSelect(store, kNameIndex);
    std::int64_t lines = -1;
    EXPECT_EQ(exportAddresses(store, choose({kOutName}), "adressen.txt", &lines), ExportResult::StoreDamaged);
    // The count covers the lines reached before the read failed: some, because the front half of
    // the data is still there, but fewer than the 40 added.
    EXPECT_GT(lines, 0);
    EXPECT_LT(lines, 40);
    EXPECT_EQ(file("adressen.txt"), "the old export");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path(".")), std::filesystem::directory_iterator()), 5)
        << "a new file was left beside the export";
}

TEST_F(Export, AnEmptyStoreWritesOnlyTheControlRecord) {
    ExportChoice choice = choose({kOutName});
    choice.controlRecord = "Name";
    testing_support::StderrCapture err;   // "Dateianfang ?" without a screen
    btSelect(store, kNameIndex);
    std::int64_t lines = -1;
    EXPECT_EQ(exportAddresses(store, choice, "adressen.txt", &lines), ExportResult::Written);
    // Counts address lines and leaves out the control record. Starting from -1 shows that the
    // export set the 0 itself. An empty store is a success, unlike the failed read in the test
    // before.
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(file("adressen.txt"), "Name\r\n");
    EXPECT_NE(err.text().find("Dateianfang ?"), std::string::npos);
}

TEST_F(Export, TheStandardControlRecordTakesTheLabelsAsTheyStand) {
    setFieldLabel(settings(), kLabelTelefon1 + 1, "Handy");
    setFieldLabel(settings(), kLabelName, "Nachname");
    EXPECT_EQ(standardControlRecord(),
              "Matchcode;Anrede;Nachname;Vorname;Geburtstag;Strasse;Plz;Ort;Telefon1;Handy;BTX;Telefax;Beruf;"
              "Abteilung;Bankname;Bankleitzahl;Kontonummer");
}

TEST_F(Export, ALabelHoldingTheSeparatorIsQuotedInTheStandardControlRecord) {
    setFieldLabel(settings(), kLabelTelefon1, "Tel; privat");
    // Labels are held in CP437 like the address fields, so the umlaut is converted before it is
    // stored.
    setFieldLabel(settings(), kLabelTelefon1 + 1, cp("Fax \"Büro\"").c_str());
    const std::string header = standardControlRecord();
    EXPECT_EQ(utf8(header), "Matchcode;Anrede;Name;Vorname;Geburtstag;Strasse;Plz;Ort;\"Tel; privat\";\"Fax \"\"Büro\"\"\";"
                            "BTX;Telefax;Beruf;Abteilung;Bankname;Bankleitzahl;Kontonummer");
    write("kopf.txt", header + "\r\n");
    const std::vector<std::vector<std::string>> rows = csvRows(path("kopf.txt"), ";");
    ASSERT_EQ(rows.size(), 1u);
    // Without the quotes "Tel; privat" would split in two and give 18 columns, moving each later
    // label one place to the right. Both sizes are asserted before the row is indexed.
    ASSERT_EQ(rows[0].size(), 17u);
    EXPECT_EQ(rows[0][8], "Tel; privat");
    EXPECT_EQ(rows[0][9], "Fax \"Büro\"");
}

}  // namespace
