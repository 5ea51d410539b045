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
    const auto field = [&](std::uint32_t bit, std::string_view text, CopyLineKind kind) {
        if ((mask & bit) && !text.empty()) line(text, kind);
    };
    field(kCopyMatchcode, copyFieldText(r.matchcode), CopyLineKind::Field);
    field(kCopyAnrede, copyFieldText(r.anrede), CopyLineKind::Field);
    field(kCopyName, copyFieldText(r.name), CopyLineKind::Field);
    field(kCopyVorname, copyFieldText(r.vorname), CopyLineKind::Vorname);
    field(kCopyGeburtstag, copyFieldText(r.geburtstag), CopyLineKind::Field);
    field(kCopyStrasse, copyFieldText(r.strasse), CopyLineKind::Field);
    if ((mask & kCopyPlzOrt) && r.plz[0] != '\0') {
        std::string plzOrt(copyFieldText(r.plz));
        plzOrt += ' ';
        plzOrt += copyFieldText(r.ort);
        line(std::string_view(plzOrt), CopyLineKind::PlzOrt);
    }
    for (std::size_t i = 0; i < kFreeFields.size(); ++i)
        field(copyFreeFieldBit(int(i)), copyFieldText(r.*kFreeFields[i]), CopyLineKind::Field);
}
