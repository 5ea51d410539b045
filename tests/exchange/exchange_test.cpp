// The address exchange without a store: vCard folding and escaping, the
// text conversion, the search matcher, birthdays, the label meanings, the
// vCard and CSV readers on hand-made files as a phone, a web mail program and
// a desktop mail program write them, and round trips of random addresses.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "book/address.h"
#include "exchange/birthdays.h"
#include "exchange/csv_exchange.h"
#include "exchange/exchange_text.h"
#include "exchange/field_roles.h"
#include "exchange/search_match.h"
#include "exchange/vcard.h"
#include "tests/support/random_address.h"
#include "book/settings.h"
#include "text/cp437.h"

using namespace exchange;

namespace {

std::u32string u32(std::string_view utf8) { return decodeBytes(utf8, Charset::Utf8); }

TEST(VcardFolding, LinesStayWithin75OctetsAndSequencesWhole) {
    // ASCII up to the edge, then "ä" (2 octets), "€" (3) and "😀" (4) across it.
    for (const char* piece : {"a", "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
        for (std::size_t n = 60; n < 160; ++n) {
            std::string text(n, 'x');
            for (int k = 0; k < 30; ++k) text += piece;
            std::string out;
            appendFolded(text, out);
            ASSERT_EQ(out.substr(out.size() - 2), "\r\n");
            std::string unfolded;
            std::size_t start = 0;
            bool first = true;
            while (start < out.size()) {
                const std::size_t end = out.find("\r\n", start);
                const std::string physical = out.substr(start, end - start);
                EXPECT_LE(physical.size(), kVcardLineOctets) << n << piece;
                if (!first) {
                    ASSERT_EQ(physical[0], ' ');
                    ASSERT_NE(static_cast<unsigned char>(physical[1]) & 0xC0, 0x80) << "split sequence";
                }
                unfolded += first ? physical : physical.substr(1);
                first = false;
                start = end + 2;
            }
            EXPECT_EQ(unfolded, text);
        }
    }
    std::string exact;
    appendFolded(std::string(75, 'y'), exact);
    EXPECT_EQ(exact, std::string(75, 'y') + "\r\n");
    std::string over;
    appendFolded(std::string(76, 'y'), over);
    EXPECT_EQ(over, std::string(75, 'y') + "\r\n y\r\n");
}

TEST(VcardText, EscapesCommaSemicolonBackslashAndBreaks) {
    EXPECT_EQ(escapeText(U"a,b;c\\d\ne"), "a\\,b\\;c\\\\d\\ne");
}

TEST(ExchangeText, MissingCharactersBecomeTheirLetterWithoutAccent) {
    struct Case { const char* utf8; const char* cp437; int replaced; };
    const Case cases[] = {
        {"Müller", "M\x81ller", 0}, {"Łódź", "L\xA2" "dz", 2}, {"Œuvre", "OEuvre", 1},
        {"Ørsted", "Orsted", 1}, {"„Zitat“", "\"Zitat\"", 2}, {"日本", "??", 2}, {"Ärger", "\x8Erger", 0},
    };
    for (const Case& c : cases) {
        std::int64_t replaced = 0;
        EXPECT_EQ(fromExchangeText(u32(c.utf8), replaced), c.cp437) << c.utf8;
        EXPECT_EQ(replaced, c.replaced) << c.utf8;
    }
}

TEST(ExchangeText, EveryByteComesBackThroughGlyphsAndThroughText) {
    for (int b = 1; b < 256; ++b) {
        const std::string one(1, char(b));
        for (bool glyphs : {true, false}) {
            std::int64_t replaced = 0;
            EXPECT_EQ(fromExchangeText(toExchangeText(one, glyphs), replaced), one) << b << glyphs;
            EXPECT_EQ(replaced, 0);
        }
        const char32_t g = toExchangeText(one, true)[0];
        if (b != '\t') {
            EXPECT_FALSE(g < 0x20 || g == 0x7F) << b;
        }
    }
}

TEST(Search, FoldsCaseAccentsUmlautsAndSharpS) {
    struct Case { const char* needle; const char* text; bool hit; };
    const Case cases[] = {
        {"müller", "M\x81ller", true},   {"mueller", "M\x81ller", true}, {"muller", "M\x81ller", true},
        {"Müller", "Mueller", true},      {"Müller", "Muller", true},     {"MÜLLER", "m\x81ller", true},
        {"strasse", "Stra\xE1" "e", true}, {"straße", "Strasse", true},  {"ss", "\xE1", true},
        {"hamburg", "22085 Hamburg", true}, {"0171", "Handy 0171 234", true},
        {"rene", "Ren\x82", true},       {"René", "Rene", true},         {"Renè", "REN\x90", true},
        {"el", "Michael", true},         {"ael", "Micha\x84l", true},     {"ä", "xax", true},
        {"ae", "xax", false},            {"mueller", "Muller", false},   {"Hamburg", "Hambur", false},
        {"ab", "a b", false},            {"Łódź", "Lodz", true},         {"Ärger", "aerger", true},
        {"oel", "\x94l", true},          {"ö", "Oel", true},             {"uu", "\x81", false},
    };
    for (const Case& c : cases) {
        SearchPattern p;
        ASSERT_EQ(p.set(u32(c.needle)), SearchPattern::Setup::Ready) << c.needle;
        EXPECT_EQ(p.matches(std::string_view(c.text)), c.hit) << c.needle << " in " << c.text;
    }
    SearchPattern p;
    EXPECT_EQ(p.set(U""), SearchPattern::Setup::Empty);
    EXPECT_EQ(p.set(std::u32string(65, U'a')), SearchPattern::Setup::TooLong);
    EXPECT_EQ(p.set(std::u32string(64, U'a')), SearchPattern::Setup::Ready);
}

TEST(Search, EveryFieldAndTheNoteButNeverAcrossFields) {
    AddressRecord r{};
    std::strcpy(r.name, "Meier");
    std::strcpy(r.ort, "Hamburg");
    std::strcpy(r.kontonummer, "4711");
    std::strcpy(r.notiz, "Kennt\r\nden Hafen");
    std::strcpy(r.picturePath, "bilder/zebra.pcx");
    std::strcpy(r.strasse, "Gro\xE1" "e Bucht 5");
    std::strcpy(r.vorname, "J\x81rgen");
    std::strcpy(r.telefon2, "0171 55");
    buildNameKey(r);
    struct Case { const char* needle; bool hit; };
    // Letters found only inside ß, ü and the like pass the first test too.
    for (const Case& c : {Case{"hamburg", true}, Case{"4711", true}, Case{"hafen", true}, Case{"meierhamburg", false},
                          Case{"zebra", false}, Case{"Meier    ", false}, Case{"grosse", true}, Case{"ss", true},
                          Case{"juergen", true}, Case{"jurgen", true}, Case{"0171", true}, Case{"bucht 5", true},
                          Case{"qu", false}, Case{"0172", false}}) {
        SearchPattern p;
        ASSERT_EQ(p.set(u32(c.needle)), SearchPattern::Setup::Ready);
        EXPECT_EQ(p.matches(r), c.hit) << c.needle;
    }
}

CalendarDate date(const char* text) {
    CalendarDate d{};
    EXPECT_GE(parseDate(d, text), 0) << text;
    return d;
}

TEST(Birthdays, WindowFromTodayWithLeapDaysAndAges) {
    struct Case { const char* today; const char* birthday; int days; bool hit; int toGo; int age; const char* on; };
    const Case cases[] = {
        {"15.06.2024", "15.06.1990", 14, true, 0, 34, "15.06.2024"},
        {"15.06.2024", "29.06.1990", 14, true, 14, 34, "29.06.2024"},
        {"15.06.2024", "30.06.1990", 14, false, 0, 0, ""},
        {"15.06.2024", "14.06.1990", 14, false, 0, 0, ""},
        {"15.06.2024", "14.06.1990", 365, true, 364, 35, "14.06.2025"},
        {"25.12.2024", "02.01.1980", 14, true, 8, 45, "02.01.2025"},
        {"20.02.2025", "29.02.2000", 14, true, 8, 25, "28.02.2025"},
        {"20.02.2024", "29.02.2000", 14, true, 9, 24, "29.02.2024"},
        {"28.02.2025", "29.02.2000", 0, true, 0, 25, "28.02.2025"},
        {"15.04.2024", "31.04.1990", 30, true, 16, 34, "01.05.2024"},   // 31.04. is 01.05.
        {"15.06.2024", "16.06.2024", 14, false, 0, 0, ""},             // not yet one year old
        {"15.06.2024", "15.06.2023", 14, true, 0, 1, "15.06.2024"},
        {"15.06.2024", "1.6.1990", 14, false, 0, 0, ""},               // no date of the card
        {"15.06.2024", "", 14, false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        Birthday b{};
        const bool hit = nextBirthday(c.birthday, date(c.today), c.days, b);
        EXPECT_EQ(hit, c.hit) << c.today << " " << c.birthday;
        if (!hit || !c.hit) continue;
        EXPECT_EQ(b.daysToGo, c.toGo) << c.birthday;
        EXPECT_EQ(b.age, c.age) << c.birthday;
        EXPECT_STREQ(b.on.text, c.on) << c.birthday;
    }
}

TEST(Birthdays, SoonestFirstThenByName) {
    BirthdayList list(date("15.06.2024"), 14);
    const auto add = [&](const char* name, const char* birthday) {
        AddressRecord r{};
        std::strcpy(r.name, name);
        std::strcpy(r.geburtstag, birthday);
        buildNameKey(r);
        list.add(r);
    };
    add("Zander", "16.06.1980");
    add("Adler", "20.06.1970");
    add("Bauer", "16.06.1990");
    add("Kein", "");
    const std::vector<BirthdayEntry> sorted = list.sorted();
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_STREQ(sorted[0].record.name, "Bauer");
    EXPECT_STREQ(sorted[1].record.name, "Zander");
    EXPECT_STREQ(sorted[2].record.name, "Adler");
}

TEST(FieldRoles, LabelsTellTheMeaning) {
    struct Case { const char* label; Role role; Place place; };
    const Case cases[] = {
        {"Telefon1", Role::Phone, Place::Any}, {"Telefax", Role::Fax, Place::Any}, {"BTX", Role::Other, Place::Any},
        {"E-Mail", Role::Email, Place::Any},   {"Handy", Role::Cell, Place::Any},  {"Mobil", Role::Cell, Place::Any},
        {"Beruf", Role::Title, Place::Any},    {"Abteilung", Role::Department, Place::Any},
        {"Titel", Role::Title, Place::Any},    {"Tel. privat", Role::Phone, Place::Home},
        {"Telefon B\x81ro", Role::Phone, Place::Work}, {"Homepage", Role::Url, Place::Any},
        {"Firma", Role::Company, Place::Any},  {"Bankname", Role::Other, Place::Any},
    };
    for (const Case& c : cases) {
        const FieldRole r = roleOfLabel(c.label);
        EXPECT_EQ(int(r.role), int(c.role)) << c.label;
        EXPECT_EQ(int(r.place), int(c.place)) << c.label;
    }
}

// ---- vCard out and in -------------------------------------------------------

struct Collect final : EntrySink {
    std::vector<AddressRecord> records;
    std::vector<std::string> refused;
    ImportTally tally;
    void entry(EntryBuilder& b) override {
        AddressRecord r{};
        std::string why;
        if (b.finish(r, why)) records.push_back(r);
        else refused.push_back(std::to_string(b.line()) + ": " + why);
        tally.intoNote += b.tally().intoNote;
        tally.cut += b.tally().cut;
        tally.leftOut += b.tally().leftOut;
        tally.replaced += b.tally().replaced;
    }
};

SettingsBlock defaults() {
    SettingsBlock s{};
    setDefaultSettings(s);
    return s;
}

Collect readVcards(const std::string& file, const SettingsBlock& settings) {
    Collect c;
    VcardReader(settings).read(file, c);
    return c;
}

// 10,000 random addresses written one after the other behind `file` with
// write(record, file), read back with read(file): every field comes back,
// nothing goes into the note, no character is replaced.
template <class Write, class Read>
void expectRandomRoundTrip(std::uint32_t seed, std::string file, Write&& write, Read&& read) {
    std::mt19937 rng(seed);
    std::vector<AddressRecord> written;
    for (int i = 0; i < 10000; ++i) {
        written.push_back(testing_support::randomAddress(rng));
        write(written.back(), file);
    }
    const Collect back = read(file);
    ASSERT_TRUE(back.refused.empty()) << back.refused[0];
    ASSERT_EQ(back.records.size(), written.size());
    EXPECT_EQ(back.tally.intoNote, 0);
    EXPECT_EQ(back.tally.replaced, 0);
    for (std::size_t i = 0; i < written.size(); ++i) {
        for (int f = 0; f < kExchangeFieldCount; ++f)
            ASSERT_EQ(fieldText(back.records[i], f), fieldText(written[i], f)) << i << " field " << f;
        ASSERT_EQ(std::memcmp(back.records[i].nameKey, written[i].nameKey, 41), 0);
    }
}

TEST(VcardRoundTrip, RandomAddressesComeBackByteForByte) {
    SettingsBlock settings = defaults();
    setFieldLabel(settings, 9, "E-Mail");
    setFieldLabel(settings, 8, "Handy");
    setFieldLabel(settings, 13, "Firma");
    const VcardContext context(settings, "/home/anna/adressen");
    expectRandomRoundTrip(
        4711, "", [&](const AddressRecord& r, std::string& file) { appendVcard(r, context, file); },
        [&](const std::string& file) { return readVcards(file, settings); });
}

}  // namespace

namespace {

std::string field(const AddressRecord& r, int f) { return std::string(fieldText(r, f)); }

TEST(VcardReader, APhonesVersion21WithQuotedPrintableAndCharsets) {
    // As a phone writes it: 2.1, bare types, quoted-printable with soft line
    // breaks, Latin-1 and UTF-8 values, a third number and a second address.
    const std::string file =
        "BEGIN:VCARD\r\n"
        "VERSION:2.1\r\n"
        "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FCrgen;;;\r\n"
        "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=BCrgen M=C3=BCller\r\n"
        "TEL;CELL:0171 1234567\r\n"
        "TEL;HOME;VOICE:040 123456\r\n"
        "TEL;WORK;VOICE:040 999\r\n"
        "TEL;WORK;FAX:040 998\r\n"
        "ADR;HOME;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;Gro=C3=9Fe Stra=C3=9Fe 5;Hamburg;;22085;Deutsch=\r\n"
        "land\r\n"
        "NOTE;ENCODING=QUOTED-PRINTABLE:Erste Zeile=0D=0AZweite Zeile\r\n"
        "BDAY:1975-03-09\r\n"
        "END:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Zweite;Karte\r\nEND:VCARD\r\n";
    const Collect c = readVcards(file, defaults());
    ASSERT_EQ(c.records.size(), 2u);
    const AddressRecord& r = c.records[0];
    EXPECT_EQ(field(r, kFieldName), "M\x81ller");
    EXPECT_EQ(field(r, kFieldVorname), "J\x81rgen");
    EXPECT_EQ(field(r, kFieldStrasse), "Gro\xE1" "e Stra\xE1" "e 5");
    EXPECT_EQ(field(r, kFieldOrt), "Hamburg");
    EXPECT_EQ(field(r, kFieldPlz), "22085");
    EXPECT_EQ(field(r, kFieldGeburtstag), "09.03.1975");
    EXPECT_EQ(field(r, kFieldTelefon1), "0171 1234567");   // a mobile number in the first phone field
    EXPECT_EQ(field(r, kFieldTelefon1 + 1), "040 123456");
    EXPECT_EQ(field(r, kFieldTelefon1 + 3), "040 998");     // Telefax
    EXPECT_EQ(field(r, kFieldNotiz),
              "Erste Zeile\r\nZweite Zeile\r\nTelefon dienstlich: 040 999\r\nLand: Deutschland");
    EXPECT_EQ(std::string(r.nameKey, 40), "M\x81ller              J\x81rgen              ");
    EXPECT_EQ(c.tally.intoNote, 2);
    EXPECT_EQ(field(c.records[1], kFieldName), "Zweite");
}

TEST(VcardReader, AWebMailProgramsVersion30) {
    // As a web mail program writes it: 3.0, TYPE lists, folded lines,
    // escaped commas, two e-mails, a URL and an organisation.
    const std::string file =
        "BEGIN:VCARD\nVERSION:3.0\n"
        "FN:Anna de Vries\n"
        "N:de Vries;Anna;;Dr.;\n"
        "EMAIL;TYPE=INTERNET,HOME:anna@example.org\n"
        "EMAIL;TYPE=INTERNET,WORK:a.devries@firma.example\n"
        "TEL;TYPE=CELL:+49 171 5550100\n"
        "item1.URL:https://example.org/anna\n"
        "ORG:Beispiel GmbH;Vertrieb\n"
        "TITLE:Leiterin\\, Vertrieb\n"
        "NOTE:Kennt uns seit 1999\\, sehr nett.\\nRuft gern an\n"
        " :-)\n"
        "BDAY:--0412\n"
        "END:VCARD\n";
    SettingsBlock s = defaults();
    setFieldLabel(s, 9, "E-Mail");
    setFieldLabel(s, 8, "Handy");
    const Collect c = readVcards(file, s);
    ASSERT_EQ(c.records.size(), 1u);
    const AddressRecord& r = c.records[0];
    EXPECT_EQ(field(r, kFieldName), "de Vries");
    EXPECT_EQ(field(r, kFieldVorname), "Anna");
    EXPECT_EQ(field(r, kFieldAnrede), "Dr.");
    EXPECT_EQ(field(r, kFieldTelefon1 + 2), "anna@example.org");
    EXPECT_EQ(field(r, kFieldTelefon1 + 1), "+49 171 5550100");
    EXPECT_EQ(field(r, kFieldTelefon1 + 4), "Leiterin, Vertrieb");   // Beruf
    EXPECT_EQ(field(r, kFieldTelefon1 + 5), "Vertrieb");              // Abteilung
    EXPECT_EQ(field(r, kFieldNotiz),
              "Kennt uns seit 1999, sehr nett.\r\nRuft gern an:-)\r\nE-Mail: a.devries@firma.example\r\n"
              "Web: https://example.org/anna\r\nFirma: Beispiel GmbH\r\nGeburtstag: --0412");
}

TEST(VcardReader, ADesktopProgramsVersion40AndMalformedCardsRefusedWhole) {
    const std::string file =
        "\xEF\xBB\xBF"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ole Øster\r\nN:Øster;Ole;;;\r\n"
        "TEL;VALUE=uri;TYPE=\"voice,work\":tel:+45-1234\r\nTEL;TYPE=home:+45-9999\r\n"
        "PHOTO:data:image/png;base64,iVBORw0KGgo=\r\n"
        "ADR;TYPE=work:;;Vej 1;Århus;;8000;Danmark\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Kaputt;Karl\r\nDas ist keine Zeile\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Ohne;Ende\r\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Firma;;;;\r\nKIND:org\r\nEND:VCARD\r\n";
    SettingsBlock s = defaults();
    setFieldLabel(s, 7, "Tel. privat");
    setFieldLabel(s, 8, "Tel. dienstlich");
    const Collect c = readVcards(file, s);
    ASSERT_EQ(c.records.size(), 2u);
    EXPECT_EQ(field(c.records[0], kFieldName), "Oster");
    EXPECT_EQ(field(c.records[0], kFieldOrt), "\x8F" "rhus");
    // Each number finds the phone field whose label names its place.
    EXPECT_EQ(field(c.records[0], kFieldTelefon1), "+45-9999");
    EXPECT_EQ(field(c.records[0], kFieldTelefon1 + 1), "+45-1234");
    EXPECT_EQ(c.tally.replaced, 1);   // Ø; FN is not taken when N is there
    EXPECT_EQ(c.tally.leftOut, 1);   // the embedded picture
    EXPECT_EQ(c.tally.cut, 0);
    ASSERT_EQ(c.refused.size(), 3u);
    EXPECT_EQ(c.refused[0], "10: Zeile 13 ist keine vCard-Zeile");
    EXPECT_EQ(c.refused[1], "15: leerer Eintrag");
    EXPECT_EQ(c.refused[2], "18: END:VCARD fehlt");
    EXPECT_EQ(field(c.records[1], kFieldName), "Firma");
}

}  // namespace


namespace {

Collect readCsvText(const std::string& file, const SettingsBlock& settings) {
    Collect c;
    CsvReader(settings).read(file, c);
    return c;
}

TEST(CsvRoundTrip, RandomAddressesComeBackByteForByteWithEitherSeparator) {
    SettingsBlock settings = defaults();
    setFieldLabel(settings, 9, "E-Mail");
    for (char separator : {',', ';'})
        expectRandomRoundTrip(
            1990, csvHeader(settings, separator),
            [&](const AddressRecord& r, std::string& file) { appendCsvLine(r, separator, file); },
            [&](const std::string& file) { return readCsvText(file, settings); });
}

TEST(CsvOut, HeaderOfCurrentLabelsAndQuotingWhereNeeded) {
    SettingsBlock settings = defaults();
    setFieldLabel(settings, 9, "E-Mail");
    EXPECT_EQ(csvHeader(settings, ','),
              "Matchcode,Anrede,Name,Vorname,Geburtstag,Strasse,Plz,Ort,Telefon1,Telefon2,E-Mail,Telefax,Beruf,"
              "Abteilung,Bankname,Bankleitzahl,Kontonummer,Notiz,Bild\r\n");
    AddressRecord r{};
    std::strcpy(r.name, "M\x81ller, Hans \"Hansi\"");
    std::strcpy(r.ort, "K\x94ln;Porz");
    std::strcpy(r.notiz, "a\r\nb");
    std::string line;
    appendCsvLine(r, ',', line);
    EXPECT_EQ(line, ",,\"Müller, Hans \"\"Hansi\"\"\",,,,,Köln;Porz,,,,,,,,,,\"a\r\nb\",\r\n");
    line.clear();
    appendCsvLine(r, ';', line);
    EXPECT_EQ(line, ";;\"Müller, Hans \"\"Hansi\"\"\";;;;;\"Köln;Porz\";;;;;;;;;;\"a\r\nb\";\r\n");
}

TEST(CsvIn, AWebMailProgramsNumberedColumns) {
    // As a web mail program writes it: English names, numbered e-mail,
    // phone and address columns with their types, UTF-8 without a mark.
    const std::string file =
        "Name,Given Name,Family Name,Birthday,Notes,E-mail 1 - Type,E-mail 1 - Value,E-mail 2 - Type,"
        "E-mail 2 - Value,Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - Value,Address 1 - Type,"
        "Address 1 - Street,Address 1 - City,Address 1 - Postal Code,Address 1 - Country,Organization 1 - Name\n"
        "Jörg Weiß,Jörg,Weiß,1980-02-29,\"Zeile 1\nZeile 2\",* Home,joerg@example.org,Work,jw@firma.example,"
        "Mobile,0171 2223334,Work Fax,089 1234,Home,Lindenweg 3,München,80331,Deutschland,Firma AG\n";
    SettingsBlock s = defaults();
    setFieldLabel(s, 9, "E-Mail");
    const Collect c = readCsvText(file, s);
    ASSERT_EQ(c.records.size(), 1u) << (c.refused.empty() ? "" : c.refused[0]);
    const AddressRecord& r = c.records[0];
    EXPECT_EQ(field(r, kFieldName), "Wei\xE1");
    EXPECT_EQ(field(r, kFieldVorname), "J\x94rg");
    EXPECT_EQ(field(r, kFieldGeburtstag), "29.02.1980");
    EXPECT_EQ(field(r, kFieldTelefon1), "0171 2223334");
    EXPECT_EQ(field(r, kFieldTelefon1 + 2), "joerg@example.org");
    EXPECT_EQ(field(r, kFieldTelefon1 + 3), "089 1234");
    EXPECT_EQ(field(r, kFieldStrasse), "Lindenweg 3");
    EXPECT_EQ(field(r, kFieldOrt), "M\x81nchen");
    EXPECT_EQ(field(r, kFieldPlz), "80331");
    EXPECT_EQ(field(r, kFieldNotiz),
              "Zeile 1\r\nZeile 2\r\nE-mail 2 - Value: jw@firma.example\r\nAddress 1 - Country: Deutschland\r\n"
              "Organization 1 - Name: Firma AG");
}

TEST(CsvIn, ADesktopMailProgramsGermanColumnsInWindows1252) {
    // As a desktop mail program writes it in German: semicolons,
    // Windows-1252, a birthday in three columns, a line with a field too few.
    const std::string file =
        "Vorname;Nachname;Anzeigename;Prim\xE4re E-Mail-Adresse;Tel. dienstlich;Tel. privat;Fax-Nummer;"
        "Mobil-Tel.-Nr.;Privat: Adresse;Privat: Ort;Privat: PLZ;Geburtsjahr;Geburtsmonat;Geburtstag;Notizen\r\n"
        "Bj\xF6rn;K\xFChn;Bj\xF6rn K\xFChn;bk@example.de;030 111;030 222;030 333;0160 444;Hauptstra\xDF" "e 1;"
        "Berlin;10115;1971;7;4;\"Mag \x84Tee\x93\"\r\n"
        "Zu;Wenig;Felder\r\n";
    const Collect c = readCsvText(file, defaults());
    ASSERT_EQ(c.records.size(), 1u);
    const AddressRecord& r = c.records[0];
    EXPECT_EQ(field(r, kFieldName), "K\x81hn");
    EXPECT_EQ(field(r, kFieldGeburtstag), "04.07.1971");
    EXPECT_EQ(field(r, kFieldStrasse), "Hauptstra\xE1" "e 1");
    EXPECT_EQ(field(r, kFieldTelefon1), "030 111");
    EXPECT_EQ(field(r, kFieldTelefon1 + 1), "030 222");
    EXPECT_EQ(field(r, kFieldTelefon1 + 3), "030 333");
    EXPECT_EQ(field(r, kFieldNotiz),
              "Mag \"Tee\"\r\nPrim\x84re E-Mail-Adresse: bk@example.de\r\nMobil-Tel.-Nr.: 0160 444");
    EXPECT_EQ(c.tally.replaced, 2);
    ASSERT_EQ(c.refused.size(), 1u);
    EXPECT_EQ(c.refused[0], "3: 3 statt 15 Felder");
}

}  // namespace
