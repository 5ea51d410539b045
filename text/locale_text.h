// CP437 text and the character set of the user's locale, for what the
// program writes to a terminal or reads from its command line.
//
// Contract
// - A UTF-8 set converts through text/cp437.h, any other set through iconv.
// - fromCp437 writes a character from 0x80 that the set lacks as its
//   stand-in, "?" unless the caller gives its own; a byte below 0x80 that
//   iconv cannot convert stays as it is.
// - toCp437 fails on a character that CP437 lacks and on input that is
//   malformed in the set; from a set iconv does not know only ASCII passes.
// - currentCodeset() is nl_langinfo(CODESET): the program calls
//   setlocale(LC_CTYPE, "") first. environmentCodeset() is for code that may
//   run before that call: while LC_CTYPE is still "C" it takes the set from
//   the first of LC_ALL, LC_CTYPE and LANG that is set (a name that holds
//   "UTF-8" or "utf8" is UTF-8, otherwise the part after the '.' up to an
//   '@'; the C locale's set when the name has none).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace text {

std::string currentCodeset();
std::string environmentCodeset();

class LocaleText {
public:
    // What stands for a CP437 byte from 0x80 that the set lacks.
    using StandIn = const char* (*)(unsigned char cp437Byte);

    LocaleText();  // the set of the current locale
    explicit LocaleText(std::string codeset, StandIn standIn = nullptr);
    LocaleText(const LocaleText&) = delete;
    LocaleText& operator=(const LocaleText&) = delete;

    // false when text holds a character that CP437 lacks or is malformed in
    // the locale's set; out is then unspecified.
    bool toCp437(std::string_view text, std::string& out) const;
    std::string fromCp437(std::string_view cp437Text) const;

    bool isUtf8() const { return utf8_; }

private:
    std::string codeset_;
    bool utf8_ = false;
    std::array<std::string, 256> fromByte_;  // CP437 byte -> text in the set
};

// A message told without a window (a message box while the window system
// is not running, the database layer's failures without a card): one line
// on standard error in the environment's set, "caption: text" when a
// caption is given; line breaks become blanks ("\r\n" one blank).
void printMessageLine(const char* cp437Caption, const char* cp437Text);

}  // namespace text
