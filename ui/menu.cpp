// Menus: the menu bar of a window, its popups, check marks and the menu's
// own input loop.
//
// Keys while a menu is active: Left/Right move along the bar, Down or Enter
// opens the highlighted popup (Enter on a bar command chooses it), Up/Down
// move in the popup (separators and greyed items are skipped), Enter
// chooses, a letter chooses the popup item with that "~" mnemonic or opens
// the bar item with it, Esc closes the popup and then the menu, F10 closes
// the menu. Mouse: a click on a bar item opens it (or chooses a bar
// command), on a popup item chooses it, anywhere else closes the menu. The
// chosen command is posted to the window as WM_COMMAND with the item's id.
#include <algorithm>

#include "ui/window_system.h"

namespace ui {
namespace {

// Runs a menu as a modal loop over one shared record, state().menu, which holds the window, the
// highlighted bar item, whether its popup is open and the highlighted popup item. trackMenu fills
// that record, passes each event to menuKey or menuClick until one returns a nonzero result, then
// clears it and posts the chosen command. The paint functions read the same record. Painting and
// mouse hits both take their positions from barSlots and popupRect, so a change of layout there
// reaches both. CheckMenuItem and GetMenuState work on the item flags, outside the loop.
constexpr unsigned char kCheckMark = 0xFB;   // '√'

// Folds ASCII letters and the three CP437 umlauts. Mnemonics and typed letters both pass through
// here, so they compare equal whatever their case.
unsigned char lower(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    switch (c) {
    case 0x8E: return 0x84;   // Ä
    case 0x99: return 0x94;   // Ö
    case 0x9A: return 0x81;   // Ü
    default: return c;
    }
}

bool selectable(const MenuObject::Item& item) {
    return !(item.flags & MF_SEPARATOR) && !(item.flags & (MF_GRAYED | MF_DISABLED));
}

struct BarSlot {
    int x;       // screen column of the item's first cell
    int width;   // cells, blanks around the text included
};

// Lays the bar out from left to right in screen columns; the window must have a menu. With the
// window at column 0, one side column and a first text of five letters, the first slot starts at 2
// and is 7 wide, and the next starts at 10, leaving one cell between them.
std::vector<BarSlot> barSlots(const WindowObject* top) {
    std::vector<BarSlot> slots;
    int x = top->rect.x + top->chrome.sideColumns() + 1;
    for (const MenuObject::Item& item : top->menu->items) {
        const int width = int(plainMenuText(item.text).size()) + 2;
        slots.push_back({x, width});
        x += width + 1;
    }
    return slots;
}

// Null when no menu is tracked, when bar is out of range or when the bar item is a plain command.
// Callers take null to mean that there is nothing to open.
MenuObject* popupOf(const MenuTracking& m) {
    if (m.window == nullptr || m.window->menu == nullptr) return nullptr;
    if (m.bar < 0 || m.bar >= int(m.window->menu->items.size())) return nullptr;
    return m.window->menu->items[std::size_t(m.bar)].popup.get();
}

// The popup's box on the screen.
CellRect popupRect(const MenuTracking& m) {
    MenuObject* popup = popupOf(m);
    // The empty rectangle stands for "no popup shown"; painting and clicking both test its width
    // for that.
    if (popup == nullptr || !m.open) return {};
    int textWidth = 0;
    for (const MenuObject::Item& item : popup->items)
        textWidth = std::max(textWidth, int(plainMenuText(item.text).size()));
    // A longest text of 10 letters gives a box 16 wide. The six extra cells must match the columns
    // that paintMenuPopup uses: the mark at 2 and the text from 4.
    const int w = textWidth + 6;   // frame, blank, mark, blank ... blank, frame
    const int h = int(popup->items.size()) + 2;
    const std::vector<BarSlot> slots = barSlots(m.window);
    int x = slots[std::size_t(m.bar)].x - 1;
    // Moves the box left when it would pass the right edge. The outer max wins for a box wider
    // than the screen, which then starts at column 0.
    x = std::max(0, std::min(x, kScreenWidth - w));
    int y = menuBarRow(m.window) + 1;
    y = std::max(0, std::min(y, kScreenHeight - h));
    return {x, y, w, h};
}

// Finds the next selectable item in the given direction, going round. k runs up to n, so the last
// one tried is `from` itself and a sole selectable item stays highlighted; -1 means that none can
// be chosen.
int step(const MenuObject& popup, int from, int direction) {
    const int n = int(popup.items.size());
    for (int k = 1; k <= n; ++k) {
        // The second % n is needed because C++ keeps the sign of a negative remainder: with three
        // items, going up from 0 gives -1, then 2. Starting at -1 and going down gives 0.
        const int i = (((from + direction * k) % n) + n) % n;
        if (selectable(popup.items[std::size_t(i)])) return i;
    }
    return -1;
}

void openPopup(MenuTracking& m) {
    MenuObject* popup = popupOf(m);
    m.open = popup != nullptr;
    // Starting from -1 makes item 0 the first candidate, so the highlight lands on the first
    // selectable line.
    m.item = popup != nullptr ? step(*popup, -1, 1) : -1;
}

void moveBar(MenuTracking& m, int direction) {
    const int n = int(m.window->menu->items.size());
    m.bar = ((m.bar + direction) % n + n) % n;
    // An open popup is replaced by the new item's popup. On a bar item without one, openPopup
    // clears m.open, so later moves along the bar open nothing.
    if (m.open) openPopup(m);
}

// Result of one event: 0 = go on, -1 = close without command, else the id.
int menuKey(MenuTracking& m, const InputEvent& ev) {
    MenuObject* popup = popupOf(m);
    const auto& bar = m.window->menu->items;
    switch (ev.key) {
    case Key::Escape:
        if (m.open && popup != nullptr) {
            m.open = false;
            return 0;
        }
        return -1;
    case Key::F10: return -1;
    case Key::Left: moveBar(m, -1); return 0;
    case Key::Right: moveBar(m, 1); return 0;
    case Key::Down:
        if (!m.open) {
            openPopup(m);
        } else if (popup != nullptr) {
            m.item = step(*popup, m.item, 1);
        }
        return 0;
    case Key::Up:
        if (m.open && popup != nullptr) m.item = step(*popup, m.item, -1);
        return 0;
    case Key::Enter:
        // A greyed bar command gives 0, which keeps the menu active instead of closing it.
        if (popup == nullptr) return selectable(bar[std::size_t(m.bar)]) ? bar[std::size_t(m.bar)].id : 0;
        if (!m.open) {
            openPopup(m);
            return 0;
        }
        if (m.item >= 0 && selectable(popup->items[std::size_t(m.item)])) return popup->items[std::size_t(m.item)].id;
        return 0;
    case Key::Char: {
        const unsigned char letter = lower(ev.ch);
        // With Alt held the popup is passed over and the letter goes to the bar. Without Alt, a
        // letter that no popup item has is tried on the bar as well.
        if (m.open && popup != nullptr && !ev.alt) {
            for (const MenuObject::Item& item : popup->items)
                if (selectable(item) && mnemonicOf(item.text) == letter) return item.id;
        }
        for (std::size_t i = 0; i < bar.size(); ++i) {
            if (mnemonicOf(bar[i].text) != letter || !selectable(bar[i])) continue;
            m.bar = int(i);
            // A bar command is chosen at once; only an item with a popup changes what is shown.
            if (bar[i].popup == nullptr) return bar[i].id;
            openPopup(m);
            return 0;
        }
        return 0;
    }
    default: return 0;
    }
}

int menuClick(MenuTracking& m, int x, int y) {
    // The bar is tested before the popup, so its row counts as bar even if a popup moved up to fit
    // the screen covers it.
    if (y == menuBarRow(m.window)) {
        const int i = menuBarItemAt(m.window, x);
        if (i < 0) return -1;
        const MenuObject::Item& item = m.window->menu->items[std::size_t(i)];
        if (!selectable(item)) return 0;
        if (item.popup == nullptr) return item.id;
        // A second click on the bar item whose popup is open closes the whole menu.
        if (m.bar == i && m.open) return -1;
        m.bar = i;
        openPopup(m);
        return 0;
    }
    const CellRect r = popupRect(m);
    if (r.w > 0 && r.contains(x, y)) {
        // Takes off the top frame line: a click on that line gives row -1, on the bottom line a
        // row equal to the item count. Both return 0 and leave the popup open.
        const int row = y - r.y - 1;
        MenuObject* popup = popupOf(m);
        if (row < 0 || row >= int(popup->items.size())) return 0;
        const MenuObject::Item& item = popup->items[std::size_t(row)];
        return selectable(item) ? item.id : 0;
    }
    return -1;
}

// Searches depth first and returns the first match, so of two items with the same id only the
// earlier is reached. An item that has a popup is never returned itself, only searched. The
// pointer goes into the menu's own items.
MenuObject::Item* findItem(MenuObject* menu, UINT id) {
    if (menu == nullptr) return nullptr;
    for (MenuObject::Item& item : menu->items) {
        if (item.popup != nullptr) {
            if (MenuObject::Item* inner = findItem(item.popup.get(), id)) return inner;
        } else if (!(item.flags & MF_SEPARATOR) && UINT(item.id) == id) {
            return &item;
        }
    }
    return nullptr;
}

void buildItems(MenuObject& menu, const MenuItemTemplate* items, int count) {
    for (int i = 0; i < count; ++i) {
        const MenuItemTemplate& t = items[i];
        MenuObject::Item item;
        item.text = t.text != nullptr ? t.text : "";
        item.id = t.id;
        // A template entry without text becomes a separator even if its flags do not say so.
        item.flags = t.flags | (t.text == nullptr ? MF_SEPARATOR : 0);
        if ((t.flags & MF_POPUP) && t.items != nullptr) {
            item.popup = std::make_unique<MenuObject>();
            // The submenu is filled before its item is moved into the list; the popup is held by
            // pointer, so the move leaves it where it is.
            buildItems(*item.popup, t.items, t.itemCount);
        }
        menu.items.push_back(std::move(item));
    }
}

// Draws a "~" text with its mnemonic letter in `hot`.
void menuText(Painter& p, int x, int y, std::string_view text, std::uint8_t fg, std::uint8_t hot, std::uint8_t bg) {
    bool mark = false;
    for (char c : text) {
        if (c == '~' && !mark) {
            mark = true;
            // The marker takes no cell: x advances only for drawn characters, which keeps the text
            // within the width measured by plainMenuText.
            continue;
        }
        p.put(x++, y, static_cast<unsigned char>(c), mark ? hot : fg, bg);
        mark = false;
    }
}

}  // namespace

unsigned char mnemonicOf(std::string_view text) {
    const std::size_t at = text.find('~');
    // A text with no "~", or with one as its last character, has no mnemonic and gives 0.
    if (at == std::string_view::npos || at + 1 >= text.size()) return 0;
    return lower(static_cast<unsigned char>(text[at + 1]));
}

std::string plainMenuText(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '~') out += c;
    return out;
}

