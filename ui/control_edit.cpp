// The edit control, single-line and multi-line.
//
// Single-line: cursor keys, Home/End, Backspace/Delete and typed CP437
// characters; the text scrolls sideways with ES_AUTOHSCROLL, without it the
// text stops at the visible width. EM_LIMITTEXT bounds what the user types
// (SetWindowText is not bounded, as in Windows). A field from 24 dialog units
// high shows a frame. When the focus comes (other than by a click) the whole
// text is selected, so typing replaces it, as the Windows dialog manager
// does; a cursor key or a click ends the selection.
// Multi-line (ES_MULTILINE): the text wraps at word boundaries, Enter puts
// "\r\n" into the text, Up/Down/PageUp/PageDown move by shown lines, and
// the view scrolls vertically to keep the caret in sight. Tab leaves it.
// Notifications to the parent: EN_SETFOCUS, EN_KILLFOCUS when the focus
// leaves, EN_CHANGE after the user changed the text.
#include <algorithm>

#include "ui/line_editor.h"
#include "ui/window_system.h"

namespace ui {

// Runs an edit field's messages against one state object, which works either as a single-line
// editor or as a wrapped text, chosen at creation from the window style. Keys, typed characters
// and clicks change the text or caret first, then bring the caret into view; the parent hears of a
// user's change last. Wrapped lines are not stored: painting, caret movement, clicks and scrolling
// wrap the text afresh, and agree because they use the same client width. WM_CREATE has to run
// first, since the helpers dereference the state it installs.
bool comboCaretPosition(WindowObject* w, int& x, int& y);

namespace {

// Byte offsets into the text, not a copy of it, so a list of these is stale as soon as the text
// changes.
struct ShownLine {
    std::size_t start;
    std::size_t length;
};

// The flag multi decides which half is live: line in single-line mode; text, caret and top in
// multi-line mode.
struct EditState : ControlState {
    bool multi = false;
    LineEditor line;   // single-line text
    // Multi-line text.
    std::string text;
    // Byte offset from 0 to text.size(). The arrow keys step over a "\r\n" as one unit, so they do
    // not stop inside it.
    std::size_t caret = 0;
    std::size_t limit = kDefaultEditLimit;
    int top = 0;       // first shown line
};

EditState& editState(WindowObject* w) { return *static_cast<EditState*>(w->control.get()); }

// Turns the views from wrapText into offsets by subtracting the start of the text, which relies on
// those views pointing into that same string.
std::vector<ShownLine> shownLines(const std::string& text, int width) {
    std::vector<ShownLine> out;
    for (std::string_view v : wrapText(text, std::max(1, width)))
        out.push_back({std::size_t(v.data() - text.data()), v.size()});
    // Callers index the result and clamp to size() - 1 without testing for empty, so there has to
    // be at least one line.
    if (out.empty()) out.push_back({0, 0});
    return out;
}

int lineOf(const std::vector<ShownLine>& lines, std::size_t caret) {
    int found = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].start <= caret) found = int(i);
    return found;
}

// Adding to i rather than subtracting from size() keeps the test right for an empty text. Callers
// looking backwards check caret >= 2 first, because caret - 2 would wrap around.
bool isBreakAt(const std::string& t, std::size_t i) { return i + 1 < t.size() && t[i] == '\r' && t[i + 1] == '\n'; }

void keepCaretInView(WindowObject* w) {
    EditState& st = editState(w);
    if (!st.multi) {
        st.line.keepVisible(w->client.w);
        return;
    }
    const std::vector<ShownLine> lines = shownLines(st.text, w->client.w);
    const int row = lineOf(lines, st.caret);
    const int rows = std::max(1, w->client.h);
    if (row < st.top) st.top = row;
    if (row >= st.top + rows) st.top = row - rows + 1;
    st.top = std::clamp(st.top, 0, std::max(0, int(lines.size()) - 1));
}

// The column is taken from the current caret on each move and not remembered: going from column 8
// to a line of length 3 lands on 3, and the next move starts from 3. On the first or last line the
// target clamps to the same line and the caret stays.
void moveVertically(EditState& st, int width, int by) {
    const std::vector<ShownLine> lines = shownLines(st.text, width);
    const int row = lineOf(lines, st.caret);
    const std::size_t column = st.caret - lines[std::size_t(row)].start;
    const int target = std::clamp(row + by, 0, int(lines.size()) - 1);
    const ShownLine& l = lines[std::size_t(target)];
    st.caret = l.start + std::min(column, l.length);
}

