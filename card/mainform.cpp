// The address card's dispatcher: its set-up, its keys, the command dispatch
// and the end of the program. It hands each command to the edit, paging or
// tools file; the form helpers (mainform_form.cpp) serve them all.
#include "card/mainform.h"

#include <cstring>
#include <string>

#include "book/db.h"
#include "book/fields.h"
#include "book/settings.h"
#include "card/control_ids.h"
#include "card/info.h"
#include "card/mainform_internal.h"
#include "card/tool_dialogs.h"
#include "text/cp437.h"

namespace {

constexpr const char* kSalutations[] = {"Herrn", "Frau", "Firma", "An", "z.Hd."};

// Check marks of the menu and their bits in displayFlags.
struct MenuFlag {
    int id;
    std::uint32_t bit;
};
constexpr MenuFlag kSortFlags[] = {
    {card::kSortByName, kDisplaySortByName},
    {card::kSortByPostcode, kDisplaySortByPostcode},
    {card::kSortByMatchcode, kDisplaySortByMatchcode},
};
constexpr MenuFlag kPictureFlags[] = {
    {card::kPictureAlways, kDisplayPictureAlways},
    {card::kPictureOnButton, kDisplayPictureOnButton},
    {card::kPictureNever, kDisplayPictureNever},
};

void applyMenuFlags(HMENU menu, std::uint32_t flags, const MenuFlag (&items)[3]) {
    for (const MenuFlag& item : items)
        CheckMenuItem(menu, UINT(item.id), MF_BYCOMMAND | ((flags & item.bit) ? MF_CHECKED : MF_UNCHECKED));
}

std::uint32_t menuFlags(HMENU menu) {
    std::uint32_t flags = 0;
    for (const auto* items : {&kSortFlags, &kPictureFlags})
        for (const MenuFlag& item : *items)
            if (isMenuItemChecked(menu, item.id)) flags |= item.bit;
    return flags;
}

BOOL initCard(HWND form) {
    AddressCard& c = addressCard();
    c.form = form;
    SetMessageBoxCaption(kProgramName);
    // The database layer's failures are told in a box over the card.
    dbSetTeller([](const char* text) { showMessage(text, kWarningBox); });
    loadSettingsOf(cardSettingsFile(), settings());
    c.displayFlags = settings().displayFlags;
    c.menu = GetMenu(form);
    c.currentLetter = card::kLetterStar;

    applyMenuFlags(c.menu, c.displayFlags, kPictureFlags);
    if (c.displayFlags & kDisplayPictureNever) EnableWindow(GetDlgItem(form, card::kFoto), FALSE);
    applyMenuFlags(c.menu, c.displayFlags, kSortFlags);
    selectCardSortIndex();

    // Each edit takes as many characters as its field holds, so that what
    // the user sees is what is saved. The combo boxes have no limit.
    limitCardFields(form);
    fillMatchcodeList(form);
    selectCardSortIndex();
    // The walk over the list records went through the working record; the
    // card shows nothing yet, so the tool dialogs must find it empty.
    c.working = AddressRecord{};
    for (const char* salutation : kSalutations)
        SendDlgItemMessage(form, card::kAnrede, CB_ADDSTRING, 0, LPARAM(salutation));
    showFieldLabels();
    SetFocus(GetDlgItem(form, card::kMatchcode));
    return TRUE;
}

// ---- the end of the program -------------------------------------------------
// Two halves: the card's end command saves the menu's choices and ends the
// card (the loop then ends), and the windowed start calls finishProgram
// (below) after its loop: the store closed, the block saved once more. Only displayFlags comes from the card: the
// copy selection is the settings block's own, saved by its dialog.

// The block is written only when it changed; the settings of another
// user's program file go to the user's own file, and when that cannot be
// written the user is told so once per run.
void saveCardSettings() {
    settings().displayFlags = addressCard().displayFlags;
    saveSettingsOf(cardSettingsFile(), settings());
    tellSettingsNotKeptOnce();
}

void endProgram(HWND form) {
    AddressCard& c = addressCard();
    c.displayFlags = menuFlags(c.menu);
    saveCardSettings();
    DestroyWindow(form);
    c.form = nullptr;
    c.menu = nullptr;
    PostMessage(c.mainWindow, WM_DESTROY, 0, 0);
}

constexpr const char* kKeyHelpText =
    "Tasten der Adresskarte\n"
    "\n"
    "Tab, Umschalt+Tab     nächstes, voriges Feld\n"
    "Bild ab, Bild auf     nächste, vorige Adresse ( >  < )\n"
    "Strg+Pos1, Strg+Ende  erste, letzte Adresse ( |<  >| )\n"
    "F2                    Sichern\n"
    "Eingabe               den gewählten Schalter drücken\n"
    "F10, Alt+Buchstabe    Menü\n"
    "Pos1, Ende            ebenso, außerhalb eines Eingabefelds\n"
    "Alt+Pfeil ab          Liste eines Auswahlfelds öffnen\n"
    "Esc                   Dialog schließen\n"
    "Alt+B, F              Suchen in allen Feldern\n"
    "Alt+B, G              Geburtstage\n"
    "Alt+D, A              Abgleichen\n"
    "Alt+F4                Programm beenden"_cp;

// The card's own key commands; 0 for a key that is the focused control's.
int cardKeyCommand(const MSG& msg, bool inEditField) {
    const bool ctrl = GetKeyState(int(VK_CONTROL)) < 0;
    switch (msg.wParam) {
    case VK_NEXT: return card::kNext;
    case VK_PRIOR: return card::kPrevious;
    case VK_HOME: return ctrl || !inEditField ? card::kFirstOfLetter : 0;
    case VK_END: return ctrl || !inEditField ? card::kLastOfLetter : 0;
    case VK_F1: return card::kKeyHelp;
    case VK_F2: return card::kSave;
    default: return 0;
    }
}

bool isInside(HWND window, HWND ancestor) {
    for (HWND w = window; w != nullptr; w = GetParent(w))
        if (w == ancestor) return true;
    return false;
}

// The commands that throw away what the card holds: paging, the letters and
// the end ("Neu", "Suchen" and "Liste" ask in their own commands). A sort
// order keeps the card.
bool leavesCard(int id) {
    return isPagingCommand(id) || id == card::kQuit || id == card::kClose;
}

// The list reads the typed key as its start, as "Suchen" does; the pick
// shows another address, so a change beside the key asks between the two.
void listCommand(HWND form) {
    char pickedKey[sizeof AddressRecord::nameKey];
    if (!pickFromList(form, pickedKey)) return;
    if (cardChangedBesideKey(form, cardSortIndex()) && !mayLeaveCard(form)) return;
    showPicked(form, pickedKey);
}

void runCommand(HWND form, int id) {
    AddressCard& c = addressCard();
    if (leavesCard(id) && !mayLeaveCard(form)) return;
    if (id == card::kList) {
        listCommand(form);
    } else if (isToolCommand(id)) {
        toolCommand(form, id);
    } else if (isFinderCommand(id)) {
        finderCommand(form, id);
    } else if (isSyncCommand(id)) {
        syncCommand(form);
    } else if (isPagingCommand(id)) {
        pagingCommand(form, id);
    } else if (id >= card::kSortByName && id <= card::kSortByMatchcode) {
        chooseSortOrder(form, id);
    } else if (id >= card::kPictureAlways && id <= card::kPictureNever) {
        choosePictureMode(form, c.menu, id);
    } else {
        switch (id) {
        case card::kSave: saveCommand(form); break;
        case card::kNew: newCommand(form); break;
        case card::kDelete: deleteCommand(form); break;
        case card::kSearch: searchCommand(form); break;
        case card::kInfo: DialogBox(c.instance, "INFO", form, infoDialogProc); break;
        case card::kKeyHelp: MessageBox(form, kKeyHelpText, "Hilfe", MB_OK | MB_ICONASTERISK); break;
        case card::kQuit:
        case card::kClose: endProgram(form); break;
        case card::kFoto: {
            const std::string path = recordFieldText(c.working.picturePath, sizeof c.working.picturePath);
            fotoCommand(form, c.menu, c.picture, path.c_str(), dbAtStoreEnd());
            break;
        }
        case card::kLoadPicture: loadPictureCommand(form, c.picture); break;
        default: break;
        }
    }
}

}  // namespace

