// UMBENENNEN: the field labels, "Alter Name" beside "Neuer Name". Rows for
// labels 0 .. 15; only 7 .. 15 (the nine free fields) can be edited, label
// 16 has no row and keeps its text.
#include <cstring>
#include <string>

#include "book/settings.h"
#include "card/card.h"
#include "card/dialog_state.h"
#include "card/control_ids.h"
#include "card/tool_dialogs.h"
#include "ui/windows.h"

namespace {

using form::kBack;
using form::kSave;
using form::rename::kNewName;
using form::rename::kOldName;

std::string labelText(int n) {
    const char* slot = settings().fieldLabels[n];
    return std::string(slot, strnlen(slot, kFieldLabelSize));
}

void initRenameDialog(HWND dialog) {
    for (int n = 0; n < kFieldLabelCount; ++n) {
        SendDlgItemMessage(dialog, kNewName + n, EM_LIMITTEXT, kFieldLabelSize - 1, 0);
        const std::string label = labelText(n);
        SetDlgItemText(dialog, kOldName + n, label.c_str());
        SetDlgItemText(dialog, kNewName + n, label.c_str());
    }
}

// Every row's new name into its label; a label whose text stays keeps its
// slot byte for byte.
void takeNewNames(HWND dialog) {
    for (int n = 0; n < kFieldLabelCount; ++n) {
        if (GetDlgItem(dialog, kNewName + n) == nullptr) continue;
        char text[kFieldLabelSize] = {};
        GetDlgItemText(dialog, kNewName + n, text, int(sizeof text));
        if (labelText(n) != text) setFieldLabel(settings(), n, text);
    }
}

// The dialog's state: the settings file to save to.
struct RenameDialog {
    const char* settingsFile;
};

BOOL renameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    const RenameDialog* st = dialogState<const RenameDialog>(dialog, message, lParam);
    if (st == nullptr) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        initRenameDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (int(wParam)) {
        case kSave:
            takeNewNames(dialog);
            saveSettingsTelling(st->settingsFile);
            EndDialog(dialog, 1);
            break;
        case kBack:
        case IDCANCEL: EndDialog(dialog, 1); break;
        default: break;
        }
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void runRenameDialog(const char* settingsFile) {
    const RenameDialog st{settingsFile};
    DialogBoxParam(cardInstance(), "UMBENENNEN", cardWindow(), renameDialogProc, LPARAM(&st));
}