// Multi-line keys; true when the key was one of the edit's.
bool multiKey(WindowObject* w, WPARAM vk, bool& changed) {
    EditState& st = editState(w);
    std::string& t = st.text;
    changed = false;
    const int rows = std::max(1, w->client.h);
    switch (vk) {
    case VK_LEFT:
        // In "ab\r\ncd" the caret at 4 finds the break at 2 and goes to 2, not between the two
        // bytes.
        if (st.caret > 0) st.caret -= st.caret >= 2 && isBreakAt(t, st.caret - 2) ? 2 : 1;
        return true;
    case VK_RIGHT:
        if (st.caret < t.size()) st.caret += isBreakAt(t, st.caret) ? 2 : 1;
        return true;
    case VK_UP: moveVertically(st, w->client.w, -1); return true;
    case VK_DOWN: moveVertically(st, w->client.w, 1); return true;
    case VK_PRIOR: moveVertically(st, w->client.w, -rows); return true;
    case VK_NEXT: moveVertically(st, w->client.w, rows); return true;
    case VK_HOME:
    case VK_END: {
        const std::vector<ShownLine> lines = shownLines(t, w->client.w);
        const ShownLine& l = lines[std::size_t(lineOf(lines, st.caret))];
        st.caret = vk == VK_HOME ? l.start : l.start + l.length;
        return true;
    }
    case VK_BACK:
        if (st.caret > 0) {
            // The size of the step is worked out before the caret moves, because the test looks at
            // the two bytes in front of the old caret.
            const std::size_t n = st.caret >= 2 && isBreakAt(t, st.caret - 2) ? 2 : 1;
            st.caret -= n;
            t.erase(st.caret, n);
            changed = true;
        }
        return true;
    case VK_DELETE:
        if (st.caret < t.size()) {
            t.erase(st.caret, isBreakAt(t, st.caret) ? 2 : 1);
            changed = true;
        }
        return true;
    case VK_RETURN:
        // A break needs room for both bytes: with limit 10 and 9 bytes of text Enter inserts
        // nothing, yet the key still counts as handled.
        if (t.size() + 2 <= st.limit) {
            t.insert(st.caret, "\r\n");
            st.caret += 2;
            changed = true;
        }
        return true;
    default: return false;
    }
}

// Replaces the text without checking the multi-line limit and without notifying the parent. Caret
// and top go back to 0, as the old offsets may lie beyond the new text.
void setText(WindowObject* w, std::string_view text) {
    EditState& st = editState(w);
    if (st.multi) {
        st.text.assign(text.data(), text.size());
        st.caret = 0;
        st.top = 0;
    } else {
        st.line.set(text);
    }
}

const std::string& textOf(WindowObject* w) {
    EditState& st = editState(w);
    return st.multi ? st.text : st.line.text;
}

// The focus came: a single-line text is selected whole (typing replaces
// it), the caret of a multi-line text goes to its end.
void focusArrived(WindowObject* w) {
    EditState& st = editState(w);
    if (st.multi)
        st.caret = st.text.size();
    else
        st.line.selectAll();
    keepCaretInView(w);
}

void paintEdit(HWND hwnd, Painter& p) {
    WindowObject* w = hwnd;
    EditState& st = editState(w);
    const bool usable = isUsable(w);
    const bool focused = state().focus == w;
    const auto [fg, bg] = fieldColours(usable, focused);
    const CellRect c = w->client;
    // WM_CREATE moves the client area to 1,1 for a bordered field of at least 3 x 3 cells, so a
    // positive x marks a frame to draw.
    if (c.x > 0) p.box({0, 0, w->rect.w, w->rect.h}, colour::Black, colour::LightGrey);
    p.fill(c, ' ', fg, bg);
    if (!st.multi) {
        st.line.paint(p, c.x, c.y, c.w, fg, bg, focused);
        return;
    }
    const std::vector<ShownLine> lines = shownLines(st.text, c.w);
    for (int row = 0; row < c.h && st.top + row < int(lines.size()); ++row) {
        const ShownLine& l = lines[std::size_t(st.top + row)];
        p.text(c.x, c.y + row, std::string_view(st.text).substr(l.start, l.length), fg, bg, c.w);
    }
}

