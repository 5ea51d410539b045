// Window classes and windows: creation, destruction, the tree, focus,
// enabling and showing, texts and rectangles, and the default procedure.
#include <algorithm>
#include <cstring>

#include "ui/window_system.h"

namespace ui {
namespace {

// Folds only A to Z, so "Button" matches "BUTTON" while bytes from 0x80 up must be identical. The
// length test comes first and keeps both indices in range.
bool sameClassName(std::string_view a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// Erasing the entry frees the window, so w must not be touched afterwards. Callers make sure that
// it is marked destroyed and that busy is 0; otherwise a procedure still running would lose its
// window.
void reap(WindowObject* w) {
    auto& all = state().windows;
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it->get() == w) {
            all.erase(it);
            return;
        }
    }
}

// Puts a window before its children, which is also the order in which destroyTree sends
// WM_DESTROY.
void collectSubtree(WindowObject* w, std::vector<WindowObject*>& out) {
    out.push_back(w);
    for (WindowObject* c : w->children) collectSubtree(c, out);
}

// A window stands either in its parent's children or in zOrder, depending on whether it has a
// parent. It may be in the modal list as well, so that list is cleared in both cases.
void detach(WindowObject* w) {
    auto& s = state();
    if (w->parent != nullptr) {
        auto& siblings = w->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), w), siblings.end());
    } else {
        s.zOrder.erase(std::remove(s.zOrder.begin(), s.zOrder.end(), w), s.zOrder.end());
    }
    s.modal.erase(std::remove(s.modal.begin(), s.modal.end(), w), s.modal.end());
}

// The order matters: owned windows, shared pointers into the subtree, WM_DESTROY while the objects
// are still live, the destroyed mark, unlinking, and freeing last. A window whose procedure is
// still running (busy above 0) stays allocated but marked until callProc or Hold brings the count
// to 0.
void destroyTree(WindowObject* root) {
    auto& s = state();
    // Owned top-level windows go first, as their owner's lifetime ends.
    std::vector<WindowObject*> owned;
    // Collected before the recursion, because each destroyTree call erases from zOrder and would
    // upset this loop.
    for (WindowObject* top : s.zOrder)
        if (top->owner == root && !top->destroyed) owned.push_back(top);
    for (WindowObject* o : owned) destroyTree(o);
    if (root->destroyed) return;

    std::vector<WindowObject*> tree;
    collectSubtree(root, tree);
    auto inTree = [&](WindowObject* w) { return w != nullptr && std::find(tree.begin(), tree.end(), w) != tree.end(); };
    const bool hadFocus = inTree(s.focus);
    // With the focus already cleared, a moveFocus called during the teardown has no old window
    // here to send WM_KILLFOCUS to.
    if (hadFocus) s.focus = nullptr;
    if (inTree(s.capture)) s.capture = nullptr;
    if (inTree(s.dropDown)) s.dropDown = nullptr;
    if (inTree(s.menu.window)) s.menu = MenuTracking{};
    for (WindowObject* w : tree) callProc(w, WM_DESTROY, 0, 0);
    // A second pass, so that the whole subtree is still live while the messages go out and a
    // parent's WM_DESTROY handler can still reach its children.
    for (WindowObject* w : tree) w->destroyed = true;
    detach(root);
    // Windows outside the subtree may still point into it; these pointers would dangle once the
    // memory is freed.
    for (auto& other : s.windows) {
        if (inTree(other->lastFocus)) other->lastFocus = nullptr;
        if (inTree(other->owner)) other->owner = nullptr;
    }
    // A WM_DESTROY handler may have moved the focus back into the subtree.
    if (inTree(s.focus)) s.focus = nullptr;
    for (WindowObject* w : tree) dropMessagesFor(w);
    for (WindowObject* w : tree)
        if (w->busy == 0) reap(w);
    // The focus moves on only if it was lost here and no handler has placed it elsewhere in the
    // meantime.
    if (hadFocus && s.focus == nullptr) {
        WindowObject* next = inputWindow();
        if (next != nullptr) activateWindow(next);
    }
}

