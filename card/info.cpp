#include "card/info.h"

#include "card/card.h"

#include "ui/cp437.h"

namespace {

constexpr int kProgramNameId = 100;
constexpr int kVersionId = 101;

}  // namespace

BOOL infoDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemText(dialog, kProgramNameId, "Velmor A.I.S für DOS"_cp);
        SetDlgItemText(dialog, kVersionId, kVersionText.data());
        return TRUE;
    case WM_COMMAND:
        // Esc (IDCANCEL) closes it as "OK" does: it asks nothing.
        if (wParam == WPARAM(IDOK) || wParam == WPARAM(IDCANCEL)) EndDialog(dialog, 1);
        return FALSE;
    default:
        return FALSE;
    }
}
