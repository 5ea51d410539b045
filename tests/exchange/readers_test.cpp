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

}  // namespace
