// GetOpenFileName: the file-open dialog, drawn with the window system's own
// controls and driven by the file-dialog model (ui/filedialog_model.h),
// which owns the rules: filters, patterns, listing, the checks and the
// result path. The working directory is never changed.
//
//   Dateiname:   the name edit (the initial name or the pattern)
//   directory    the dialog's current directory
//   list         "[..]", "[subdirectory]" ..., then the matching files
//   Dateityp:    the filter pairs, the preselected one shown
//   OK, Abbrechen
//
// Enter in the name edit or "OK" submits the typed text: a directory is
// entered, a pattern becomes the filter, a file is checked and chosen.
// Enter or a double click on a list line enters the directory or chooses
// the file; selecting a file puts its name into the edit. A refusal (a
// missing file, a path longer than the caller's buffer, ...) shows its
// message and the dialog stays.
#include <algorithm>
#include <memory>
#include <string>

#include "text/cp437.h"
#include "ui/filedialog_model.h"
#include "ui/window_system.h"

namespace ui {
namespace {

constexpr int kNameEdit = 1152;
constexpr int kDirectory = 1088;
constexpr int kFileList = 1120;
constexpr int kFilterList = 1136;

constexpr int kWidth = 62;
constexpr int kHeight = 21;
constexpr int kListWidth = 44;
constexpr int kListRows = 12;

struct FileDialogContext {
    FileDialogModel model;
    std::string title;
    explicit FileDialogContext(const OPENFILENAME& ofn) : model(ofn) {}
};

FileDialogContext& contextOf(HWND dialog) {
    return *static_cast<FileDialogContext*>(live(dialog)->dialog->context);
}

std::string lineFor(const DirEntry& e) { return e.directory ? "[" + e.name + "]" : e.name; }

std::string shortened(const std::string& text, int width) {
    if (int(text.size()) <= width) return text;
    return "..." + text.substr(text.size() - std::size_t(width - 3));
}

void showMessage(HWND dialog, FileDialogError error) {
    if (error == FileDialogError::None) return;
    MessageBox(dialog, fileDialogMessage(error), contextOf(dialog).title.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

void refill(HWND dialog) {
    FileDialogContext& c = contextOf(dialog);
    SendDlgItemMessage(dialog, kFileList, LB_RESETCONTENT, 0, 0);
    for (const DirEntry& e : c.model.entries())
        SendDlgItemMessage(dialog, kFileList, LB_ADDSTRING, 0, LPARAM(lineFor(e).c_str()));
    SetDlgItemText(dialog, kDirectory, shortened(c.model.directoryText(), kWidth - 4).c_str());
    SetDlgItemText(dialog, kNameEdit, c.model.nameText().c_str());
    SendDlgItemMessage(dialog, kFilterList, CB_SETCURSEL, WPARAM(c.model.filterIndex()), 0);
    showMessage(dialog, c.model.listError());
}

void outcome(HWND dialog, SubmitOutcome result) {
    FileDialogContext& c = contextOf(dialog);
    switch (result) {
    case SubmitOutcome::Chosen: EndDialog(dialog, 1); return;
    case SubmitOutcome::Relisted:
        refill(dialog);
        SetFocus(GetDlgItem(dialog, kNameEdit));
        return;
    case SubmitOutcome::Failed: showMessage(dialog, c.model.error()); return;
    }
}

BOOL fileDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        FileDialogContext& c = contextOf(dialog);
        for (const FileFilter& f : c.model.filters())
            SendDlgItemMessage(dialog, kFilterList, CB_ADDSTRING, 0, LPARAM(f.text.c_str()));
        refill(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    FileDialogContext& c = contextOf(dialog);
    const int id = int(wParam);
    const WORD code = HIWORD(DWORD(lParam));
    switch (id) {
    case IDOK: {
        char typed[1024];
        GetDlgItemText(dialog, kNameEdit, typed, int(sizeof typed));
        outcome(dialog, c.model.submit(typed));
        return TRUE;
    }
    case IDCANCEL: EndDialog(dialog, 0); return TRUE;
    case kFileList: {
        const LRESULT selected = SendDlgItemMessage(dialog, kFileList, LB_GETCURSEL, 0, 0);
        if (selected < 0 || std::size_t(selected) >= c.model.entries().size()) return TRUE;
        const DirEntry& e = c.model.entries()[std::size_t(selected)];
        if (code == LBN_SELCHANGE && !e.directory) SetDlgItemText(dialog, kNameEdit, e.name.c_str());
        if (code == LBN_DBLCLK) outcome(dialog, c.model.activate(std::size_t(selected)));
        return TRUE;
    }
    case kFilterList:
        if (code == CBN_SELCHANGE) {
            c.model.selectFilter(int(SendDlgItemMessage(dialog, kFilterList, CB_GETCURSEL, 0, 0)));
            refill(dialog);
        }
        return TRUE;
    default: return TRUE;
    }
}

bool build(WindowObject* d) {
    const DWORD child = WS_VISIBLE;
    struct Part {
        ControlClass kind;
        int id;
        const char* text;
        DWORD style;
        CellRect rect;
    } parts[] = {
        {ControlClass::Static, -1, "Dateiname:", child | SS_LEFT, {1, 0, 20, 1}},
        {ControlClass::Edit, kNameEdit, "", child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, {1, 1, kListWidth, 1}},
        {ControlClass::Static, kDirectory, "", child | SS_LEFT, {1, 3, kWidth - 4, 1}},
        {ControlClass::ListBox, kFileList, "", child | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY,
         {1, 4, kListWidth, kListRows}},
        {ControlClass::Static, -1, "Dateityp:", child | SS_LEFT, {1, 4 + kListRows, 20, 1}},
        {ControlClass::ComboBox, kFilterList, "", child | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL,
         {1, 5 + kListRows, kListWidth, 1}},
        {ControlClass::Button, IDOK, "OK", child | WS_TABSTOP | BS_DEFPUSHBUTTON, {kListWidth + 3, 5, 13, 1}},
        {ControlClass::Button, IDCANCEL, "Abbrechen", child | WS_TABSTOP | BS_PUSHBUTTON, {kListWidth + 3, 7, 13, 1}},
    };
    for (const Part& p : parts)
        if (addControl(d, p.kind, p.id, p.text, p.style, p.rect, 6) == nullptr) return false;
    return true;
}

}  // namespace
}  // namespace ui

using namespace ui;

BOOL GetOpenFileName(OPENFILENAME* ofn) {
    if (ofn == nullptr || ofn->lpstrFile == nullptr || ofn->nMaxFile == 0 || !IsWindowSystemRunning()) return FALSE;
    auto context = std::make_unique<FileDialogContext>(*ofn);
    context->title = ofn->lpstrTitle != nullptr ? ofn->lpstrTitle : "Öffnen"_cp;
    WindowChrome chrome;
    chrome.framed = true;
    chrome.caption = true;
    const CellRect window{(kScreenWidth - kWidth) / 2, (kScreenHeight - kHeight) / 2, kWidth, kHeight};
    ModalOwner owner(ofn->hwndOwner);
    WindowObject* d = newDialogWindow(context->title, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, window, chrome,
                                      owner.window(), fileDialogProc, true, "GetOpenFileName");
    d->dialog->context = context.get();
    if (!build(d)) {
        DestroyWindow(d);
        return FALSE;
    }
    if (!startDialog(d, 0)) return FALSE;
    const int result = finishModalDialog(d, owner);
    if (result != 1) return FALSE;
    context->model.writeResult(*ofn);
    return TRUE;
}
