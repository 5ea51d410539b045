// The exchange modes end to end: a copy of the real velmor binary runs on a
// store built here. The vCard output is read by python3-vobject, the CSV by
// Python's csv module; exports are imported into an empty store and must
// give every address back byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "book/address.h"
#include "book/settings.h"
#include "calendar/calendar.h"
#include "store/bt.h"
#include "store/check.h"
#include "tests/support/address_store.h"
#include "tests/support/test_support.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif
#ifndef READ_VCARDS
#error "READ_VCARDS names the vCard reader script"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Every field filled, umlauts, separators, quotes, a two-line note, a
// picture path, a birthday that is no date of the card.
std::vector<AddressRecord> fixture() {
    // Text is stored in CP437: \x81 is ü, \xE1 is ß and \x94 is ö. The exports are expected in
    // UTF-8, so each of these bytes has to be converted on the way out and back again on import.
    AddressRecord a = velmor::testing::addressRecord("M\x81ller", "J\x81rgen");
    std::strcpy(a.matchcode, "KUNDE-7");
    std::strcpy(a.anrede, "Herrn");
    std::strcpy(a.geburtstag, "24.12.1975");
    // The literal is split because a hex escape takes every hex digit that follows: "\xE1e" would
    // be read as one escape, not as ß and an e. The semicolon in the value is a separator in vCard
    // and in the semicolon CSV, so both writers must protect it.
    std::strcpy(a.strasse, "Gro\xE1" "e Stra\xE1" "e 5; Hinterhaus");
    std::strcpy(a.plz, "22085");
    std::strcpy(a.ort, "Hamburg");
    std::strcpy(a.telefon1, "040 123456");
    std::strcpy(a.telefon2, "0171 7654321");
    std::strcpy(a.btx, "juergen@example.org");
    std::strcpy(a.telefax, "040 123457");
    std::strcpy(a.beruf, "Tischler, Meister");
    std::strcpy(a.abteilung, "Werkstatt \"Nord\"");
    std::strcpy(a.bankname, "Sparkasse");
    std::strcpy(a.bankleitzahl, "200 505 50");
    std::strcpy(a.kontonummer, "1234\\5678");
    std::strcpy(a.notiz, "Kennt uns seit 1999,\r\nruft gern an; mag \xE1 und \x94.");
    // A relative path, while the second address has an absolute one. The vCard test expects this
    // one twice: resolved against the working directory in PHOTO and unchanged in X-VELMOR-BILD.
    std::strcpy(a.picturePath, "bilder/m\x81ller.pcx");
    AddressRecord b = velmor::testing::addressRecord("de Vries", "Anna");
    std::strcpy(b.anrede, "Firma");
    // April has 30 days, so this text cannot become a BDAY and must travel in X-VELMOR-GEBURTSTAG
    // instead.
    std::strcpy(b.geburtstag, "31.04.1990");
    std::strcpy(b.picturePath, "/srv/bilder/anna.pcx");
    AddressRecord c = velmor::testing::addressRecord("", "");
    std::strcpy(c.matchcode, "NUR-MATCHCODE");
    // Tests rely on these positions: the round trip changes entry 1, de Vries, by index.
    return {a, b, c};
}

