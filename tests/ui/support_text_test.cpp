// wsprintf: the conversions against a table, and truncation at every buffer
// size with guard bytes around the buffer. OemToAnsi/AnsiToOem: the German
// letters both ways, characters the other set lacks, Latin-1 round trips.
// LocaleText: CP437 to and from UTF-8, a set iconv converts, a set it does
// not know, and the set the environment names before setlocale.
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ui/cp437.h"
#include "ui/locale_text.h"
#include "ui/windows.h"

namespace {

// Passes the arguments on to wsprintf and checks with each call that the returned count is the
// length of the text, so the tables need to compare the text alone.
std::string printed(const char* fmt, auto... args) {
    char buffer[256];
    const int n = wsprintf(buffer, sizeof buffer, fmt, args...);
    EXPECT_EQ(n, int(std::strlen(buffer))) << fmt;
    return buffer;
}

TEST(Wsprintf, IntegerConversions) {
    struct Case {
        const char* fmt;
        int value;
        const char* want;
    };
    // 'l' stays at 32 bits: the table passes plain int values even for "%ld", and -1 prints as
    // eight F. 'h' keeps the low 16 bits, 70000 - 65536 = 4464. Zeros go between sign or prefix
    // and digits, and "%#x" puts the prefix before 0 too, which printf in C does not do.
    const Case cases[] = {
        {"%d", 0, "0"},
        {"%d", 42, "42"},
        {"%i", -42, "-42"},
        {"%d", INT_MAX, "2147483647"},
        {"%d", INT_MIN, "-2147483648"},
        {"%u", -1, "4294967295"},
        {"%x", 255, "ff"},
        {"%X", 0xBEEF, "BEEF"},
        {"%#x", 255, "0xff"},
        {"%#X", 255, "0XFF"},
        {"%#x", 0, "0x0"},
        {"%5d", 42, "   42"},
        {"%-5d|", 42, "42   |"},
        {"%05d", 42, "00042"},
        {"%05d", -42, "-0042"},
        {"%-05d|", 42, "42   |"},   // '-' wins over '0'
        {"%#06x", 255, "0x00ff"},
        {"%.3d", 7, "007"},
        {"%6.3d", -7, "  -007"},
        {"%1d", 12345, "12345"},    // a width never cuts
        {"%hd", 70000, "4464"},     // 'h': 16 bits
        {"%hu", -1, "65535"},
        {"%ld", -123456, "-123456"},
        {"%li", 2000000000, "2000000000"},
        {"%lu", -2, "4294967294"},
        {"%lx", 0x7FFFFFFF, "7fffffff"},
        {"%lX", -1, "FFFFFFFF"},
        {"Alter %d Jahre", 37, "Alter 37 Jahre"},
    };
    for (const auto& c : cases) EXPECT_EQ(printed(c.fmt, c.value), c.want) << c.fmt;
}

TEST(Wsprintf, TextAndCharacterConversions) {
    EXPECT_EQ(printed("%s", "Meier"), "Meier");
    EXPECT_EQ(printed("[%8s]", "Ulm"), "[     Ulm]");
    EXPECT_EQ(printed("[%-8s]", "Ulm"), "[Ulm     ]");
    EXPECT_EQ(printed("[%.2s]", "Ulm"), "[Ul]");
    EXPECT_EQ(printed("[%5.2s]", "Ulm"), "[   Ul]");
    EXPECT_EQ(printed("[%.0s]", "Ulm"), "[]");
    // A null text is replaced by "(null)", and a precision cuts this replacement like any other
    // text.
    EXPECT_EQ(printed("%s", static_cast<const char*>(nullptr)), "(null)");
    EXPECT_EQ(printed("%.3s", static_cast<const char*>(nullptr)), "(nu");
    EXPECT_EQ(printed("%c%c", 'a', 0x84), "a\x84");
    EXPECT_EQ(printed("[%3c]", 'x'), "[  x]");
    EXPECT_EQ(printed("[%-3c]", 'x'), "[x  ]");
    // A NUL character is left out. If it were stored, the text would end after "[" and no longer
    // match the count.
    EXPECT_EQ(printed("[%c]", 0), "[]");
    EXPECT_EQ(printed("%s: %s", "btOpen", "could not open"), "btOpen: could not open");
    // The _cp suffix turns the UTF-8 source text into CP437, the set the program's own texts use.
    EXPECT_EQ(printed("Konnte %s nicht öffnen"_cp, "a.txt"), std::string("Konnte a.txt nicht öffnen"_cp));
}

TEST(Wsprintf, PercentSignsAndUnknownConversions) {
    EXPECT_EQ(printed("100%%"), "100%");
    EXPECT_EQ(printed("%y%d", 5), "y5");   // no conversion: the character itself, no argument taken
    // A format that ends inside a conversion prints nothing for it and must not read on past the
    // NUL.
    EXPECT_EQ(printed("end%"), "end");
    EXPECT_EQ(printed("end%-5"), "end");
    // The conversion falls under the rule for unknown characters, so the letter itself appears.
    EXPECT_EQ(printed("%f", 1), "f");     // no floating point
}

TEST(Wsprintf, HugeWidthStaysInsideTheBuffer) {
    char buffer[16];
    // The width is larger than a 32-bit int can hold. The padding fills the 15 usable bytes, the
    // digit no longer fits, and the result counts what was stored, not what was asked for.
    EXPECT_EQ(wsprintf(buffer, sizeof buffer, "%99999999999d", 1), 15);
    EXPECT_EQ(std::string(buffer), std::string(15, ' '));
}

// Writes into a buffer of exactly `size` bytes inside guard bytes.
struct Guarded {
    static constexpr std::size_t kGuard = 8;
    std::vector<char> storage;
    // The whole storage starts as '#', the guards as well as the buffer, so a stray write on
    // either side shows up.
    explicit Guarded(std::size_t size) : storage(size + 2 * kGuard, '#') {}
    char* buffer() { return storage.data() + kGuard; }
    // Expects the size given to the constructor, because that is where the rear guard starts.
    bool guardsIntact(std::size_t size) const {
        for (std::size_t i = 0; i < kGuard; ++i)
            if (storage[i] != '#' || storage[kGuard + size + i] != '#') return false;
        return true;
    }
};

TEST(Wsprintf, TruncatesAtEverySize) {
    const std::string full = "Name: Meier, Alter 37, Nr. 0x00ff!";
    // The full text has 34 characters, so 35 is the first size that holds it. The loop runs from
    // no buffer at all to a few bytes more than needed.
    for (std::size_t size = 0; size <= full.size() + 3; ++size) {
        Guarded g(size);
        const int n = wsprintf(g.buffer(), size, "Name: %s, Alter %d, Nr. %#06x!", "Meier", 37, 255);
        EXPECT_TRUE(g.guardsIntact(size)) << size;
        // One byte is kept for the NUL, and the result counts the characters really written. This
        // differs from snprintf, which returns the length of the uncut text.
        const std::size_t want = size == 0 ? 0 : std::min(size - 1, full.size());
        EXPECT_EQ(n, int(want)) << size;
        if (size > 0) {
            EXPECT_EQ(std::string(g.buffer()), full.substr(0, want)) << size;
        } else {
            EXPECT_EQ(g.storage[Guarded::kGuard], '#');   // size 0 writes nothing
        }
    }
}

TEST(Wsprintf, TruncatesInsideEveryKindOfField) {
    // Each field cut at every size: padding, sign, prefix, zeros, digits, text.
    const char* formats[] = {"%-8d|", "%8d|", "%08d|", "%#010x|", "%.6d|", "%10s|", "%-10s|", "%.4s|"};
    for (const char* fmt : formats) {
        char reference[64];
        // The argument has to match the conversion, since a variable argument list carries no
        // types; formats with an 's' get the text and the others the number.
        const bool isText = std::strchr(fmt, 's') != nullptr;
        if (isText) wsprintf(reference, sizeof reference, fmt, "Zeile");
        else wsprintf(reference, sizeof reference, fmt, -1234);
        // The same call with ample room gives the text to compare with, so the cut results are
        // tested against it as prefixes.
        const std::string full = reference;
        for (std::size_t size = 1; size <= full.size() + 1; ++size) {
            Guarded g(size);
            const int n = isText ? wsprintf(g.buffer(), size, fmt, "Zeile") : wsprintf(g.buffer(), size, fmt, -1234);
            ASSERT_TRUE(g.guardsIntact(size)) << fmt << " size " << size;
            EXPECT_EQ(std::string(g.buffer()), full.substr(0, size - 1)) << fmt << " size " << size;
            EXPECT_EQ(n, int(std::min(size - 1, full.size())));
        }
    }
}

TEST(Wsprintf, NullBufferOrFormat) {
    EXPECT_EQ(wsprintf(nullptr, 10, "%d", 1), 0);
    char buffer[4] = "xyz";
    // Without a format the buffer still becomes an empty string, so no old text is left for the
    // caller.
    EXPECT_EQ(wsprintf(buffer, sizeof buffer, nullptr), 0);
    EXPECT_EQ(buffer[0], '\0');
}

// wvsprintf wants a finished va_list, which can be made just inside a variadic function; this one
// exists to make it.
int viaVaList(char* buffer, std::size_t size, const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    const int n = wvsprintf(buffer, size, fmt, args);
    va_end(args);
    return n;
}

TEST(Wsprintf, VaListForm) {
    char buffer[32];
    EXPECT_EQ(viaVaList(buffer, sizeof buffer, "%s=%u", "n", 7u), 3);
    EXPECT_STREQ(buffer, "n=7");
}

// ---- OEM <-> ANSI --------------------------------------------------------------

std::string oemToAnsi(const std::string& s) {
    // The fill byte 0x01 makes a missing NUL visible: the text would run on into the filler and
    // fail the comparison.
    std::string out(s.size() + 1, '\x01');
    OemToAnsi(s.c_str(), out.data());
    return out.c_str();
}

std::string ansiToOem(const std::string& s) {
    std::string out(s.size() + 1, '\x01');
    AnsiToOem(s.c_str(), out.data());
    return out.c_str();
}

TEST(OemAnsi, GermanLettersBothWays) {
    struct Pair {
        unsigned char oem, ansi;
    };
    // ä ö ü Ä Ö Ü ß, é, §, °, µ, ½, NBSP
    const Pair pairs[] = {{0x84, 0xE4}, {0x94, 0xF6}, {0x81, 0xFC}, {0x8E, 0xC4}, {0x99, 0xD6},
                          {0x9A, 0xDC}, {0xE1, 0xDF}, {0x82, 0xE9}, {0xF8, 0xB0}, {0xE6, 0xB5},
                          {0xAB, 0xBD}, {0xFF, 0xA0}, {0x9C, 0xA3}, {0x15, 0x15}};
    // The table is read both ways, which requires that no value occurs twice on either side. 0x15
    // stands for itself in both sets.
    for (const auto& p : pairs) {
        EXPECT_EQ(oemToAnsi(std::string(1, char(p.oem))), std::string(1, char(p.ansi))) << int(p.oem);
        EXPECT_EQ(ansiToOem(std::string(1, char(p.ansi))), std::string(1, char(p.oem))) << int(p.ansi);
    }
    // The literal is split after \xFC and \xDF because the following d and e would be read as hex
    // digits.
    EXPECT_EQ(oemToAnsi("Müller-Lüdenscheidt, Straße"_cp), "M\xFCller-L\xFC" "denscheidt, Stra\xDF" "e");
}

TEST(OemAnsi, CharactersTheOtherSetLacksBecomeQuestionMarks) {
    // CP437 box drawing, shades, Greek, maths; Windows-1252 quotes, euro,
    // dashes, the unassigned bytes, and letters CP437 lacks.
    const char* oemOnly[] = {"│", "╬", "░", "█", "α", "Σ", "∞", "√", "≡", "₧", "⌐"};
    // The characters are written in UTF-8 and converted first; the ASSERT makes sure that CP437
    // has them, so the '?' can come from the second step alone.
    for (const char* u : oemOnly) {
        std::string cp;
        ASSERT_TRUE(cp437::fromUtf8(u, cp)) << u;
        EXPECT_EQ(oemToAnsi(cp), "?") << u;
    }
    const unsigned char ansiOnly[] = {0x80, 0x81, 0x84, 0x8D, 0x8F, 0x90, 0x93, 0x96, 0x99, 0x9D,
                                      0x8A, 0xC0, 0xC3, 0xD8, 0xDE, 0xF5, 0xFE, 0xA9, 0xAE};
    for (unsigned char a : ansiOnly) EXPECT_EQ(ansiToOem(std::string(1, char(a))), "?") << int(a);
}

TEST(OemAnsi, AsciiUnchangedAndLatin1LettersRoundTrip) {
    std::string ascii;
    // Starts at 1, because a NUL would end the string.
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
    // Without this lower limit a conversion that answered '?' to everything would pass the loop.
    EXPECT_GE(sharedCount, 50);   // the Latin-1 letters and signs both sets share

    const std::string letters = "äöüÄÖÜßéèêàâçëïîôûùÿÉÇñÑáíóú"_cp;
    EXPECT_EQ(ansiToOem(oemToAnsi(letters)), letters);
    EXPECT_EQ(oemToAnsi(letters).find('?'), std::string::npos);
}

TEST(OemAnsi, SameBufferAndStopAtNul) {
    // After "Gr", 0x81, 0xE1 and "e" the NUL lies at index 5 and the extra byte at index 6.
    // Converting in place works because one byte becomes exactly one byte.
    char text[] = "Gr\x81\xE1" "e\0\x84";
    OemToAnsi(text, text);
    EXPECT_STREQ(text, "Gr\xFC\xDF" "e");
    EXPECT_EQ(static_cast<unsigned char>(text[6]), 0x84);   // after the NUL: untouched
    AnsiToOem(text, text);
    EXPECT_STREQ(text, "Gr\x81\xE1" "e");
    // A null buffer on either side: nothing is read or written.
    OemToAnsi(nullptr, text);
    EXPECT_STREQ(text, "Gr\x81\xE1" "e");
    AnsiToOem(nullptr, text);
    EXPECT_STREQ(text, "Gr\x81\xE1" "e");
    OemToAnsi(text, nullptr);
    AnsiToOem(text, nullptr);
    EXPECT_STREQ(text, "Gr\x81\xE1" "e") << "the source is only read";
}

TEST(LocaleText, Utf8ConvertsBothWays) {
    // The name of the set is recognised without regard to case or the hyphen.
    for (const char* name : {"UTF-8", "utf8", "Utf-8"}) {
        const ui::LocaleText locale{std::string(name)};
        EXPECT_TRUE(locale.isUtf8()) << name;
        EXPECT_EQ(locale.fromCp437("Grüße │ ░"_cp), "Grüße │ ░") << name;
        std::string cp;
        ASSERT_TRUE(locale.toCp437("Müller-Lüdenscheidt", cp)) << name;
        EXPECT_EQ(cp, "Müller-Lüdenscheidt"_cp);
        EXPECT_FALSE(locale.toCp437("Preis in €", cp)) << "CP437 has no euro sign";
        EXPECT_FALSE(locale.toCp437("M\xFCller", cp)) << "malformed UTF-8";
    }
}

TEST(LocaleText, OtherSetsGoThroughIconv) {
    const ui::LocaleText latin1{std::string("ISO-8859-1")};
    EXPECT_FALSE(latin1.isUtf8());
    EXPECT_EQ(latin1.fromCp437("Grüße │ ░"_cp), "Gr\xFC\xDF" "e ? ?") << "what Latin-1 lacks is ?";
    std::string cp;
    ASSERT_TRUE(latin1.toCp437("M\xFCller", cp));
    EXPECT_EQ(cp, "Müller"_cp);
    EXPECT_FALSE(latin1.toCp437("\xA9 2024", cp)) << "CP437 has no copyright sign";

    const ui::LocaleText spelt(std::string("ASCII"), [](unsigned char c) { return c == 0x84 ? "ae" : "*"; });
    EXPECT_EQ(spelt.fromCp437("Bär │"_cp), "Baer *") << "the caller's stand-in";
}

TEST(LocaleText, ASetIconvDoesNotKnowPassesOnlyAscii) {
    const ui::LocaleText unknown{std::string("NO-SUCH-SET")};
    // The umlaut is one byte in CP437 and becomes one '?'; the tab counts as ASCII and passes.
    EXPECT_EQ(unknown.fromCp437("Bär 1\t2"_cp), "B?r 1\t2");
    std::string cp;
    ASSERT_TRUE(unknown.toCp437("Meier, Hans", cp));
    EXPECT_EQ(cp, "Meier, Hans");
    EXPECT_FALSE(unknown.toCp437("M\xFCller", cp));
}

// Sets the variables for one test and puts them back.
class Environment {
public:
    Environment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            // The old value is copied before the change, since the pointer from getenv need not
            // stay valid after setenv.
            const char* old = std::getenv(name);
            // An empty optional records that the variable was not set, which is not the same as
            // being set to empty text.
            saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
            if (value != nullptr)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
    }
    // A copy would put the old values back a second time, possibly over newer ones.
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

private:
    // The names are kept as plain pointers, so they must outlive the object; the tests pass
    // literals.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(LocaleText, BeforeSetlocaleTheEnvironmentNamesTheSet) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    // What the "C" locale calls its set depends on the platform, so the fallback is asked for and
    // not written down.
    const std::string cSet = ui::currentCodeset();
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        std::string codeset;
    };
    // LC_ALL comes before LC_CTYPE and LC_CTYPE before LANG; an empty value counts as not set. The
    // set is the part between '.' and '@', so "de_DE.ISO-8859-15@euro" gives "ISO-8859-15", and
    // "utf8" is returned as "UTF-8". Without such a part the current locale's set is used.
    const Case cases[] = {
        {"de_DE.UTF-8", "de_DE.ISO-8859-1", nullptr, "UTF-8"},
        {nullptr, "", "de_DE.utf8@euro", "UTF-8"},
        {"", nullptr, "de_DE.ISO-8859-15@euro", "ISO-8859-15"},
        {nullptr, "en_GB.ISO-8859-1", "C.UTF-8", "ISO-8859-1"},
        {nullptr, nullptr, "de_DE", cSet},
        {nullptr, nullptr, nullptr, cSet},
    };
    for (const Case& c : cases) {
        // Each row sets or removes the three variables, so the settings of the machine running the
        // test have no influence.
        const Environment environment{{"LC_ALL", c.lcAll}, {"LC_CTYPE", c.lcCtype}, {"LANG", c.lang}};
        EXPECT_EQ(ui::environmentCodeset(), c.codeset) << (c.lang != nullptr ? c.lang : "(no LANG)");
    }

    // Once a locale is set, its own set counts.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    {
        const Environment environment{{"LC_ALL", "de_DE.ISO-8859-1"}};
        // The environment asks for ISO-8859-1 here, so the answer can come from the active locale
        // alone.
        EXPECT_EQ(ui::environmentCodeset(), "UTF-8");
    }
    // The locale belongs to the whole process, so it goes back to "C" for the tests that follow.
    std::setlocale(LC_CTYPE, "C");
}

}  // namespace
