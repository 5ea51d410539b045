// The dialogs of the data exchange, opened from the address card:
// STEUERDATEI (the mail-merge export, "Steuerdatei") and IMPORT with
// DEFINIEREN ("Import"). Their work on records is in book/export.h and
// book/mapped_import.h; export_dialog.cpp and import_dialog.cpp hold only what
// the forms add.
//
// Contract
// - Both are modal, with the card (cardWindow()) as owner; what a form
//   keeps while open comes with DialogBoxParam. Both reach the card only
//   through card/card.h. They keep their form's
//   state while open: several exports or imports may follow one another.
//   Nothing of either form is kept once it closes.
// - STEUERDATEI writes "adressen.txt" ("Sichern ", "Word") or
//   "adressen.wp" ("WordPerfekt") in the working directory, walking the
//   store's current index; it changes no record.
// - IMPORT reads the file chosen with the file dialog by the path the
//   dialog returned, adds one address per line and leaves the last line
//   read whole in the card's working record; the card is not redisplayed.
//   The store's current index is the sort choice's again afterwards.
// - "Zurück", Esc and closing the window end either dialog.
#pragma once

// "Steuerdatei" (500): STEUERDATEI on the card's store.
void runExportDialog();

// "Import" (93): IMPORT into the card's store and working record.
void runImportDialog();
