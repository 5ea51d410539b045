// The import's record-level work against a real store: field and line
// reading, trimming, conversion, the mapping, fixed texts, the duplicate
// test and the mismatch question, each checked by reading the store.
#include "book/mapped_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "book/export.h"
#include "exchange_support.h"

namespace {

using namespace exchange_testing;

// Answers the mismatch question from a list (No when it runs out) and
// remembers how often it was asked and every counter update.
class Answers final : public ImportObserver {
public:
    explicit Answers(std::deque<bool> abort = {}) : abort_(std::move(abort)) {}
    bool abortOnMismatch() override {
        ++asked;
        if (abort_.empty()) return false;
        const bool a = abort_.front();
        abort_.pop_front();
        return a;
    }
    void counted(const ImportCounts& counts) override { updates.push_back(counts); }
    // Stops after `stopAfter` lines (never when negative).
    bool stopRequested() override { return stopAfter >= 0 && std::int64_t(updates.size()) >= stopAfter; }
    int asked = 0;
    std::int64_t stopAfter = -1;
    std::vector<ImportCounts> updates;

private:
    std::deque<bool> abort_;
};

struct Mapping {
    int position;
    int target;
};

constexpr int kMatchcode = 0, kName = 1, kVorname = 2, kGeburtstag = 3, kStrasse = 4, kPlz = 5, kOrt = 6, kTelefon1 = 7,
              kAnrede = 16;

class Import : public StoreTest {
protected:
    // The field names as "Öffne" lists them.
    std::vector<std::string> names(const std::string& bytes, bool toOem = false, int* count = nullptr) {
        write("in.txt", bytes);
        std::FILE* f = std::fopen(path("in.txt").c_str(), "r");
        EXPECT_NE(f, nullptr);
        ImportReader reader(f, chooseEncoding(f, toOem));
        std::vector<std::string> out;
        int n = -1;
        readFieldNames(reader, out, n);
        std::fclose(f);
        if (count != nullptr) *count = n;
        for (std::string& name : out) name = utf8(name);
        return out;
    }

    // "Öffne", the assignments, "Start": the setup as the dialog builds it,
    // the radio texts being the assigned names (or fixed texts).
    ImportCounts run(const std::string& bytes, const std::vector<Mapping>& mapping, Answers& answers,
                     bool toOem = false, std::vector<std::pair<int, std::string>> fixed = {}) {
        write("in.txt", bytes);
        std::FILE* f = std::fopen(path("in.txt").c_str(), "r");
        EXPECT_NE(f, nullptr);
        ImportSetup setup;
        {
            ImportReader reader(f, chooseEncoding(f, toOem));
            std::vector<std::string> fieldNames;
            readFieldNames(reader, fieldNames, setup.fieldCount);
            for (const Mapping& m : mapping) {
                setup.map.assign(m.position, m.target);
                if (m.position < int(fieldNames.size()))
                    setup.targetTexts[std::size_t(m.target)] = fieldNames[std::size_t(m.position)];
            }
        }
        for (const auto& [target, text] : fixed) setup.targetTexts[std::size_t(target)] = cp(text);
        std::rewind(f);
        const ImportEncoding encoding = chooseEncoding(f, toOem);
        const ImportCounts counts = runMappedImport(f, encoding, setup, {store, kNameIndex, &working}, answers);
        std::fclose(f);
        return counts;
    }

    // The stored addresses as "Name|Vorname|Ort" in name order.
    std::vector<std::string> rows(int field2 = kVorname, int field3 = kOrt) {
        std::vector<std::string> out;
        for (const AddressRecord& r : stored()) {
            // By the record's own members, not through the target table under test.
            auto text = [&](int t) {
                auto field = [](const char (&f)[40]) { return utf8(std::string(f, strnlen(f, sizeof f))); };
                switch (t) {
                case kName: return field(r.name);
                case kVorname: return field(r.vorname);
                case kOrt: return field(r.ort);
                }
                ADD_FAILURE() << "rows() reads Name, Vorname and Ort only, not target " << t;
                return std::string();
            };
            out.push_back(text(kName) + "|" + text(field2) + "|" + text(field3));
        }
        return out;
    }

