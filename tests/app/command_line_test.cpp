// The command line as a table: argv and the value it is read into, or the
// wrong use and its message on standard error (exit code 2).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::StderrCapture;

// Builds the argument array as main would get it: the program name first, then one pointer for
// each word. The pointers borrow the strings in words, which must outlive the array and stay
// unchanged. No null pointer closes the array, so its reader has to go by the count: {"--export",
// "csv"} gives three entries.
std::vector<const char*> argvOf(const std::vector<std::string>& words) {
    std::vector<const char*> argv{"velmor"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    return argv;
}

// The array made here ends with the call, and when a caller passes a braced list the strings end
// with the caller's statement. What a test looks at later must therefore be held by the
// CommandLine itself, not point back into the arguments.
CommandLine read(const std::vector<std::string>& words, const text::LocaleText& locale) {
    const std::vector<const char*> argv = argvOf(words);
    return readCommandLine(int(argv.size()), argv.data(), locale);
}

// Names a table row in failure messages. The brackets keep empty words and word boundaries
// visible: {"", "Meier"} becomes " [] [Meier]". An empty list gives an empty text.
std::string shown(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += " [" + word + "]";
    return text;
}

// The rows fill this struct by position, so the order of the fields is part of the table: a row
// that sets a late field spells out all those before it, as the vcard3 rows do to reach version. A
// new field belongs at the end, with a default. The defaults are expectations too, since every
// field of every row is compared.
struct Read {
    std::vector<std::string> words;
    ProgramMode mode;
    // Holds the query of --mutt-query and --aerc-query as well. Words are joined with one space,
    // and an empty word counts only after a first one: {"", "Meier"} gives "Meier", but {"Meier",
    // "", "x"} gives "Meier  x" with two spaces.
    std::string text = "";   // Lookup's and Search's words
    // Empty when no file is named and also when the export file is given as "-".
    std::string file = "";
    // When --separator is repeated, the last one counts. A tab is stored as the character itself,
    // whether written tab, Tab or \t.
    char separator = ',';
    // The value expected when no number is given, and in the other modes too. Leading zeros do not
    // make a number octal: 007 is 7.
    int days = 14;
    // In the order given. After "--" even "--update" is a file name and leaves the flag below as
    // it was.
    std::vector<std::string> files = {};   // --import's
    bool update = false;
    exchange::VcardVersion version = exchange::VcardVersion::V4;
    // Taken as written: after "--" a lone "-" stays "-", unlike the export file, where it becomes
    // empty.
    std::string url = "";    // --sync's
    bool newServer = false;
};

// The rows also fix when reading stops. --help wins over an unknown option after it and over a day
// count out of range before it (400), so that range is not judged until the whole line has been
// read. Of --version and --help the first one counts.
TEST(CommandLine, ReadsEveryModeWithOptionsAndWordsInAnyOrder) {
    const text::LocaleText utf8("UTF-8");
    const std::vector<Read> table = {
        {{}, ProgramMode::Card},
        {{""}, ProgramMode::Card},
        {{"Meier"}, ProgramMode::Lookup, "Meier"},
        {{"Bauer", "Klaus"}, ProgramMode::Lookup, "Bauer Klaus"},
        {{"", "Meier"}, ProgramMode::Lookup, "Meier"},
        {{"Meier", "", "x"}, ProgramMode::Lookup, "Meier  x"},
        {{"-"}, ProgramMode::Lookup, "-"},
        {{"--", "-x"}, ProgramMode::Lookup, "-x"},
        {{"de", "--", "-x"}, ProgramMode::Lookup, "de -x"},
        {{"--", "--help"}, ProgramMode::Lookup, "--help"},
        {{"--", "--export", "pdf"}, ProgramMode::Lookup, "--export pdf"},
        {{"--help"}, ProgramMode::Help},
        {{"-h"}, ProgramMode::Help},
        {{"Meier", "--help"}, ProgramMode::Help},
        {{"--help", "--bogus"}, ProgramMode::Help},
        {{"--export", "vcard", "--help"}, ProgramMode::Help},
        {{"--birthdays", "400", "--help"}, ProgramMode::Help},
        {{"--version"}, ProgramMode::Version},
        {{"--version", "--help"}, ProgramMode::Version},
        {{"--export", "vcard"}, ProgramMode::ExportVcard},
        {{"--export", "vcard", "-"}, ProgramMode::ExportVcard},
        {{"--export", "vcard", "adressen.vcf"}, ProgramMode::ExportVcard, "", "adressen.vcf"},
        {{"--export", "csv"}, ProgramMode::ExportCsv},
        {{"--export", "csv", "--separator", ";", "adressen.csv"}, ProgramMode::ExportCsv, "", "adressen.csv", ';'},
        {{"--export", "csv", "adressen.csv", "--separator", ";"}, ProgramMode::ExportCsv, "", "adressen.csv", ';'},
        {{"--separator", "|", "--export", "csv", "a.csv"}, ProgramMode::ExportCsv, "", "a.csv", '|'},
        {{"a.csv", "--export", "csv"}, ProgramMode::ExportCsv, "", "a.csv"},
        {{"--export", "csv", "--separator=tab"}, ProgramMode::ExportCsv, "", "", '\t'},
        {{"--export", "csv", "--separator", "\\t"}, ProgramMode::ExportCsv, "", "", '\t'},
        {{"--export", "csv", "--separator", "Tab"}, ProgramMode::ExportCsv, "", "", '\t'},
        {{"--export", "csv", "--separator", ";", "--separator", ","}, ProgramMode::ExportCsv},
        {{"--export", "csv", "--", "-x.csv"}, ProgramMode::ExportCsv, "", "-x.csv"},
        {{"--export", "vcard3"}, ProgramMode::ExportVcard, "", "", ',', 14, {}, false, exchange::VcardVersion::V3},
        {{"--export", "vcard3", "karten/"}, ProgramMode::ExportVcard, "", "karten/", ',', 14, {}, false,
         exchange::VcardVersion::V3},
        {{"--import", "telefon.vcf"}, ProgramMode::Import, "", "", ',', 14, {"telefon.vcf"}},
        {{"telefon.vcf", "--import"}, ProgramMode::Import, "", "", ',', 14, {"telefon.vcf"}},
        {{"--import", "--", "-x.vcf"}, ProgramMode::Import, "", "", ',', 14, {"-x.vcf"}},
        {{"--import", "a.vcf", "karten", "b.csv"}, ProgramMode::Import, "", "", ',', 14, {"a.vcf", "karten", "b.csv"}},
        {{"--import", "Müller.vcf", "--update"}, ProgramMode::Import, "", "", ',', 14, {"Müller.vcf"}, true},
        {{"--update", "--import", "a", "--", "--update"}, ProgramMode::Import, "", "", ',', 14, {"a", "--update"}, true},
        {{"--mutt-query", "meier"}, ProgramMode::MuttQuery, "meier"},
        {{"--aerc-query", "Jürgen", "M"}, ProgramMode::AercQuery, "Jürgen M"},
        {{"--search", "hamburg"}, ProgramMode::Search, "hamburg"},
        {{"--search", "Groß", "Straße"}, ProgramMode::Search, "Groß Straße"},
        {{"--search", "--", "-x"}, ProgramMode::Search, "-x"},
        {{"--search", "a", "--", "b"}, ProgramMode::Search, "a b"},
        {{"--birthdays"}, ProgramMode::Birthdays},
        {{"--birthdays", "0"}, ProgramMode::Birthdays, "", "", ',', 0},
        {{"--birthdays", "30"}, ProgramMode::Birthdays, "", "", ',', 30},
        {{"--birthdays", "365"}, ProgramMode::Birthdays, "", "", ',', 365},
        {{"--birthdays", "007"}, ProgramMode::Birthdays, "", "", ',', 7},
        {{"--sync"}, ProgramMode::Sync},
        {{"--sync", "https://dav.example.org/anna/privat/"}, ProgramMode::Sync, "", "", ',', 14, {}, false,
         exchange::VcardVersion::V4, "https://dav.example.org/anna/privat/"},
        {{"https://dav.example.org/b/", "--neuer-server", "--sync"}, ProgramMode::Sync, "", "", ',', 14, {}, false,
         exchange::VcardVersion::V4, "https://dav.example.org/b/", true},
        {{"--sync", "--", "-"}, ProgramMode::Sync, "", "", ',', 14, {}, false, exchange::VcardVersion::V4, "-"},
    };
    for (const Read& want : table) {
        const CommandLine got = read(want.words, utf8);
        const std::string at = shown(want.words);
        // A wrong mode ends the test here, as the other fields would say little; the text of the
        // wrong use is printed because an unexpected refusal is explained by it.
        ASSERT_EQ(int(got.mode), int(want.mode)) << at << ": " << got.wrongUse.text << got.wrongUse.word;
        // From here on each mismatch is reported and the loop goes on, so one run shows all
        // differing fields. Fields foreign to the mode are compared as well, which catches an
        // option that spills into another.
        EXPECT_EQ(got.words, want.text) << at;
        EXPECT_EQ(got.file, want.file) << at;
        EXPECT_EQ(got.separator, want.separator) << at;
        EXPECT_EQ(got.days, want.days) << at;
        EXPECT_EQ(got.files, want.files) << at;
        EXPECT_EQ(got.update, want.update) << at;
        EXPECT_EQ(int(got.vcardVersion), int(want.version)) << at;
        EXPECT_EQ(got.url, want.url) << at;
        EXPECT_EQ(got.newServer, want.newServer) << at;
    }
}

// The search text is read in the locale's set and set into the pattern:
// a letter CP437 lacks finds its letter without the accent.
TEST(CommandLine, TheSearchComesWithItsPatternSet) {
    const text::LocaleText utf8("UTF-8");
    const CommandLine line = read({"--search", "Straße", "5"}, utf8);
    ASSERT_EQ(int(line.mode), int(ProgramMode::Search));
    // The literal is split because a hex escape takes in every hex digit that follows, and "e" is
    // one. E1 is ß in CP437, so this checks that ß and SS, and capitals and small letters, are
    // found alike.
    EXPECT_TRUE(line.pattern.matches(std::string_view("Gro\xE1" "e STRASSE 5")));
    // The second word is part of the search: with 5 wanted, a text ending in 6 must not match.
    EXPECT_FALSE(line.pattern.matches(std::string_view("Strasse 6")));
    const CommandLine accent = read({"--search", "Łódź"}, utf8);   // Ł, ó and ź: not all in CP437
    ASSERT_EQ(int(accent.mode), int(ProgramMode::Search));
    EXPECT_TRUE(accent.pattern.matches(std::string_view("Lodz")));
}

// There is no field for the exit code, since every row expects 2.
struct Refused {
    std::vector<std::string> words;
    std::string message;   // on standard error, UTF-8
};

// Each row is checked in two steps: reading must yield WrongUse, then tellWrongUse must write the
// message and return 2. Position matters: --bogus before --help is refused, and so is --export pdf
// before it, because the kind of export is judged where it stands.
TEST(CommandLine, EveryWrongUseEndsWithTwoAndItsMessage) {
    const text::LocaleText utf8("UTF-8");
    // Carries the line end too. The messages about the search text's length or content have no
    // such hint and are written out in full.
    const std::string help = " (Hilfe: velmor --help)\n";
    // Giving the same mode twice counts as two modes, as with --export vcard --export csv.
    const std::string one =
        "velmor: nur eine von --export, --import, --search, --birthdays, --mutt-query, --aerc-query, --sync auf "
        "einmal" + help;
    // --sync alone is not enough for --neuer-server; a URL must be there too.
    const std::string onlySync = "velmor: --neuer-server gilt nur mit --sync URL" + help;
    const std::string onlyImport = "velmor: --update gilt nur mit --import" + help;
    const std::string onlyCsv = "velmor: --separator gilt nur mit --export csv" + help;
    // One message serves for a missing value, an empty one, an unknown character and more than one
    // character.
    const std::string separator = "velmor: --separator nimmt , ; | oder tab" + help;
    // Covers words that are no number, the empty word and values from 366 up. A leading minus
    // never gets here: -1 is reported as an unknown option.
    const std::string days = "velmor: --birthdays nimmt eine Zahl der Tage von 0 bis 365" + help;
    // The last two rows stand just past the limit of 64. The joining space counts: 32 + 1 + 32
    // makes 65.
    const std::vector<Refused> table = {
        {{"--bogus"}, "velmor: unbekannte Option --bogus" + help},
        {{"-x"}, "velmor: unbekannte Option -x" + help},
        {{"Meier", "--bogus"}, "velmor: unbekannte Option --bogus" + help},
        {{"--bogus", "--help"}, "velmor: unbekannte Option --bogus" + help},
        {{"-v", "--", "Meier"}, "velmor: unbekannte Option -v" + help},
        {{"--Müller"}, "velmor: unbekannte Option --Müller" + help},
        {{"--export=csv"}, "velmor: unbekannte Option --export=csv" + help},
        {{"--export", "csv", "--bogus"}, "velmor: unbekannte Option --bogus" + help},
        {{"--birthdays", "-1"}, "velmor: unbekannte Option -1" + help},
        {{"--search", "a", "-x"}, "velmor: unbekannte Option -x" + help},
        {{"--export"}, "velmor: --export braucht vcard, vcard3 oder csv" + help},
        {{"--export", "--separator", ";"}, "velmor: --export braucht vcard, vcard3 oder csv" + help},
        {{"--export", "pdf"}, "velmor: --export kennt nur vcard, vcard3 und csv" + help},
        {{"--export", "-"}, "velmor: --export kennt nur vcard, vcard3 und csv" + help},
        {{"--export", "vcard4"}, "velmor: --export kennt nur vcard, vcard3 und csv" + help},
        {{"--export", "pdf", "--help"}, "velmor: --export kennt nur vcard, vcard3 und csv" + help},
        {{"--mutt-query", "a", "--search", "b"}, one},
        {{"--aerc-query", "a", "--mutt-query", "b"}, one},
        {{"--update"}, onlyImport},
        {{"--update", "Meier"}, onlyImport},
        {{"--sync", "--import", "a.vcf"}, one},
        {{"--sync", "https://a/", "https://b/"}, "velmor: unerwartetes Wort: https://b/" + help},
        {{"--neuer-server"}, onlySync},
        {{"--sync", "--neuer-server"}, onlySync},
        {{"--import", "a", "--neuer-server"}, onlySync},
        {{"--export", "vcard", "--update"}, onlyImport},
        {{"--mutt-query"}, "velmor: --mutt-query braucht einen Suchtext" + help},
        {{"--aerc-query", ""}, "velmor: --aerc-query braucht einen Suchtext" + help},
        {{"--export", "vcard", "--import", "x"}, one},
        {{"--export", "vcard", "--export", "csv"}, one},
        {{"--search", "a", "--birthdays"}, one},
        {{"--separator", ";"}, onlyCsv},
        {{"Meier", "--separator", ";"}, onlyCsv},
        {{"--export", "vcard", "--separator", ";"}, onlyCsv},
        {{"--import", "a", "--separator=;"}, onlyCsv},
        {{"--export", "csv", "--separator", "x"}, separator},
        {{"--export", "csv", "--separator"}, separator},
        {{"--export", "csv", "--separator="}, separator},
        {{"--export", "csv", "--separator", ";;"}, separator},
        {{"--import"}, "velmor: --import braucht eine Datei" + help},
        {{"--import", "--"}, "velmor: --import braucht eine Datei" + help},
        {{"--export", "csv", "a", "b"}, "velmor: unerwartetes Wort: b" + help},
        {{"--birthdays", "1", "2"}, "velmor: unerwartetes Wort: 2" + help},
        {{"--birthdays", "x"}, days},
        {{"--birthdays", "366"}, days},
        {{"--birthdays", "400"}, days},
        {{"--birthdays", "1000"}, days},
        {{"--birthdays", ""}, days},
        {{"--search"}, "velmor: --search braucht einen Suchtext" + help},
        {{"--search", "--"}, "velmor: --search braucht einen Suchtext" + help},
        {{"--search", ""}, "velmor: --search braucht einen Suchtext" + help},
        {{"--search", std::string(65, 'a')}, "velmor: Der Suchtext ist zu lang (höchstens 64 Buchstaben).\n"},
        {{"--search", std::string(32, 'a'), std::string(32, 'b')},
         "velmor: Der Suchtext ist zu lang (höchstens 64 Buchstaben).\n"},
    };
    for (const Refused& want : table) {
        const std::string at = shown(want.words);
        const CommandLine got = read(want.words, utf8);
        ASSERT_EQ(int(got.mode), int(ProgramMode::WrongUse)) << at;
        // A new capture for each row, begun after the reading, so the text compared is what
        // tellWrongUse wrote for this row.
        StderrCapture err;
        EXPECT_EQ(tellWrongUse(got.wrongUse, utf8), 2) << at;
        EXPECT_EQ(err.text(), want.message) << at;
    }
    // A text with a character neither CP437 nor a stand-in has leaves
    // nothing to search: the euro sign of ISO-8859-15.
    const text::LocaleText latin9("ISO-8859-15");
    // The word is not empty, so this must be told apart from a missing search text, which has its
    // own message.
    const CommandLine nothing = read({"--search", "\xA4"}, latin9);
    ASSERT_EQ(int(nothing.mode), int(ProgramMode::WrongUse));
    StderrCapture err;
    EXPECT_EQ(tellWrongUse(nothing.wrongUse, latin9), 2);
    // The message comes out in the locale's own set: ä is the single byte E4 in ISO-8859-15. The
    // literal needs no split here, as "l" is not a hex digit.
    EXPECT_EQ(err.text(), "velmor: Der Suchtext enth\xE4lt nichts zu suchen.\n");
}

}  // namespace
