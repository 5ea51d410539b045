// The fields of an address that copyFieldMask chooses, in the one order in
// which "Disk" writes them to "kopie.txt" and the console lookup prints them.
//
// Contract
// - Order: Matchcode, Anrede, Name, Vorname, Geburtstag, Strasse, "Plz Ort",
//   Telefon1 .. Kontonummer. A chosen field gives its line only when it is
//   filled; "Plz Ort" (Plz, one blank, Ort) only when the Plz is filled.
// - Either Telefon1 bit (6 or 15) chooses Telefon1.
// - A line's text never reaches past its field, NUL or not; it has no line
//   end (each writer adds its own).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "book/address.h"
#include "book/fields.h"
#include "book/settings.h"

enum class CopyLineKind {
    Field,
    Vorname,   // "kopie.txt" puts an empty line after it
    PlzOrt,    // the console lookup counts it as two lines
};

// A record field's text, never read past the field's end.
template <std::size_t N>
std::string_view copyFieldText(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

// Calls line(std::string_view text, CopyLineKind kind) for each line.
template <class LineFn>
void forEachCopyLine(const AddressRecord& r, std::uint32_t mask, LineFn&& line) {
    if (mask & kCopyTelefon1Too) mask |= kCopyTelefon1;
    const auto text = [&r](int row) {
        const AddressField& field = kAddressFields[std::size_t(row)];
        return std::string_view(fieldIn(r, field), strnlen(fieldIn(r, field), std::size_t(field.size)));
    };
    for (int row : kExportOrder) {
        // Ort has no bit of its own: it goes with the Plz.
        if (!(mask & kAddressFields[std::size_t(row)].copyBit) || text(row).empty()) continue;
        if (row == kFieldPlz) {
            std::string plzOrt(text(kFieldPlz));
            plzOrt += ' ';
            plzOrt += text(kFieldOrt);
            line(std::string_view(plzOrt), CopyLineKind::PlzOrt);
        } else {
            line(text(row), row == kFieldVorname ? CopyLineKind::Vorname : CopyLineKind::Field);
        }
    }
}