// The size is clamped before the position, so that the upper bound for x and y cannot fall below
// 0. On an 80-column screen x = 70 with w = 20 becomes x = 60, and the window moves left instead
// of being cut.
CellRect topLevelRect(DWORD style, int x, int y, int w, int h) {
    if (style & WS_MAXIMIZE) return {0, 0, kScreenWidth, kScreenHeight};
    w = std::clamp(w, 1, kScreenWidth);
    h = std::clamp(h, 1, kScreenHeight);
    x = std::clamp(x, 0, kScreenWidth - w);
    y = std::clamp(y, 0, kScreenHeight - h);
    return {x, y, w, h};
}

// Searches the direct children of the top-level window from the one after w and wraps round: with
// 5 children and w at index 3 it tries 4, 0, 1, 2. A window nested deeper is not in that list and
// gives way to the first tab stop. Null means that nothing else can take the focus.
WindowObject* nextFocusAfter(WindowObject* w) {
    WindowObject* dialog = w->parent != nullptr ? topLevelOf(w) : nullptr;
    if (dialog == nullptr) return nullptr;
    const auto& kids = dialog->children;
    auto it = std::find(kids.begin(), kids.end(), w);
    if (it == kids.end()) return firstTabStop(dialog);
    const std::size_t start = std::size_t(it - kids.begin());
    for (std::size_t k = 1; k < kids.size(); ++k) {
        WindowObject* c = kids[(start + k) % kids.size()];
        if ((c->style & WS_TABSTOP) && canTakeFocus(c)) return c;
    }
    return nullptr;
}

// The focus lies in `w`, which can no longer hold it.
void focusLeaves(WindowObject* w) {
    auto& s = state();
    if (s.focus == nullptr || !(s.focus == w || isDescendant(w, s.focus))) return;
    moveFocus(w->parent != nullptr ? nextFocusAfter(w) : nullptr);
}

}  // namespace

// A call with the same size keeps what is drawn; a new size starts over with all pixels -1 and all
// text 0. Two pixel rows share one text row and an odd height rounds up, so 5 pixel rows need 3
// text rows.
void PixelLayer::ensure(int w, int h) {
    if (w == width && h == height && !pixels.empty()) return;
    width = std::max(0, w);
    height = std::max(0, h);
    pixels.assign(std::size_t(width) * std::size_t(height), -1);
    text.assign(std::size_t(width) * std::size_t((height + 1) / 2), 0);
}

void PixelLayer::set(int x, int y, std::int16_t c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = c;
    // A pixel drawn over a character takes its cell back.
    text[std::size_t(y / 2) * std::size_t(width) + std::size_t(x)] = 0;
}

// Cell row cellY covers the pixel rows 2 * cellY and 2 * cellY + 1. Testing the upper one admits
// the half cell at the bottom of an odd height: with height 5, row 2 passes (4 < 5) and row 3 does
// not.
void PixelLayer::setText(int cellX, int cellY, unsigned char c) {
    if (cellX < 0 || cellY < 0 || cellX >= width || 2 * cellY >= height) return;
    text[std::size_t(cellY) * std::size_t(width) + std::size_t(cellX)] = c;
}

unsigned char PixelLayer::textAt(int cellX, int cellY) const {
    if (cellX < 0 || cellY < 0 || cellX >= width || 2 * cellY >= height || text.empty()) return 0;
    return text[std::size_t(cellY) * std::size_t(width) + std::size_t(cellX)];
}

// Keeps the memory of a window through calls that may destroy it. Only the freeing is put off, so
// the holder must still check whether the window is live before using it as one.
Hold::Hold(WindowObject* w) : w_(w) {
    if (w_ != nullptr) ++w_->busy;
}

Hold::~Hold() {
    if (w_ == nullptr) return;
    --w_->busy;
    // Holds and running procedures share one counter, so the last of them to finish does the
    // freeing.
    if (w_->destroyed && w_->busy == 0) reap(w_);
}

