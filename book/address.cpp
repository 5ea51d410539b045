#include "book/address.h"

#include <cstring>

void padRight(char* text, int n) {
    const std::size_t length = strnlen(text, std::size_t(n));
    std::memset(text + length, ' ', std::size_t(n) - length);
    text[n] = '\0';
}

namespace {

// The first kNameKeyPart characters of text, blank-padded, at out; the text
// is read only up to its own field's end.
void putKeyPart(char* out, const char* text) {
    const std::size_t length = strnlen(text, kNameKeyPart);
    std::memcpy(out, text, length);
    out[length] = '\0';
    padRight(out, kNameKeyPart);
}

}  // namespace

void buildNameKey(AddressRecord& record) {
    putKeyPart(record.nameKey, record.name);
    putKeyPart(record.nameKey + kNameKeyPart, record.vorname);
}

bool isMatchcodeListRecord(const AddressRecord& record) {
    return record.nameKey[0] == kMatchcodeListMark;
}

bool nameLooksLikeListRecord(const char* surname) {
    // The name key begins with the surname as typed.
    return surname != nullptr && surname[0] == kMatchcodeListMark;
}

void makeMatchcodeListRecord(AddressRecord& record, const char* matchcode) {
    record = AddressRecord{};
    record.nameKey[0] = kMatchcodeListMark;
    std::memcpy(record.nameKey + 1, matchcode, strnlen(matchcode, sizeof record.matchcode - 1));
}

namespace {

// The capitals of a CP437 letter without its accent; nullptr for a byte
// that stays as it is (other than the ASCII small letters).
const char* plainCapitals(unsigned char c) {
    switch (c) {
    case 0x84: case 0x8E: case 0x91: case 0x92: return "AE";   // ä Ä æ Æ
    case 0x94: case 0x99: return "OE";                         // ö Ö
    case 0x81: case 0x9A: return "UE";                         // ü Ü
    case 0xE1: return "SS";                                    // ß
    case 0x80: case 0x87: return "C";                          // Ç ç
    case 0x82: case 0x88: case 0x89: case 0x8A: case 0x90: return "E";
    case 0x83: case 0x85: case 0x86: case 0x8F: case 0xA0: return "A";
    case 0x8B: case 0x8C: case 0x8D: case 0xA1: return "I";
    case 0x93: case 0x95: case 0xA2: return "O";
    case 0x96: case 0x97: case 0xA3: return "U";
    case 0x98: return "Y";
    case 0xA4: case 0xA5: return "N";
    default: return nullptr;
    }
}

}  // namespace

void fillMissingMatchcode(AddressRecord& record) {
    if (record.matchcode[0] != '\0') return;
    const char* name = record.name[0] != '\0' ? record.name : record.vorname;
    const std::size_t length = strnlen(name, sizeof record.name);
    char matchcode[sizeof record.matchcode] = {};
    std::size_t out = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const char* capitals = plainCapitals(c);
        char single[2] = {char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c), '\0'};
        if (capitals == nullptr) capitals = single;
        for (const char* p = capitals; *p != '\0'; ++p) {
            if (out == sizeof matchcode - 1) break;
            matchcode[out++] = *p;
        }
    }
    std::memcpy(record.matchcode, matchcode, sizeof matchcode);
}
