// Text at the edge of the address exchange (vCard, CSV): CP437 field texts
// to Unicode and back.
//
// Contract
// - toExchangeText gives the Unicode reading of a CP437 text. For vCard
//   (controlsAsGlyphs) the control bytes 0x01..0x1F and 0x7F, which a vCard
//   text may not hold, become the DOS glyphs the card draws for them (TAB
//   stays TAB); in CSV they stay themselves. fromExchangeText reads either
//   form back, so every byte 1..255 of a field comes back unchanged.
// - A character CP437 lacks becomes its nearest letter without the accent
//   (Ł -> L, ő -> o, Œ -> OE), typographic quotes and dashes their ASCII
//   form, anything else "?"; each such character counts as replaced.
// - UTF-8 that is malformed reads as Windows-1252 byte by byte (see
//   decodeBytes), so no input is lost to a decoding error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/nearest_letter.h"

namespace exchange {

enum class Charset { Utf8, Windows1252, Latin1 };

// Bytes in a charset as code points. Utf8: a malformed sequence is read as
// Windows-1252, one byte at a time.
std::u32string decodeBytes(std::string_view bytes, Charset charset);

// Code points as UTF-8.
std::string encodeUtf8(std::u32string_view text);

// CP437 text -> code points (see contract).
std::u32string toExchangeText(std::string_view cp437Text, bool controlsAsGlyphs);

// Appends the CP437 form of u; false when u was replaced (nearest letter or
// "?").
bool appendCp437(std::string& out, char32_t u);

// Code points -> CP437, counting replaced characters into `replaced`.
std::string fromExchangeText(std::u32string_view text, std::int64_t& replaced);

// Without blanks and tabs at either end.
std::u32string_view trimmed(std::u32string_view text);

// The letters without accents of u (text/nearest_letter.h, the table's home).
using text::lettersWithoutAccent;

}  // namespace exchange