// Each test gets its own copy of the program and a working directory, work_. Stores are written
// and read directly through the bt functions, while everything under test goes through the program
// as a separate process. A store must therefore be closed here before a run that needs to write
// it.
class ExchangeModes : public ProgramCopyTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
    }

    std::string base(const fs::path& dir) const { return (dir / "adrdat").string(); }

    // The ASSERT leaves only this helper when it fails; the calling test goes on with whatever
    // store there is.
    void store(const fs::path& dir, const std::vector<AddressRecord>& records) {
        ASSERT_TRUE(velmor::testing::createAddressStore(base(dir), records));
    }

    // The addresses of a store in name-key order, or the matchcodes of its
    // list records.
    std::vector<AddressRecord> stored(const fs::path& dir) { return records(dir, false); }
    // The first byte of a list record's key is skipped; the matchcode follows it as NUL-terminated
    // text.
    std::vector<std::string> listed(const fs::path& dir) {
        std::vector<std::string> out;
        for (const AddressRecord& r : records(dir, true)) out.push_back(r.nameKey + 1);
        return out;
    }
    // Addresses and matchcode list records lie in the same store and come up in the same walk, so
    // one loop serves both callers and listRecords picks the kind to keep.
    std::vector<AddressRecord> records(const fs::path& dir, bool listRecords) {
        std::vector<AddressRecord> out;
        const int fd = btOpen(base(dir).c_str());
        EXPECT_GT(fd, 0);
        AddressRecord r{};
        // An empty store is left out by its count before btStart is asked for a first record. The
        // loop tests its end after the body, so it must begin with a record already read.
        if (btCount(fd) > 0 && btStart(fd, &r) == 1) {
            do
                if (isMatchcodeListRecord(r) == listRecords) out.push_back(r);
            while (btNext(fd, &r) == 1 && btStatus() != kBtEndReached);
        }
        // Without this the next import would be refused, since an open handle holds the store
        // against other processes.
        btClose(fd);
        return out;
    }

    // Begins with the default settings, so a field not named here keeps its usual label. The block
    // is saved into the test's own program copy, which means the call has to come before the run
    // that should see the labels. With 8 as "Handy" and 9 as "E-Mail", the vCard export is
    // expected to write TELEFON2 as a cell number and BTX as an EMAIL.
    void labels(std::initializer_list<std::pair<int, const char*>> renamed) {
        SettingsBlock block{};
        setDefaultSettings(block);
        for (const auto& [n, text] : renamed) setFieldLabel(block, n, text);
        ASSERT_EQ(saveSettings(program_.c_str(), block), 1);
    }

    // The working directory decides which store the program uses, so the same copy can export from
    // one folder and import into another.
    RunResult run(const std::vector<std::string>& args, const fs::path& dir) {
        return runProgram(program_, args, dir.string());
    }

    // Runs in work_, so scripts can open exported files by their bare names.
    RunResult python(const std::vector<std::string>& args) {
        return runProgram("/usr/bin/python3", args, work_.string());
    }

    // The size is asserted first, because the loop indexes got by the length of want.
    static void expectSameAddresses(const std::vector<AddressRecord>& got, const std::vector<AddressRecord>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            // Both are zero behind every field's NUL; name key bytes 41 and
            // 42 mean nothing.
            AddressRecord a = got[i], b = want[i];
            // Cleared on the copies only; the caller's records keep their key bytes.
            for (AddressRecord* r : {&a, &b}) std::memset(r->nameKey + 41, 0, 2);
            // Compares the whole record, so a stray byte left behind a field's NUL fails as well
            // as a wrong text.
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "address " << i << ": " << got[i].name;
        }
    }
};

// memcmp compares bytes as unsigned values, which puts umlauts (\x81) behind the plain letters, as
// a walk by name key does. Positions known from fixture() no longer hold in the result.
std::vector<AddressRecord> sortedByKey(std::vector<AddressRecord> records) {
    std::sort(records.begin(), records.end(), [](const AddressRecord& a, const AddressRecord& b) {
        return std::memcmp(a.nameKey, b.nameKey, 42) < 0;
    });
    return records;
}

