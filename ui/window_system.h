// Inside the window system: the objects behind the handles and the state
// that the parts (queue, windows, dialogs, controls, menus, drawing) share.
// Not for the program; its interface is ui/windows.h.
//
// Invariants
// 1. Every window lives in state().windows until it is destroyed and no call
//    of its procedure is running (busy == 0); a destroyed window is out of
//    the tree at once, so live() refuses its handle from then on.
// 2. Children keep template (creation) order, which is the Tab order and
//    the drawing order. Top-level windows keep their z-order in zOrder,
//    bottom first.
// 3. The focus window, when there is one, is a live, visible, enabled
//    window inside the input window (inputWindow()), or that window itself.
// 4. The screen is drawn afresh from the window tree before every wait for
//    input (nextInput) and on UpdateWindow; nothing paints outside
//    renderScreen().
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/backend.h"
#include "ui/layout.h"
#include "ui/memory_backend.h"
#include "ui/windows.h"

namespace ui {

// ---- colours (xterm indices, DOS order as ANSI gives it) ---------------------
namespace colour {
inline constexpr std::uint8_t Black = 0, Red = 1, Green = 2, Brown = 3, Blue = 4, Magenta = 5, Cyan = 6,
                              LightGrey = 7, DarkGrey = 8, BrightRed = 9, BrightGreen = 10, Yellow = 11,
                              BrightBlue = 12, BrightMagenta = 13, BrightCyan = 14, White = 15;
}

// Drawing into the screen, in a window's own cells, clipped.
class Painter {
public:
    Painter(CellGrid& grid, int originX, int originY, CellRect clip)
        : grid_(grid), ox_(originX), oy_(originY), clip_(clip) {}
    void put(int x, int y, unsigned char ch, std::uint8_t fg, std::uint8_t bg);
    // Text from (x, y), at most maxWidth cells (all when < 0).
    void text(int x, int y, std::string_view s, std::uint8_t fg, std::uint8_t bg, int maxWidth = -1);
    void fill(const CellRect& r, unsigned char ch, std::uint8_t fg, std::uint8_t bg);
    void box(const CellRect& r, std::uint8_t fg, std::uint8_t bg);
    // The cell at (x, y) as drawn so far; a blank when outside.
    Cell at(int x, int y) const;
    int originX() const { return ox_; }
    int originY() const { return oy_; }
    const CellRect& clip() const { return clip_; }

private:
    CellGrid& grid_;
    int ox_, oy_;
    CellRect clip_;   // screen cells
};

using PaintFn = void (*)(HWND, Painter&);

enum class Kind : std::uint8_t { Window, Dialog, Static, Edit, Button, ListBox, ComboBox };

struct ClassRecord {
    std::string name;
    WNDPROC proc = nullptr;
    PaintFn paint = nullptr;   // nullptr: only the background
    Kind kind = Kind::Window;
};

// Built-in classes, one per control file.
const ClassRecord& staticClass();
const ClassRecord& editClass();
const ClassRecord& buttonClass();
const ClassRecord& listBoxClass();
const ClassRecord& comboBoxClass();
const ClassRecord& dialogClass();
const ClassRecord* findClass(const char* name);

// Per-control data; each control file derives its own.
struct ControlState {
    virtual ~ControlState() = default;
};

struct DialogState {
    DLGPROC proc = nullptr;
    std::string templateName;   // for messages about the dialog
    bool modal = false;
    bool ended = false;
    int result = 0;
    bool messageBox = false;
    UINT messageBoxType = 0;
    void* context = nullptr;    // what the window system's own dialogs keep
    LONG_PTR user = 0;          // DWLP_USER: what the program's procedure keeps
};

// Pixels drawn through a device context, two per cell row; -1 = not drawn.
struct PixelLayer {
    int width = 0;
    int height = 0;
    std::vector<std::int16_t> pixels;
    // TextOut's characters, one per cell (width x height / 2); 0 for none.
    // A character covers the two pixels of its cell.
    std::vector<unsigned char> text;
    bool empty() const { return pixels.empty(); }
    void clear() {
        pixels.clear();
        text.clear();
    }
    void ensure(int w, int h);
    void set(int x, int y, std::int16_t colour);
    void setText(int cellX, int cellY, unsigned char c);
    unsigned char textAt(int cellX, int cellY) const;
};

}  // namespace ui

struct MenuObject {
    struct Item {
        std::string text;   // with the '~' mark; empty for a separator
        int id = 0;
        UINT flags = 0;     // MF_POPUP, MF_CHECKED, MF_GRAYED, MF_DISABLED, MF_SEPARATOR
        std::unique_ptr<MenuObject> popup;
    };
    std::vector<Item> items;
};