// The matchcodes of the list records lie together in the name index from
// "?" on.
void fillMatchcodeList(HWND form) {
    AddressCard& c = addressCard();
    SendDlgItemMessage(form, card::kMatchcode, CB_RESETCONTENT, 0, 0);
    dbSelect(c.store, kNameIndex);
    AddressRecord& r = c.working;
    std::memset(r.nameKey, 0, sizeof r.nameKey);
    r.nameKey[0] = kMatchcodeListMark;
    if (dbFind(c.store, r) != 1) return;
    dbWalkOn(c.store, r, [form](const AddressRecord& list) {
        if (!isMatchcodeListRecord(list)) return false;
        const std::string matchcode = recordFieldText(list.nameKey + 1, sizeof list.nameKey - 1);
        SendDlgItemMessage(form, card::kMatchcode, CB_ADDSTRING, 0, LPARAM(matchcode.c_str()));
        return !dbAtLastRecord();   // dbFind may stand on the last record
    });
}

bool translateCardKey(const MSG& msg) {
    HWND form = addressCard().form;
    if (form == nullptr || msg.message != WM_KEYDOWN || !isInside(msg.hwnd, form)) return false;
    // An open drop-down list takes every key.
    if (SendMessage(msg.hwnd, CB_GETDROPPEDSTATE, 0, 0) != 0) return false;
    const bool inEditField = (SendMessage(msg.hwnd, WM_GETDLGCODE, msg.wParam, LPARAM(&msg)) & DLGC_HASSETSEL) != 0;
    const int id = cardKeyCommand(msg, inEditField);
    if (id == 0) return false;
    PostMessage(form, WM_COMMAND, WPARAM(id), 0);
    return true;
}