TEST_F(ExchangeModes, VcardIsReadByARealParserWithLabelsGivingTheMeaning) {
    labels({{8, "Handy"}, {9, "E-Mail"}});
    store(work_, fixture());
    const RunResult r = run({"--export", "vcard", "adressen.vcf"}, work_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const RunResult parsed = python({READ_VCARDS, "adressen.vcf"});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
    const std::string& cards = parsed.out;
    // A line of the reader's output is property, parameters and value, parted by tabs. Each is
    // searched anywhere in the text, so the order of the cards is not tested. The choices to see:
    // "Herrn" becomes the prefix in N, but "Firma" gets a property of its own; 24.12.1975 becomes
    // BDAY 19751224, but 31.04.1990 stays text; an address without a name takes its matchcode as
    // FN.
    for (const char* line : {
             "N\t\tde Vries|Anna|||\n", "X-VELMOR-ANREDE\t\tFirma\n", "X-VELMOR-GEBURTSTAG\t\t31.04.1990\n",
             "PHOTO\t\tfile:///srv/bilder/anna.pcx\n",
             "N\t\tMüller|Jürgen||Herrn|\n", "FN\t\tJürgen Müller\n", "BDAY\t\t19751224\n",
             "ADR\t\t||Große Straße 5; Hinterhaus|Hamburg||22085|\n",
             "TEL\tTYPE=voice;VALUE=text;X-VELMOR-FELD=TELEFON1\t040 123456\n",
             "TEL\tTYPE=cell;VALUE=text;X-VELMOR-FELD=TELEFON2\t0171 7654321\n",
             "EMAIL\tX-VELMOR-FELD=BTX\tjuergen@example.org\n",
             "TEL\tTYPE=fax;VALUE=text;X-VELMOR-FELD=TELEFAX\t040 123457\n",
             "TITLE\tX-VELMOR-FELD=BERUF\tTischler, Meister\n",
             "ORG\tX-VELMOR-FELD=-,ABTEILUNG\t|Werkstatt \"Nord\"\n",
             "X-VELMOR-KONTONUMMER\t\t1234\\5678\n",
             "NOTE\t\tKennt uns seit 1999,\\nruft gern an; mag ß und ö.\n",
             "X-VELMOR-BILD\t\tbilder/müller.pcx\n",
             "X-VELMOR-MATCHCODE\t\tNUR-MATCHCODE\n", "FN\t\tNUR-MATCHCODE\n",
         })
        EXPECT_NE(cards.find(line), std::string::npos) << line << "in\n" << cards;
    // Kept out of the list because it depends on the temporary directory. The ü is C3 BC in UTF-8,
    // hence %C3%BC in the URL.
    EXPECT_NE(cards.find("PHOTO\t\tfile://" + (work_ / "bilder").string() + "/m%C3%BCller.pcx\n"), std::string::npos)
        << cards;
}

// Three exports of one store each go into a fresh folder. The renamed labels stay in force for
// both directions, so the import has to find the right field under a changed name.
TEST_F(ExchangeModes, VcardAndCsvRoundTripIntoAnEmptyStore) {
    labels({{8, "Handy"}, {9, "E-Mail"}, {13, "Firma"}});
    store(work_, fixture());
    // The output file is argument 2 in all three commands, also where --separator follows it; the
    // code below counts on that.
    for (const std::vector<std::string>& out :
         {std::vector<std::string>{"--export", "vcard", "a.vcf"}, {"--export", "csv", "a.csv"},
          {"--export", "csv", "b.csv", "--separator", ";"}}) {
        // The last argument is the file name in two cases and ";" in the third, giving
        // leer-aa.vcf, leer-aa.csv and leer-;b.csv: one folder for each round.
        const fs::path empty = dir_.path() / ("leer-" + out.back().substr(0, 1) + out[2]);
        fs::create_directory(empty);
        ASSERT_EQ(run(out, work_).exitCode, 0);
        // The path is absolute because this run works in the empty folder, not where the export
        // was written.
        const RunResult in = run({"--import", (work_ / out[2]).string()}, empty);
        ASSERT_EQ(in.exitCode, 0) << in.err;
        // The whole line is compared: zeros behind the first number mean that no value was moved
        // to the note, cut out or altered on the way.
        EXPECT_EQ(in.err, "Import: 3 übernommen, 0 schon vorhanden, 0 abgelehnt; 0 Werte in die Notiz, 0 zu lang "
                          "für ihr Feld (ganz in der Notiz), 0 ausgelassen, 0 Zeichen ersetzt.\n")
            << out[2];
        // de Vries had no matchcode: the import made one.
        std::vector<AddressRecord> want = fixture();
        // Must happen before sortedByKey, while index 1 is still de Vries.
        std::strcpy(want[1].matchcode, "DE VRIES");
        expectSameAddresses(stored(empty), sortedByKey(want));
        EXPECT_EQ(listed(empty), (std::vector<std::string>{"DE VRIES", "KUNDE-7", "NUR-MATCHCODE"}));
        // Importing the same file again must recognise all three addresses and add none.
        const RunResult again = run({"--import", (work_ / out[2]).string()}, empty);
        EXPECT_NE(again.err.find("0 übernommen, 3 schon vorhanden"), std::string::npos) << again.err;
    }
}

TEST_F(ExchangeModes, CsvIsReadByPythonsCsvModule) {
    store(work_, fixture());
    ASSERT_EQ(run({"--export", "csv", "a.csv", "--separator", ";"}, work_).exitCode, 0);
    // newline='' keeps the CRLF inside the quoted note. By default Python would turn it into a
    // plain line feed, and the replacement by ~, which keeps each row on one printed line, would
    // find nothing.
    const RunResult rows = python({"-c",
                                   "import csv,sys\n"
                                   "for row in csv.reader(open('a.csv', newline='', encoding='utf-8'), delimiter=';'):\n"
                                   "    print(len(row), '|'.join(row).replace('\\r\\n', '~'))\n"});
    ASSERT_EQ(rows.exitCode, 0) << rows.err;
    // The number in front is the count of fields. It stays 19 for the address whose street and
    // note contain the separator ";", which shows that the quoting works. Rows come in name-key
    // order, so the address without a name is first.
    EXPECT_EQ(rows.out,
              "19 Matchcode|Anrede|Name|Vorname|Geburtstag|Strasse|Plz|Ort|Telefon1|Telefon2|BTX|Telefax|Beruf|"
              "Abteilung|Bankname|Bankleitzahl|Kontonummer|Notiz|Bild\n"
              "19 NUR-MATCHCODE||||||||||||||||||\n"
              "19 KUNDE-7|Herrn|Müller|Jürgen|24.12.1975|Große Straße 5; Hinterhaus|22085|Hamburg|040 123456|"
              "0171 7654321|juergen@example.org|040 123457|Tischler, Meister|Werkstatt \"Nord\"|Sparkasse|"
              "200 505 50|1234\\5678|Kennt uns seit 1999,~ruft gern an; mag ß und ö.|bilder/müller.pcx\n"
              "19 |Firma|de Vries|Anna|31.04.1990||||||||||||||/srv/bilder/anna.pcx\n");
}

TEST_F(ExchangeModes, ImportTellsWhatBecameOfEachEntryAndAnUnreadableFileChangesNothing) {
    store(work_, {velmor::testing::addressRecord("Meier", "Hans")});
    writeText(work_ / "telefon.vcf",
              "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Meier;Hans\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C5=81ukasz;Ewa\r\n"
              "TEL;CELL:0171 1\r\nTEL;HOME:040 2\r\nTEL;WORK:040 3\r\nEMAIL:ewa@example.org\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Ohne;Ende\r\n");
    const RunResult r = run({"--import", "telefon.vcf"}, work_);
    EXPECT_EQ(r.exitCode, 1);   // an entry was refused
    // The two values in the note are the work number, as both telephone fields are taken by then,
    // and the e-mail address, for which no field is labelled in this test.
    EXPECT_EQ(r.err, "Zeile 1, Meier, Hans: schon vorhanden, nicht übernommen\n"
                     "Zeile 13, Ohne, Ende: abgelehnt: END:VCARD fehlt\n"
                     "Import: 1 übernommen, 1 schon vorhanden, 1 abgelehnt; 2 Werte in die Notiz, 0 zu lang für ihr "
                     "Feld (ganz in der Notiz), 0 ausgelassen, 1 Zeichen ersetzt.\n");
    const std::vector<AddressRecord> now = stored(work_);
    // Asserted because the entries are indexed next; Lukasz comes before Meier in key order.
    ASSERT_EQ(now.size(), 2u);
    EXPECT_STREQ(now[0].name, "Lukasz");
    EXPECT_STREQ(now[0].matchcode, "LUKASZ");   // made as a user types it, with its list record
    EXPECT_EQ(listed(work_), (std::vector<std::string>{"LUKASZ"}));
    EXPECT_STREQ(now[0].telefon1, "0171 1");
    EXPECT_STREQ(now[0].telefon2, "040 2");
    EXPECT_STREQ(now[0].notiz, "Telefon dienstlich: 040 3\r\nE-Mail: ewa@example.org");

    // Four imports that must fail follow; the data file is compared with these bytes after the
    // last one.
    const std::string before = readText(work_ / "adrdat.dt");
    const RunResult missing = run({"--import", "fehlt.vcf"}, work_);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("kann nicht gelesen werden"), std::string::npos) << missing.err;
    // A folder is read for its cards; one without any changes nothing, and
    // neither does a good file beside a missing one.
    fs::create_directory(work_ / "leer");
    // Readable as CSV, but a folder is searched for .vcf files only. The same file serves below as
    // the good one beside a missing one.
    writeText(work_ / "leer" / "notiz.txt", "a,b\n");
    const RunResult empty = run({"--import", "leer"}, work_);
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.err, "velmor: Das Verzeichnis leer enthält keine .vcf-Datei.\n");
    // The good file comes first, so a missing summary shows that nothing is imported until all
    // files could be read.
    const RunResult oneMissing = run({"--import", (work_ / "leer" / "notiz.txt").string(), "fehlt.vcf"}, work_);
    EXPECT_EQ(oneMissing.exitCode, 1);
    EXPECT_EQ(oneMissing.err.find("Import:"), std::string::npos) << oneMissing.err;
    writeText(work_ / "text.txt", "Nur ein Satz ohne Trenner\n");
    EXPECT_EQ(run({"--import", "text.txt"}, work_).err, "velmor: text.txt ist weder vCard noch CSV.\n");
    EXPECT_EQ(readText(work_ / "adrdat.dt"), before);
}

