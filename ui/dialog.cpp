// The dialog manager: dialogs from templates, modal loops, keyboard
// navigation and the control operations of a dialog.
//
// Keyboard (IsDialogMessage), asking the focused control first with
// WM_GETDLGCODE what it wants:
//   Tab / Shift+Tab   next / previous control with WS_TABSTOP in template
//                     order that can take the focus (statics, disabled and
//                     hidden controls cannot), wrapping around
//   arrow keys        previous / next control of the same group (a group
//                     runs from a WS_GROUP control to the next one); a
//                     radio button reached so is clicked
//   Enter             the focused push button, else the default push
//                     button, else WM_COMMAND IDOK
//   Esc               WM_COMMAND IDCANCEL
// Alt+letter, F10 and Alt+F4 go on to the window (menus, SC_CLOSE).
#include <algorithm>
#include <cstdio>

#include "ui/window_system.h"

namespace ui {
namespace {

// Builds dialogs from templates, runs them and turns keys into focus moves and commands.
// createDialogFrom lays out the template, creates window and controls, and lets startDialog send
// WM_INITDIALOG and settle the focus. A modal dialog then runs in finishModalDialog until
// EndDialog marks it ended, while a modeless one depends on the caller's message loop and
// IsDialogMessage. The order of the children drives Tab, arrow keys and radio groups alike.
// Handlers can destroy windows at almost any step, so the code asks live or the destroyed flag
// again after calling them.
WORD handleBits(const WindowObject* w) { return WORD(reinterpret_cast<std::uintptr_t>(w) & 0xFFFF); }

// Searches direct children in creation order; with duplicate ids the first one not destroyed wins.
WindowObject* dialogItem(HWND dialog, int id) {
    WindowObject* d = live(dialog);
    if (d == nullptr) return nullptr;
    for (WindowObject* c : d->children)
        if (c->id == id && !c->destroyed) return c;
    return nullptr;
}

// Climbs from a nested window to the direct child of d that holds it, so focus deep inside a
// control counts as that control. Gives -1 for d itself and for windows outside it.
int indexIn(const WindowObject* d, const WindowObject* w) {
    while (w != nullptr && w->parent != d) w = w->parent;
    if (w == nullptr) return -1;
    const auto& kids = d->children;
    return int(std::find(kids.begin(), kids.end(), w) - kids.begin());
}

// Yields the half-open range first..last. With WS_GROUP on children 0 and 3 of 5, child 1 gives
// 0..3 and child 4 gives 3..5. Children before any WS_GROUP form a group starting at 0.
void groupBounds(const WindowObject* d, int i, int& first, int& last) {
    const auto& kids = d->children;
    first = i;
    while (first > 0 && !(kids[std::size_t(first)]->style & WS_GROUP)) --first;
    last = i + 1;
    while (last < int(kids.size()) && !(kids[std::size_t(last)]->style & WS_GROUP)) ++last;
}

void moveTab(WindowObject* d, WindowObject* from, bool forward) {
    const auto& kids = d->children;
    const int n = int(kids.size());
    if (n == 0) return;
    int start = indexIn(d, from);
    // Without a current control, going forward tries child 0 first and going backward child n - 1.
    if (start < 0) start = forward ? -1 : n;
    for (int k = 1; k <= n; ++k) {
        // The remainder of a negative number is negative in C++, hence the second step: from 0
        // backward with n = 5, -1 % 5 is -1, and (-1 + 5) % 5 is 4.
        const int j = (((forward ? start + k : start - k) % n) + n) % n;
        WindowObject* c = kids[std::size_t(j)];
        if ((c->style & WS_TABSTOP) && canTakeFocus(c)) {
            moveFocus(c);
            return;
        }
    }
}

void moveInGroup(WindowObject* d, WindowObject* from, bool forward) {
    const int i = indexIn(d, from);
    if (i < 0) return;
    int first = 0, last = 0;
    groupBounds(d, i, first, last);
    const int m = last - first;
    for (int k = 1; k < m; ++k) {
        // Going back k places is going forward m - k: in a group 3..7 from child 4, the first step
        // back gives 3 + (1 + 3) % 4 = 3. Stopping before k = m leaves out the starting control.
        const int j = first + ((i - first) + (forward ? k : m - k)) % m;
        WindowObject* c = d->children[std::size_t(j)];
        if (!canTakeFocus(c)) continue;
        moveFocus(c);
        if (isRadioButton(c) && live(c)) {
            // Checked before the notification, so that the BN_CLICKED handler already finds the
            // new state.
            if ((c->style & 0x0F) == BS_AUTORADIOBUTTON) checkInGroup(c);
            notifyParent(c, BN_CLICKED);
        }
        return;
    }
}

void sendCommand(WindowObject* d, int id) {
    WindowObject* control = dialogItem(d, id);
    // A disabled or hidden button with this id blocks the key as well; a dialog without such a
    // control still gets the command, with 0 as handle bits.
    if (control != nullptr && !isUsable(control)) return;
    callProc(d, WM_COMMAND, WPARAM(id), MAKELPARAM(handleBits(control), BN_CLICKED));
}

void pressDefault(WindowObject* d, WindowObject* target) {
    if (target != nullptr && target != d && isPushButton(target) && isUsable(target)) {
        clickButton(target);
        return;
    }
    for (WindowObject* c : d->children) {
        if (!isDefPushButton(c)) continue;
        if (isUsable(c)) clickButton(c);
        // The first default button settles the matter even when it is unusable: Enter then does
        // nothing and IDOK is not sent.
        return;
    }
    sendCommand(d, IDOK);
}

// True when the dialog manager used the key itself.
bool dialogKey(WindowObject* d, WindowObject* target, MSG& msg) {
    if (msg.message != WM_KEYDOWN) return false;
    const LRESULT code = callProc(target, WM_GETDLGCODE, msg.wParam, LPARAM(&msg));
    // Comes before the switch so that a control can claim even Enter or Esc, as a notifying list
    // box does for Enter while a line is selected.
    if (code & DLGC_WANTALLKEYS) return false;
    switch (msg.wParam) {
    case VK_TAB:
        if (code & DLGC_WANTTAB) return false;
        moveTab(d, target, !keyShift(msg.lParam));
        return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
        if (code & DLGC_WANTARROWS) return false;
        moveInGroup(d, target, msg.wParam == VK_RIGHT || msg.wParam == VK_DOWN);
        return true;
    case VK_RETURN: pressDefault(d, target); return true;
    case VK_ESCAPE: sendCommand(d, IDCANCEL); return true;
    default: return false;
    }
}

LRESULT dialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowObject* d = live(hwnd);
    if (d == nullptr) return 0;
    DLGPROC proc = d->dialog != nullptr ? d->dialog->proc : nullptr;
    if (proc != nullptr) {
        const BOOL handled = proc(hwnd, message, wParam, lParam);
        // A FALSE has to reach startDialog, where it means that the handler has placed the focus.
        // Passing it on to defDialogProc would turn it into TRUE.
        if (message == WM_INITDIALOG) return handled;
        if (handled) return handled;
        if (live(hwnd) == nullptr) return 0;
    }
    return defDialogProc(hwnd, message, wParam, lParam);
}

const ClassRecord& classFor(ControlClass kind) {
    switch (kind) {
    case ControlClass::Static: return staticClass();
    case ControlClass::Edit: return editClass();
    case ControlClass::Button: return buttonClass();
    case ControlClass::ListBox: return listBoxClass();
    case ControlClass::ComboBox: return comboBoxClass();
    }
    return staticClass();
}

}  // namespace

