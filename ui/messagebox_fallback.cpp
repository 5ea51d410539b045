// MessageBox while the window system is not running: one line on standard
// error in the locale's character set, answered without asking.
#include <cstdio>
#include <string>

#include "ui/locale_text.h"
#include "ui/window_system.h"

namespace {

// Line breaks become blanks ("\r\n" one blank).
std::string oneLine(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\r' || *p == '\n') {
            if (*p == '\n' || p[1] != '\n') out += ' ';
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

namespace ui {

int fallbackMessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    // The program may not have called setlocale yet.
    const LocaleText locale(environmentCodeset());
    std::string line;
    if (caption != nullptr && *caption != '\0') line = oneLine(caption) + ": ";
    line += oneLine(text != nullptr ? text : "");
    std::fprintf(stderr, "%s\n", locale.fromCp437(line).c_str());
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
