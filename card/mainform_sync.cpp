// The address card's "~Abgleichen": the sync of its store, and the card
// shown afresh after it.
#include <cstring>

#include "book/db.h"
#include "card/control_ids.h"
#include "card/mainform_internal.h"
#include "card/sync_dialog.h"

namespace {

// The address the card showed, after a run that may have changed or
// deleted it: itself as it is now, else (deleted) the next by name.
void showAfresh(HWND form, const char (&nameKey)[sizeof AddressRecord::nameKey], std::int32_t number) {
    AddressCard& c = addressCard();
    if (placeOnAddress(nameKey, number)) {
        dbCurrent(c.store, c.working);
        showRecord(form);
        return;
    }
    c.working = AddressRecord{};
    std::memcpy(c.working.nameKey, nameKey, sizeof c.working.nameKey);
    dbSelect(c.store, kNameIndex);
    if (dbCount(c.store) > 0 && dbFind(c.store, c.working) == 1 && dbStepOverListRecords(c.store, c.working, true))
        showRecord(form);
    else
        clearForm(form);
}

}  // namespace

bool isSyncCommand(int id) { return id == card::kSync; }

// The card is shown afresh afterwards, so typed changes are asked about
// first, as paging does.
void syncCommand(HWND form) {
    AddressCard& c = addressCard();
    if (!mayLeaveCard(form)) return;
    char nameKey[sizeof AddressRecord::nameKey] = {};
    std::memcpy(nameKey, c.shownFields.nameKey, sizeof nameKey);
    const std::int32_t shown = c.shownRecord;
    AddressRecord before{};
    const std::int32_t current = dbCurrent(c.store, before);
    if (runCardSync()) {
        if (shown != 0)
            showAfresh(form, nameKey, shown);
        else
            clearForm(form);
    } else if (current > 0) {
        placeOnAddress(before.nameKey, current);
    }
    selectCardSortIndex();
}
