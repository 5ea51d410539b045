// LISTE: a short run of the addresses that follow one another in the sort
// order, from the card's working record on, one line each; a double click
// (or Enter on a selected line) picks that address, and the card shows it.
//
// Group rules (the start record's key field is the group key):
//   name index      first character of the name key equal
//   postcode index  first character of the Plz equal
//   matchcode index the whole Matchcode equal (case-sensitive)
// Matchcode list records are no addresses: the walk steps over them and
// they are never listed, so a line always reads an address again.
// Columns: Name, Vorname, Strasse, Plz, each starting in a column of its
// own, the tab stops set from the list's width (columnWidths).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "book/db.h"
#include "card/card.h"
#include "card/dialog_state.h"
#include "card/control_ids.h"
#include "card/tool_dialogs.h"
#include "ui/windows.h"

namespace {

using form::kBack;
constexpr int kListBox = form::list::kLines;
constexpr int kColumns = 4;      // Name, Vorname, Strasse, Plz
constexpr int kColumnGap = 2;    // blanks at least between two fields

struct ListState {
    int store = 0;
    int sortIndex = kNameIndex;
    char groupKey[128] = {};
    char keys[kListLines][sizeof AddressRecord::nameKey] = {};   // name key of each line's record
    std::string fields[kListLines][kColumns];                     // the fields each line shows
    int lines = 0;
    bool picked = false;
    char pickedKey[sizeof AddressRecord::nameKey] = {};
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

// The next address of the walk: Record, End, or Damaged when a read
// failed (or the walk ran past the store's size).
DbStep nextAddress(int store, AddressRecord& r) {
    const std::int32_t bound = dbCount(store) + 1;
    for (std::int32_t step = 0; step < bound; ++step) {
        const DbStep next = dbWalkNext(store, r);
        if (next != DbStep::Record || !isMatchcodeListRecord(r)) return next;
    }
    return DbStep::Damaged;
}

// The lines read before the damage stay listed; the box says they are not all.
void tellDamage() {
    std::string text = kDbDamagedText;
    text += " ";
    text += kDbCheckHint;
    MessageBox(GetFocus(), text.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
}

template <std::size_t N>
std::string fieldText(const char (&field)[N]) {
    return std::string(field, fieldLength(field));
}

void takeLine(ListState& st, const AddressRecord& r) {
    st.fields[st.lines][0] = fieldText(r.name);
    st.fields[st.lines][1] = fieldText(r.vorname);
    st.fields[st.lines][2] = fieldText(r.strasse);
    st.fields[st.lines][3] = fieldText(r.plz);
    std::memcpy(st.keys[st.lines], r.nameKey, sizeof r.nameKey);
    st.keys[st.lines][sizeof r.nameKey - 1] = '\0';
    ++st.lines;
}

// The column widths of the lines (gap included; the last column as wide as
// its longest field): each as wide as its longest field when all fit the
// list's width; else the widest of the first three give way first, to a
// common width, so that the postcode stays in view.
void columnWidths(const ListState& st, int listWidth, int (&widths)[kColumns]) {
    for (int c = 0; c < kColumns; ++c) {
        widths[c] = 0;
        for (int line = 0; line < st.lines; ++line) widths[c] = std::max(widths[c], int(st.fields[line][c].size()));
        if (c + 1 < kColumns) widths[c] += kColumnGap;
    }
    const int room = listWidth - widths[kColumns - 1];
    const auto total = [&widths](int cap) {
        int sum = 0;
        for (int c = 0; c + 1 < kColumns; ++c) sum += std::min(widths[c], cap);
        return sum;
    };
    int cap = *std::max_element(widths, widths + kColumns - 1);
    while (cap > kColumnGap + 1 && total(cap) > room) --cap;
    for (int c = 0; c + 1 < kColumns; ++c) widths[c] = std::min(widths[c], cap);
}

// The lines: each field starts in a column of its own (a tab stop set from
// the list's width); a field wider than its column is cut.
void showLines(HWND dialog, const ListState& st) {
    RECT client{};
    GetClientRect(GetDlgItem(dialog, kListBox), &client);
    int widths[kColumns];
    columnWidths(st, int(client.right - client.left), widths);
    int stops[kColumns - 1];
    for (int c = 0, at = 0; c + 1 < kColumns; ++c) {
        at += widths[c];
        stops[c] = at * 4;   // list-box units: four to a column
    }
    SendDlgItemMessage(dialog, kListBox, LB_SETTABSTOPS, WPARAM(std::size(stops)), LPARAM(stops));
    for (int line = 0; line < st.lines; ++line) {
        std::string text;
        for (int c = 0; c < kColumns; ++c) {
            const std::string& field = st.fields[line][c];
            if (c + 1 < kColumns) {
                text += field.substr(0, std::size_t(widths[c] - kColumnGap));
                text += '\t';
            } else {
                text += field;
            }
        }
        SendDlgItemMessage(dialog, kListBox, LB_ADDSTRING, 0, LPARAM(text.c_str()));
    }
}

void fillList(HWND dialog, ListState& st) {
    AddressRecord& r = cardWorkingRecord();
    SendDlgItemMessage(dialog, kListBox, LB_RESETCONTENT, 0, 0);
    // The template gives the list no Tab stop; a keyboard user needs one.
    HWND list = GetDlgItem(dialog, kListBox);
    SetWindowLong(list, GWL_STYLE, GetWindowLong(list, GWL_STYLE) | LONG(WS_TABSTOP));

    if (!dbStepOverListRecords(st.store, r, true)) return;
    takeGroupKey(r, st.sortIndex, st.groupKey);
    DbStep next = DbStep::Record;
    while (st.lines < kListLines && inGroup(r, st.sortIndex, st.groupKey)) {
        takeLine(st, r);
        next = nextAddress(st.store, r);
        if (next != DbStep::Record) break;
    }
    showLines(dialog, st);
    if (next == DbStep::Damaged) tellDamage();
}

// The selected line is the pick; the list closes. The card shows it once
// it has asked about its typed changes.
void pickSelected(HWND dialog, ListState& st) {
    const LRESULT line = SendDlgItemMessage(dialog, kListBox, LB_GETCURSEL, 0, 0);
    if (line < 0 || line >= st.lines) return;
    std::memcpy(st.pickedKey, st.keys[line], sizeof st.pickedKey);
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
            if (HIWORD(DWORD(lParam)) == LBN_DBLCLK) pickSelected(dialog, *st);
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

bool runListDialog(char (&pickedKey)[sizeof AddressRecord::nameKey]) {
    ListState st;
    st.store = cardStore();
    st.sortIndex = cardSortIndex();
    DialogBoxParam(cardInstance(), "LISTE", cardWindow(), listDialogProc, LPARAM(&st));
    selectCardSortIndex();
    if (st.picked) std::memcpy(pickedKey, st.pickedKey, sizeof st.pickedKey);
    return st.picked;
}