const ClassRecord& dialogClass() {
    static const ClassRecord record{"#32770", dialogWindowProc, nullptr, Kind::Dialog};
    return record;
}

LRESULT defDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowObject* d = live(hwnd);
    if (d == nullptr) return 0;
    switch (message) {
    case WM_INITDIALOG: return TRUE;
    // Closing becomes an ordinary cancel command, and the dialog procedure decides what happens;
    // nothing is destroyed here. Being posted, it arrives after the current message.
    case WM_CLOSE: postMessage(d, WM_COMMAND, IDCANCEL, 0); return 0;
    case WM_COMMAND:
    case WM_GETDLGCODE:
    case WM_SETFOCUS: return 0;
    default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

WindowObject* dialogOf(WindowObject* w) {
    WindowObject* top = topLevelOf(w);
    return top != nullptr && top->dialog != nullptr ? top : nullptr;
}

// The second pass accepts controls without WS_TABSTOP, so a dialog that has none still gets a
// focused control. The result is null if nothing can take the focus.
WindowObject* firstTabStop(WindowObject* dialog) {
    if (dialog == nullptr) return nullptr;
    for (WindowObject* c : dialog->children)
        if ((c->style & WS_TABSTOP) && canTakeFocus(c)) return c;
    for (WindowObject* c : dialog->children)
        if (canTakeFocus(c)) return c;
    return nullptr;
}

void checkInGroup(WindowObject* radio) {
    WindowObject* d = radio->parent;
    if (d == nullptr) return;
    const int i = indexIn(d, radio);
    int first = 0, last = 0;
    groupBounds(d, i, first, last);
    for (int j = first; j < last; ++j) {
        WindowObject* c = d->children[std::size_t(j)];
        // Only automatic radio buttons of the group are cleared; other controls and plain radio
        // buttons keep their state.
        if (c == radio)
            callProc(c, BM_SETCHECK, 1, 0);
        else if (isRadioButton(c) && (c->style & 0x0F) == BS_AUTORADIOBUTTON)
            callProc(c, BM_SETCHECK, 0, 0);
    }
}

WindowObject* newDialogWindow(std::string_view caption, DWORD style, const CellRect& window,
                              const WindowChrome& chrome, WindowObject* owner, DLGPROC proc, bool modal,
                              std::string_view name) {
    WindowObject* d = createWindowObject(dialogClass(), caption, style & ~WS_CHILD, window, nullptr, owner, 0);
    d->chrome = chrome;
    const int side = chrome.sideColumns();
    // A 40 by 12 window with side 1, two top rows and one bottom row gets the client area {1, 2,
    // 38, 9}. Windows smaller than their frame get size 0, not a negative one.
    d->client = {side, chrome.topRows(), std::max(0, window.w - 2 * side),
                 std::max(0, window.h - chrome.topRows() - chrome.bottomRows())};
    d->dialog = std::make_unique<DialogState>();
    d->dialog->proc = proc;
    d->dialog->templateName = std::string(name);
    d->dialog->modal = modal;
    return d;
}

WindowObject* addControl(WindowObject* dialog, ControlClass kind, int id, std::string_view text, DWORD style,
                         const CellRect& rect, int listRows) {
    auto& s = state();
    WindowObject* c = createWindowObject(classFor(kind), text, style | WS_CHILD, rect, dialog, nullptr, id);
    // WM_CREATE is sent without parameters, so the row count travels through the shared state and
    // is reset right afterwards, lest the next control pick it up.
    s.pendingListRows = listRows;
    const LRESULT r = callProc(c, WM_CREATE, 0, 0);
    s.pendingListRows = 0;
    // A control can refuse creation with -1 or be destroyed during WM_CREATE; either way the
    // caller gets null and no live control remains.
    if (r == -1 || live(c) == nullptr) {
        if (live(c) != nullptr) DestroyWindow(c);
        return nullptr;
    }
    return c;
}

bool startDialog(WindowObject* d, LPARAM initParam) {
    auto& s = state();
    // d->destroyed is read after handlers that may destroy the dialog, so the object has to
    // outlive them.
    Hold hold(d);
    if (d->dialog->modal) s.modal.push_back(d);
    if (d->visible) bringToFront(d);
    WindowObject* first = firstTabStop(d);
    if (d->lastFocus == nullptr) d->lastFocus = first;
    const LRESULT initResult = callProc(d, WM_INITDIALOG, WPARAM(first), initParam);
    if (d->destroyed) return false;
    if (d->visible && inputWindow() == d) {
        WindowObject* f = s.focus;
        const bool inside = f != nullptr && (f == d || isDescendant(d, f));
        if (initResult != 0) {
            // Looked up again because WM_INITDIALOG may have disabled, hidden or added controls
            // since first was found.
            WindowObject* target = firstTabStop(d);
            moveFocus(target != nullptr ? target : d);
        } else if (!inside) {
            // The handler returned FALSE but left the focus outside the dialog, so the dialog is
            // activated in the usual way.
            activateWindow(d);
        }
    }
    return !d->destroyed;
}

WindowObject* createDialogFrom(const DialogTemplate& t, std::string_view name, WindowObject* owner, DLGPROC proc,
                               bool modal, LPARAM initParam) {
    WindowObject* ownerTop = topLevelOf(owner);
    CellRect origin{};
    if (ownerTop != nullptr) origin = clientScreenRect(ownerTop);
    const DialogLayout layout = layoutDialog(t, origin.x, origin.y);
    const MenuTemplate* menu = nullptr;
    if (t.menu != nullptr) {
        menu = findMenuTemplate(t.menu);
        // Looked up before any window exists, so a missing menu leaves nothing to undo.
        if (menu == nullptr) return nullptr;
    }
    // A modal dialog is shown whatever its template says, since its owner is disabled while it
    // runs.
    const DWORD style = t.style | (modal ? WS_VISIBLE : 0);
    WindowChrome chrome;
    chrome.framed = layout.framed;
    chrome.caption = layout.caption;
    chrome.menuBar = layout.menuBar;
    WindowObject* d = newDialogWindow(t.caption != nullptr ? t.caption : "", style, layout.window, chrome, ownerTop,
                                      proc, modal, name);
    if (menu != nullptr) d->menu = buildMenu(*menu);
    for (int i = 0; i < t.controlCount; ++i) {
        const ControlTemplate& c = t.controls[i];
        // Template order becomes child order, on which Tab and group movement depend;
        // layout.controls uses the same index.
        if (addControl(d, c.kind, c.id, c.text != nullptr ? c.text : "", c.style, layout.controls[std::size_t(i)],
                       comboListRows(c.h)) == nullptr) {
            DestroyWindow(d);   // undo what was created
            return nullptr;
        }
    }
    if (!startDialog(d, initParam)) return nullptr;
    return d;
}

int runModalLoop(WindowObject* d, bool (*preview)(WindowObject*, const MSG&)) {
    auto& s = state();
    Hold hold(d);
    // EndDialog may already have been called in WM_INITDIALOG; the loop is then skipped and its
    // result returned at once.
    while (!d->destroyed && !d->dialog->ended) {
        MSG msg;
        if (!GetMessage(&msg, nullptr, 0, 0)) {
            // This loop has consumed the quit message, so it is posted again with the same exit
            // code to end the enclosing loop too.
            if (!s.abandoned) PostQuitMessage(int(msg.wParam));   // for the loop outside
            return -1;
        }
        if (preview != nullptr && preview(d, msg)) continue;
        if (!IsDialogMessage(d, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    // A dialog destroyed without EndDialog yields -1, while a result set before the destruction
    // still counts.
    return d->dialog->ended ? d->dialog->result : -1;
}

ModalOwner::ModalOwner(HWND owner) {
    owner_ = topLevelOf(live(owner));
    // Remembers whether this object did the disabling. With nested dialogs an owner that was
    // already disabled stays so after the inner one closes.
    disabled_ = owner_ != nullptr && owner_->enabled;
    if (disabled_) EnableWindow(owner_, FALSE);
}

void ModalOwner::restore() {
    if (disabled_ && live(owner_) != nullptr) EnableWindow(owner_, TRUE);
    // Makes a second call harmless: it cannot enable an owner that someone else has disabled
    // since.
    disabled_ = false;
}

int finishModalDialog(WindowObject* d, ModalOwner& owner, bool (*preview)(WindowObject*, const MSG&)) {
    auto& s = state();
    Hold hold(d);
    const int result = runModalLoop(d, preview);
    s.modal.erase(std::remove(s.modal.begin(), s.modal.end(), d), s.modal.end());
    // The owner is enabled before the dialog is destroyed, because a disabled window could not
    // take over the activation.
    owner.restore();
    if (live(d) != nullptr) DestroyWindow(d);
    return result;
}

}  // namespace ui

using namespace ui;

HWND CreateDialog(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc) {
    return CreateDialogParam(instance, templateName, owner, proc, 0);
}

HWND CreateDialogParam(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM initParam) {
    const DialogTemplate* t = findDialogTemplate(templateName);
    if (t == nullptr) return nullptr;
    return createDialogFrom(*t, templateName, live(owner), proc, false, initParam);
}

int DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc) {
    return DialogBoxParam(instance, templateName, owner, proc, 0);
}

int DialogBoxParam(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM initParam) {
    const DialogTemplate* t = findDialogTemplate(templateName);
    if (t == nullptr) return -1;
    // The owner is disabled before the dialog is created, so it takes no input during
    // WM_INITDIALOG either.
    ModalOwner modalOwner(owner);
    WindowObject* d = createDialogFrom(*t, templateName, modalOwner.window(), proc, true, initParam);
    if (d == nullptr) return -1;
    return finishModalDialog(d, modalOwner);
}

BOOL EndDialog(HWND dialog, int result) {
    WindowObject* d = live(dialog);
    if (d == nullptr || d->dialog == nullptr) return FALSE;
    // Only marks the end. A modal dialog keeps its window until its loop returns and
    // finishModalDialog destroys it; a modeless one is just hidden, and destroying it is left to
    // the program.
    d->dialog->ended = true;
    d->dialog->result = result;
    if (d->dialog->modal)
        postMessage(d, WM_NULL, 0, 0);   // wakes the modal loop
    else
        ShowWindow(d, SW_HIDE);
    return TRUE;
}

BOOL PostCloseCommandOnSysClose(HWND dialog, WPARAM wParam, int closeCommand) {
    // The low four bits of a system command are reserved for the system and must be masked off:
    // 0xF063 still counts as SC_CLOSE, 0xF060.
    if ((wParam & 0xFFF0) != SC_CLOSE) return FALSE;
    PostMessage(dialog, WM_COMMAND, WPARAM(closeCommand), 0);
    return TRUE;
}

BOOL IsDialogMessage(HWND dialog, MSG* msg) {
    WindowObject* d = live(dialog);
    if (d == nullptr || msg == nullptr) return FALSE;
    WindowObject* target = live(msg->hwnd);
    // Messages for windows outside the dialog are refused, and the caller has to dispatch them
    // itself. After TRUE it must not, as the message has been used or dispatched here.
    if (target == nullptr || (target != d && !isDescendant(d, target))) return FALSE;
    Hold hold(d);
    if (!dialogKey(d, target, *msg)) {
        TranslateMessage(msg);
        DispatchMessage(msg);
    }
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) { return dialogItem(dialog, id); }

int GetDlgCtrlID(HWND control) {
    WindowObject* c = live(control);
    return c != nullptr ? c->id : 0;
}

void SetDlgItemText(HWND dialog, int id, LPCSTR text) {
    if (WindowObject* c = dialogItem(dialog, id)) SetWindowText(c, text);
}

int GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size) {
    // Emptied first, so a missing control leaves an empty string in the buffer.
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    WindowObject* c = dialogItem(dialog, id);
    if (c == nullptr) return 0;
    return GetWindowText(c, buffer, size);
}

void SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The longest result, -2147483648, takes 12 bytes with its NUL.
    char text[16];
    if (isSigned)
        std::snprintf(text, sizeof text, "%d", int(value));
    else
        std::snprintf(text, sizeof text, "%u", value);
    SetDlgItemText(dialog, id, text);
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    WindowObject* c = dialogItem(dialog, id);
    return c != nullptr ? UINT(callProc(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    WindowObject* c = dialogItem(dialog, id);
    if (c == nullptr) return FALSE;
    callProc(c, BM_SETCHECK, check, 0);
    return TRUE;
}

// Works by the inclusive id range and ignores WS_GROUP. A checkId outside the range leaves every
// button in it unchecked.
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    WindowObject* d = live(dialog);
    if (d == nullptr) return FALSE;
    for (WindowObject* c : d->children)
        if (c->id >= firstId && c->id <= lastId && c->kind == Kind::Button)
            callProc(c, BM_SETCHECK, c->id == checkId ? 1 : 0, 0);
    return TRUE;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    return callProc(dialogItem(dialog, id), message, wParam, lParam);
}
