// STEUERDATEI: the form of the mail-merge export. The form is read into an
// ExportChoice at every export; "Word" and "WordPerfekt" first preset it.
#include <cstring>
#include <iterator>
#include <string>

#include "book/db.h"
#include "book/export.h"
#include "book/settings.h"
#include "card/card.h"
#include "card/exchange_dialogs.h"
#include "card/control_ids.h"
#include "card/tool_dialogs.h"
#include "text/cp437.h"

namespace {

using form::kBack;
using namespace form::controlFile;
// Row i of the filter is the pair kFilterEdits[i] and kComparisonLists[i]; readChoice indexes both
// up to kExportFilterRows, so a shorter table would be read past its end.
static_assert(std::size(kFilterEdits) == kExportFilterRows && std::size(kComparisonLists) == kExportFilterRows);

// Longest texts read from the form.
constexpr int kControlRecordChars = 719;
constexpr int kSeparatorChars = 5;
constexpr int kFilterChars = 719;

constexpr const char* kTextFile = "adressen.txt";
constexpr const char* kWordPerfectFile = "adressen.wp";

// The position of an entry is its meaning: readChoice takes the CB_GETCURSEL index as the
// comparison code, so the three texts must stay in the order of the kCompare constants.
void initForm(HWND dialog) {
    for (int list : kComparisonLists) {
        for (const char* entry : {"gleich", "kleiner", "größer"_cp})
            SendDlgItemMessage(dialog, list, CB_ADDSTRING, 0, LPARAM(entry));
        SendDlgItemMessage(dialog, list, CB_SETCURSEL, 0, 0);
    }
    // The boxes of Telefon2 .. Kontonummer show their labels; Telefon1's
    // keeps the template's "Telefon".
    for (const AddressField& field : kAddressFields) {
        if (field.label <= kLabelTelefon1) continue;
        char label[kFieldLabelSize] = {};
        // One byte less than the field is copied, so the last zero of label stays and ends the
        // text even when the stored label fills its whole field.
        std::memcpy(label, settings().fieldLabels[field.label], kFieldLabelSize - 1);
        SetDlgItemText(dialog, field.box, label);
    }
    // What is typed beyond what the export reads would be lost unseen.
    SendDlgItemMessage(dialog, kControlRecord, EM_LIMITTEXT, kControlRecordChars, 0);
    SendDlgItemMessage(dialog, kSeparator, EM_LIMITTEXT, kSeparatorChars, 0);
    for (int edit : kFilterEdits) SendDlgItemMessage(dialog, edit, EM_LIMITTEXT, kFilterChars, 0);
}

bool anyBoxChecked(HWND dialog) {
    for (const ExportField& field : kExportFields)
        if (IsDlgButtonChecked(dialog, field.box) != 0) return true;
    return false;
}

void checkAllBoxes(HWND dialog) {
    for (const ExportField& field : kExportFields) CheckDlgButton(dialog, field.box, 1);
}

// The buffer has one byte more than chars for the closing zero, six for a separator of up to five.
// Longer text is cut by GetDlgItemText, and the resize drops the unused zeros, so an empty edit
// gives an empty string.
std::string itemText(HWND dialog, int id, int chars) {
    std::string text(std::size_t(chars) + 1, '\0');
    GetDlgItemText(dialog, id, text.data(), chars + 1);
    text.resize(std::strlen(text.c_str()));
    return text;
}

ExportChoice readChoice(HWND dialog) {
    ExportChoice choice;
    for (std::size_t i = 0; i < kExportFields.size(); ++i)
        choice.fields[i] = IsDlgButtonChecked(dialog, kExportFields[i].box) != 0;
    for (int row = 0; row < kExportFilterRows; ++row) {
        choice.filterText[std::size_t(row)] = itemText(dialog, kFilterEdits[row], kFilterChars);
        const LRESULT selected = SendDlgItemMessage(dialog, kComparisonLists[row], CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL gives a negative value when nothing is selected; that and an index beyond
        // kCompareAfter count as equality.
        choice.comparison[std::size_t(row)] = selected >= 0 && selected <= kCompareAfter ? int(selected) : kCompareEqual;
    }
    choice.separator = itemText(dialog, kSeparator, kSeparatorChars);
    choice.controlRecord = itemText(dialog, kControlRecord, kControlRecordChars);
    choice.toAnsi = IsDlgButtonChecked(dialog, kToAnsi) != 0;
    return choice;
}

// The export of one of the three buttons.
void runExport(HWND dialog, int command) {
    // Taken before checkAllBoxes can change the boxes, since the unfiltered choice below depends
    // on what the user had checked.
    const bool anyChecked = anyBoxChecked(dialog);
    const char* path = command == kWordPerfect ? kWordPerfectFile : kTextFile;
    // Opened before the form is preset, so a file that is refused or cannot be created leaves the
    // user's entries as they were.
    ExportFile file(path);
    if (!file.opened()) {
        tellOutputFault(file.failure() == ExportResult::Refused ? OutputFault::Refused : OutputFault::CannotCreate,
                        path);
        return;
    }
    if (command == kWord || command == kWordPerfect) {
        if (!anyChecked) {
            if (command == kWord) SetDlgItemText(dialog, kControlRecord, standardControlRecord().c_str());
            checkAllBoxes(dialog);
        }
        SetDlgItemText(dialog, kSeparator, ";");
    }
    ExportChoice choice = readChoice(dialog);
    // With no box checked, "Word" and "WordPerfekt" export unfiltered although the boxes have been
    // checked by now; with one checked beforehand the filters count. "Sichern" leaves unfiltered
    // false in both cases.
    choice.unfiltered = !anyChecked && command != kSave;
    const ExportResult result = file.write(cardStore(), choice);
    if (result == ExportResult::NoRoom) tellOutputFault(OutputFault::NoRoom, path);
    if (result == ExportResult::WriteFailed) tellOutputFault(OutputFault::WriteFailed, path);
    if (result == ExportResult::StoreDamaged) {
        const std::string text = std::string(kDbDamagedText) + " " + path + " wurde nicht geschrieben. " + kDbCheckHint;
        MessageBox(GetFocus(), text.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
    }
}

BOOL exportDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        initForm(dialog);
        return TRUE;
    case WM_COMMAND: {
        // The high word of lParam holds the notification code, so messages of the edits and lists
        // such as a changed text or selection end here.
        if (HIWORD(DWORD(lParam)) != BN_CLICKED) return FALSE;
        const int id = int(wParam);
        if (id == kSave || id == kWord || id == kWordPerfect) {
            runExport(dialog, id);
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

void runExportDialog() {
    DialogBox(cardInstance(), "STEUERDATEI", cardWindow(), exportDialogProc);
}