// Under a file-size limit with room for 1500 more records the import stops
// at the entry that finds none: the 1500 before it, the 500 of its batch
// included, are stored and counted once that batch is synced; the rest is
// counted as not stored, and the store checks sound.
TEST_F(ExchangeModes, AFullDiskEndsTheImportAndTheSummaryCountsWhatIsStored) {
    // Created empty so that the size of its data file can serve as the base of the limit.
    store(work_, {});
    // One matchcode: one list record beside the addresses.
    std::string csv = "Matchcode;Name;Vorname\n";
    for (int n = 1; n <= 2500; ++n) csv += "VIELE;N" + std::to_string(10000 + n) + ";V\n";
    writeText(work_ / "viele.csv", csv);
    // The data file grows first: a record takes 1191 bytes there, less in an index.
    const auto limit = fs::file_size(work_ / "adrdat.dt") + 1501 * std::uintmax_t(kAddressRecordSize);
    const RunResult r = runProgram("/usr/bin/prlimit", {"--fsize=" + std::to_string(limit), program_, "--import",
                                                        "viele.csv"},
                                   work_.string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Import: 1500 übernommen, 0 schon vorhanden, 0 abgelehnt; 0 Werte in die Notiz, 0 zu lang für "
                     "ihr Feld (ganz in der Notiz), 0 ausgelassen, 0 Zeichen ersetzt, 1000 nicht gespeichert (das "
                     "Laufwerk ist voll, ab Zeile 1502).\n");
    const std::vector<AddressRecord> now = stored(work_);
    ASSERT_EQ(now.size(), 1500u);
    // 10000 + 1500: the last entry that fitted, so the stored ones are the first 1500 without a
    // gap at the end.
    EXPECT_STREQ(now.back().name, "N11500");
    const CheckReport report = checkStore(base(work_).c_str());
    EXPECT_TRUE(report.ok()) << describeReport(report);
}

