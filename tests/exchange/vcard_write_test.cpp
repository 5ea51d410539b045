// The vCard writer judged by hand: records whose fields are set by name,
// labels set by number, and the exact card each must give in vCard 4.0
// (RFC 6350) and 3.0 (RFC 2426), written out here from the RFCs and the
// mapping of the manual; the card's file name in a folder.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "book/address.h"
#include "book/settings.h"
#include "exchange/vcard.h"

namespace {

using namespace exchange;

// The name key is built from the finished record, so both names must be set before the call. The
// other fields start zeroed and thus empty, and the writer gives no line for them.
AddressRecord record(const char* name, const char* vorname) {
    AddressRecord r{};
    std::strcpy(r.name, name);
    std::strcpy(r.vorname, vorname);
    buildNameKey(r);
    return r;
}

// Free field labels 7 .. 15 as a user might name them: places on the two
// telephones, the rest as they come.
SettingsBlock labelled() {
    // The defaults must come first, since setting them afterwards would overwrite the two labels.
    // The writer reads the kind of telephone from these labels: "privat" gives TYPE=home and
    // "dienstlich" gives TYPE=work.
    SettingsBlock block{};
    setDefaultSettings(block);
    setFieldLabel(block, 7, "Tel. privat");
    setFieldLabel(block, 8, "Tel. dienstlich");
    return block;
}

const char* const kUid = "urn:uuid:11111111-2222-4333-8444-555555555555";

// Fills fields that take different ways into the card: Frau goes into the prefix of N but not into
// FN, the birthday becomes a BDAY, and matchcode and bank fields have no standard property and get
// X-VELMOR lines. The bank code keeps its spaces.
AddressRecord schulz() {
    AddressRecord r = record("Schulz", "Eva");
    std::strcpy(r.matchcode, "SCHULZ");
    std::strcpy(r.anrede, "Frau");
    std::strcpy(r.geburtstag, "09.03.1975");
    std::strcpy(r.telefon1, "040 1");
    std::strcpy(r.telefon2, "040 2");
    std::strcpy(r.telefax, "040 3");
    std::strcpy(r.beruf, "\x8E" "rztin");   // Ärztin
    std::strcpy(r.bankname, "Sparkasse");
    std::strcpy(r.bankleitzahl, "200 505 50");
    std::strcpy(r.kontonummer, "12345");
    return r;
}

// Ties a record to the version and UID it is written with; an empty uid means that the card must
// have no UID line.
struct Case {
    const char* what;
    AddressRecord record;
    VcardVersion version;
    const char* uid;
    std::string card;   // CR LF written as \n here
};

// Puts a CR before each LF. The text must come with bare LFs, because an existing CR LF would turn
// into CR CR LF.
std::string crlf(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(VcardWriter, EachRecordGivesTheCardWrittenOutByHand) {
    AddressRecord drMeier = record("Meier", "Hans");
    std::strcpy(drMeier.anrede, "Dr.");
    AddressRecord firma = record("Bau GmbH", "");
    std::strcpy(firma.anrede, "Firma");
    // April has 30 days, so this can't become a BDAY; the text is kept unchanged in
    // X-VELMOR-GEBURTSTAG.
    std::strcpy(firma.geburtstag, "31.04.1990");
    // Schulz appears twice to show what the version alone changes: 4.0 writes BDAY:19750309 and
    // marks TEL with VALUE=text, 3.0 writes 1975-03-09 without that mark. Firma, unlike Dr., isn't
    // a prefix and goes to X-VELMOR-ANREDE.
    const std::vector<Case> cases = {
        {"places, Frau, bank names, BDAY (4.0)", schulz(), VcardVersion::V4, kUid,
         "BEGIN:VCARD\nVERSION:4.0\nPRODID:-//Velmor//Velmor 2.0//DE\n"
         "N:Schulz;Eva;;Frau;\nFN:Eva Schulz\nUID:urn:uuid:11111111-2222-4333-8444-555555555555\n"
         "X-VELMOR-MATCHCODE:SCHULZ\nBDAY:19750309\n"
         "TEL;VALUE=text;TYPE=home,voice;X-VELMOR-FELD=TELEFON1:040 1\n"
         "TEL;VALUE=text;TYPE=work,voice;X-VELMOR-FELD=TELEFON2:040 2\n"
         "TEL;VALUE=text;TYPE=fax;X-VELMOR-FELD=TELEFAX:040 3\n"
         "TITLE;X-VELMOR-FELD=BERUF:Ärztin\n"
         "X-VELMOR-BANKNAME:Sparkasse\nX-VELMOR-BANKLEITZAHL:200 505 50\nX-VELMOR-KONTONUMMER:12345\n"
         "END:VCARD\n"},
        {"the same in 3.0", schulz(), VcardVersion::V3, kUid,
         "BEGIN:VCARD\nVERSION:3.0\nPRODID:-//Velmor//Velmor 2.0//DE\n"
         "N:Schulz;Eva;;Frau;\nFN:Eva Schulz\nUID:urn:uuid:11111111-2222-4333-8444-555555555555\n"
         "X-VELMOR-MATCHCODE:SCHULZ\nBDAY:1975-03-09\n"
         "TEL;TYPE=home,voice;X-VELMOR-FELD=TELEFON1:040 1\n"
         "TEL;TYPE=work,voice;X-VELMOR-FELD=TELEFON2:040 2\n"
         "TEL;TYPE=fax;X-VELMOR-FELD=TELEFAX:040 3\n"
         "TITLE;X-VELMOR-FELD=BERUF:Ärztin\n"
         "X-VELMOR-BANKNAME:Sparkasse\nX-VELMOR-BANKLEITZAHL:200 505 50\nX-VELMOR-KONTONUMMER:12345\n"
         "END:VCARD\n"},
        {"Dr. into the prefix, no UID given", drMeier, VcardVersion::V4, "",
         "BEGIN:VCARD\nVERSION:4.0\nPRODID:-//Velmor//Velmor 2.0//DE\nN:Meier;Hans;;Dr.;\nFN:Hans Meier\n"
         "END:VCARD\n"},
        {"a salutation that is no title, a birthday that is no date, a UID escaped", firma, VcardVersion::V4,
         "a,b;c\\d",
         "BEGIN:VCARD\nVERSION:4.0\nPRODID:-//Velmor//Velmor 2.0//DE\nN:Bau GmbH;;;;\nFN:Bau GmbH\n"
         "UID:a\\,b\\;c\\\\d\nX-VELMOR-ANREDE:Firma\nX-VELMOR-GEBURTSTAG:31.04.1990\nEND:VCARD\n"},
    };
    const SettingsBlock settings = labelled();
    for (const Case& c : cases) {
        // The version belongs to the context, so each case needs its own.
        const VcardContext context(settings, "", c.version);
        // appendVcard adds to the string it is given, so a fresh one per case keeps the cards
        // apart.
        std::string out;
        appendVcard(c.record, context, out, c.uid);
        EXPECT_EQ(out, crlf(c.card)) << c.what;
    }
}

TEST(VcardWriter, AUidBecomesASafeFileName) {
    // Colons and the @ sign are allowed in names, so such UIDs stay readable and get no hash.
    EXPECT_EQ(vcardFileName("urn:uuid:11111111-2222-4333-8444-555555555555"),
              "urn:uuid:11111111-2222-4333-8444-555555555555.vcf");
    EXPECT_EQ(vcardFileName("frank@example.org"), "frank@example.org.vcf");
    // A UID that can't be used as it is gives a stem without slashes, a hyphen, 16 hex digits and
    // the ending.
    const std::regex hashed(R"(([^/]*)-[0-9a-f]{16}\.vcf)");
    struct Unsafe {
        std::string uid, stem;
    };
    // Replacement goes byte by byte: a leading dot and each slash or space become an underscore,
    // and ü, two bytes in UTF-8, becomes two. A long UID is cut to 120 characters, and an empty
    // one leaves nothing but the hash part.
    for (const Unsafe& u : std::vector<Unsafe>{{"../../etc/passwd", "_._.._etc_passwd"},
                                               {".hidden", "_hidden"},
                                               {"a b/ü", "a_b___"},
                                               {std::string(250, 'u'), std::string(120, 'u')},
                                               {"", ""}}) {
        const std::string name = vcardFileName(u.uid);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(name, m, hashed)) << u.uid << " -> " << name;
        EXPECT_EQ(m[1].str(), u.stem) << u.uid;
    }
    // Names that differ only where bytes were replaced stay apart.
    EXPECT_NE(vcardFileName("a/b"), vcardFileName("a:b"));
    // The stem of a/b is a_b, so without the hash it would collide with the UID that really reads
    // a_b, and one card would overwrite the other.
    EXPECT_NE(vcardFileName("a/b"), vcardFileName("a_b"));
    // Both are cut to the same 120 characters, so the hash must cover the whole UID.
    EXPECT_NE(vcardFileName(std::string(250, 'u')), vcardFileName(std::string(251, 'u')));
}

}  // namespace
