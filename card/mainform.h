// The address card: the modeless main form ADRESSENDB. It shows one address
// at a time and carries out every command of its buttons and its menu.
//
// Contract
// - One card per program run. Its state (AddressCard) is plain data of the
//   card's own files and its tests; other callers go through card/card.h.
// - The sort order is the check mark of "~Index" (700 name, 701 postcode,
//   702 matchcode); after every command the store's current index is the
//   checked one (the name index when none is checked).
// - The picture mode is the check mark among 770..772 (card/picture.h).
// - showRecord puts the working record into the card; clearForm empties
//   both; readForm reads the card into the working record and builds its
//   name key. No command changes the store except "Sichern", "Neu" (when it
//   saves) and "Löschen".
// - "Löschen" deletes only the record the card shows, and only while the
//   store's current record is still that one; otherwise "Kein Datensatz
//   angezeigt".
// - A save that fails leaves the card as the user typed it; so does No to
//   the overwrite question.
// - No typed change is lost without a question: before paging, a letter,
//   "Neu" and the end, a card whose fields (or Notiz, or a picture chosen)
//   differ from what it showed asks "Möchten Sie den aktuellen Datensatz
//   abgespeichern ?" (Ja saves as "Sichern" and goes on unless the save
//   fails, Nein goes on, Abbrechen or Esc stays). "Suchen", and "Liste"
//   before it shows the picked address, ask so when the change lies beside
//   the fields of the sort order's key: those are their question (searched
//   for after Ja all the same). An unchanged card asks nothing.
// - Keys of the card (translateCardKey): PgDn ">", PgUp "<", Ctrl+Home "|<",
//   Ctrl+End ">|" (Home and End too outside an edit field), F2 "Sichern",
//   F1 the key help. Not while a drop-down list is open.
// - Matchcode list records (name key "?" + matchcode) are never shown by
//   paging: "<" and ">" step over them.
// - Settings: the card loads the settings block when it opens and saves it
//   (with the sort order and picture mode of the menu) when it ends. The
//   file is the program file unless a test names another; it is written
//   only when the block changed, and never when another user owns it.
#pragma once

#include <cstdint>
#include <string>

#include "book/address.h"
#include "calendar/calendar.h"
#include "card/card.h"
#include "card/picture.h"
#include "ui/windows.h"

struct AddressCard {
    int store = 0;                  // the address store; 0 when it could not be opened
    HINSTANCE instance = nullptr;   // resources, for every dialog the card opens
    HWND mainWindow = nullptr;      // the card's owner; gets WM_DESTROY at the end
    HWND form = nullptr;            // the card; 0 until created and once destroyed
    HMENU menu = nullptr;           // admenue: sort order and picture mode check marks
    AddressRecord working{};        // the record shown or last read from the card
    AddressRecord probe{};          // "Sichern": is this name key stored?
    char keyText[128] = {};         // letter texts for the key preparation
    int currentLetter = 827;        // id of the letter pressed last; 827 is "*"
    std::uint32_t displayFlags = 0; // working copy, rebuilt from the menu at the end
    CalendarDate date{};            // the program's date for the age display
    PictureState picture;           // "Foto" toggle and the pending picture path
    // Record number of the record the card shows (btCurrent when it was
    // shown); 0 while the card shows none.
    std::int32_t shownRecord = 0;
    // The card's fields (and the Notiz and name key) as last shown or
    // emptied: what the user typed since differs from it.
    AddressRecord shownFields{};
    // The store's current record was set by the card (an address shown,
    // saved or deleted). Until then ">" starts at the first address and
    // "<" at the last.
    bool storePlaced = false;
    // The last settle of the store failed and was told: the next failure
    // is not told again.
    bool settleFailed = false;
};

// The one card of the program run.
AddressCard& addressCard();

// Forgets every state of an earlier card: a new run starts as the program
// does. The windowed start calls it before it creates the card.
void resetAddressCard(int store, HINSTANCE instance, HWND mainWindow);

// The program file whose settings the card loads and saves (where they
// live is settingsFileOf's choice): programFile() unless
// setCardSettingsFile named another (tests: never the test binary).
const char* cardSettingsFile();
void setCardSettingsFile(const char* path);   // nullptr or "": the program file

// Second half of the end of the program, after the message loop: closes
// the store and saves the settings block with the card's sort order and
// picture mode. The first half is the card's end command; when the input
// ended before it ran, finishProgram runs it first.
void finishProgram();

// The card's idle work, set by the windowed start as the window system's
// idle handler while the store is open: the store's changes are settled
// (dbSettle), so that lookups beside the card need not wait and a cut
// leaves a store that opens. A failure is told once until a settle works
// again; every later wait tries again.
void settleCardStore();

// The card's dialog procedure (CreateDialog with "ADRESSENDB").
BOOL mainFormProc(HWND form, UINT message, WPARAM wParam, LPARAM lParam);

// A key of the card that stands for one of its commands: posts the command
// and gives true, so the loop passes the message on no further. Called by
// the message loop before IsDialogMessage, as TranslateAccelerator is.
bool translateCardKey(const MSG& msg);

// True when the card's fields, its Notiz or a pending picture differ from
// what it last showed (or from the empty card).
bool cardChanged(HWND form);

void showRecord(HWND form);
void clearForm(HWND form);
void readForm(HWND form);
// Empties the age text 203, then shows "Alter %d Jahre" when parseDate
// accepts birthday.
void showAge(HWND form, const char* birthday);

// Key preparation: puts the current letter into the key field of the
// checked sort order before a dbFind.
enum class KeyUse {
    Letter,  // "|<" and the letters: the key field always becomes the letter ("" for Plz)
    Search,  // "Suchen" and "Liste": only an empty Name or Matchcode becomes the letter
};
void prepareKey(KeyUse use);

// The copy selection of "Disk": the settings block's, which the dialog
// "Was wird auf Disk kopiert" keeps up to date.
std::uint32_t copyFieldMask();