TEST_F(ExchangeModes, SearchFindsEveryFieldAndTheNoteIgnoringCaseAndAccents) {
    store(work_, fixture());
    struct Case { const char* text; const char* names; };
    // The names are the surnames expected, one per line: "MUELLER" must find ü and "strasse" must
    // find ß. A lone line break stands for the address without a name, an empty text for no match
    // at all.
    for (const Case& c : {Case{"hamburg", "Müller\n"}, Case{"MUELLER", "Müller\n"}, Case{"strasse", "Müller\n"},
                          Case{"ruft gern", "Müller\n"}, Case{"vries", "de Vries\n"}, Case{"matchcode", "\n"},
                          Case{"Łódź", ""}}) {
        const RunResult r = run({"--search", c.text}, work_);
        // Finding nothing is no failure: the exit code stays 0 and only the message on standard
        // error tells it.
        EXPECT_EQ(r.exitCode, 0) << c.text;
        std::string names;
        // Each address is a block closed by an empty line. end + 2 steps over both line breaks to
        // the next block.
        for (std::size_t at = 0; at < r.out.size();) {
            const std::size_t end = r.out.find("\n\n", at);
            if (end == std::string::npos) break;
            const std::string block = r.out.substr(at, end - at);
            // Default fields: Matchcode, Name, Vorname, Geburtstag; the name
            // is the line that matches a fixture surname.
            for (const char* n : {"Müller", "de Vries"})
                if (block.find(std::string("\n") + n + "\n") != std::string::npos ||
                    block.rfind(std::string(n) + "\n", 0) == 0)
                    names += std::string(n) + "\n";
            // Empty fields are not printed, so this address consists of its matchcode alone.
            if (block == "NUR-MATCHCODE") names += "\n";
            at = end + 2;
        }
        EXPECT_EQ(names, c.names) << c.text << ":\n" << r.out;
        EXPECT_EQ(r.err, *c.names ? "" : "Keine Adresse gefunden.\n") << c.text;
    }
    EXPECT_EQ(run({"--search"}, work_).exitCode, 2);
}