std::unique_ptr<MenuObject> buildMenu(const MenuTemplate& t) {
    auto menu = std::make_unique<MenuObject>();
    buildItems(*menu, t.items, t.itemCount);
    return menu;
}

int menuBarItemAt(const WindowObject* top, int screenX) {
    if (top == nullptr || top->menu == nullptr) return -1;
    const std::vector<BarSlot> slots = barSlots(top);
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (screenX >= slots[i].x && screenX < slots[i].x + slots[i].width) return int(i);
    return -1;
}

void paintMenuBar(WindowObject* top, Painter& p) {
    const auto& s = state();
    const int row = top->chrome.topRows() - 1;
    const int side = top->chrome.sideColumns();
    p.fill({side, row, top->rect.w - 2 * side, 1}, ' ', colour::Black, colour::White);
    const std::vector<BarSlot> slots = barSlots(top);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const MenuObject::Item& item = top->menu->items[i];
        const bool lit = s.menu.window == top && s.menu.bar == int(i);
        const std::uint8_t bg = lit ? colour::Green : colour::White;
        const std::uint8_t fg = selectable(item) ? colour::Black : colour::DarkGrey;
        // Slots are in screen columns but the painter here works in window columns, so the
        // window's left edge is taken off.
        const int x = slots[i].x - top->rect.x;
        p.fill({x, row, slots[i].width, 1}, ' ', fg, bg);
        menuText(p, x + 1, row, item.text, fg, selectable(item) ? colour::Red : fg, bg);
    }
}

