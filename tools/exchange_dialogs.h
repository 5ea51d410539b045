// The dialogs of the data exchange, opened from the address card:
// STEUERDATEI (the mail-merge export, "Steuerdatei") and IMPORT with
// DEFINIEREN ("Import"). Their work on records is in tools/export.h and
// tools/import.h; these files hold only what the forms add.
//
// Contract
// - No dialog knows the card: the card hands each one what it works on.
// - Both are modal (DialogBox with the card as owner) and keep their form's
//   state while open: several exports or imports may follow one another.
//   Nothing of either form is kept once it closes.
// - STEUERDATEI writes "adressen.txt" ("Sichern ", "Word") or
//   "adressen.wp" ("WordPerfekt") in the working directory, walking the
//   store's current index; it changes no record.
// - IMPORT reads the file chosen with the file dialog by the path the
//   dialog returned, adds one address per line and leaves the last line
//   read in the working record; the card is not redisplayed.
// - "Zurück", Esc and closing the window end either dialog.
#pragma once

#include "tools/import.h"
#include "ui/windows.h"

// "Steuerdatei" (500).
void runExportDialog(HINSTANCE instance, HWND owner, int store);

// "Import" (93). destination.working is the card's working record.
void runImportDialog(HINSTANCE instance, HWND owner, const ImportDestination& destination);

// The dialog procedures, for tests that open the templates themselves.
BOOL exportDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL importDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL defineDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
