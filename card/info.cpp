/*
 * Fills the INFO dialog when it opens and ends it on OK or Esc, keeping no state between messages.
 */
#include "card/info.h"

#include "card/card.h"
#include "card/control_ids.h"

#include "text/cp437.h"

BOOL infoDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemText(dialog, form::info::kProgramName, "Velmor A.I.S für DOS"_cp);
        // data() is NUL-terminated here because kVersionText views a whole string literal.
        SetDlgItemText(dialog, form::info::kVersion, kVersionText.data());
        return TRUE;
    case WM_COMMAND:
        // Esc (IDCANCEL) closes it as "OK" does: it asks nothing.
        if (wParam == WPARAM(IDOK) || wParam == WPARAM(IDCANCEL)) EndDialog(dialog, 1);
        return FALSE;
    default:
        return FALSE;
    }
}