void paintMenuPopup(CellGrid& screen) {
    const MenuTracking& m = state().menu;
    const CellRect r = popupRect(m);
    if (r.w <= 0) return;
    MenuObject* popup = popupOf(m);
    // The painter starts at the popup's corner, so the coordinates below count from its frame. It
    // gets the whole screen as its area, as a popup may reach beyond its window.
    Painter p(screen, r.x, r.y, CellRect{0, 0, screen.width(), screen.height()});
    p.fill({0, 0, r.w, r.h}, ' ', colour::Black, colour::White);
    p.box({0, 0, r.w, r.h}, colour::Black, colour::White);
    for (std::size_t i = 0; i < popup->items.size(); ++i) {
        const MenuObject::Item& item = popup->items[i];
        const int y = int(i) + 1;
        if (item.flags & MF_SEPARATOR) {
            // The line's ends are written over the side frame as tees, so the separator joins the
            // box; the frame must therefore be drawn first.
            p.put(0, y, 0xC3, colour::Black, colour::White);
            for (int x = 1; x < r.w - 1; ++x) p.put(x, y, 0xC4, colour::Black, colour::White);
            p.put(r.w - 1, y, 0xB4, colour::Black, colour::White);
            continue;
        }
        const bool lit = int(i) == m.item;
        const std::uint8_t bg = lit ? colour::Green : colour::White;
        const std::uint8_t fg = selectable(item) ? colour::Black : colour::DarkGrey;
        p.fill({1, y, r.w - 2, 1}, ' ', fg, bg);
        if (item.flags & MF_CHECKED) p.put(2, y, kCheckMark, fg, bg);
        menuText(p, 4, y, item.text, fg, selectable(item) ? colour::Red : fg, bg);
    }
}

