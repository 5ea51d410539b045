// The terminal backend on ncursesw. The only file that includes ncurses.
//
// Invariants
// 1. While running_, the terminal is in program mode (raw, no echo, no CR
//    translation), the fatal-signal handlers are installed and
//    g_restore.armed is set; stop() undoes all three, in reverse order.
// 2. g_restore holds everything a signal handler needs to give the terminal
//    back (the original termios and a ready-made escape string), so the
//    handler calls only async-signal-safe functions.
// 3. stdscr mirrors what the last present() drew; a pending fullRedraw_
//    (after start, resize, a grid of another size, the too-small notice)
//    makes the next present() draw every row, not only the dirty ones.
#include "ui/terminal/terminal_backend.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <vector>

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

#include "text/cp437.h"
#include "ui/terminal/keys.h"
#include "ui/terminal/palette.h"

namespace ui {
namespace {

constexpr int kMinWidth = 80;
constexpr int kMinHeight = 25;
constexpr char kMouseOn[] = "\x1b[?1000h\x1b[?1006h";   // clicks and wheel, SGR reports
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1000l";
// SIGINT is no fatal signal here: it asks the program to end as Ctrl+C does
// (onInterrupt), with the question about typed changes.
constexpr int kFatalSignals[] = {SIGHUP, SIGQUIT, SIGTERM, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kFatalCount = int(sizeof kFatalSignals / sizeof kFatalSignals[0]);

// ---- what a signal handler needs (invariant 2) ----------------------------------

struct RestoreState {
    // A nonzero value says that original, sequence and length are filled in, so start() sets it
    // after them.
    volatile std::sig_atomic_t armed = 0;
    termios original{};
    char sequence[512] = {};
    std::size_t length = 0;
};
RestoreState g_restore;
// The handling found by installHandlers, in the order of kFatalSignals; index i belongs to the
// same signal in both arrays.
struct sigaction g_previous[kFatalCount];
struct sigaction g_previousWinch;
struct sigaction g_previousInt;
volatile std::sig_atomic_t g_interrupted = 0;
// Read end, then write end. The handlers write a byte here and TerminalInput polls the other end,
// so a signal that arrives just before poll() still ends the wait. Both are -1 while the backend
// is stopped.
int g_wakePipe[2] = {-1, -1};

// Goes on after a short write and retries when a signal interrupts it; any other error drops the
// rest silently. It calls nothing but write(), so the fatal-signal handler can use it.
void writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= std::size_t(n);
    }
}

void restoreTerminalNow() {
    if (!g_restore.armed) return;
    // Cleared before the writing starts, so a second entry does not send the sequence again.
    g_restore.armed = 0;
    writeAll(STDOUT_FILENO, g_restore.sequence, g_restore.length);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_restore.original);
}

