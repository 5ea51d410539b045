// CP437 <-> Windows-1252, byte for byte through two tables made at compile
// time from the two sets' code points.
#include "text/windows1252.h"

#include "text/cp437.h"

namespace windows1252 {
namespace {

// Maps only bytes 0x80 and up, entry i standing for byte 0x80 + i, since both sets agree below
// that. Each direction has its own table, and one shared loop serves both public functions.
struct HighTable {
    unsigned char to[128];
};

constexpr HighTable makeFromCp437() {
    HighTable t{};
    for (int i = 0; i < 128; ++i) {
        // Unqualified, this is the Windows-1252 lookup, not the one in cp437.
        const int a = fromUnicode(cp437::kHigh[i]);
        t.to[i] = a < 0 ? '?' : static_cast<unsigned char>(a);
    }
    return t;
}

constexpr HighTable makeToCp437() {
    HighTable t{};
    for (int i = 0; i < 128; ++i) {
        const char32_t u = toUnicode(static_cast<unsigned char>(0x80 + i));
        // 0 means unassigned here, as for byte 0x81, and must not yield a 0 entry, which would end
        // the converted text early.
        const int o = u == 0 ? -1 : cp437::fromUnicode(u);
        t.to[i] = o < 0 ? '?' : static_cast<unsigned char>(o);
    }
    return t;
}

constexpr HighTable kFromCp437 = makeFromCp437();
constexpr HighTable kToCp437 = makeToCp437();

static_assert(kFromCp437.to[0x84 - 0x80] == 0xE4, "ä");
static_assert(kFromCp437.to[0xE1 - 0x80] == 0xDF, "ß");
static_assert(kToCp437.to[0xDC - 0x80] == 0x9A, "Ü");

void convertHigh(const char* from, char* to, const HighTable& table) {
    if (from == nullptr || to == nullptr) return;
    for (;; ++from, ++to) {
        // Plain char may be signed, which would make 0x84 negative and pass it off as ASCII.
        const auto c = static_cast<unsigned char>(*from);
        *to = c < 0x80 ? char(c) : char(table.to[c - 0x80]);
        // Tested after the write so the NUL is copied too, and on c because in-place conversion
        // has already overwritten *from.
        if (c == 0) return;
    }
}

}  // namespace

void fromCp437(const char* cp437Text, char* to) { convertHigh(cp437Text, to, kFromCp437); }
void toCp437(const char* windows1252Text, char* to) { convertHigh(windows1252Text, to, kToCp437); }

}  // namespace windows1252
