// SUCHEN: every address that holds the search text in a field or its note,
// matched by exchange's SearchPattern as the command line's search matches
// (case and accents ignored), in the name index's order. Each line: Name,
// Vorname, Ort and the label of the first field (in the card's order, the
// note last) that holds the text. Lines appear as the walk finds them.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "book/db.h"
#include "book/fields.h"
#include "book/settings.h"
#include "card/card.h"
#include "card/control_ids.h"
#include "card/finder_dialogs.h"
#include "card/finder_walk.h"
#include "exchange/search_match.h"
#include "text/cp437.h"

namespace {

using namespace form::fieldSearch;

// The search text as the field holds it; the pattern takes at most
// kMaxSearchTokens tokens, and a longer text is refused as too long.
constexpr int kTextChars = 2 * exchange::kMaxSearchTokens;

struct SearchState : FinderState {
    exchange::SearchPattern pattern;
};

template <std::size_t N>
std::string_view fieldText(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

std::string_view fieldText(const AddressRecord& r, const AddressField& field) {
    return std::string_view(fieldIn(r, field), strnlen(fieldIn(r, field), std::size_t(field.size)));
}

// The name a line gives the field: its label on the card; Plz and Ort
// share one label, the Anrede and the note have none.
std::string fieldName(std::size_t row, const AddressField& field) {
    if (row == std::size_t(kFieldPlz)) return "Plz";
    if (row == std::size_t(kFieldOrt)) return "Ort";
    if (field.label == kNoFieldLabel) return "Anrede";
    const char* label = settings().fieldLabels[field.label];
    return std::string(label, strnlen(label, kFieldLabelSize));
}

// The first field that holds the text (the record matched as a whole).
std::string whereFound(const exchange::SearchPattern& pattern, const AddressRecord& r) {
    for (std::size_t row = 0; row < kAddressFields.size(); ++row)
        if (pattern.matches(fieldText(r, kAddressFields[row]))) return fieldName(row, kAddressFields[row]);
    return "Notiz";
}

std::string lineText(const exchange::SearchPattern& pattern, const AddressRecord& r) {
    std::string line(fieldText(r.name));
    line += '\t';
    line += fieldText(r.vorname);
    line += '\t';
    line += fieldText(r.ort);
    line += '\t';
    line += whereFound(pattern, r);
    return line;
}

// Columns of 22, 18 and 18 cells, the field's name after them.
void setColumns(HWND dialog) {
    int stops[] = {22 * 4, 40 * 4, 58 * 4};   // list-box units: four to a column
    SendDlgItemMessage(dialog, kLines, LB_SETTABSTOPS, WPARAM(std::size(stops)), LPARAM(stops));
}

std::string countText(std::size_t n) {
    return n == 1 ? std::string("1 Adresse") : std::to_string(n) + " Adressen";
}

void showStatus(HWND dialog, const SearchState& st) {
    const std::size_t found = st.lines.size();
    std::string text;
    switch (st.walk.state()) {
    case WalkState::Going:
        text = "Suche läuft: "_cp + std::to_string(st.walk.visited()) + " von " + std::to_string(st.walk.total()) +
               " durchsucht, " + std::to_string(found) + " gefunden (Esc hält an)"_cp;
        break;
    case WalkState::End:
        text = found == 0 ? std::string("Keine Adresse gefunden.") : countText(found) + " gefunden.";
        break;
    case WalkState::Stopped:
        if (found >= std::size_t(kMaxFoundLines))
            text = "Die ersten " + countText(found) + "; ein genauerer Suchtext findet weniger.";
        else
            text = "Angehalten nach " + std::to_string(st.walk.visited()) + " von " + std::to_string(st.walk.total()) +
                   ": " + countText(found) + " gefunden.";
        break;
    case WalkState::Damaged: tellDamagedWalk(dialog, kStatus); return;
    case WalkState::Idle: break;
    }
    showWalkStatus(dialog, kStatus, text.c_str());
}

void startSearch(HWND dialog, SearchState& st) {
    char typed[kTextChars + 1] = {};
    GetDlgItemText(dialog, kText, typed, sizeof typed);
    std::u32string text;
    for (const char* p = typed; *p != '\0'; ++p) text += cp437::toUnicode(static_cast<unsigned char>(*p));
    st.walk.stop();
    switch (st.pattern.set(text)) {
    case exchange::SearchPattern::Setup::Empty:
        showWalkStatus(dialog, kStatus, "Bitte einen Suchtext eingeben.");
        return;
    case exchange::SearchPattern::Setup::TooLong:
        showWalkStatus(dialog, kStatus,
                       ("Der Suchtext ist zu lang (höchstens "_cp + std::to_string(exchange::kMaxSearchTokens) + " Zeichen).")
                           .c_str());
        return;
    case exchange::SearchPattern::Setup::Ready: break;
    }
    SendDlgItemMessage(dialog, kLines, LB_RESETCONTENT, 0, 0);
    st.lines.clear();
    st.walk.start(cardStore());
    if (st.walk.going()) postSlice(dialog, st.walk);
    showStatus(dialog, st);
}

void searchSlice(HWND dialog, SearchState& st) {
    st.walk.slice([&](const AddressRecord& r, std::int32_t number) {
        if (!st.pattern.matches(r)) return true;
        const std::string line = lineText(st.pattern, r);
        SendDlgItemMessage(dialog, kLines, LB_ADDSTRING, 0, LPARAM(line.c_str()));
        st.lines.push_back(foundAddress(r, number));
        return st.lines.size() < std::size_t(kMaxFoundLines);
    });
    afterSlice(dialog, st.walk);
    showStatus(dialog, st);
}

void showPicked(HWND dialog, SearchState& st) {
    if (st.walk.going()) {
        st.walk.stop();
        showStatus(dialog, st);
    }
    showPickedAndClose(dialog, st);
}

// Esc stops a walk that goes on; with none it closes, as "Zurück" does.
void cancelWalk(HWND dialog, SearchState& st) {
    if (stopOrClose(dialog, st)) showStatus(dialog, st);
}

void initDialog(HWND dialog, SearchState&) {
    SendDlgItemMessage(dialog, kText, EM_LIMITTEXT, kTextChars, 0);
    setColumns(dialog);
}

// SUCHEN's own steps (finderDialogProc).
struct FieldSearch {
    using State = SearchState;
    static constexpr auto init = initDialog;
    static constexpr auto start = startSearch;
    static constexpr auto slice = searchSlice;
    static constexpr auto show = showPicked;
    static constexpr auto cancel = cancelWalk;
};

}  // namespace

bool runFieldSearchDialog(MayLeaveCard mayLeave) {
    SearchState st;
    return runFinderDialog("SUCHEN", finderDialogProc<FieldSearch>, st, mayLeave);
}
