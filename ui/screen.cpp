// The screen: desktop, windows with caption, close box, frame and menu bar,
// controls, pictures, then the open drop-down list and menu on top. Drawn
// afresh into an 80 x 25 grid before every wait for input, centred on the
// display, and presented through the backend (which sends only the rows
// that changed).
//
// Colours, DOS manner: light grey on blue desktop; black on light grey
// windows; the caption bar white on blue when the window takes input, light
// grey on dark grey otherwise; a shadow below and right of each window.
#include <algorithm>

#include "ui/window_system.h"

namespace ui {
namespace {

constexpr unsigned char kDesktopPattern = 0xB0;   // '░'
constexpr unsigned char kCloseMark = 0xFE;        // '■'

// Rectangles that do not meet give a size of zero, never a negative one: columns 0 to 9 against 12
// to 14 give x = 12, r = 10 and a width of max(0, -2) = 0.
CellRect intersect(const CellRect& a, const CellRect& b) {
    const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    const int r = std::min(a.right(), b.right()), bo = std::min(a.bottom(), b.bottom());
    return {x, y, std::max(0, r - x), std::max(0, bo - y)};
}

void paintDesktop(CellGrid& g) {
    for (int y = 0; y < g.height(); ++y)
        for (int x = 0; x < g.width(); ++x) g.put(x, y, Cell{kDesktopPattern, colour::LightGrey, colour::Blue});
}

// The clip shrinks at each level: a child's painter reaches only cells inside its own rectangle
// and the client areas of its ancestors. Class painting comes first, then the pixel layer, then
// the children, so nested controls cover what their parent drew.
void paintChild(WindowObject* w, CellGrid& g, const CellRect& parentClip) {
    if (!w->visible || w->destroyed) return;
    const CellRect r = windowScreenRect(w);
    const CellRect clip = intersect(r, parentClip);
    if (clip.w <= 0 || clip.h <= 0) return;
    Painter p(g, r.x, r.y, clip);
    if (w->cls != nullptr && w->cls->paint != nullptr) w->cls->paint(w, p);
    paintPixels(w, g);
    const CellRect inner = intersect(clientScreenRect(w), clip);
    for (WindowObject* c : w->children) paintChild(c, g, inner);
}

// The shadow goes down first and darkens whatever the windows further back have already painted,
// so windows must be painted from back to front.
void paintTopLevel(WindowObject* top, CellGrid& g, bool active) {
    const CellRect r = top->rect;
    if (state().options & WSO_SHADOWS) paintShadow(g, r);
    Painter p(g, r.x, r.y, intersect(r, CellRect{0, 0, g.width(), g.height()}));
    paintChrome(top, p, active);
    if (top->cls != nullptr && top->cls->paint != nullptr) top->cls->paint(top, p);
    paintPixels(top, g);
    const CellRect inner = intersect(clientScreenRect(top), p.clip());
    for (WindowObject* c : top->children) paintChild(c, g, inner);
}

}  // namespace

// Only the colours change; the characters below stay readable. A window at 10,5 of 20 by 8 cells
// darkens columns 30 and 31 in rows 6 to 13, and row 13 from column 12 to 29.
void paintShadow(CellGrid& g, const CellRect& r) {
    auto darken = [&](int x, int y) {
        if (!g.contains(x, y)) return;
        Cell c = g.at(x, y);
        c.fg = colour::DarkGrey;
        c.bg = colour::Black;
        g.put(x, y, c);
    };
    for (int y = r.y + 1; y <= r.bottom(); ++y)
        for (int x = r.right(); x < r.right() + 2; ++x) darken(x, y);
    for (int x = r.x + 2; x < r.right(); ++x) darken(x, r.bottom());
}

// Callers count from the window's corner, while the clip is in screen cells; so the origin is
// added before the test. The other drawing methods go through here and need no clipping of their
// own.
void Painter::put(int x, int y, unsigned char ch, std::uint8_t fg, std::uint8_t bg) {
    const int sx = ox_ + x, sy = oy_ + y;
    if (!clip_.contains(sx, sy)) return;
    grid_.put(sx, sy, Cell{ch, fg, bg});
}

// A negative maxWidth means the whole string. The cast keeps CP437 bytes above 0x7F from turning
// negative.
void Painter::text(int x, int y, std::string_view s, std::uint8_t fg, std::uint8_t bg, int maxWidth) {
    const int n = maxWidth < 0 ? int(s.size()) : std::min(int(s.size()), maxWidth);
    for (int i = 0; i < n; ++i) put(x + i, y, static_cast<unsigned char>(s[std::size_t(i)]), fg, bg);
}

void Painter::fill(const CellRect& r, unsigned char ch, std::uint8_t fg, std::uint8_t bg) {
    for (int y = r.y; y < r.bottom(); ++y)
        for (int x = r.x; x < r.right(); ++x) put(x, y, ch, fg, bg);
}

// Edges leave out the corner cells, which are set last. Below two cells either way opposite edges
// would coincide, so nothing is drawn.
void Painter::box(const CellRect& r, std::uint8_t fg, std::uint8_t bg) {
    if (r.w < 2 || r.h < 2) return;
    const int right = r.right() - 1, bottom = r.bottom() - 1;
    for (int x = r.x + 1; x < right; ++x) {
        put(x, r.y, 0xC4, fg, bg);
        put(x, bottom, 0xC4, fg, bg);
    }
    for (int y = r.y + 1; y < bottom; ++y) {
        put(r.x, y, 0xB3, fg, bg);
        put(right, y, 0xB3, fg, bg);
    }
    put(r.x, r.y, 0xDA, fg, bg);
    put(right, r.y, 0xBF, fg, bg);
    put(r.x, bottom, 0xC0, fg, bg);
    put(right, bottom, 0xD9, fg, bg);
}

// Reading is bounded by the grid, not by the clip, so a caller can see cells it may not write.
Cell Painter::at(int x, int y) const {
    const int sx = ox_ + x, sy = oy_ + y;
    if (!grid_.contains(sx, sy)) return Cell{};
    return grid_.at(sx, sy);
}

// The three cells must match where paintChrome puts the bracketed mark, since mouseEvent tests
// clicks against this rectangle. Without a close box it is empty.
CellRect closeBoxRect(const WindowObject* top) {
    if (top == nullptr || top->parent != nullptr || !(top->style & WS_SYSMENU)) return {};
    if (!top->chrome.caption && !top->chrome.framed) return {};
    return {top->rect.x + 1, top->rect.y, 3, 1};
}

// The menu bar is the last of the rows above the client area; -1 stands for no bar.
int menuBarRow(const WindowObject* top) {
    if (top == nullptr || top->menu == nullptr || !top->chrome.menuBar) return -1;
    return top->rect.y + top->chrome.topRows() - 1;
}

// The fill blanks the whole window before its class paints. The frame precedes the caption, whose
// bar then replaces the top border.
void paintChrome(WindowObject* top, Painter& p, bool active) {
    const int w = top->rect.w, h = top->rect.h;
    const std::uint8_t frame = active ? colour::Black : colour::DarkGrey;
    p.fill({0, 0, w, h}, ' ', colour::Black, colour::LightGrey);
    if (top->chrome.framed) p.box({0, 0, w, h}, frame, colour::LightGrey);
    if (top->chrome.caption || top->chrome.framed) {
        const std::uint8_t fg = active ? colour::White : colour::LightGrey;
        const std::uint8_t bg = active ? colour::Blue : colour::DarkGrey;
        p.fill({0, 0, w, 1}, ' ', fg, bg);
        int left = 1;
        if (top->style & WS_SYSMENU) {
            p.put(1, 0, '[', fg, bg);
            p.put(2, 0, kCloseMark, fg, bg);
            p.put(3, 0, ']', fg, bg);
            left = 5;
        }
        // Centres the title but keeps it clear of the close box and the last column. With w = 40
        // and a close box, 10 characters start at column 15; 50 characters are cut to 34 and start
        // at column 5, ending at 38.
        const int room = std::max(0, w - left - 1);
        const int n = std::min(int(top->text.size()), room);
        const int x = std::max(left, (w - n) / 2);
        p.text(x, 0, top->text, fg, bg, n);
    }
    if (top->chrome.menuBar && top->menu != nullptr) paintMenuBar(top, p);
}

// Each cell shows two pixels, one above the other, so cell row 3 takes pixel rows 6 and 7.
// Negative pixels are transparent; with an odd height the missing last lower row counts as such.
void paintPixels(WindowObject* w, CellGrid& g) {
    if (w->pixels.empty()) return;
    const CellRect c = clientScreenRect(w);
    const PixelLayer& px = w->pixels;
    for (int cy = 0; cy < c.h && 2 * cy < px.height; ++cy) {
        for (int cx = 0; cx < c.w && cx < px.width; ++cx) {
            const int x = c.x + cx, y = c.y + cy;
            if (!g.contains(x, y)) continue;
            const std::int16_t upper = px.pixels[std::size_t(2 * cy) * std::size_t(px.width) + std::size_t(cx)];
            const std::int16_t lower = 2 * cy + 1 < px.height
                                           ? px.pixels[std::size_t(2 * cy + 1) * std::size_t(px.width) + std::size_t(cx)]
                                           : std::int16_t(-1);
            const unsigned char character = px.textAt(cx, cy);
            // A character in the layer takes precedence over both pixels of its cell and keeps the
            // background already there.
            if (character != 0) {
                g.put(x, y, Cell{character, colour::Black, g.at(x, y).bg});
                continue;
            }
            if (upper < 0 && lower < 0) continue;
            const Cell under = g.at(x, y);
            // 0xDF is the upper half block: the foreground colours the upper pixel, the background
            // the lower one. A transparent half takes the background that was there.
            g.put(x, y, Cell{0xDF, upper >= 0 ? std::uint8_t(upper) : under.bg,
                             lower >= 0 ? std::uint8_t(lower) : under.bg});
        }
    }
}

void renderScreen() {
    auto& s = state();
    if (!s.running || s.backend == nullptr) return;
    CellGrid& g = s.screen;
    if (g.width() != kScreenWidth || g.height() != kScreenHeight) g.resize(kScreenWidth, kScreenHeight);
    paintDesktop(g);
    WindowObject* input = inputWindow();
    // zOrder runs from back to front; topLevelAt searches it from the other end, so a click meets
    // the window seen on top.
    for (WindowObject* top : s.zOrder)
        if (top->visible && !top->destroyed) paintTopLevel(top, g, top == input);
    paintDropDown(g);
    paintMenuPopup(g);

    // -1 hides the cursor. It shows only when no menu is open and the focus window is live and
    // reports a caret.
    s.cursorX = s.cursorY = -1;
    int cx = 0, cy = 0;
    if (s.menu.window == nullptr && s.focus != nullptr && live(s.focus) && caretPosition(s.focus, cx, cy)) {
        s.cursorX = cx;
        s.cursorY = cy;
    }

    // The display around the screen shows the desktop.
    CellGrid& d = s.display;
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x) {
            const CellPoint at = displayToScreen(x, y);
            d.put(x, y, g.contains(at.x, at.y) ? g.at(at.x, at.y) : Cell{kDesktopPattern, colour::LightGrey, colour::Blue});
        }
    // The sign is tested on the screen position, because a hidden -1 may map to a real cell: on a
    // display 100 columns wide it becomes 9.
    const CellPoint cursor = screenToDisplay(s.cursorX, s.cursorY);
    s.backend->present(d, s.cursorX >= 0 ? cursor.x : -1, s.cursorY >= 0 ? cursor.y : -1);
    d.clearDirty();
}

namespace {

// Where the screen's corner stands on the display: centred, so a smaller
// display shows the middle of the screen.
CellPoint screenCorner() {
    const auto& s = state();
    // A display of 100 by 30 puts the corner at 10,2. One 60 columns wide gives -10, so its column
    // 0 shows screen column 10.
    return {(s.display.width() - kScreenWidth) / 2, (s.display.height() - kScreenHeight) / 2};
}

}  // namespace

// Mouse positions pass through here before any hit test; screenToDisplay is the exact inverse.
CellPoint displayToScreen(int displayX, int displayY) {
    const CellPoint corner = screenCorner();
    return {displayX - corner.x, displayY - corner.y};
}

CellPoint screenToDisplay(int screenX, int screenY) {
    const CellPoint corner = screenCorner();
    return {screenX + corner.x, screenY + corner.y};
}

}  // namespace ui
