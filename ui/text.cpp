// Text services of the window system: bounded wsprintf, the conversion
// between the OEM character set (CP437) and the ANSI one (Windows-1252), and
// between CP437 and the locale's set (ui/locale_text.h).
//
// wsprintf conversions: %d %i %u %x %X %c %s with the size prefixes 'l' and
// 'h', %%, the flags '-' '0' '#', a width, and a precision (the maximum
// length for %s, the minimum digit count for numbers). 'l' means the
// 32-bit LONG/DWORD of the window system, as on Windows: callers pass
// LONG or DWORD for %ld %li %lu %lx %lX. A NULL %s prints "(null)". A '%'
// followed by a character that is no conversion prints that character.
// '#' puts 0x/0X before every hexadecimal value, 0 included; %c of 0
// prints nothing (a NUL would end the text early). No floating point.
//
// Invariant: nothing is written at or after buffer[size]; when size > 0
// the text ends with a NUL. The result is the number of characters stored,
// NUL not counted.

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <iconv.h>
#include <langinfo.h>

#include "ui/cp437.h"
#include "ui/locale_text.h"
#include "ui/windows.h"

namespace {

// Output with a hard end: one slot is always kept for the NUL (size > 0).
class BoundedOut {
public:
    BoundedOut(char* buffer, std::size_t size) : buffer_(buffer), capacity_(size == 0 ? 0 : size - 1) {}
    void put(char c) {
        if (length_ < capacity_) buffer_[length_++] = c;
    }
    void repeat(char c, int count) {
        for (int i = 0; i < count && !full(); ++i) put(c);
    }
    bool full() const { return length_ >= capacity_; }
    int finish() {
        buffer_[length_] = '\0';
        return int(length_);
    }

private:
    char* buffer_;
    std::size_t capacity_;
    std::size_t length_ = 0;
};

struct Conversion {
    bool left = false;      // '-'
    bool zero = false;      // '0'
    bool prefix = false;    // '#'
    int width = 0;
    int precision = -1;     // -1: none given
    char size = 0;          // 'l', 'h' or 0
    char type = 0;
};

// Width and precision are capped; a longer field could never fit a buffer
// the program owns, and the cap keeps the count from overflowing.
constexpr int kMaxField = 1 << 16;

int readNumber(const char*& p) {
    int value = 0;
    while (*p >= '0' && *p <= '9') {
        if (value < kMaxField) value = value * 10 + (*p - '0');
        ++p;
    }
    return value < kMaxField ? value : kMaxField;
}

// Parses the part after '%'; p ends on the type character (or the NUL).
Conversion parseConversion(const char*& p) {
    Conversion s;
    for (;; ++p) {
        if (*p == '-') s.left = true;
        else if (*p == '0') s.zero = true;
        else if (*p == '#') s.prefix = true;
        else break;
    }
    s.width = readNumber(p);
    if (*p == '.') {
        ++p;
        s.precision = readNumber(p);
    }
    if (*p == 'l' || *p == 'h') s.size = *p++;
    s.type = *p;
    return s;
}

void pad(BoundedOut& out, int count) { out.repeat(' ', count); }

void emitText(BoundedOut& out, const Conversion& s, const char* text) {
    if (text == nullptr) text = "(null)";
    int length = 0;
    const int limit = s.precision < 0 ? kMaxField : s.precision;
    while (length < limit && text[length] != '\0') ++length;
    if (!s.left) pad(out, s.width - length);
    for (int i = 0; i < length; ++i) out.put(text[i]);
    if (s.left) pad(out, s.width - length);
}

void emitChar(BoundedOut& out, const Conversion& s, char c) {
    if (!s.left) pad(out, s.width - 1);
    if (c != '\0') out.put(c);
    if (s.left) pad(out, s.width - 1);
}

void emitNumber(BoundedOut& out, const Conversion& s, std::uint32_t magnitude, bool negative) {
    const bool hex = s.type == 'x' || s.type == 'X';
    const char* digitSet = s.type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    const unsigned base = hex ? 16 : 10;

    char digits[16];
    int count = 0;
    do {
        digits[count++] = digitSet[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);

    const int minDigits = s.precision > 0 ? s.precision : 1;
    const int precisionZeros = minDigits > count ? minDigits - count : 0;
    const char* lead = negative ? "-" : (hex && s.prefix) ? (s.type == 'X' ? "0X" : "0x") : "";
    const int leadLength = int(std::strlen(lead));
    const int body = leadLength + precisionZeros + count;
    const int fill = s.width > body ? s.width - body : 0;
    const bool zeroFill = s.zero && !s.left && s.precision < 0;

    if (!s.left && !zeroFill) pad(out, fill);
    for (int i = 0; i < leadLength; ++i) out.put(lead[i]);
    if (zeroFill) out.repeat('0', fill);
    out.repeat('0', precisionZeros);
    while (count > 0) out.put(digits[--count]);
    if (s.left) pad(out, fill);
}

void emitSigned(BoundedOut& out, const Conversion& s, std::va_list& args) {
    std::int32_t v = va_arg(args, int);
    if (s.size == 'h') v = std::int16_t(v);
    const bool negative = v < 0;
    // Magnitude in unsigned arithmetic: also right for the most negative value.
    const std::uint32_t magnitude = negative ? 0u - std::uint32_t(v) : std::uint32_t(v);
    emitNumber(out, s, magnitude, negative);
}

void emitUnsigned(BoundedOut& out, const Conversion& s, std::va_list& args) {
    std::uint32_t v = va_arg(args, unsigned int);
    if (s.size == 'h') v = std::uint16_t(v);
    emitNumber(out, s, v, false);
}

}  // namespace

int wvsprintf(LPSTR buffer, std::size_t size, LPCSTR format, std::va_list args) {
    if (buffer == nullptr || size == 0) return 0;
    BoundedOut out(buffer, size);
    if (format == nullptr) return out.finish();

    std::va_list ap;
    va_copy(ap, args);
    for (const char* p = format; *p != '\0' && !out.full(); ++p) {
        if (*p != '%') {
            out.put(*p);
            continue;
        }
        ++p;
        const Conversion s = parseConversion(p);
        switch (s.type) {
        case '\0': --p; break;   // a lone '%' at the end prints nothing
        case 'd':
        case 'i': emitSigned(out, s, ap); break;
        case 'u':
        case 'x':
        case 'X': emitUnsigned(out, s, ap); break;
        case 'c': emitChar(out, s, char(va_arg(ap, int))); break;
        case 's': emitText(out, s, va_arg(ap, const char*)); break;
        default: out.put(s.type); break;   // "%%" and unknown conversions
        }
    }
    va_end(ap);
    return out.finish();
}

int wsprintf(LPSTR buffer, std::size_t size, LPCSTR format, ...) {
    std::va_list args;
    va_start(args, format);
    const int n = wvsprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

// ---- OEM (CP437) <-> ANSI (Windows-1252) -------------------------------------
namespace {

using cp437::ansiToUnicode;

constexpr int ansiFromUnicode(char32_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return int(u);
    for (int i = 0; i < 32; ++i)
        if (cp437::kAnsiC1[i] != 0 && cp437::kAnsiC1[i] == u) return 0x80 + i;
    return -1;
}

struct HighTable {
    unsigned char to[128];
};

constexpr HighTable makeOemToAnsi() {
    HighTable t{};
    for (int i = 0; i < 128; ++i) {
        const int a = ansiFromUnicode(cp437::kHigh[i]);
        t.to[i] = a < 0 ? '?' : static_cast<unsigned char>(a);
    }
    return t;
}

constexpr HighTable makeAnsiToOem() {
    HighTable t{};
    for (int i = 0; i < 128; ++i) {
        const char32_t u = ansiToUnicode(static_cast<unsigned char>(0x80 + i));
        const int o = u == 0 ? -1 : cp437::fromUnicode(u);
        t.to[i] = o < 0 ? '?' : static_cast<unsigned char>(o);
    }
    return t;
}

constexpr HighTable kOemToAnsi = makeOemToAnsi();
constexpr HighTable kAnsiToOem = makeAnsiToOem();

static_assert(kOemToAnsi.to[0x84 - 0x80] == 0xE4, "ä");
static_assert(kOemToAnsi.to[0xE1 - 0x80] == 0xDF, "ß");
static_assert(kAnsiToOem.to[0xDC - 0x80] == 0x9A, "Ü");

void convertHigh(LPCSTR from, LPSTR to, const HighTable& table) {
    if (from == nullptr || to == nullptr) return;
    for (;; ++from, ++to) {
        const auto c = static_cast<unsigned char>(*from);
        *to = c < 0x80 ? char(c) : char(table.to[c - 0x80]);
        if (c == 0) return;
    }
}

}  // namespace

void OemToAnsi(LPCSTR from, LPSTR to) { convertHigh(from, to, kOemToAnsi); }
void AnsiToOem(LPCSTR from, LPSTR to) { convertHigh(from, to, kAnsiToOem); }

// ---- CP437 <-> the locale's character set ----------------------------------
namespace {

bool isUtf8Name(std::string name) {
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name == "utf-8" || name == "utf8";
}

bool namesUtf8(std::string name) {
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
}

// One iconv conversion descriptor, closed on destruction.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() {
        if (valid()) iconv_close(cd_);
    }
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The whole text converted, or false at the first character the target
    // lacks (or a malformed input).
    bool convert(std::string_view text, std::string& out) {
        out.clear();
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char buffer[256];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t r = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, std::size_t(outPtr - buffer));
            if (r == std::size_t(-1) && errno != E2BIG) return false;
        }
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == std::size_t(-1)) return false;
        out.append(buffer, std::size_t(outPtr - buffer));
        return true;
    }

