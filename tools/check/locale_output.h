// Output of CP437 text in the character set of the user's locale
// (nl_langinfo(CODESET) after setlocale(LC_ALL, "")): UTF-8 directly, other
// sets through iconv. Where the set lacks a character, the German letters
// are spelt out (ä "ae", ß "ss", ...) and anything else becomes "?".
#pragma once

#include <array>
#include <string>
#include <string_view>

class LocaleOutput {
public:
    LocaleOutput();
    std::string fromCp437(std::string_view cp437Text) const;

private:
    std::array<std::string, 256> fromByte_;
};
