// UTF-8 (RFC 3629): the program's one decoder and encoder.
//
// Contract
// - Well-formed is what RFC 3629 allows and nothing else: ASCII, or a lead
//   byte C2..DF, E0..EF or F0..F4 followed by one, two or three
//   continuation bytes 80..BF, the first of them narrowed after E0 (A0..BF)
//   and F0 (90..BF) so that no overlong form passes, after ED (80..9F) so
//   that no surrogate passes, and after F4 (80..8F) so that nothing above
//   U+10FFFF passes. C0, C1, F5..FF and a continuation byte never lead.
//   Utf8Decoder::feed is the one place that knows this; everything else here
//   is built on it.
// - decodeUtf8 reads the sequence at s[at] (at < s.size()): a character, a
//   malformed sequence, or one that the end of s cuts. A malformed
//   sequence's length is its lead and the continuation bytes that fitted
//   (at least 1): the next read starts at the byte that broke it.
// - nextUtf8 is the forgiving reading: a malformed or cut sequence reads as
//   U+FFFD and one byte.
// - Utf8Validator checks a text fed byte by byte (a file read in pieces);
//   isValidUtf8 a whole text. A sequence cut by the end is malformed.
// - appendUtf8 writes a code point as UTF-8; a surrogate or a value above
//   U+10FFFF, which no UTF-8 holds, is written as U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace unicode {

constexpr bool isUtf8Continuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Bytes of the sequence a lead byte starts; 1 for ASCII and for a byte
// that cannot lead one.
constexpr std::size_t utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// One sequence, byte by byte.
class Utf8Decoder {
public:
    enum class Step : std::uint8_t {
        Character,   // codePoint() is complete
        Pending,     // continuation bytes still expected
        Malformed,   // a lead that cannot lead, or (inside a sequence) a
                     // byte that does not continue it; the decoder starts over
    };

    constexpr Step feed(unsigned char b) {
        if (pending_ == 0) return lead(b);
        if (b < low_ || b > high_) {
            pending_ = 0;
            return Step::Malformed;
        }
        codePoint_ = (codePoint_ << 6) | (b & 0x3F);
        low_ = 0x80;
        high_ = 0xBF;
        return --pending_ == 0 ? Step::Character : Step::Pending;
    }
    constexpr char32_t codePoint() const { return codePoint_; }
    constexpr bool inSequence() const { return pending_ != 0; }

private:
    constexpr Step lead(unsigned char b) {
        low_ = 0x80;
        high_ = 0xBF;
        const std::size_t length = utf8SequenceLength(b);
        if (length == 1) {
            codePoint_ = b;
            return b < 0x80 ? Step::Character : Step::Malformed;
        }
        pending_ = int(length) - 1;
        codePoint_ = b & (0x7F >> length);
        if (b == 0xE0) low_ = 0xA0;
        if (b == 0xED) high_ = 0x9F;
        if (b == 0xF0) low_ = 0x90;
        if (b == 0xF4) high_ = 0x8F;
        return Step::Pending;
    }

    char32_t codePoint_ = 0;
    int pending_ = 0;            // continuation bytes still expected
    unsigned char low_ = 0x80;   // allowed range of the next continuation byte
    unsigned char high_ = 0xBF;
};

enum class Utf8Status : std::uint8_t { Character, Malformed, Cut };

struct DecodedUtf8 {
    Utf8Status status;
    char32_t codePoint;   // U+FFFD unless status is Character
    std::size_t length;   // bytes read (see the contract)
};

constexpr DecodedUtf8 decodeUtf8(std::string_view s, std::size_t at) {
    Utf8Decoder decoder;
    for (std::size_t i = at; i < s.size(); ++i) {
        switch (decoder.feed(static_cast<unsigned char>(s[i]))) {
        case Utf8Decoder::Step::Character: return {Utf8Status::Character, decoder.codePoint(), i - at + 1};
        case Utf8Decoder::Step::Malformed: return {Utf8Status::Malformed, U'\uFFFD', i == at ? 1 : i - at};
        case Utf8Decoder::Step::Pending: break;
        }
    }
    return {Utf8Status::Cut, U'\uFFFD', s.size() - at};
}

// The character at s[i], advancing i past it; U+FFFD and one byte for a
// malformed or cut sequence.
constexpr char32_t nextUtf8(std::string_view s, std::size_t& i) {
    const DecodedUtf8 d = decodeUtf8(s, i);
    if (d.status != Utf8Status::Character) {
        ++i;
        return U'\uFFFD';
    }
    i += d.length;
    return d.codePoint;
}

class Utf8Validator {
public:
    constexpr void feed(unsigned char b) {
        if (ok_ && decoder_.feed(b) == Utf8Decoder::Step::Malformed) ok_ = false;
    }
    // Whether everything fed so far is well-formed and ends no sequence early.
    constexpr bool valid() const { return ok_ && !decoder_.inSequence(); }

private:
    Utf8Decoder decoder_;
    bool ok_ = true;
};

constexpr bool isValidUtf8(std::string_view s) {
    Utf8Validator v;
    for (char c : s) v.feed(static_cast<unsigned char>(c));
    return v.valid();
}

inline void appendUtf8(std::string& out, char32_t u) {
    if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) u = U'\uFFFD';
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
        out += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xF0 | (u >> 18));
        out += char(0x80 | ((u >> 12) & 0x3F));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}

}  // namespace unicode