private:
    iconv_t cd_;
};

const char* questionMark(unsigned char) { return "?"; }

}  // namespace

namespace ui {

std::string currentCodeset() { return nl_langinfo(CODESET); }

std::string environmentCodeset() {
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    if (name != nullptr && std::strcmp(name, "C") != 0) return currentCodeset();
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v == nullptr || *v == '\0') continue;
        const std::string wanted(v);
        if (namesUtf8(wanted)) return "UTF-8";
        const std::size_t dot = wanted.find('.');
        if (dot == std::string::npos) break;
        const std::string codeset = wanted.substr(dot + 1, wanted.find('@', dot) - dot - 1);
        if (codeset.empty()) break;
        return codeset;
    }
    return currentCodeset();
}

LocaleText::LocaleText() : LocaleText(currentCodeset()) {}

LocaleText::LocaleText(std::string codeset, StandIn standIn)
    : codeset_(std::move(codeset)), utf8_(isUtf8Name(codeset_)) {
    if (utf8_) {
        for (int b = 0; b < 256; ++b) fromByte_[std::size_t(b)] = cp437::toUtf8(std::string(1, char(b)));
        return;
    }
    if (standIn == nullptr) standIn = questionMark;
    Converter converter(codeset_.c_str(), "CP437");
    for (int b = 0; b < 256; ++b) {
        std::string& text = fromByte_[std::size_t(b)];
        const std::string byte(1, char(b));
        if (!converter.valid() || !converter.convert(byte, text) || text.empty())
            text = b < 0x80 ? byte : standIn(static_cast<unsigned char>(b));
    }
}

bool LocaleText::toCp437(std::string_view text, std::string& out) const {
    if (utf8_) return cp437::fromUtf8(text, out);
    Converter converter("CP437", codeset_.c_str());
    if (converter.valid()) return converter.convert(text, out);
    // A set iconv does not know: only its ASCII part can be trusted.
    out.clear();
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
        out += c;
    }
    return true;
}

std::string LocaleText::fromCp437(std::string_view cp437Text) const {
    std::string out;
    out.reserve(cp437Text.size());
    for (char c : cp437Text) out += fromByte_[static_cast<unsigned char>(c)];
    return out;
}

namespace {

std::string oneLine(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\r' || *p == '\n') {
            if (*p == '\n' || p[1] != '\n') out += ' ';
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

void printMessageLine(const char* cp437Caption, const char* cp437Text) {
    // The program may not have called setlocale yet.
    const LocaleText locale(environmentCodeset());
    std::string line;
    if (cp437Caption != nullptr && *cp437Caption != '\0') line = oneLine(cp437Caption) + ": ";
    line += oneLine(cp437Text != nullptr ? cp437Text : "");
    std::fprintf(stderr, "%s\n", locale.fromCp437(line).c_str());
    std::fflush(stderr);
}

}  // namespace ui
