// The message queue and the input: backend events become messages for the
// focus window or the window under the mouse.
//
// Keys: a character comes as WM_CHAR (WM_SYSCHAR with Alt) straight from
// the input, so TranslateMessage has nothing to do. Other keys come as
// WM_KEYDOWN with the virtual key; with Alt, and F10, as WM_SYSKEYDOWN.
// Shift and Ctrl are bits of lParam (kKeyShift, kKeyCtrl); GetKeyState
// tells them for the key read last, which is the one being handled.
// Mouse: WM_LBUTTONDOWN, WM_LBUTTONUP and WM_LBUTTONDBLCLK carry the cell
// relative to the window's own corner (frame included) in lParam. Statics
// let clicks through to what lies below them; disabled windows take none.
// The caption's close box and the menu bar are handled here.
//
// Every wait for input (GetMessage and with it every modal loop, the menu's
// loop, processScriptedInput) reads through nextInput, which runs the idle
// handler and draws the screen first and counts the ticks that MSG.time
// carries.
//
// When the backend has no more input while something waits for it, the
// dry-input handler runs: by default it names what was waiting on standard
// error and aborts, so a test whose script ran out fails at once instead of
// hanging. A handler that returns makes every wait give up: GetMessage
// returns 0 and modal loops end with -1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "text/cp437.h"
#include "ui/memory_backend.h"
#include "ui/window_system.h"

