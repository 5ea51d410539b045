// The repair of an address store left dirty, offered at the windowed start
// before the card opens: the question, the repair with its progress on the
// screen, and its outcome.
//
// Contract
// - The window system runs and the card's resources are open (instance);
//   the store is not open in this program.
// - Asks "Die Adressendatei wurde nicht ordentlich geschlossen. Jetzt
//   reparieren?". Nein (or input that ended) changes nothing. Ja repairs the
//   store as velmor-check --repair does, backups first, shows each stage in
//   REPARATUR, then tells the backups (or why the repair failed) in a
//   message box.
// - Returns the repaired store opened with dbOpen, or 0: the user said
//   Nein, another program holds the store (told by nobody here: dbLockFault
//   says so), the repair failed, or the repaired store does not open.
#pragma once

#include "ui/windows.h"

int repairDirtyStore(HINSTANCE instance);
