#include "exchange/search_match.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>
#include <string>

#include "exchange/exchange_text.h"

namespace exchange {

namespace {

constexpr int kSoft = 256;

// The tokens of one CP437 byte: up to three, ended by -1.
struct Tokens {
    int t[4];
};

constexpr Tokens tokensOf(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return {{c - 'A' + 'a', -1, -1, -1}};
    switch (c) {
    case 0x80: case 0x87: return {{'c', -1, -1, -1}};                   // Ç ç
    case 0x81: case 0x9A: return {{'u', kSoft, -1, -1}};                // ü Ü
    case 0x84: case 0x8E: return {{'a', kSoft, -1, -1}};                // ä Ä
    case 0x94: case 0x99: return {{'o', kSoft, -1, -1}};                // ö Ö
    case 0x82: case 0x88: case 0x89: case 0x8A: case 0x90: return {{'e', -1, -1, -1}};
    case 0x83: case 0x85: case 0x86: case 0x8F: case 0xA0: case 0xA6: return {{'a', -1, -1, -1}};
    case 0x8B: case 0x8C: case 0x8D: case 0xA1: return {{'i', -1, -1, -1}};
    case 0x93: case 0x95: case 0xA2: case 0xA7: return {{'o', -1, -1, -1}};
    case 0x96: case 0x97: case 0xA3: return {{'u', -1, -1, -1}};
    case 0x98: return {{'y', -1, -1, -1}};
    case 0xA4: case 0xA5: return {{'n', -1, -1, -1}};
    case 0x91: case 0x92: return {{'a', 'e', -1, -1}};                  // æ Æ
    case 0xE1: return {{'s', 's', -1, -1}};                             // ß
    default: return {{c, -1, -1, -1}};
    }
}

struct TokenTable {
    Tokens of[256];
};

constexpr TokenTable makeTokenTable() {
    TokenTable t{};
    for (int c = 0; c < 256; ++c) t.of[c] = tokensOf(static_cast<unsigned char>(c));
    return t;
}

constexpr TokenTable kTokens = makeTokenTable();

}  // namespace

namespace {

// German letters from the rarest on: a needed token early in this list is
// found in fewer records.
constexpr const char* kRarestFirst = "qxyjvpzfkwbgmocludhtarsine";

int rarity(int token) {
    if (token >= '0' && token <= '9') return -1;   // digits: rarer than any letter in text
    for (int i = 0; kRarestFirst[i] != '\0'; ++i)
        if (kRarestFirst[i] == token) return i;
    return 0;   // any other byte is rare
}

}  // namespace

void SearchPattern::choosePrefilter(const int* needle, int length) {
    neededCount_ = 0;
    struct Candidate {
        int token, rank;
        Needed needed;
    };
    std::vector<Candidate> candidates;
    for (int j = 0; j < length; ++j) {
        const int t = needle[j];
        if (t == kSoft) continue;   // a soft e may match nothing
        bool seen = false;
        for (const Candidate& c : candidates) seen = seen || c.token == t;
        if (seen) continue;
        Needed n;
        bool few = true;
        for (int b = 1; b < 256 && few; ++b) {
            bool folds = false;
            for (int bt : kTokens.of[b].t) folds = folds || bt == t || (t == 'e' && bt == kSoft);
            if (!folds) continue;
            if (n.count == 4) few = false;
            else n.bytes[n.count++] = static_cast<unsigned char>(b);
        }
        if (few && n.count > 0) candidates.push_back({t, rarity(t) * 8 + n.count, n});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
    for (const Candidate& c : candidates) {
        if (neededCount_ == 2) break;
        needed_[neededCount_++] = c.needed;
    }
}

SearchPattern::Setup SearchPattern::set(std::u32string_view text) {
    std::int64_t replaced = 0;
    const std::string cp = fromExchangeText(text, replaced);
    int needle[kMaxSearchTokens];
    int length = 0;
    for (char ch : cp) {
        for (int t : kTokens.of[static_cast<unsigned char>(ch)].t) {
            if (t < 0) break;
            if (length == kMaxSearchTokens) return Setup::TooLong;
            needle[length++] = t;
        }
    }
    // A soft e at the start matches nothing that its absence does not.
    int first = 0;
    while (first < length && needle[first] == kSoft) ++first;
    if (first == length) return Setup::Empty;

    token_.fill(0);
    softNeedle_ = 0;
    for (int j = first; j < length; ++j) {
        const std::uint64_t bit = std::uint64_t(1) << (j - first);
        token_[std::size_t(needle[j])] |= bit;
        if (needle[j] == kSoft) {
            softNeedle_ |= bit;
            token_['e'] |= bit;   // a soft e of the text matches an e
        }
    }
    // A soft e of a record matches the text's e and soft e positions.
    token_[kSoft] |= token_['e'];
    last_ = std::uint64_t(1) << (length - first - 1);
    choosePrefilter(needle + first, length - first);
    for (int c = 0; c < 256; ++c) {
        const Tokens& tokens = kTokens.of[c];
        several_[std::size_t(c)] = tokens.t[1] >= 0;
        single_[std::size_t(c)] = token_[std::size_t(tokens.t[0])];
    }
    return Setup::Ready;
}

bool SearchPattern::matches(std::string_view text) const {
    std::uint64_t state = 0;   // bit j: the text's first j + 1 tokens end here
    const auto close = [this](std::uint64_t s) { return s | ((s << 1) & softNeedle_); };
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!several_[c]) {
            state = close(((state << 1) | 1) & single_[c]);
        } else {
            for (int t : kTokens.of[c].t) {
                if (t < 0) break;
                const std::uint64_t step = ((state << 1) | 1) & token_[std::size_t(t)];
                // A soft e of the record may also match nothing.
                state = close(t == kSoft ? (state | step) : step);
                if (state & last_) return true;
            }
        }
        if (state & last_) return true;
    }
    return false;
}

namespace {

template <std::size_t N>
std::string_view text(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

}  // namespace

namespace {

// The record's searched bytes: the fields before the name key, and the note
// with what precedes the picture path. Bytes behind a NUL may be anything;
// they only make a record look like a candidate.
bool holdsAnyOf(const AddressRecord& r, const unsigned char* bytes, int count) {
    const char* all = reinterpret_cast<const char*>(&r);
    for (int i = 0; i < count; ++i)
        if (std::memchr(all, bytes[i], offsetof(AddressRecord, nameKey)) != nullptr ||
            std::memchr(r.notiz, bytes[i], sizeof r.notiz) != nullptr)
            return true;
    return false;
}

}  // namespace

bool SearchPattern::matches(const AddressRecord& r) const {
    for (int k = 0; k < neededCount_; ++k)
        if (!holdsAnyOf(r, needed_[k].bytes, needed_[k].count)) return false;
    if (matches(text(r.matchcode)) || matches(text(r.anrede)) || matches(text(r.name)) ||
        matches(text(r.vorname)) || matches(text(r.geburtstag)) || matches(text(r.strasse)) ||
        matches(text(r.plz)) || matches(text(r.ort)))
        return true;
    for (FreeField field : kFreeFields)
        if (matches(text(r.*field))) return true;
    return matches(text(r.notiz));
}

std::string foldedName(std::string_view text) {
    std::string out;
    for (char ch : text) {
        for (int t : kTokens.of[static_cast<unsigned char>(ch)].t) {
            if (t < 0) break;
            if (t == kSoft) out += 'e';
            else if ((t >= 'a' && t <= 'z') || (t >= '0' && t <= '9')) out += char(t);
        }
    }
    return out;
}

}  // namespace exchange
