// Resources: the types of dialog templates, menu templates and the string
// table, and their lookup in the table the program hands over. All texts
// are CP437. Positions and sizes are dialog units (x and widths in quarters
// of a character, y and heights in eighths of a line); the window system
// maps them to cells.
#pragma once

#include "ui/windows.h"

namespace ui {

enum class ControlClass : std::uint8_t { Static, Edit, Button, ListBox, ComboBox };

struct ControlTemplate {
    ControlClass kind;
    int id;                 // -1 for statics without an id
    const char* text;       // initial text, CP437; "" for none
    int x, y, w, h;         // dialog units, relative to the client area
    DWORD style;            // WS_*, ES_*, SS_*, BS_*, LBS_*, CBS_* bits
};

struct DialogTemplate {
    const char* name;       // matched without regard to case
    const char* caption;
    int x, y, w, h;         // dialog units; relative to the owner's client area unless DS_ABSALIGN
    DWORD style;            // WS_* and DS_* bits
    const char* menu;       // menu template name or nullptr
    const char* font;       // font request (ignored in text mode)
    int fontSize;
    const ControlTemplate* controls;
    int controlCount;       // in template order = Tab order
};

struct MenuItemTemplate {
    const char* text;       // "~" marks the mnemonic; nullptr for a separator
    int id;                 // command id; 0 for a popup or separator
    UINT flags;             // MF_POPUP, MF_CHECKED, MF_SEPARATOR
    const MenuItemTemplate* items;   // for MF_POPUP: the popup's items
    int itemCount;
};

struct MenuTemplate {
    const char* name;       // matched without regard to case
    const MenuItemTemplate* items;   // the menu bar
    int itemCount;
};

struct StringResource {
    UINT id;
    const char* text;
};

// The program's resources, as Windows finds them in the program file: the
// program hands its table to the window system once, before it creates a
// form or loads a string. Without a table every lookup finds nothing.
struct ProgramResources {
    const DialogTemplate* const* dialogs;
    int dialogCount;
    const MenuTemplate* const* menus;
    int menuCount;
    const StringResource* strings;
    int stringCount;
};
void setProgramResources(const ProgramResources* resources);

// Names are matched without regard to case (ASCII letters).
const DialogTemplate* findDialogTemplate(const char* name);
const MenuTemplate* findMenuTemplate(const char* name);
const char* findString(UINT id);   // nullptr when the table has no such id

}  // namespace ui