struct WindowObject {
    const ui::ClassRecord* cls = nullptr;
    ui::Kind kind = ui::Kind::Window;
    WNDPROC proc = nullptr;
    std::string text;
    DWORD style = 0;
    int id = 0;
    WindowObject* parent = nullptr;   // children: the parent window
    WindowObject* owner = nullptr;    // top-level windows: the owner (may be null)
    std::vector<WindowObject*> children;
    ui::CellRect rect;     // children: in the parent's client cells; top-level: screen cells
    ui::CellRect client;   // the client area, relative to rect's corner
    ui::WindowChrome chrome;
    bool enabled = true;
    bool visible = false;
    bool destroyed = false;
    int busy = 0;          // calls of the procedure now running
    std::unique_ptr<MenuObject> menu;
    std::unique_ptr<ui::DialogState> dialog;
    std::unique_ptr<ui::ControlState> control;
    WindowObject* lastFocus = nullptr;   // top-level: its control that had the focus last
    ui::PixelLayer pixels;               // what device contexts drew into the client area
};

namespace ui {

// Modifier bits in lParam of WM_KEYDOWN and WM_SYSKEYDOWN.
inline constexpr LPARAM kKeyShift = 0x00010000;
inline constexpr LPARAM kKeyCtrl = 0x00020000;
inline constexpr LPARAM kKeyAlt = 0x20000000;
inline bool keyShift(LPARAM lp) { return (lp & kKeyShift) != 0; }
inline bool keyCtrl(LPARAM lp) { return (lp & kKeyCtrl) != 0; }

// Messages of our own between the window system and its controls.
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;        // wParam: +1 up, -1 down
inline constexpr UINT kMsgDropDownClick = 0x7F01;    // combo: wParam = line of its open list
inline constexpr UINT kMsgCloseDropDown = 0x7F02;    // combo: close the list, keep the text


struct MenuTracking {
    WindowObject* window = nullptr;   // null: no menu open
    int bar = -1;                     // highlighted bar item
    bool open = false;                // its popup is shown
    int item = -1;                    // highlighted popup item
};

struct WindowSystemState {
    Backend* chosenBackend = nullptr;   // setBackend
    Backend* backend = nullptr;         // the started one
    bool running = false;
    std::string error;
    std::string messageCaption = "Error";   // of a MessageBox without a caption
    WORD options = 0xFFFF;
    std::vector<std::unique_ptr<ClassRecord>> classes;   // registered by the program
    std::vector<std::unique_ptr<WindowObject>> windows;
    std::vector<WindowObject*> zOrder;
    WindowObject* focus = nullptr;
    WindowObject* capture = nullptr;    // receives the mouse until the button is up
    WindowObject* dropDown = nullptr;   // combo box whose list is open
    std::deque<MSG> queue;
    std::vector<WindowObject*> modal;   // dialogs in modal loops, innermost last
    MenuTracking menu;
    bool abandoned = false;             // input ran dry and the handler returned
    DryInputHandler dryHandler = nullptr;
    void (*idleHandler)() = nullptr;    // SetIdleHandler
    bool idle = false;                  // the idle handler runs
    int pendingListRows = 0;            // drop-down rows for the combo box being created
    CellGrid screen;                    // 80 x 25, what the windows look like
    CellGrid display;                   // the backend's size, screen centred on it
    int cursorX = -1;                   // screen cells, -1: hidden
    int cursorY = -1;
    DWORD ticks = 0;
    LPARAM heldKeys = 0;                // kKeyShift, kKeyCtrl, kKeyAlt of the last key read
};
WindowSystemState& state();

// ---- windows (window.cpp) ------------------------------------------------------
// Keeps a window's memory while it is in use, even if it is destroyed.
class Hold {
public:
    explicit Hold(WindowObject* w);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    WindowObject* w_;
};
WindowObject* live(HWND hwnd);
LRESULT callProc(WindowObject* w, UINT message, WPARAM wParam, LPARAM lParam);
WindowObject* createWindowObject(const ClassRecord& cls, std::string_view text, DWORD style, CellRect rect,
                                 WindowObject* parent, WindowObject* owner, int id);
WindowObject* topLevelOf(WindowObject* w);
bool isDescendant(const WindowObject* ancestor, const WindowObject* w);
bool isShown(const WindowObject* w);        // it and its ancestors visible
bool isUsable(const WindowObject* w);       // shown and it and its ancestors enabled
bool canTakeFocus(const WindowObject* w);
CellRect windowScreenRect(const WindowObject* w);
CellRect clientScreenRect(const WindowObject* w);
WindowObject* inputWindow();                // the top-level window that takes input now
void activateWindow(WindowObject* top);     // raise and give it its focus back
void bringToFront(WindowObject* top);
void moveFocus(WindowObject* w);            // like SetFocus, without the checks
void notifyParent(WindowObject* control, WORD code);
void dropMessagesFor(WindowObject* w);

// ---- dialogs (dialog.cpp) -------------------------------------------------------
LRESULT defDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
WindowObject* dialogOf(WindowObject* w);    // the dialog a control sits in
// Runs a modal loop for `dialog` until EndDialog; the result, or -1 when
// the input ran dry or WM_QUIT came.
int runModalLoop(WindowObject* dialog, bool (*preview)(WindowObject* dialog, const MSG& msg) = nullptr);
// Creates a dialog window with its controls from a template; null on failure.
// `name` is the name the program asked for, used in messages about it.
WindowObject* createDialogFrom(const DialogTemplate& t, std::string_view name, WindowObject* owner, DLGPROC proc,
                               bool modal, LPARAM initParam = 0);
// The steps of creating a dialog, for dialogs of the window system's own.
WindowObject* newDialogWindow(std::string_view caption, DWORD style, const CellRect& window,
                              const WindowChrome& chrome, WindowObject* owner, DLGPROC proc, bool modal,
                              std::string_view name);
WindowObject* addControl(WindowObject* dialog, ControlClass kind, int id, std::string_view text, DWORD style,
                         const CellRect& rect, int listRows = 6);
// Sends WM_INITDIALOG and places the focus; false when the dialog did not
// survive its set-up.
bool startDialog(WindowObject* dialog, LPARAM initParam);
// The owner of a modal dialog, disabled while the dialog runs.
class ModalOwner {
public:
    explicit ModalOwner(HWND owner);
    ~ModalOwner() { restore(); }
    ModalOwner(const ModalOwner&) = delete;
    ModalOwner& operator=(const ModalOwner&) = delete;
    WindowObject* window() const { return owner_; }
    void restore();

private:
    WindowObject* owner_ = nullptr;
    bool disabled_ = false;
};
// Runs the modal loop of a started dialog, gives its owner back and
// destroys it. The EndDialog result, or -1.
int finishModalDialog(WindowObject* dialog, ModalOwner& owner,
                      bool (*preview)(WindowObject* dialog, const MSG& msg) = nullptr);
WindowObject* firstTabStop(WindowObject* dialog);
// Checks `radio` and unchecks the automatic radio buttons of its group.
void checkInGroup(WindowObject* radio);

// ---- queue and input (queue.cpp) -----------------------------------------------
// What a wait does when the backend has no more input: Fail runs the
// dry-input handler (a test's script ran out while something waited);
// End only reports it (the caller takes the script to its end on purpose).
enum class DryInput : std::uint8_t { Fail, End };
// The event pump, the one place input is read: runs the idle handler, draws
// the screen, takes the backend's next event and counts a tick. false when
// the input has ended; once the dry-input handler has run, every later call
// is false at once.
// The modal loop, GetMessage and the menu loop all read through it.
bool nextInput(InputEvent& event, DryInput dry = DryInput::Fail);
// nextInput, then the event into the queue (or to the open drop-down list).
bool waitForInput();
void handleInputEvent(const InputEvent& event);
std::string waitingDescription();
void inputRanDry();
// Messages the window system posts or drops itself.
void postMessage(WindowObject* w, UINT message, WPARAM wParam, LPARAM lParam);

// ---- screen (screen.cpp) -----------------------------------------------------------
// Draws the window tree into the 80 x 25 screen and presents it, centred on
// the display. Called before every wait for input and by UpdateWindow.
void renderScreen();
// Darkens the cells beside (two columns) and below r, as windows cast it.
void paintShadow(CellGrid& g, const CellRect& r);
// The one mapping between display cells (what the backend reports and
// shows) and screen cells (what the windows use): the screen is centred on
// the display; cells off the screen map outside 0..79 x 0..24.
struct CellPoint {
    int x = 0;
    int y = 0;
};
CellPoint displayToScreen(int displayX, int displayY);
CellPoint screenToDisplay(int screenX, int screenY);
void paintChrome(WindowObject* top, Painter& p, bool active);
CellRect closeBoxRect(const WindowObject* top);   // screen cells; w = 0 when none
int menuBarRow(const WindowObject* top);          // screen row, -1 when none

// ---- menus (menu.cpp) -----------------------------------------------------------------
std::unique_ptr<MenuObject> buildMenu(const MenuTemplate& t);
void paintMenuBar(WindowObject* top, Painter& p);
void paintMenuPopup(CellGrid& screen);
int menuBarItemAt(const WindowObject* top, int screenX);
// Runs the menu's own loop; the chosen command is posted as WM_COMMAND.
void trackMenu(WindowObject* top, int bar, bool openPopup);
// The mnemonic letter of a "~" text, lower case; 0 when none.
unsigned char mnemonicOf(std::string_view text);
// Text without the '~' mark.
std::string plainMenuText(std::string_view text);

// ---- controls ---------------------------------------------------------------------------
// The drop-down list of an open combo box, drawn over everything.
void paintDropDown(CellGrid& screen);
CellRect dropDownScreenRect(WindowObject* combo);   // w = 0 when closed
// Cursor of a focused edit or combo box (screen cells); false when none.
bool caretPosition(WindowObject* w, int& x, int& y);
bool isPushButton(const WindowObject* w);
bool isRadioButton(const WindowObject* w);
bool isDefPushButton(const WindowObject* w);
void clickButton(WindowObject* button);   // as a click of the user
// Draws a window's pixel layer over its client area.
void paintPixels(WindowObject* w, CellGrid& screen);

// MessageBox while no screen runs: one line on standard error.
int fallbackMessageBox(LPCSTR text, LPCSTR caption, UINT type);

// Copies text into a caller's buffer of `size` bytes: at most size - 1
// characters and the NUL. Returns the characters copied.
int copyBounded(std::string_view text, char* buffer, int size);

}  // namespace ui