namespace ui {
namespace {

WPARAM virtualKey(Key k) {
    switch (k) {
    case Key::Enter: return VK_RETURN;
    case Key::Escape: return VK_ESCAPE;
    case Key::Tab: return VK_TAB;
    case Key::Backspace: return VK_BACK;
    case Key::Delete: return VK_DELETE;
    case Key::Insert: return VK_INSERT;
    case Key::Up: return VK_UP;
    case Key::Down: return VK_DOWN;
    case Key::Left: return VK_LEFT;
    case Key::Right: return VK_RIGHT;
    case Key::Home: return VK_HOME;
    case Key::End: return VK_END;
    case Key::PageUp: return VK_PRIOR;
    case Key::PageDown: return VK_NEXT;
    default: break;
    }
    if (k >= Key::F1 && k <= Key::F12) return VK_F1 + WPARAM(int(k) - int(Key::F1));
    return 0;
}

void keyEvent(const InputEvent& ev) {
    auto& s = state();
    s.heldKeys = (ev.shift ? kKeyShift : 0) | (ev.ctrl ? kKeyCtrl : 0) | (ev.alt ? kKeyAlt : 0);
    WindowObject* input = inputWindow();
    WindowObject* target = s.focus != nullptr && live(s.focus) ? s.focus : input;
    if (target == nullptr) return;
    if (input != nullptr && target != input && !isDescendant(input, target)) target = input;
    // Ctrl+C asks the window in front to close, as its close box does: the
    // card then asks about typed changes, as "~Beenden" does.
    if (ev.key == Key::Char && ev.ctrl && !ev.alt && ev.ch == 'c') {
        if (input != nullptr && (input->style & WS_SYSMENU)) postMessage(input, WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
    }
    if (ev.key == Key::Char) {
        if (ev.alt)
            postMessage(target, WM_SYSCHAR, ev.ch, kKeyAlt);
        else if (!ev.ctrl)
            postMessage(target, WM_CHAR, ev.ch, 0);
        return;
    }
    const WPARAM vk = virtualKey(ev.key);
    if (vk == 0) return;
    LPARAM flags = (ev.shift ? kKeyShift : 0) | (ev.ctrl ? kKeyCtrl : 0) | (ev.alt ? kKeyAlt : 0);
    const UINT message = ev.alt || vk == VK_F10 ? WM_SYSKEYDOWN : WM_KEYDOWN;
    postMessage(target, message, vk, flags);
}

// The deepest shown child under the point that takes clicks; the window
// itself when none.
WindowObject* childAt(WindowObject* w, int x, int y) {
    const CellRect client = clientScreenRect(w);
    if (!client.contains(x, y)) return w;
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        WindowObject* c = *it;
        if (!c->visible || c->kind == Kind::Static) continue;
        if (windowScreenRect(c).contains(x, y)) return childAt(c, x, y);
    }
    return w;
}

WindowObject* topLevelAt(int x, int y) {
    auto& z = state().zOrder;
    for (auto it = z.rbegin(); it != z.rend(); ++it)
        if ((*it)->visible && !(*it)->destroyed && (*it)->rect.contains(x, y)) return *it;
    return nullptr;
}

LPARAM windowPoint(WindowObject* w, int x, int y) {
    const CellRect r = windowScreenRect(w);
    return MAKELPARAM(WORD(std::int16_t(x - r.x)), WORD(std::int16_t(y - r.y)));
}

void mouseEvent(const InputEvent& ev) {
    auto& s = state();
    const CellPoint at = displayToScreen(ev.x, ev.y);
    const int x = at.x, y = at.y;
    if (s.dropDown != nullptr && live(s.dropDown)) {
        const CellRect list = dropDownScreenRect(s.dropDown);
        if (list.contains(x, y)) {
            if (ev.type == EventType::MouseDown || ev.type == EventType::MouseDoubleClick)
                callProc(s.dropDown, kMsgDropDownClick, WPARAM(y - list.y), 0);
            else if (ev.type == EventType::MouseWheelUp || ev.type == EventType::MouseWheelDown)
                callProc(s.dropDown, WM_MOUSEWHEEL, ev.type == EventType::MouseWheelUp ? 1 : WPARAM(-1), 1);
            return;
        }
        if (ev.type != EventType::MouseUp && !windowScreenRect(s.dropDown).contains(x, y))
            callProc(s.dropDown, kMsgCloseDropDown, 0, 0);
    }
    if (ev.type == EventType::MouseUp) {
        WindowObject* c = live(s.capture);
        s.capture = nullptr;
        if (c != nullptr) postMessage(c, WM_LBUTTONUP, 0, windowPoint(c, x, y));
        return;
    }
    WindowObject* top = topLevelAt(x, y);
    if (top == nullptr) return;
    WindowObject* input = inputWindow();
    if (top != input) {
        if (!s.modal.empty() || !top->enabled) return;
        activateWindow(top);
    }
    WindowObject* hit = childAt(top, x, y);
    if (ev.type == EventType::MouseWheelUp || ev.type == EventType::MouseWheelDown) {
        if (hit != top && isUsable(hit))
            postMessage(hit, WM_MOUSEWHEEL, ev.type == EventType::MouseWheelUp ? 1 : WPARAM(-1), windowPoint(hit, x, y));
        return;
    }
    if (closeBoxRect(top).contains(x, y)) {
        postMessage(top, WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
    }
    if (y == menuBarRow(top)) {
        const int item = menuBarItemAt(top, x);
        if (item >= 0) trackMenu(top, item, true);
        return;
    }
    if (!isUsable(hit)) return;
    postMessage(hit, ev.type == EventType::MouseDown ? WM_LBUTTONDOWN : WM_LBUTTONDBLCLK, 0, windowPoint(hit, x, y));
    s.capture = hit;
}

std::string describe(const WindowObject* w) {
    if (w == nullptr) return "the message loop (no window open)";
    std::string caption = cp437::toUtf8(w->text);
    if (w->dialog != nullptr && w->dialog->messageBox) return "the message box \"" + caption + "\"";
    if (w->dialog != nullptr) return "the dialog " + cp437::toUtf8(w->dialog->templateName) + " (\"" + caption + "\")";
    return "the window \"" + caption + "\"";
}

void defaultDryHandler(const char* waiting) {
    std::fprintf(stderr, "velmor: the input ended while %s was waiting for it\n", waiting);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

void postMessage(WindowObject* w, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& s = state();
    s.queue.push_back(MSG{w, message, wParam, lParam, s.ticks, POINT{0, 0}});
}

std::string waitingDescription() {
    auto& s = state();
    std::string what;
    if (s.menu.window != nullptr) what = "the menu of ";
    WindowObject* w = nullptr;
    for (auto it = s.modal.rbegin(); it != s.modal.rend() && w == nullptr; ++it)
        if (!(*it)->destroyed) w = *it;
    if (w == nullptr) w = inputWindow();
    if (s.menu.window != nullptr) w = s.menu.window;
    return what + describe(w);
}

void inputRanDry() {
    auto& s = state();
    const bool first = !s.abandoned;
    s.abandoned = true;
    if (!first) return;
    const std::string what = waitingDescription();
    (s.dryHandler != nullptr ? s.dryHandler : defaultDryHandler)(what.c_str());
}

bool nextInput(InputEvent& event, DryInput dry) {
    auto& s = state();
    if (s.abandoned) return false;
    if (s.idleHandler != nullptr && !s.idle) {
        s.idle = true;
        s.idleHandler();
        s.idle = false;
        // A box the handler showed may have found the input ended.
        if (s.abandoned) return false;
    }
    renderScreen();
    if (!s.running || s.backend == nullptr || !s.backend->nextEvent(event)) {
        if (dry == DryInput::Fail) inputRanDry();
        return false;
    }
    ++s.ticks;
    return true;
}

bool waitForInput() {
    InputEvent ev;
    if (!nextInput(ev)) return false;
    handleInputEvent(ev);
    return true;
}

void handleInputEvent(const InputEvent& ev) {
    auto& s = state();
    switch (ev.type) {
    case EventType::Resize:
        s.display.resize(std::max(ev.x, 0), std::max(ev.y, 0));
        return;
    case EventType::Key: keyEvent(ev); return;
    default:
        if (s.options & WSO_MOUSE) mouseEvent(ev);
        return;
    }
}

void setDryInputHandler(DryInputHandler handler) { state().dryHandler = handler; }

namespace {

// Nothing to name: the program learns of the end through InputEnded().
void endQuietly(const char*) {}

}  // namespace

bool controlDisplayCell(int id, int dx, int dy, int& x, int& y) {
    WindowObject* top = inputWindow();
    if (top == nullptr) return false;
    WindowObject* c = nullptr;
    for (WindowObject* child : top->children)
        if (child->id == id) {
            c = child;
            break;
        }
    if (c == nullptr) return false;
    const CellRect r = windowScreenRect(c);
    const CellPoint cell = screenToDisplay(r.x + (dx < 0 ? r.w + dx : dx), r.y + (dy < 0 ? r.h + dy : dy));
    x = cell.x;
    y = cell.y;
    return true;
}

bool runPendingMessages() {
    auto& s = state();
    while (!s.queue.empty()) {
        MSG msg = s.queue.front();
        s.queue.pop_front();
        if (msg.message == WM_QUIT) {
            s.queue.push_front(msg);
            return false;
        }
        WindowObject* target = live(msg.hwnd);
        WindowObject* top = topLevelOf(target);
        if (top == nullptr || top->dialog == nullptr || !IsDialogMessage(top, &msg)) DispatchMessage(&msg);
    }
    return true;
}

bool processScriptedInput() {
    auto& s = state();
    for (;;) {
        if (!runPendingMessages()) return false;
        if (s.abandoned || !s.running || s.backend == nullptr) return true;
        InputEvent ev;
        if (!nextInput(ev, DryInput::End)) {
            renderScreen();
            return true;
        }
        handleInputEvent(ev);
    }
}

}  // namespace ui

using namespace ui;

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    auto& s = state();
    MSG local{};
    MSG* out = msg != nullptr ? msg : &local;
    WindowObject* only = hwnd != nullptr ? live(hwnd) : nullptr;
    auto wanted = [&](const MSG& m) {
        if (m.message == WM_QUIT) return true;
        if (hwnd != nullptr && !(m.hwnd == only || isDescendant(only, live(m.hwnd)))) return false;
        if (filterMin == 0 && filterMax == 0) return true;
        return m.message >= filterMin && m.message <= filterMax;
    };
    for (;;) {
        auto it = std::find_if(s.queue.begin(), s.queue.end(), wanted);
        if (it != s.queue.end()) {
            *out = *it;
            s.queue.erase(it);
            return out->message == WM_QUIT ? FALSE : TRUE;
        }
        if (!waitForInput()) {
            *out = MSG{};
            out->message = WM_QUIT;
            return FALSE;
        }
    }
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowObject* w = nullptr;
    if (hwnd != nullptr) {
        w = live(hwnd);
        if (w == nullptr) return FALSE;
    }
    postMessage(w, message, wParam, lParam);
    return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return callProc(live(hwnd), message, wParam, lParam);
}

void EndWhenInputEnds() { state().dryHandler = endQuietly; }

void SetIdleHandler(void (*handler)()) { state().idleHandler = handler; }

BOOL InputEnded() { return state().abandoned ? TRUE : FALSE; }

BOOL TakeEscapeKey() {
    auto& s = state();
    InputEvent ev;
    while (s.running && s.backend != nullptr && !s.abandoned && s.backend->pollEvent(ev)) handleInputEvent(ev);
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (it->message == WM_KEYDOWN && it->wParam == VK_ESCAPE) {
            s.queue.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

void PostQuitMessage(int exitCode) { postMessage(nullptr, WM_QUIT, WPARAM(exitCode), 0); }

BOOL TranslateMessage(const MSG*) { return FALSE; }

short GetKeyState(int virtualKey) {
    const LPARAM held = state().heldKeys;
    const LPARAM bit = virtualKey == int(VK_SHIFT) ? kKeyShift
                       : virtualKey == int(VK_CONTROL) ? kKeyCtrl
                       : virtualKey == int(VK_MENU) ? kKeyAlt
                                                    : 0;
    return (held & bit) != 0 ? short(0x8000) : short(0);
}

LRESULT DispatchMessage(const MSG* msg) {
    if (msg == nullptr) return 0;
    return callProc(live(msg->hwnd), msg->message, msg->wParam, msg->lParam);
}
