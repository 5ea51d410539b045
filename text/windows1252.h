// Windows-1252, the "ANSI" set of the mail-merge export and of import
// files that are no UTF-8, and its conversion to and from CP437 (what the
// window system's OemToAnsi and AnsiToOem do).
//
// Contract
// - toUnicode gives a byte's code point, 0 for the five unassigned bytes
//   (81 8D 8F 90 9D); fromUnicode the byte of a code point, -1 when the set
//   has none. 0xA0..0xFF are Latin-1: the code point is the byte.
// - fromCp437 / toCp437 convert a NUL-terminated text up to and including
//   its NUL; from and to may be the same buffer; nothing is read or written
//   when either is null. Bytes below 0x80 stay; a character the other set
//   lacks becomes '?'.
#pragma once

namespace windows1252 {

// Code points of bytes 0x80..0x9F; 0 marks the unassigned ones.
inline constexpr char32_t kC1[32] = {
    U'€', 0,     U'‚', U'ƒ', U'„', U'…', U'†', U'‡', U'ˆ', U'‰', U'Š', U'‹', U'Œ', 0,     U'Ž', 0,
    0,     U'‘', U'’', U'“', U'”', U'•', U'–', U'—', U'˜', U'™', U'š', U'›', U'œ', 0,     U'ž', U'Ÿ',
};

constexpr char32_t toUnicode(unsigned char c) {
    if (c < 0x80 || c >= 0xA0) return c;
    return kC1[c - 0x80];
}

constexpr int fromUnicode(char32_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return int(u);
    for (int i = 0; i < 32; ++i)
        if (kC1[i] != 0 && kC1[i] == u) return 0x80 + i;
    return -1;
}

void fromCp437(const char* cp437Text, char* to);
void toCp437(const char* windows1252Text, char* to);

}  // namespace windows1252