// Gives the terminal back first, then reinstates the earlier handling and raises the signal again,
// so the process ends the way it would have without this backend. The signal stays blocked while
// its own handler runs, which is why raise() does not recurse here.
extern "C" void onFatalSignal(int sig) {
    const int savedErrno = errno;
    restoreTerminalNow();
    for (int i = 0; i < kFatalCount; ++i)
        if (kFatalSignals[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
    // Delivered with the previous handling once this handler returns.
    ::raise(sig);
    errno = savedErrno;
}

extern "C" void onInterrupt(int) {
    const int savedErrno = errno;
    // Set before the byte is written: whoever is woken by the byte must find the flag.
    g_interrupted = 1;
    if (g_wakePipe[1] >= 0) {
        const char wake = 'i';
        [[maybe_unused]] const ssize_t n = ::write(g_wakePipe[1], &wake, 1);
    }
    errno = savedErrno;
}

// Does no more than wake the reader; the new size is fetched in takeResize, outside the handler,
// because ncurses calls are not async-signal-safe.
extern "C" void onWindowChange(int) {
    const int savedErrno = errno;
    if (g_wakePipe[1] >= 0) {
        const char wake = 'w';
        [[maybe_unused]] const ssize_t n = ::write(g_wakePipe[1], &wake, 1);
    }
    errno = savedErrno;
}

// Appends a terminfo string without its "$<..>" padding.
void appendCapability(std::string& out, const char* name) {
    const char* cap = tigetstr(name);
    // tigetstr returns null for an absent string and -1 for a name that is no string capability.
    if (cap == nullptr || cap == reinterpret_cast<const char*>(-1)) return;
    for (const char* p = cap; *p != '\0'; ++p) {
        // Padding is meant for tputs, but this text is written raw. "\x1b[m$<2>" yields "\x1b[m":
        // p moves to the '>', and the loop's ++p steps past it. A "$<" without a closing '>' is
        // copied as it stands.
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        out += *p;
    }
}

bool hasCapability(const char* name) {
    const char* cap = tigetstr(name);
    return cap != nullptr && cap != reinterpret_cast<const char*>(-1) && *cap != '\0';
}

// A TERM value fit to stand in a message: printable ASCII, cut short.
std::string printableName(const char* s) {
    std::string out;
    // Bytes from 0x80 up become '?' whether char is signed (then they are below 0x20) or unsigned
    // (then they are above 0x7E).
    for (; *s != '\0' && out.size() < 40; ++s) out += (*s >= 0x20 && *s < 0x7F) ? *s : '?';
    return out;
}

// Asks the kernel rather than ncurses, whose COLS and LINES still hold the old size after a
// resize. On failure, or when a dimension is reported as 0, cols and rows are left untouched.
bool terminalSize(int& cols, int& rows) {
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
    cols = ws.ws_col;
    rows = ws.ws_row;
    return true;
}

std::int64_t monotonicMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // 12 s and 345678901 ns give 12345 ms. The widening comes before the multiplication, so the
    // product is computed in 64 bits.
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The clock double clicks are timed on.
TerminalClock g_clock = monotonicMs;

// Standard input as a byte source; the wake pipe interrupts a wait.
class TerminalInput final : public ByteSource {
public:
    // Waits on standard input and the wake pipe together and makes at most one read of input per
    // call, up to 256 bytes. Longer input stays in the kernel for the next call.
    ReadStatus read(std::string& out, int waitMs) override {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wakePipe[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, waitMs);
        if (ready < 0) return errno == EINTR ? ReadStatus::Interrupted : ReadStatus::Closed;
        if (ready == 0) return ReadStatus::Timeout;
        // The pipe is looked at before the input, so a stream of keys cannot hold back a resize or
        // an interrupt. Input that is ready as well is not lost; the next call finds it.
        if ((fds[1].revents & POLLIN) != 0) {
            char drain[64];
            // Several signals collapse into one Interrupted. The pipe is non-blocking, so the loop
            // ends once it is empty.
            while (::read(g_wakePipe[0], drain, sizeof drain) > 0) {
            }
            return ReadStatus::Interrupted;
        }
        // A closed descriptor makes poll() return at once each time; reporting Closed keeps the
        // caller from spinning. A hang-up needs no test, since the read below then reports the
        // end.
        if ((fds[0].revents & POLLNVAL) != 0) return ReadStatus::Closed;
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, std::size_t(n));
            return ReadStatus::Bytes;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return ReadStatus::Interrupted;
        return ReadStatus::Closed;   // end of file or a hang-up
    }
};

// What setcchar needs for one pair of cell colours; pair 0 is the terminal's default pair.
struct CellStyle {
    attr_t attr = A_NORMAL;
    int pair = 0;
};

// Joins the two directions: present() takes a grid through styleOf and drawRow into stdscr, while
// readEvent takes bytes from input_ through reader_ and clicks_ to the caller. They meet in
// fullRedraw_, which takeResize sets and present() consumes.
class TerminalBackend final : public Backend {
public:
    TerminalBackend() : reader_(input_) {}
    ~TerminalBackend() override { stop(); }

    bool start() override;
    void stop() override;
    const char* error() const override { return error_; }
    // Tested first because COLS and LINES are ncurses globals that mean nothing for a stopped
    // backend.
    int width() const override { return running_ ? COLS : 0; }
    int height() const override { return running_ ? LINES : 0; }
    void present(const CellGrid& grid, int cursorX, int cursorY) override;
    bool nextEvent(InputEvent& event) override;
    bool pollEvent(InputEvent& event) override;
    bool readEvent(InputEvent& event, bool wait);

private:
    // The format string is argument 2 because the implicit this counts as argument 1.
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool checkEnvironment(std::string& term);
    void prepareRestore();
    void installHandlers();
    void removeHandlers();
    void setProgramMode();
    CellStyle styleOf(std::uint8_t fg, std::uint8_t bg);
    void drawRow(const CellGrid& grid, int y, int cols);
    void showTooSmall();
    bool takeResize(InputEvent& event);

    TerminalInput input_;
    KeyReader reader_;
    ClickTracker clicks_;
    SCREEN* screen_ = nullptr;
    bool running_ = false;
    bool mouse_ = false;
    bool fullRedraw_ = true;
    bool tooSmall_ = false;
    int colours_ = 0;                 // 0: monochrome
    int gridWidth_ = -1;              // size of the grid presented last
    int gridHeight_ = -1;
    // Filled by styleOf, keyed by foreground and background. Colour pairs belong to one ncurses
    // screen, so start() empties it.
    std::unordered_map<unsigned, CellStyle> styles_;
    std::vector<cchar_t> row_;
    char error_[256] = "";
};

// Returns false so that a caller can report and leave in one statement. The text is cut to fit
// error_ and stays until the next start() that does real work.
bool TerminalBackend::fail(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(error_, sizeof error_, format, args);
    va_end(args);
    return false;
}

// Tests what start() needs before anything is changed on the terminal, so that each cause gets its
// own message. On success term holds the terminal type for newterm.
bool TerminalBackend::checkEnvironment(std::string& term) {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
        return fail("Kein Terminal: Ein- oder Ausgabe ist umgeleitet.");
    // Only the character set matters here; numbers and messages stay as
    // the program has them.
    std::setlocale(LC_CTYPE, "");
    // ncursesw encodes wide characters by LC_CTYPE, so without a UTF-8 locale the CP437 glyphs
    // would not come out right.
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0 && std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
        return fail("Die Umgebung hat keinen UTF-8-Zeichensatz (LANG, LC_ALL), und C.UTF-8 fehlt.");
    const char* name = std::getenv("TERM");
    if (name == nullptr || *name == '\0') return fail("TERM ist nicht gesetzt: der Terminaltyp ist unbekannt.");
    term = name;
    int status = 0;
    // With a status pointer setupterm returns an error; with a null one it would print a message
    // and exit the program.
    if (setupterm(term.c_str(), STDOUT_FILENO, &status) != OK)
        return fail("Unbekannter Terminaltyp \"%s\" (TERM).", printableName(name).c_str());
    // Asked before del_curterm, since tigetstr reads the entry that call frees. newterm loads its
    // own later.
    const bool canAddress = hasCapability("cup");
    del_curterm(cur_term);
    if (!canAddress)
        return fail("Der Terminaltyp \"%s\" kann den Cursor nicht setzen.", printableName(name).c_str());
    return true;
}

void TerminalBackend::prepareRestore() {
    std::string seq;
    if (mouse_) seq += kMouseOff;
    appendCapability(seq, "sgr0");
    appendCapability(seq, "clear");   // as stop() leaves the screen
    appendCapability(seq, "cnorm");
    appendCapability(seq, "rmcup");
    const std::size_t n = seq.size() < sizeof g_restore.sequence ? seq.size() : sizeof g_restore.sequence;
    std::memcpy(g_restore.sequence, seq.data(), n);
    g_restore.length = n;
}

// Saves the previous handling of each signal before replacing it. The wake pipe must exist by now,
// as the handlers may run at once.
void TerminalBackend::installHandlers() {
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int i = 0; i < kFatalCount; ++i) {
        ::sigaction(kFatalSignals[i], nullptr, &g_previous[i]);
        // A signal the parent chose to ignore stays ignored, as SIGHUP does under nohup.
        if (g_previous[i].sa_handler != SIG_IGN) ::sigaction(kFatalSignals[i], &action, nullptr);
    }
    struct sigaction winch {};
    winch.sa_handler = onWindowChange;
    sigemptyset(&winch.sa_mask);
    // Restarts calls such as write() that the signal interrupts. poll() is not restarted and
    // returns EINTR, which TerminalInput reports as Interrupted.
    winch.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &winch, &g_previousWinch);
    struct sigaction interrupt {};
    interrupt.sa_handler = onInterrupt;
    sigemptyset(&interrupt.sa_mask);
    interrupt.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, nullptr, &g_previousInt);
    if (g_previousInt.sa_handler != SIG_IGN) ::sigaction(SIGINT, &interrupt, nullptr);
}

