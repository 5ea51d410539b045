// Pictures of the address card: when a record's PCX file is drawn into the
// card's frame, the "Foto" button and its toggle, and choosing a new file
// with "Grafik ein~laden".
//
// Contract
// - The picture mode is the menu check mark among "Bild immer anzeigen"
//   (770), "Nur über Schalter" (771) and "Bild nicht anzeigen" (772). Only
//   770 draws when a record is shown; 772 disables the "Foto" button.
// - Picture paths are CP437 texts; a file is opened by the UTF-8 form of its
//   path, as the window system's drawing operation opens it.
// - A file that cannot be drawn (missing, unreadable, not a PCX picture) is
//   told in the frame: its name and "nicht gefunden" or "kann nicht gelesen
//   werden", in place of any picture shown before. Only where a picture is
//   to be drawn: on showing in mode 770, on "Foto", on choosing a file.
//   The indicator 648 stays empty for a file that cannot be opened.
// - Choosing 772 empties the frame at once.
// - Nothing here changes a record: a chosen file waits in the pending path
//   until the card saves it.
// - The frame is drawn from its top-left corner; the window system fits the
//   picture into it.
#pragma once

#include <cstddef>

#include "ui/windows.h"

// Controls and commands of the address card that belong to its pictures.
inline constexpr int kPictureFrameId = 333;   // frame the picture is drawn into
inline constexpr int kPictureNameId = 646;    // path of the picture last drawn or chosen
inline constexpr int kPictureMarkId = 648;    // "√" when the record's picture file exists
inline constexpr int kFotoButtonId = 248;     // "Foto"
inline constexpr int kLoadPictureId = 566;    // "Grafik ein~laden", on the menu bar
inline constexpr int kPictureAlwaysId = 770;  // "Bild immer anzeigen"
inline constexpr int kPictureOnButtonId = 771;  // "Nur über Schalter"
inline constexpr int kPictureNeverId = 772;   // "Bild nicht anzeigen"

// The file dialog's type list, shared by the picture loading and the
// import; each preselects its own pair (1-based).
inline constexpr char kOpenFileFilters[] =
    "Alle Dateien (*.*)\0*.*\0"
    "Import-Datei (*.txt;*.csv)\0*.txt;*.csv\0"
    "ASCII-Datei (*.asc)\0*.asc\0"
    "Grafik Datei (*.pcx)\0*.pcx\0";
inline constexpr DWORD kTxtFilterIndex = 2;
inline constexpr DWORD kPcxFilterIndex = 4;

// The pending path holds at most 49 characters.
inline constexpr std::size_t kPendingPathSize = 50;

// Picture state of one program run.
struct PictureState {
    // Flips on every accepted "Foto"; the press that clears it draws. Set at
    // start, so the first press draws, the second does not, and so on.
    bool fotoToggle = true;
    // The file chosen with "Grafik ein~laden" and not yet saved; "" for none.
    char pendingPath[kPendingPathSize] = {};
};

// True when path names a regular file that can be opened for reading.
bool pictureFileExists(const char* path);

// Draws the file at the frame's top-left corner (".pcx" is added to a name
// without a dot) and shows path in 646. Draws nothing for a file that cannot
// be read and gives false.
bool drawPicture(HWND form, const char* path);

// True when the menu item id carries the check mark.
bool isMenuItemChecked(HMENU menu, int id);

// Commands 770..772: the check mark on id alone; "Foto" disabled for 772,
// enabled otherwise. 772 empties the frame and 646; 770 and 771 leave the
// frame as it is.
void choosePictureMode(HWND form, HMENU menu, int id);

// The picture part of showing a record whose picture path is path: empties
// 646 and the frame; draws in mode 770 when the file exists; 648 shows "√"
// when it exists.
void showRecordPicture(HWND form, HMENU menu, const char* path);

// "Foto" (248) for the record whose picture path is path. atStoreEnd: the
// last walk stopped at an end of the store (dbAtStoreEnd); then the press is
// ignored, as in mode 772.
void fotoCommand(HWND form, HMENU menu, PictureState& state, const char* path, bool atStoreEnd);

// "Grafik ein~laden" (566): empties the pending path, lets the user choose a
// file with the file-open dialog (preselected "*.pcx") and, when one was
// chosen, keeps it as the pending path and draws it.
void loadPictureCommand(HWND form, PictureState& state);