    AddressRecord working{};
};

const std::vector<Mapping> kNameVornameOrt = {{0, kName}, {1, kVorname}, {2, kOrt}};

TEST_F(Import, TheFirstLineNamesTheFieldsAndIsNoAddress) {
    Answers answers;
    const ImportCounts counts = run("Name;Vorname;Ort\nMeier;Hans;Ulm\n", kNameVornameOrt, answers);
    EXPECT_EQ(counts.taken, 1);
    EXPECT_EQ(counts.notTaken, 0);
    EXPECT_EQ(answers.asked, 0);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Meier|Hans|Ulm"}));
    // The name key is built; the working record holds the last line.
    AddressRecord meier = stored().front();
    EXPECT_EQ(std::string(meier.nameKey), "Meier               Hans                ");
    EXPECT_STREQ(working.name, "Meier");
    // The line counts as taken over once its batch is synced, at the end.
    ASSERT_EQ(answers.updates.size(), 2u);
    EXPECT_EQ(answers.updates[0].taken, 0);
    EXPECT_EQ(answers.updates[1].taken, 1);
}

// The line of the export's column order, each column assigned to its
// field by the target's number as the dialog lists them: 0 Matchcode,
// 1 Name, 2 Vorname, 3 Geburtstag, 4 Strasse, 5 Plz, 6 Ort, 7 Telefon1 ..
// 15 Kontonummer, 16 Anrede. The record is compared field by field by name.
const std::vector<Mapping> kExportColumnsToTargets = {
    {0, 0},  {1, 16}, {2, 1},  {3, 2},   {4, 3},   {5, 4},   {6, 5},   {7, 6},  {8, 7},
    {9, 8},  {10, 9}, {11, 10}, {12, 11}, {13, 12}, {14, 13}, {15, 14}, {16, 15},
};

AddressRecord storedNamed(const std::vector<AddressRecord>& all, const char* name) {
    for (const AddressRecord& r : all)
        if (std::string(r.name) == name) return r;
    ADD_FAILURE() << "no stored address named " << name;
    return AddressRecord{};
}

TEST_F(Import, EachColumnLandsInTheFieldItIsAssignedTo) {
    const std::string file = "c0;c1;c2;c3;c4;c5;c6;c7;c8;c9;c10;c11;c12;c13;c14;c15;c16\n" +
                             std::string(kEveryFieldLine) + "\n";
    Answers answers;
    run(cp(file), kExportColumnsToTargets, answers);
    EXPECT_EQ(answers.asked, 0);
    const AddressRecord abel = storedNamed(stored(), "Abel");
    EXPECT_EQ(dataFields(abel), dataFields(everyFieldAddress()));
    EXPECT_EQ(std::string(abel.nameKey), "Abel                Anna                ");
}

// And back: what the export wrote, imported with that assignment, is the
// address again, every field in its place.
TEST_F(Import, TheExportsFileComesBackAsTheSameAddress) {
    add(everyFieldAddress());
    ExportChoice all;
    all.fields.fill(true);
    all.separator = ";";
    all.controlRecord = standardControlRecord();
    btSelect(store, kNameIndex);
    ASSERT_EQ(exportAddresses(store, all, "adressen.txt"), ExportResult::Written);
    AddressRecord r = everyFieldAddress();
    buildNameKey(r);
    ASSERT_EQ(dbRead(store, r), 1);
    ASSERT_EQ(dbDelete(store), 1);

    Answers answers;
    run(file("adressen.txt"), kExportColumnsToTargets, answers);
    EXPECT_EQ(dataFields(storedNamed(stored(), "Abel")), dataFields(everyFieldAddress()));
}

TEST_F(Import, TrimmingTakesEnclosingCharactersAndKeepsLetters) {
    struct Case {
        const char* value;   // UTF-8, becomes CP437 in the file
        const char* stored;
    };
    const Case cases[] = {
        {"\"Müller\"", "Müller"},
        {"  Blank", " Blank"},        // one of two leading blanks stays
        {"Weiß", "Weiß"},             // ß (225) is a letter
        {"Rodríguez", "Rodríguez"},
        {"Peña", "Peña"},
        {"Montañá", "Montañá"},       // á (160) at the end
        {"Schütz Ä", "Schütz Ä"},     // 129..154 kept
        {"Kühn ü", "Kühn ü"},
        {"'Abel'", "'Abel'"},         // ' is 39: not an enclosing byte
        {"«Roth»", "Roth"},           // « » (174, 175) enclose
        {"\"\"", ""},
        {"\"", ""},
        {"#Nr", "#Nr"},               // 35 stays
    };
    std::string file = "Name;Vorname\n";
    for (std::size_t i = 0; i < std::size(cases); ++i) file += cp(cases[i].value) + ";" + std::to_string(i) + "\n";
    Answers answers;
    run(file, {{0, kName}, {1, kVorname}}, answers);
    std::map<std::string, std::string> byNumber;
    for (const AddressRecord& r : stored()) byNumber[r.vorname] = utf8(r.name);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(byNumber[std::to_string(i)], cases[i].stored) << cases[i].value;
}

// Every value stays at its field: an over-long one is cut there, quoted or
// not, and the line goes on at the next separator; a short line leaves the
// missing fields empty (not the header's names); a long line drops its
// extra values (no address is made of its tail). The last two ask.
TEST_F(Import, OverLongShortAndLongLinesKeepEveryValueAtItsField) {
    struct Case {
        std::string line;
        std::string stored;   // Name|Vorname|Ort|Strasse|Telefon1
        bool asks;
    };
    const std::string l45(45, 'L'), l39(39, 'L');
    const Case cases[] = {
        {l45 + "ABCDEFG;Fritz;Graz;Gasse", l39 + "|Fritz|Graz|Gasse|fest", false},
        {"\"" + l45 + "\";Gert;Graz;Gasse", l39 + "|Gert|Graz|Gasse|fest", false},
        {"Ende;Eva;Wien;" + std::string(50, 'S'), "Ende|Eva|Wien|" + std::string(39, 'S') + "|fest", false},
        {"Exakt;" + std::string(40, 'V') + ";Ulm;Weg", "Exakt|" + std::string(39, 'V') + "|Ulm|Weg|fest", false},
        {"Kurz;Carl;Bonn", "Kurz|Carl|Bonn||fest", true},
        {"Lang;Dora;Linz;Gasse;Extra;More", "Lang|Dora|Linz|Gasse|fest", true},
        {"Mehr;Max;Rom;Platz;" + l45 + ";" + l45 + ";More", "Mehr|Max|Rom|Platz|fest", true},
    };
    std::string file = "Name;Vorname;Ort;Strasse\n";
    int asking = 0;
    for (const Case& c : cases) {
        file += c.line + "\n";
        asking += c.asks ? 1 : 0;
    }
    Answers answers;
    // A fixed text for an assigned target is overridden by the field, even
    // when the line lacks it; one for a target without a field stays.
    const ImportCounts counts = run(file, {{0, kName}, {1, kVorname}, {2, kOrt}, {3, kStrasse}}, answers, false,
                                    {{kStrasse, "Definiert"}, {kTelefon1, "fest"}});
    EXPECT_EQ(answers.asked, asking);
    EXPECT_EQ(counts.taken, std::int64_t(std::size(cases)));
    std::vector<std::string> expected, stored;
    for (const Case& c : cases) expected.push_back(c.stored);
    for (const AddressRecord& r : this->stored())
        stored.push_back(utf8(r.name) + "|" + utf8(r.vorname) + "|" + utf8(r.ort) + "|" + utf8(r.strasse) + "|" +
                         utf8(r.telefon1));
    std::sort(expected.begin(), expected.end());
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, expected);
}

