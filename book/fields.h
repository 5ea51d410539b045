// The 17 data fields of an address, each described once: where it lies in
// the record, its field label, its import target and its box on the export
// form. The card's form, the import, the export and "Disk" take them from
// here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "book/address.h"
#include "book/settings.h"

inline constexpr int kAddressFieldCount = 17;
inline constexpr int kNoFieldLabel = -1;

struct AddressField {
    std::size_t offset;   // in AddressRecord
    int size;             // bytes of the field, NUL included
    int label;            // the field label it shows (kLabel*), or kNoFieldLabel
    int box;              // its check box on STEUERDATEI and on KOPIEREN (Ort: none there)
    std::uint32_t copyBit;   // its bit in copyFieldMask; Ort has none, it goes with the Plz
};

// In import-target order, which is the card's order: import target t is
// row t. 0 Matchcode, 1 Name, 2 Vorname, 3 Geburtstag, 4 Strasse, 5 Plz,
// 6 Ort, 7..15 Telefon1 .. Kontonummer, 16 Anrede.
inline constexpr std::array<AddressField, kAddressFieldCount> kAddressFields = {{
    {offsetof(AddressRecord, matchcode), sizeof AddressRecord::matchcode, kLabelMatchcode, 99, kCopyMatchcode},
    {offsetof(AddressRecord, name), sizeof AddressRecord::name, kLabelName, 100, kCopyName},
    {offsetof(AddressRecord, vorname), sizeof AddressRecord::vorname, kLabelVorname, 101, kCopyVorname},
    {offsetof(AddressRecord, geburtstag), sizeof AddressRecord::geburtstag, kLabelGeburtstag, 102, kCopyGeburtstag},
    {offsetof(AddressRecord, strasse), sizeof AddressRecord::strasse, kLabelStrasse, 104, kCopyStrasse},
    {offsetof(AddressRecord, plz), sizeof AddressRecord::plz, kLabelPlzOrt, 105, kCopyPlzOrt},
    {offsetof(AddressRecord, ort), sizeof AddressRecord::ort, kLabelPlzOrt, 98, 0},
    {offsetof(AddressRecord, telefon1), sizeof AddressRecord::telefon1, kLabelTelefon1 + 0, 106, copyFreeFieldBit(0)},
    {offsetof(AddressRecord, telefon2), sizeof AddressRecord::telefon2, kLabelTelefon1 + 1, 107, copyFreeFieldBit(1)},
    {offsetof(AddressRecord, btx), sizeof AddressRecord::btx, kLabelTelefon1 + 2, 108, copyFreeFieldBit(2)},
    {offsetof(AddressRecord, telefax), sizeof AddressRecord::telefax, kLabelTelefon1 + 3, 109, copyFreeFieldBit(3)},
    {offsetof(AddressRecord, beruf), sizeof AddressRecord::beruf, kLabelTelefon1 + 4, 110, copyFreeFieldBit(4)},
    {offsetof(AddressRecord, abteilung), sizeof AddressRecord::abteilung, kLabelTelefon1 + 5, 111, copyFreeFieldBit(5)},
    {offsetof(AddressRecord, bankname), sizeof AddressRecord::bankname, kLabelTelefon1 + 6, 112, copyFreeFieldBit(6)},
    {offsetof(AddressRecord, bankleitzahl), sizeof AddressRecord::bankleitzahl, kLabelTelefon1 + 7, 113, copyFreeFieldBit(7)},
    {offsetof(AddressRecord, kontonummer), sizeof AddressRecord::kontonummer, kLabelTelefon1 + 8, 114, copyFreeFieldBit(8)},
    {offsetof(AddressRecord, anrede), sizeof AddressRecord::anrede, kNoFieldLabel, 115, kCopyAnrede},
}};

inline constexpr int kFieldVorname = 2;
inline constexpr int kFieldPlz = 5;
inline constexpr int kFieldOrt = 6;

// The order of the export's columns and of "Disk"'s lines: Matchcode, Anrede,
// Name, Vorname, Geburtstag, Strasse, Plz, Ort, Telefon1 .. Kontonummer
// (rows of kAddressFields).
inline constexpr std::array<int, kAddressFieldCount> kExportOrder = {0, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// A field of `record` as its bytes start.
inline char* fieldIn(AddressRecord& record, const AddressField& field) {
    return reinterpret_cast<char*>(&record) + field.offset;
}
inline const char* fieldIn(const AddressRecord& record, const AddressField& field) {
    return reinterpret_cast<const char*>(&record) + field.offset;
}