// The handle is only compared with the addresses in the list, not dereferenced, so a handle to a
// freed window can be tested. A window that is destroyed but not yet freed counts as gone.
WindowObject* live(HWND hwnd) {
    if (hwnd == nullptr) return nullptr;
    for (const auto& w : state().windows)
        if (w.get() == hwnd) return w->destroyed ? nullptr : w.get();
    return nullptr;
}

// The procedure may destroy its own window; the raised busy count keeps the object allocated until
// the lines after the call have used it. On return w may be freed, so callers must ask live(w)
// before touching it again.
LRESULT callProc(WindowObject* w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (w == nullptr || w->destroyed || w->proc == nullptr) return 0;
    ++w->busy;
    const LRESULT r = w->proc(w, message, wParam, lParam);
    --w->busy;
    if (w->destroyed && w->busy == 0) reap(w);
    return r;
}

// Built-in classes are searched before registered ones. RegisterClass uses this lookup to refuse a
// name already taken, in whatever case it is written.
const ClassRecord* findClass(const char* name) {
    if (name == nullptr) return nullptr;
    for (const ClassRecord* c : {&staticClass(), &editClass(), &buttonClass(), &listBoxClass(), &comboBoxClass(),
                                 &dialogClass()})
        if (sameClassName(c->name, name)) return c;
    for (const auto& c : state().classes)
        if (sameClassName(c->name, name)) return c.get();
    return nullptr;
}

// Links the window into the tree but sends nothing; WM_CREATE is left to the caller. New children
// go to the end of the parent's list, new top-level windows to the end of zOrder, which is the
// front. The client area starts as the whole rectangle, and CreateWindow shrinks it for top-level
// windows.
WindowObject* createWindowObject(const ClassRecord& cls, std::string_view text, DWORD style, CellRect rect,
                                 WindowObject* parent, WindowObject* owner, int id) {
    auto& s = state();
    auto w = std::make_unique<WindowObject>();
    w->cls = &cls;
    w->kind = cls.kind;
    w->proc = cls.proc;
    w->text = std::string(text);
    w->style = style;
    w->id = id;
    w->parent = parent;
    // Parent and owner exclude each other: a window with a parent is destroyed with the tree and
    // needs no owner.
    w->owner = parent == nullptr ? owner : nullptr;
    w->rect = rect;
    w->client = {0, 0, rect.w, rect.h};
    w->enabled = (style & WS_DISABLED) == 0;
    w->visible = (style & WS_VISIBLE) != 0;
    WindowObject* raw = w.get();
    s.windows.push_back(std::move(w));
    if (parent != nullptr)
        parent->children.push_back(raw);
    else
        s.zOrder.push_back(raw);
    return raw;
}

WindowObject* topLevelOf(WindowObject* w) {
    while (w != nullptr && w->parent != nullptr) w = w->parent;
    return w;
}

// The walk starts at the parent, so a window is not its own descendant. Callers that mean "this
// window or one inside it" compare the two separately, as focusLeaves does.
bool isDescendant(const WindowObject* ancestor, const WindowObject* w) {
    for (const WindowObject* p = w != nullptr ? w->parent : nullptr; p != nullptr; p = p->parent)
        if (p == ancestor) return true;
    return false;
}

bool isShown(const WindowObject* w) {
    for (; w != nullptr; w = w->parent)
        if (!w->visible || w->destroyed) return false;
    return true;
}

// One hidden or disabled ancestor makes everything inside it unusable, whatever the inner flags
// say. Null gives true, which is why canTakeFocus tests for it first.
bool isUsable(const WindowObject* w) {
    for (; w != nullptr; w = w->parent)
        if (!w->visible || !w->enabled || w->destroyed) return false;
    return true;
}

bool canTakeFocus(const WindowObject* w) {
    return w != nullptr && w->kind != Kind::Static && isUsable(w);
}