TEST_F(Import, YesEndsTheRunKeepingWhatWasAdded) {
    Answers answers({true});
    const ImportCounts counts = run("Name;Vorname\nA;B\nOnly\nC;D\n", {{0, kName}, {1, kVorname}}, answers);
    EXPECT_EQ(answers.asked, 1);
    EXPECT_EQ(counts.taken, 1);
    EXPECT_EQ(rows(kVorname, kVorname), (std::vector<std::string>{"A|B|B"}));
}

// A stop asked for between two lines ends the run there: the lines before
// are added and counted, the rest of the file is not read.
TEST_F(Import, AStopBetweenTwoLinesKeepsWhatWasAdded) {
    Answers answers;
    answers.stopAfter = 2;
    const ImportCounts counts = run("Name;Vorname\nA;B\nC;D\nE;F\n", {{0, kName}, {1, kVorname}}, answers);
    EXPECT_TRUE(counts.stopped);
    EXPECT_EQ(counts.taken, 2);
    EXPECT_EQ(rows(kVorname, kVorname), (std::vector<std::string>{"A|B|B", "C|D|D"}));
}

TEST_F(Import, CarriageReturnsAreIgnoredAndTheEndOfTheFileEndsTheLastLine) {
    struct Case {
        const char* file;
        int taken;
    };
    const Case cases[] = {
        {"Name;Vorname\r\nMei\rer;A\r\nLetzte;A", 2},
        {"Name;Vorname\nMeier;B\nLetzte;", 2},
        {"Name;Vorname\nMeier;C\r\n\r", 1},
        // A Ctrl+Z as the very last byte is the end of a DOS file.
        {"Name;Vorname\nMeier;D\n\x1A", 1},
        {"Name;Vorname\nMeier;E\x1A", 1},
        {"Name;Vorname\nMei\x1A" "er;F", 1},
    };
    for (const Case& c : cases) {
        Answers answers;
        EXPECT_EQ(run(c.file, {{0, kName}, {1, kVorname}}, answers).taken, c.taken) << testing::PrintToString(c.file);
        EXPECT_EQ(answers.asked, 0) << testing::PrintToString(c.file);
    }
    EXPECT_EQ(rows(kVorname, kVorname),
              (std::vector<std::string>{"Letzte||", "Letzte|A|A", "Mei\x1A" "er|F|F", "Meier|A|A", "Meier|B|B", "Meier|C|C",
                                        "Meier|D|D", "Meier|E|E"}));
}

