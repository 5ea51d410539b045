// wsprintf: the conversions against a table, and truncation at every buffer
// size with guard bytes around the buffer. OemToAnsi/AnsiToOem: the window
// system's names reach the text room's conversion, each its own way (the
// conversion itself: tests/text/windows1252_test.cpp).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "text/cp437.h"
#include "ui/windows.h"

namespace {

// Each call also checks that the return value equals the length of the text. Expected results must
// stay below 256 characters, or truncation would enter into the comparison.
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
    // With 'h' only the low 16 bits count: 70000 - 65536 = 4464. With 'l' the value is still 32
    // bits wide, as -2 printing as 4294967294 shows, so plain int arguments fit these rows. A
    // width includes the prefix: "%#06x" leaves four digits after "0x".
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
    EXPECT_EQ(printed("%s", static_cast<const char*>(nullptr)), "(null)");
    EXPECT_EQ(printed("%.3s", static_cast<const char*>(nullptr)), "(nu");
    EXPECT_EQ(printed("%c%c", 'a', 0x84), "a\x84");
    EXPECT_EQ(printed("[%3c]", 'x'), "[  x]");
    EXPECT_EQ(printed("[%-3c]", 'x'), "[x  ]");
    EXPECT_EQ(printed("[%c]", 0), "[]");
    EXPECT_EQ(printed("%s: %s", "btOpen", "could not open"), "btOpen: could not open");
    EXPECT_EQ(printed("Konnte %s nicht öffnen"_cp, "a.txt"), std::string("Konnte a.txt nicht öffnen"_cp));
}

TEST(Wsprintf, PercentSignsAndUnknownConversions) {
    EXPECT_EQ(printed("100%%"), "100%");
    EXPECT_EQ(printed("%y%d", 5), "y5");   // no conversion: the character itself, no argument taken
    EXPECT_EQ(printed("end%"), "end");
    // A conversion that breaks off at the end of the format is dropped together with its flags and
    // width.
    EXPECT_EQ(printed("end%-5"), "end");
    EXPECT_EQ(printed("%f", 1), "f");     // no floating point
}

TEST(Wsprintf, HugeWidthStaysInsideTheBuffer) {
    char buffer[16];
    // The width does not fit in 32 bits. The padding fills the 15 usable places and the digit
    // itself is never reached.
    EXPECT_EQ(wsprintf(buffer, sizeof buffer, "%99999999999d", 1), 15);
    EXPECT_EQ(std::string(buffer), std::string(15, ' '));
}

// Writes into a buffer of exactly `size` bytes inside guard bytes.
struct Guarded {
    // The guard character must not occur in any expected output, or a stray write of it would go
    // unnoticed.
    static constexpr std::size_t kGuard = 8;
    std::vector<char> storage;
    explicit Guarded(std::size_t size) : storage(size + 2 * kGuard, '#') {}
    char* buffer() { return storage.data() + kGuard; }
    // The size has to be the one given to the constructor, since it locates the rear guard.
    bool guardsIntact(std::size_t size) const {
        for (std::size_t i = 0; i < kGuard; ++i)
            if (storage[i] != '#' || storage[kGuard + size + i] != '#') return false;
        return true;
    }
};

TEST(Wsprintf, TruncatesAtEverySize) {
    const std::string full = "Name: Meier, Alter 37, Nr. 0x00ff!";
    // The full text has 34 characters, so 35 is the first size that holds it whole. The loop runs
    // to 37 to show that spare room changes nothing.
    for (std::size_t size = 0; size <= full.size() + 3; ++size) {
        Guarded g(size);
        const int n = wsprintf(g.buffer(), size, "Name: %s, Alter %d, Nr. %#06x!", "Meier", 37, 255);
        EXPECT_TRUE(g.guardsIntact(size)) << size;
        // The return value counts the characters actually stored, without the NUL. This differs
        // from snprintf, which reports the length the full text would have had.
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
        // The argument must match the conversion, so the format itself decides between text and
        // number, both here and in the truncated call.
        const bool isText = std::strchr(fmt, 's') != nullptr;
        if (isText) wsprintf(reference, sizeof reference, fmt, "Zeile");
        else wsprintf(reference, sizeof reference, fmt, -1234);
        // The roomy call supplies the expected text, so this test judges only where the output is
        // cut. The right form of each field is checked by the tables above.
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
    // A missing format still leaves a valid empty string in the buffer, so the caller can print
    // it.
    EXPECT_EQ(wsprintf(buffer, sizeof buffer, nullptr), 0);
    EXPECT_EQ(buffer[0], '\0');
}

// A va_list can only be started inside a variadic function, so this small wrapper stands between
// the test and wvsprintf.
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

TEST(OemAnsi, TheWindowSystemNamesConvertEachTheirWay) {
    char text[] = "Gr\x81\xE1" "e";
    // Source and target are the same buffer. That works because each character is one byte in both
    // code pages: 0x81 becomes 0xFC and 0xE1 becomes 0xDF, and the way back restores them.
    OemToAnsi(text, text);
    EXPECT_STREQ(text, "Gr\xFC\xDF" "e");
    AnsiToOem(text, text);
    EXPECT_STREQ(text, "Gr\x81\xE1" "e");
}

}  // namespace
