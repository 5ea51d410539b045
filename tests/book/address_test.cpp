/*
 * Checks how an address record's derived parts are built: the padded name key, the matchcode made
 * from a surname, and the special record that lists a matchcode. Most of it runs on records in
 * memory, starting from a zeroed record that withNames gives two names. Several tests fill the
 * target with a marker byte first, so that a missing NUL or a write past the end shows. The rest
 * pins the record's byte offsets, size and key descriptors, on which stored files depend.
 */
#include "book/address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text/cp437.h"

namespace {

TEST(PadRight, FillsToExactlyNCharacters) {
    struct Case {
        const char* text;
        int n;
        const char* padded;
    };
    const Case cases[] = {
        {"", 5, "     "},
        {"ab", 5, "ab   "},
        {"abcde", 5, "abcde"},
        {"abcdefg", 5, "abcde"},  // a longer text is cut, never overrun
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        char buffer[16];
        // strcpy leaves x bytes behind the text's own NUL. For "ab" padded to 5 the bytes 3 and 4
        // must turn from x to blanks and byte 5 to NUL, or the comparison reads on into the x
        // bytes.
        std::memset(buffer, 'x', sizeof buffer);
        std::strcpy(buffer, c.text);
        padRight(buffer, c.n);
        EXPECT_STREQ(buffer, c.padded) << "'" << c.text << "' to " << c.n;
    }
}

AddressRecord withNames(const char* name, const char* vorname) {
    // The record starts as zeros, so the key and the matchcode are empty until a test builds them.
    // strcpy checks no length: a name must fit its field with its NUL.
    AddressRecord r{};
    std::strcpy(r.name, name);
    std::strcpy(r.vorname, vorname);
    return r;
}

TEST(NameKey, SurnameAndFirstNameEachPaddedToTwenty) {
    struct Case {
        const char* name;
        const char* vorname;
        const char* key;
    };
    const Case cases[] = {
        {"Meier", "Hans", "Meier               Hans                "},
        {"de Vries", "Anna", "de Vries            Anna                "},
        {"", "", "                                        "},
        {"", "Solo", "                    Solo                "},
        {"Schmidt-Leutheusser-Kroll", "Maximiliane-Friederike", "Schmidt-Leutheusser-Maximiliane-Friederi"},
    };
    for (const Case& c : cases) {
        AddressRecord r = withNames(c.name, c.vorname);
        std::memset(r.nameKey, 'z', sizeof r.nameKey);
        buildNameKey(r);
        EXPECT_EQ(std::string(r.nameKey), c.key) << c.name << "/" << c.vorname;
        EXPECT_EQ(std::strlen(r.nameKey), 40u);
        // Twenty bytes for each name make 40, so the NUL stands at index 40 and index 41 must
        // still hold the z set before the call.
        EXPECT_EQ(r.nameKey[41], 'z') << "bytes behind the NUL are not written";
    }
}

TEST(NameKey, NamesWithoutTheirNulAreReadOnlyInsideTheirFields) {
    AddressRecord r{};
    // Filling the whole field leaves no NUL in it, so a copy that looks for one would run on into
    // the neighbouring fields.
    std::memset(r.name, 'N', sizeof r.name);
    std::memset(r.vorname, 'V', sizeof r.vorname);
    buildNameKey(r);
    EXPECT_EQ(std::string(r.nameKey), std::string(20, 'N') + std::string(20, 'V'));
}

TEST(MatchcodeListRecord, IsQuestionMarkAndMatchcodeWithAllElseZero) {
    AddressRecord r = withNames("Meier", "Hans");
    std::strcpy(r.matchcode, "Kunde");
    makeMatchcodeListRecord(r, "Kunde");
    EXPECT_STREQ(r.nameKey, "?Kunde");
    EXPECT_TRUE(isMatchcodeListRecord(r));
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    for (std::size_t i = 0; i < sizeof r; ++i) {
        // Skips the six bytes of "?Kunde"; its NUL is checked as zero with the rest. The name and
        // matchcode set before the call must be gone too.
        if (i >= offsetof(AddressRecord, nameKey) && i < offsetof(AddressRecord, nameKey) + 6) continue;
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }

    const std::string longest(60, 'm');
    makeMatchcodeListRecord(r, longest.c_str());
    EXPECT_EQ(std::string(r.nameKey), "?" + std::string(39, 'm'));
    EXPECT_FALSE(isMatchcodeListRecord(withNames("Meier", "")));
}

TEST(AddressStore, KeyDescriptorsAreTheThreeIndexes) {
    // Each pair starts with the offset of its key field in the record, here 620, 171 and 0, and -1
    // ends the list.
    const std::int16_t expected[] = {620, 42, 171, 8, 0, 39, -1};
    ASSERT_EQ(std::size(kAddressKeys), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(kAddressKeys[i], expected[i]) << i;
    EXPECT_EQ(kAddressKeys[2 * kNameIndex], offsetof(AddressRecord, nameKey));
    EXPECT_EQ(kAddressKeys[2 * kPostcodeIndex], offsetof(AddressRecord, plz));
    EXPECT_EQ(kAddressKeys[2 * kMatchcodeIndex], offsetof(AddressRecord, matchcode));
    EXPECT_EQ(kAddressRecordSize, 1191);
    EXPECT_STREQ(kAddressStore, "adrdat");
}

TEST(AddressRecordLayout, FreeFieldsAreTheNineFortyByteFieldsFromTelefon1) {
    AddressRecord r{};
    for (std::size_t i = 0; i < kFreeFields.size(); ++i) {
        // The member pointer yields the array itself, so field is its address within r: i = 2 must
        // give 220 + 80 = 300.
        const char* field = r.*kFreeFields[i];
        EXPECT_EQ(field - reinterpret_cast<const char*>(&r), std::ptrdiff_t(220 + 40 * i)) << i;
    }
}

TEST(MatchcodeListRecord, ANameLooksLikeOneOnlyWithALeadingQuestionMark) {
    EXPECT_TRUE(nameLooksLikeListRecord("?"));
    EXPECT_TRUE(nameLooksLikeListRecord("?Abel"));
    EXPECT_FALSE(nameLooksLikeListRecord(""));
    EXPECT_FALSE(nameLooksLikeListRecord(" ?Abel"));
    EXPECT_FALSE(nameLooksLikeListRecord("Abel?"));
    EXPECT_FALSE(nameLooksLikeListRecord(nullptr));
}

// Written by hand as a German user types a matchcode: capitals, umlauts
// and ß written out, other accents dropped, the rest kept, 39 characters.
TEST(Matchcode, AnAddressWithoutOneGetsItsSurnameInCapitalsWithoutAccents) {
    struct Case {
        const char* name;
        const char* vorname;
        const char* matchcode;   // before
        const char* made;
    };
    // Five letters become two each, so 38 characters grow to 43 and the cut to 39 drops "ANAL".
    // The length limit has to apply after the spelling out, not before.
    const std::string longName = "Ölmüller-Weißenbach-Übersee-Ärmelkanal"_cp;   // 38 characters
    const Case cases[] = {
        {"Müller"_cp, "Thomas", "", "MUELLER"},
        {"Straße"_cp, "", "", "STRASSE"},
        {"Çelik"_cp, "Ayse", "", "CELIK"},
        {"de Vries", "Anna", "", "DE VRIES"},
        {"Nguyen 2.", "", "", "NGUYEN 2."},
        {"éàîòùñÿåæ"_cp, "", "", "EAIOUNYAAE"},
        {"", "Jürgen"_cp, "", "JUERGEN"},
        {"Meier", "Hans", "KUNDE-7", "KUNDE-7"},
        {"", "", "", ""},
        {longName.c_str(), "", "", "OELMUELLER-WEISSENBACH-UEBERSEE-AERMELK"},
    };
    for (const Case& c : cases) {
        AddressRecord r = withNames(c.name, c.vorname);
        std::strcpy(r.matchcode, c.matchcode);
        fillMissingMatchcode(r);
        EXPECT_STREQ(r.matchcode, c.made) << c.name << " " << c.vorname;
        EXPECT_STREQ(r.name, c.name);
    }
}

}  // namespace
