// The windowed address book once the window system runs: the window class,
// the owner window, the address card with INFO over it, the message loop and
// the end of the program.
//
// Contract
// - store is the open address store (0 when it could not be opened); it is
//   closed before windowedMain returns.
// - Returns the exit code: 0 after the user ended the program (also when a
//   previous instance is given or the class cannot be registered), 1 when
//   the address card cannot be created, and 1 when the input ended for good
//   (the terminal went away) before the user ended the program: the card
//   is then ended as "~Beenden" ends it, settings and store included.
// - The settings block is saved twice at the end (by the card, then here)
//   with the same values: the sort order and picture mode of the menu.
#pragma once

#include "ui/windows.h"

int windowedMain(HINSTANCE instance, HINSTANCE previous, const char* commandLine, int show, int store);

// The owner window's procedure: WM_DESTROY ends the message loop.
LRESULT mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
