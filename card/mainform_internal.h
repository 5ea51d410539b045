// Shared by the parts of the address card (mainform*.cpp); not for other
// callers.
//
// The calls run one way: mainform.cpp (set-up, keys, dispatch, end) calls
// the command files mainform_edit.cpp, mainform_paging.cpp,
// mainform_tools.cpp, mainform_finders.cpp and mainform_sync.cpp; all of
// them call the form helpers of mainform_form.cpp, which call none of them.
// No command file calls another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "card/mainform.h"

// ---- mainform_form.cpp: the card's state and the form helpers ---------------
// (with those of card/mainform.h and card/card.h)

// A German message with no caption of its own, owned by the focus window.
int showMessage(const char* text, UINT type);
inline constexpr UINT kStopBox = MB_OK | MB_ICONHAND;               // 16
inline constexpr UINT kQuestionBox = MB_YESNO | MB_ICONQUESTION;    // 36
inline constexpr UINT kWarningBox = MB_OK | MB_ICONEXCLAMATION;     // 48

// A record field as text: it may come from a damaged store without its NUL.
std::string recordFieldText(const char* field, std::size_t size);

// True when the menu item `id` of the card (a sort order, a picture mode)
// carries the check mark.
bool cardMenuChecked(int id);

// Each edit of the card takes as many characters as its field holds.
void limitCardFields(HWND form);

// The Matchcode list filled from the store's matchcode list records (the
// working record serves the walk; the box's text is emptied).
void fillMatchcodeList(HWND form);

// A key field of `size` bytes holds text (cut to fit) and NULs after it.
void setKeyField(char* field, std::size_t size, const char* text);

// Reads the form, prepares the key for `use` and shows the first record
// whose key is not below it; showFound does the same with the working
// record as it stands.
void findAndShow(HWND form, KeyUse use);
void showFound(HWND form, KeyUse use);

// True when the card changed beside the fields of the key of index `index`
// (Name and Vorname; Plz; Matchcode), which "Suchen" and "Liste" read as
// their question; the Notiz and a pending picture count as changes beside
// it. With -1 every change counts.
bool cardChangedBesideKey(HWND form, int index);

// Makes the address numbered `number`, stored under nameKey, the store's
// current record, with the name index current (the caller selects the sort
// order's again). False when that record is not found under the key.
bool placeOnAddress(const char* nameKey, std::int32_t number);

// ---- mainform_edit.cpp: "Sichern", "Neu", "Löschen", "Suchen" ---------------

// "Sichern": true when the address was stored (the card is then empty).
bool saveCommand(HWND form);
void newCommand(HWND form);
void deleteCommand(HWND form);
void searchCommand(HWND form);
// "Es existiert schon ein Eintrag " for code 70, else "Unbekannter Fehler !".
void reportError(int code);

// The question before a command that would throw typed changes away: true
// when the command may go on (nothing changed, Nein, or Ja and saved).
bool mayLeaveCard(HWND form);

// ---- mainform_paging.cpp: sort order, paging and the letter bar --------------

void chooseSortOrder(HWND form, int id);
// The letter bar shows the current letter highlighted while it restricts
// "|<" and ">|": not for "*", not in postcode order.
void showCurrentLetter(HWND form);
bool isPagingCommand(int id);
void pagingCommand(HWND form, int id);

// ---- mainform_tools.cpp: the commands that open the tool dialogs ------------

bool isToolCommand(int id);
void toolCommand(HWND form, int id);
// "Liste" in two steps, so that the card asks about typed changes between
// them: the list from the typed key on, true when an address was picked
// (its name key in pickedKey; the working record is as before); then the
// picked address shown.
bool pickFromList(HWND form, char (&pickedKey)[sizeof AddressRecord::nameKey]);
void showPicked(HWND form, const char* pickedKey);

// ---- mainform_finders.cpp: the dialogs that search the whole store -----------

bool isFinderCommand(int id);
void finderCommand(HWND form, int id);

// ---- mainform_sync.cpp: "~Abgleichen" ------------------------------------------

bool isSyncCommand(int id);
void syncCommand(HWND form);
