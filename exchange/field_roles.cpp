/*
 * Gives the exchange one numbering over all exchanged fields and tells from a label what a free
 * field means. Reading, writing and sizing a field go through the address field table or the
 * import targets, except for the note and the picture path, which are handled here directly.
 * roleOfLabel folds the label, finds its place, and then tests for roles in a fixed order.
 */
#include "exchange/field_roles.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "book/fields.h"
#include "book/mapped_import.h"
#include "exchange/search_match.h"

namespace exchange {

// An entry's position is its ExchangeField value, and exchangeFieldNamed returns that position, so
// the order must follow the enum. Names stay in upper case, because the lookup raises only the
// other side.
const std::array<const char*, kExchangeFieldCount> kExchangeFieldNames = {
    "MATCHCODE", "NAME",  "VORNAME",   "GEBURTSTAG", "STRASSE",  "PLZ",          "ORT",
    "TELEFON1",  "TELEFON2", "BTX",    "TELEFAX",    "BERUF",    "ABTEILUNG",    "BANKNAME",
    "BANKLEITZAHL", "KONTONUMMER", "ANREDE", "NOTIZ", "BILD",
};

namespace {

// The note and the picture path, which the import's targets do not hold.
template <std::size_t N>
std::string_view textOf(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

template <std::size_t N>
void put(char (&field)[N], std::string_view text) {
    // Stops at a NUL and leaves at least one byte, so the zero fill below always ends the text and
    // clears what a longer old value left behind.
    const std::size_t length = strnlen(text.data(), std::min(text.size(), N - 1));
    std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, N - length);
}

}  // namespace

int exchangeFieldSize(int field) {
    // The note and the picture path have no row in kAddressFields, so they must be caught before
    // the table is indexed.
    if (field == kFieldNotiz) return int(sizeof AddressRecord::notiz);
    if (field == kFieldBild) return int(sizeof AddressRecord::picturePath);
    return kAddressFields[std::size_t(field)].size;
}

std::string_view fieldText(const AddressRecord& record, int field) {
    if (field == kFieldNotiz) return textOf(record.notiz);
    if (field == kFieldBild) return textOf(record.picturePath);
    const AddressField& f = kAddressFields[std::size_t(field)];
    return std::string_view(fieldIn(record, f), strnlen(fieldIn(record, f), std::size_t(f.size)));
}

void setFieldText(AddressRecord& record, int field, std::string_view text) {
    if (field == kFieldNotiz) put(record.notiz, text);
    else if (field == kFieldBild) put(record.picturePath, text);
    else setImportTarget(record, field, text);
}

int exchangeFieldNamed(std::string_view name) {
    for (int i = 0; i < kExchangeFieldCount; ++i) {
        const std::string_view own = kExchangeFieldNames[std::size_t(i)];
        // The sizes are compared first because std::equal reads as many characters from name as
        // own has.
        if (own.size() == name.size() &&
            std::equal(own.begin(), own.end(), name.begin(), [](char a, char b) {
                return a == (b >= 'a' && b <= 'z' ? char(b - 'a' + 'A') : b);
            }))
            return i;
    }
    return -1;
}

namespace {

bool holdsAny(const std::string& folded, std::initializer_list<const char*> words) {
    for (const char* word : words)
        if (folded.find(word) != std::string::npos) return true;
    return false;
}

// "Tel", "Tel.", "Tel privat": a label that begins with the abbreviation.
bool beginsWithTel(std::string_view label) {
    if (label.size() < 3) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if ((label[i] | 0x20) != "tel"[i]) return false;
    // The fourth character must not be a letter: "Tel." and "Tel 2" pass, "Telex" does not.
    // "Telefon" needs no help here, as roleOfLabel finds "fon" in it.
    return label.size() == 3 || !((label[3] | 0x20) >= 'a' && (label[3] | 0x20) <= 'z');
}

Place placeOf(const std::string& folded) {
    // Home is tested first, so a label with both, such as "Privat/Firma", counts as home.
    if (holdsAny(folded, {"privat", "home", "zuhause", "wohnung"})) return Place::Home;
    if (holdsAny(folded, {"buero", "dienst", "geschaeft", "arbeit", "work", "firma", "beruf"})) return Place::Work;
    return Place::Any;
}

}  // namespace

FieldRole roleOfLabel(std::string_view label) {
    const std::string folded = foldedName(label);
    const Place place = placeOf(folded);
    // The order settles labels that fit several rules: "Webmail" is e-mail before web,
    // "Mobiltelefon" is mobile before phone, and "Telefon Beruf" is a work phone, while "Beruf"
    // alone gets down to the job title. Moving a rule changes which fields imported values land
    // in.
    if (holdsAny(folded, {"fax"})) return {Role::Fax, place};
    if (holdsAny(folded, {"mail"})) return {Role::Email, place};
    if (holdsAny(folded, {"handy", "mobil", "cell"})) return {Role::Cell, place};
    if (holdsAny(folded, {"pager"})) return {Role::Pager, place};
    if (holdsAny(folded, {"web", "www", "url", "homepage", "internet"})) return {Role::Url, Place::Any};
    if (holdsAny(folded, {"fon", "phone"}) || beginsWithTel(label)) return {Role::Phone, place};
    if (holdsAny(folded, {"beruf", "titel", "position", "job", "funktion"})) return {Role::Title, Place::Any};
    if (holdsAny(folded, {"abteilung", "department"})) return {Role::Department, Place::Any};
    if (holdsAny(folded, {"firma", "company", "organisation", "unternehmen"})) return {Role::Company, Place::Any};
    return {Role::Other, Place::Any};
}

}  // namespace exchange