void TerminalBackend::removeHandlers() {
    for (int i = 0; i < kFatalCount; ++i) ::sigaction(kFatalSignals[i], &g_previous[i], nullptr);
    ::sigaction(SIGWINCH, &g_previousWinch, nullptr);
    ::sigaction(SIGINT, &g_previousInt, nullptr);
}

// raw/noecho through ncurses, then the input flags ncurses leaves alone:
// no CR/LF translation, no 8th-bit stripping, no XON/XOFF.
void TerminalBackend::setProgramMode() {
    // In raw mode Ctrl+C arrives as a byte instead of raising SIGINT; a SIGINT sent from outside
    // is turned into the same key by takeInterrupt.
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    typeahead(-1);   // pending input must not cut a refresh short
    termios mode{};
    if (::tcgetattr(STDIN_FILENO, &mode) == 0) {
        mode.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF);
        // A read returns as soon as one byte is there, with no timer; the waiting is done in
        // poll().
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    }
    // Last, so that ncurses records the flags changed above as its program mode and does not go
    // back to its own set.
    def_prog_mode();
}

// Acquires in a fixed order: the original termios before ncurses alters it, the pipe before the
// handlers that write to it, the handlers before newterm. A second call while running does
// nothing.
bool TerminalBackend::start() {
    if (running_) return true;
    error_[0] = '\0';
    std::string term;
    if (!checkEnvironment(term)) return false;
    if (::tcgetattr(STDIN_FILENO, &g_restore.original) != 0) return fail("Der Terminalmodus ist nicht lesbar.");
    if (::pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return fail("Interner Fehler: keine Pipe.");
    // Installed before newterm, so that ncurses keeps its own handlers out.
    installHandlers();
    // Text the program printed earlier leaves the buffer before ncurses starts to write to the
    // same stream.
    std::fflush(stdout);
    screen_ = newterm(term.c_str(), stdout, stdin);
    if (screen_ == nullptr) {
        removeHandlers();
        ::close(g_wakePipe[0]);
        ::close(g_wakePipe[1]);
        g_wakePipe[0] = g_wakePipe[1] = -1;
        return fail("Das Terminal \"%s\" kann nicht eingerichtet werden.", printableName(term.c_str()).c_str());
    }
    set_term(screen_);
    // Terminfo's mouse key stands for mouse support; without it neither the switch-on nor the
    // switch-off sequence is sent.
    mouse_ = hasCapability("kmous");
    prepareRestore();
    g_restore.armed = 1;
    running_ = true;
    setProgramMode();
    colours_ = 0;
    // COLORS is set by start_color(), so it is read after that call. If colour is unavailable,
    // colours_ stays 0 and styleOf uses reverse video.
    if (has_colors() && start_color() == OK) colours_ = COLORS;
    styles_.clear();
    reader_.reset();
    clicks_ = ClickTracker();
    fullRedraw_ = true;
    tooSmall_ = false;
    gridWidth_ = gridHeight_ = -1;
    curs_set(0);
    erase();
    refresh();
    // Written past ncurses, after refresh() has flushed its output, so the two do not mix.
    if (mouse_) writeAll(STDOUT_FILENO, kMouseOn, sizeof kMouseOn - 1);

    static bool atExitRegistered = false;
    // Registered once per process, however often the backend restarts. stop() returns at once if
    // nothing is running.
    if (!atExitRegistered) {
        atExitRegistered = true;
        std::atexit([] { terminalBackend()->stop(); });
    }
    return true;
}

void TerminalBackend::stop() {
    if (!running_) return;
    running_ = false;
    if (mouse_) writeAll(STDOUT_FILENO, kMouseOff, sizeof kMouseOff - 1);
    // An empty screen is left behind, cleared by the terminal itself in its
    // default colours (ncurses would write blanks in white on black): a
    // terminal resized meanwhile (tmux among them) may carry rows of the
    // program's screen over into the shell's when the alternate screen ends.
    std::string clearing;
    appendCapability(clearing, "sgr0");
    appendCapability(clearing, "clear");
    writeAll(STDOUT_FILENO, clearing.data(), clearing.size());
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_restore.original);
    g_restore.armed = 0;
    removeHandlers();
    ::close(g_wakePipe[0]);
    ::close(g_wakePipe[1]);
    g_wakePipe[0] = g_wakePipe[1] = -1;
}