// This and clientScreenRect call each other up the tree, since a child's position counts from its
// parent's client area. A parent at (10, 5) with its client area at (1, 1) puts a child at (2, 3)
// on screen cell (13, 9).
CellRect windowScreenRect(const WindowObject* w) {
    if (w->parent == nullptr) return w->rect;
    const CellRect pc = clientScreenRect(w->parent);
    return {pc.x + w->rect.x, pc.y + w->rect.y, w->rect.w, w->rect.h};
}

CellRect clientScreenRect(const WindowObject* w) {
    const CellRect r = windowScreenRect(w);
    return {r.x + w->client.x, r.y + w->client.y, w->client.w, w->client.h};
}

// Both lists are read from the back, where the front window stands. A visible modal window wins
// even when it is disabled; only the search through zOrder asks for enabled.
WindowObject* inputWindow() {
    auto& s = state();
    for (auto it = s.modal.rbegin(); it != s.modal.rend(); ++it)
        if (!(*it)->destroyed && (*it)->visible) return *it;
    for (auto it = s.zOrder.rbegin(); it != s.zOrder.rend(); ++it)
        if ((*it)->visible && (*it)->enabled && !(*it)->destroyed) return *it;
    return nullptr;
}

void bringToFront(WindowObject* top) {
    auto& z = state().zOrder;
    auto it = std::find(z.begin(), z.end(), top);
    if (it == z.end() || it + 1 == z.end()) return;
    z.erase(it);
    z.push_back(top);
}

// Tries the remembered control, then the first tab stop, then the window itself. The remembered
// one must still be live, focusable and inside this window. If all fail, moveFocus gets null and
// no window has the focus.
void activateWindow(WindowObject* top) {
    if (top == nullptr) return;
    bringToFront(top);
    WindowObject* target = nullptr;
    if (top->lastFocus != nullptr && live(top->lastFocus) && canTakeFocus(top->lastFocus) &&
        isDescendant(top, top->lastFocus))
        target = top->lastFocus;
    if (target == nullptr) target = firstTabStop(top);
    if (target == nullptr && isUsable(top)) target = top;
    moveFocus(target);
}

void moveFocus(WindowObject* w) {
    auto& s = state();
    WindowObject* old = s.focus;
    if (old == w) return;
    // Set before any message goes out, so a handler that asks for the focus, or moves it again,
    // already works from the new state.
    s.focus = w;
    if (w != nullptr && w->parent != nullptr) topLevelOf(w)->lastFocus = w;
    if (old != nullptr && live(old)) callProc(old, WM_KILLFOCUS, WPARAM(w), 0);
    // The WM_KILLFOCUS handler may have destroyed w or moved the focus on; w must then not be told
    // that it has it.
    if (w != nullptr && live(w) && s.focus == w) callProc(w, WM_SETFOCUS, WPARAM(old), 0);
}

void notifyParent(WindowObject* control, WORD code) {
    if (control == nullptr || control->parent == nullptr || control->destroyed) return;
    // Only the low 16 bits of the pointer fit beside the code: 0x12345678 becomes 0x5678. This
    // cannot be turned back into a handle, so the parent has to identify the control by the id in
    // wParam.
    const auto handleBits = WORD(reinterpret_cast<std::uintptr_t>(control) & 0xFFFF);
    callProc(control->parent, WM_COMMAND, WPARAM(control->id), MAKELPARAM(handleBits, code));
}

// Queued messages hold bare handles. Without this, one left over could match a later window
// created at the same address.
void dropMessagesFor(WindowObject* w) {
    auto& q = state().queue;
    q.erase(std::remove_if(q.begin(), q.end(), [w](const MSG& m) { return m.hwnd == w; }), q.end());
}

// One byte is kept for the NUL: "Hello" with size 5 is stored as "Hell" and gives 4.
int copyBounded(std::string_view text, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    const int n = std::min(int(text.size()), size - 1);
    if (n > 0) std::memcpy(buffer, text.data(), std::size_t(n));
    buffer[n] = '\0';
    return n;
}

}  // namespace ui

