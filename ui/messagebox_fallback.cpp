// MessageBox while the window system is not running: one line on standard
// error in the locale's character set, answered without asking.
#include "text/locale_text.h"
#include "ui/window_system.h"

namespace ui {

int fallbackMessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    text::printMessageLine(caption, text);
    // Answered without asking: the careful answer (No, Cancel) when there is a choice.
    switch (type & 0x0F) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDNO;
    case MB_OKCANCEL: return IDCANCEL;
    default: return IDOK;
    }
}

}  // namespace ui