TEST_F(Import, ASecondRunTakesNothingOver) {
    const std::string file = "Name;Vorname;Ort\nMeier;Hans;Ulm\nAbel;Anna;Bonn\n";
    Answers first, second;
    EXPECT_EQ(run(file, kNameVornameOrt, first).taken, 2);
    const ImportCounts again = run(file, kNameVornameOrt, second);
    EXPECT_EQ(again.taken, 0);
    EXPECT_EQ(again.notTaken, 2);
    EXPECT_EQ(stored().size(), 2u);
}

TEST_F(Import, FixedTextsFillEveryRecordUnlessAFieldIsAssigned) {
    Answers answers;
    run("Name;Vorname\nMeier;Hans\n", {{0, kName}, {1, kVorname}}, answers, false,
        {{kOrt, "Köln"}, {kMatchcode, "IMPORT"}, {kName, "wird ersetzt"}});
    for (const AddressRecord& r : stored()) {
        EXPECT_EQ(utf8(r.ort), "Köln");
        EXPECT_STREQ(r.matchcode, "IMPORT");
        EXPECT_NE(std::string(r.name), "wird ersetzt");
    }
}

// Without a Matchcode column a line gets the matchcode a user types, and
// each matchcode its one list record: the card can save the address again
// and lists the matchcode. A Matchcode column's value stays; where it is
// empty the line gets one as well.
TEST_F(Import, ALineWithoutAMatchcodeGetsOneWithItsListRecord) {
    Answers answers;
    run("Name;Vorname\nMüller;Thomas\nMüller;Eva\nÖzdemir;Ayla\n;Nurvorname\n", {{0, kName}, {1, kVorname}},
        answers, true);
    std::vector<std::string> matchcodes;
    for (const AddressRecord& r : stored()) matchcodes.push_back(utf8(r.name) + "=" + r.matchcode);
    EXPECT_EQ(matchcodes, (std::vector<std::string>{"=NURVORNAME", "Müller=MUELLER", "Müller=MUELLER",
                                                    "Özdemir=OEZDEMIR"}));
    EXPECT_EQ(listed(), (std::vector<std::string>{"MUELLER", "NURVORNAME", "OEZDEMIR"}));

    Answers again;
    run("Kurz;Name;Vorname\nKUNDE-7;Meier;Hans\n;Abel;Anna\nMUELLER;Mueller;Hans\n",
        {{0, kMatchcode}, {1, kName}, {2, kVorname}}, again);
    EXPECT_STREQ(storedNamed(stored(), "Meier").matchcode, "KUNDE-7");
    EXPECT_STREQ(storedNamed(stored(), "Abel").matchcode, "ABEL");
    EXPECT_EQ(listed(), (std::vector<std::string>{"ABEL", "KUNDE-7", "MUELLER", "NURVORNAME", "OEZDEMIR"}));
}

