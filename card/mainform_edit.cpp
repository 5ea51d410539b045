// The address card's commands that change or search the store: "Sichern",
// "Neu", "Löschen" and "Suchen", and the question before a command that
// would throw typed changes away.
//
// An address is known by its name key (surname and first name, 20
// characters each): saving a name key that is stored already asks whether
// to overwrite that address. Every saved matchcode also has a matchcode
// list record, which feeds the card's Matchcode list.
#include <cstdint>
#include <cstring>

#include "book/db.h"
#include "book/uid_store.h"
#include "card/control_ids.h"
#include "card/mainform_internal.h"
#include "text/cp437.h"

namespace {

constexpr int kEntryExists = 70;

// A picture chosen with "Grafik ein~laden" goes into the record; without
// one the record keeps the picture it has (keptPath).
void takePicture(AddressRecord& r, const char* keptPath) {
    const char* pending = addressCard().picture.pendingPath;
    const char* path = pending[0] != '\0' ? pending : keptPath;
    if (path == r.picturePath) return;
    char copy[sizeof r.picturePath] = {};
    std::memcpy(copy, path, strnlen(path, sizeof copy - 1));
    std::memcpy(r.picturePath, copy, sizeof copy);
}

// Adds the list record of the working record's matchcode unless it is
// stored, and the matchcode to the card's list. A failed add is not told:
// the address itself is what matters.
void keepMatchcodeListed(HWND form) {
    AddressCard& c = addressCard();
    if (dbListMatchcode(c.store, c.working.matchcode, DbFlush::Now) == 1)
        SendDlgItemMessage(form, card::kMatchcode, CB_ADDSTRING, 0, LPARAM(c.working.matchcode));
}

// The address is stored as record `found`: overwrite it after the question.
// The rewrite checks that `found` is still the current record; a failed or
// refused rewrite (told by dbRewrite) leaves the card as typed, and so does
// No: the user may change the name instead of losing the card.
bool overwriteAddress(HWND form, std::int32_t found, const char* keptPicture) {
    AddressCard& c = addressCard();
    bool written = false;
    if (showMessage("Wollen Sie den Datensatz überschreiben "_cp, kQuestionBox) == IDYES) {
        takePicture(c.working, keptPicture);
        written = dbRewrite(c.store, found, c.working) == 1;
    }
    selectCardSortIndex();
    // Rewritten or not, the store's current record is the one found.
    c.storePlaced = true;
    if (written) clearForm(form);
    return written;
}

// A new address. A failed add leaves the card as typed.
bool addAddress(HWND form) {
    AddressCard& c = addressCard();
    takePicture(c.working, c.working.picturePath);
    const int added = dbAdd(c.store, c.working);
    selectCardSortIndex();
    if (added == 1) {
        c.storePlaced = true;
        clearForm(form);
    } else if (added == kDbNoRoom) {
        showMessage(kDbNoRoomText, kWarningBox);
    } else if (added == 0) {
        reportError(kEntryExists);
    } else {
        showMessage("Der Datensatz konnte nicht gespeichert werden!", kWarningBox);
    }
    return added == 1;
}

// The renamed address (record `from`) is now record `to`, stored as
// `renamed`: its UID goes along (book/uid_store.h). Called after the
// store's change is flushed, never inside a run of changes.
void carryUid(std::int32_t from, std::int32_t to, const AddressRecord& renamed) {
    const UidLock lock(kAddressStore);
    UidStore uids;
    if (uids.load(addressUidFile()) == UidLoad::Damaged) return;   // velmor-check rebuilds it
    uids.carry(from, to, renamed);
    if (uids.changed() && uids.save(addressUidFile()) != OutputFault::None)
        showMessage("Die UID der Adresse konnte nicht in adrdat.uid gespeichert werden.", kWarningBox);
}

// The card shows a stored address and its name key was typed over.
bool renamesShownAddress() {
    const AddressCard& c = addressCard();
    return c.shownRecord != 0 &&
           std::memcmp(c.shownFields.nameKey, c.working.nameKey, sizeof c.working.nameKey) != 0;
}

// "Ja" to the renaming. The shown address's record takes the card under
// its new name key, and every index follows. An address stored under the
// new key already is overwritten only after the overwrite question, and
// then the shown one is deleted, so that one address is left; the rewrite
// comes first, so a failure never loses the card's address.
bool renameAddress(HWND form) {
    AddressCard& c = addressCard();
    char oldKey[sizeof c.working.nameKey];
    std::memcpy(oldKey, c.shownFields.nameKey, sizeof oldKey);
    const std::int32_t old = c.shownRecord;
    if (dbNameKeyStored(c.store, c.working.nameKey, c.probe)) {
        // The card's picture, not the one of the address it replaces.
        const std::int32_t found = dbCurrent(c.store);
        const AddressRecord renamed = c.working;
        if (!overwriteAddress(form, found, c.working.picturePath)) return false;
        // The address lives on in the record it replaced, with its UID.
        if (placeOnAddress(oldKey, old) && dbDelete(c.store) == 1) carryUid(old, found, renamed);
        selectCardSortIndex();
        return true;
    }
    bool written = false;
    if (placeOnAddress(oldKey, old)) {
        takePicture(c.working, c.probe.picturePath);
        written = dbRewrite(c.store, old, c.working) == 1;
        if (written) carryUid(old, old, c.working);
    } else {
        // The shown address is not found under its name (only this program
        // changes the store: a damaged index). The rewrite is refused with
        // its message and the card stays as typed.
        written = dbRewrite(c.store, 0, c.working) == 1;
    }
    selectCardSortIndex();
    c.storePlaced = true;
    if (written) clearForm(form);
    return written;
}

}  // namespace

