// The address card's state and its form helpers: moving data between the
// card and the working record, the age display, the key preparation, the
// sort index and the calls of card/card.h. Every other mainform file calls
// these; they call none of those files.
#include <array>
#include <cstddef>
#include <cstring>
#include <string>

#include "book/db.h"
#include "book/fields.h"
#include "book/settings.h"
#include "card/control_ids.h"
#include "card/mainform_internal.h"
#include "text/cp437.h"

namespace {

// The card's control of each data field, by row of kAddressFields.
constexpr std::array<int, kAddressFieldCount> kCardFieldIds = {
    card::kMatchcode,          card::kName,           card::kVorname,        card::kGeburtstag,
    card::kStrasse,            card::kPlz,            card::kOrt,            card::kFirstFreeField + 0,
    card::kFirstFreeField + 1, card::kFirstFreeField + 2, card::kFirstFreeField + 3, card::kFirstFreeField + 4,
    card::kFirstFreeField + 5, card::kFirstFreeField + 6, card::kFirstFreeField + 7, card::kFirstFreeField + 8,
    card::kAnrede,
};

// Calls fn(int id, const AddressField& field) for each data field of the card.
template <class Fn>
void forEachCardField(Fn&& fn) {
    for (std::size_t i = 0; i < kAddressFields.size(); ++i) fn(kCardFieldIds[i], kAddressFields[i]);
}

std::string gSettingsFile;

// The card's fields as they stand on the screen, in a record of their own.
void readFields(HWND form, AddressRecord& into) {
    forEachCardField([&](int id, const AddressField& field) { GetDlgItemText(form, id, fieldIn(into, field), field.size); });
}

// Whether the key of index `index` is made of the card's field `id`. No
// field for -1.
bool isKeyField(int index, int id) {
    switch (index) {
    case kNameIndex: return id == card::kName || id == card::kVorname;
    case kPostcodeIndex: return id == card::kPlz;
    case kMatchcodeIndex: return id == card::kMatchcode;
    default: return false;
    }
}

// What the card now shows becomes what "changed" is measured against.
void rememberShownFields(HWND form) {
    AddressCard& c = addressCard();
    c.shownFields = AddressRecord{};
    readFields(form, c.shownFields);
    std::memcpy(c.shownFields.notiz, c.working.notiz, sizeof c.shownFields.notiz);
    std::memcpy(c.shownFields.nameKey, c.working.nameKey, sizeof c.shownFields.nameKey);
}

// The letter of the current letter button: "A" .. "Z", and "A" for "*".
void letterText(char* text, int letterId) {
    text[0] = letterId == card::kLetterStar ? 'A' : char('A' + (letterId - card::kLetterA));
    text[1] = '\0';
}

}  // namespace

AddressCard& addressCard() {
    static AddressCard card;
    return card;
}

void resetAddressCard(int store, HINSTANCE instance, HWND mainWindow) {
    AddressCard& c = addressCard();
    c = AddressCard{};
    c.store = store;
    c.instance = instance;
    c.mainWindow = mainWindow;
}

const char* cardSettingsFile() {
    return gSettingsFile.empty() ? programFile() : gSettingsFile.c_str();
}

void setCardSettingsFile(const char* path) {
    gSettingsFile = path != nullptr ? path : "";
}

int showMessage(const char* text, UINT type) {
    return MessageBox(GetFocus(), text, nullptr, type);
}

