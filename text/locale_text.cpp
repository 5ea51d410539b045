// CP437 <-> the locale's character set (text/locale_text.h): through the
// CP437 tables for UTF-8, through iconv for any other set.
#include "text/locale_text.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <iconv.h>
#include <langinfo.h>

#include "text/cp437.h"

namespace {

bool isUtf8Name(std::string name) {
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name == "utf-8" || name == "utf8";
}

// Searches for a substring because locale names carry more than the set, as in "de_DE.UTF-8";
// isUtf8Name compares a bare codeset name whole.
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
        // Puts the descriptor back in its initial shift state, so one Converter can serve many
        // calls, even after a conversion that failed midway.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char buffer[256];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t r = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, std::size_t(outPtr - buffer));
            // E2BIG only means the buffer is full: in and inLeft have already advanced, so the
            // loop goes on with an empty buffer. 600 bytes into a single-byte set take three
            // rounds of 256, 256 and 88. An invalid or cut sequence ends the conversion, with out
            // holding what came before it.
            if (r == std::size_t(-1) && errno != E2BIG) return false;
        }
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        // A null input flushes: a stateful set may still owe the bytes that return it to its
        // initial state.
        if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == std::size_t(-1)) return false;
        out.append(buffer, std::size_t(outPtr - buffer));
        return true;
    }

private:
    iconv_t cd_;
};

const char* questionMark(unsigned char) { return "?"; }

}  // namespace

namespace text {

std::string currentCodeset() { return nl_langinfo(CODESET); }

std::string environmentCodeset() {
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    // A null locale argument only queries. Any name but "C" means a locale has been set, and its
    // codeset counts rather than the environment.
    if (name != nullptr && std::strcmp(name, "C") != 0) return currentCodeset();
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        // An empty variable counts as unset and the next is tried. The first non-empty one
        // decides: without a codeset in it, the break skips the rest.
        if (v == nullptr || *v == '\0') continue;
        const std::string wanted(v);
        if (namesUtf8(wanted)) return "UTF-8";
        const std::size_t dot = wanted.find('.');
        if (dot == std::string::npos) break;
        // "de_DE.ISO-8859-15@euro" has its dot at 5 and '@' at 17, so 11 characters remain:
        // "ISO-8859-15". Without an '@', npos makes the count huge and substr stops at the end of
        // the string.
        const std::string codeset = wanted.substr(dot + 1, wanted.find('@', dot) - dot - 1);
        if (codeset.empty()) break;
        return codeset;
    }
    return currentCodeset();
}

LocaleText::LocaleText() : LocaleText(currentCodeset()) {}

// Fills the whole byte table once, so fromCp437 is a plain lookup. utf8_ is computed from
// codeset_, not from the moved-from parameter, which relies on codeset_ being declared first.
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
    // Opened per call, so this const method keeps no conversion state between calls.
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
            // A CR directly before an LF writes nothing and leaves the blank to the LF: "a\r\nb"
            // becomes "a b", while "a\n\nb" keeps two blanks. p[1] is at worst the terminator.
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

}  // namespace text
