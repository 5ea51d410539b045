/*
 * Carries CP437 text to the terminal and reads the pause key. TerminalConsole converts and gathers
 * text in write, sends it in flush, and flushes before each wait so that the prompt is on screen;
 * a failed output is remembered for good. While a key is awaited, the terminal's mode and the
 * handlers of the ending signals are changed together and put back in reverse order. The remaining
 * functions make control characters visible and put messages on standard error.
 */
#include "app/console.h"

#include <cerrno>
#include <csignal>
#include <iterator>

#include <termios.h>
#include <unistd.h>

#include "book/db.h"
#include "text/cp437.h"

void TerminalConsole::write(std::string_view cp437Text) { pending_ += locale_.fromCp437(cp437Text); }

void TerminalConsole::flush() {
    if (std::fwrite(pending_.data(), 1, pending_.size(), stdout) != pending_.size()) failed_ = true;
    // Cleared even after a failed write: lost text is not sent again, only failed_ tells of it.
    pending_.clear();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) failed_ = true;
}

namespace {

// The terminal's mode while a pause reads raw; restored by the signal
// handler when a signal ends the program in the middle of the pause.
termios gSavedMode;
// Shared with the signal handler, hence volatile sig_atomic_t. It is set before the mode changes
// and cleared after the mode is restored, so no moment with echo off goes unnoticed.
volatile std::sig_atomic_t gModeChanged = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

extern "C" void restoreModeAndDie(int signal) {
    if (gModeChanged) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedMode);
    // With the default action back, raising the signal again ends the program by that signal, so
    // its parent sees the true cause.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Starts again when a signal interrupts the read; returns 0 at end of input and -1 on any other
// error.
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
    // Installed before the mode changes, so a signal arriving in between still finds the handler.
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        sigaction(kEndingSignals[i], &handler, &previous[i]);

    termios raw = gSavedMode;
    // ISIG stays as it was: where it is set, Ctrl-C still raises SIGINT and goes through the
    // handler.
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    // The read blocks until one byte is there, with no time limit.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    gModeChanged = 1;
    char key[16];
    // If the mode could not be changed, input still comes by lines; one byte is taken then, not up
    // to 16 of them.
    readRetrying(key, tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0 ? sizeof key : 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &gSavedMode);
    gModeChanged = 0;

    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        sigaction(kEndingSignals[i], &previous[i], nullptr);
}

}  // namespace

bool TerminalConsole::pauses() const { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

void TerminalConsole::waitForKey() {
    flush();
    if (failed_) return;
    if (isatty(STDIN_FILENO)) {
        readKeyFromTerminal();
    } else {
        char c;
        readRetrying(&c, 1);  // end of input goes on
    }
}

namespace {

// Takes unsigned char because a signed char is negative from 0x80 on and would pass as a control
// character.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

void appendCaret(std::string& out, unsigned char c) {
    out += '^';
    // ESC is 0x1B, and 0x1B + 0x40 = 0x5B, '['. DEL would land on 0xBF, outside ASCII, so it gets
    // '?'.
    out += c == 0x7F ? '?' : char(c + 0x40);
}

}  // namespace

std::string visibleText(std::string_view cp437Text) {
    std::string out;
    out.reserve(cp437Text.size());
    for (char c : cp437Text) {
        if (isControl(static_cast<unsigned char>(c))) appendCaret(out, static_cast<unsigned char>(c));
        else out += c;
    }
    return out;
}

std::string visibleExport(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes from 0x80 on pass unchanged, which keeps UTF-8 sequences whole.
        if (isControl(b) && c != '\r' && c != '\n' && c != '\t') appendCaret(out, b);
        else out += c;
    }
    return out;
}

void printLostOutput(const text::LocaleText& locale) {
    printError(locale, "velmor: Die Ausgabe konnte nicht vollständig geschrieben werden.\n"_cp);
}

void printDamagedStore(const text::LocaleText& locale, std::string_view outcome) {
    std::string text = "velmor: ";
    text += kDbDamagedText;
    text += " ";
    // `outcome` comes without a full stop; it is added below.
    text += outcome;
    text += ".\n";
    text += kDbCheckHint;
    text += "\n";
    printError(locale, text);
}

void printError(const text::LocaleText& locale, std::string_view cp437Text) {
    // Puts earlier stdio output ahead of the message when both streams share a terminal. Text
    // still held by a TerminalConsole needs its own flush() first.
    std::fflush(stdout);
    const std::string text = locale.fromCp437(cp437Text);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}
