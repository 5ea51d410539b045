// The window system: the Windows 3.x programming interface on a text terminal.
//
// Contract
// - Every operation has the name and the semantics of its Windows 3.x
//   namesake where the program relies on them; texts are CP437.
// - One thread, one message queue. GetMessage blocks until a message or an
//   input event arrives and returns 0 for WM_QUIT. DialogBox runs its own
//   modal loop with the owner disabled and returns EndDialog's value, or -1
//   when the template cannot be found. Every wait for input first runs the
//   program's idle handler (SetIdleHandler), then draws the screen.
// - WM_COMMAND: wParam is the control or menu id, HIWORD(lParam) the
//   notification code, LOWORD(lParam) the low bits of the control handle.
// - A missing window or control makes an operation do nothing and return 0.
// - Every text written into a caller's buffer is bounded by the size the
//   caller gives, NUL included.
// - While the window system is not started, MessageBox prints its text on
//   standard error (one line, the locale's character set) and returns IDOK,
//   or IDNO for a question.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- basic types -----------------------------------------------------------
using BOOL = int;
using UINT = unsigned int;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ATOM = WORD;
using LPSTR = char*;
using LPCSTR = const char*;

struct WindowObject;
struct MenuObject;
struct DeviceContext;
struct GdiObject;
struct IconObject;
struct ModuleObject;
struct GlobalBlock;
using HWND = WindowObject*;
using HMENU = MenuObject*;
using HDC = DeviceContext*;
using HGDIOBJ = GdiObject*;
using HBITMAP = GdiObject*;
using HBRUSH = GdiObject*;
using HICON = IconObject*;
using HCURSOR = IconObject*;
using HINSTANCE = ModuleObject*;
using HGLOBAL = GlobalBlock*;
using COLORREF = DWORD;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

