// The combo box: a drop-down combo box (CBS_DROPDOWN, an edit with a list)
// or a drop-down list (CBS_DROPDOWNLIST, a choice among the lines).
//
// The closed box is one row: the text, and the arrow cell at the right.
// The list opens below it (above when the screen has no room) over
// everything else, framed and with a shadow, with Alt+Down, F4, a click on the arrow (for a drop-down
// list a click anywhere on it). While open: Up/Down/PageUp/PageDown/Home/End
// move in the list, Enter or Alt+Up takes the line, Esc closes without
// change, a click on a line takes it, a click elsewhere closes it. While
// closed, Up/Down/PageUp/PageDown step through the lines (a drop-down list
// also takes Home/End). A drop-down list also selects the
// next line starting with a typed letter; a drop-down combo box edits its
// text like a single-line edit. With CBS_SORT CB_ADDSTRING puts each line in
// its place without regard to case. GetWindowText reads the edit text (the
// selected line of a drop-down list). Notifications: CBN_SELCHANGE when a
// line is taken, CBN_EDITCHANGE when the user edits, CBN_KILLFOCUS.
// CB_GETLBTEXT copies the whole line: size the buffer with CB_GETLBTEXTLEN.
// CB_GETDROPPEDSTATE tells whether the list is open.
#include <algorithm>

#include "ui/line_editor.h"
#include "ui/list_model.h"
#include "ui/window_system.h"

