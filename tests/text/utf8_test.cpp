// The one UTF-8 decoder against a table of raw byte strings (characters,
// overlong forms, surrogates, code points past U+10FFFF, stray and missing
// continuation bytes, cut sequences), the validator, the encoder, and the
// CP437 conversions built on them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "text/cp437.h"
#include "text/utf8.h"

namespace {

using unicode::Utf8Status;

TEST(Utf8, DecodeTable) {
    struct Case {
        std::string_view bytes;
        Utf8Status status;
        std::uint32_t codePoint;   // for Character
        std::size_t length;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {"A"sv, Utf8Status::Character, 0x41, 1},
        {"\x00"sv, Utf8Status::Character, 0, 1},
        {"\x7F"sv, Utf8Status::Character, 0x7F, 1},
        {"\xC2\x80"sv, Utf8Status::Character, 0x80, 2},           // smallest two-byte form
        {"\xC3\xBCx"sv, Utf8Status::Character, 0xFC, 2},          // ü, the next byte not read
        {"\xDF\xBF"sv, Utf8Status::Character, 0x7FF, 2},
        {"\xE0\xA0\x80"sv, Utf8Status::Character, 0x800, 3},
        {"\xE2\x82\xAC"sv, Utf8Status::Character, 0x20AC, 3},     // €
        {"\xED\x9F\xBF"sv, Utf8Status::Character, 0xD7FF, 3},     // just below the surrogates
        {"\xEE\x80\x80"sv, Utf8Status::Character, 0xE000, 3},     // just above them
        {"\xEF\xBF\xBD"sv, Utf8Status::Character, 0xFFFD, 3},     // a genuine U+FFFD
        {"\xF0\x90\x80\x80"sv, Utf8Status::Character, 0x10000, 4},
        {"\xF0\x9F\x98\x80"sv, Utf8Status::Character, 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF"sv, Utf8Status::Character, 0x10FFFF, 4},
        // Overlong forms.
        {"\xC0\x80"sv, Utf8Status::Malformed, 0, 1},
        {"\xC1\xBF"sv, Utf8Status::Malformed, 0, 1},
        {"\xE0\x80\xAF"sv, Utf8Status::Malformed, 0, 1},
        {"\xE0\x9F\xBF"sv, Utf8Status::Malformed, 0, 1},
        {"\xF0\x8F\xBF\xBF"sv, Utf8Status::Malformed, 0, 1},
        // Surrogates.
        {"\xED\xA0\x80"sv, Utf8Status::Malformed, 0, 1},
        {"\xED\xBF\xBF"sv, Utf8Status::Malformed, 0, 1},
        // Past U+10FFFF, and leads that exist in no UTF-8.
        {"\xF4\x90\x80\x80"sv, Utf8Status::Malformed, 0, 1},
        {"\xF5\x80\x80\x80"sv, Utf8Status::Malformed, 0, 1},
        {"\xF8\x88\x80\x80\x80"sv, Utf8Status::Malformed, 0, 1},
        {"\xFF"sv, Utf8Status::Malformed, 0, 1},
        // Stray continuation bytes.
        {"\x80"sv, Utf8Status::Malformed, 0, 1},
        {"\xBF\x41"sv, Utf8Status::Malformed, 0, 1},
        // Missing continuation bytes: the sequence ends before the byte that broke it.
        {"\xC3\x41"sv, Utf8Status::Malformed, 0, 1},
        {"\xE2\x82\x41"sv, Utf8Status::Malformed, 0, 2},
        {"\xF0\x9F\x98\xC3\xBC"sv, Utf8Status::Malformed, 0, 3},
        {"\xE2\xE2\x82\xAC"sv, Utf8Status::Malformed, 0, 1},
        // Cut by the end of the text.
        {"\xC3"sv, Utf8Status::Cut, 0, 1},
        {"\xE2\x82"sv, Utf8Status::Cut, 0, 2},
        {"\xF0\x9F\x98"sv, Utf8Status::Cut, 0, 3},
    };
    for (const Case& c : cases) {
        const unicode::DecodedUtf8 d = unicode::decodeUtf8(c.bytes, 0);
        const std::string shown = testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(d.status, c.status) << shown;
        EXPECT_EQ(d.length, c.length) << shown;
        EXPECT_EQ(std::uint32_t(d.codePoint), c.status == Utf8Status::Character ? c.codePoint : 0xFFFDu) << shown;
        // The same bytes behind a prefix decode the same way.
        const std::string behind = "ab" + std::string(c.bytes);
        const unicode::DecodedUtf8 later = unicode::decodeUtf8(behind, 2);
        EXPECT_EQ(later.status, d.status) << shown;
        EXPECT_EQ(later.length, d.length) << shown;
    }
}

TEST(Utf8, ForgivingReadingTakesOneByteForWhatIsMalformed) {
    const std::string text = "a\xC3\xBC\xC0\xAF\xE2\x82";
    std::u32string read;
    for (std::size_t i = 0; i < text.size();) read += unicode::nextUtf8(text, i);
    EXPECT_EQ(read, U"a\u00FC\uFFFD\uFFFD\uFFFD\uFFFD");
}

TEST(Utf8, ValidityTable) {
    struct Case {
        const char* bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},           {"abc", true},          {"M\xC3\xBCller", true},   {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true}, {"M\xFCller", false}, {"\xC3", false},          {"\xC0\xAF", false},
        {"\xE0\x80\xAF", false},    {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\x80", false},
        {"\xEF\xBB\xBF", true},
    };
    for (const Case& c : cases) EXPECT_EQ(unicode::isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);

    // Fed in pieces: an open sequence is not yet valid, its end makes it so.
    unicode::Utf8Validator v;
    for (unsigned char b : {0xE2, 0x82}) v.feed(b);
    EXPECT_FALSE(v.valid());
    v.feed(0xAC);
    EXPECT_TRUE(v.valid());
    v.feed(0x80);
    v.feed('a');
    EXPECT_FALSE(v.valid()) << "a fault stays";
}

TEST(Utf8, EncoderWritesEveryLengthAndRefusesWhatNoUtf8Holds) {
    struct Case {
        char32_t codePoint;
        std::string bytes;
    };
    const Case cases[] = {
        {U'A', "A"},          {0x7F, "\x7F"},          {0x80, "\xC2\x80"},           {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"}, {0xDFFF, "\xEF\xBF\xBD"}, {0x110000, "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        std::string out;
        unicode::appendUtf8(out, c.codePoint);
        EXPECT_EQ(out, c.bytes) << std::uint32_t(c.codePoint);
        const unicode::DecodedUtf8 back = unicode::decodeUtf8(out, 0);
        EXPECT_EQ(back.status, Utf8Status::Character);
        EXPECT_EQ(back.length, out.size());
    }
}

TEST(Cp437Utf8, TextsConvertThroughTheStrictDecoder) {
    std::string cp;
    ASSERT_TRUE(cp437::fromUtf8("Grüße │ ░ ½", cp));
    EXPECT_EQ(cp, "Grüße │ ░ ½"_cp);
    EXPECT_EQ(cp437::toUtf8(cp), "Grüße │ ░ ½");
    EXPECT_FALSE(cp437::fromUtf8("\xC1\x81", cp)) << "an overlong 'A'";
    EXPECT_FALSE(cp437::fromUtf8("\xC0\x80", cp)) << "an overlong NUL";
    EXPECT_FALSE(cp437::fromUtf8("M\xFCller", cp));
    EXPECT_FALSE(cp437::fromUtf8("Gr\xC3", cp)) << "cut";
    EXPECT_FALSE(cp437::fromUtf8("€", cp)) << "CP437 has no euro sign";
    // Every byte 0x80..0xFF reads back as itself.
    std::string all;
    for (int b = 0x80; b <= 0xFF; ++b) all += char(b);
    ASSERT_TRUE(cp437::fromUtf8(cp437::toUtf8(all), cp));
    EXPECT_EQ(cp, all);
}

}  // namespace
