// The list box: lines of text, one selection, vertical and horizontal
// scrolling, tab stops.
//
// Tab stops (LBS_USETABSTOPS, LB_SETTABSTOPS) are given in dialog units and
// stand at column units / 4 of the line; a tab beyond the last stop goes on
// by the last distance between stops (8 columns with one stop or none).
// Keys: Up/Down/PageUp/PageDown/Home/End move the selection (LBN_SELCHANGE
// with LBS_NOTIFY), Left/Right scroll sideways, a letter selects the next
// line starting with it, Enter on a selected line of a notifying list sends
// LBN_DBLCLK. Mouse: a click selects, a double click sends LBN_DBLCLK
// (LBS_NOTIFY), the arrows of the scroll bars scroll, the wheel scrolls.
// LB_GETTEXT copies the whole line as in Windows: size the buffer with
// LB_GETTEXTLEN.
#include <algorithm>

#include "ui/list_model.h"
#include "ui/window_system.h"

namespace ui {
namespace {

// Keeps the state of a list box window and turns messages into changes of it: listProc handles
// them, paintListBox only reads the result. The ListState is made on WM_CREATE and hangs on the
// window's control pointer, so code that calls listState needs WM_CREATE to have run. Selecting by
// key, letter, click or LB_SETCURSEL ends in select(), which limits the index and scrolls it into
// view. Pure scrolling changes top or shift first and then relies on clampView to bring both back
// into range.
struct ListState : ControlState, ListModel {
    // Counted in columns after tab expansion, not in characters of the stored item.
    int shift = 0;            // columns scrolled to the left
    // Must be ascending, because expandTabs takes the first stop beyond the current column.
    std::vector<int> stops;   // tab stops in columns
};

// The cast is unchecked: w must be a list box whose control was set by listProc.
ListState& listState(WindowObject* w) { return *static_cast<ListState*>(w->control.get()); }

bool hasVerticalBar(const WindowObject* w) { return (w->style & WS_VSCROLL) != 0; }
bool hasHorizontalBar(const WindowObject* w) { return (w->style & WS_HSCROLL) != 0; }

// A client area without height counts as one row, so callers do not have to handle zero.
int visibleRows(const WindowObject* w) { return std::max(1, w->client.h); }

// The length of the output so far is the current column, so tabs are resolved from left to right.
// Without stops a tab at column 3 goes to 8, and one at column 8 goes on to 16.
std::string expandTabs(const std::string& text, const std::vector<int>& stops, bool useStops) {
    std::string out;
    for (char c : text) {
        if (c != '\t') {
            out += c;
            continue;
        }
        const int col = int(out.size());
        int next = -1;
        if (useStops) {
            for (int s : stops)
                if (s > col) {
                    next = s;
                    break;
                }
            if (next < 0) {
                // With stops 10 and 16 the distance is 6, so a tab at column 17 goes to 16 + (1 /
                // 6 + 1) * 6 = 22. The lower limit of 1 prevents a division by zero when the last
                // two stops are equal.
                const int distance = stops.size() >= 2 ? std::max(1, stops.back() - stops[stops.size() - 2]) : 8;
                const int last = stops.empty() ? 0 : stops.back();
                next = col < last ? last : last + ((col - last) / distance + 1) * distance;
            }
        } else {
            next = (col / 8 + 1) * 8;
        }
        // next is beyond col in each branch, so a tab gives at least one blank and the length
        // cannot turn negative.
        out.append(std::size_t(next - col), ' ');
    }
    return out;
}

// Expands every item with the same tab rule as the painting, so the sideways range fits what is
// drawn. The cost grows with the list, and clampView pays it on each call.
int longestLine(WindowObject* w) {
    ListState& st = listState(w);
    int longest = 0;
    for (const std::string& item : st.items)
        longest = std::max(longest, int(expandTabs(item, st.stops, (w->style & LBS_USETABSTOPS) != 0).size()));
    return longest;
}

// Has to follow each direct change of top or shift. A longest line of 100 columns in a client 40
// wide allows shifts from 0 to 60; if all lines fit, shift goes back to 0.
void clampView(WindowObject* w) {
    ListState& st = listState(w);
    st.clampTop(visibleRows(w));
    st.shift = std::clamp(st.shift, 0, std::max(0, longestLine(w) - w->client.w));
}

void showSelection(WindowObject* w) {
    ListState& st = listState(w);
    if (st.selection < 0) return;
    st.scrollTo(st.selection, visibleRows(w));
    clampView(w);
}

void select(WindowObject* w, int index, bool notify) {
    ListState& st = listState(w);
    if (st.items.empty()) return;
    index = std::clamp(index, 0, int(st.items.size()) - 1);
    // Taken before the assignment, so Up on the first line moves nothing and sends no further
    // LBN_SELCHANGE.
    const bool changed = index != st.selection;
    st.selection = index;
    showSelection(w);
    // Stays the last step: the parent's handler may destroy this window, and w is not touched
    // afterwards.
    if (changed && notify && (w->style & LBS_NOTIFY)) notifyParent(w, LBN_SELCHANGE);
}

// first, shown and total are rows for a vertical bar and columns for a horizontal one.
void paintScrollBar(Painter& p, int x0, int y0, int length, bool vertical, int first, int shown, int total) {
    if (length < 2) return;
    const std::uint8_t fg = colour::Blue, bg = colour::Cyan;
    auto at = [&](int i, unsigned char ch) {
        if (vertical)
            p.put(x0, y0 + i, ch, fg, bg);
        else
            p.put(x0 + i, y0, ch, fg, bg);
    };
    at(0, vertical ? 0x1E : 0x11);              // '▲' or '◄'
    at(length - 1, vertical ? 0x1F : 0x10);     // '▼' or '►'
    for (int i = 1; i < length - 1; ++i) at(i, 0xB1);
    const int track = length - 2;
    if (track <= 0) return;
    const int range = std::max(1, total - shown);
    // With 12 cells the track has 10; for 50 lines with 10 shown the range is 40, so first = 20
    // puts the thumb at 20 * 9 / 40 = 4 and first = 40 at 9, the last track cell.
    const int thumb = total <= shown ? 0 : std::clamp(first * (track - 1) / range, 0, track - 1);
    at(1 + thumb, 0xFE);
}

void paintListBox(HWND hwnd, Painter& p) {
    WindowObject* w = hwnd;
    ListState& st = listState(w);
    const bool focused = state().focus == w;
    const bool usable = isUsable(w);
    const CellRect c = w->client;
    // The client starts at column 1 only in the boxed layout of WM_CREATE, so a bordered list too
    // small for a frame gets none.
    if (c.x > 0) p.box({0, 0, w->rect.w, w->rect.h}, colour::Black, colour::LightGrey);
    const std::uint8_t fg = usable ? colour::White : colour::LightGrey;
    const std::uint8_t bg = usable ? colour::Blue : colour::DarkGrey;
    p.fill(c, ' ', fg, bg);
    const bool tabs = (w->style & LBS_USETABSTOPS) != 0;
    for (int row = 0; row < c.h; ++row) {
        const int i = st.top + row;
        if (i >= int(st.items.size())) break;
        const bool selected = i == st.selection;
        const std::uint8_t lineFg = selected ? colour::Black : fg;
        const std::uint8_t lineBg = selected ? (focused ? colour::Cyan : colour::LightGrey) : bg;
        p.fill({c.x, c.y + row, c.w, 1}, ' ', lineFg, lineBg);
        const std::string shown = oneLineText(expandTabs(st.items[std::size_t(i)], st.stops, tabs));
        // substr throws for a start beyond the end, so a line shorter than the shift is left
        // blank.
        if (st.shift < int(shown.size()))
            p.text(c.x, c.y + row, std::string_view(shown).substr(std::size_t(st.shift)), lineFg, lineBg, c.w);
    }
    const int count = int(st.items.size());
    if (hasVerticalBar(w)) {
        // The bar takes the column right of the client: the frame in a boxed list, the column
        // given up in WM_CREATE otherwise. If the client fills the window, the bar covers its last
        // column. click repeats this formula, so both must change together.
        const int x = c.right() < w->rect.w ? c.right() : c.right() - 1;
        paintScrollBar(p, x, c.y, c.h, true, st.top, c.h, count);
    }
    if (hasHorizontalBar(w)) {
        const int y = c.bottom() < w->rect.h ? c.bottom() : c.bottom() - 1;
        paintScrollBar(p, c.x, y, c.w, false, st.shift, c.w, longestLine(w));
    }
}

// A click at (x, y) in the window's own cells.
void click(WindowObject* w, int x, int y, bool twice) {
    ListState& st = listState(w);
    const CellRect c = w->client;
    const bool onVertical = hasVerticalBar(w) && x == (c.right() < w->rect.w ? c.right() : c.right() - 1) &&
                            y >= c.y && y < c.bottom();
    const bool onHorizontal = hasHorizontalBar(w) && y == (c.bottom() < w->rect.h ? c.bottom() : c.bottom() - 1) &&
                              x >= c.x && x < c.right();
    if (onVertical) {
        // The end cells are the arrows; the cells between page by half of the bar, not by the
        // thumb's place. With 10 rows, a click on row 3 pages up and one on row 7 pages down. The
        // selection does not move.
        if (y == c.y) --st.top;
        else if (y == c.bottom() - 1) ++st.top;
        else st.top += y - c.y < c.h / 2 ? -visibleRows(w) : visibleRows(w);
        clampView(w);
        return;
    }
    if (onHorizontal) {
        if (x == c.x) --st.shift;
        else if (x == c.right() - 1) ++st.shift;
        else st.shift += x - c.x < c.w / 2 ? -c.w / 2 : c.w / 2;
        clampView(w);
        return;
    }
    if (!c.contains(x, y)) return;
    const int i = st.top + (y - c.y);
    // A click below the last line keeps the selection and sends nothing, even when it is a double
    // click.
    if (i >= int(st.items.size())) return;
    select(w, i, true);
    // select may already have called the parent, so the window is checked again before its style
    // is read.
    if (twice && live(w) && (w->style & LBS_NOTIFY)) notifyParent(w, LBN_DBLCLK);
}

bool listKey(WindowObject* w, WPARAM vk) {
    ListState& st = listState(w);
    const int rows = visibleRows(w);
    const int count = int(st.items.size());
    const int from = st.selection < 0 ? -1 : st.selection;
    switch (vk) {
    case VK_UP: select(w, from < 0 ? 0 : from - 1, true); return true;
    case VK_DOWN: select(w, from + 1, true); return true;
    case VK_PRIOR: select(w, from < 0 ? 0 : from - rows + 1, true); return true;
    case VK_NEXT: select(w, from < 0 ? rows - 1 : from + rows - 1, true); return true;
    case VK_HOME: select(w, 0, true); return true;
    case VK_END: select(w, count - 1, true); return true;
    case VK_LEFT:
        --st.shift;
        clampView(w);
        return true;
    case VK_RIGHT:
        ++st.shift;
        clampView(w);
        return true;
    case VK_RETURN:
        if ((w->style & LBS_NOTIFY) && st.selection >= 0) notifyParent(w, LBN_DBLCLK);
        return true;
    default: return false;
    }
}

void typeLetter(WindowObject* w, unsigned char c) {
    ListState& st = listState(w);
    const int i = st.nextStartingWith(st.selection, c);
    if (i >= 0) select(w, i, true);
}

LRESULT listProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowObject* w = live(hwnd);
    if (w == nullptr) return 0;
    switch (message) {
    case WM_CREATE: {
        w->control = std::make_unique<ListState>();
        // A frame needs one cell on each side and at least one inside, hence 3 by 3.
        const bool boxed = (w->style & WS_BORDER) && w->rect.h >= 3 && w->rect.w >= 3;
        w->client = boxed ? CellRect{1, 1, w->rect.w - 2, w->rect.h - 2} : CellRect{0, 0, w->rect.w, w->rect.h};
        // Without a frame to draw on, the bar takes a column or row from the client, unless that
        // would leave none.
        if (!boxed && hasVerticalBar(w) && w->client.w > 1) --w->client.w;
        if (!boxed && hasHorizontalBar(w) && w->client.h > 1) --w->client.h;
        return 0;
    }
    case LB_ADDSTRING: return listState(w).add(reinterpret_cast<const char*>(lParam), (w->style & LBS_SORT) != 0);
    case LB_RESETCONTENT: {
        ListState& st = listState(w);
        // Items, selection and scrolling start afresh, while the tab stops stay.
        st.items.clear();
        st.selection = -1;
        st.top = st.shift = 0;
        return 0;
    }
    case LB_SETCURSEL: {
        ListState& st = listState(w);
        // The cast through a signed type turns a WPARAM of -1 back into -1, which then clears the
        // selection like any index outside the list.
        const int i = int(std::intptr_t(wParam));
        if (i < 0 || i >= int(st.items.size())) {
            st.selection = -1;
            return LB_ERR;
        }
        // A selection set by the program is not reported to the parent.
        select(w, i, false);
        return i;
    }
    case LB_GETCURSEL: return listState(w).selection >= 0 ? listState(w).selection : LB_ERR;
    case LB_GETCOUNT: return LRESULT(listState(w).items.size());
    case LB_GETTEXT:
    case LB_GETTEXTLEN:
        return listState(w).text(int(std::intptr_t(wParam)), message == LB_GETTEXT, reinterpret_cast<char*>(lParam));
    case LB_SETTABSTOPS: {
        ListState& st = listState(w);
        // With a count of 0 or a null pointer the stops stay empty, and expandTabs falls back to
        // steps of 8.
        st.stops.clear();
        const int* units = reinterpret_cast<const int*>(lParam);
        const int n = int(wParam);
        if (n == 1 && units != nullptr) {
            // A single value repeats: 32 units give columns 8, 16, 24 and so on below 1024. Values
            // under 4 would give a step of 0 and an endless loop, hence the minimum of 1.
            const int every = std::max(1, units[0] / 4);
            for (int col = every; col < 1024; col += every) st.stops.push_back(col);
        } else if (n > 1 && units != nullptr) {
            for (int i = 0; i < n; ++i) st.stops.push_back(std::max(0, units[i] / 4));
            // Callers may give the stops in any order, but the lookup needs them ascending.
            std::sort(st.stops.begin(), st.stops.end());
        }
        return TRUE;
    }
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        // Enter is claimed under the same condition under which listKey sends LBN_DBLCLK for it;
        // otherwise the reply does not ask for it.
        if (msg != nullptr && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && (w->style & LBS_NOTIFY) &&
            listState(w).selection >= 0)
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_KEYDOWN:
        if (listKey(w, wParam)) return 0;
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_CHAR:
        if (wParam > ' ') typeLetter(w, static_cast<unsigned char>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (canTakeFocus(w) && state().focus != w) SetFocus(w);
        // SetFocus may run other handlers, so the window is checked again. The 16-bit signed casts
        // keep coordinates left of or above the window negative.
        if (live(w))
            click(w, std::int16_t(LOWORD(DWORD(lParam))), std::int16_t(HIWORD(DWORD(lParam))),
                  message == WM_LBUTTONDBLCLK);
        return 0;
    case WM_MOUSEWHEEL:
        // The whole wParam is a signed number of rows: 3 moves the view up three lines, -3 down
        // three.
        listState(w).top -= int(std::intptr_t(wParam));
        clampView(w);
        return 0;
    default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace

const ClassRecord& listBoxClass() {
    static const ClassRecord record{"listbox", listProc, paintListBox, Kind::ListBox};
    return record;
}

}  // namespace ui
