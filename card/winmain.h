// The windowed start: the address card, from the start of the window system
// until the user ends the program.
//
// Contract
// - storeHandle is the address store opened by the program entry (0 when
//   it could not be opened); the windowed start closes it before it returns.
// - commandLine is the search text (empty here; not used).
// - Returns the program's exit code.
#pragma once

int windowedStart(int storeHandle, const char* commandLine);
