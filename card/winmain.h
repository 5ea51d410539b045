// The windowed start: the address card, from the start of the window system
// until the user ends the program.
//
// Contract
// - storeHandle is the address store opened by the program entry (0 when
//   it could not be opened); the windowed start closes it before it returns.
// - commandLine is the search text (empty here; not used).
// - Returns the program's exit code.
#pragma once

#include <optional>

int windowedStart(int storeHandle, const char* commandLine);

// The windowed start over an address store left dirty (dbAddressStoreLeftDirty),
// which is not open: with the screen set up, the repair is offered
// (card/store_repair.h); once the store is repaired and open, the card runs
// as windowedStart runs it and its exit code is returned. nullopt, with the
// screen ended again and the store not open, when the screen cannot be set
// up (told), the user says Nein, the repair fails or the store does not
// open: the caller tells why the store cannot be used.
std::optional<int> windowedStartOverDirtyStore(const char* commandLine);