// The birthdays are worked out from today's date, so the test does not depend on the day it runs.
TEST_F(ExchangeModes, BirthdaysFromTodaySoonestFirst) {
    char today[kDateTextSize];
    CalendarDate now{};
    todayText(today);
    parseDate(now, today);
    // Gives a birth date whose anniversary is the given number of days away and on which the
    // person turns the given number of years. The years are taken from the year of the computed
    // date, not from today's, so the age also fits when the anniversary lies in another year.
    const auto birthdayIn = [&](int days, int years) {
        CalendarDate d{};
        setFromDayOfYear(d, now.year, dayOfYear(now.day, now.month, now.year) + days);
        char text[32];
        std::snprintf(text, sizeof text, "%02d.%02d.%04d", d.day, d.month, d.year - years);
        return std::string(text);
    };
    std::vector<AddressRecord> records;
    const auto add = [&](const char* name, const std::string& birthday) {
        AddressRecord r = velmor::testing::addressRecord(name, "");
        std::strcpy(r.geburtstag, birthday.c_str());
        records.push_back(r);
    };
    // Added out of date order, so sorting must do the work. Without a number of days the list is
    // to reach Zehn but not Zwanzig, and yesterday's birthday is over.
    add("Heute", birthdayIn(0, 30));
    add("Zehn", birthdayIn(10, 5));
    add("Drei", birthdayIn(3, 41));
    add("Zwanzig", birthdayIn(20, 2));
    add("Gestern", birthdayIn(-1, 2));
    store(work_, records);
    const RunResult r = run({"--birthdays"}, work_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < r.out.size();) {
        const std::size_t end = r.out.find('\n', at);
        lines.push_back(r.out.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_NE(lines[0].find(std::string(today) + "  wird 30  Heute"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("wird 41  Drei"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("wird 5  Zehn"), std::string::npos) << lines[2];
    EXPECT_EQ(run({"--birthdays", "30"}, work_).out.find("Zwanzig") != std::string::npos, true);
    // Run in the program's folder, where this test has put no store.
    const RunResult none = run({"--birthdays", "0"}, dir_.path() / "bin");
    EXPECT_EQ(none.err, "Heute hat niemand Geburtstag.\n");
    // 365 is accepted in the test beside a running card; 366 is the first number refused.
    EXPECT_EQ(run({"--birthdays", "366"}, work_).exitCode, 2);
}

TEST_F(ExchangeModes, BesideARunningCardTheImportIsRefusedAndTheOthersRead) {
    store(work_, fixture());
    writeText(work_ / "neu.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Neu;Nina;;;\r\nEND:VCARD\r\n");
    const int card = btOpen(base(work_).c_str());   // holds the store as the card does
    ASSERT_GT(card, 0);
    const RunResult in = run({"--import", "neu.vcf"}, work_);
    EXPECT_EQ(in.exitCode, 1);
    EXPECT_EQ(in.err, "Die Adressendatei wird schon von einem anderen Velmor benutzt.\n");
    // These modes only read, so an open store does not stop them. A span of 365 days takes in
    // Müller's 24.12. from any starting day, so the birthday list cannot be empty.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--export", "vcard"}, {"--export", "csv"},
                                                 {"--search", "hamburg"}, {"--birthdays", "365"}}) {
        const RunResult r = run(args, work_);
        EXPECT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
        EXPECT_NE(r.out, "") << args[0];
    }
    // Has to come before stored(), which opens the same store itself. The three addresses then
    // show that Nina was not added.
    ASSERT_EQ(btClose(card), 1);
    EXPECT_EQ(stored(work_).size(), 3u);
}

// Covers a missing or unknown format, two modes at once, a separator without a CSV export, an
// import without a file, a number that is none and two output files.
TEST_F(ExchangeModes, WrongUseEndsWithTwoAndTouchesNothing) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--export"}, {"--export", "pdf"}, {"--export", "vcard", "--import", "x"},
          {"--separator", ";"}, {"--export", "vcard", "--separator", ";"}, {"--import"}, {"--birthdays", "x"},
          {"--export", "csv", "a", "b"}}) {
        const RunResult r = run(args, work_);
        EXPECT_EQ(r.exitCode, 2) << args[0] << " " << args.size();
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("(Hilfe: velmor --help)"), std::string::npos) << r.err;
    }
    // No store is made in this test, so the folder stays empty only if a refused command line
    // creates none either.
    EXPECT_TRUE(fs::is_empty(work_));
}

TEST_F(ExchangeModes, AnExportThatCannotReplaceItsFileLeavesEverythingAsItWas) {
    store(work_, fixture());
    writeText(work_ / "ziel.vcf", "alt");
    fs::create_symlink("ziel.vcf", work_ / "alt.vcf");   // a link is never written through
    const RunResult r = run({"--export", "vcard", "alt.vcf"}, work_);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("alt.vcf kann nicht geschrieben werden"), std::string::npos) << r.err;
    // Both are checked: writing through the link would change ziel.vcf, and replacing the name
    // would turn the link into a file.
    EXPECT_EQ(readText(work_ / "ziel.vcf"), "alt");
    EXPECT_TRUE(fs::is_symlink(work_ / "alt.vcf"));
    // A file of its own is replaced whole.
    writeText(work_ / "neu.vcf", "alt");
    ASSERT_EQ(run({"--export", "vcard", "neu.vcf"}, work_).exitCode, 0);
    // rfind with position 0 matches only at the start, so the old text cannot stand before the
    // first card.
    EXPECT_EQ(readText(work_ / "neu.vcf").rfind("BEGIN:VCARD\r\n", 0), 0u);
}

}  // namespace