using namespace ui;

ATOM RegisterClass(const WNDCLASS* wc) {
    if (wc == nullptr || wc->lpszClassName == nullptr || *wc->lpszClassName == '\0' || wc->lpfnWndProc == nullptr)
        return 0;
    if (findClass(wc->lpszClassName) != nullptr) return 0;
    // Windows keep a pointer to their class record. It sits in its own allocation, so that pointer
    // stays valid when the list grows.
    auto record = std::make_unique<ClassRecord>();
    record->name = wc->lpszClassName;
    record->proc = wc->lpfnWndProc;
    record->kind = Kind::Window;
    auto& classes = state().classes;
    classes.push_back(std::move(record));
    // The first registered class gets 0xC001, so a successful result differs from the 0 of a
    // refusal.
    return ATOM(0xC000 + classes.size());
}

HWND CreateWindow(LPCSTR className, LPCSTR title, DWORD style, int x, int y, int w, int h, HWND parent,
                  HMENU menu, HINSTANCE, void* param) {
    const ClassRecord* cls = findClass(className);
    if (cls == nullptr || cls->kind == Kind::Dialog) return nullptr;
    WindowObject* p = parent != nullptr ? live(parent) : nullptr;
    // A parent that no longer exists is a failure; the window is not quietly created without one.
    if (parent != nullptr && p == nullptr) return nullptr;
    const bool child = (style & WS_CHILD) != 0;
    if (child && p == nullptr) return nullptr;
    // A child keeps its position even outside its parent and is at least 1 x 1; only top-level
    // windows are fitted to the screen.
    const CellRect rect = child ? CellRect{x, y, std::max(1, w), std::max(1, h)} : topLevelRect(style, x, y, w, h);
    // As on Windows, the menu argument of a child window carries its control id.
    const int id = child ? int(reinterpret_cast<std::intptr_t>(menu)) : 0;
    // Without WS_CHILD the given parent becomes the owner: the new window stands in zOrder by
    // itself but is destroyed along with that owner.
    WindowObject* wnd = createWindowObject(*cls, title != nullptr ? title : "", style, rect, child ? p : nullptr,
                                           child ? nullptr : p, id);
    if (!child) {
        wnd->chrome = chromeFor(style, false, rect.w, kScreenWidth);
        // Below 3 x 3 cells a border on each side would leave no cell inside, so the frame is
        // dropped.
        wnd->chrome.framed = wnd->chrome.framed && rect.w >= 3 && rect.h >= 3 && !(style & WS_MAXIMIZE);
        const int side = wnd->chrome.sideColumns();
        wnd->client = {side, wnd->chrome.topRows(), std::max(0, rect.w - 2 * side),
                       std::max(0, rect.h - wnd->chrome.topRows() - wnd->chrome.bottomRows())};
    }
    // The window is already linked at this point, so the WM_CREATE handler can use its handle and
    // create children in it.
    if (callProc(wnd, WM_CREATE, 0, LPARAM(param)) == -1) {
        DestroyWindow(wnd);
        return nullptr;
    }
    // The handler may also have destroyed the window itself without returning -1.
    if (!live(wnd)) return nullptr;
    if (!child && wnd->visible && state().modal.empty()) activateWindow(wnd);
    return wnd;
}

BOOL DestroyWindow(HWND hwnd) {
    WindowObject* w = live(hwnd);
    if (w == nullptr) return FALSE;
    destroyTree(w);
    return TRUE;
}

HWND GetParent(HWND hwnd) {
    WindowObject* w = live(hwnd);
    if (w == nullptr) return nullptr;
    return w->parent != nullptr ? w->parent : w->owner;
}