constexpr WORD LOWORD(DWORD v) { return WORD(v & 0xFFFF); }
constexpr WORD HIWORD(DWORD v) { return WORD((v >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return LPARAM(DWORD(lo) | (DWORD(hi) << 16)); }
constexpr COLORREF RGB(int r, int g, int b) {
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
constexpr int GetRValue(COLORREF c) { return int(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return int((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return int((c >> 16) & 0xFF); }

struct POINT { int x; int y; };
struct RECT { int left; int top; int right; int bottom; };

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

// ---- messages --------------------------------------------------------------
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_USER = 0x0400;

constexpr WPARAM SC_CLOSE = 0xF060;

// WM_GETDLGCODE answers.
constexpr LRESULT DLGC_WANTARROWS = 0x0001;
constexpr LRESULT DLGC_WANTTAB = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;
constexpr LRESULT DLGC_HASSETSEL = 0x0008;
constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;
constexpr LRESULT DLGC_STATIC = 0x0100;
constexpr LRESULT DLGC_BUTTON = 0x2000;

// Virtual keys (wParam of WM_KEYDOWN).
constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_SHIFT = 0x10;
constexpr WPARAM VK_CONTROL = 0x11;
constexpr WPARAM VK_MENU = 0x12;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_PRIOR = 0x21;
constexpr WPARAM VK_NEXT = 0x22;
constexpr WPARAM VK_END = 0x23;
constexpr WPARAM VK_HOME = 0x24;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_INSERT = 0x2D;
constexpr WPARAM VK_DELETE = 0x2E;
constexpr WPARAM VK_F1 = 0x70;
constexpr WPARAM VK_F2 = 0x71;
constexpr WPARAM VK_F4 = 0x73;
constexpr WPARAM VK_F10 = 0x79;

// ---- window and control styles --------------------------------------------
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;

constexpr DWORD DS_ABSALIGN = 0x0001;   // position relative to the screen
constexpr DWORD DS_SYSMODAL = 0x0002;
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_MODALFRAME = 0x0080;

constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_CENTER = 0x0001;
constexpr DWORD ES_RIGHT = 0x0002;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_AUTOVSCROLL = 0x0040;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;

constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_RIGHT = 0x0002;
constexpr DWORD SS_BLACKFRAME = 0x0007;

constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_CHECKBOX = 0x0002;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr DWORD BS_RADIOBUTTON = 0x0004;
constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;

constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_USETABSTOPS = 0x0080;

constexpr DWORD CBS_SIMPLE = 0x0001;
constexpr DWORD CBS_DROPDOWN = 0x0002;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_AUTOHSCROLL = 0x0040;
constexpr DWORD CBS_SORT = 0x0100;

// ---- control messages and notifications -----------------------------------
constexpr UINT EM_LIMITTEXT = WM_USER + 21;
constexpr UINT LB_ADDSTRING = WM_USER + 1;
constexpr UINT LB_RESETCONTENT = WM_USER + 5;
constexpr UINT LB_SETCURSEL = WM_USER + 7;
constexpr UINT LB_GETCURSEL = WM_USER + 9;
constexpr UINT LB_GETTEXT = WM_USER + 10;
constexpr UINT LB_GETTEXTLEN = WM_USER + 11;
constexpr UINT LB_GETCOUNT = WM_USER + 12;
constexpr UINT LB_SETTABSTOPS = WM_USER + 19;
constexpr UINT CB_GETEDITSEL = WM_USER + 0;
constexpr UINT CB_LIMITTEXT = WM_USER + 1;
constexpr UINT CB_ADDSTRING = WM_USER + 3;
constexpr UINT CB_GETCOUNT = WM_USER + 6;
constexpr UINT CB_GETCURSEL = WM_USER + 7;
constexpr UINT CB_GETLBTEXT = WM_USER + 8;
constexpr UINT CB_GETLBTEXTLEN = WM_USER + 9;
constexpr UINT CB_RESETCONTENT = WM_USER + 11;
constexpr UINT CB_SETCURSEL = WM_USER + 14;
constexpr UINT CB_GETDROPPEDSTATE = WM_USER + 23;   // TRUE while the list is open
constexpr UINT BM_GETCHECK = WM_USER + 0;
constexpr UINT BM_SETCHECK = WM_USER + 1;
constexpr UINT BM_GETSTATE = WM_USER + 2;   // push buttons: 0x0004 while highlighted
constexpr UINT BM_SETSTATE = WM_USER + 3;   // wParam TRUE: highlight the push button

constexpr LRESULT LB_ERR = -1;
constexpr LRESULT CB_ERR = -1;

constexpr WORD BN_CLICKED = 0;
constexpr WORD EN_SETFOCUS = 0x0100;
constexpr WORD EN_KILLFOCUS = 0x0200;
constexpr WORD EN_CHANGE = 0x0300;
constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD LBN_DBLCLK = 2;
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_DBLCLK = 2;
constexpr WORD CBN_KILLFOCUS = 4;
constexpr WORD CBN_EDITCHANGE = 5;

// ---- menus -----------------------------------------------------------------
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;

// ---- message boxes ---------------------------------------------------------
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_ICONHAND = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONASTERISK = 0x0040;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

constexpr int WHITE_BRUSH = 0;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// ---- start-up (the window system's own, not Windows 3.x) -------------------
// Starts the screen; false when it cannot be set up (caller exits with 1).
// The reason is then in WindowSystemError().
BOOL InitWindowSystem();
// Ends the screen and restores the terminal. Safe to call twice.
void ExitWindowSystem();
const char* WindowSystemError();
BOOL IsWindowSystemRunning();
// What happens when the input ends for good while something waits for it
// (the terminal was closed, standard input reached its end). By default the
// window system names what was waiting and aborts, so that a test whose
// script ran out fails at once. After EndWhenInputEnds every wait gives up
// instead: GetMessage returns FALSE, DialogBox and MessageBox -1, and
// InputEnded() is TRUE, so that the program can end as its user would.
void EndWhenInputEnds();
BOOL InputEnded();

// The program's work for when it waits: the handler runs at every wait for
// input (GetMessage, each modal loop, the menu's loop; not TakeEscapeKey,
// which does not wait) before the screen is drawn, so that what the user
// then sees is done. It is not called again while it runs (a message box
// it shows waits for input itself). nullptr removes it; starting or ending
// the window system forgets it.
void SetIdleHandler(void (*handler)());

// For a long task between two steps: takes the input that is there already
// (without waiting) into the queue, and when Esc was pressed, removes that
// key and returns TRUE. Every other message stays queued for later.
BOOL TakeEscapeKey();
// The option word (all bits set at start-up). Two bits mean something:
// WSO_MOUSE takes mouse input (clear: clicks and the wheel are ignored),
// WSO_SHADOWS draws a shadow beside and below each window. Other bits are
// accepted and mean nothing.
constexpr WORD WSO_MOUSE = 0x0001;
constexpr WORD WSO_SHADOWS = 0x0002;
void SetWindowSystemOptions(WORD options);
// Opens the compiled-in resources; the handle is the instance handle.
HINSTANCE OpenProgramResources(LPCSTR programFile);

// ---- queue and windows -----------------------------------------------------
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL TranslateMessage(const MSG* msg);
// The state of VK_SHIFT, VK_CONTROL or VK_MENU with the key message being
// handled: the high bit (0x8000, negative) while it was held.
short GetKeyState(int virtualKey);
LRESULT DispatchMessage(const MSG* msg);
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

ATOM RegisterClass(const WNDCLASS* wc);
HWND CreateWindow(LPCSTR className, LPCSTR title, DWORD style, int x, int y, int w, int h,
                  HWND parent, HMENU menu, HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND hwnd);
HWND GetParent(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
BOOL EnableWindow(HWND hwnd, BOOL enable);
// GWL_STYLE only: the window's style bits (a dialog procedure may add
// WS_TABSTOP to a control, for instance). Other indexes give 0 and change
// nothing. SetWindowLong returns the previous value.
constexpr int GWL_STYLE = -16;
LONG GetWindowLong(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG value);
// A dialog's own word (DWLP_USER), 0 until its procedure sets it: where a
// procedure keeps the pointer WM_INITDIALOG brought. Other indexes, or a
// window that is no dialog, give 0 and change nothing. SetWindowLongPtr
// returns the previous value.
using LONG_PTR = std::intptr_t;
constexpr int DWLP_USER = 8;
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
BOOL IsWindowEnabled(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int show);
void SetWindowText(HWND hwnd, LPCSTR text);
int GetWindowText(HWND hwnd, LPSTR buffer, int size);
int GetModuleFileName(HINSTANCE instance, LPSTR buffer, int size);
// The screen is drawn afresh from the windows before every wait for input,
// so what a command changes shows once it returns to its loop. A long
// command that wants its progress seen meanwhile (counters of a run)
// calls UpdateWindow: it draws the whole screen and shows it at once,
// reading no input and sending no message. FALSE for a window that is gone.
BOOL UpdateWindow(HWND hwnd);
// Client rectangles, points and the drawing operations use pixels of the
// half-block grid: one pixel per cell across, two per cell down.
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* pt);

// ---- dialogs and controls --------------------------------------------------
HWND CreateDialog(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc);
int DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc);
// The same, whose procedure gets initParam as the lParam of WM_INITDIALOG
// (0 for the forms above): the dialog's state travels with it (kept under
// DWLP_USER, for instance).
HWND CreateDialogParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM initParam);
int DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM initParam);
BOOL EndDialog(HWND dialog, int result);
// A dialog left to the default closes as on Esc: WM_SYSCOMMAND SC_CLOSE (the
// close box, Alt+F4) becomes WM_CLOSE, which posts WM_COMMAND IDCANCEL. A
// procedure whose close command is another one answers WM_SYSCOMMAND with
// this: SC_CLOSE posts closeCommand to the dialog instead. TRUE when it did.
BOOL PostCloseCommandOnSysClose(HWND dialog, WPARAM wParam, int closeCommand);
BOOL IsDialogMessage(HWND dialog, MSG* msg);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
void SetDlgItemText(HWND dialog, int id, LPCSTR text);
int GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size);
void SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

// ---- menus -----------------------------------------------------------------
HMENU GetMenu(HWND hwnd);
DWORD CheckMenuItem(HMENU menu, UINT id, UINT flags);   // previous state, or -1 (as DWORD)
UINT GetMenuState(HMENU menu, UINT id, UINT flags);     // flags of the item, or -1 (as UINT)

// ---- messages, resources ---------------------------------------------------
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// The caption a message box shows when it is given none (NULL): "Error"
// until the program names its own; "Error" again whenever the window
// system starts or ends. Not used on standard error (no window system).
void SetMessageBoxCaption(LPCSTR caption);
int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int size);
HICON LoadIcon(HINSTANCE instance, LPCSTR name);

// ---- drawing ---------------------------------------------------------------
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
// Writes count characters of text (CP437; count < 0: up to its NUL) from
// pixel (x, y) on, one cell each, in black on the window's ground, clipped
// to the client area; a cell holds a character or pixels, the later wins.
// Erased with the background like every drawing.
BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int count);
// Draws the PCX file `path` into dc at (x, y), scaled down to fit the window
// the dc belongs to. ".pcx" is added to a name without a dot. 0 when the file
// cannot be opened or decoded; nothing is drawn then.
BOOL DrawPcxFile(HDC dc, int x, int y, LPCSTR path);
// Erases a window's background at once (WM_ERASEBKGND).
BOOL EraseWindowBackground(HWND hwnd);

constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);   // 0 on success

// ---- common dialogs --------------------------------------------------------
constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;        // pairs "text\0pattern\0", ended by "\0"
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;        // 1-based preselected pair
    LPSTR lpstrFile;           // in: initial name, out: chosen path
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;      // out: name without directory (may be null)
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
};
BOOL GetOpenFileName(OPENFILENAME* ofn);

// ---- text ------------------------------------------------------------------
// Bounded: never writes more than `size` bytes, NUL included. The Windows
// form without a size is not offered; callers give their buffer's size.
int wsprintf(LPSTR buffer, std::size_t size, LPCSTR format, ...);
int wvsprintf(LPSTR buffer, std::size_t size, LPCSTR format, std::va_list args);
// CP437 <-> Windows-1252; a character the target lacks becomes '?'. The
// buffers may be the same.
void OemToAnsi(LPCSTR from, LPSTR to);
void AnsiToOem(LPCSTR from, LPSTR to);