CellStyle TerminalBackend::styleOf(std::uint8_t fg, std::uint8_t bg) {
    // Both indices fit in one byte, so the key is unique: foreground 7 on background 1 is 0x0701.
    const unsigned key = unsigned(fg) << 8 | bg;
    const auto found = styles_.find(key);
    if (found != styles_.end()) return found->second;
    CellStyle style;
    if (colours_ == 0) {
        // Without colour, dark text on a light ground is shown reversed.
        if (luminance(bg) > luminance(fg)) style.attr = A_REVERSE;
    } else {
        const TerminalColour f = reduceColour(fg, colours_);
        const TerminalColour b = reduceColour(bg, colours_);
        // Bold brightens the foreground only. A bright background on 8 colours is shown dark: 12
        // becomes 4.
        if (f.bright) style.attr = A_BOLD;
        const int pair = alloc_pair(f.colour, b.colour);
        // If ncurses has no pair to give, the cell falls back to the default colours and stays
        // readable.
        style.pair = pair < 0 ? 0 : pair;
    }
    styles_.emplace(key, style);
    return style;
}

void TerminalBackend::drawRow(const CellGrid& grid, int y, int cols) {
    row_.resize(std::size_t(cols));
    for (int x = 0; x < cols; ++x) {
        const Cell& cell = grid.at(x, y);
        const CellStyle style = styleOf(cell.fg, cell.bg);
        const wchar_t text[2] = {wchar_t(cp437::glyph(cell.ch)), L'\0'};
        // ncurses takes the pair through the last argument, a pointer to int, because the short
        // parameter before it is too narrow for large pair numbers.
        int pair = style.pair;
        setcchar(&row_[std::size_t(x)], text, style.attr, 0, &pair);
    }
    // This call neither advances the cursor nor wraps, so filling the bottom right cell does not
    // scroll the screen.
    mvadd_wchnstr(y, 0, row_.data(), cols);
}