namespace ui {
namespace {

constexpr unsigned char kArrow = 0x1F;   // '▼'

// The list model's lines are the drop-down list's, its top the first line
// the open list shows.
struct ComboState : ControlState, ListModel {
    LineEditor edit;
    bool open = false;
    int hot = 0;        // highlighted line of the open list
    int listRows = 6;
};

ComboState& comboState(WindowObject* w) { return *static_cast<ComboState*>(w->control.get()); }

bool listOnly(const WindowObject* w) { return (w->style & 0x03) == CBS_DROPDOWNLIST; }

int editWidth(const WindowObject* w) { return std::max(1, w->rect.w - 1); }

int shownRows(const ComboState& st) { return std::max(1, std::min(int(st.items.size()), st.listRows)); }

void keepHotVisible(ComboState& st) { st.scrollTo(st.hot, shownRows(st)); }

void take(WindowObject* w, int index, bool notify) {
    ComboState& st = comboState(w);
    if (index < 0 || index >= int(st.items.size())) return;
    const bool changed = index != st.selection || st.edit.text != st.items[std::size_t(index)];
    st.selection = index;
    st.edit.set(st.items[std::size_t(index)]);
    st.edit.caret = st.edit.text.size();
    st.edit.keepVisible(editWidth(w));
    if (changed && notify) notifyParent(w, CBN_SELCHANGE);
}

void openList(WindowObject* w) {
    ComboState& st = comboState(w);
    if (st.open) return;
    st.open = true;
    st.hot = st.selection >= 0 ? st.selection : 0;
    if (st.selection < 0)
        for (std::size_t i = 0; i < st.items.size(); ++i)
            if (!st.edit.text.empty() && !ListModel::lessIgnoringCase(st.items[i], st.edit.text)) {
                st.hot = int(i);
                break;
            }
    keepHotVisible(st);
    state().dropDown = w;
}

void closeList(WindowObject* w) {
    comboState(w).open = false;
    if (state().dropDown == w) state().dropDown = nullptr;
}

void paintCombo(HWND hwnd, Painter& p) {
    WindowObject* w = hwnd;
    ComboState& st = comboState(w);
    const bool usable = isUsable(w);
    const bool focused = state().focus == w;
    const auto [fg, bg] = fieldColours(usable, focused);
    st.edit.paint(p, 0, 0, editWidth(w), fg, bg, focused);
    p.put(w->rect.w - 1, 0, kArrow, usable ? colour::Black : colour::DarkGrey, colour::Green);
}

bool openKey(WindowObject* w, WPARAM vk) {
    ComboState& st = comboState(w);
    const int count = int(st.items.size());
    const int rows = shownRows(st);
    switch (vk) {
    case VK_UP: st.hot = std::max(0, st.hot - 1); break;
    case VK_DOWN: st.hot = std::min(count - 1, st.hot + 1); break;
    case VK_PRIOR: st.hot = std::max(0, st.hot - rows); break;
    case VK_NEXT: st.hot = std::min(count - 1, st.hot + rows); break;
    case VK_HOME:
        if (!listOnly(w)) return false;
        st.hot = 0;
        break;
    case VK_END:
        if (!listOnly(w)) return false;
        st.hot = count - 1;
        break;
    case VK_RETURN:
    case VK_F4: {
        const int hot = st.hot;
        closeList(w);
        take(w, hot, true);
        return true;
    }
    case VK_ESCAPE: closeList(w); return true;
    default: return false;
    }
    st.hot = std::max(0, st.hot);
    keepHotVisible(st);
    return true;
}

void typeLetter(WindowObject* w, unsigned char c) {
    ComboState& st = comboState(w);
    const int i = st.nextStartingWith(st.open ? st.hot : st.selection, c);
    if (i < 0) return;
    if (st.open) {
        st.hot = i;
        keepHotVisible(st);
    } else {
        take(w, i, true);
    }
}

LRESULT comboKey(WindowObject* w, UINT message, WPARAM vk, LPARAM lParam) {
    ComboState& st = comboState(w);
    const bool alt = (lParam & kKeyAlt) != 0;
    if ((alt && (vk == VK_DOWN || vk == VK_UP)) || (!alt && vk == VK_F4 && !st.open)) {
        if (st.open)
            openKey(w, VK_RETURN);
        else
            openList(w);
        return 0;
    }
    if (message == WM_SYSKEYDOWN) return DefWindowProc(w, message, vk, lParam);
    if (st.open && openKey(w, vk)) return 0;
    if (!st.open && !st.items.empty()) {
        const int last = int(st.items.size()) - 1;
        int to = 0;
        bool step = true;
        if (vk == VK_UP || vk == VK_DOWN)
            to = st.selection + (vk == VK_UP ? -1 : 1);
        else if (vk == VK_PRIOR || vk == VK_NEXT)
            to = st.selection + (vk == VK_PRIOR ? -1 : 1) * st.listRows;
        else if (listOnly(w) && (vk == VK_HOME || vk == VK_END))
            to = vk == VK_HOME ? 0 : last;
        else
            step = false;
        if (step) {
            take(w, std::clamp(to, 0, last), true);
            return 0;
        }
    }
    if (listOnly(w)) return DefWindowProc(w, message, vk, lParam);
    bool changed = false;
    if (st.edit.key(vk, changed)) {
        st.edit.keepVisible(editWidth(w));
        if (changed) notifyParent(w, CBN_EDITCHANGE);
        return 0;
    }
    return DefWindowProc(w, message, vk, lParam);
}

LRESULT comboProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowObject* w = live(hwnd);
    if (w == nullptr) return 0;
    switch (message) {
    case WM_CREATE: {
        auto st = std::make_unique<ComboState>();
        const int rows = state().pendingListRows;
        st->listRows = rows > 0 ? rows : std::max(2, w->rect.h - 1);
        st->edit.scrolls = (w->style & CBS_AUTOHSCROLL) != 0;
        st->edit.set(listOnly(w) ? "" : w->text);
        w->control = std::move(st);
        w->rect.h = 1;
        w->client = {0, 0, w->rect.w, 1};
        return 0;
    }
    case WM_DESTROY: closeList(w); return 0;
    case WM_SETTEXT: {
        ComboState& st = comboState(w);
        const char* text = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
        if (listOnly(w)) {
            for (std::size_t i = 0; i < st.items.size(); ++i)
                if (st.items[i] == text) {
                    take(w, int(i), false);
                    return TRUE;
                }
            return CB_ERR;
        }
        st.edit.set(text);
        if (state().focus == w) st.edit.selectAll();
        return TRUE;
    }
    case WM_GETTEXT: return copyBounded(comboState(w).edit.text, reinterpret_cast<char*>(lParam), int(wParam));
    case WM_GETTEXTLENGTH: return LRESULT(comboState(w).edit.text.size());
    case CB_LIMITTEXT: comboState(w).edit.setLimit(wParam); return TRUE;
    case CB_GETEDITSEL: return 0;
    case CB_ADDSTRING: {
        ComboState& st = comboState(w);
        const int at = st.add(reinterpret_cast<const char*>(lParam), (w->style & CBS_SORT) != 0);
        if (st.open && st.hot >= at) ++st.hot;
        return at;
    }
    case CB_RESETCONTENT: {
        ComboState& st = comboState(w);
        closeList(w);
        st.items.clear();
        st.selection = -1;
        st.edit.set("");
        return 0;
    }
    case CB_SETCURSEL: {
        ComboState& st = comboState(w);
        const int i = int(std::intptr_t(wParam));
        if (i < 0 || i >= int(st.items.size())) {
            st.selection = -1;
            st.edit.set("");
            return CB_ERR;
        }
        take(w, i, false);
        st.edit.caret = 0;
        st.edit.scroll = 0;
        return i;
    }
    case CB_GETCURSEL: return comboState(w).selection >= 0 ? comboState(w).selection : CB_ERR;
    case CB_GETDROPPEDSTATE: return comboState(w).open ? TRUE : FALSE;
    case CB_GETCOUNT: return LRESULT(comboState(w).items.size());
    case CB_GETLBTEXT:
    case CB_GETLBTEXTLEN:
        return comboState(w).text(int(std::intptr_t(wParam)), message == CB_GETLBTEXT, reinterpret_cast<char*>(lParam));
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL;
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        if (comboState(w).open && msg != nullptr && msg->message == WM_KEYDOWN &&
            (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_SETFOCUS: {
        ComboState& st = comboState(w);
        if (!listOnly(w)) st.edit.selectAll();
        st.edit.keepVisible(editWidth(w));
        return 0;
    }
    case WM_KILLFOCUS:
        closeList(w);
        notifyParent(w, CBN_KILLFOCUS);
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: return comboKey(w, message, wParam, lParam);
    case WM_CHAR: {
        ComboState& st = comboState(w);
        const auto c = static_cast<unsigned char>(wParam);
        if (listOnly(w)) {
            if (c > ' ') typeLetter(w, c);
            return 0;
        }
        if (st.edit.type(c, editWidth(w))) {
            st.edit.keepVisible(editWidth(w));
            notifyParent(w, CBN_EDITCHANGE);
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (canTakeFocus(w) && state().focus != w) SetFocus(w);
        if (!live(w)) return 0;
        ComboState& st = comboState(w);
        const int x = std::int16_t(LOWORD(DWORD(lParam)));
        if (x >= w->rect.w - 1 || listOnly(w)) {
            if (st.open)
                closeList(w);
            else
                openList(w);
        } else {
            st.edit.clickAt(x);
        }
        return 0;
    }
    case kMsgDropDownClick: {
        ComboState& st = comboState(w);
        const int i = st.top + int(wParam);
        closeList(w);
        take(w, i, true);
        return 0;
    }
    case kMsgCloseDropDown: closeList(w); return 0;
    case WM_MOUSEWHEEL: {
        ComboState& st = comboState(w);
        if (st.open) {
            st.top -= int(std::intptr_t(wParam));
            st.clampTop(shownRows(st));
        } else if (!st.items.empty()) {
            take(w, std::clamp(st.selection - int(std::intptr_t(wParam)), 0, int(st.items.size()) - 1), true);
        }
        return 0;
    }
    default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace

const ClassRecord& comboBoxClass() {
    static const ClassRecord record{"combobox", comboProc, paintCombo, Kind::ComboBox};
    return record;
}

bool comboCaretPosition(WindowObject* w, int& x, int& y) {
    if (w->control == nullptr || listOnly(w) || !isUsable(w)) return false;
    ComboState& st = comboState(w);
    const CellRect r = windowScreenRect(w);
    x = r.x + st.edit.caretColumn(editWidth(w));
    y = r.y;
    return true;
}

CellRect dropDownScreenRect(WindowObject* w) {
    if (w == nullptr || w->kind != Kind::ComboBox || w->control == nullptr || !comboState(w).open) return {};
    ComboState& st = comboState(w);
    const CellRect r = windowScreenRect(w);
    const int rows = shownRows(st);
    // One more row for the frame's far side.
    int y = r.bottom();
    if (y + rows + 1 > kScreenHeight && r.y - rows - 1 >= 0) y = r.y - rows;
    return {r.x, y, r.w, rows};
}

namespace {

// The open list is framed on its sides and on the side away from its box,
// and casts a shadow, so its lines do not read as the fields below it.
void paintDropDownFrame(CellGrid& screen, const CellRect& lines, bool below) {
    const CellRect frame{lines.x - 1, below ? lines.y : lines.y - 1, lines.w + 2, lines.h + 1};
    if (state().options & WSO_SHADOWS) paintShadow(screen, frame);
    Painter p(screen, 0, 0, CellRect{0, 0, screen.width(), screen.height()});
    const std::uint8_t fg = colour::Black, bg = colour::White;
    const int edge = below ? frame.bottom() - 1 : frame.y;
    for (int y = frame.y; y < frame.bottom(); ++y) {
        if (y == edge) continue;
        p.put(frame.x, y, 0xB3, fg, bg);               // '│'
        p.put(frame.right() - 1, y, 0xB3, fg, bg);
    }
    for (int x = frame.x + 1; x < frame.right() - 1; ++x) p.put(x, edge, 0xC4, fg, bg);   // '─'
    p.put(frame.x, edge, below ? 0xC0 : 0xDA, fg, bg);                 // '└' or '┌'
    p.put(frame.right() - 1, edge, below ? 0xD9 : 0xBF, fg, bg);       // '┘' or '┐'
}

}  // namespace

void paintDropDown(CellGrid& screen) {
    WindowObject* w = state().dropDown;
    if (w == nullptr || live(w) == nullptr) return;
    const CellRect r = dropDownScreenRect(w);
    if (r.w <= 0) return;
    ComboState& st = comboState(w);
    paintDropDownFrame(screen, r, r.y >= windowScreenRect(w).bottom());
    Painter p(screen, r.x, r.y, CellRect{0, 0, screen.width(), screen.height()});
    const int count = int(st.items.size());
    const bool bar = count > r.h;
    const int textWidth = bar ? r.w - 1 : r.w;
    for (int row = 0; row < r.h; ++row) {
        const int i = st.top + row;
        const bool lit = i == st.hot && i < count;
        const std::uint8_t fg = colour::Black, bg = lit ? colour::Green : colour::White;
        p.fill({0, row, textWidth, 1}, ' ', fg, bg);
        if (i < count) p.text(0, row, oneLineText(st.items[std::size_t(i)]), fg, bg, textWidth);
    }
    if (bar) {
        for (int row = 0; row < r.h; ++row) p.put(r.w - 1, row, 0xB1, colour::Blue, colour::Cyan);
        p.put(r.w - 1, 0, 0x1E, colour::Blue, colour::Cyan);
        p.put(r.w - 1, r.h - 1, 0x1F, colour::Blue, colour::Cyan);
    }
}

}  // namespace ui
