// Buttons: push buttons (the default one drawn in white, the focused one on
// cyan, a highlighted one (BM_SETSTATE) on yellow with its text in
// brackets), check boxes "[X] text" and radio buttons "(•) text".
// Space, Enter (through the dialog manager) and a click send BN_CLICKED.
// BS_AUTOCHECKBOX toggles itself, BS_AUTORADIOBUTTON checks itself and
// unchecks the automatic radio buttons of its group; BS_CHECKBOX and
// BS_RADIOBUTTON are checked only by the program.
#include "ui/window_system.h"

namespace ui {
namespace {

struct ButtonState : ControlState {
    int check = 0;          // 0 unchecked, 1 checked
    bool pressed = false;   // the mouse went down on it
    bool highlighted = false;   // BM_SETSTATE: stays until the program clears it
};

constexpr LRESULT kHighlightState = 0x0004;

ButtonState& buttonState(WindowObject* w) { return *static_cast<ButtonState*>(w->control.get()); }

DWORD buttonType(const WindowObject* w) { return w->style & 0x0F; }

bool hasMark(const WindowObject* w) {
    const DWORD t = buttonType(w);
    return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON;
}

// The push button that Enter would press: the focused one, else the
// dialog's default push button when the focus is not on a push button.
bool drawnAsDefault(WindowObject* w) {
    WindowObject* focus = state().focus;
    const bool focusOnPush = focus != nullptr && focus->parent == w->parent && isPushButton(focus);
    if (focusOnPush) return focus == w;
    return buttonType(w) == BS_DEFPUSHBUTTON;
}

void paintButton(HWND hwnd, Painter& p) {
    WindowObject* w = hwnd;
    const bool focused = state().focus == w;
    const bool usable = isUsable(w);
    const int width = w->rect.w;
    if (hasMark(w)) {
        const std::uint8_t bg = focused ? colour::Cyan : colour::LightGrey;
        const std::uint8_t fg = usable ? colour::Black : colour::DarkGrey;
        p.fill({0, 0, width, w->rect.h}, ' ', fg, bg);
        const bool radio = isRadioButton(w);
        const bool on = w->control != nullptr && buttonState(w).check != 0;
        p.put(0, 0, radio ? '(' : '[', fg, bg);
        p.put(1, 0, on ? (radio ? 0x07 : 'X') : ' ', fg, bg);
        p.put(2, 0, radio ? ')' : ']', fg, bg);
        p.text(kMarkCells, 0, w->text, fg, bg, width - kMarkCells);
        return;
    }
    const bool highlighted = w->control != nullptr && buttonState(w).highlighted;
    std::uint8_t bg = colour::Green, fg = colour::Black;
    if (!usable) {
        fg = colour::DarkGrey;
    } else if (focused) {
        bg = colour::Cyan;
    } else if (highlighted) {
        bg = colour::Yellow;
    } else if (drawnAsDefault(w)) {
        fg = colour::White;
    }
    p.fill({0, 0, width, w->rect.h}, ' ', fg, bg);
    const int n = std::min(int(w->text.size()), width);
    const int at = (width - n) / 2;
    p.text(at, 0, w->text, fg, bg, n);
    // The brackets show it without colour too, focused or not.
    if (highlighted && at >= 1 && at + n < width) {
        p.put(at - 1, 0, '[', fg, bg);
        p.put(at + n, 0, ']', fg, bg);
    }
}

LRESULT buttonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowObject* w = live(hwnd);
    if (w == nullptr) return 0;
    switch (message) {
    case WM_CREATE: w->control = std::make_unique<ButtonState>(); return 0;
    case WM_GETDLGCODE: {
        if (isRadioButton(w)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (isPushButton(w)) return DLGC_BUTTON | (buttonType(w) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
        return DLGC_BUTTON;
    }
    case WM_CHAR:
        if (wParam == ' ') clickButton(w);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (canTakeFocus(w)) SetFocus(w);
        if (live(w)) buttonState(w).pressed = true;
        return 0;
    case WM_LBUTTONUP: {
        ButtonState& st = buttonState(w);
        const bool wasPressed = st.pressed;
        st.pressed = false;
        const int x = std::int16_t(LOWORD(DWORD(lParam))), y = std::int16_t(HIWORD(DWORD(lParam)));
        if (wasPressed && x >= 0 && y >= 0 && x < w->rect.w && y < w->rect.h) clickButton(w);
        return 0;
    }
    case BM_GETSTATE: return (buttonState(w).check != 0 ? 1 : 0) | (buttonState(w).highlighted ? kHighlightState : 0);
    case BM_SETSTATE:
        if (isPushButton(w)) buttonState(w).highlighted = wParam != 0;
        return 0;
    case BM_GETCHECK: return buttonState(w).check;
    case BM_SETCHECK:
        if (hasMark(w)) buttonState(w).check = wParam != 0 ? 1 : 0;
        return 0;
    default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace

const ClassRecord& buttonClass() {
    static const ClassRecord record{"button", buttonProc, paintButton, Kind::Button};
    return record;
}

bool isPushButton(const WindowObject* w) {
    return w != nullptr && w->kind == Kind::Button && (buttonType(w) == BS_PUSHBUTTON || buttonType(w) == BS_DEFPUSHBUTTON);
}

bool isDefPushButton(const WindowObject* w) {
    return w != nullptr && w->kind == Kind::Button && buttonType(w) == BS_DEFPUSHBUTTON;
}

bool isRadioButton(const WindowObject* w) {
    return w != nullptr && w->kind == Kind::Button &&
           (buttonType(w) == BS_RADIOBUTTON || buttonType(w) == BS_AUTORADIOBUTTON);
}

void clickButton(WindowObject* b) {
    if (b == nullptr || !isUsable(b)) return;
    switch (buttonType(b)) {
    case BS_AUTOCHECKBOX: buttonState(b).check = buttonState(b).check != 0 ? 0 : 1; break;
    case BS_AUTORADIOBUTTON: checkInGroup(b); break;
    default: break;
    }
    notifyParent(b, BN_CLICKED);
}

}  // namespace ui
