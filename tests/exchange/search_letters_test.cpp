// The search and the nearest letters judged by hand: letters CP437 lacks
// and what each must become (from the letters' Unicode names: "LATIN
// CAPITAL LETTER C WITH CARON" is a C), and records whose fields are set by
// name that the search must find, CP437's own umlauts (Ö is 0x99) and the
// Plz among them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "book/address.h"
#include "exchange/exchange_text.h"
#include "exchange/search_match.h"

namespace {

using namespace exchange;

TEST(NearestLetters, EachLetterCp437LacksBecomesItsBaseLetter) {
    struct Case {
        char32_t letter;
        const char* cp437;
    };
    const Case cases[] = {
        {U'\u010C', "C"},  // C WITH CARON
        {U'\u010D', "c"},  // c with caron
        {U'\u0106', "C"},  // C WITH ACUTE
        {U'\u0107', "c"},  {U'\u0141', "L"},  // L WITH STROKE
        {U'\u0142', "l"},  {U'\u015A', "S"},  // S WITH ACUTE
        {U'\u0161', "s"},  // s with caron
        {U'\u015F', "s"},  // s with cedilla
        {U'\u017D', "Z"},  // Z WITH CARON
        {U'\u017A', "z"},  // z with acute
        {U'\u017B', "Z"},  // Z WITH DOT ABOVE
        {U'\u0150', "O"},  // O WITH DOUBLE ACUTE
        {U'\u0171', "u"},  // u with double acute
        {U'\u0104', "A"},  // A WITH OGONEK
        {U'\u0119', "e"},  // e with ogonek
        {U'\u0158', "R"},  // R WITH CARON
        {U'\u0148', "n"},  // n with caron
        {U'\u0165', "t"},  // t with caron
        {U'\u010E', "D"},  // D WITH CARON
        {U'\u011B', "e"},  // e with caron
        {U'\u016F', "u"},  // u with ring above
        {U'\u011E', "G"},  // G WITH BREVE
        {U'\u0101', "a"},  // a with macron
        {U'\u0112', "E"},  // E WITH MACRON
        {U'\u012B', "i"},  // i with macron
        {U'\u014C', "O"},  // O WITH MACRON
        {U'\u016A', "U"},  // U WITH MACRON
    };
    for (const Case& c : cases) {
        std::int64_t replaced = 0;
        EXPECT_EQ(fromExchangeText(std::u32string(1, c.letter), replaced), c.cp437) << std::hex << unsigned(c.letter);
        EXPECT_EQ(replaced, 1) << std::hex << unsigned(c.letter);
    }
}

SearchPattern pattern(std::u32string_view text) {
    SearchPattern p;
    EXPECT_EQ(p.set(text), SearchPattern::Setup::Ready);
    return p;
}

TEST(SearchByHand, CP437sUmlautsFoldAndThePlzIsSearched) {
    AddressRecord oezdemir{};
    std::strcpy(oezdemir.name, "\x99zdemir");   // Özdemir
    std::strcpy(oezdemir.vorname, "\x9A" "mit");   // Ümit
    AddressRecord plzOnly{};
    std::strcpy(plzOnly.plz, "20095");
    struct Case {
        std::u32string text;
        const AddressRecord* record;
        bool found;
    };
    const Case cases[] = {
        {U"özdemir", &oezdemir, true}, {U"Özdemir", &oezdemir, true}, {U"oezdemir", &oezdemir, true},
        {U"OZDEMIR", &oezdemir, true}, {U"ümit", &oezdemir, true},    {U"uemit", &oezdemir, true},
        {U"azdemir", &oezdemir, false}, {U"20095", &plzOnly, true},    {U"0095", &plzOnly, true},
        {U"20096", &plzOnly, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pattern(c.text).matches(*c.record), c.found) << std::string(c.text.begin(), c.text.end());
}

}  // namespace