void TerminalBackend::showTooSmall() {
    erase();
    char line1[80], line2[80];
    std::snprintf(line1, sizeof line1, "Terminal zu klein: %d x %d", COLS, LINES);
    std::snprintf(line2, sizeof line2, "Velmor braucht %d x %d Zeichen.", kMinWidth, kMinHeight);
    // 20 lines give row 9; a single line would give -1 and is raised to 0.
    const int top = LINES / 2 - 1 < 0 ? 0 : LINES / 2 - 1;
    // On 60 x 20 the first line has 26 characters and starts at column 17. A negative result, when
    // the text is wider than the screen, becomes 0.
    const int left1 = (COLS - int(std::strlen(line1))) / 2;
    const int left2 = (COLS - int(std::strlen(line2))) / 2;
    mvaddnstr(top, left1 < 0 ? 0 : left1, line1, COLS);
    mvaddnstr(top + 1, left2 < 0 ? 0 : left2, line2, COLS);
    curs_set(0);
    refresh();
}

// Draws into stdscr and lets refresh() send the differences. Below the minimum size the notice
// replaces the grid, and tooSmall_ makes the next fitting call draw in full.
void TerminalBackend::present(const CellGrid& grid, int cursorX, int cursorY) {
    if (!running_) return;
    if (COLS < kMinWidth || LINES < kMinHeight) {
        tooSmall_ = true;
        showTooSmall();
        return;
    }
    if (tooSmall_ || grid.width() != gridWidth_ || grid.height() != gridHeight_) fullRedraw_ = true;
    tooSmall_ = false;
    gridWidth_ = grid.width();
    gridHeight_ = grid.height();
    if (fullRedraw_) erase();
    // A grid larger than the screen is cut at the right and bottom; a smaller one leaves the
    // erased rest blank.
    const int cols = grid.width() < COLS ? grid.width() : COLS;
    const int rows = grid.height() < LINES ? grid.height() : LINES;
    for (int y = 0; y < rows; ++y)
        if (fullRedraw_ || grid.rowDirty(y)) drawRow(grid, y, cols);
    fullRedraw_ = false;
    // Done after the rows, as drawing moves the cursor. A position outside the screen, such as -1,
    // hides it.
    if (cursorX >= 0 && cursorY >= 0 && cursorX < COLS && cursorY < LINES) {
        move(cursorY, cursorX);
        curs_set(1);
    } else {
        curs_set(0);
    }
    refresh();
}

