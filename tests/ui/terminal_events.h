// Input events as short tokens, for tables of expected events:
// modifiers C- A- S-, then a key name ("F10", "Up"), a character in quotes
// ("'ä'", UTF-8), or a mouse event with its cell ("Down(9,4)").
#pragma once

#include <string>

#include "ui/backend.h"
#include "text/cp437.h"

namespace velmor::testing {

inline const char* keyName(ui::Key k) {
    static const char* const kNames[] = {"None", "Char", "Enter", "Escape", "Tab", "Backspace", "Delete",
                                         "Insert", "Up", "Down", "Left", "Right", "Home", "End", "PageUp",
                                         "PageDown", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9",
                                         "F10", "F11", "F12"};
    const auto i = static_cast<unsigned>(k);
    return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "?";
}

inline std::string describe(const ui::InputEvent& e) {
    std::string s;
    if (e.ctrl) s += "C-";
    if (e.alt) s += "A-";
    if (e.shift) s += "S-";
    switch (e.type) {
    case ui::EventType::Key:
        if (e.key == ui::Key::Char) {
            s += '\'';
            unicode::appendUtf8(s, cp437::toUnicode(e.ch));
            s += '\'';
        } else {
            s += keyName(e.key);
        }
        return s;
    case ui::EventType::MouseDown: s += "Down"; break;
    case ui::EventType::MouseUp: s += "Up"; break;
    case ui::EventType::MouseDoubleClick: s += "Dbl"; break;
    case ui::EventType::MouseWheelUp: s += "WheelUp"; break;
    case ui::EventType::MouseWheelDown: s += "WheelDown"; break;
    case ui::EventType::Resize: s += "Resize"; break;
    }
    return s + "(" + std::to_string(e.x) + "," + std::to_string(e.y) + ")";
}

}  // namespace velmor::testing
