/*
 * Runs the windowed program from class registration to exit code. windowedMain creates a hidden
 * owner window, hands the store to the card's state, opens the card as a modeless dialog with INFO
 * modally over it, then pumps messages until WM_QUIT. Destroying the owner posts that message
 * through mainWindowProc. The two early exits close the store here; after the loop that is left to
 * finishProgram.
 */
#include "card/windowed.h"

#include "book/db.h"
#include "card/info.h"
#include "card/mainform.h"
#include "text/cp437.h"

namespace {

// WS_OVERLAPPEDWINDOW | WS_MAXIMIZE: never shown, it only owns the card.
constexpr DWORD kMainWindowStyle = 0x01CF0000;
static_assert(kMainWindowStyle == (WS_OVERLAPPEDWINDOW | WS_MAXIMIZE));

bool registerMainClass(HINSTANCE instance) {
    WNDCLASS wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW;
    wc.lpfnWndProc = mainWindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIcon(instance, "AppIcon");
    wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "Velmor für DOS"_cp;
    return RegisterClass(&wc) != 0;
}

void closeStore(int store) {
    if (store != 0) dbClose(store);
}

}  // namespace

LRESULT mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

int windowedMain(HINSTANCE instance, HINSTANCE previous, const char*, int, int store) {
    if (previous != nullptr || !registerMainClass(instance)) {
        closeStore(store);
        return 0;
    }
    HWND mainWindow = CreateWindow("Velmor für DOS"_cp, "Velmor für DOS"_cp, kMainWindowStyle, 10, 10, 10, 10,
                                   nullptr, nullptr, instance, nullptr);
    // CreateDialog sends WM_INITDIALOG before it returns, so the card's state must be set first;
    // the form handle can only follow.
    resetAddressCard(store, instance, mainWindow);
    HWND form = CreateDialog(instance, "ADRESSENDB", mainWindow, mainFormProc);
    addressCard().form = form;
    if (form == nullptr) {
        // Without its card the program could never be ended by the user.
        closeStore(store);
        MessageBox(nullptr, "Das Adressformular konnte nicht geöffnet werden!"_cp, nullptr, MB_OK | MB_ICONHAND);
        return 1;
    }
    // Cleared by finishProgram before the store is closed.
    if (store != 0) SetIdleHandler(settleCardStore);
    DialogBox(instance, "INFO", mainWindow, infoDialogProc);

    MSG msg{};
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
        // Fetched anew for each message, as handling one may end the card. Card keys come first,
        // then dialog keys; what neither takes is dispatched.
        HWND card = cardWindow();
        if (card == nullptr || (!translateCardKey(msg) && !IsDialogMessage(card, &msg))) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }

    finishProgram();
    if (InputEnded()) return 1;
    // GetMessage returning -1 also ends the loop; without WM_QUIT in msg the code is 0.
    return msg.message == WM_QUIT ? int(msg.wParam) : 0;
}
