// Random addresses for round trips: any byte 1..255 in every one-line
// field, the note's line breaks as CR LF pairs, a birthday that is a date
// or any text.
#pragma once

#include <cstdio>
#include <random>
#include <string>

#include "book/address.h"
#include "exchange/field_roles.h"

namespace testing_support {

// With a number, the surname begins with it, so every name key differs.
inline AddressRecord randomAddress(std::mt19937& rng, int number = -1) {
    AddressRecord r{};
    std::uniform_int_distribution<int> byte(1, 255), coin(0, 3);
    for (int f = 0; f < exchange::kExchangeFieldCount; ++f) {
        const int size = exchange::exchangeFieldSize(f);
        if (coin(rng) == 0) continue;
        std::string text;
        const int length = std::uniform_int_distribution<int>(1, size - 1)(rng);
        while (int(text.size()) < length) {
            const int b = byte(rng);
            if (f == exchange::kFieldNotiz && (b == '\r' || b == '\n')) {
                if (int(text.size()) + 2 <= length) text += "\r\n";
                else text += 'x';
                continue;
            }
            // What a store holds: control bytes, which no one can type and
            // an import refuses, only as the Notiz's tab and line breaks.
            if (b < 0x20 || b == 0x7F) {
                text += f == exchange::kFieldNotiz && b == '\t' ? '\t' : 'c';
                continue;
            }
            text += char(b);
        }
        if (f == exchange::kFieldGeburtstag && coin(rng) != 0) {
            char d[11];
            std::snprintf(d, sizeof d, "%02d.%02d.%04d", std::uniform_int_distribution<int>(1, 28)(rng),
                          std::uniform_int_distribution<int>(1, 12)(rng), std::uniform_int_distribution<int>(1900, 2100)(rng));
            text = d;
        }
        exchange::setFieldText(r, f, text);
    }
    if (number >= 0) {
        // A name key of its own, as a store of the card holds.
        std::string name = std::to_string(number) + " " + std::string(exchange::fieldText(r, exchange::kFieldName));
        exchange::setFieldText(r, exchange::kFieldName, name.substr(0, 20));
    } else if (exchange::fieldText(r, exchange::kFieldName).empty()) {
        exchange::setFieldText(r, exchange::kFieldName, "N");
    }
    buildNameKey(r);
    return r;
}

}  // namespace testing_support
