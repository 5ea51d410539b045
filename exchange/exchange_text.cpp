/*
 * Translates exchanged text between raw bytes, Unicode code points and CP437. Incoming bytes pass
 * through decodeBytes to code points, and appendCp437 turns each of those into CP437 by trying an
 * exact byte, then a DOS glyph, then a replacement; fromExchangeText does this for a whole text.
 * Outgoing text runs the other way, through toExchangeText and then encodeUtf8. No state is kept
 * between calls.
 */
#include "exchange/exchange_text.h"

#include <algorithm>
#include <iterator>

#include "text/cp437.h"
#include "text/nearest_letter.h"
#include "text/utf8.h"
#include "text/windows1252.h"

namespace exchange {

namespace {

struct Folding {
    char32_t from;
    const char* to;
};

// Punctuation that has a plain ASCII form.
constexpr Folding kPunctuation[] = {
    {0x2010, "-"}, {0x2011, "-"}, {0x2012, "-"}, {0x2013, "-"}, {0x2014, "-"}, {0x2015, "-"},
    {0x2018, "'"}, {0x2019, "'"}, {0x201A, "'"}, {0x201B, "'"}, {0x201C, "\""}, {0x201D, "\""},
    {0x201E, "\""}, {0x201F, "\""}, {0x2026, "..."}, {0x2032, "'"}, {0x2033, "\""}, {0x2039, "<"},
    {0x203A, ">"},
};


template <std::size_t N>
const char* lookUp(const Folding (&table)[N], char32_t u) {
    // Binary search: the table must stay in ascending order of `from`, or entries out of place are
    // no longer found.
    const auto* at = std::lower_bound(std::begin(table), std::end(table), u,
                                      [](const Folding& f, char32_t v) { return f.from < v; });
    // The search stops at the first entry not below u, which may be a neighbour: 0x2016 lands on
    // 0x2018, so equality decides.
    return at != std::end(table) && at->from == u ? at->to : nullptr;
}

// The byte whose DOS glyph is u (0x01..0x1F, 0x7F), or -1.
int byteOfGlyph(char32_t u) {
    for (int c = 1; c < 0x20; ++c)
        if (cp437::kLowGlyph[c] == u) return c;
    return u == U'⌂' ? 0x7F : -1;
}

}  // namespace

std::u32string decodeBytes(std::string_view bytes, Charset charset) {
    std::u32string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (charset == Charset::Latin1) {
            // Latin-1 byte values are the code points themselves, so 0x80..0x9F become C1 control
            // characters here.
            out += char32_t(b);
            ++i;
            continue;
        }
        if (charset == Charset::Windows1252 || b < 0x80) {
            out += windows1252::toUnicode(b);
            ++i;
            continue;
        }
        const unicode::DecodedUtf8 d = unicode::decodeUtf8(bytes, i);
        if (d.status == unicode::Utf8Status::Character) {
            out += d.codePoint;
            i += d.length;
        } else {
            // Only one byte is consumed, so decoding resumes at the very next one: C3 41 gives "Ã"
            // and then "A", and the valid letter is not swallowed.
            out += windows1252::toUnicode(b);
            ++i;
        }
    }
    return out;
}

std::string encodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t u : text) unicode::appendUtf8(out, u);
    return out;
}

std::u32string toExchangeText(std::string_view cp437Text, bool controlsAsGlyphs) {
    std::u32string out;
    out.reserve(cp437Text.size());
    for (char ch : cp437Text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool control = (c < 0x20 && c != '\t') || c == 0x7F;
        out += controlsAsGlyphs && control ? cp437::glyph(c) : cp437::toUnicode(c);
    }
    return out;
}

bool appendCp437(std::string& out, char32_t u) {
    // NUL skips both lookups and always counts as replaced, since a zero byte would end the
    // field's text early.
    if (u != 0) {
        const int c = cp437::fromUnicode(u);
        if (c > 0) {
            out += char(c);
            return true;
        }
        // A glyph comes back as its control byte and counts as exact; a caller that must not store
        // such bytes has to check the result, as EntryBuilder::toCp437 does.
        const int g = byteOfGlyph(u);
        if (g > 0) {
            out += char(g);
            return true;
        }
    }
    const char* nearest = text::lettersWithoutAccent(u);
    if (nearest == nullptr) nearest = lookUp(kPunctuation, u);
    out += nearest != nullptr ? nearest : "?";
    return false;
}

std::string fromExchangeText(std::u32string_view text, std::int64_t& replaced) {
    std::string out;
    out.reserve(text.size());
    // Adds to the caller's count without resetting it, so one counter can run over several texts.
    for (char32_t u : text)
        if (!appendCp437(out, u)) ++replaced;
    return out;
}

std::u32string_view trimmed(std::u32string_view text) {
    while (!text.empty() && (text.front() == U' ' || text.front() == U'\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == U' ' || text.back() == U'\t')) text.remove_suffix(1);
    return text;
}

}  // namespace exchange