// Null comes back when the target is missing or cannot take the focus, but also when no window had
// the focus before, so it is no sure sign of failure.
HWND SetFocus(HWND hwnd) {
    auto& s = state();
    WindowObject* previous = s.focus;
    // No window (a missing control): the focus stays where it is.
    WindowObject* w = live(hwnd);
    if (w == nullptr) return nullptr;
    if (w->parent == nullptr) {
        WindowObject* target = nullptr;
        if (w->lastFocus != nullptr && live(w->lastFocus) && canTakeFocus(w->lastFocus)) target = w->lastFocus;
        if (target == nullptr) target = firstTabStop(w);
        if (target != nullptr) w = target;
    }
    // Statics and disabled or hidden windows take no focus: the focus stays.
    if (w->kind == Kind::Static || !isUsable(w)) return nullptr;
    WindowObject* top = topLevelOf(w);
    if (w != top) top->lastFocus = w;
    WindowObject* input = inputWindow();
    if (top != input) {
        // Under a modal dialog the window only remembers its focus.
        if (!s.modal.empty()) return previous;
        bringToFront(top);
    }
    moveFocus(w);
    return previous;
}

HWND GetFocus() { return state().focus; }

// The result tells whether the window was disabled before the call, not whether the call
// succeeded.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    WindowObject* w = live(hwnd);
    if (w == nullptr) return FALSE;
    const bool wasDisabled = !w->enabled;
    const bool nowEnabled = enable != FALSE;
    if (w->enabled == nowEnabled) return wasDisabled ? TRUE : FALSE;
    w->enabled = nowEnabled;
    callProc(w, WM_ENABLE, WPARAM(nowEnabled), 0);
    // The flag is already off here, and the WM_ENABLE handler may have destroyed the window.
    if (!nowEnabled && live(w)) focusLeaves(w);
    return wasDisabled ? TRUE : FALSE;
}

LONG GetWindowLong(HWND hwnd, int index) {
    WindowObject* w = live(hwnd);
    if (w == nullptr || index != GWL_STYLE) return 0;
    return LONG(w->style);
}

LONG SetWindowLong(HWND hwnd, int index, LONG value) {
    WindowObject* w = live(hwnd);
    if (w == nullptr || index != GWL_STYLE) return 0;
    const LONG previous = LONG(w->style);
    // enabled and visible are fields of their own, taken from the style only at creation. Changing
    // WS_DISABLED or WS_VISIBLE here does not touch them; EnableWindow and ShowWindow do.
    // WS_TABSTOP is read from the style when the next focus is looked for, so it takes effect at
    // once.
    w->style = DWORD(value);
    return previous;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    WindowObject* w = live(hwnd);
    if (w == nullptr || index != DWLP_USER || w->dialog == nullptr) return 0;
    return w->dialog->user;
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    WindowObject* w = live(hwnd);
    if (w == nullptr || index != DWLP_USER || w->dialog == nullptr) return 0;
    const LONG_PTR previous = w->dialog->user;
    w->dialog->user = value;
    return previous;
}

// Reports the window's own flag only; under a disabled parent it can be TRUE although isUsable
// says false.
BOOL IsWindowEnabled(HWND hwnd) {
    WindowObject* w = live(hwnd);
    return w != nullptr && w->enabled ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int show) {
    WindowObject* w = live(hwnd);
    if (w == nullptr) return FALSE;
    const bool wasVisible = w->visible;
    w->visible = show != SW_HIDE;
    if (wasVisible != w->visible) callProc(w, WM_SHOWWINDOW, WPARAM(w->visible), 0);
    if (!live(w)) return wasVisible ? TRUE : FALSE;
    if (!w->visible) {
        focusLeaves(w);
        // focusLeaves finds no successor for a top-level window and leaves the focus null, so the
        // next input window is activated. activateWindow accepts null when there is none.
        if (w->parent == nullptr && state().focus == nullptr) activateWindow(inputWindow());
    } else if (w->parent == nullptr && !wasVisible && state().modal.empty()) {
        activateWindow(w);
    }
    return wasVisible ? TRUE : FALSE;
}

