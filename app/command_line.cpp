/*
 * Turns argv into one CommandLine in three steps: a single pass sorts the arguments into options
 * and words, readWords then hands the words to the mode found, and last the options bound to one
 * mode are checked against the final mode. A helper that finds a mistake gives back a fresh line
 * with mode WrongUse, which its callers pass on and tellWrongUse prints. Until readWords copies
 * them into strings, the words are views into argv, so argv must stay unchanged meanwhile.
 */
#include "app/command_line.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "app/console.h"
#include "exchange/exchange_text.h"
#include "text/cp437.h"

namespace {

using Words = std::vector<std::string_view>;

// A negative number counts as an option too: "--birthdays -5" ends as an unknown option and does
// not reach readDays.
bool looksLikeOption(std::string_view word) { return word.size() > 1 && word[0] == '-'; }

// Keep in step with readModeOption: a name added only here would be accepted there with the mode
// left at Card.
bool isModeOption(std::string_view word) {
    return word == "--export" || word == "--import" || word == "--search" || word == "--birthdays" ||
           word == "--mutt-query" || word == "--aerc-query" || word == "--sync";
}

// rfind from position 0 matches only at the start of the word; "--separators" is thus an unknown
// option.
bool isSeparatorOption(std::string_view word) { return word == "--separator" || word.rfind("--separator=", 0) == 0; }

CommandLine decided(ProgramMode mode) {
    CommandLine line;
    line.mode = mode;
    return line;
}

// Starts from a new CommandLine, so nothing read so far survives a refusal. The two texts stay
// apart because they differ in character set: the first is CP437, the word is in the locale's.
CommandLine refused(std::string cp437Text, std::string_view word = {}, bool pointsToHelp = true) {
    CommandLine line = decided(ProgramMode::WrongUse);
    line.wrongUse = {std::move(cp437Text), std::string(word), pointsToHelp};
    return line;
}

CommandLine unexpected(std::string_view word) { return refused("unerwartetes Wort: ", word); }

// Digits only; `days` is written only on success. At most three characters keep the value at 999
// or below, so it cannot overflow: "14" gives 1, then 1 * 10 + 4 = 14. "007" is 7, but "0365" is
// refused for its length.
bool readDays(std::string_view word, int& days) {
    if (word.empty() || word.size() > 3) return false;
    int value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > exchange::kMaxBirthdayDays) return false;
    days = value;
    return true;
}

bool readSeparator(std::string_view word, char& separator) {
    // The first form is two characters, a backslash and a t, as a quoted shell argument delivers
    // it. A real tab character passes the check below unchanged.
    if (word == "\\t" || word == "tab" || word == "Tab") word = "\t";
    // The size is tested first: a missing argument arrives as an empty word, which has no word[0].
    if (word.size() != 1 || std::string_view(",;\t|").find(word[0]) == std::string_view::npos) return false;
    separator = word[0];
    return true;
}

