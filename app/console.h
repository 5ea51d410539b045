// The terminal edge of the console lookup: the locale's character set and
// the pause key.
//
// Contract
// - LocaleText converts between CP437 and the character set of the current
//   locale (nl_langinfo(CODESET); the program calls setlocale(LC_ALL, "")
//   first): UTF-8 directly, other sets through iconv. A character that the
//   target set lacks: toCp437 fails, fromCp437 writes "?".
// - TerminalConsole writes converted text to standard output. waitForKey
//   reads one key: from a terminal one keypress without Enter (echo off,
//   the terminal's mode restored afterwards, also when a signal ends the
//   program), otherwise one byte; end of input simply goes on.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/lookup.h"

class LocaleText {
public:
    LocaleText();
    LocaleText(const LocaleText&) = delete;
    LocaleText& operator=(const LocaleText&) = delete;

    // false when text holds a character that CP437 lacks or is malformed in
    // the locale's set; out is then unspecified.
    bool toCp437(std::string_view text, std::string& out) const;
    std::string fromCp437(std::string_view cp437Text) const;

private:
    std::string codeset_;
    bool utf8_ = false;
    std::array<std::string, 256> fromByte_;  // CP437 byte -> locale text
};

class TerminalConsole final : public Console {
public:
    explicit TerminalConsole(const LocaleText& locale) : locale_(locale) {}
    void write(std::string_view cp437Text) override;
    void waitForKey() override;

private:
    const LocaleText& locale_;
};

// One CP437 text, converted, on standard error.
void printError(const LocaleText& locale, std::string_view cp437Text);
