/*
 * Drives a walk over the store's name index as a chain of posted messages and puts a picked
 * address on the card. A start reads the first record, later slices step on from it, and
 * afterSlice posts the next slice while the walk is going. The generation in a slice message ties
 * it to its walk, so messages left from an earlier start are ignored. A picked line is looked up
 * again before it is shown, and FinderState carries the result back to runFinderDialog.
 */
#include "card/finder_walk.h"

#include <cstring>
#include <string>

#include "book/db.h"
#include "card/card.h"
#include "text/cp437.h"

namespace {

WalkState stateOf(DbStep step) {
    switch (step) {
    case DbStep::Record: return WalkState::Going;
    case DbStep::End: return WalkState::End;
    case DbStep::Damaged: break;
    }
    return WalkState::Damaged;
}

}  // namespace

FoundAddress foundAddress(const AddressRecord& record, std::int32_t number) {
    FoundAddress found;
    std::memcpy(found.nameKey, record.nameKey, sizeof found.nameKey - 1);
    found.number = number;
    return found;
}

void SliceWalk::start(int store) {
    store_ = store;
    ++generation_;
    visited_ = 0;
    total_ = dbCount(store);
    // One step more than there are records, for the read that finds the end. With 3 records the
    // count starts at 4; the third stepOn leaves 1 and reads the end, and a fourth, which takes
    // yet another record, reaches 0.
    stepsLeft_ = std::int64_t(total_) + 1;
    dbSelect(store, kNameIndex);
    state_ = stateOf(dbWalkFirst(store, record_));
    number_ = state_ == WalkState::Going ? dbCurrent(store) : 0;
}

void SliceWalk::stepOn() {
    if (--stepsLeft_ <= 0) {
        state_ = WalkState::Damaged;   // more records than the store holds
        return;
    }
    state_ = stateOf(dbWalkNext(store_, record_));
    number_ = state_ == WalkState::Going ? dbCurrent(store_) : 0;
}

void postSlice(HWND dialog, const SliceWalk& walk) { PostMessage(dialog, kFinderSlice, walk.generation(), 0); }

bool isCurrentSlice(const SliceWalk& walk, WPARAM wParam) { return walk.going() && wParam == walk.generation(); }

void afterSlice(HWND dialog, SliceWalk& walk) {
    if (walk.going()) {
        if (TakeEscapeKey())
            walk.stop();
        else
            postSlice(dialog, walk);
    }
    UpdateWindow(dialog);
}

void showWalkStatus(HWND dialog, int statusId, const char* text) { SetDlgItemText(dialog, statusId, text); }

void tellDamagedWalk(HWND dialog, int statusId) {
    showWalkStatus(dialog, statusId, kDbDamagedText);
    const std::string text = std::string(kDbDamagedText) + " " + kDbCheckHint;
    MessageBox(dialog, text.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
}

bool showPickedAddress(HWND dialog, int listId, int statusId, const std::vector<FoundAddress>& lines,
                       MayLeaveCard mayLeave) {
    const LRESULT line = SendDlgItemMessage(dialog, listId, LB_GETCURSEL, 0, 0);
    if (line < 0 || std::size_t(line) >= lines.size()) return false;
    if (!mayLeave()) {
        SetFocus(GetDlgItem(dialog, listId));
        return false;
    }
    const FoundAddress& picked = lines[std::size_t(line)];
    AddressRecord found{};
    // The lookup comes first, because dbCurrent is to tell the number of the record it found. A
    // name key now held by another record fails on the number.
    const bool same = dbNameKeyStored(cardStore(), picked.nameKey, found) && dbCurrent(cardStore()) == picked.number;
    if (same) showInCard(found);
    selectCardSortIndex();
    if (!same) showWalkStatus(dialog, statusId, "Diese Adresse ist nicht mehr gespeichert."_cp);
    return same;
}

void showPickedAndClose(HWND dialog, FinderState& st) {
    if (!showPickedAddress(dialog, form::finder::kLines, form::finder::kStatus, st.lines, st.mayLeave)) return;
    st.picked = true;
    EndDialog(dialog, 1);
}

bool stopOrClose(HWND dialog, FinderState& st) {
    if (!st.walk.going()) {
        EndDialog(dialog, 1);
        return false;
    }
    st.walk.stop();
    return true;
}

bool runFinderDialog(const char* templateName, DLGPROC proc, FinderState& st, MayLeaveCard mayLeave) {
    st.mayLeave = mayLeave;
    // The address passed is that of the FinderState base, the type finderDialogProc reads back
    // before it casts down to the dialog's own state.
    DialogBoxParam(cardInstance(), templateName, cardWindow(), proc, LPARAM(&st));
    return st.picked;
}
