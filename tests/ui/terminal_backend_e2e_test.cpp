// The terminal backend in a real terminal: terminal_demo runs in tmux; the
// tests read what it drew and which events it saw.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

using velmor::testing::TmuxSession;

const std::string kDemo = VELMOR_TERMINAL_DEMO;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Counts code points, so that a line of box glyphs measures in cells.
std::size_t cells(const std::string& utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

class TerminalDemo : public ::testing::Test {
protected:
    void startDemo(TmuxSession::Options options = TmuxSession::Options()) {
        ASSERT_TRUE(tmux.start({kDemo}, options)) << tmux.error();
        ASSERT_TRUE(tmux.waitForText("Ereignisse: 0")) << tmux.screen();
    }
    // Sends one key and waits for the event counter to move on.
    std::string eventFor(std::initializer_list<std::string_view> keys) {
        ++sent;
        tmux.sendKeys(keys);
        return awaitEvent();
    }
    std::string awaitEvent() {
        const std::string counter = "  Ereignisse: " + std::to_string(sent);
        const bool arrived = tmux.waitUntil([&counter](const std::string& screen) {
            return screen.find("\n" + counter + "\n") != std::string::npos;
        });
        if (!arrived) return "<no event> " + tmux.screen();
        return tmux.line(5).substr(std::string("  Taste: ").size());
    }

    TmuxSession tmux;
    int sent = 0;
};

TEST_F(TerminalDemo, DrawsCp437GlyphsOnAn80x25Screen) {
    startDemo();
    EXPECT_EQ(tmux.line(0), "  Velmor Terminal-Test");
    EXPECT_EQ(tmux.line(2), "  Umlaute: Löschen Grüße ÄÖÜ");
    EXPECT_NE(tmux.line(3).find("Rahmen: ┌──┐ ║√║ ░▒▓ Glyphen: ☺♥►▲⌂"), std::string::npos) << tmux.line(3);
    EXPECT_EQ(tmux.line(6), "  Groesse: 80x25");
    const std::string last = tmux.line(24);
    EXPECT_EQ(cells(last), 80u) << last;   // the bottom-right cell is drawn too
    EXPECT_EQ(last.back(), 'X');
    EXPECT_EQ(tmux.format("#{alternate_on}"), "1");
    EXPECT_EQ(tmux.format("#{cursor_flag}"), "0");   // hidden while no cursor is asked for
}

TEST_F(TerminalDemo, ColoursFollowTheTerminalsPalette) {
    struct Case {
        const char* term;
        const char* title;       // 15 on 4
        const char* cube;        // 231 on 17
    };
    const Case cases[] = {
        {"xterm-256color", "\x1b[97m\x1b[44m", "48;5;17m"},
        {"xterm", "\x1b[1m\x1b[37m\x1b[44m", "\x1b[37m\x1b[44m#"},   // 8 colours: bright is bold
    };
    for (const Case& c : cases) {
        TmuxSession::Options options;
        options.environment = {std::string("TERM=") + c.term, "LANG=C.UTF-8"};
        TmuxSession session;
        ASSERT_TRUE(session.start({kDemo}, options)) << session.error();
        ASSERT_TRUE(session.waitForText("Ereignisse: 0")) << c.term << "\n" << session.screen();
        std::string coloured;
        session.tmux({"capture-pane", "-e", "-p", "-t", "velmor"}, &coloured);
        EXPECT_EQ(coloured.rfind(c.title, 0), 0u) << c.term << ": " << ::testing::PrintToString(coloured.substr(0, 40));
        EXPECT_NE(coloured.find(c.cube), std::string::npos) << c.term;
    }
}

TEST_F(TerminalDemo, DecodesTheKeysTheTerminalSends) {
    startDemo();
    struct Case {
        const char* key;   // tmux key name
        const char* event;
    };
    const Case cases[] = {
        {"F10", "F10"},       {"F1", "F1"},          {"F4", "F4"},         {"F5", "F5"},
        {"F12", "F12"},       {"Up", "Up"},          {"Down", "Down"},     {"Left", "Left"},
        {"Right", "Right"},   {"Home", "Home"},      {"End", "End"},       {"PPage", "PageUp"},
        {"NPage", "PageDown"}, {"IC", "Insert"},     {"DC", "Delete"},     {"BSpace", "Backspace"},
        {"Tab", "Tab"},       {"BTab", "S-Tab"},     {"Enter", "Enter"},   {"Escape", "Escape"},
        {"M-x", "A-'x'"},     {"M-D", "A-'D'"},      {"C-a", "C-'a'"},     {"C-c", "C-'c'"},
        {"C-Right", "C-Right"}, {"S-Up", "S-Up"},    {"S-F3", "S-F3"},     {"C-F10", "C-F10"},
        {"a", "'a'"},
    };
    for (const Case& c : cases) EXPECT_EQ(eventFor({c.key}), c.event) << "tmux key " << c.key;
}

TEST_F(TerminalDemo, TypedUmlautsArriveAsCp437AndForeignCharactersAreRefused) {
    startDemo();
    ++sent;
    tmux.sendText("ö");
    EXPECT_EQ(awaitEvent(), "'ö'");
    tmux.sendText("€");   // refused: no event
    ++sent;
    tmux.sendText("ß");
    EXPECT_EQ(awaitEvent(), "'ß'");
    EXPECT_EQ(tmux.line(7), "  Ereignisse: 2");
}

TEST_F(TerminalDemo, MouseClicksDoubleClicksAndWheel) {
    startDemo();
    EXPECT_EQ(tmux.format("#{mouse_sgr_flag}"), "1");
    sent += 2;
    tmux.click(9, 4);
    EXPECT_EQ(awaitEvent(), "Up(9,4)");
    sent += 2;
    tmux.click(9, 4);
    EXPECT_EQ(awaitEvent(), "Up(9,4)");
    // The demo's clock stands still: the second press was a double click.
    EXPECT_EQ(tmux.line(8), "  Verlauf: Down(9,4) Up(9,4) Dbl(9,4) Up(9,4)");
    // A third click on another cell is a plain press.
    ++sent;
    tmux.sendBytes("\x1b[<0;30;10M");
    EXPECT_EQ(awaitEvent(), "Down(29,9)");
    ++sent;
    tmux.sendBytes("\x1b[<64;1;1M");
    EXPECT_EQ(awaitEvent(), "WheelUp(0,0)");
    ++sent;
    tmux.sendBytes("\x1b[<65;80;25M");
    EXPECT_EQ(awaitEvent(), "WheelDown(79,24)");
}

// The demo's clock moves on a fixed step with each event, so press,
// release, press lie two steps apart: within 400 ms a double click.
TEST_F(TerminalDemo, ASecondPressWithin400msIsADoubleClick) {
    const struct {
        const char* msPerEvent;
        const char* second;
    } cases[] = {{"0", "Dbl(4,5)"}, {"200", "Dbl(4,5)"}, {"201", "Down(4,5)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.msPerEvent) + " ms per event");
        ASSERT_TRUE(tmux.start({kDemo, "--ms-per-event", c.msPerEvent})) << tmux.error();
        ASSERT_TRUE(tmux.waitForText("Ereignisse: 0")) << tmux.screen();
        sent = 3;
        tmux.sendBytes("\x1b[<0;5;6M\x1b[<0;5;6m\x1b[<0;5;6M");
        EXPECT_EQ(awaitEvent(), c.second);
        tmux.kill();
    }
}

TEST_F(TerminalDemo, ShowsTheCursorWhereAsked) {
    startDemo();
    EXPECT_EQ(eventFor({"c"}), "'c'");
    EXPECT_EQ(tmux.format("#{cursor_flag} #{cursor_x} #{cursor_y}"), "1 9 5");
    EXPECT_EQ(eventFor({"c"}), "'c'");
    EXPECT_EQ(tmux.format("#{cursor_flag}"), "0");
}

TEST_F(TerminalDemo, ResizeReportsTheNewSizeAndATooSmallTerminalGetsANotice) {
    startDemo();
    ASSERT_TRUE(tmux.resize(100, 30));
    ASSERT_TRUE(tmux.waitForText("Groesse: 100x30")) << tmux.screen();
    EXPECT_EQ(tmux.line(5), "  Taste: Resize(100,30)");
    EXPECT_EQ(cells(tmux.line(29)), 100u);

    ASSERT_TRUE(tmux.resize(70, 20));
    ASSERT_TRUE(tmux.waitForText("Terminal zu klein: 70 x 20")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("Velmor braucht 80 x 25 Zeichen."), std::string::npos);
    EXPECT_EQ(tmux.screen().find("Velmor Terminal-Test"), std::string::npos);

    // Keys and clicks while the notice shows act on nothing.
    tmux.sendKeys({"x", "Enter"});
    tmux.click(5, 5);

    ASSERT_TRUE(tmux.resize(80, 25));
    ASSERT_TRUE(tmux.waitForText("Groesse: 80x25")) << tmux.screen();
    EXPECT_EQ(tmux.line(0), "  Velmor Terminal-Test");
    EXPECT_EQ(tmux.line(2), "  Umlaute: Löschen Grüße ÄÖÜ");
    EXPECT_EQ(tmux.screen().find("zu klein"), std::string::npos);
    sent = 3;   // the three resizes
    EXPECT_EQ(eventFor({"c"}), "'c'") << "the next event after the resizes";
}

// Started in a terminal that is too small, the program does not end: the
// notice shows (keys do nothing) until the terminal is large enough.
TEST_F(TerminalDemo, StartedTooSmallItShowsTheNoticeUntilTheTerminalGrows) {
    for (const auto& size : {std::pair{60, 20}, std::pair{79, 25}, std::pair{80, 24}}) {
        SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
        TmuxSession::Options options;
        options.width = size.first;
        options.height = size.second;
        ASSERT_TRUE(tmux.start({kDemo}, options)) << tmux.error();
        const std::string notice =
            "Terminal zu klein: " + std::to_string(size.first) + " x " + std::to_string(size.second);
        ASSERT_TRUE(tmux.waitForText(notice)) << tmux.screen();
        EXPECT_EQ(tmux.screen().find("Velmor Terminal-Test"), std::string::npos);
        tmux.sendKeys({"x"});
        ASSERT_TRUE(tmux.resize(80, 25));
        sent = 1;   // the resize; the key was dropped
        EXPECT_EQ(awaitEvent(), "Resize(80,25)");
        EXPECT_EQ(tmux.line(0), "  Velmor Terminal-Test");
        EXPECT_EQ(tmux.screen().find("zu klein"), std::string::npos);
        tmux.kill();
    }
}

TEST_F(TerminalDemo, UnderTheCLocaleItStillDrawsUtf8) {
    TmuxSession::Options options;
    options.environment = {"TERM=xterm-256color", "LANG=C", "LC_ALL=", "LC_CTYPE="};
    startDemo(options);
    EXPECT_EQ(tmux.line(2), "  Umlaute: Löschen Grüße ÄÖÜ");
    ++sent;
    tmux.sendText("ü");
    EXPECT_EQ(awaitEvent(), "'ü'");
}

// ---- refusals ---------------------------------------------------------------

TEST(TerminalStart, RefusesWhatItCannotDrawOn) {
    struct Case {
        const char* name;
        int width, height;
        const char* term;
        const char* redirect;
        const char* message;
    };
    const Case cases[] = {
        {"unknown TERM", 80, 25, "velmor-no-such-terminal", "", "Unbekannter Terminaltyp \"velmor-no-such-terminal\""},
        {"dumb terminal", 80, 25, "dumb", "", "kann den Cursor nicht setzen"},
        {"empty TERM", 80, 25, "", "", "TERM ist nicht gesetzt"},
        {"input redirected", 80, 25, "xterm-256color", "</dev/null", "Kein Terminal"},
        {"output redirected", 80, 25, "xterm-256color", "2>&1 >/dev/null", "Kein Terminal"},
    };
    for (const Case& c : cases) {
        TmuxSession tmux;
        TmuxSession::Options options;
        options.width = c.width;
        options.height = c.height;
        options.environment = {std::string("TERM=") + c.term, "LANG=C.UTF-8"};
        const std::string script = "'" + kDemo + "' " + c.redirect + "\necho \"status=$?\"";
        ASSERT_TRUE(tmux.startShell(script, options)) << tmux.error();
        EXPECT_EQ(tmux.waitForExit(), 0) << c.name;
        // The shell's status line comes last; the message stands above it.
        const std::string screen = tmux.screenShowing("status=");
        EXPECT_NE(screen.find(c.message), std::string::npos) << c.name << "\n" << screen;
        EXPECT_NE(screen.find("status=1"), std::string::npos) << c.name << "\n" << screen;
        EXPECT_EQ(tmux.format("#{alternate_on}"), "0") << c.name;
    }
}

// ---- the terminal given back --------------------------------------------------

// The script notes the terminal mode before and after the demo and prints
// the demo's exit status.
const std::string kAroundDemo =
    "ulimit -c 0; stty -g >\"$TMPDIR_DEMO/before\"; echo vorher; '" + kDemo +
    "'; echo \"status=$?\"; stty -g | cmp -s - \"$TMPDIR_DEMO/before\" && echo tty-wie-vorher; exec sleep 60";

class RestoredTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        TmuxSession::Options options;
        options.environment.push_back("TMPDIR_DEMO=" + directory.str());
        ASSERT_TRUE(tmux.startShell(kAroundDemo, options)) << tmux.error();
        ASSERT_TRUE(tmux.waitForText("Ereignisse: 0")) << tmux.screen();
    }
    void TearDown() override { tmux.kill(); }
    void expectRestored(const std::string& status) {
        ASSERT_TRUE(tmux.waitForText("status=")) << tmux.screen();
        ASSERT_TRUE(tmux.waitForText("tty-wie-vorher", std::chrono::seconds(5))) << tmux.screen();
        const std::string screen = tmux.screen();
        EXPECT_NE(screen.find(status), std::string::npos) << screen;
        EXPECT_EQ(screen.rfind("vorher", 0), 0u) << "the screen before the program is back:\n" << screen;
        EXPECT_EQ(screen.find("Velmor Terminal-Test"), std::string::npos) << screen;
        EXPECT_EQ(tmux.format("#{alternate_on} #{mouse_any_flag} #{mouse_standard_flag} #{mouse_sgr_flag}"),
                  "0 0 0 0");
        EXPECT_EQ(tmux.format("#{cursor_flag}"), "1");
    }

    const velmor::testing::TempDir directory{"e2e"};
    TmuxSession tmux;
};

