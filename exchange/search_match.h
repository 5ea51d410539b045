// The search in every field: does an address hold a text anywhere, without
// regard to case and accents?
//
// Contract
// - Both sides fold to tokens: letters to lower case without accents
//   (é -> e, Ç -> c), ß to "ss", æ to "ae", and an umlaut (ä ö ü) to its
//   vowel followed by a soft "e". A soft e matches an e or a soft e of the
//   other side, or nothing: so ä matches a, ae and ä, and ae matches ä.
//   Every other byte is its own token.
// - The search text comes as Unicode: a character CP437 lacks folds to its
//   letter without accent (exchange_text.h) before it is tokenised.
// - A record matches when one of its 17 fields or its Notiz holds the text;
//   a match never runs across two fields. The name key and the picture path
//   are not searched.
// - matches is a bit-parallel walk (one table look-up and a shift per byte);
//   the text holds at most kMaxSearchTokens tokens. A record is first
//   tested for bytes the text cannot do without (memchr), so most records
//   are passed over without the walk.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "book/address.h"

namespace exchange {

inline constexpr int kMaxSearchTokens = 64;

class SearchPattern {
public:
    enum class Setup { Ready, Empty, TooLong };
    Setup set(std::u32string_view text);

    bool matches(std::string_view cp437Text) const;
    bool matches(const AddressRecord& record) const;

private:
    void choosePrefilter(const int* needle, int length);

    std::array<std::uint64_t, 256> single_{};  // per byte of one token: positions it matches
    std::array<bool, 256> several_{};          // bytes that fold to more than one token
    std::array<std::uint64_t, 257> token_{};   // per token: a folded byte, or 256 for the soft e
    std::uint64_t softNeedle_ = 0;             // positions that hold a soft e
    std::uint64_t last_ = 0;                   // the bit of the last position
    // A record can only match when it holds, for each of up to two tokens
    // the text needs, one of the few bytes that fold to it: found with
    // memchr before the walk over the fields.
    struct Needed {
        int count = 0;
        unsigned char bytes[4];
    };
    Needed needed_[2];
    int neededCount_ = 0;
};

// The tokens of a CP437 text as ASCII letters and digits only, a soft e as
// "e", everything else left out: "E-Mail-Adresse" and "e-mail adresse"
// both give "emailadresse", "Straße" "strasse", "Geschäftlich"
// "geschaeftlich". For names of columns.
std::string foldedName(std::string_view cp437Text);

}  // namespace exchange
