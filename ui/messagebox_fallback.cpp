// MessageBox while the window system is not running: one line on standard
// error in the locale's character set, answered without asking.
#include <clocale>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/cp437.h"
#include "ui/window_system.h"

namespace {

bool localeIsUtf8() {
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    if (name == nullptr || std::strcmp(name, "C") == 0) {
        // The program may not have called setlocale yet: ask the environment.
        for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* v = std::getenv(var);
            if (v != nullptr && *v != '\0') {
                name = v;
                break;
            }
        }
    }
    if (name == nullptr) return false;
    std::string n(name);
    for (char& c : n) c = char(std::tolower(static_cast<unsigned char>(c)));
    return n.find("utf-8") != std::string::npos || n.find("utf8") != std::string::npos;
}

// CP437 to the locale's set; line breaks become blanks.
std::string consoleLine(const char* text, bool utf8) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\r' || c == '\n') {
            if (c == '\n' || p[1] != '\n') out += ' ';
        } else if (c < 0x80) {
            out += char(c);
        } else if (utf8) {
            cp437::appendUtf8(out, cp437::toUnicode(c));
        } else {
            out += '?';
        }
    }
    return out;
}

}  // namespace

namespace ui {

int fallbackMessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    const bool utf8 = localeIsUtf8();
    std::string line;
    if (caption != nullptr && *caption != '\0') line = consoleLine(caption, utf8) + ": ";
    line += consoleLine(text != nullptr ? text : "", utf8);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    // Answered without asking: the careful answer (No, Cancel) when there is a choice.
    switch (type & 0x0F) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDNO;
    case MB_OKCANCEL: return IDCANCEL;
    default: return IDOK;
    }
}

}  // namespace ui
