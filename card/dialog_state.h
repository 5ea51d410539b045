// The state of an open tool dialog: the run function owns it and hands it
// over with DialogBoxParam; the procedure finds it again under DWLP_USER.
#pragma once

#include "ui/windows.h"

// The dialog's state, kept at WM_INITDIALOG from its lParam; null for a
// message that comes before WM_INITDIALOG.
template <class State>
State* dialogState(HWND dialog, UINT message, LPARAM lParam) {
    if (message == WM_INITDIALOG) SetWindowLongPtr(dialog, DWLP_USER, lParam);
    return reinterpret_cast<State*>(GetWindowLongPtr(dialog, DWLP_USER));
}
