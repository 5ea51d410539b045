// The address card as the tool dialogs see it: the one way from outside to
// the card's state (working record, shown record, sort choice, picture).
//
// Contract
// - One card per program run. Its state belongs to the card
//   (card/mainform*.cpp); a dialog reaches it only through these calls and
//   opens its own dialogs with cardInstance() and cardWindow() as owner.
// - cardWorkingRecord() is the card's buffer for one address: the record
//   last shown, read from the card or stepped to. Reading and writing it
//   changes neither the screen nor the store: the notes dialog edits its
//   Notiz, "Disk" reads it, the list and the import walk the store through
//   it. It is saved only by the card's "Sichern".
// - showWorkingRecord() shows it in every field of the card, with the age,
//   the picture and the note mark, and makes the store's current record the
//   shown record (the one "Löschen" may delete; none for a matchcode list
//   record). So fill the buffer with a store call first: the current record
//   must be the one in the buffer. showInCard(record) loads a record into
//   the buffer and shows it.
// - cardSortIndex() is the store index the sort choice (the check mark of
//   "~Index") stands for: 0 name, 1 postcode, 2 matchcode; with several
//   checked the last, with none the name index. selectCardSortIndex() makes it current again, as
//   every command must leave it after it selected another index.
// - showFieldLabels() shows the settings block's field labels on the card,
//   after a dialog changed them.
#pragma once

#include "book/address.h"
#include "ui/windows.h"

int cardStore();             // the address store's handle; 0 when it could not be opened
HINSTANCE cardInstance();    // the resources of every dialog
HWND cardWindow();           // the card; null before it is created and after the end

AddressRecord& cardWorkingRecord();
void showWorkingRecord();
void showInCard(const AddressRecord& record);

int cardSortIndex();
void selectCardSortIndex();

void showFieldLabels();
