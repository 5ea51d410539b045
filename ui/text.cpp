// Text services of the window system: bounded wsprintf, and OemToAnsi /
// AnsiToOem, which call the text room (text/windows1252.h).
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

#include <cstdint>
#include <cstring>

#include "text/windows1252.h"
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

// The window system's names for the text room's conversions.
void OemToAnsi(LPCSTR from, LPSTR to) { windows1252::fromCp437(from, to); }
void AnsiToOem(LPCSTR from, LPSTR to) { windows1252::toCp437(from, to); }
