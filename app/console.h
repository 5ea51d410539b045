// The terminal edge of the console lookup: the locale's character set and
// the pause key.
//
// Contract
// - Text goes out in the character set of the current locale through
//   text::LocaleText (text/locale_text.h; the program calls
//   setlocale(LC_CTYPE, "") first): a character that set lacks is written as
//   "?".
// - TerminalConsole gathers converted text in memory and writes it to
//   standard output at flush() and before each waitForKey, so that a slow
//   reader of the output (a pager, a full pipe) never holds up the lookup
//   while it holds the store. waitForKey reads one key: from a terminal one keypress without Enter (echo off,
//   the terminal's mode restored afterwards, also when a signal ends the
//   program), otherwise one byte; end of input simply goes on.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "app/lookup.h"
#include "text/locale_text.h"

class TerminalConsole final : public Console {
public:
    explicit TerminalConsole(const text::LocaleText& locale) : locale_(locale) {}
    void write(std::string_view cp437Text) override;
    // Once the output failed, a pause waits for no key: its prompt was not
    // seen.
    void waitForKey() override;
    // Only when both standard input and standard output are terminals.
    bool pauses() const override;
    void flush();
    // Everything written so far reached standard output whole.
    bool whole() const { return !failed_; }

private:
    const text::LocaleText& locale_;
    std::string pending_;
    bool failed_ = false;
};

// The text of a record for the screen: every control character (0x00 to
// 0x1F, 0x7F) as caret notation, ESC as "^[", BEL as "^G", DEL as "^?", so
// that what a store holds can never drive the terminal that shows it. Every
// printing mode passes what it takes from the store through it.
std::string visibleText(std::string_view cp437Text);
// The same for bytes of an export on its way to a terminal (UTF-8 or
// CP437): line ends and tabs are kept, they are the format's.
std::string visibleExport(std::string_view bytes);

// One CP437 text, converted, on standard error.
void printError(const text::LocaleText& locale, std::string_view cp437Text);

// Standard output could not take everything printed (a full disk, a closed
// pipe): said on standard error, so that nobody takes a lost list for the
// addresses.
void printLostOutput(const text::LocaleText& locale);

// A walk over the store stopped at damage (a read that failed): the damage,
// what became of the output (CP437, "Die Ausgabe ist unvollständig"), and
// the tool that checks and repairs the store (kDbDamagedText, kDbCheckHint),
// on standard error.
void printDamagedStore(const text::LocaleText& locale, std::string_view outcome);
