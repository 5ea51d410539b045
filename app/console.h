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

// One CP437 text, converted, on standard error.
void printError(const text::LocaleText& locale, std::string_view cp437Text);
