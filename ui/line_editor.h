// One line of editable text with a caret and horizontal scrolling: the
// single-line edit control and the edit part of a combo box.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "ui/window_system.h"

namespace ui {

// Windows 3.x's limit of an edit that was never given one.
inline constexpr std::size_t kDefaultEditLimit = 30000;

// An edit field's colours: white on blue, black on cyan while it has the
// focus, light grey on dark grey while it is disabled.
struct FieldColours {
    std::uint8_t fg = colour::White;
    std::uint8_t bg = colour::Blue;
};

inline FieldColours fieldColours(bool usable, bool focused) {
    if (!usable) return {colour::LightGrey, colour::DarkGrey};
    if (focused) return {colour::Black, colour::Cyan};
    return {};
}

struct LineEditor {
    std::string text;
    std::size_t caret = 0;
    std::size_t scroll = 0;                // first character shown
    std::size_t limit = kDefaultEditLimit;  // most characters the user may type
    bool scrolls = true;                   // false: typing stops at the visible width
    bool selectedAll = false;              // the whole text is selected: typing replaces it

    void set(std::string_view t) {
        text.assign(t.data(), t.size());
        caret = 0;
        scroll = 0;
        selectedAll = false;
    }
    // As the dialog manager does when the focus comes by keyboard.
    void selectAll() {
        caret = text.size();
        selectedAll = !text.empty();
    }
    void dropSelection() {
        if (!selectedAll) return;
        text.clear();
        caret = scroll = 0;
        selectedAll = false;
    }
    void setLimit(WPARAM n) { limit = n == 0 ? kDefaultEditLimit : std::size_t(n); }

    // A typed character; false when refused (limit, width, control byte).
    bool type(unsigned char c, int width) {
        if (c < 0x20) return false;
        if (selectedAll) dropSelection();
        if (text.size() >= limit) return false;
        if (!scrolls && int(text.size()) >= width) return false;
        text.insert(caret, 1, char(c));
        ++caret;
        return true;
    }

    // Cursor and deletion keys; `changed` tells whether the text changed.
    bool key(WPARAM vk, bool& changed) {
        changed = false;
        if (selectedAll && (vk == VK_BACK || vk == VK_DELETE)) {
            dropSelection();
            changed = true;
            return true;
        }
        if (selectedAll && (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_HOME || vk == VK_END)) {
            selectedAll = false;
            caret = vk == VK_LEFT || vk == VK_HOME ? 0 : text.size();
            return true;
        }
        switch (vk) {
        case VK_LEFT:
            if (caret > 0) --caret;
            return true;
        case VK_RIGHT:
            if (caret < text.size()) ++caret;
            return true;
        case VK_HOME: caret = 0; return true;
        case VK_END: caret = text.size(); return true;
        case VK_BACK:
            if (caret > 0) {
                text.erase(--caret, 1);
                changed = true;
            }
            return true;
        case VK_DELETE:
            if (caret < text.size()) {
                text.erase(caret, 1);
                changed = true;
            }
            return true;
        default: return false;
        }
    }

    void keepVisible(int width) {
        if (width <= 0) return;
        if (caret < scroll) scroll = caret;
        if (caret >= scroll + std::size_t(width)) scroll = caret - std::size_t(width) + 1;
        scroll = std::min(scroll, text.size());
    }

    // The caret's column in a view `width` cells wide (the last one at most).
    int caretColumn(int width) const { return std::min(int(caret - scroll), width - 1); }

    void clickAt(int column) {
        selectedAll = false;
        caret = std::min(text.size(), scroll + std::size_t(std::max(column, 0)));
    }

    // The selection shows white on black.
    void paint(Painter& p, int x, int y, int width, std::uint8_t fg, std::uint8_t bg, bool focused) const {
        p.fill({x, y, width, 1}, ' ', fg, bg);
        const bool lit = focused && selectedAll;
        if (scroll >= text.size()) return;
        p.text(x, y, oneLineText(std::string_view(text).substr(scroll)), lit ? colour::White : fg,
               lit ? colour::Black : bg, width);
    }
};

}  // namespace ui
