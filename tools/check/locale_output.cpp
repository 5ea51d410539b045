/*
 * Converts CP437 text through a 256-entry table that the constructor fills once, so each later
 * conversion is one lookup per byte. The locale's codeset is read only at construction. setlocale
 * must therefore run first, and a later locale change leaves an existing object as it was.
 */
#include "tools/check/locale_output.h"

#include <cstring>
#include <langinfo.h>

#include <iconv.h>

#include "ui/cp437.h"

namespace {

bool isUtf8(const char* codeset) { return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0; }

// The German letters spelt in ASCII.
const char* spelt(unsigned char c) {
    switch (c) {
    case 0x84: return "ae";
    case 0x94: return "oe";
    case 0x81: return "ue";
    case 0x8E: return "Ae";
    case 0x99: return "Oe";
    case 0x9A: return "Ue";
    case 0xE1: return "ss";
    default: return "?";
    }
}

// One CP437 byte in `codeset`, or "" when iconv cannot convert it.
std::string convertByte(iconv_t cd, unsigned char c) {
    char in[1] = {static_cast<char>(c)};
    char out[8];
    char* inPtr = in;
    char* outPtr = out;
    std::size_t inLeft = 1, outLeft = sizeof out;
    // Returns the descriptor to its initial state, so the previous byte's conversion cannot affect
    // this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return "";
    return std::string(out, sizeof out - outLeft);
}

}  // namespace

LocaleOutput::LocaleOutput() {
    const char* codeset = nl_langinfo(CODESET);
    if (isUtf8(codeset)) {
        for (int b = 0; b < 256; ++b) fromByte_[std::size_t(b)] = cp437::toUtf8(std::string(1, char(b)));
        return;
    }
    const iconv_t cd = iconv_open(codeset, "CP437");
    const bool valid = cd != reinterpret_cast<iconv_t>(-1);
    for (int b = 0; b < 256; ++b) {
        std::string& text = fromByte_[std::size_t(b)];
        if (b < 0x80) {
            text = std::string(1, char(b));
            continue;
        }
        if (valid) text = convertByte(cd, static_cast<unsigned char>(b));
        // Empty when iconv_open failed or this byte did not convert: 0x84 then gives "ae", 0x80
        // "?".
        if (text.empty()) text = spelt(static_cast<unsigned char>(b));
    }
    if (valid) iconv_close(cd);
}

std::string LocaleOutput::fromCp437(std::string_view cp437Text) const {
    std::string out;
    out.reserve(cp437Text.size());
    // Where char is signed, byte 0x84 is -124; the cast makes it index 132.
    for (char c : cp437Text) out += fromByte_[static_cast<unsigned char>(c)];
    return out;
}