TEST_F(Import, TheRightmostOfSeveralFieldsForOneTargetWinsAndValuesAreCutToTheirField) {
    Answers answers;
    run("A;B;Plz;Tag\nerst;zweit;123456789;01.01.19999\n", {{0, kName}, {1, kName}, {2, kPlz}, {3, kGeburtstag}},
        answers);
    bool found = false;
    for (const AddressRecord& r : stored())
        if (std::string(r.name) == "zweit") {
            EXPECT_STREQ(r.plz, "12345678");
            EXPECT_STREQ(r.geburtstag, "01.01.1999");
            found = true;
        }
    EXPECT_TRUE(found);
}

TEST_F(Import, ASurnameThatReadsAsAListRecordIsNotTakenOver) {
    Answers answers;
    const ImportCounts counts = run("Name;Vorname\n?MUELLER;\nMeier;Hans\n", {{0, kName}, {1, kVorname}}, answers);
    EXPECT_EQ(counts.taken, 1);
    EXPECT_EQ(counts.notTaken, 1);
    for (const AddressRecord& r : stored()) EXPECT_NE(r.nameKey[0], '?');
}

TEST_F(Import, Utf8WithAByteOrderMarkUnderNachOem) {
    const std::string file = "\xEF\xBB\xBFName;Vorname;Ort\n\"Müller\";Jürgen;Weißenfels\nZoë;Łukasz;Ærø\n";
    EXPECT_EQ(names(file, true), (std::vector<std::string>{"Name", "Vorname", "Ort"}));
    Answers answers;
    EXPECT_EQ(run(file, kNameVornameOrt, answers, true).taken, 2);
    // Ł and ø are missing from CP437.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Müller|Jürgen|Weißenfels", "Zoë|?ukasz|Ær?"}));
}

TEST_F(Import, Utf8ValuesCountCharactersNotBytes) {
    // 39 ü are 78 bytes: one field, not two.
    std::string umlauts;
    for (int i = 0; i < 39; ++i) umlauts += "ü";
    Answers answers;
    run("Name;Vorname\n" + umlauts + ";Eva\n", {{0, kName}, {1, kVorname}}, answers, true);
    EXPECT_EQ(answers.asked, 0);
    bool found = false;
    for (const AddressRecord& r : stored())
        if (std::string(r.vorname) == "Eva") found = utf8(r.name) == umlauts;
    EXPECT_TRUE(found);
}

TEST_F(Import, Windows1252UnderNachOemAndRawBytesWithout) {
    // "Müller" and "Weiß" in Windows-1252 (not valid UTF-8).
    const std::string file = "Name;Ort\nM\xFCller;Wei\xDF\n";
    Answers answers;
    run(file, {{0, kName}, {1, kOrt}}, answers, true);
    EXPECT_EQ(rows(kOrt, kOrt), (std::vector<std::string>{"Müller|Weiß|Weiß"}));
}

