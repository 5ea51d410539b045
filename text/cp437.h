// Code page 437, the character set of every text inside the program.
//
// - "Löschen"_cp is a NUL-terminated CP437 string with static storage,
//   converted from the UTF-8 source at compile time; a character that CP437
//   lacks is a compile error.
// - toUnicode / fromUnicode convert single characters at the edges of the
//   program (terminal, command line, console output), toUtf8 / fromUtf8
//   whole texts through the one UTF-8 decoder (text/utf8.h). Bytes
//   0x01..0x1F and 0x7F have two readings: as text they are ASCII control
//   characters, as screen cells they are the DOS glyphs (glyph).
// - foldCase is the one case folding of CP437 text (file names, the
//   forgiving console lookup).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace cp437 {

// Unicode code points of bytes 0x80..0xFF.
inline constexpr char32_t kHigh[128] = {
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

// DOS screen glyphs of bytes 0x00..0x1F (0x00 shows as a blank).
inline constexpr char32_t kLowGlyph[32] = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
};

// Text reading: 0x00..0x7F are ASCII.
constexpr char32_t toUnicode(unsigned char c) {
    return c < 0x80 ? char32_t(c) : kHigh[c - 0x80];
}

// Screen reading: control bytes are drawn as their DOS glyphs.
constexpr char32_t glyph(unsigned char c) {
    if (c < 0x20) return kLowGlyph[c];
    if (c == 0x7F) return U'⌂';
    return toUnicode(c);
}

// True for the letters of CP437: A-Z, a-z, the accented Latin letters
// (0x80..0xA5 with the signs 0x9B..0x9E left out, ƒ 0x9F, ª º 0xA6 0xA7)
// and the Greek letters 0xE0..0xEB, 0xED, 0xEE (ß 0xE1 among them).
constexpr bool isLetter(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    if (c >= 0x80 && c <= 0x9A) return true;
    if (c >= 0x9F && c <= 0xA7) return true;
    return (c >= 0xE0 && c <= 0xEB) || c == 0xED || c == 0xEE;
}

// The CP437 byte for a code point, or -1 when CP437 has none.
constexpr int fromUnicode(char32_t u) {
    if (u < 0x80) return int(u);
    for (int i = 0; i < 128; ++i)
        if (kHigh[i] == u) return 0x80 + i;
    // Common aliases: the Greek small mu and German sharp s forms.
    if (u == U'\u03BC') return 0xE6;
    if (u == U'\u03B2') return 0xE1;
    return -1;
}

// Upper case for ASCII letters and the CP437 letters that have both forms
// (the umlauts among them); every other byte is its own.
constexpr unsigned char foldCase(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
    switch (c) {
    case 0x87: return 0x80;   // ç Ç
    case 0x81: return 0x9A;   // ü Ü
    case 0x82: return 0x90;   // é É
    case 0x84: return 0x8E;   // ä Ä
    case 0x86: return 0x8F;   // å Å
    case 0x91: return 0x92;   // æ Æ
    case 0x94: return 0x99;   // ö Ö
    case 0xA4: return 0xA5;   // ñ Ñ
    default: return c;
    }
}

// The same characters regardless of case (foldCase).
constexpr bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldCase(static_cast<unsigned char>(a[i])) != foldCase(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// CP437 text to UTF-8 (text reading).
inline std::string toUtf8(std::string_view cp) {
    std::string out;
    out.reserve(cp.size());
    for (char c : cp) unicode::appendUtf8(out, toUnicode(static_cast<unsigned char>(c)));
    return out;
}

// UTF-8 to CP437. Returns false (and leaves out partly filled) when a
// character has no CP437 form or the input is malformed.
inline bool fromUtf8(std::string_view utf8Text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < utf8Text.size();) {
        const int c = fromUnicode(unicode::nextUtf8(utf8Text, i));
        if (c < 0) return false;
        out += char(c);
    }
    return true;
}

// Compile-time conversion behind the _cp literal.
template <std::size_t N>
struct Utf8Literal {
    char text[N];
    constexpr Utf8Literal(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};

template <std::size_t N>
struct Cp437Text {
    char text[N] = {};   // CP437 bytes, NUL-terminated, NUL-padded
    std::size_t length = 0;
};

void characterMissingFromCp437();  // never defined: reached only in a failed constant evaluation

template <std::size_t N>
constexpr Cp437Text<N> convertLiteral(const char (&s)[N]) {
    Cp437Text<N> r;
    std::string_view v(s, N - 1);
    for (std::size_t i = 0; i < v.size();) {
        const int c = fromUnicode(unicode::nextUtf8(v, i));
        if (c < 0) characterMissingFromCp437();
        r.text[r.length++] = char(c);
    }
    return r;
}

template <Utf8Literal S>
struct LiteralStorage {
    static constexpr auto value = convertLiteral(S.text);
};

}  // namespace cp437

// "Grüße"_cp: the CP437 form of a UTF-8 literal, as const char*.
template <cp437::Utf8Literal S>
constexpr const char* operator""_cp() {
    return cp437::LiteralStorage<S>::value.text;
}