std::string recordFieldText(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

bool cardMenuChecked(int id) {
    return isMenuItemChecked(addressCard().menu, id);
}

void limitCardFields(HWND form) {
    forEachCardField([form](int id, const AddressField& field) {
        if (id != card::kMatchcode && id != card::kAnrede)
            SendDlgItemMessage(form, id, EM_LIMITTEXT, WPARAM(field.size - 1), 0);
    });
}

bool cardChanged(HWND form) {
    return cardChangedBesideKey(form, -1);
}

bool cardChangedBesideKey(HWND form, int index) {
    const AddressCard& c = addressCard();
    AddressRecord typed{};
    readFields(form, typed);
    bool changed = false;
    forEachCardField([&](int id, const AddressField& field) {
        if (isKeyField(index, id)) return;
        if (std::strncmp(fieldIn(typed, field), fieldIn(c.shownFields, field), std::size_t(field.size)) != 0)
            changed = true;
    });
    return changed || std::strncmp(c.working.notiz, c.shownFields.notiz, sizeof c.working.notiz) != 0 ||
           c.picture.pendingPath[0] != '\0';
}

int cardStore() { return addressCard().store; }
HINSTANCE cardInstance() { return addressCard().instance; }
HWND cardWindow() { return addressCard().form; }
AddressRecord& cardWorkingRecord() { return addressCard().working; }

void showWorkingRecord() { showRecord(addressCard().form); }

void showInCard(const AddressRecord& record) {
    addressCard().working = record;
    showWorkingRecord();
}

void showFieldLabels() {
    for (int n = 0; n < kLabelSonstiges; ++n) {
        const std::string label = recordFieldText(settings().fieldLabels[n], kFieldLabelSize);
        SetDlgItemText(addressCard().form, card::kFirstLabel + n, label.c_str());
    }
}

int cardSortIndex() {
    int index = kNameIndex;
    for (int id = card::kSortByName; id <= card::kSortByMatchcode; ++id)
        if (cardMenuChecked(id)) index = id - card::kSortByName;
    return index;
}

void selectCardSortIndex() {
    dbSelect(addressCard().store, cardSortIndex());
}

bool placeOnAddress(const char* nameKey, std::int32_t number) {
    AddressCard& c = addressCard();
    return number > 0 && dbNameKeyStored(c.store, nameKey, c.probe) && dbCurrent(c.store) == number;
}

std::uint32_t copyFieldMask() {
    return settings().copyFieldMask;
}

void showRecord(HWND form) {
    AddressCard& c = addressCard();
    forEachCardField([&](int id, const AddressField& field) {
        SetDlgItemText(form, id, recordFieldText(fieldIn(c.working, field), std::size_t(field.size)).c_str());
    });
    showAge(form, recordFieldText(c.working.geburtstag, sizeof c.working.geburtstag).c_str());
    const std::string picture = recordFieldText(c.working.picturePath, sizeof c.working.picturePath);
    showRecordPicture(form, c.menu, picture.c_str());
    SetDlgItemText(form, card::kNoteMark, c.working.notiz[0] != '\0' ? "√"_cp : "");
    const std::int32_t current = dbCurrent(c.store);
    // A matchcode list record is no address: "Löschen" must not take it.
    c.shownRecord = current > 0 && !isMatchcodeListRecord(c.working) ? current : 0;
    c.storePlaced = true;
    rememberShownFields(form);
}

void clearForm(HWND form) {
    AddressCard& c = addressCard();
    for (int id = card::kMatchcode; id <= card::kAnrede; ++id) SetDlgItemText(form, id, "");
    for (int id : {card::kPictureName, card::kPictureMark, card::kNoteMark}) SetDlgItemText(form, id, "");
    // An emptied card shows no one's picture.
    EraseWindowBackground(GetDlgItem(form, card::kPictureFrame));
    c.working = AddressRecord{};
    c.shownRecord = 0;
    std::memset(c.picture.pendingPath, 0, sizeof c.picture.pendingPath);
    rememberShownFields(form);
    // The focus stays in the Matchcode box: the label beside it (99) is a
    // static text and takes no focus.
    SetFocus(GetDlgItem(form, card::kMatchcode));
}

void readForm(HWND form) {
    AddressCard& c = addressCard();
    readFields(form, c.working);
    buildNameKey(c.working);
}

void showAge(HWND form, const char* birthday) {
    SetDlgItemText(form, card::kAge, "");
    if (parseDate(addressCard().date, birthday) < 0) return;
    char text[32];
    wsprintf(text, sizeof text, "Alter %d Jahre", ageInYears(birthday));
    SetDlgItemText(form, card::kAge, text);
}

void setKeyField(char* field, std::size_t size, const char* text) {
    std::memset(field, 0, size);
    std::memcpy(field, text, strnlen(text, size - 1));
}

void prepareKey(KeyUse use) {
    AddressCard& c = addressCard();
    AddressRecord& r = c.working;
    letterText(c.keyText, c.currentLetter);
    const bool always = use == KeyUse::Letter;
    if (cardMenuChecked(card::kSortByName) && (always || r.name[0] == '\0'))
        setKeyField(r.nameKey, sizeof r.nameKey, c.keyText);
    if (cardMenuChecked(card::kSortByMatchcode) && (always || r.matchcode[0] == '\0'))
        setKeyField(r.matchcode, sizeof r.matchcode, c.keyText);
    // Postcodes have no letters: "|<" and a letter show the first address of
    // the postcode index, with or without a postcode.
    if (always && cardMenuChecked(card::kSortByPostcode)) setKeyField(r.plz, sizeof r.plz, "");
}

void findAndShow(HWND form, KeyUse use) {
    readForm(form);
    showFound(form, use);
}

void showFound(HWND form, KeyUse use) {
    AddressCard& c = addressCard();
    prepareKey(use);
    // List records have an empty postcode and matchcode: a search for an
    // empty Plz would land on one and show it as an empty card.
    if (dbFind(c.store, c.working) == 1) dbStepOverListRecords(c.store, c.working, true);
    showRecord(form);
}
