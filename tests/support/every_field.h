// The oracle of the export and the import: an address with a different,
// recognisable value in each of its 17 data fields, set by member name, and
// the line the export makes of it. Tests write their expectations against
// these, never against the code's own field tables.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "book/address.h"
#include "text/cp437.h"

namespace testing_support {

// Puts UTF-8 text, as CP437, into a field of the record.
inline void putField(char* field, std::size_t size, const std::string& utf8Text) {
    std::string text;
    EXPECT_TRUE(cp437::fromUtf8(utf8Text, text)) << utf8Text;
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

inline AddressRecord everyFieldAddress() {
    AddressRecord r{};
#define PUT(field, text) putField(r.field, sizeof r.field, text)
    PUT(matchcode, "MC-ABEL");
    PUT(anrede, "Frau Dr.");
    PUT(name, "Abel");
    PUT(vorname, "Anna");
    PUT(geburtstag, "03.04.1965");
    PUT(strasse, "Lindenweg 7");
    PUT(plz, "50667");
    PUT(ort, "Köln");
    PUT(telefon1, "T1 0221 111");
    PUT(telefon2, "T2 0221 222");
    PUT(btx, "BTX 3333");
    PUT(telefax, "FAX 0221 444");
    PUT(beruf, "Beruf Lehrerin");
    PUT(abteilung, "Abt Physik");
    PUT(bankname, "Bank Sparkasse");
    PUT(bankleitzahl, "BLZ 37050198");
    PUT(kontonummer, "KTO 555666");
#undef PUT
    return r;
}

// The 17 data fields as "member=text" lines (UTF-8), for comparing two
// records field by field with a readable difference.
inline std::string dataFields(const AddressRecord& r) {
    auto f = [](const char* name, const char* field, std::size_t size) {
        return std::string(name) + "=" + cp437::toUtf8(std::string(field, strnlen(field, size))) + "\n";
    };
#define FIELD(m) f(#m, r.m, sizeof r.m)
    return FIELD(matchcode) + FIELD(anrede) + FIELD(name) + FIELD(vorname) +
           FIELD(geburtstag) + FIELD(strasse) + FIELD(plz) + FIELD(ort) +
           FIELD(telefon1) + FIELD(telefon2) + FIELD(btx) + FIELD(telefax) +
           FIELD(beruf) + FIELD(abteilung) + FIELD(bankname) +
           FIELD(bankleitzahl) + FIELD(kontonummer);
#undef FIELD
}

// The line the export makes of everyFieldAddress with every field chosen
// and ";" between them (UTF-8; CP437 in the file), in output order:
// Matchcode, Anrede, Name, Vorname, Geburtstag, Strasse, Plz, Ort,
// Telefon1 .. Kontonummer.
inline constexpr const char* kEveryFieldLine =
    "MC-ABEL;Frau Dr.;Abel;Anna;03.04.1965;Lindenweg 7;50667;Köln;T1 0221 111;T2 0221 222;BTX 3333;"
    "FAX 0221 444;Beruf Lehrerin;Abt Physik;Bank Sparkasse;BLZ 37050198;KTO 555666";

}  // namespace testing_support
