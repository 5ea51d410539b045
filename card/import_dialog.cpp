// IMPORT and DEFINIEREN: choosing the import file, assigning its fields to
// the targets (radio buttons 199..215, target = id - 199), fixed texts, and
// the run with its counters.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "book/db.h"
#include "book/mapped_import.h"
#include "book/settings.h"
#include "card/card.h"
#include "card/dialog_state.h"
#include "card/control_ids.h"
#include "card/exchange_dialogs.h"
#include "card/picture.h"
#include "text/cp437.h"
#include "ui/user_file.h"

namespace {

using form::kBack;
using namespace form::importFile;
constexpr int kRadioRangeEnd = 216;   // CheckRadioButton's range, as the form knows it
// Statics of targets 7 .. 15 show labels 7 .. 15.
constexpr int kFirstFreeLabel = kFirstTargetLabel + kLabelTelefon1;
using form::define::kFixedText;

// Both sizes count the closing NUL, so a path has at most 49 characters here.
constexpr int kFileBufferSize = 50;
constexpr int kRadioTextSize = 40;    // a target's text holds at most 39 characters

// What "Öffne" puts into the file name box: the import file types.
constexpr char kImportPattern[] = "*.txt;*.csv";

struct ImportDialog {
    // Ties a line of the field list to a target number; the run reads it, while the target texts
    // live only in the radio buttons.
    ImportFieldMap map;
    // Number of fields in the chosen file, 0 until its names were read.
    int fieldCount = 0;
    char separator = kDefaultImportSeparator;
    char file[kFileBufferSize] = {};    // the chosen path, CP437
    char title[kFileBufferSize] = {};
};

// DEFINIEREN's state: the radio button it writes to; 0 when none was checked.
struct DefineDialog {
    int radio = 0;
};

BOOL defineDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Opens a file the user named, for reading: regular files only, and without
// blocking on a FIFO (ui/user_file.h). nullptr when it cannot be opened or is
// no file.
std::FILE* openUserFile(const char* cp437Path) {
    // The UTF-8 string is a temporary that lives until the call returns, so its c_str() may be
    // passed on directly.
    return ui::openUserFileStream(cp437::toUtf8(cp437Path).c_str());
}

// The first checked radio button, 0 for none.
int checkedRadio(HWND dialog) {
    for (int id = kFirstRadio; id <= kLastRadio; ++id)
        if (IsDlgButtonChecked(dialog, id) != 0) return id;
    return 0;
}

// SetDlgItemInt takes 32 bits, so a larger count is held at the top: 3000000000 shows as
// 2147483647.
void showCount(HWND dialog, int id, std::int64_t n) {
    SetDlgItemInt(dialog, id, UINT(n > INT_MAX ? INT_MAX : int(n)), TRUE);
}

void initImport(HWND dialog, ImportDialog& st) {
    st.map.clear();
    st.fieldCount = 0;
    st.file[0] = '\0';
    st.title[0] = '\0';
    for (int n = kLabelTelefon1; n <= kLabelKontonummer; ++n) {
        // Zero-filled and two bytes longer than what is copied: kFieldLabelSize - 1 label bytes,
        // then "=" and the NUL. A label without a NUL of its own is therefore still ended before
        // strcat looks for its end.
        char label[kFieldLabelSize + 1] = {};
        std::memcpy(label, settings().fieldLabels[n], kFieldLabelSize - 1);
        std::strcat(label, "=");
        SetDlgItemText(dialog, kFirstFreeLabel + n - kLabelTelefon1, label);
    }
}

// st.file serves both ways: the pattern goes in as the box's first text, the chosen path comes
// back. False means that nothing was chosen, and both buffers are empty.
bool chooseFile(HWND dialog, ImportDialog& st) {
    std::strcpy(st.file, kImportPattern);
    st.title[0] = '\0';
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    ofn.lpstrFilter = kOpenFileFilters;
    ofn.nFilterIndex = kTxtFilterIndex;
    ofn.lpstrFile = st.file;
    ofn.nMaxFile = sizeof st.file;
    ofn.lpstrFileTitle = st.title;
    ofn.nMaxFileTitle = sizeof st.title;
    ofn.lpstrTitle = "Importdatei öffnen"_cp;
    ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (!GetOpenFileName(&ofn)) {
        // Otherwise the pattern "*.txt;*.csv" would stay behind as if it were a path.
        st.file[0] = '\0';
        st.title[0] = '\0';
        return false;
    }
    st.file[sizeof st.file - 1] = '\0';
    st.title[sizeof st.title - 1] = '\0';
    return true;
}

// "Öffne": a new file, its field names in the list.
void openCommand(HWND dialog, ImportDialog& st) {
    // All that belongs to the previous file goes before the new one is asked for, since its
    // assignments are list positions that mean nothing in another file. Cancelling thus leaves an
    // empty form, and "Start" then does nothing.
    st.map.clear();
    st.fieldCount = 0;
    st.separator = kDefaultImportSeparator;
    for (int id = kFirstRadio; id <= kLastRadio; ++id) SetDlgItemText(dialog, id, "");
    SendDlgItemMessage(dialog, kFieldList, LB_RESETCONTENT, 0, 0);
    SetDlgItemText(dialog, kFieldCount, "");
    SetDlgItemText(dialog, kFileName, "");
    SetDlgItemText(dialog, kSeparator, "");
    if (!chooseFile(dialog, st)) return;
    SetDlgItemText(dialog, kFileName, st.title);

    std::FILE* file = openUserFile(st.file);
    if (file == nullptr) return;
    const ImportEncoding encoding = chooseEncoding(file, IsDlgButtonChecked(dialog, kToOem) != 0);
    // Kept for the run, which does not detect it again. The encoding is different: startCommand
    // chooses it anew from the check box as it stands then.
    st.separator = detectSeparator(file);
    SetDlgItemText(dialog, kSeparator, separatorName(st.separator));
    ImportReader reader(file, encoding, st.separator);
    std::vector<std::string> names;
    readFieldNames(reader, names, st.fieldCount);
    std::fclose(file);
    // A name's position in the list is its field index in the map, so the lines must stay in the
    // order of the file, empty and duplicate names included.
    for (const std::string& name : names)
        SendDlgItemMessage(dialog, kFieldList, LB_ADDSTRING, 0, LPARAM(name.c_str()));
    if (st.fieldCount > 0) SetDlgItemInt(dialog, kFieldCount, UINT(st.fieldCount), TRUE);
}

// "<< zufügen": the selected field name onto the checked target.
void assignCommand(HWND dialog, ImportDialog& st) {
    const int radio = checkedRadio(dialog);
    const LRESULT selected = SendDlgItemMessage(dialog, kFieldList, LB_GETCURSEL, 0, 0);
    // LB_GETCURSEL gives a negative value when no line is selected; without both a target and a
    // field there is nothing to join.
    if (radio == 0 || selected < 0) return;
    const LRESULT length = SendDlgItemMessage(dialog, kFieldList, LB_GETTEXTLEN, WPARAM(selected), 0);
    if (length < 0) return;
    // LB_GETTEXT writes a closing NUL as well, hence the extra byte; the resize below takes it off
    // again.
    std::string name(std::size_t(length) + 1, '\0');
    SendDlgItemMessage(dialog, kFieldList, LB_GETTEXT, WPARAM(selected), LPARAM(name.data()));
    name.resize(std::strlen(name.c_str()));
    SetDlgItemText(dialog, radio, name.c_str());
    // Text and map change together because the run reads both. With button 203 checked and the
    // third line selected, field 2 goes to target 4.
    st.map.assign(int(selected), radio - kFirstRadio);
}

// "Lösche": the checked target loses its text and its first assignment.
void clearCommand(HWND dialog, ImportDialog& st) {
    const int radio = checkedRadio(dialog);
    if (radio == 0) return;
    SetDlgItemText(dialog, radio, "");
    st.map.unassignFirst(radio - kFirstRadio, st.fieldCount);
}

// The counters after every line, on the screen at once ("übernommen" grows
// batch by batch, as the lines become durable).
class DialogCounters final : public ImportObserver {
public:
    explicit DialogCounters(HWND dialog) : dialog_(dialog) {}
    bool abortOnMismatch() override {
        // Yes gives true, which stands for aborting; No lets the run go on.
        return MessageBox(GetFocus(), "Felder stimmen nicht\nmit dem Steuersatz überein! Import abbrechen ?"_cp,
                          nullptr, MB_YESNO | MB_ICONQUESTION) == IDYES;
    }
    void counted(const ImportCounts& counts) override {
        showCount(dialog_, kTakenCount, counts.taken);
        showCount(dialog_, kNotTakenCount, counts.notTaken);
        // The run happens inside the handling of the "Start" click, so no message loop paints the
        // counters meanwhile.
        UpdateWindow(dialog_);
    }
    // Esc between two lines ends the run; what was added stays.
    bool stopRequested() override { return TakeEscapeKey() != FALSE; }

private:
    HWND dialog_;
};

// "Start": the st run.
void startCommand(HWND dialog, ImportDialog& st) {
    // A fixed text from DEFINIEREN changes only a button's text, not the map, so fixed texts alone
    // start no run.
    if (!st.map.anyAssigned()) return;
    std::FILE* file = openUserFile(st.file);
    if (file == nullptr) {
        // Large enough for the longest path: 49 characters, 20 of fixed text and the NUL make 70
        // of the 82 bytes.
        char text[kFileBufferSize + 32];
        wsprintf(text, sizeof text, "Konnte %s nicht öffnen"_cp, st.file);
        MessageBox(GetFocus(), text, "Velmor A.I.S", MB_TASKMODAL | MB_ICONEXCLAMATION);
        return;
    }
    ImportSetup setup;
    setup.map = st.map;
    setup.fieldCount = st.fieldCount;
    setup.separator = st.separator;
    // The buttons are the one place that holds fixed texts, so they are read at the start of the
    // run. Ids 199 to 215 fill entries 0 to 16.
    for (int id = kFirstRadio; id <= kLastRadio; ++id) {
        char text[kRadioTextSize] = {};
        GetDlgItemText(dialog, id, text, sizeof text);
        setup.targetTexts[std::size_t(id - kFirstRadio)] = text;
    }
    DialogCounters counters(dialog);
    // Clears the figures of an earlier run before the first line is counted.
    counters.counted({});
    const ImportEncoding encoding = chooseEncoding(file, IsDlgButtonChecked(dialog, kToOem) != 0);
    const ImportDestination destination{cardStore(), cardSortIndex(), &cardWorkingRecord()};
    const ImportCounts counts = runMappedImport(file, encoding, setup, destination, counters);
    std::fclose(file);
    // The two conditions are tested separately, after the file is closed; each has its own box.
    if (counts.noRoom) MessageBox(GetFocus(), kDbNoRoomText, nullptr, MB_OK | MB_ICONEXCLAMATION);
    if (counts.lost)
        MessageBox(GetFocus(), "Die Adressendatei konnte nicht gespeichert werden: Der Import wurde beendet."_cp, nullptr,
                   MB_OK | MB_ICONEXCLAMATION);
}

void importCommand(HWND dialog, ImportDialog& st, int id) {
    if (id >= kFirstRadio && id <= kLastRadio) {
        // Checks this button and unchecks the rest of the range, so checkedRadio finds the one
        // clicked last.
        CheckRadioButton(dialog, kFirstRadio, kRadioRangeEnd, id);
        return;
    }
    switch (id) {
    case kOpen: openCommand(dialog, st); break;
    case kAssign: assignCommand(dialog, st); break;
    case kDefine: {
        DefineDialog define;
        // The call returns only when DEFINIEREN has closed, so its state can live on this stack.
        // The owner must be this dialog: defineDialogProc reaches the radio buttons through
        // GetParent.
        DialogBoxParam(cardInstance(), "DEFINIEREN", dialog, defineDialogProc, LPARAM(&define));
        break;
    }
    case kClear: clearCommand(dialog, st); break;
    case kStart: startCommand(dialog, st); break;
    case kBack:
    case IDCANCEL: EndDialog(dialog, 1); break;
    default: break;
    }
}

BOOL importDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    ImportDialog* st = dialogState<ImportDialog>(dialog, message, lParam);
    if (st == nullptr) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        initImport(dialog, *st);
        return TRUE;
    case WM_COMMAND:
        // The id comes in wParam and the notification in the high word of lParam. Selecting a line
        // in the field list sends a nonzero code and so starts no command.
        if (HIWORD(DWORD(lParam)) == BN_CLICKED) importCommand(dialog, *st, int(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL defineDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DefineDialog* define = dialogState<DefineDialog>(dialog, message, lParam);
    if (define == nullptr) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        HWND import = GetParent(dialog);
        define->radio = checkedRadio(import);
        char text[kRadioTextSize] = {};
        if (define->radio != 0) GetDlgItemText(import, define->radio, text, sizeof text);
        SetDlgItemText(dialog, kFixedText, text);
        // Keeps the typed text to 39 characters, which fit the 40-byte buffers here and in
        // startCommand.
        SendDlgItemMessage(dialog, kFixedText, EM_LIMITTEXT, kRadioTextSize - 1, 0);
        return TRUE;
    }
    case WM_COMMAND: {
        if (HIWORD(DWORD(lParam)) != BN_CLICKED) return TRUE;
        const int id = int(wParam);
        if (id == IDOK) {
            char text[kRadioTextSize] = {};
            GetDlgItemText(dialog, kFixedText, text, sizeof text);
            // With no target checked, OK closes the dialog and the text is dropped.
            if (define->radio != 0) SetDlgItemText(GetParent(dialog), define->radio, text);
            EndDialog(dialog, 1);
        } else if (id == kBack || id == IDCANCEL) {
            EndDialog(dialog, 1);
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

}  // namespace

void runImportDialog() {
    // Lives as long as the modal dialog; each opening starts without a file or assignments.
    ImportDialog st;
    DialogBoxParam(cardInstance(), "IMPORT", cardWindow(), importDialogProc, LPARAM(&st));
}