LRESULT editProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowObject* w = live(hwnd);
    if (w == nullptr) return 0;
    switch (message) {
    case WM_CREATE: {
        auto st = std::make_unique<EditState>();
        st->multi = (w->style & ES_MULTILINE) != 0;
        st->line.scrolls = (w->style & ES_AUTOHSCROLL) != 0;
        w->control = std::move(st);
        if ((w->style & WS_BORDER) && w->rect.h >= 3 && w->rect.w >= 3)
            w->client = {1, 1, w->rect.w - 2, w->rect.h - 2};
        // Comes after the state is installed, because setText reaches it through w->control.
        setText(w, w->text);
        return 0;
    }
    case WM_SETTEXT:
        setText(w, lParam != 0 ? reinterpret_cast<const char*>(lParam) : "");
        // New text in a focused field is treated like a fresh focus: selected whole, or with the
        // caret at the end.
        if (state().focus == w) focusArrived(w);
        return TRUE;
    case WM_GETTEXT: return copyBounded(textOf(w), reinterpret_cast<char*>(lParam), int(wParam));
    case WM_GETTEXTLENGTH: return LRESULT(textOf(w).size());
    case EM_LIMITTEXT: {
        EditState& st = editState(w);
        st.line.setLimit(wParam);
        // Takes the value the line editor ended up with, so both modes obey the same limit.
        st.limit = st.line.limit;
        return 0;
    }
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        // Claims Enter for a multi-line edit so that it breaks the line instead of going to the
        // dialog. Other keys, Tab among them, are not claimed here; msg may be null.
        if (editState(w).multi && msg != nullptr && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN)
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_SETFOCUS:
        focusArrived(w);
        notifyParent(w, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS: notifyParent(w, EN_KILLFOCUS); return 0;
    case WM_KEYDOWN: {
        bool changed = false;
        EditState& st = editState(w);
        const bool handled = st.multi ? multiKey(w, wParam, changed) : st.line.key(wParam, changed);
        keepCaretInView(w);
        // Sent once the caret and view are settled, so a parent that reads or resets the text in
        // its handler finds a consistent state.
        if (changed) notifyParent(w, EN_CHANGE);
        return handled ? 0 : DefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_CHAR: {
        EditState& st = editState(w);
        const auto c = static_cast<unsigned char>(wParam);
        bool typed = false;
        if (st.multi) {
            // Control characters are dropped here; line breaks enter through VK_RETURN in
            // multiKey.
            if (c >= 0x20 && st.text.size() < st.limit) {
                st.text.insert(st.caret, 1, char(c));
                ++st.caret;
                typed = true;
            }
        } else {
            typed = st.line.type(c, w->client.w);
        }
        keepCaretInView(w);
        if (typed) notifyParent(w, EN_CHANGE);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // Focus has to come before the caret is placed, since WM_SETFOCUS selects the text or
        // sends the caret to its end and would undo the click.
        if (canTakeFocus(w) && state().focus != w) SetFocus(w);
        // Changing focus notifies parents, whose handlers may destroy this window, so it is
        // checked again before its state is used.
        if (!live(w)) return 0;
        EditState& st = editState(w);
        const int x = std::int16_t(LOWORD(DWORD(lParam))) - w->client.x;
        const int y = std::int16_t(HIWORD(DWORD(lParam))) - w->client.y;
        if (st.multi) {
            const std::vector<ShownLine> lines = shownLines(st.text, w->client.w);
            const int row = std::clamp(st.top + y, 0, int(lines.size()) - 1);
            const ShownLine& l = lines[std::size_t(row)];
            st.caret = l.start + std::min(std::size_t(std::max(x, 0)), l.length);
        } else {
            st.line.clickAt(x);
        }
        keepCaretInView(w);
        return 0;
    }
    case WM_MOUSEWHEEL: {
        EditState& st = editState(w);
        if (st.multi) {
            const int lines = int(shownLines(st.text, w->client.w).size());
            // Moves the view but not the caret, which may go out of sight until the next key or
            // click. Ten lines in 4 rows stop at top 6.
            st.top = std::clamp(st.top - int(std::intptr_t(wParam)), 0, std::max(0, lines - w->client.h));
        }
        return 0;
    }
    default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace

const ClassRecord& editClass() {
    static const ClassRecord record{"edit", editProc, paintEdit, Kind::Edit};
    return record;
}

// Gives the caret's screen cell, or false when there is none to show; x and y are then left
// untouched.
bool caretPosition(WindowObject* w, int& x, int& y) {
    if (w->kind == Kind::ComboBox) return comboCaretPosition(w, x, y);
    if (w->kind != Kind::Edit || w->control == nullptr || !isUsable(w)) return false;
    EditState& st = editState(w);
    const CellRect c = clientScreenRect(w);
    if (c.w <= 0 || c.h <= 0) return false;
    if (!st.multi) {
        x = c.x + st.line.caretColumn(c.w);
        y = c.y;
        return true;
    }
    const std::vector<ShownLine> lines = shownLines(st.text, c.w);
    const int row = lineOf(lines, st.caret) - st.top;
    // The wheel can scroll the caret's line out of the view.
    if (row < 0 || row >= c.h) return false;
    // A caret behind a full line stays on the last cell: with width 10, column 10 is shown at 9.
    x = c.x + std::min(int(st.caret - lines[std::size_t(lineOf(lines, st.caret))].start), c.w - 1);
    y = c.y + row;
    return true;
}

}  // namespace ui
