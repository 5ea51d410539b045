// The command line, read once: argv becomes one CommandLine that names the
// program's mode and carries its arguments. main dispatches on the mode;
// nothing else reads argv.
//
//   velmor                                 Card: the windowed address card
//   velmor [--] NAME [VORNAME]...          Lookup: the console lookup
//   velmor --search TEXT...                Search: every field and the note
//   velmor --birthdays [DAYS]              Birthdays: from today on (14 days)
//   velmor --export vcard|vcard3|csv [FILE|DIR]
//                                          ExportVcard (vcard3: vCard 3.0),
//                                          ExportCsv ("-" or no FILE:
//                                          standard output)
//   velmor --separator C                   with --export csv: , ; | or tab
//   velmor --import [--update] FILE|DIR... Import
//   velmor --mutt-query TEXT...            MuttQuery: mutt's query format
//   velmor --aerc-query TEXT...            AercQuery: the same without its
//                                          first line
//   velmor --sync [URL] [--neuer-server]   Sync: both ways with the CardDAV
//                                          address book at URL (else the
//                                          stored one); --neuer-server: the
//                                          store moves to another server
//   velmor --help | -h | --version         Help, Version
//
// Contract
// - Before "--", a word that begins with '-' is an option ("-" alone is a
//   word), wherever it stands; every other word, and every word after
//   "--", is one of the mode's words. Options and words may stand in any
//   order: "velmor --export csv --separator ';' adressen.csv".
// - An option's own argument is the next word: the format after --export
//   (refused when it is missing or looks like an option), the character
//   after --separator (also joined, "--separator=;").
// - The options are read in order and the first that decides ends the
//   reading: "--help"/"-h" and "--version" answer; an unknown option, a
//   wrong format or separator, or a second mode option is WrongUse. What
//   is wrong with the mode's words is found after all options are read.
// - The words: Lookup's, Search's and the queries' are joined with one
//   blank (a leading empty word adds none); --export takes at most one,
//   --import one or more, --birthdays at most one, a number 0 .. 365. A
//   word too many is named ("unerwartetes Wort"). --update stands only
//   with --import; --sync takes at most one word, its URL, and
//   --neuer-server stands only with --sync URL.
// - Search's and the queries' words are read in the locale's character set
//   and set into `pattern`; a text with nothing to search, or too long, is
//   WrongUse.
// - Every wrong use of the command line is found here and told by
//   tellWrongUse (exit code kWrongUse), before any file is touched.
#pragma once

#include <string>
#include <vector>

#include "exchange/birthdays.h"
#include "exchange/search_match.h"
#include "exchange/vcard.h"
#include "text/locale_text.h"

enum class ProgramMode {
    Card,         // no words: the windowed address card
    Lookup,       // words: the console lookup
    Help,         // "--help", "-h": the usage text
    Version,      // "--version"
    ExportVcard,  // "--export vcard"
    ExportCsv,    // "--export csv"
    Import,       // "--import"
    Search,       // "--search"
    Birthdays,    // "--birthdays"
    MuttQuery,    // "--mutt-query"
    AercQuery,    // "--aerc-query"
    Sync,         // "--sync"
    WrongUse,     // told by tellWrongUse, exit code kWrongUse
};

inline constexpr int kWrongUse = 2;   // the exit code of a wrong command line

// Told as "velmor: " text word, then " (Hilfe: velmor --help)" when
// pointsToHelp, and a line end.
struct WrongUse {
    std::string text;           // CP437
    std::string word;           // the word it is about, as typed (the locale's set)
    bool pointsToHelp = true;
};

struct CommandLine {
    ProgramMode mode = ProgramMode::Card;
    std::string words;          // Lookup's and Search's words, in the locale's set
    std::string file;           // --export's FILE or DIR ("" for standard output)
    std::vector<std::string> files;   // --import's files and folders, in order
    bool update = false;        // --import --update
    std::string url;            // --sync's URL, as typed ("" the stored one)
    bool newServer = false;     // --sync URL --neuer-server
    exchange::VcardVersion vcardVersion = exchange::VcardVersion::V4;   // --export vcard3: V3
    char separator = ',';       // --export csv
    int days = exchange::kDefaultBirthdayDays;   // --birthdays
    exchange::SearchPattern pattern;             // Search: set from words, ready
    WrongUse wrongUse;          // WrongUse
};

CommandLine readCommandLine(int argc, const char* const* argv, const text::LocaleText& locale);

// The message on standard error; kWrongUse.
int tellWrongUse(const WrongUse& wrongUse, const text::LocaleText& locale);