void reportError(int code) {
    showMessage(code == kEntryExists ? "Es existiert schon ein Eintrag " : "Unbekannter Fehler !", kWarningBox);
}

bool saveCommand(HWND form) {
    AddressCard& c = addressCard();
    GetDlgItemText(form, card::kMatchcode, c.working.matchcode, sizeof c.working.matchcode);
    if (c.working.matchcode[0] == '\0') {
        showMessage("Sie müssen einen Matchcode angeben!"_cp, kStopBox);
        // Where the missing text is to be typed.
        SetFocus(GetDlgItem(form, card::kMatchcode));
        return false;
    }
    char surname[sizeof c.working.name] = {};
    GetDlgItemText(form, card::kName, surname, sizeof surname);
    if (nameLooksLikeListRecord(surname)) {
        showMessage("Ein Name darf nicht mit \"?\" beginnen!", kStopBox);
        SetFocus(GetDlgItem(form, card::kName));
        return false;
    }
    readForm(form);
    if (renamesShownAddress()) {
        const int answer = showMessage("Möchten Sie die angezeigte Adresse umbenennen ?"_cp,
                                       MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer != IDYES && answer != IDNO) return false;
        if (answer == IDYES) {
            keepMatchcodeListed(form);
            return renameAddress(form);
        }
    }
    keepMatchcodeListed(form);
    if (dbNameKeyStored(c.store, c.working.nameKey, c.probe))
        return overwriteAddress(form, dbCurrent(c.store), c.probe.picturePath);
    return addAddress(form);
}

// Abbrechen (and Esc) stays on the card: a question whose No throws work
// away must have a way back.
bool mayLeaveCard(HWND form) {
    if (!cardChanged(form)) return true;
    const int answer = showMessage("Möchten Sie den aktuellen Datensatz abgespeichern ?"_cp,
                                   MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDNO) return true;
    if (answer == IDYES) return saveCommand(form);
    return false;
}

// An unchanged card is emptied without a question.
void newCommand(HWND form) {
    if (mayLeaveCard(form)) clearForm(form);
}

void deleteCommand(HWND form) {
    AddressCard& c = addressCard();
    // Only the record the card shows is deleted: after the card was emptied,
    // or once the store has moved on, that is none.
    if (c.shownRecord == 0 || dbCurrent(c.store) != c.shownRecord) {
        showMessage("Kein Datensatz angezeigt", kWarningBox);
        return;
    }
    if (showMessage("Möchten Sie diesen Datensatz löschen?"_cp, kQuestionBox) != IDYES) return;
    readForm(form);
    if (dbDelete(c.store) == 1) {
        // The store's current record is now the one after the deleted one.
        c.storePlaced = true;
        clearForm(form);
    }
}

// The typed key is the search's question; a change beside it would be
// lost, so the card asks first. "Ja" empties the card: the question read
// before is searched for all the same.
void searchCommand(HWND form) {
    AddressCard& c = addressCard();
    readForm(form);
    const AddressRecord query = c.working;
    if (cardChangedBesideKey(form, cardSortIndex()) && !mayLeaveCard(form)) return;
    c.working = query;
    showFound(form, KeyUse::Search);
}
