// The address card's sort order, paging and letter bar.
//
// dbFind delivers the first record whose key in the current index is not
// below the key taken from the working record, or the last record when
// every key is below it. So a letter shows the first address of that letter
// (or of the next letter present), "|<" the first address of the current
// letter, and ">|" the last address before the next letter.
#include <cstring>

#include "book/db.h"
#include "card/control_ids.h"
#include "card/mainform_internal.h"

namespace {

// The letter after the current one: "B" for "A", "[" for "Z".
void nextLetterText(char* text, int letterId) {
    text[0] = char('A' + (letterId - card::kLetterA) + 1);
    text[1] = '\0';
}

// Before the card has placed the store's current record (nothing shown,
// saved or deleted yet) the first step goes where it points: ">" to the
// first address of the sort order, "<" to the last. On an empty store the
// step tells as it always does.
bool firstStep() {
    const AddressCard& c = addressCard();
    return !c.storePlaced && dbCount(c.store) > 0;
}

void showNext(HWND form) {
    AddressRecord& r = addressCard().working;
    if (firstStep())
        dbFirst(addressCard().store, r);
    else
        dbNext(addressCard().store, r);
    dbStepOverListRecords(addressCard().store, r, true);
    showRecord(form);
}

void showPrevious(HWND form) {
    AddressRecord& r = addressCard().working;
    if (firstStep())
        dbLast(addressCard().store, r);
    else
        dbPrev(addressCard().store, r);
    dbStepOverListRecords(addressCard().store, r, false);
    showRecord(form);
}

void showFirstOfLetter(HWND form) { findAndShow(form, KeyUse::Letter); }

// The last address before the next letter: the record before the first one
// at or above the next letter. When every key is below the next letter the
// store's last record is the one wanted, and no step back is made.
void showLastOfLetter(HWND form) {
    AddressCard& c = addressCard();
    AddressRecord& r = c.working;
    if (cardMenuChecked(card::kSortByPostcode) || c.currentLetter == card::kLetterStar) {
        dbLast(c.store, r);
        showRecord(form);
        return;
    }
    readForm(form);
    nextLetterText(c.keyText, c.currentLetter);
    if (cardMenuChecked(card::kSortByName)) setKeyField(r.nameKey, sizeof r.nameKey, c.keyText);
    if (cardMenuChecked(card::kSortByMatchcode)) setKeyField(r.matchcode, sizeof r.matchcode, c.keyText);
    if (dbFind(c.store, r) == 1) {
        const char* key = cardSortIndex() == kMatchcodeIndex ? r.matchcode : r.nameKey;
        const bool allBelow = std::strncmp(key, c.keyText, sizeof r.nameKey) < 0;
        if (!allBelow) {
            dbPrev(c.store, r);
            if (isMatchcodeListRecord(r)) dbNext(c.store, r);
        }
    }
    showRecord(form);
}

}  // namespace

void showCurrentLetter(HWND form) {
    const AddressCard& c = addressCard();
    // The letter restricts "|<" and ">|" in name and matchcode order only.
    const bool holds = c.currentLetter != card::kLetterStar && !cardMenuChecked(card::kSortByPostcode);
    for (int id = card::kLetterA; id <= card::kLetterStar; ++id)
        SendDlgItemMessage(form, id, BM_SETSTATE, WPARAM(holds && id == c.currentLetter), 0);
}

void chooseSortOrder(HWND form, int id) {
    AddressCard& c = addressCard();
    for (int item : {card::kSortByName, card::kSortByPostcode, card::kSortByMatchcode})
        CheckMenuItem(c.menu, UINT(item), MF_BYCOMMAND | MF_UNCHECKED);
    CheckMenuItem(c.menu, UINT(id), MF_BYCOMMAND | MF_CHECKED);
    dbSelect(c.store, id - card::kSortByName);
    showCurrentLetter(form);
}

bool isPagingCommand(int id) {
    return id == card::kPrevious || id == card::kNext || id == card::kFirstOfLetter ||
           id == card::kLastOfLetter || (id >= card::kLetterA && id <= card::kLetterStar);
}

void pagingCommand(HWND form, int id) {
    switch (id) {
    case card::kNext: showNext(form); break;
    case card::kPrevious: showPrevious(form); break;
    case card::kFirstOfLetter: showFirstOfLetter(form); break;
    case card::kLastOfLetter: showLastOfLetter(form); break;
    default:
        addressCard().currentLetter = id;
        showCurrentLetter(form);
        showFirstOfLetter(form);
        break;
    }
}
