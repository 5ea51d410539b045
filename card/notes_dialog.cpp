// NOTIZ: the note of the working record in a multi-line edit. Enter breaks
// the line ("\r\n", two characters of the note); "OK" takes the text,
// cancel, "Zurück" and Close leave the note as it was.
#include <cstring>
#include <string>

#include "card/card.h"
#include "card/control_ids.h"
#include "card/tool_dialogs.h"
#include "ui/windows.h"

namespace {

using form::kBack;
constexpr int kNoteEdit = form::note::kText;
// The note field holds 399 characters and its NUL. The edit takes no more,
// so that what the user sees is what is kept.
constexpr int kNoteLength = int(sizeof AddressRecord::notiz) - 1;

BOOL noteDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    AddressRecord& r = cardWorkingRecord();
    switch (message) {
    case WM_INITDIALOG: {
        SendDlgItemMessage(dialog, kNoteEdit, EM_LIMITTEXT, kNoteLength, 0);
        const std::string note(r.notiz, strnlen(r.notiz, sizeof r.notiz));
        if (!note.empty()) SetDlgItemText(dialog, kNoteEdit, note.c_str());
        return TRUE;
    }
    case WM_COMMAND:
        switch (int(wParam)) {
        case IDOK:
            // A shorter note leaves nothing of the old one behind its NUL.
            std::memset(r.notiz, 0, sizeof r.notiz);
            GetDlgItemText(dialog, kNoteEdit, r.notiz, int(sizeof r.notiz));
            EndDialog(dialog, 1);
            break;
        case IDCANCEL:
        case kBack: EndDialog(dialog, 1); break;
        default: break;
        }
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void runNoteDialog() {
    DialogBox(cardInstance(), "NOTIZ", cardWindow(), noteDialogProc);
}
