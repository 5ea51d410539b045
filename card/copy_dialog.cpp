// KOPIEREN ("In Datei"): which fields "Disk" writes, kept as copyFieldMask
// of the settings block; and "Disk" itself, the file "kopie.txt".
//
// kopie.txt: CP437 bytes as the record holds them, every line ended by
// CR LF; a line only for a chosen field that is filled (for "Plz Ort" the
// Plz); after the Vorname line one empty line. Which lines, in which order:
// book/copy_fields.h, shared with the console lookup.
#include <cstdio>
#include <cstring>
#include <string>

#include "book/copy_fields.h"
#include "book/fields.h"
#include "book/settings.h"
#include "card/card.h"
#include "card/dialog_state.h"
#include "card/control_ids.h"
#include "card/tool_dialogs.h"
#include "text/cp437.h"
#include "ui/windows.h"

namespace {

using form::kBack;
using form::kSave;
constexpr UINT kChecked = 1;   // IsDlgButtonChecked / CheckDlgButton

// Calls fn(int box, std::uint32_t bits, int label) for each check box: the
// fields in the order of "Disk"'s lines but Ort, which goes with the Plz.
// The free fields show their labels, the others the template's own text
// (label -1). Telefon1 has two bits; either selects it, both are written.
template <class Fn>
void forEachCopyBox(Fn&& fn) {
    for (int row : kExportOrder) {
        if (row == kFieldOrt) continue;
        const AddressField& field = kAddressFields[std::size_t(row)];
        const std::uint32_t bits = field.copyBit | (field.copyBit == kCopyTelefon1 ? kCopyTelefon1Too : 0);
        fn(field.box, bits, field.label >= kLabelTelefon1 ? field.label : -1);
    }
}

// The boxes show the block held in memory. It is not loaded from the file
// again: after a save that failed, the file holds older choices than the
// ones in use.
void initCopyDialog(HWND dialog) {
    const SettingsBlock& block = settings();
    forEachCopyBox([&](int box, std::uint32_t bits, int label) {
        if (label >= 0) {
            const std::string text(block.fieldLabels[label], strnlen(block.fieldLabels[label], kFieldLabelSize));
            SetDlgItemText(dialog, box, text.c_str());
        }
        CheckDlgButton(dialog, box, (block.copyFieldMask & bits) ? kChecked : 0);
    });
}

// The dialog's state: the settings file to save to.
struct CopyDialog {
    const char* settingsFile;
};

BOOL copyDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    const CopyDialog* st = dialogState<const CopyDialog>(dialog, message, lParam);
    if (st == nullptr) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        initCopyDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        if (int(wParam) == kSave) {
            std::uint32_t mask = 0;
            forEachCopyBox([&](int box, std::uint32_t bits, int) {
                if (IsDlgButtonChecked(dialog, box) == kChecked) mask |= bits;
            });
            settings().copyFieldMask = mask;
            saveSettingsTelling(st->settingsFile);
            EndDialog(dialog, 1);
        } else if (int(wParam) == kBack) {
            EndDialog(dialog, 1);
        }
        return TRUE;
    case WM_SYSCOMMAND:
        // Esc (IDCANCEL) does nothing here; the close box is "Zurück".
        return PostCloseCommandOnSysClose(dialog, wParam, kBack);
    default:
        return FALSE;
    }
}

}  // namespace

void runCopyDialog(const char* settingsFile) {
    const CopyDialog st{settingsFile};
    DialogBoxParam(cardInstance(), "KOPIEREN", cardWindow(), copyDialogProc, LPARAM(&st));
}

OutputFault writeCopyFile(const char* path, const AddressRecord& r, std::uint32_t mask) {
    std::string text;
    forEachCopyLine(r, mask, [&text](std::string_view line, CopyLineKind kind) {
        text += line;
        text += "\r\n";
        if (kind == CopyLineKind::Vorname) text += "\r\n";
    });
    return writeOutputFile(path, text);
}

void diskCopy(const AddressRecord& record, std::uint32_t copyFieldMask) {
    tellOutputFault(writeCopyFile(kCopyFileName, record, copyFieldMask), kCopyFileName);
}

void tellOutputFault(OutputFault fault, const char* name) {
    const char* format = nullptr;
    switch (fault) {
    case OutputFault::None: return;
    case OutputFault::Refused:
        format = "%s ist keine gewöhnliche Datei (ein Verweis, eine FIFO, ein Gerät oder ein Verzeichnis) und wurde nicht überschrieben!"_cp;
        break;
    case OutputFault::CannotCreate: format = "%s konnte nicht angelegt werden!"_cp; break;
    case OutputFault::WriteFailed: format = "%s konnte nicht vollständig geschrieben werden!"_cp; break;
    case OutputFault::NoRoom: format = "Der Datenträger ist voll: %s wurde nicht geschrieben!"_cp; break;
    }
    char text[256];
    wsprintf(text, sizeof text, format, name);
    MessageBox(GetFocus(), text, nullptr, MB_OK | MB_ICONEXCLAMATION);
}
