// The program information INFO: shown once over the address card at start
// and from the card's menu item "Info". Closed with "OK" or the close box.
#pragma once

#include <string_view>

#include "ui/windows.h"

// The program's version: INFO shows kVersionText, "velmor --version" the
// number.
inline constexpr std::string_view kVersionText = "Version 2.0";
inline constexpr std::string_view kVersionNumber = kVersionText.substr(std::string_view("Version ").size());

// The program's name: the caption of every message box that has none of its
// own (questions, the store's messages), set when the card opens.
inline constexpr const char* kProgramName = "Velmor";

BOOL infoDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
