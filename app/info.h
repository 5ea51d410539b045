// The program information INFO: shown once over the address card at start
// and from the card's menu item "Info". Closed with "OK" or the close box.
#pragma once

#include "ui/windows.h"

BOOL infoDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
