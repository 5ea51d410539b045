// MessageBox on the screen: a modal box in the middle of the screen, owned
// by the given window (disabled while the box is open).
//
// The caption (NULL shows "Error", or what SetMessageBoxCaption set), the
// text word-wrapped at 60 columns with its line breaks kept, the icon as a
// marker before it: "(X)" stop, "(?)" question, "(!)" exclamation, "(i)"
// information. Buttons "OK" or "Ja" / "Nein" (and "Abbrechen" for the types
// with cancel), the first one the default. Keys: Enter the focused button, J or Y yes, N no, Esc the
// cancel answer: IDNO for a question, IDOK for a plain box, IDCANCEL where
// there is a cancel button.
#include <algorithm>
#include <string>
#include <vector>

#include "text/cp437.h"
#include "ui/window_system.h"

namespace ui {
namespace {

constexpr int kTextWidth = 60;
constexpr int kButtonGap = 2;

struct Answer {
    const char* label;
    int id;
};

std::vector<Answer> answersFor(UINT type) {
    switch (type & 0x0F) {
    case MB_OKCANCEL: return {{"OK", IDOK}, {"Abbrechen", IDCANCEL}};
    case MB_YESNOCANCEL: return {{"Ja", IDYES}, {"Nein", IDNO}, {"Abbrechen", IDCANCEL}};
    case MB_YESNO: return {{"Ja", IDYES}, {"Nein", IDNO}};
    default: return {{"OK", IDOK}};
    }
}

bool isQuestion(UINT type) { return (type & 0x0F) == MB_YESNO || (type & 0x0F) == MB_YESNOCANCEL; }

int cancelAnswer(UINT type) {
    switch (type & 0x0F) {
    case MB_YESNO: return IDNO;
    case MB_OKCANCEL:
    case MB_YESNOCANCEL: return IDCANCEL;
    default: return IDOK;
    }
}

const char* markerFor(UINT type) {
    switch (type & 0xF0) {
    case MB_ICONHAND: return "(X)";
    case MB_ICONQUESTION: return "(?)";
    case MB_ICONEXCLAMATION: return "(!)";
    case MB_ICONASTERISK: return "(i)";
    default: return nullptr;
    }
}

BOOL messageBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
    WindowObject* d = live(hwnd);
    if (d == nullptr) return FALSE;
    const UINT type = d->dialog->messageBoxType;
    switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND: {
        const int id = int(LOWORD(DWORD(wParam)));
        if (id == IDCANCEL)
            EndDialog(hwnd, cancelAnswer(type));
        else if (id == IDOK || id == IDYES || id == IDNO)
            EndDialog(hwnd, id);
        return TRUE;
    }
    default: return FALSE;
    }
}

bool answerKeys(WindowObject* d, const MSG& msg) {
    if (msg.message != WM_CHAR && msg.message != WM_SYSCHAR) return false;
    if (!isQuestion(d->dialog->messageBoxType)) return false;
    const auto c = static_cast<unsigned char>(msg.wParam);
    if (c == 'j' || c == 'J' || c == 'y' || c == 'Y') {
        EndDialog(d, IDYES);
        return true;
    }
    if (c == 'n' || c == 'N') {
        EndDialog(d, IDNO);
        return true;
    }
    return false;
}

}  // namespace

}  // namespace ui

using namespace ui;

void SetMessageBoxCaption(LPCSTR caption) { state().messageCaption = caption != nullptr ? caption : "Error"; }

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    if (!IsWindowSystemRunning()) return fallbackMessageBox(text, caption, type);
    const std::string title = caption != nullptr ? caption : state().messageCaption;
    const std::string body = text != nullptr ? text : "";
    std::vector<std::string_view> lines = wrapText(body, kTextWidth);
    const int maxLines = kScreenHeight - 6;
    if (int(lines.size()) > maxLines) lines.resize(std::size_t(maxLines));
    const char* marker = markerFor(type);
    const int markerCells = marker != nullptr ? 4 : 0;
    int textWidth = 0;
    for (std::string_view l : lines) textWidth = std::max(textWidth, int(l.size()));

    const std::vector<Answer> answers = answersFor(type);
    std::vector<int> widths;
    int buttonsWidth = 0;
    for (const Answer& a : answers) {
        widths.push_back(std::max(8, int(std::char_traits<char>::length(a.label)) + 4));
        buttonsWidth += widths.back();
    }
    buttonsWidth += kButtonGap * (int(answers.size()) - 1);

    const int clientW = std::min(kScreenWidth - 2,
                                 std::max({markerCells + textWidth, buttonsWidth, int(title.size()) + 6}) + 4);
    const int clientH = int(lines.size()) + 4;
    const int w = clientW + 2, h = clientH + 2;
    const CellRect window{(kScreenWidth - w) / 2, (kScreenHeight - h) / 2, w, h};
    WindowChrome chrome;
    chrome.framed = true;
    chrome.caption = true;

    ModalOwner modalOwner(owner);
    WindowObject* d = newDialogWindow(title, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, window, chrome,
                                      modalOwner.window(), messageBoxProc, true, "MessageBox");
    d->dialog->messageBox = true;
    d->dialog->messageBoxType = type;
    bool built = true;
    if (marker != nullptr)
        built = addControl(d, ControlClass::Static, -1, marker, SS_LEFT | WS_VISIBLE, {2, 1, 3, 1}) != nullptr;
    for (std::size_t i = 0; i < lines.size() && built; ++i)
        built = addControl(d, ControlClass::Static, -1, lines[i], SS_LEFT | WS_VISIBLE,
                           {2 + markerCells, 1 + int(i), clientW - 4 - markerCells, 1}) != nullptr;
    int x = (clientW - buttonsWidth) / 2;
    for (std::size_t i = 0; i < answers.size() && built; ++i) {
        const DWORD style = WS_VISIBLE | WS_TABSTOP | (i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        built = addControl(d, ControlClass::Button, answers[i].id, answers[i].label, style,
                           {x, clientH - 2, widths[i], 1}) != nullptr;
        x += widths[i] + kButtonGap;
    }
    if (!built) {
        DestroyWindow(d);
        return 0;
    }
    if (!startDialog(d, 0)) return 0;
    const int result = finishModalDialog(d, modalOwner, answerKeys);
    return result < 0 ? 0 : result;
}
