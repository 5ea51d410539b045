// LISTE: a short run of the addresses that follow one another in the sort
// order, from the card's working record on, one line each; a double click
// (or Enter on a selected line) shows that address on the card.
//
// Group rules (the start record's key field is the group key):
//   name index      first character of the name key equal
//   postcode index  first character of the Plz equal
//   matchcode index the whole Matchcode equal (case-sensitive)
// Matchcode list records are no addresses: the walk steps over them and
// they are never listed, so a line always reads an address again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "book/db.h"
#include "card/card.h"
#include "card/dialog_state.h"
#include "card/form_ids.h"
#include "card/tool_dialogs.h"
#include "ui/windows.h"

namespace {

using form::kBack;
constexpr int kListBox = form::list::kLines;
constexpr int kTabStops[] = {120, 130, 140, 155};   // list-box units

struct ListState {
    int store = 0;
    int sortIndex = kNameIndex;
    char groupKey[128] = {};
    char keys[kListLines][sizeof AddressRecord::nameKey] = {};   // name key of each line's record
    int lines = 0;
    bool picked = false;
};

// A record field as a bounded text: a damaged store may lose the NUL.
template <std::size_t N>
std::size_t fieldLength(const char (&field)[N]) {
    return strnlen(field, N - 1);
}

template <std::size_t N>
void copyField(char* to, std::size_t size, const char (&field)[N]) {
    const std::size_t n = std::min(fieldLength(field), size - 1);
    std::memcpy(to, field, n);
    to[n] = '\0';
}

void takeGroupKey(const AddressRecord& r, int index, char (&key)[128]) {
    std::memset(key, 0, sizeof key);
    if (index == kPostcodeIndex)
        copyField(key, sizeof key, r.plz);
    else if (index == kMatchcodeIndex)
        copyField(key, sizeof key, r.matchcode);
    else
        copyField(key, sizeof key, r.nameKey);
}

bool inGroup(const AddressRecord& r, int index, const char (&key)[128]) {
    if (index == kPostcodeIndex) return r.plz[0] == key[0];
    if (index == kMatchcodeIndex)
        return fieldLength(r.matchcode) == std::strlen(key) && std::memcmp(r.matchcode, key, std::strlen(key)) == 0;
    return r.nameKey[0] == key[0];
}

// The next address of the walk; false at the end of the store.
bool nextAddress(int store, AddressRecord& r) {
    const std::int32_t bound = dbCount(store) + 1;
    for (std::int32_t step = 0; step < bound; ++step) {
        dbNext(store, r);
        if (dbAtLastRecord()) return false;
        if (!isMatchcodeListRecord(r)) return true;
    }
    return false;
}

void addLine(HWND dialog, ListState& st, const AddressRecord& r) {
    char line[4 * 40 + 4];
    char* at = line;
    const auto put = [&at](const char* field, std::size_t n) {
        std::memcpy(at, field, n);
        at += n;
    };
    put(r.name, fieldLength(r.name));
    *at++ = '\t';
    put(r.vorname, fieldLength(r.vorname));
    *at++ = '\t';
    put(r.strasse, fieldLength(r.strasse));
    *at++ = '\t';
    put(r.plz, fieldLength(r.plz));
    *at = '\0';
    SendDlgItemMessage(dialog, kListBox, LB_ADDSTRING, 0, LPARAM(line));
    std::memcpy(st.keys[st.lines], r.nameKey, sizeof r.nameKey);
    st.keys[st.lines][sizeof r.nameKey - 1] = '\0';
    ++st.lines;
}

void fillList(HWND dialog, ListState& st) {
    AddressRecord& r = cardWorkingRecord();
    SendDlgItemMessage(dialog, kListBox, LB_SETTABSTOPS, WPARAM(std::size(kTabStops)), LPARAM(kTabStops));
    SendDlgItemMessage(dialog, kListBox, LB_RESETCONTENT, 0, 0);
    // The template gives the list no Tab stop; a keyboard user needs one.
    HWND list = GetDlgItem(dialog, kListBox);
    SetWindowLong(list, GWL_STYLE, GetWindowLong(list, GWL_STYLE) | LONG(WS_TABSTOP));

    if (!dbStepOverListRecords(st.store, r, true)) return;
    takeGroupKey(r, st.sortIndex, st.groupKey);
    while (st.lines < kListLines && inGroup(r, st.sortIndex, st.groupKey)) {
        addLine(dialog, st, r);
        if (!nextAddress(st.store, r)) break;
    }
}

// The record of the selected line onto the card; the list closes. A read
// that fails leaves everything as it was.
void showSelected(HWND dialog, ListState& st) {
    const LRESULT line = SendDlgItemMessage(dialog, kListBox, LB_GETCURSEL, 0, 0);
    if (line < 0 || line >= st.lines) return;
    AddressRecord found{};
    const bool read = dbNameKeyStored(st.store, st.keys[line], found);
    if (read) showInCard(found);
    selectCardSortIndex();
    if (!read) return;
    st.picked = true;
    PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
}

BOOL listDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    ListState* st = dialogState<ListState>(dialog, message, lParam);
    if (st == nullptr) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        fillList(dialog, *st);
        // The focus starts on "Zurück", as the template has it (the list's
        // Tab stop would otherwise take it).
        SetFocus(GetDlgItem(dialog, kBack));
        return FALSE;
    case WM_COMMAND: {
        const int id = int(wParam);
        if (id == kListBox) {
            if (HIWORD(DWORD(lParam)) == LBN_DBLCLK) showSelected(dialog, *st);
        } else if (id == kBack || id == IDCANCEL || id == IDOK) {
            EndDialog(dialog, 1);
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

}  // namespace

bool runListDialog() {
    ListState st;
    st.store = cardStore();
    st.sortIndex = cardSortIndex();
    DialogBoxParam(cardInstance(), "LISTE", cardWindow(), listDialogProc, LPARAM(&st));
    return st.picked;
}
