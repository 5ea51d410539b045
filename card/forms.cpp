// The card's compiled-in resources: the address card ADRESSENDB with its
// menu admenue, the default field labels, and the tool dialogs.
//
// Invariants
// 1. Controls stand in template order, which is the Tab order.
// 2. Every control is a visible child (WS_CHILD | WS_VISIBLE); disabled
//    controls and statics carry no WS_TABSTOP.
// 3. Every text is CP437 (the _cp literal); "" means no text.
// 4. Everything here is constant-initialised: no code runs before main.
#include <iterator>

#include "card/forms.h"

#include "book/fields.h"
#include "book/settings.h"
#include "card/control_ids.h"
#include "text/cp437.h"

namespace card {
namespace {

using namespace ui;

// The check box of row `row` of kAddressFields on STEUERDATEI and KOPIEREN.
constexpr int fieldBox(int row) { return kAddressFields[std::size_t(row)].box; }

// Each factory below adds this to its style; a control written out without a factory, as the "Nach
// OEM" box of IMPORT, has to name it itself.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// For texts that no dialog procedure addresses. Several controls of one dialog carry it, so it
// cannot serve to find a single one.
constexpr int kNoId = -1;

// ---- control factories -------------------------------------------------------

constexpr ControlTemplate label(int id, const char* text, int x, int y, int w, int h,
                                DWORD style) {
    return {ControlClass::Static, id, text, x, y, w, h, kChild | style};
}

// Adds neither border nor Tab stop: the caller gives them, so that disabled edits such as
// kPictureFrame can leave WS_TABSTOP out.
constexpr ControlTemplate edit(int id, int x, int y, int w, int h, DWORD style) {
    return {ControlClass::Edit, id, "", x, y, w, h, kChild | style};
}

// BS_PUSHBUTTON is 0, so BS_DEFPUSHBUTTON given as extra turns the button into the dialog's
// default one, and WS_GROUP starts a new arrow-key group.
constexpr ControlTemplate pushButton(int id, const char* text, int x, int y, int w, int h,
                                     DWORD extra = 0) {
    return {ControlClass::Button, id, text, x, y, w, h,
            kChild | BS_PUSHBUTTON | WS_TABSTOP | extra};
}

// An automatic box changes its own mark when clicked, so the procedures need no code for the click
// and read the state with IsDlgButtonChecked when they save or export.
constexpr ControlTemplate checkBox(int id, const char* text, int x, int y, int w, int h) {
    return {ControlClass::Button, id, text, x, y, w, h, kChild | BS_AUTOCHECKBOX | WS_TABSTOP};
}

// The import's radio buttons are checked by the dialog procedure over an id
// range, so they are plain (not automatic) radio buttons.
constexpr ControlTemplate radioButton(int id, int x, int y, int w, int h, DWORD extra) {
    return {ControlClass::Button, id, "", x, y, w, h,
            kChild | BS_RADIOBUTTON | WS_TABSTOP | extra};
}

constexpr ControlTemplate listBox(int id, int x, int y, int w, int h, DWORD style) {
    return {ControlClass::ListBox, id, "", x, y, w, h, kChild | style};
}

// For a drop-down box h covers the opened list as well, which is why it may reach over the rows
// beneath: the Matchcode box at y 15 is 85 high although the next field begins at y 28.
constexpr ControlTemplate comboBox(int id, int x, int y, int w, int h, DWORD style) {
    return {ControlClass::ComboBox, id, "", x, y, w, h, kChild | style};
}

// Bordered single-line data edit of the address card.
constexpr DWORD kDataEdit = ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// Right-aligned, so that the field labels end at x 70 whatever their length (5 + 65, 4 + 66 or 18
// + 52), three units before the data fields at 73.
constexpr DWORD kFieldLabel = SS_RIGHT;

// ---- ADRESSENDB: the address card -------------------------------------------

constexpr ControlTemplate kAddressCardControls[] = {
    // Data fields.
    comboBox(kMatchcode, 73, 15, 120, 85, CBS_DROPDOWN | CBS_SORT | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP),
    comboBox(kAnrede, 73, 28, 120, 58, CBS_DROPDOWN | WS_TABSTOP),
    edit(kName, 73, 41, 120, 10, kDataEdit),
    edit(kVorname, 73, 52, 120, 9, kDataEdit | WS_GROUP),
    edit(kGeburtstag, 73, 62, 49, 9, ES_LEFT | WS_BORDER | WS_TABSTOP),
    edit(kStrasse, 73, 72, 120, 9, kDataEdit),
    edit(kPlz, 73, 82, 39, 9, kDataEdit),
    edit(kOrt, 114, 82, 79, 9, kDataEdit),
    edit(kFirstFreeField + 0, 73, 92, 120, 9, kDataEdit),
    edit(kFirstFreeField + 1, 73, 102, 120, 9, kDataEdit),
    edit(kFirstFreeField + 2, 73, 112, 120, 9, kDataEdit),
    edit(kFirstFreeField + 3, 73, 123, 120, 9, kDataEdit),
    edit(kFirstFreeField + 4, 73, 134, 120, 9, kDataEdit),
    edit(kFirstFreeField + 5, 73, 145, 120, 9, kDataEdit),
    edit(kFirstFreeField + 6, 73, 156, 120, 9, kDataEdit),
    edit(kFirstFreeField + 7, 73, 167, 120, 9, kDataEdit),
    edit(kFirstFreeField + 8, 73, 178, 120, 9, kDataEdit),
    // Field labels: "#" until the form sets the current labels.
    label(kFirstLabel + 8, "#", 5, 103, 65, 10, kFieldLabel),
    label(kFirstLabel + 3, "#", 5, 63, 65, 10, kFieldLabel),
    label(kFirstLabel + 10, "#", 5, 124, 65, 10, kFieldLabel),
    label(kFirstLabel + 7, "#", 5, 93, 65, 10, kFieldLabel),
    label(kFirstLabel + 6, "#", 4, 83, 66, 10, kFieldLabel),
    label(kFirstLabel + 5, "#", 5, 73, 65, 10, kFieldLabel),
    label(kFirstLabel + 2, "#", 5, 53, 65, 10, kFieldLabel),
    label(kFirstLabel + 9, "#", 5, 113, 65, 7, kFieldLabel),
    label(kFirstLabel + 0, "#", 4, 16, 66, 10, kFieldLabel),
    label(kFirstLabel + 11, "#", 5, 135, 65, 10, kFieldLabel),
    label(kFirstLabel + 12, "#", 5, 146, 65, 10, kFieldLabel),
    label(kFirstLabel + 13, "#", 18, 157, 52, 10, kFieldLabel),
    label(kFirstLabel + 14, "#", 18, 169, 52, 10, kFieldLabel),
    label(kFirstLabel + 15, "#", 18, 179, 52, 10, kFieldLabel),
    label(kAge, "", 125, 64, 65, 7, SS_LEFT),
    label(kFirstLabel + 1, "#", 4, 42, 66, 10, kFieldLabel),
    label(kNoId, "Anrede"_cp, 46, 30, 25, 7, kFieldLabel),
    label(kPictureName, "", 202, 120, 106, 8, SS_CENTER),
    // Index bar: one button per letter, then "*".
    pushButton(kLetterA + 0, "A"_cp, 0, 1, 12, 13),
    pushButton(kLetterA + 1, "B"_cp, 12, 1, 12, 13),
    pushButton(kLetterA + 2, "C"_cp, 24, 1, 12, 13),
    pushButton(kLetterA + 3, "D"_cp, 36, 1, 12, 13),
    pushButton(kLetterA + 4, "E"_cp, 48, 1, 12, 13),
    pushButton(kLetterA + 5, "F"_cp, 60, 1, 12, 13),
    pushButton(kLetterA + 6, "G"_cp, 72, 1, 12, 13),
    pushButton(kLetterA + 7, "H"_cp, 84, 1, 12, 13),
    pushButton(kLetterA + 8, "I"_cp, 96, 1, 12, 13),
    pushButton(kLetterA + 9, "J"_cp, 108, 1, 12, 13),
    pushButton(kLetterA + 10, "K"_cp, 120, 1, 12, 13),
    pushButton(kLetterA + 11, "L"_cp, 132, 1, 12, 13),
    pushButton(kLetterA + 12, "M"_cp, 144, 1, 12, 13),
    pushButton(kLetterA + 13, "N"_cp, 156, 1, 12, 13),
    pushButton(kLetterA + 14, "O"_cp, 168, 1, 12, 13),
    pushButton(kLetterA + 15, "P"_cp, 180, 1, 12, 13),
    pushButton(kLetterA + 16, "Q"_cp, 192, 1, 12, 13),
    pushButton(kLetterA + 17, "R"_cp, 204, 1, 12, 13),
    pushButton(kLetterA + 18, "S"_cp, 216, 1, 12, 13),
    pushButton(kLetterA + 19, "T"_cp, 228, 1, 12, 13),
    pushButton(kLetterA + 20, "U"_cp, 240, 1, 12, 13),
    pushButton(kLetterA + 21, "V"_cp, 252, 1, 12, 13),
    pushButton(kLetterA + 22, "W"_cp, 264, 1, 12, 13),
    pushButton(kLetterA + 23, "X"_cp, 276, 1, 12, 13),
    pushButton(kLetterA + 24, "Y"_cp, 288, 1, 12, 13),
    pushButton(kLetterA + 25, "Z"_cp, 300, 1, 12, 13),
    pushButton(kLetterStar, "*"_cp, 312, 1, 8, 13),
    // Command row.
    pushButton(kSave, "Sichern"_cp, 0, 198, 32, 14),
    pushButton(kDelete, "Löschen"_cp, 33, 198, 31, 14),
    pushButton(kNew, "Neu"_cp, 65, 198, 24, 14),
    pushButton(kSearch, "Suchen"_cp, 90, 198, 29, 14),
    pushButton(kNote, "Notiz"_cp, 120, 198, 24, 14),
    pushButton(kFoto, "Foto"_cp, 145, 198, 24, 14),
    pushButton(kList, "Liste"_cp, 170, 198, 24, 14),
    pushButton(kDisk, "Disk"_cp, 195, 198, 24, 14),
    pushButton(kFirstOfLetter, "|<"_cp, 220, 198, 24, 14),
    pushButton(kPrevious, "<"_cp, 245, 198, 24, 14),
    pushButton(kNext, ">"_cp, 270, 198, 24, 14),
    pushButton(kLastOfLetter, ">|"_cp, 295, 198, 24, 14),
    // Picture frame and status indicators.
    edit(kPictureFrame, 200, 17, 110, 100, ES_LEFT | WS_BORDER | WS_DISABLED),
    label(kNoId, "Velmor 2.0  A.I.S."_cp, 212, 138, 90, 8, SS_LEFT),
    label(kNoId, "Adressen Informations System"_cp, 212, 148, 90, 19, SS_LEFT),
    edit(kNoteMark, 120, 188, 23, 10, ES_LEFT | WS_BORDER | WS_DISABLED),
    label(kPictureMark, "", 145, 188, 24, 10, SS_LEFT | WS_BORDER | WS_DISABLED),
};

// DS_ABSALIGN makes the position one on the screen rather than one relative to an owner. The menu
// is named by text, so "admenue" must match the name in kAddressCardMenu. The tool dialogs give
// nullptr for the menu, and except for INFO they name no font either.
constexpr DialogTemplate kAddressCard = {
    "adressendb", "Adressen-Informations-System"_cp, 1, 21, 321, 216,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | WS_CLIPSIBLINGS | DS_ABSALIGN,
    "admenue", "Helv", 8,
    kAddressCardControls, int(std::size(kAddressCardControls)),
};

// ---- admenue: the address card's menu ----------------------------------------

constexpr MenuItemTemplate kFileMenu[] = {
    {"Sichern"_cp, kSave, 0, nullptr, 0},
    {"Löschen"_cp, kDelete, 0, nullptr, 0},
    {"Neu"_cp, kNew, 0, nullptr, 0},
    {"Suchen"_cp, kSearch, 0, nullptr, 0},
    {"Import"_cp, kImport, 0, nullptr, 0},
    {"Info"_cp, kInfo, 0, nullptr, 0},
    {"~Beenden"_cp, kQuit, 0, nullptr, 0},
    {"~Abgleichen"_cp, kSync, 0, nullptr, 0},
};

// An entry is text, command id, flags, submenu and its length; a plain command has nullptr and 0
// for the last two. kNote is also the id of the card's button "Notiz", so menu and button send the
// same command, as do "Sichern", "Löschen", "Neu" and "Suchen" in kFileMenu.
constexpr MenuItemTemplate kEditMenu[] = {
    {"Notiz"_cp, kNote, 0, nullptr, 0},
    {"Steuerdatei"_cp, kControlFile, 0, nullptr, 0},
    {"Namen umbenennen"_cp, kRenameLabels, 0, nullptr, 0},
    {"Suchen in allen ~Feldern"_cp, kSearchAllFields, 0, nullptr, 0},
    {"~Geburtstage"_cp, kBirthdays, 0, nullptr, 0},
};

// One-of-three choice of the sort order.
constexpr MenuItemTemplate kIndexMenu[] = {
    {"Matchcode"_cp, kSortByMatchcode, MF_CHECKED, nullptr, 0},
    {"Nachname"_cp, kSortByName, 0, nullptr, 0},
    {"Postleitzahl"_cp, kSortByPostcode, 0, nullptr, 0},
};

// The copy selection, then the one-of-three picture mode.
constexpr MenuItemTemplate kSettingsMenu[] = {
    {"Was wird auf Disk kopiert"_cp, kCopySelection, 0, nullptr, 0},
    {nullptr, 0, MF_SEPARATOR, nullptr, 0},
    {"Bild immer anzeigen"_cp, kPictureAlways, 0, nullptr, 0},
    {"Nur über Schalter"_cp, kPictureOnButton, 0, nullptr, 0},
    {"Bild nicht anzeigen"_cp, kPictureNever, 0, nullptr, 0},
};

// A popup entry has no command of its own: its id is 0 and MF_POPUP goes with the submenu's
// address and length. The submenus have to be defined above, since std::size needs the finished
// array.
constexpr MenuItemTemplate kMenuBar[] = {
    {"~Datei"_cp, 0, MF_POPUP, kFileMenu, int(std::size(kFileMenu))},
    {"~Bearbeiten"_cp, 0, MF_POPUP, kEditMenu, int(std::size(kEditMenu))},
    {"~Index"_cp, 0, MF_POPUP, kIndexMenu, int(std::size(kIndexMenu))},
    {"~Einstellungen"_cp, 0, MF_POPUP, kSettingsMenu, int(std::size(kSettingsMenu))},
    {"Grafik ein~laden"_cp, kLoadPicture, 0, nullptr, 0},   // a command on the bar itself
};

constexpr MenuTemplate kAddressCardMenu = {"admenue", kMenuBar, int(std::size(kMenuBar))};

// A further menu has to be entered here as well, or a dialog naming it would not find it among the
// program's resources.
constexpr const MenuTemplate* kMenuTemplates[] = {&kAddressCardMenu};

// ---- string table: the default field labels ---------------------------------

constexpr StringResource kStrings[] = {
    {0, kDefaultFieldLabels[0]},   {1, kDefaultFieldLabels[1]},   {2, kDefaultFieldLabels[2]},
    {3, kDefaultFieldLabels[3]},   {4, kDefaultFieldLabels[4]},   {5, kDefaultFieldLabels[5]},
    {6, kDefaultFieldLabels[6]},   {7, kDefaultFieldLabels[7]},   {8, kDefaultFieldLabels[8]},
    {9, kDefaultFieldLabels[9]},   {10, kDefaultFieldLabels[10]}, {11, kDefaultFieldLabels[11]},
    {12, kDefaultFieldLabels[12]}, {13, kDefaultFieldLabels[13]}, {14, kDefaultFieldLabels[14]},
    {15, kDefaultFieldLabels[15]}, {16, kDefaultFieldLabels[16]},
};
// Stops the build when the number of labels changes without the table. It checks the count but not
// the pairing: entry n must still carry id n and default label n.
static_assert(std::size(kStrings) == kFieldLabelCount);

// ---- LISTE: addresses around the current one ---------------------------------

constexpr ControlTemplate kListControls[] = {
    listBox(form::list::kLines, 12, 2, 255, 96, LBS_USETABSTOPS | LBS_NOTIFY | WS_VSCROLL | WS_HSCROLL | WS_BORDER),
    pushButton(form::kBack, "Zurück"_cp, 13, 105, 38, 16),
};

// DS_ABSALIGN fixes the place on the screen, so the list opens where the template puts it even
// when the card has been moved.
constexpr DialogTemplate kList = {
    "LISTE", "Liste"_cp, 4, 49, 271, 128,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_ABSALIGN | DS_SYSMODAL,
    nullptr, nullptr, 0,
    kListControls, int(std::size(kListControls)),
};

// ---- NOTIZ: the note of an address --------------------------------------------

constexpr ControlTemplate kNoteControls[] = {
    edit(form::note::kText, 7, 2, 230, 57, ES_MULTILINE | ES_AUTOVSCROLL | WS_BORDER | WS_TABSTOP),
    pushButton(IDOK, "OK"_cp, 7, 66, 29, 14),
};

constexpr DialogTemplate kNote = {
    "NOTIZ", "Notiz"_cp, 3, 69, 244, 84,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_ABSALIGN | DS_SYSMODAL,
    nullptr, nullptr, 0,
    kNoteControls, int(std::size(kNoteControls)),
};

// ---- STEUERDATEI: control-file export -----------------------------------------

// The separator, the filter edits and the comparison lists are Tab stops
// too, so that a keyboard user reaches every control of the form.
constexpr DWORD kFilterEdit = ES_LEFT | WS_BORDER | WS_TABSTOP;
// The user can pick a listed entry but not type one, and without CBS_SORT the entries keep the
// order in which initForm adds them. Sorting would put "größer" before "kleiner" and so give index
// 1, which readChoice takes as the comparison, another meaning.
constexpr DWORD kComparisonList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;

// A filter row is an edit and a list at the same y: index 0 at 25, 1 at 49, 2 at 80 and 3 at 99.
// The lists stand from 3 down to 0, so Tab goes through them from the bottom row up. For the free
// fields after the first, initForm replaces the box texts with the labels in use; "Telefon" stays.
constexpr ControlTemplate kExportControls[] = {
    edit(form::controlFile::kControlRecord, 54, 10, 248, 9, ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
    edit(form::controlFile::kSeparator, 105, 174, 14, 11, ES_CENTER | WS_BORDER | WS_TABSTOP),
    edit(form::controlFile::kFilterEdits[0], 121, 25, 113, 12, kFilterEdit),
    edit(form::controlFile::kFilterEdits[1], 121, 49, 113, 12, kFilterEdit),
    edit(form::controlFile::kFilterEdits[2], 121, 80, 113, 12, kFilterEdit),
    edit(form::controlFile::kFilterEdits[3], 121, 99, 113, 12, kFilterEdit),
    label(kNoId, " Trennzeichen"_cp, 56, 175, 45, 8, SS_RIGHT),
    comboBox(form::controlFile::kComparisonLists[3], 55, 99, 60, 41, kComparisonList),
    comboBox(form::controlFile::kComparisonLists[2], 55, 80, 60, 52, kComparisonList),
    comboBox(form::controlFile::kComparisonLists[1], 55, 49, 60, 52, kComparisonList),
    comboBox(form::controlFile::kComparisonLists[0], 55, 25, 60, 52, kComparisonList),
    label(kNoId, "Steuersatz"_cp, 2, 10, 44, 8, SS_LEFT),
    checkBox(form::controlFile::kToAnsi, "Nach ANSI Zeichensatz konvertieren"_cp, 55, 156, 146, 12),
    checkBox(fieldBox(0), "Matchcode"_cp, 240, 26, 65, 12),
    checkBox(fieldBox(16), "Anrede"_cp, 240, 37, 65, 12),
    checkBox(fieldBox(1), "Nachname"_cp, 240, 49, 65, 12),
    checkBox(fieldBox(2), "Vorname"_cp, 55, 66, 60, 12),
    checkBox(fieldBox(3), "Geburtstag"_cp, 122, 66, 63, 12),
    checkBox(fieldBox(4), "Strasse "_cp, 240, 66, 65, 12),
    checkBox(fieldBox(5), "Plz"_cp, 240, 81, 65, 12),
    checkBox(fieldBox(6), "Ort"_cp, 240, 99, 65, 12),
    checkBox(fieldBox(7), "Telefon"_cp, 55, 115, 79, 12),
    checkBox(fieldBox(8), "Telefon 2"_cp, 55, 129, 79, 12),
    checkBox(fieldBox(9), "Fax"_cp, 55, 143, 79, 12),
    checkBox(fieldBox(10), "Btx"_cp, 149, 115, 79, 12),
    checkBox(fieldBox(11), "Telefax"_cp, 149, 129, 79, 12),
    checkBox(fieldBox(12), "Beruf"_cp, 149, 143, 79, 12),
    checkBox(fieldBox(13), "Abteilung"_cp, 240, 115, 65, 12),
    checkBox(fieldBox(14), "Bankverbindung"_cp, 240, 129, 65, 12),
    checkBox(fieldBox(15), "Bankleitzahl"_cp, 240, 143, 65, 12),
    pushButton(form::controlFile::kSave, "Sichern "_cp, 7, 201, 39, 16),
    pushButton(form::controlFile::kWord, "Word"_cp, 85, 201, 39, 16),
    pushButton(form::kBack, "Zurück"_cp, 262, 203, 39, 16),
    pushButton(form::controlFile::kWordPerfect, "WordPerfekt"_cp, 158, 202, 61, 16),
    label(kNoId, "Filter"_cp, 10, 25, 29, 11, SS_LEFT),
};

// Without DS_ABSALIGN the position counts from the owner, the address card, so the form opens over
// it wherever it stands. The lowest button ends at 203 + 16 = 219 of 222 units; another row needs
// a larger height.
constexpr DialogTemplate kExport = {
    "STEUERDATEI", "Adressensteuerdatei"_cp, 4, 13, 309, 222,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME,
    nullptr, nullptr, 0,
    kExportControls, int(std::size(kExportControls)),
};

// ---- UMBENENNEN: field label renaming -----------------------------------------

constexpr int labelRowY(int row) { return 15 + 12 * row; }

// Labels may be 29 characters long, more than the 78-unit boxes show.
constexpr DWORD kLabelEdit = ES_LEFT | ES_AUTOHSCROLL | WS_BORDER;

// Row n of the right column. Id and height on the form follow from n: label 7 has id 199 + 7 = 206
// and y 15 + 12 * 7 = 99. A procedure can so go from label number to edit by adding kNewName.
constexpr ControlTemplate newName(int n) {
    const bool fixed = n < kLabelTelefon1;   // labels 0..6 cannot be renamed
    // A label that cannot be renamed is still shown, but disabled and without WS_TABSTOP, so that
    // Tab goes straight to the first one that can be changed.
    return edit(form::rename::kNewName + n, 110, labelRowY(n), 78, 12, kLabelEdit | (fixed ? WS_DISABLED : WS_TABSTOP));
}

// The left column shows the present names for comparison. Its ids run from 99 to 114 and stay
// clear of the new names' 199 to 214 and of the buttons' 250 and 275.
constexpr ControlTemplate oldName(int n) {
    return edit(form::rename::kOldName + n, 6, labelRowY(n), 78, 12, kLabelEdit | WS_DISABLED);
}

// The new names come first, so Tab runs from the renameable edits to the two buttons; headings and
// old names between them take no focus. Row 15 ends at 195 + 12 = 207 of the dialog's 210 units,
// so there is no room for a further row.
constexpr ControlTemplate kRenameControls[] = {
    newName(0), newName(1), newName(2), newName(3), newName(4), newName(5),
    newName(6), newName(7), newName(8), newName(9), newName(10), newName(11),
    newName(12), newName(13), newName(14), newName(15),
    label(kNoId, "Alter Name"_cp, 8, 3, 79, 8, SS_LEFT),
    label(kNoId, "Neuer Name"_cp, 111, 3, 65, 8, SS_LEFT),
    oldName(0), oldName(1), oldName(2), oldName(3), oldName(4), oldName(5),
    oldName(6), oldName(7), oldName(8), oldName(9), oldName(10), oldName(11),
    oldName(12), oldName(13), oldName(14), oldName(15),
    pushButton(form::kSave, "Sichern"_cp, 196, 14, 36, 17),
    pushButton(form::kBack, "Zurück"_cp, 197, 44, 35, 16),
};

constexpr DialogTemplate kRename = {
    "UMBENENNEN", "Umbenennen"_cp, 11, 17, 237, 210,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME,
    nullptr, nullptr, 0,
    kRenameControls, int(std::size(kRenameControls)),
};

// ---- KOPIEREN: fields copied to kopie.txt -------------------------------------

constexpr ControlTemplate copyBox(int id, const char* text, int x, int y) {
    // At 93 units wide the left column, from x 2, ends at 95 and stays clear of the right one at
    // 112.
    return checkBox(id, text, x, y, 93, 12);
}

// Row 6, Ort, has no box because forEachCopyBox passes over it: it goes with the Plz. The
// procedure finds a box by its id, so the order here sets the Tab sequence and not the order of
// the lines in kopie.txt. For the free fields initCopyDialog writes the user's labels over the
// texts, which are therefore not what the open dialog shows.
constexpr ControlTemplate kCopyControls[] = {
    copyBox(fieldBox(0), "Matchcode"_cp, 2, 1),
    copyBox(fieldBox(16), "Anrede"_cp, 2, 21),
    copyBox(fieldBox(1), "Nachname"_cp, 2, 31),
    copyBox(fieldBox(2), "Vorname"_cp, 2, 41),
    copyBox(fieldBox(3), "Geburtstag"_cp, 2, 51),
    copyBox(fieldBox(4), "Strasse"_cp, 2, 61),
    copyBox(fieldBox(5), "Plz"_cp, 2, 71),
    copyBox(fieldBox(7), "Ort"_cp, 112, 1),
    copyBox(fieldBox(8), "Telefon"_cp, 2, 11),
    copyBox(fieldBox(9), "Telefon 2"_cp, 112, 11),
    copyBox(fieldBox(10), "BTX"_cp, 112, 21),
    copyBox(fieldBox(11), "Fax"_cp, 112, 31),
    copyBox(fieldBox(12), "Bank"_cp, 112, 41),
    copyBox(fieldBox(13), "Abteilung"_cp, 112, 51),
    copyBox(fieldBox(14), "Bankname"_cp, 112, 61),
    copyBox(fieldBox(15), "Bankleitzahl"_cp, 112, 71),
    pushButton(form::kSave, "Sichern"_cp, 4, 93, 33, 14),
    pushButton(form::kBack, "Zurück"_cp, 49, 93, 35, 14),
};

// The system menu's close command ends the dialog as "Zurück" does: copyDialogProc passes it on as
// kBack, the id that the last button sends.
constexpr DialogTemplate kCopy = {
    "KOPIEREN", "In Datei"_cp, 12, 17, 221, 114,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_ABSALIGN,
    nullptr, nullptr, 0,
    kCopyControls, int(std::size(kCopyControls)),
};

// ---- IMPORT: import with field mapping ----------------------------------------
//
// The radio buttons stand between push buttons in the Tab order and are
// checked by the procedure over the id range 199..216, so no run of them can
// form an arrow-key group: every control that takes the focus starts a group
// of its own and the arrow keys never carry the focus to an unrelated button.

constexpr ControlTemplate targetLabel(int target, const char* text, int y) {
    // Targets are numbered as the field boxes of the other forms are, so ids do not follow the
    // order on the screen: Anrede is target 16 with id 99 + 16 = 115, though it stands second.
    return label(form::importFile::kFirstTargetLabel + target, text, 12, y, 60, 8, SS_RIGHT);
}

// The highest target, 16, gives 199 + 16 = 215, which is kLastRadio; a further target would need
// that constant raised too. The label of the same target number belongs to this button.
constexpr ControlTemplate targetRadio(int target, int y) {
    return radioButton(form::importFile::kFirstRadio + target, 75, y, 72, 10, WS_GROUP);
}

// The buttons of the bottom row share height and size and stand at x 8, 69, 130, 191 and 252, a
// step of 61 that leaves 20 units between them. The last ends at 293 of 309.
constexpr ControlTemplate importButton(int id, const char* text, int x) {
    return pushButton(id, text, x, 204, 41, 14, WS_GROUP);
}

// For values that the program writes and the user reads: a static with a border looks like a field
// but takes no focus.
constexpr DWORD kFramedText = SS_LEFT | WS_BORDER;

// Labels and radio buttons are paired by target number and not by place in the list, so a new
// target needs an entry in both groups. The radio buttons are split around the push buttons, and
// Tab takes them that way: after the list and "<< zufügen" come Matchcode, "Öffne", Anrede and so
// on. "Nach OEM" is written out because checkBox has no parameter for WS_GROUP.
constexpr ControlTemplate kImportControls[] = {
    targetLabel(0, "Matchcode ="_cp, 29),
    targetLabel(16, "Anrede ="_cp, 39),
    targetLabel(1, "Nachname ="_cp, 49),
    targetLabel(2, "Vorname ="_cp, 59),
    targetLabel(3, "Geburtstag ="_cp, 69),
    targetLabel(4, "Strasse ="_cp, 79),
    targetLabel(5, "Postleitzahl ="_cp, 89),
    targetLabel(6, "Ort ="_cp, 99),
    targetLabel(7, "Var1 ="_cp, 109),
    targetLabel(8, "Var2 ="_cp, 119),
    targetLabel(9, "Var3 ="_cp, 129),
    targetLabel(10, "Var4 ="_cp, 139),
    targetLabel(11, "Var5 ="_cp, 149),
    targetLabel(12, "Var6 ="_cp, 159),
    targetLabel(13, "Var7 ="_cp, 169),
    targetLabel(14, "Var8 ="_cp, 179),
    targetLabel(15, "Var9 ="_cp, 189),
    listBox(form::importFile::kFieldList, 210, 30, 84, 144, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP),
    pushButton(form::importFile::kAssign, "<< zufügen"_cp, 150, 88, 53, 14, WS_GROUP),
    label(form::importFile::kFileName, "", 7, 10, 76, 8, kFramedText),
    label(kNoId, "Importdatei:"_cp, 7, 1, 39, 8, SS_LEFT),
    // The counters show ten digits.
    label(form::importFile::kTakenCount, "", 95, 10, 44, 8, kFramedText),
    label(kNoId, "übernommen"_cp, 95, 1, 45, 8, SS_LEFT),
    label(kNoId, "Felder"_cp, 235, 1, 31, 8, SS_LEFT),
    label(form::importFile::kFieldCount, "", 237, 11, 16, 8, kFramedText),
    label(kNoId, "Importfelder"_cp, 84, 20, 41, 8, SS_LEFT),
    label(kNoId, "Velmor Datenfelder ="_cp, 3, 19, 72, 8, SS_LEFT),
    label(kNoId, "Auswahlliste"_cp, 209, 21, 83, 8, SS_LEFT),
    label(kNoId, "Nicht übernommen"_cp, 144, 1, 74, 8, SS_LEFT),
    label(form::importFile::kNotTakenCount, "", 145, 10, 44, 8, kFramedText),
    targetRadio(0, 29),
    importButton(form::importFile::kOpen, "Öffne"_cp, 8),
    targetRadio(16, 40),
    targetRadio(1, 49),
    targetRadio(2, 59),
    targetRadio(3, 69),
    targetRadio(4, 79),
    targetRadio(5, 89),
    targetRadio(6, 99),
    importButton(form::importFile::kStart, "Start"_cp, 69),
    importButton(form::importFile::kClear, "Lösche"_cp, 130),
    importButton(form::importFile::kDefine, "Definiere"_cp, 191),
    importButton(form::kBack, "Zurück"_cp, 252),
    {ControlClass::Button, form::importFile::kToOem, "Nach OEM"_cp, 210, 183, 72, 12,
     kChild | BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP},
    targetRadio(7, 109),
    targetRadio(8, 119),
    targetRadio(9, 129),
    targetRadio(10, 139),
    targetRadio(11, 149),
    targetRadio(12, 159),
    targetRadio(13, 169),
    targetRadio(14, 179),
    targetRadio(15, 189),
    // The separator found in the file's first line, in the row of the file name.
    label(kNoId, "Trenner"_cp, 270, 1, 32, 8, SS_LEFT),
    label(form::importFile::kSeparator, "", 272, 11, 16, 8, kFramedText),
};

constexpr DialogTemplate kImport = {
    "IMPORT", "Import"_cp, 3, 16, 309, 224,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME,
    nullptr, nullptr, 0,
    kImportControls, int(std::size(kImportControls)),
};

// ---- DEFINIEREN: fixed text of an import target -------------------------------

constexpr ControlTemplate kDefineControls[] = {
    // The fixed text may hold 39 characters, more than the box shows.
    edit(form::define::kFixedText, 14, 10, 116, 15, ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
    pushButton(IDOK, "OK"_cp, 14, 33, 35, 14),
    pushButton(form::kBack, "Zurück"_cp, 98, 33, 30, 14),
};

// IDOK and kBack are the ways out that the template offers, since without a system menu there is
// no close box.
constexpr DialogTemplate kDefine = {
    "DEFINIEREN", "Namen definieren"_cp, 101, 96, 142, 54,
    WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME,   // no system menu
    nullptr, nullptr, 0,
    kDefineControls, int(std::size(kDefineControls)),
};

// ---- INFO: program information ------------------------------------------------

constexpr ControlTemplate kInfoControls[] = {
    label(form::info::kProgramName, "Adressen-Informations-System"_cp, 17, 8, 114, 8, SS_CENTER),
    label(form::info::kVersion, "Version 2.0"_cp, 17, 18, 114, 8, SS_CENTER),
    pushButton(IDOK, "OK"_cp, 55, 109, 38, 14),
};

// Below the card's caption and menu bar, which stay whole beside it at the
// start (screen row 4 of 25).
constexpr DialogTemplate kInfo = {
    "INFO", "Info"_cp, 65, 30, 138, 143,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_ABSALIGN,
    nullptr, "Helv", 10,
    kInfoControls, int(std::size(kInfoControls)),
};

// ---- REPARATUR: the repair of a store left dirty, before the card opens ------------

constexpr ControlTemplate kRepairControls[] = {
    label(form::repair::kStage, "", 8, 8, 184, 8, SS_LEFT),
    label(form::repair::kDone, "", 8, 20, 184, 8, SS_LEFT),
};

// No button and no system menu: the user cannot close this window from the form, so the code that
// opens it has to take it down. The two texts start empty and are filled through kStage and kDone.
constexpr DialogTemplate kRepair = {
    "REPARATUR", "Reparatur"_cp, 60, 80, 200, 36,
    WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_ABSALIGN,
    nullptr, nullptr, 0,
    kRepairControls, int(std::size(kRepairControls)),
};

// ---- SUCHEN and GEBURTSTAGE: addresses found in the whole store ---------------
//
// Both alike: what to look for and its button in the top row, the list of
// addresses found, a line that tells how far the walk is, and the buttons
// that show the selected address or close. The list takes the focus by Tab;
// Enter in the top row starts the walk (the default push button).

constexpr DWORD kFoundLines = LBS_USETABSTOPS | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP;

// finderDialogProc serves this form and the birthdays with the ids of form::finder, so the start
// button, list, status line and "Anzeigen" must have the same numbers here. LBS_NOTIFY in
// kFoundLines is what brings the double click on a line to the procedure.
constexpr ControlTemplate kFieldSearchControls[] = {
    label(kNoId, "Suchtext"_cp, 6, 4, 34, 8, SS_LEFT),
    edit(form::fieldSearch::kText, 44, 4, 184, 10, ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
    pushButton(form::fieldSearch::kStart, "Suchen"_cp, 236, 3, 40, 12, BS_DEFPUSHBUTTON),
    listBox(form::fieldSearch::kLines, 6, 20, 300, 128, kFoundLines),
    label(form::fieldSearch::kStatus, "", 6, 152, 300, 8, SS_LEFT),
    pushButton(form::fieldSearch::kShow, "Anzeigen"_cp, 6, 166, 44, 12),
    pushButton(form::kBack, "Zurück"_cp, 60, 166, 40, 12),
};

// The list ends at y 148, the status line at 160 and the buttons at 178, four units above the edge
// at 182. GEBURTSTAGE repeats these measures, so a change belongs in both.
constexpr DialogTemplate kFieldSearchDialog = {
    "SUCHEN", "Suchen in allen Feldern"_cp, 4, 8, 312, 182,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_ABSALIGN | DS_MODALFRAME,
    nullptr, nullptr, 0,
    kFieldSearchControls, int(std::size(kFieldSearchControls)),
};

// Reads as one sentence around the edit, "Die nächsten ... Tage". Without ES_AUTOHSCROLL the edit
// takes just what fits into its 16 units, enough for a few digits. The ids of list, status line
// and buttons are bound to form::finder as in the search form.
constexpr ControlTemplate kBirthdaysControls[] = {
    label(kNoId, "Die nächsten"_cp, 6, 4, 50, 8, SS_LEFT),
    edit(form::birthdays::kDays, 60, 4, 16, 10, ES_LEFT | WS_BORDER | WS_TABSTOP),
    label(kNoId, "Tage"_cp, 80, 4, 20, 8, SS_LEFT),
    pushButton(form::birthdays::kStart, "Zeigen"_cp, 236, 3, 40, 12, BS_DEFPUSHBUTTON),
    listBox(form::birthdays::kLines, 6, 20, 300, 128, kFoundLines),
    label(form::birthdays::kStatus, "", 6, 152, 300, 8, SS_LEFT),
    pushButton(form::birthdays::kShow, "Anzeigen"_cp, 6, 166, 44, 12),
    pushButton(form::kBack, "Zurück"_cp, 60, 166, 40, 12),
};

constexpr DialogTemplate kBirthdayDialog = {
    "GEBURTSTAGE", "Geburtstage"_cp, 4, 8, 312, 182,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_ABSALIGN | DS_MODALFRAME,
    nullptr, nullptr, 0,
    kBirthdaysControls, int(std::size(kBirthdaysControls)),
};

// ---- ABGLEICHEN and ABGLEICH: the sync with a CardDAV address book ------------

constexpr ControlTemplate kSyncUrlControls[] = {
    label(kNoId, "Adressbuch (URL)"_cp, 6, 4, 70, 8, SS_LEFT),
    edit(form::syncUrl::kUrl, 6, 16, 296, 10, ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
    label(form::syncUrl::kNetrc, "", 6, 30, 296, 24, SS_LEFT),
    pushButton(form::syncUrl::kStart, "Abgleichen"_cp, 6, 60, 50, 12, BS_DEFPUSHBUTTON),
    pushButton(form::kBack, "Zurück"_cp, 66, 60, 40, 12),
};

// The URL edit scrolls sideways, so an address longer than its 296 units can be typed. The text
// kNetrc is 24 units high, room for three lines of 8, and ends at 54, before the buttons at 60.
constexpr DialogTemplate kSyncUrlDialog = {
    "ABGLEICHEN", "Abgleichen"_cp, 4, 60, 312, 76,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_ABSALIGN | DS_MODALFRAME,
    nullptr, nullptr, 0,
    kSyncUrlControls, int(std::size(kSyncUrlControls)),
};

// Both are statics, so nothing here takes the focus or sends a command; kDone starts empty for the
// program to fill while the sync runs.
constexpr ControlTemplate kSyncProgressControls[] = {
    label(form::syncProgress::kDone, "", 8, 8, 184, 8, SS_LEFT),
    label(kNoId, "Esc hält den Abgleich an."_cp, 8, 20, 184, 8, SS_LEFT),
};

constexpr DialogTemplate kSyncProgressDialog = {
    "ABGLEICH", "Abgleich"_cp, 60, 80, 200, 36,
    WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_ABSALIGN,
    nullptr, nullptr, 0,
    kSyncProgressControls, int(std::size(kSyncProgressControls)),
};

// Dialogs are opened by the template's name, as "STEUERDATEI" in runExportDialog. A template left
// out of this list still compiles, and the gap shows when the dialog is opened; so a new form is
// entered here too and needs a name of its own.
constexpr const DialogTemplate* kDialogTemplates[] = {
    &kAddressCard, &kList, &kNote, &kExport, &kRename, &kCopy, &kImport, &kDefine, &kInfo, &kRepair,
    &kFieldSearchDialog, &kBirthdayDialog, &kSyncUrlDialog, &kSyncProgressDialog,
};

// Tables and their lengths go in pairs, taken with std::size so that a new entry needs no second
// change. The tables pointed to have static storage and last as long as the program.
constexpr ProgramResources kResources = {
    kDialogTemplates, int(std::size(kDialogTemplates)), kMenuTemplates, int(std::size(kMenuTemplates)),
    kStrings,         int(std::size(kStrings)),
};

}  // namespace

// Gives a reference to the one constant table, usable whether or not useCardResources has run.
const ui::ProgramResources& resources() { return kResources; }

// Has to run before the first dialog is opened by name, since this is where ui learns of the
// templates, menus and strings above.
void useCardResources() { ui::setProgramResources(&kResources); }

}  // namespace card
