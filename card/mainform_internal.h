// Shared by the parts of the address card (mainform*.cpp); not for other
// callers.
#pragma once

#include <cstdint>

#include "card/mainform.h"

// A German message with no caption of its own, owned by the focus window.
int showMessage(const char* text, UINT type);
inline constexpr UINT kStopBox = MB_OK | MB_ICONHAND;               // 16
inline constexpr UINT kQuestionBox = MB_YESNO | MB_ICONQUESTION;    // 36
inline constexpr UINT kWarningBox = MB_OK | MB_ICONEXCLAMATION;     // 48

// mainform_paging.cpp: sort order, paging and the letter bar.
void chooseSortOrder(HWND form, int id);
// The letter bar shows the current letter highlighted while it restricts
// "|<" and ">|": not for "*", not in postcode order.
void showCurrentLetter(HWND form);
bool isPagingCommand(int id);
void pagingCommand(HWND form, int id);
// Reads the form, prepares the key for `use` and shows the first record
// whose key is not below it.
void findAndShow(HWND form, KeyUse use);

// Makes the address numbered `number`, stored under nameKey, the store's
// current record, with the name index current (the caller selects the sort
// order's again). False when that record is not found under the key.
bool placeOnAddress(const char* nameKey, std::int32_t number);

// The question before a command that would throw typed changes away: true
// when the command may go on (nothing changed, Nein, or Ja and saved).
bool mayLeaveCard(HWND form);

// mainform_edit.cpp: "Sichern", "Neu", "Löschen", "Suchen".
// "Sichern": true when the address was stored (the card is then empty).
bool saveCommand(HWND form);
void newCommand(HWND form);
void deleteCommand(HWND form);
void searchCommand(HWND form);
// "Es existiert schon ein Eintrag " for code 70, else "Unbekannter Fehler !".
void reportError(int code);

// mainform_tools.cpp: the commands that open the tool dialogs.
bool isToolCommand(int id);
void toolCommand(HWND form, int id);