void trackMenu(WindowObject* top, int bar, bool openPopupNow) {
    auto& s = state();
    // A menu that is already tracked blocks a second one, since both would share the single
    // state().menu.
    if (top == nullptr || top->menu == nullptr || top->menu->items.empty() || s.menu.window != nullptr) return;
    if (bar < 0 || bar >= int(top->menu->items.size())) bar = 0;
    const MenuObject::Item& first = top->menu->items[std::size_t(bar)];
    // A bar command has nothing to open, so it is posted straight away, or ignored when greyed,
    // and no loop starts.
    if (openPopupNow && first.popup == nullptr) {
        if (selectable(first)) postMessage(top, WM_COMMAND, WPARAM(first.id), 0);
        return;
    }
    if (s.dropDown != nullptr) callProc(s.dropDown, kMsgCloseDropDown, 0, 0);
    Hold hold(top);
    s.menu = MenuTracking{top, bar, false, -1};
    if (openPopupNow) openPopup(s.menu);
    int command = 0;
    // The loop also ends when handling an event destroys the window or changes s.menu.window, and
    // below when input runs out; command is then still 0 and nothing is posted.
    while (command == 0 && s.menu.window == top && !top->destroyed) {
        InputEvent ev;
        if (!nextInput(ev)) break;
        switch (ev.type) {
        case EventType::Key: command = menuKey(s.menu, ev); break;
        case EventType::MouseDown:
        case EventType::MouseDoubleClick: {
            if (!(s.options & WSO_MOUSE)) break;
            // Events carry display cells, whereas the menu layout is in screen cells.
            const CellPoint at = displayToScreen(ev.x, ev.y);
            command = menuClick(s.menu, at.x, at.y);
            break;
        }
        case EventType::Resize: handleInputEvent(ev); break;
        default: break;
        }
    }
    // Cleared before the post, so the menu no longer counts as active when the window handles its
    // command. The test below lets neither 0 nor -1 through as a command.
    s.menu = MenuTracking{};
    if (command > 0 && !top->destroyed) postMessage(top, WM_COMMAND, WPARAM(command), 0);
}

}  // namespace ui

using namespace ui;

HMENU GetMenu(HWND hwnd) {
    WindowObject* w = live(hwnd);
    return w != nullptr ? w->menu.get() : nullptr;
}

namespace {

// Only compares the handle with the menus of existing windows and never reads through it, so a
// handle whose window is gone is refused. A popup's own handle is refused too, as only the
// windows' top menus are compared.
bool menuAlive(HMENU menu) {
    if (menu == nullptr) return false;
    for (const auto& w : state().windows)
        if (w->menu.get() == menu && !w->destroyed) return true;
    return false;
}

}  // namespace

DWORD CheckMenuItem(HMENU menu, UINT id, UINT flags) {
    if (!menuAlive(menu)) return DWORD(-1);
    MenuObject::Item* item = findItem(menu, id);
    if (item == nullptr) return DWORD(-1);
    const DWORD previous = item->flags & MF_CHECKED;
    // Replaces the check bit alone and keeps the rest: flags without MF_CHECKED removes the mark.
    // The caller gets the earlier bit back, or -1 when the menu or the item is not found.
    item->flags = (item->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return previous;
}

UINT GetMenuState(HMENU menu, UINT id, UINT) {
    if (!menuAlive(menu)) return UINT(-1);
    MenuObject::Item* item = findItem(menu, id);
    if (item == nullptr) return UINT(-1);
    return item->flags & (MF_CHECKED | MF_GRAYED | MF_DISABLED | MF_POPUP | MF_SEPARATOR);
}
