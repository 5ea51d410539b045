// LocaleText: CP437 to and from UTF-8, a set iconv converts, a set it does
// not know, and the set the environment names before setlocale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "text/cp437.h"
#include "text/locale_text.h"

namespace {

// Pins what LocaleText does for a UTF-8 set, for one iconv converts and for one iconv does not
// know, then where environmentCodeset takes its name from. The first three tests pass the set by
// name, so they depend on neither the process locale nor the environment. The last one changes
// both: Environment puts the variables back, and the test itself returns LC_CTYPE to "C".
TEST(LocaleText, Utf8ConvertsBothWays) {
    for (const char* name : {"UTF-8", "utf8", "Utf-8"}) {
        const text::LocaleText locale{std::string(name)};
        EXPECT_TRUE(locale.isUtf8()) << name;
        EXPECT_EQ(locale.fromCp437("Grüße │ ░"_cp), "Grüße │ ░") << name;
        std::string cp;
        ASSERT_TRUE(locale.toCp437("Müller-Lüdenscheidt", cp)) << name;
        EXPECT_EQ(cp, "Müller-Lüdenscheidt"_cp);
        // Only the return value counts for a refused text; cp still held the last good result
        // before this call.
        EXPECT_FALSE(locale.toCp437("Preis in €", cp)) << "CP437 has no euro sign";
        EXPECT_FALSE(locale.toCp437("M\xFCller", cp)) << "malformed UTF-8";
    }
}

TEST(LocaleText, OtherSetsGoThroughIconv) {
    const text::LocaleText latin1{std::string("ISO-8859-1")};
    EXPECT_FALSE(latin1.isUtf8());
    // The literal is split after \xDF because a hex escape takes every hex digit that follows, and
    // "e" is one.
    EXPECT_EQ(latin1.fromCp437("Grüße │ ░"_cp), "Gr\xFC\xDF" "e ? ?") << "what Latin-1 lacks is ?";
    std::string cp;
    ASSERT_TRUE(latin1.toCp437("M\xFCller", cp));
    EXPECT_EQ(cp, "Müller"_cp);
    EXPECT_FALSE(latin1.toCp437("\xA9 2024", cp)) << "CP437 has no copyright sign";

    const text::LocaleText spelt(std::string("ASCII"), [](unsigned char c) { return c == 0x84 ? "ae" : "*"; });
    EXPECT_EQ(spelt.fromCp437("Bär │"_cp), "Baer *") << "the caller's stand-in";
}

TEST(LocaleText, ASetIconvDoesNotKnowPassesOnlyAscii) {
    const text::LocaleText unknown{std::string("NO-SUCH-SET")};
    EXPECT_EQ(unknown.fromCp437("Bär 1\t2"_cp), "B?r 1\t2");
    std::string cp;
    ASSERT_TRUE(unknown.toCp437("Meier, Hans", cp));
    EXPECT_EQ(cp, "Meier, Hans");
    EXPECT_FALSE(unknown.toCp437("M\xFCller", cp));
}

// Sets the variables for one test and puts them back.
class Environment {
public:
    // A null value unsets the variable. The names are kept as pointers, so they must outlive the
    // object, as string literals do.
    Environment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            // The old value is copied before setenv runs, since a pointer from getenv may not
            // survive the change.
            saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
            if (value != nullptr)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
    }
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
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(LocaleText, BeforeSetlocaleTheEnvironmentNamesTheSet) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    // Read after setlocale, because this is the answer expected when the variables name no set.
    const std::string cSet = text::currentCodeset();
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        std::string codeset;
    };
    // LC_ALL goes before LC_CTYPE and that before LANG, and an empty value counts as unset. A
    // modifier is cut off and utf8 is spelt out: "de_DE.utf8@euro" gives "UTF-8".
    const Case cases[] = {
        {"de_DE.UTF-8", "de_DE.ISO-8859-1", nullptr, "UTF-8"},
        {nullptr, "", "de_DE.utf8@euro", "UTF-8"},
        {"", nullptr, "de_DE.ISO-8859-15@euro", "ISO-8859-15"},
        {nullptr, "en_GB.ISO-8859-1", "C.UTF-8", "ISO-8859-1"},
        {nullptr, nullptr, "de_DE", cSet},
        {nullptr, nullptr, nullptr, cSet},
    };
    for (const Case& c : cases) {
        const Environment environment{{"LC_ALL", c.lcAll}, {"LC_CTYPE", c.lcCtype}, {"LANG", c.lang}};
        EXPECT_EQ(text::environmentCodeset(), c.codeset) << (c.lang != nullptr ? c.lang : "(no LANG)");
    }

    // Once a locale is set, its own set counts.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    {
        const Environment environment{{"LC_ALL", "de_DE.ISO-8859-1"}};
        EXPECT_EQ(text::environmentCodeset(), "UTF-8");
    }
    std::setlocale(LC_CTYPE, "C");
}

}  // namespace
