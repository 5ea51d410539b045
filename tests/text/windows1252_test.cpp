// CP437 <-> Windows-1252: the German letters both ways, characters the
// other set lacks, Latin-1 round trips, the same buffer and the NUL.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text/cp437.h"
#include "text/windows1252.h"

namespace {

std::string oemToAnsi(const std::string& s) {
    std::string out(s.size() + 1, '\x01');
    windows1252::fromCp437(s.c_str(), out.data());
    return out.c_str();
}

std::string ansiToOem(const std::string& s) {
    std::string out(s.size() + 1, '\x01');
    windows1252::toCp437(s.c_str(), out.data());
    return out.c_str();
}

TEST(Windows1252, GermanLettersBothWays) {
    struct Pair {
        unsigned char oem, ansi;
    };
    // ä ö ü Ä Ö Ü ß, é, §, °, µ, ½, NBSP
    const Pair pairs[] = {{0x84, 0xE4}, {0x94, 0xF6}, {0x81, 0xFC}, {0x8E, 0xC4}, {0x99, 0xD6},
                          {0x9A, 0xDC}, {0xE1, 0xDF}, {0x82, 0xE9}, {0xF8, 0xB0}, {0xE6, 0xB5},
                          {0xAB, 0xBD}, {0xFF, 0xA0}, {0x9C, 0xA3}, {0x15, 0x15}};
    for (const auto& p : pairs) {
        EXPECT_EQ(oemToAnsi(std::string(1, char(p.oem))), std::string(1, char(p.ansi))) << int(p.oem);
        EXPECT_EQ(ansiToOem(std::string(1, char(p.ansi))), std::string(1, char(p.oem))) << int(p.ansi);
    }
    EXPECT_EQ(oemToAnsi("Müller-Lüdenscheidt, Straße"_cp), "M\xFCller-L\xFC" "denscheidt, Stra\xDF" "e");
}

TEST(Windows1252, CharactersTheOtherSetLacksBecomeQuestionMarks) {
    // CP437 box drawing, shades, Greek, maths; Windows-1252 quotes, euro,
    // dashes, the unassigned bytes, and letters CP437 lacks.
    const char* oemOnly[] = {"│", "╬", "░", "█", "α", "Σ", "∞", "√", "≡", "₧", "⌐"};
    for (const char* u : oemOnly) {
        std::string cp;
        ASSERT_TRUE(cp437::fromUtf8(u, cp)) << u;
        EXPECT_EQ(oemToAnsi(cp), "?") << u;
    }
    const unsigned char ansiOnly[] = {0x80, 0x81, 0x84, 0x8D, 0x8F, 0x90, 0x93, 0x96, 0x99, 0x9D,
                                      0x8A, 0xC0, 0xC3, 0xD8, 0xDE, 0xF5, 0xFE, 0xA9, 0xAE};
    for (unsigned char a : ansiOnly) EXPECT_EQ(ansiToOem(std::string(1, char(a))), "?") << int(a);
}

TEST(Windows1252, AsciiUnchangedAndLatin1LettersRoundTrip) {
    std::string ascii;
    for (int c = 1; c < 0x80; ++c) ascii += char(c);
    EXPECT_EQ(oemToAnsi(ascii), ascii);
    EXPECT_EQ(ansiToOem(ascii), ascii);

    // Every Windows-1252 character that CP437 has comes back unchanged, and
    // the other way round; a '?' appears exactly for the characters missing.
    int sharedCount = 0;
    for (int c = 0x80; c <= 0xFF; ++c) {
        const std::string a(1, char(c));
        const std::string o = ansiToOem(a);
        if (o != "?") {
            EXPECT_EQ(oemToAnsi(o), a) << c;
            ++sharedCount;
        }
        const std::string fromOem = oemToAnsi(std::string(1, char(c)));
        if (fromOem != "?") {
            EXPECT_EQ(ansiToOem(fromOem), std::string(1, char(c))) << c;
        }
    }
    EXPECT_GE(sharedCount, 50);   // the Latin-1 letters and signs both sets share

    const std::string letters = "äöüÄÖÜßéèêàâçëïîôûùÿÉÇñÑáíóú"_cp;
    EXPECT_EQ(ansiToOem(oemToAnsi(letters)), letters);
    EXPECT_EQ(oemToAnsi(letters).find('?'), std::string::npos);
}

TEST(Windows1252, SameBufferAndStopAtNul) {
    char text[] = "Gr\x81\xE1" "e\0\x84";
    windows1252::fromCp437(text, text);
    EXPECT_STREQ(text, "Gr\xFC\xDF" "e");
    EXPECT_EQ(static_cast<unsigned char>(text[6]), 0x84);   // after the NUL: untouched
    windows1252::toCp437(text, text);
    EXPECT_STREQ(text, "Gr\x81\xE1" "e");
    // A null buffer on either side: nothing is read or written.
    windows1252::fromCp437(nullptr, text);
    EXPECT_STREQ(text, "Gr\x81\xE1" "e");
    windows1252::toCp437(nullptr, text);
    EXPECT_STREQ(text, "Gr\x81\xE1" "e");
    windows1252::fromCp437(text, nullptr);
    windows1252::toCp437(text, nullptr);
    EXPECT_STREQ(text, "Gr\x81\xE1" "e") << "the source is only read";
}

TEST(Windows1252, CodePointsBothWays) {
    struct Case {
        unsigned char byte;
        std::uint32_t codePoint;   // 0: unassigned
    };
    const Case cases[] = {{0x41, 0x41}, {0x80, 0x20AC}, {0x9F, 0x0178}, {0x81, 0}, {0x9D, 0}, {0xA0, 0xA0}, {0xE4, 0xE4}};
    for (const Case& c : cases) {
        EXPECT_EQ(std::uint32_t(windows1252::toUnicode(c.byte)), c.codePoint) << int(c.byte);
        if (c.codePoint != 0) {
            EXPECT_EQ(windows1252::fromUnicode(char32_t(c.codePoint)), int(c.byte)) << int(c.byte);
        }
    }
    EXPECT_EQ(windows1252::fromUnicode(U'│'), -1);
    EXPECT_EQ(windows1252::fromUnicode(0x100), -1);
}

}  // namespace