TEST_F(Import, FieldNamesBeyondTheMapAreCountedButNotListed) {
    std::string line;
    for (int i = 0; i < 3000; ++i) line += "f" + std::to_string(i) + ";";
    line += "last\n";
    int count = 0;
    const std::vector<std::string> listed = names(line, false, &count);
    EXPECT_EQ(count, 3001);
    ASSERT_EQ(listed.size(), std::size_t(kImportMapSize));
    EXPECT_EQ(listed[255], "f255");
    // Positions 256 and beyond are never assigned.
    ImportFieldMap map;
    map.assign(256, kName);
    map.assign(-1, kName);
    map.assign(3, 17);
    EXPECT_FALSE(map.anyAssigned());
}

TEST_F(Import, EmptyBinaryAndUnendedFilesGiveNoNamesOrNoRecords) {
    EXPECT_TRUE(names("").empty());
    // The end of the file ends the last name as LF does.
    EXPECT_EQ(names("Name;Vorname"), (std::vector<std::string>{"Name", "Vorname"}));
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary += char((i * 37) & 0xFF);
    int count = 0;
    names(binary, false, &count);
    EXPECT_GT(count, 0);
    Answers answers;
    // Whatever the bytes, the run ends, every stored field is ended.
    run(binary, {{0, kName}, {1, kVorname}, {2, kAnrede}, {3, kTelefon1}}, answers);
    for (const AddressRecord& r : stored()) {
        EXPECT_NE(std::memchr(r.name, 0, sizeof r.name), nullptr);
        EXPECT_EQ(r.nameKey[40], '\0');
    }
}

TEST_F(Import, QuotedFieldsHoldSeparatorsQuotesAndLineBreaks) {
    struct Case {
        std::string field;    // as it stands in the file, UTF-8
        std::string stored;   // Name afterwards
    };
    const Case cases[] = {
        {"\"Kröger; Partner\"", "Kröger; Partner"},
        {"\"Sagt \"\"Hallo\"\"\"", "Sagt \"Hallo\""},
        {"\"Zeile 1\nZeile 2\"", "Zeile 1\nZeile 2"},
        {"\"Zeile 1\r\nZeile 3\"", "Zeile 1\nZeile 3"},
        {"\"  zwei Blanks \"", "  zwei Blanks "},   // a quoted value is not trimmed
        {"\"\"", ""},
        {"\"Ab\"el", "Abel"},                         // after the closing quote: appended
        {"Ab\"el", "Ab\"el"},                         // a quote inside an unquoted value
        // An over-long quoted value keeps what its field holds; the rest up
        // to the closing quote is dropped, and no field shifts.
        {"\"" + std::string(45, 'x') + ";y\"", std::string(39, 'x')},
    };
    std::string file = "Name;Nr\n";
    for (std::size_t i = 0; i < std::size(cases); ++i) file += cp(cases[i].field) + ";" + std::to_string(i) + "\n";
    Answers answers;
    EXPECT_EQ(run(file, {{0, kName}, {1, kTelefon1}}, answers).taken, std::int64_t(std::size(cases)));
    EXPECT_EQ(answers.asked, 0);
    std::map<std::string, std::string> byNumber;
    for (const AddressRecord& r : stored()) byNumber[r.telefon1] = utf8(r.name);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(byNumber[std::to_string(i)], cases[i].stored) << cases[i].field;
}

TEST_F(Import, AQuoteThatNothingClosesIsAnOrdinaryByte) {
    Answers answers;
    EXPECT_EQ(run("Name;Vorname\n\"Meier;Hans\nAbel;Anna\n", {{0, kName}, {1, kVorname}}, answers).taken, 2);
    EXPECT_EQ(answers.asked, 0);
    EXPECT_EQ(rows(kVorname, kVorname), (std::vector<std::string>{"Abel|Anna|Anna", "Meier|Hans|Hans"}));
}

