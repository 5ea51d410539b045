// The vCard and CSV readers judged by hand-written expectations: card and
// CSV lines written from RFC 6350, RFC 2426 and RFC 4180 with the field
// each must fill; broken entries in the middle of files, each refused alone
// with its line; the line reader at chunk edges and the entry limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book/address.h"
#include "book/settings.h"
#include "exchange/csv_exchange.h"
#include "exchange/field_roles.h"
#include "exchange/import_source.h"
#include "exchange/vcard.h"

using namespace exchange;

namespace {

struct Collect final : EntrySink {
    std::vector<AddressRecord> records;
    std::vector<std::string> refused;   // "line: reason"
    void entry(EntryBuilder& b) override {
        AddressRecord r{};
        std::string why;
        if (b.finish(r, why)) records.push_back(r);
        else refused.push_back(std::to_string(b.line()) + ": " + why);
    }
};

SettingsBlock defaults() {
    SettingsBlock s{};
    setDefaultSettings(s);
    return s;
}

Collect vcards(const std::string& file, const SettingsBlock& settings = defaults()) {
    Collect c;
    VcardReader(settings).read(file, c);
    return c;
}

Collect csv(const std::string& file, const SettingsBlock& settings = defaults()) {
    Collect c;
    CsvReader(settings).read(file, c);
    return c;
}

std::string field(const AddressRecord& r, int f) { return std::string(fieldText(r, f)); }

std::string names(const Collect& c) {
    std::string out;
    for (const AddressRecord& r : c.records) out += field(r, kFieldName) + ",";
    return out;
}

std::string card(const std::string& lines) { return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + lines + "END:VCARD\r\n"; }

// ---- a broken entry is refused alone --------------------------------------

TEST(BrokenEntries, EachBrokenCardIsRefusedAloneWithItsLineAndTheCardsAfterItAreRead) {
    const std::string file = card("N:Eins;E\r\n") +                                  // lines 1-4
                             card("N:Fremd;F\r\nBEGIN:FOO\r\nX:1\r\n") +              // 5-10: BEGIN:FOO never ends
                             card("N:Zwei;Z\r\n") +                                   // 11-14
                             "BEGIN:VCARD\r\nN:Offen;O\r\n" +                         // 15-16: no END:VCARD
                             card("N:Drei;D\r\nkeine Zeile\r\n") +                    // 17-21
                             card("N:Vier;V\r\n");                                    // 22-25
    const Collect c = vcards(file);
    EXPECT_EQ(names(c), "Eins,Zwei,Vier,");
    EXPECT_EQ(c.refused, (std::vector<std::string>{"5: Zeile 8: eingebettete vCard", "15: END:VCARD fehlt",
                                                   "17: Zeile 20 ist keine vCard-Zeile"}));
}

TEST(BrokenEntries, AnUnclosedQuoteEndsAtItsLineAndTheLinesAfterItAreRead) {
    // Line 2-3 hold a quoted line break (one record), line 4 a quote that
    // nothing closes: refused as line 4, and lines 5 and 6 are records.
    const std::string file = "Nachname;Vorname;Notizen\r\n"
                             "Eins;E;\"Zeile 1\r\nZeile 2\"\r\n"
                             "Kaputt;K;\"nie zu\r\n"
                             "Zwei;Z;x\r\n"
                             "Drei;D;y\r\n";
    const Collect c = csv(file);
    EXPECT_EQ(names(c), "Eins,Zwei,Drei,");
    ASSERT_EQ(c.refused.size(), 1u);
    // CP437, as every text inside the program: the terminal shows it right.
    EXPECT_EQ(c.refused[0], "4: Anf\x81hrungszeichen nicht geschlossen");
    ASSERT_FALSE(c.records.empty());
    EXPECT_EQ(field(c.records[0], kFieldNotiz), "Zeile 1\r\nZeile 2");

    // The same in a file with only LF and only CR.
    for (const char* end : {"\n", "\r"}) {
        std::string other = file;
        for (std::size_t at = 0; (at = other.find("\r\n", at)) != std::string::npos;) other.replace(at, 2, end);
        const Collect d = csv(other);
        EXPECT_EQ(names(d), "Eins,Zwei,Drei,") << int(end[0]);
        EXPECT_EQ(d.refused, c.refused) << int(end[0]);
    }
    // A quote that another one far below closes: the record between does
    // not have the header's fields, so the first quote counts as unclosed.
    const Collect e = csv("Nachname;Vorname;Notizen\nKaputt;K;\"offen\nZwei;Z;x\n\"Streu;S;T\nDrei;D;y\nLetzte;\"offen");
    EXPECT_EQ(names(e), "Zwei,Drei,");
    EXPECT_EQ(e.refused, (std::vector<std::string>{"2: Anf\x81hrungszeichen nicht geschlossen",
                                                   "4: Anf\x81hrungszeichen nicht geschlossen",
                                                   "6: Anf\x81hrungszeichen nicht geschlossen"}));
}

TEST(BrokenEntries, AnEntryOverTheLimitIsRefusedAndEmbeddedPicturesCountNothing) {
    const std::string big(kEntryBytes, 'x');
    // A picture far over the limit, folded as RFC 6350 folds it: left out, the card taken.
    std::string picture = "PHOTO;ENCODING=b;TYPE=JPEG:";
    for (std::size_t i = 0; i < 3 * kEntryBytes; i += 74) picture += std::string(74, 'A') + "\r\n ";
    picture += "AA\r\n";
    std::string notes;   // two notes of half the limit and a bit more
    for (int i = 0; i < 2; ++i) notes += "NOTE:" + std::string(kEntryBytes / 2, 'n') + "\r\n";
    const Collect c = vcards(card("N:Lang;L\r\nNOTE:" + big + "\r\n") + card("N:Zwei;Z\r\n" + notes) +
                             card("N:Bild;B\r\n" + picture) + card("N:Danach;D\r\n"));
    EXPECT_EQ(names(c), "Bild,Danach,");
    EXPECT_EQ(c.refused, (std::vector<std::string>{"1: Eintrag l\x84nger als 1 MiB", "6: Eintrag l\x84nger als 1 MiB"}));

    const Collect d = csv("Nachname;Vorname\nLang;" + big + "\nKurz;K\n");
    EXPECT_EQ(names(d), "Kurz,");
    EXPECT_EQ(d.refused, (std::vector<std::string>{"2: Eintrag l\x84nger als 1 MiB"}));
}

// ---- the line reader ----------------------------------------------------------

// A source that hands out one byte at a time: every line end falls on a
// chunk's edge somewhere.
struct ByteByByte final : ByteSource {
    explicit ByteByByte(std::string_view b) : bytes(b) {}
    std::size_t read(char* into, std::size_t room) override {
        if (bytes.empty() || room == 0) return 0;
        *into = bytes[0];
        bytes.remove_prefix(1);
        return 1;
    }
    std::string_view bytes;
};

TEST(LineReader, CrLfLfAndCrEndLinesAlsoAcrossChunksAndTheLastNeedsNone) {
    const std::string text = "a\r\nb\nc\rd\r\r\ne";
    for (bool bytewise : {false, true}) {
        MemorySource memory(text);
        ByteByByte single(text);
        LineReader lines(bytewise ? static_cast<ByteSource&>(single) : memory);
        std::vector<std::string> got;
        for (PhysicalLine l; lines.next(l);) got.push_back(std::to_string(l.number) + l.text + "|" + std::string(l.end));
        EXPECT_EQ(got, (std::vector<std::string>{"1a|\r\n", "2b|\n", "3c|\r", "4d|\r", "5|\r\n", "6e|"})) << bytewise;
    }
    const std::string text2 = std::string(kEntryBytes + 10, 'x') + "\ny";
    MemorySource longLine(text2);
    LineReader lines(longLine);
    PhysicalLine l;
    ASSERT_TRUE(lines.next(l));
    EXPECT_EQ(l.text.size(), kEntryBytes);
    EXPECT_TRUE(l.overlong);
    ASSERT_TRUE(lines.next(l));
    EXPECT_EQ(l.text, "y");
    EXPECT_EQ(l.number, 2);
}

// ---- what each line fills --------------------------------------------------

// Free fields 7..15 by their number: Telefon1 .. Kontonummer.
constexpr int kTelefon1 = kFieldTelefon1, kTelefon2 = kFieldTelefon1 + 1, kBeruf = kFieldTelefon1 + 4;

struct Fill {
    const char* lines;   // content lines of one card, or a CSV file
    int field;
    const char* want;    // CP437
};

// Labels that name a place: the second one as given (CP437).
SettingsBlock placeLabels(const char* work = "Telefon gesch\x84" "ftlich") {
    SettingsBlock s = defaults();
    setFieldLabel(s, 7, "Tel. privat");
    setFieldLabel(s, 8, work);
    return s;
}

void expectFills(const Fill& f, const Collect& c, const std::string& what) {
    ASSERT_EQ(c.records.size(), 1u) << what << (c.refused.empty() ? "" : ": " + c.refused[0]);
    EXPECT_EQ(field(c.records[0], f.field), f.want) << what << " field " << f.field;
}

TEST(VcardIn, EachLineFillsItsField) {
    const Fill fills[] = {
        // Quoted-printable (vCard 2.1) up to the value's very end.
        {"N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Wei=DF;J=FC\r\n", kFieldVorname, "J\x81"},
        {"N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Wei=DF;J=FC\r\n", kFieldName, "Wei\xE1"},
        // RFC 6350 3.4: \n and \N are line breaks.
        {"N:Meier;Hans\r\nNOTE:Zeile eins\\NZeile zwei\\nZeile drei\r\n", kFieldNotiz,
         "Zeile eins\r\nZeile zwei\r\nZeile drei"},
        // A German date with a day below 10, and the ISO forms.
        {"N:Meier;Hans\r\nBDAY:09.03.1975\r\n", kFieldGeburtstag, "09.03.1975"},
        {"N:Meier;Hans\r\nBDAY:1975-03-09\r\n", kFieldGeburtstag, "09.03.1975"},
        {"N:Meier;Hans\r\nBDAY:19750309\r\n", kFieldGeburtstag, "09.03.1975"},
        // N: family; given; additional; prefix; suffix.
        {"N:Meier;Hans;Peter;;\r\n", kFieldVorname, "Hans Peter"},
        {"N:Stevenson;John;Philip,Paul;Dr.;Jr.\r\n", kFieldVorname, "John Philip Paul"},
        // Only FN: "given family" (RFC 2426 3.1.1), an ORG beside it changes nothing.
        {"FN:Frank Dawson\r\n", kFieldName, "Dawson"},
        {"FN:Frank Dawson\r\n", kFieldVorname, "Frank"},
        {"FN:Frank Dawson\r\nORG:Lotus Development Corporation\r\n", kFieldName, "Dawson"},
        {"FN:Frank Dawson\r\nORG:Lotus Development Corporation\r\n", kFieldVorname, "Frank"},
        {"FN:Dawson, Frank\r\n", kFieldVorname, "Frank"},
        // A company's card: FN is the organisation.
        {"FN:Lotus Development\r\nORG:Lotus Development\r\n", kFieldName, "Lotus Development"},
        // TITLE is the job title whatever the order; ROLE goes to the note.
        {"N:Meier;Hans\r\nROLE:Prokurist\r\nTITLE:Leiterin Vertrieb\r\n", kBeruf, "Leiterin Vertrieb"},
        {"N:Meier;Hans\r\nROLE:Prokurist\r\nTITLE:Leiterin Vertrieb\r\n", kFieldNotiz, "Funktion: Prokurist"},
        // RFC 2426's address, with a blank before the postal code.
        {"N:Meier;Hans\r\nADR;TYPE=WORK:;;501 E. Middlefield Rd.;Mountain View;CA; 94043;U.S.A.\r\n", kFieldPlz,
         "94043"},
        {"N:Meier;Hans\r\nADR;TYPE=WORK:;;501 E. Middlefield Rd. ;Mountain View;CA; 94043;U.S.A.\r\n",
         kFieldStrasse, "501 E. Middlefield Rd."},
        // TEL types find the field whose label names the place.
        {"N:Meier;Hans\r\nTEL;TYPE=work:030 1\r\nTEL;TYPE=home:030 2\r\n", kTelefon1, "030 2"},
        {"N:Meier;Hans\r\nTEL;TYPE=work:030 1\r\nTEL;TYPE=home:030 2\r\n", kTelefon2, "030 1"},
    };
    for (const Fill& f : fills) expectFills(f, vcards(card(f.lines), placeLabels()), f.lines);
}

TEST(CsvIn, EachColumnFillsItsField) {
    const Fill fills[] = {
        // m/d/yyyy is the English form: 3/9 is the 9th of March.
        {"Last Name,First Name,Birthday\nMeier,Hans,3/9/1975\n", kFieldGeburtstag, "09.03.1975"},
        {"Last Name,First Name,Birthday\nMeier,Hans,12/24/1975\n", kFieldGeburtstag, "24.12.1975"},
        // A birthday in three columns, English and German ("Birth Day" folds to "birthday").
        {"Last Name,First Name,Birth Year,Birth Month,Birth Day\nMeier,Hans,1975,3,9\n", kFieldGeburtstag,
         "09.03.1975"},
        {"Nachname;Vorname;Geburtsjahr;Geburtsmonat;Geburtstag\nMeier;Hans;1975;3;9\n", kFieldGeburtstag,
         "09.03.1975"},
        // The place in a column's name finds the field whose label names it.
        {"Nachname;Vorname;Telefon gesch\xC3\xA4" "ftlich;Telefon privat\nMeier;Hans;030 1;030 2\n", kTelefon2, "030 1"},
        {"Nachname;Vorname;Telefon gesch\xC3\xA4" "ftlich;Telefon privat\nMeier;Hans;030 1;030 2\n", kTelefon1, "030 2"},
        {"Nachname;Vorname;Telefon dienstlich;Telefon privat\nMeier;Hans;030 1;030 2\n", kTelefon2, "030 1"},
        // Separators inside a quoted column name do not count in the vote.
        {"\"Notizen, privat, alt\";Nachname;Vorname\nx;Meier;Hans\n", kFieldName, "Meier"},
        // Address parts lose the blanks at their ends.
        {"Nachname;Vorname;PLZ;Ort\nMeier;Hans; 94043 ; Mountain View\n", kFieldPlz, "94043"},
        {"Nachname;Vorname;PLZ;Ort\nMeier;Hans; 94043 ; Mountain View\n", kFieldOrt, "Mountain View"},
    };
    // The labels differ from the column names: the columns' own meaning counts.
    for (const Fill& f : fills) expectFills(f, csv(f.lines, placeLabels("Tel. dienstlich")), f.lines);
}

TEST(FieldRolesIn, PlaceLabelsGiveHomeAndWork) {
    struct Case { const char* label; Role role; Place place; };
    const Case cases[] = {
        {"Tel. privat", Role::Phone, Place::Home},
        {"Tel. dienstlich", Role::Phone, Place::Work},
        {"Telefon gesch\x84" "ftlich", Role::Phone, Place::Work},
        {"Telefon B\x81ro", Role::Phone, Place::Work},
        {"Telefon", Role::Phone, Place::Any},
    };
    for (const Case& c : cases) {
        const FieldRole r = roleOfLabel(c.label);
        EXPECT_EQ(int(r.role), int(c.role)) << c.label;
        EXPECT_EQ(int(r.place), int(c.place)) << c.label;
    }
}

// ---- control characters ---------------------------------------------------

// The entries with the labels of their values noticed as holding controls.
struct Noticed final : EntrySink {
    std::vector<AddressRecord> records;
    std::vector<std::string> controls;   // "label: value as kept"
    std::int64_t replaced = 0;
    void entry(EntryBuilder& b) override {
        AddressRecord r{};
        std::string why;
        if (b.finish(r, why)) records.push_back(r);
        for (const ValueNotice& n : b.notices())
            if (n.fate == ValueFate::Controls) controls.push_back(n.label + ": " + n.value);
        replaced += b.tally().replaced;
    }
};

// A name that would set the terminal's title and clear its screen, DEL and
// a C1 CSI: each control becomes "?", the entry is kept and the value named.
// The Notiz keeps its tab and line breaks; a line break in a one-line field
// becomes a blank.
TEST(ControlCharacters, AreReplacedInEveryFieldAndNamedTheNotizKeepsTabsAndBreaks) {
    const std::string osc = "\x1B]0;PWNED\x07\x1B[2J";
    Noticed v;
    VcardReader(defaults()).read(card("N:M\x1B]0\\;PWNED\x07\x1B[2Jx;Eva\x7F\r\nNOTE:a\tb\\nc\x1B" "d\r\nORG:\xC2\x9B" "1m\r\n"), v);
    ASSERT_EQ(v.records.size(), 1u);
    EXPECT_EQ(field(v.records[0], kFieldName), "M?]0;PWNED??[2Jx");
    EXPECT_EQ(field(v.records[0], kFieldVorname), "Eva?");
    EXPECT_EQ(field(v.records[0], kFieldNotiz), "a\tb\r\nc?d\r\nFirma: ?1m");
    EXPECT_EQ(v.controls, (std::vector<std::string>{"Name: M?]0;PWNED??[2Jx", "Vorname: Eva?", "Notiz: a\tb\r\nc?d",
                                                    "Firma: ?1m"}));
    EXPECT_EQ(v.replaced, 6);

    Noticed c;
    CsvReader(defaults()).read("Name;Vorname;Ort;Notiz\n\"M" + osc + "x\";\"Eva\r\nMaria\";K\x1B\xC2\x9B\tln;\"a\tb\nc\"\n", c);
    ASSERT_EQ(c.records.size(), 1u);
    EXPECT_EQ(field(c.records[0], kFieldName), "M?]0;PWNED??[2Jx");
    EXPECT_EQ(field(c.records[0], kFieldVorname), "Eva Maria");
    EXPECT_EQ(field(c.records[0], kFieldOrt), "K???ln");   // ESC, a C1 CSI in UTF-8, a tab
    EXPECT_EQ(field(c.records[0], kFieldNotiz), "a\tb\r\nc");
    EXPECT_EQ(c.controls, (std::vector<std::string>{"Name: M?]0;PWNED??[2Jx", "Ort: K???ln"}));

    // A character whose CP437 form is a control byte (the DOS glyphs: the
    // bullet is BEL, the arrow left ESC) is never stored as one.
    Noticed g;
    VcardReader(defaults()).read(card("N:A\xE2\x80\xA2" "B;\xE2\x86\x90\r\nNOTE:\xE2\x80\xA2 Punkt\r\n"), g);
    ASSERT_EQ(g.records.size(), 1u);
    EXPECT_EQ(field(g.records[0], kFieldName), "A?B");
    EXPECT_EQ(field(g.records[0], kFieldVorname), "?");
    EXPECT_EQ(field(g.records[0], kFieldNotiz), "? Punkt");
}

}  // namespace
