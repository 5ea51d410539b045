#include "app/console.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <iterator>

#include <iconv.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include "ui/cp437.h"

namespace {

bool isUtf8Name(std::string name) {
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name == "utf-8" || name == "utf8";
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

}  // namespace

LocaleText::LocaleText() : codeset_(nl_langinfo(CODESET)), utf8_(isUtf8Name(codeset_)) {
    if (utf8_) {
        for (int b = 0; b < 256; ++b) fromByte_[std::size_t(b)] = cp437::toUtf8(std::string(1, char(b)));
        return;
    }
    Converter converter(codeset_.c_str(), "CP437");
    for (int b = 0; b < 256; ++b) {
        std::string& text = fromByte_[std::size_t(b)];
        const std::string byte(1, char(b));
        if (!converter.valid() || !converter.convert(byte, text) || text.empty())
            text = b < 0x80 ? byte : "?";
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

void TerminalConsole::write(std::string_view cp437Text) {
    const std::string text = locale_.fromCp437(cp437Text);
    std::fwrite(text.data(), 1, text.size(), stdout);
}

namespace {

// The terminal's mode while a pause reads raw; restored by the signal
// handler when a signal ends the program in the middle of the pause.
termios gSavedMode;
volatile std::sig_atomic_t gModeChanged = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

extern "C" void restoreModeAndDie(int signal) {
    if (gModeChanged) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedMode);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

ssize_t readRetrying(void* buffer, std::size_t size) {
    ssize_t n;
    do {
        n = ::read(STDIN_FILENO, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

// One keypress from the terminal: a key that sends several bytes (arrows,
// function keys, a UTF-8 character) arrives in one read.
void readKeyFromTerminal() {
    if (tcgetattr(STDIN_FILENO, &gSavedMode) != 0) {
        char c;
        readRetrying(&c, 1);
        return;
    }
    struct sigaction previous[std::size(kEndingSignals)];
    struct sigaction handler {};
    handler.sa_handler = restoreModeAndDie;
    sigemptyset(&handler.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        sigaction(kEndingSignals[i], &handler, &previous[i]);

    termios raw = gSavedMode;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    gModeChanged = 1;
    char key[16];
    readRetrying(key, tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0 ? sizeof key : 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &gSavedMode);
    gModeChanged = 0;

    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        sigaction(kEndingSignals[i], &previous[i], nullptr);
}

}  // namespace

void TerminalConsole::waitForKey() {
    std::fflush(stdout);
    if (isatty(STDIN_FILENO)) {
        readKeyFromTerminal();
    } else {
        char c;
        readRetrying(&c, 1);  // end of input goes on
    }
}

void printError(const LocaleText& locale, std::string_view cp437Text) {
    std::fflush(stdout);
    const std::string text = locale.fromCp437(cp437Text);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}