TEST_F(Import, CommaAndTabFilesAreReadWithTheSeparatorOfTheirFirstLine) {
    struct Case {
        const char* file;
        char separator;
    };
    const Case cases[] = {
        {"Name,Vorname,Ort\nMeier,Hans,Ulm\n\"Kr\xC3\xB6ger, Partner\",Eva,\"Bonn; Beuel\"\n", ','},
        {"Name\tVorname\tOrt\nMeier\tHans\tUlm\n\"Kr\xC3\xB6ger\tPartner\"\tEva\tBonn; Beuel\n", '\t'},
        {"Name;Vorname;Ort\nMeier;Hans;Ulm\n\"Kr\xC3\xB6ger; Partner\";Eva;Bonn, Beuel\n", ';'},
    };
    for (const Case& c : cases) {
        write("in.txt", c.file);
        std::FILE* f = std::fopen(path("in.txt").c_str(), "r");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(detectSeparator(f), c.separator) << testing::PrintToString(c.file);
        EXPECT_EQ(std::ftell(f), 0);
        std::fclose(f);
    }
    // Into a fresh store each: the comma file, field by field.
    Answers answers;
    ImportSetup setup;
    write("in.txt", cases[0].file);
    std::FILE* f = std::fopen(path("in.txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    setup.separator = detectSeparator(f);
    const ImportEncoding encoding = chooseEncoding(f, true);
    {
        ImportReader reader(f, encoding, setup.separator);
        std::vector<std::string> fieldNames;
        readFieldNames(reader, fieldNames, setup.fieldCount);
        EXPECT_EQ(fieldNames, (std::vector<std::string>{"Name", "Vorname", "Ort"}));
    }
    std::rewind(f);
    for (const Mapping& m : kNameVornameOrt) setup.map.assign(m.position, m.target);
    EXPECT_EQ(runMappedImport(f, encoding, setup, {store, kNameIndex, &working}, answers).taken, 2);
    std::fclose(f);
    EXPECT_EQ(answers.asked, 0);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Kröger, Partner|Eva|Bonn; Beuel", "Meier|Hans|Ulm"}));
}

TEST(ImportSeparator, DetectionTable) {
    struct Case {
        const char* firstLines;
        char separator;
    };
    const Case cases[] = {
        {"Name;Vorname\n", ';'},
        {"Name,Vorname\n", ','},
        {"Name\tVorname\n", '\t'},
        {"Name\n", ';'},                                  // none: ';'
        {"", ';'},
        {"\"Name;Zusatz\",Vorname\n", ','},               // ';' only inside quotes
        {"\"a,b\";\"c,d\";e\n", ';'},
        {"\"Name\nmit Umbruch,\";Vorname\nx,y,z,w\n", ';'},   // the first line runs on in quotes
        {"Name,Vorname;Ort;Plz\n", ';'},                  // the most frequent
        {"a;b,c\n", ';'},                                 // ties: ';' before ',' before Tab
        {"a,b\tc\n", ','},
        {"Name\n,,,,\n", ';'},                            // only the first line counts
        {"\"offen;\n", ';'},
        {"\"offen,\n", ';'},
        {"\r\n,\n", ';'},
        {"x\r,\ry\n", ','},
        {"\xEF\xBB\xBF\"Name;Zusatz\",Vorname\n", ','},   // behind a byte order mark
    };
    testing_support::TempDir dir;
    for (const Case& c : cases) {
        const std::string p = dir / "sep.txt";
        testing_support::writeText(p, c.firstLines);
        std::FILE* f = std::fopen(p.c_str(), "r");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(detectSeparator(f), c.separator) << testing::PrintToString(c.firstLines);
        std::fclose(f);
    }
    EXPECT_STREQ(separatorName(';'), ";");
    EXPECT_STREQ(separatorName(','), ",");
    EXPECT_STREQ(separatorName('\t'), "Tab");
}

TEST(ImportMap, LoescheFreesOnlyTheFirstAssignmentOfTheTarget) {
    ImportFieldMap map;
    map.assign(2, kName);
    map.assign(5, kName);
    map.unassignFirst(kName, 6);
    EXPECT_EQ(map.at(2), kNotAssigned);
    EXPECT_EQ(map.at(5), kName);
    map.unassignFirst(kName, 5);   // 5 lies at the field count: not looked at
    EXPECT_EQ(map.at(5), kName);
}

}  // namespace
