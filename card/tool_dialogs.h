// The address card's tool dialogs: the address list (LISTE), the note
// (NOTIZ), the copy selection (KOPIEREN) with the "Disk" file, and the field
// label renaming (UMBENENNEN).
//
// Contract
// - Each dialog is modal, with the card (cardWindow()) as owner; what it
//   keeps while open comes with DialogBoxParam. It ends with EndDialog(1).
//   The dialogs reach the card only through card/card.h.
// - The list and the note work on the card's working record in place. The
//   list never changes the store or the card; it leaves the store's current
//   index as the sort order's.
// - The copy selection and the renaming change the settings block in memory
//   and save it at once; a save that fails is told in German, and the new
//   values stay in use for the rest of the run.
// - "kopie.txt" is written byte for byte: CP437, CR LF line ends, one line
//   per chosen filled field, never more than the fields hold.
#pragma once

#include <cstdint>

#include "book/address.h"
#include "store/output_file.h"

// At most this many lines; one line per record: "Name\tVorname\tStrasse\tPlz".
inline constexpr int kListLines = 21;

// LISTE: the addresses from the working record on that belong to its group
// in the sort order (the store's cursor stands on the working record). True
// when the user picked one: its name key is in pickedKey, for the card to
// show once it may leave what it shows. Either way the working record and
// the store's cursor stand where the list's walk stopped (the caller
// restores what it needs).
bool runListDialog(char (&pickedKey)[sizeof AddressRecord::nameKey]);

// NOTIZ: the working record's note; "OK" takes the edited text (at most 399
// characters, line breaks "\r\n" included), anything else leaves it.
void runNoteDialog();

// KOPIEREN: the copy selection of the block in memory, saved to settingsFile.
void runCopyDialog(const char* settingsFile);

// UMBENENNEN: labels 7 .. 15, saved to settingsFile. The card shows them
// afterwards with showFieldLabels().
void runRenameDialog(const char* settingsFile);

// "Disk": the file in the current directory.
inline constexpr const char* kCopyFileName = "kopie.txt";

// Writes the lines of `record` chosen by copyFieldMask (book/copy_fields.h)
// to path, replacing the file (store/output_file.h: a link, a FIFO or a
// device of that name is refused and left alone), with an empty line after
// the Vorname line. OutputFault::None when the whole file was written.
OutputFault writeCopyFile(const char* path, const AddressRecord& record, std::uint32_t copyFieldMask);
// "Disk": writeCopyFile into kCopyFileName; a failure is told.
void diskCopy(const AddressRecord& record, std::uint32_t copyFieldMask);

// Tells in a message box why the file `name` was not written (nothing when
// fault is None).
void tellOutputFault(OutputFault fault, const char* name);

// Saves the settings block of the program file `path` where it lives
// (saveSettingsOf); on failure tells the user in German (a message box
// owned by the focus window); that the settings of another user's program
// file cannot be kept is told only once per run (tellSettingsNotKeptOnce).
// True when saved or unchanged.
bool saveSettingsTelling(const char* path);
// After a save: tells, the first time in the run, that the settings were
// not kept because another user owns the program file and the user's own
// settings file cannot be written.
void tellSettingsNotKeptOnce();
