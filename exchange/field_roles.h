// What the free fields mean to another address book, told by their labels,
// and the names of the record's fields in exchanged files.
//
// Contract
// - roleOfLabel reads a free field's current label (CP437) without regard to
//   case and accents: "Fax" anywhere -> fax; "Mail" -> e-mail; "Handy",
//   "Mobil", "Cell" -> mobile phone; "Pager" -> pager; "Web", "WWW", "URL",
//   "Homepage", "Internet" -> web address; "Fon", "Phone" or a label beginning with the word "Tel" ->
//   phone (with "privat"/"Home" a home phone, with "Büro", "Dienst",
//   "Geschäft", "Arbeit", "Work", "Firma", "Beruf" a work phone); "Beruf",
//   "Titel", "Position", "Job", "Funktion" -> job title; "Abteilung",
//   "Department" -> department; "Firma", "Company", "Organisation",
//   "Unternehmen" -> organisation; anything else has no standard meaning.
//   The first rule that fits wins, in this order.
// - kExchangeFieldNames names the 17 fields, the note and the picture path in
//   ASCII (MATCHCODE .. KONTONUMMER, ANREDE, NOTIZ, BILD): the names behind
//   X-VELMOR-... in a vCard.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "book/address.h"

namespace exchange {

enum class Role { Phone, Cell, Fax, Pager, Email, Url, Title, Department, Company, Other };
enum class Place { Any, Home, Work };

struct FieldRole {
    Role role;
    Place place;
};

FieldRole roleOfLabel(std::string_view cp437Label);

// The record's exchanged fields, in the import's target order (0 Matchcode,
// 1 Name, 2 Vorname, 3 Geburtstag, 4 Strasse, 5 Plz, 6 Ort, 7..15 the free
// fields, 16 Anrede: the rows of kAddressFields), then the note and the
// picture path.
enum ExchangeField {
    kFieldMatchcode, kFieldName, kFieldVorname, kFieldGeburtstag, kFieldStrasse, kFieldPlz, kFieldOrt,
    kFieldTelefon1, kFieldKontonummer = kFieldTelefon1 + 8, kFieldAnrede, kFieldNotiz, kFieldBild,
    kExchangeFieldCount
};

// ASCII, upper case: MATCHCODE .. ANREDE, NOTIZ, BILD.
extern const std::array<const char*, kExchangeFieldCount> kExchangeFieldNames;
// Bytes of the field, NUL included.
int exchangeFieldSize(int field);

// The field's text, never read past its end.
std::string_view fieldText(const AddressRecord& record, int field);
// Puts text (at most size - 1 bytes; cut at a NUL) into the field, zero-filled behind.
void setFieldText(AddressRecord& record, int field, std::string_view text);
// The field named `name` (ASCII, any case), or -1.
int exchangeFieldNamed(std::string_view name);
// Free field i (0..8) as an exchange field.
constexpr int freeExchangeField(int i) { return kFieldTelefon1 + i; }

}  // namespace exchange
