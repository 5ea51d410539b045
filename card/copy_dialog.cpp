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
#include "book/settings.h"
#include "card/card.h"
#include "card/dialog_state.h"
#include "card/tool_dialogs.h"
#include "ui/windows.h"

namespace {

constexpr int kSave = 250;
constexpr int kBack = 275;
constexpr UINT kChecked = 1;   // IsDlgButtonChecked / CheckDlgButton

// Check box, its bits in copyFieldMask, and the label it shows (-1: the
// template's own text).
struct CopyBox {
    int id;
    std::uint32_t bits;
    int label;
};

constexpr CopyBox kCopyBoxes[] = {
    {99, kCopyMatchcode, -1},
    {115, kCopyAnrede, -1},
    {100, kCopyName, -1},
    {101, kCopyVorname, -1},
    {102, kCopyGeburtstag, -1},
    {104, kCopyStrasse, -1},
    {105, kCopyPlzOrt, -1},
    // Telefon1 has two bits; either selects it, both are written.
    {106, kCopyTelefon1 | kCopyTelefon1Too, kLabelTelefon1},
    {107, copyFreeFieldBit(1), kLabelTelefon1 + 1},
    {108, copyFreeFieldBit(2), kLabelTelefon1 + 2},
    {109, copyFreeFieldBit(3), kLabelTelefon1 + 3},
    {110, copyFreeFieldBit(4), kLabelTelefon1 + 4},
    {111, copyFreeFieldBit(5), kLabelTelefon1 + 5},
    {112, copyFreeFieldBit(6), kLabelTelefon1 + 6},
    {113, copyFreeFieldBit(7), kLabelTelefon1 + 7},
    {114, copyFreeFieldBit(8), kLabelTelefon1 + 8},
};

// The boxes show the block held in memory. It is not loaded from the file
// again: after a save that failed, the file holds older choices than the
// ones in use.
void initCopyDialog(HWND dialog) {
    const SettingsBlock& block = settings();
    for (const CopyBox& box : kCopyBoxes) {
        if (box.label >= 0) {
            const std::string label(block.fieldLabels[box.label], strnlen(block.fieldLabels[box.label], kFieldLabelSize));
            SetDlgItemText(dialog, box.id, label.c_str());
        }
        CheckDlgButton(dialog, box.id, (block.copyFieldMask & box.bits) ? kChecked : 0);
    }
}

// The dialog's state: the settings file to save to.
BOOL copyDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    const char* settingsFile = dialogState<const char>(dialog, message, lParam);
    if (settingsFile == nullptr) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        initCopyDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        if (int(wParam) == kSave) {
            std::uint32_t mask = 0;
            for (const CopyBox& box : kCopyBoxes)
                if (IsDlgButtonChecked(dialog, box.id) == kChecked) mask |= box.bits;
            settings().copyFieldMask = mask;
            saveSettingsTelling(settingsFile);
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
    DialogBoxParam(cardInstance(), "KOPIEREN", cardWindow(), copyDialogProc, LPARAM(settingsFile));
}

bool writeCopyFile(const char* path, const AddressRecord& r, std::uint32_t mask) {
    std::string text;
    forEachCopyLine(r, mask, [&text](std::string_view line, CopyLineKind kind) {
        text += line;
        text += "\r\n";
        if (kind == CopyLineKind::Vorname) text += "\r\n";
    });

    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}