// SIGINT arrives as the key that sends it at a terminal.
bool takeInterrupt(InputEvent& event) {
    if (!g_interrupted) return false;
    g_interrupted = 0;
    event = InputEvent{};
    event.key = Key::Char;
    event.ch = 'c';
    event.ctrl = true;
    return true;
}

// Compares the kernel's size with ncurses' own, so a wake without a change, or a second one for
// the same change, yields no event. The new size travels in x and y.
bool TerminalBackend::takeResize(InputEvent& event) {
    int cols = 0, rows = 0;
    if (!terminalSize(cols, rows) || (cols == COLS && rows == LINES)) return false;
    resizeterm(rows, cols);
    // The terminal may have rearranged its contents, so the next refresh() repaints the physical
    // screen instead of trusting what ncurses remembers.
    clearok(curscr, TRUE);
    fullRedraw_ = true;
    event = InputEvent{};
    event.type = EventType::Resize;
    event.x = cols;
    event.y = rows;
    return true;
}

// The next event; with `wait` false only one that is there already.
bool TerminalBackend::readEvent(InputEvent& event, bool wait) {
    if (!running_) return false;
    for (;;) {
        InputEvent e;
        switch (reader_.next(e, wait ? -1 : 0)) {
        case KeyReader::Result::Event:
            // While the notice says the terminal is too small the user sees
            // no window: a key or click would act on what is not shown.
            if (COLS < kMinWidth || LINES < kMinHeight) break;
            clicks_.classify(e, g_clock());
            event = e;
            return true;
        case KeyReader::Result::Refused: beep(); break;
        case KeyReader::Result::Interrupted:
            // Both pass even while the terminal is too small, so the user can still end the
            // program or enlarge the window.
            if (takeInterrupt(event) || takeResize(event)) return true;
            if (!wait) return false;
            break;
        case KeyReader::Result::Closed:
        // Timeout comes up only with wait false, so for nextEvent a false result means that input
        // has ended or the backend is stopped.
        case KeyReader::Result::Timeout: return false;
        }
    }
}

bool TerminalBackend::nextEvent(InputEvent& event) { return readEvent(event, true); }

bool TerminalBackend::pollEvent(InputEvent& event) { return readEvent(event, false); }

}  // namespace

// Null brings back the monotonic clock, so readEvent can call g_clock without a test.
void setTerminalClock(TerminalClock clock) { g_clock = clock != nullptr ? clock : monotonicMs; }

Backend* terminalBackend() {
    // One instance, because the handlers, the pipe and the restore state are global. It is built
    // on the first call, before start() can register the exit hook, so the hook runs before its
    // destructor.
    static TerminalBackend backend;
    return &backend;
}

}  // namespace ui
