// The address card's commands that open the dialogs which find addresses
// in the whole store: "Suchen in allen ~Feldern" and "~Geburtstage".
#include "book/db.h"
#include "card/control_ids.h"
#include "card/finder_dialogs.h"
#include "card/mainform_internal.h"

namespace {

bool askBeforeLeaving() { return mayLeaveCard(addressCard().form); }

}  // namespace

bool isFinderCommand(int id) { return id == card::kSearchAllFields || id == card::kBirthdays; }

// A dialog that showed no address leaves the store's current record where
// its walk stopped; it becomes the one before the dialog again, so that
// ">" goes on from there and "Löschen" may take the shown address.
void finderCommand(HWND, int id) {
    AddressCard& c = addressCard();
    AddressRecord before{};
    const std::int32_t number = dbCurrent(c.store, before);
    const bool shown = id == card::kSearchAllFields ? runFieldSearchDialog(askBeforeLeaving)
                                                    : runBirthdayDialog(askBeforeLeaving);
    if (!shown && number > 0) placeOnAddress(before.nameKey, number);
    selectCardSortIndex();
}