// The words joined with one blank; a leading empty word adds none.
std::string joined(const Words& words) {
    std::string text;
    for (std::string_view word : words) {
        // Tests the text, not the position: {"", "a"} gives "a", while {"a", "", "b"} keeps two
        // blanks.
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

// The options, read in order: argv[i] is a mode option, its format (for
// --export) follows. Sets the mode; false with `line` refused.
bool readModeOption(int argc, const char* const* argv, int& i, CommandLine& line) {
    // Card, the default, doubles as "no mode option yet". Giving the same option twice is
    // therefore refused as well.
    if (line.mode != ProgramMode::Card) {
        line = refused("nur eine von --export, --import, --search, --birthdays, --mutt-query, --aerc-query, --sync "
                       "auf einmal");
        return false;
    }
    const std::string_view option = argv[i];
    if (option == "--import") line.mode = ProgramMode::Import;
    else if (option == "--search") line.mode = ProgramMode::Search;
    else if (option == "--birthdays") line.mode = ProgramMode::Birthdays;
    else if (option == "--mutt-query") line.mode = ProgramMode::MuttQuery;
    else if (option == "--aerc-query") line.mode = ProgramMode::AercQuery;
    else if (option == "--sync") line.mode = ProgramMode::Sync;
    if (option != "--export") return true;
    // The bound is tested before argv[i + 1] is read. "-" alone gets past this check and is
    // refused below as an unknown format.
    if (i + 1 >= argc || looksLikeOption(argv[i + 1])) {
        line = refused("--export braucht vcard, vcard3 oder csv");
        return false;
    }
    // `i` is the caller's loop index; moving it here keeps the format from being read again as a
    // word.
    const std::string_view format = argv[++i];
    if (format != "vcard" && format != "vcard3" && format != "csv") {
        line = refused("--export kennt nur vcard, vcard3 und csv");
        return false;
    }
    line.mode = format == "csv" ? ProgramMode::ExportCsv : ProgramMode::ExportVcard;
    if (format == "vcard3") line.vcardVersion = exchange::VcardVersion::V3;
    return true;
}

// Search's words, read in the locale's set: UTF-8 reads as Unicode, so a
// letter CP437 lacks still finds its letter without the accent.
CommandLine readSearch(CommandLine line, const text::LocaleText& locale) {
    std::string cp437;
    // In another locale the words go through CP437 to Unicode; when that conversion fails, set()
    // gets an empty text.
    const std::u32string text = locale.isUtf8() ? exchange::decodeBytes(line.words, exchange::Charset::Utf8)
                                : locale.toCp437(line.words, cp437) ? exchange::toExchangeText(cp437, false)
                                                                    : std::u32string();
    // set() fills line.pattern in place, so the line returned for Ready carries the finished
    // pattern.
    switch (line.pattern.set(text)) {
    case exchange::SearchPattern::Setup::Ready: return line;
    case exchange::SearchPattern::Setup::TooLong:
        return refused("Der Suchtext ist zu lang (höchstens "_cp + std::to_string(exchange::kMaxSearchTokens) +
                           " Buchstaben).",
                       {}, false);
    case exchange::SearchPattern::Setup::Empty: break;
    }
    return refused("Der Suchtext enthält nichts zu suchen."_cp, {}, false);
}

// What the mode does with the words, once every option is read.
CommandLine readWords(CommandLine line, const Words& words, const text::LocaleText& locale) {
    switch (line.mode) {
    case ProgramMode::Card:
        line.words = joined(words);
        // Lookup has no option of its own and arises only here. A single empty argument joins to
        // nothing and still means Card.
        line.mode = line.words.empty() ? ProgramMode::Card : ProgramMode::Lookup;
        return line;
    case ProgramMode::ExportVcard:
    case ProgramMode::ExportCsv:
        if (words.size() > 1) return unexpected(words[1]);
        // An empty word leaves `file` empty just as "-" does, and so means standard output.
        if (!words.empty() && words[0] != "-") line.file = words[0];
        return line;
    case ProgramMode::Import:
        if (words.empty()) return refused("--import braucht eine Datei");
        line.files.assign(words.begin(), words.end());
        return line;
    case ProgramMode::Search:
    case ProgramMode::MuttQuery:
    case ProgramMode::AercQuery:
        line.words = joined(words);
        // Looks at the joined text, not the number of words, so an empty argument is refused like
        // a missing one.
        if (line.words.empty())
            return refused(line.mode == ProgramMode::Search      ? "--search braucht einen Suchtext"
                           : line.mode == ProgramMode::MuttQuery ? "--mutt-query braucht einen Suchtext"
                                                                 : "--aerc-query braucht einen Suchtext");
        return readSearch(std::move(line), locale);
    case ProgramMode::Sync:
        if (words.size() > 1) return unexpected(words[1]);
        if (!words.empty()) line.url = words[0];
        return line;
    case ProgramMode::Birthdays:
        if (words.size() > 1) return unexpected(words[1]);
        // Without a word, line.days keeps its default.
        if (!words.empty() && !readDays(words[0], line.days))
            return refused("--birthdays nimmt eine Zahl der Tage von 0 bis 365"_cp);
        return line;
    // The reading loop leaves none of these modes in the line: Help, Version and WrongUse return
    // at once, and Lookup is set above.
    case ProgramMode::Lookup:
    case ProgramMode::Help:
    case ProgramMode::Version:
    case ProgramMode::WrongUse: break;
    }
    return line;
}

}  // namespace

CommandLine readCommandLine(int argc, const char* const* argv, const text::LocaleText& locale) {
    CommandLine line;
    Words words;
    bool separatorGiven = false;
    bool updateGiven = false;
    bool newServerGiven = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        // This test comes first so that after "--" even "--help" or a second "--" is a plain word.
        if (optionsEnded || !looksLikeOption(word)) {
            words.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word == "--help" || word == "-h") {
            return decided(ProgramMode::Help);
        } else if (word == "--version") {
            return decided(ProgramMode::Version);
        } else if (isSeparatorOption(word)) {
            // "--separator" has 11 characters and '=' is the twelfth, so in "--separator=;" the
            // value starts at index 12. "--separator=" yields an empty value and is refused
            // without taking the next argument.
            const bool inWord = word.size() > 11;
            // The next argument is taken whatever it looks like; with none left the value is empty
            // and readSeparator refuses it.
            const std::string_view value = inWord ? word.substr(12) : i + 1 < argc ? std::string_view(argv[++i]) : "";
            if (!readSeparator(value, line.separator)) return refused("--separator nimmt , ; | oder tab");
            separatorGiven = true;
        } else if (word == "--neuer-server") {
            newServerGiven = true;
        } else if (word == "--update") {
            updateGiven = true;
        } else if (isModeOption(word)) {
            // On false, `line` already holds the refusal.
            if (!readModeOption(argc, argv, i, line)) return line;
        } else {
            return refused("unbekannte Option ", word);
        }
    }
    // Has to wait for the end of the loop, since words may stand before the option that sets their
    // mode.
    line = readWords(std::move(line), words, locale);
    // Leaving out WrongUse keeps the first mistake's message from being replaced by this one; the
    // two checks below do the same.
    if (line.mode != ProgramMode::WrongUse && separatorGiven && line.mode != ProgramMode::ExportCsv)
        return refused("--separator gilt nur mit --export csv");
    if (line.mode != ProgramMode::WrongUse && updateGiven && line.mode != ProgramMode::Import)
        return refused("--update gilt nur mit --import");
    line.update = updateGiven;
    // Needs the URL that readWords has filled in, so it cannot move into the loop.
    if (line.mode != ProgramMode::WrongUse && newServerGiven && (line.mode != ProgramMode::Sync || line.url.empty()))
        return refused("--neuer-server gilt nur mit --sync URL");
    line.newServer = newServerGiven;
    return line;
}

// Three writes make one line, such as "velmor: unbekannte Option --foo (Hilfe: velmor --help)".
// The word bypasses printError, which would convert it as if it were CP437.
int tellWrongUse(const WrongUse& wrongUse, const text::LocaleText& locale) {
    printError(locale, "velmor: " + wrongUse.text);
    std::fputs(wrongUse.word.c_str(), stderr);   // as typed, in the locale's character set
    printError(locale, wrongUse.pointsToHelp ? " (Hilfe: velmor --help)\n" : "\n");
    return kWrongUse;
}