TEST_F(RestoredTerminal, AfterANormalEnd) {
    tmux.sendKeys({"q"});
    expectRestored("status=0");
}

TEST_F(RestoredTerminal, AfterAFatalSignal) {
    const int pid = TmuxSession::waitForChildOf(tmux.programPid());   // the demo under the script
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    expectRestored("status=143");
}

// Each fatal signal in its own session: the handler restores the terminal,
// then the signal ends the program as it would have. (SIGINT is none: it
// arrives as Ctrl+C, which asks the window in front to close.)
TEST(RestoredTerminalAfterSignal, EveryFatalSignal) {
    const int signals[] = {SIGHUP, SIGQUIT, SIGTERM, SIGABRT, SIGSEGV, SIGBUS, SIGFPE};
    for (int sig : signals) {
        const velmor::testing::TempDir dir("e2e");
        TmuxSession tmux;
        TmuxSession::Options options;
        options.environment.push_back("TMPDIR_DEMO=" + dir.str());
        ASSERT_TRUE(tmux.startShell(kAroundDemo, options)) << tmux.error();
        ASSERT_TRUE(tmux.waitForText("Ereignisse: 0")) << tmux.screen();
        const int pid = TmuxSession::waitForChildOf(tmux.programPid());   // the demo under the script
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, sig), 0);
        // Under AddressSanitizer its own handler for faults runs after ours
        // and ends the program with status 1.
        const bool sanitizerHandles = kSanitized && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE);
        const int status = sanitizerHandles ? 1 : 128 + sig;
        EXPECT_TRUE(tmux.waitForText("status=" + std::to_string(status))) << "signal " << sig << "\n" << tmux.screen();
        EXPECT_TRUE(tmux.waitForText("tty-wie-vorher", std::chrono::seconds(5))) << "signal " << sig;
        EXPECT_EQ(tmux.format("#{alternate_on} #{mouse_sgr_flag} #{cursor_flag}"), "0 0 1") << "signal " << sig;
        tmux.kill();
    }
}

}  // namespace
