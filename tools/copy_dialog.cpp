// KOPIEREN ("In Datei"): which fields "Disk" writes, kept as copyFieldMask
// of the settings block; and "Disk" itself, the file "kopie.txt".
//
// kopie.txt: CP437 bytes as the record holds them, every line ended by
// CR LF; a line only for a chosen field that is filled (for "Plz Ort" the
// Plz); after the Vorname line one empty line.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/card.h"
#include "tools/settings.h"
#include "tools/tool_dialogs.h"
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

const char* gSettingsFile = nullptr;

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

BOOL copyDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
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
            saveSettingsTelling(gSettingsFile);
            EndDialog(dialog, 1);
        } else if (int(wParam) == kBack) {
            EndDialog(dialog, 1);
        }
        return TRUE;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            PostMessage(dialog, WM_COMMAND, kBack, 0);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// One line of kopie.txt, bounded by the field.
template <std::size_t N>
void fieldLine(std::string& out, std::uint32_t mask, std::uint32_t bit, const char (&field)[N]) {
    if (!(mask & bit) || field[0] == '\0') return;
    out.append(field, strnlen(field, N - 1));
    out += "\r\n";
}

}  // namespace

void runCopyDialog(const char* settingsFile) {
    gSettingsFile = settingsFile;
    DialogBox(cardInstance(), "KOPIEREN", cardWindow(), copyDialogProc);
    gSettingsFile = nullptr;
}

bool writeCopyFile(const char* path, const AddressRecord& r, std::uint32_t mask) {
    if (mask & kCopyTelefon1Too) mask |= kCopyTelefon1;
    std::string text;
    fieldLine(text, mask, kCopyMatchcode, r.matchcode);
    fieldLine(text, mask, kCopyAnrede, r.anrede);
    fieldLine(text, mask, kCopyName, r.name);
    const std::size_t beforeVorname = text.size();
    fieldLine(text, mask, kCopyVorname, r.vorname);
    if (text.size() != beforeVorname) text += "\r\n";
    fieldLine(text, mask, kCopyGeburtstag, r.geburtstag);
    fieldLine(text, mask, kCopyStrasse, r.strasse);
    if ((mask & kCopyPlzOrt) && r.plz[0] != '\0') {
        text.append(r.plz, strnlen(r.plz, sizeof r.plz - 1));
        text += ' ';
        text.append(r.ort, strnlen(r.ort, sizeof r.ort - 1));
        text += "\r\n";
    }
    for (std::size_t i = 0; i < kFreeFields.size(); ++i) fieldLine(text, mask, copyFreeFieldBit(int(i)), r.*kFreeFields[i]);

    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}