void finishProgram() {
    AddressCard& c = addressCard();
    // The input ended (the terminal went away) before the user ended the
    // program: the card's own end comes first, as "~Beenden" does it.
    if (InputEnded() && c.form != nullptr) endProgram(c.form);
    SetIdleHandler(nullptr);
    if (c.store != 0) dbClose(c.store);
    c.store = 0;
    saveCardSettings();
}

void settleCardStore() {
    AddressCard& c = addressCard();
    if (c.store == 0) return;
    if (dbSettle(c.store) == 1) {
        c.settleFailed = false;
        return;
    }
    if (c.settleFailed) return;
    c.settleFailed = true;
    showMessage("Die Adressendatei konnte nicht abgeschlossen werden."_cp, kWarningBox);
}

BOOL mainFormProc(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return initCard(form);
    case WM_COMMAND: {
        const int id = int(wParam);
        const WORD notification = HIWORD(DWORD(lParam));
        if (id == card::kGeburtstag && notification == EN_KILLFOCUS) {
            AddressRecord& r = addressCard().working;
            GetDlgItemText(form, card::kGeburtstag, r.geburtstag, sizeof r.geburtstag);
            showAge(form, r.geburtstag);
        }
        // Buttons and menu items report BN_CLICKED (0); other notifications
        // start no command.
        if (notification == BN_CLICKED) runCommand(form, id);
        return FALSE;
    }
    case WM_SYSCOMMAND:
        return PostCloseCommandOnSysClose(form, wParam, card::kClose);
    default:
        return FALSE;
    }
}