void SetWindowText(HWND hwnd, LPCSTR text) {
    WindowObject* w = live(hwnd);
    // Sent as a message instead of setting the field, so that a window's own procedure can react
    // to the new text.
    if (w != nullptr) callProc(w, WM_SETTEXT, 0, LPARAM(text != nullptr ? text : ""));
}

int GetWindowText(HWND hwnd, LPSTR buffer, int size) {
    WindowObject* w = live(hwnd);
    // Emptied first, so the caller gets a terminated string even for a dead window or a procedure
    // that ignores WM_GETTEXT.
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    if (w == nullptr || buffer == nullptr || size <= 0) return 0;
    return int(callProc(w, WM_GETTEXT, WPARAM(size), LPARAM(buffer)));
}

// The whole screen is drawn from the tree at once, so bringing one window up
// to date is drawing the screen now rather than at the next wait.
BOOL UpdateWindow(HWND hwnd) {
    if (live(hwnd) == nullptr) return FALSE;
    renderScreen();
    return TRUE;
}

// Rectangles are in pixels of the half-block grid: a cell is one pixel wide
// and two high, the grid the device contexts draw in.
BOOL GetClientRect(HWND hwnd, RECT* rect) {
    WindowObject* w = live(hwnd);
    if (w == nullptr || rect == nullptr) return FALSE;
    *rect = {0, 0, w->client.w, 2 * w->client.h};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
    WindowObject* w = live(hwnd);
    if (w == nullptr || pt == nullptr) return FALSE;
    const CellRect c = clientScreenRect(w);
    pt->x += c.x;
    // Cell rows become pixel rows: a client area starting at row 3 adds 6.
    pt->y += 2 * c.y;
    return TRUE;
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowObject* w = live(hwnd);
    if (w == nullptr) return 0;
    switch (message) {
    case WM_SETTEXT:
        w->text = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
        return TRUE;
    case WM_GETTEXT: return copyBounded(w->text, reinterpret_cast<char*>(lParam), int(wParam));
    case WM_GETTEXTLENGTH: return LRESULT(w->text.size());
    case WM_CLOSE: DestroyWindow(w); return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved on Windows and masked off. Closing
        // goes through WM_CLOSE, so the window's procedure can refuse it.
        if ((wParam & 0xFFF0) == SC_CLOSE) callProc(w, WM_CLOSE, 0, 0);
        return 0;
    case WM_ERASEBKGND: w->pixels.clear(); return 1;
    case WM_SYSKEYDOWN:
    case WM_SYSCHAR:
        // Alt keys climb one parent at a time, and each procedure on the way may take them, until
        // they reach the top-level window that holds the menu.
        if (w->parent != nullptr) return callProc(w->parent, message, wParam, lParam);
        if (message == WM_SYSKEYDOWN && wParam == VK_F4 && (lParam & kKeyAlt)) {
            if (w->style & WS_SYSMENU) callProc(w, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        }
        if (w->menu == nullptr || w->menu->items.empty()) return 0;
        if (message == WM_SYSKEYDOWN && wParam == VK_F10) {
            trackMenu(w, 0, false);
            return 0;
        }
        if (message == WM_SYSCHAR) {
            const auto letter = static_cast<unsigned char>(wParam);
            for (std::size_t i = 0; i < w->menu->items.size(); ++i) {
                const MenuObject::Item& item = w->menu->items[i];
                unsigned char m = mnemonicOf(item.text);
                auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
                // Only the typed letter is folded to lower case, so a match relies on mnemonicOf
                // returning lower case.
                if (m == 0 || m != lower(letter)) continue;
                // The first match decides: a greyed item uses up the key, and a later item with
                // the same letter is not tried.
                if (item.flags & (MF_GRAYED | MF_DISABLED)) return 0;
                if (item.popup != nullptr)
                    trackMenu(w, int(i), true);
                else
                    postMessage(w, WM_COMMAND, WPARAM(item.id), 0);
                return 0;
            }
        }
        return 0;
    default: return 0;
    }
}
