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
