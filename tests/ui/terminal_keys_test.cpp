// Key decoding: raw terminal bytes and the events they decode to.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "tests/ui/terminal_events.h"
#include "text/cp437.h"
#include "ui/terminal/keys.h"

namespace {

using ui::DecodeStatus;
using ui::EventType;
using ui::InputEvent;
using ui::Key;
using velmor::testing::describe;

// Decodes all of `bytes` as if they had arrived at once and nothing followed.
// A letter that stands for two puts the second before the rest, as
// KeyReader does.
std::string decodeAll(std::string_view input) {
    std::string out;
    std::string bytes(input);
    while (!bytes.empty()) {
        ui::Decoded d = ui::decodeInput(bytes, false);
        if (d.status == DecodeStatus::NeedMore) d = ui::decodeInput(bytes, true);
        if (d.status == DecodeStatus::NeedMore || d.length == 0 || d.length > bytes.size())
            return out + "<stuck>";
        if (!out.empty()) out += ' ';
        if (d.status == DecodeStatus::Event) out += describe(d.event);
        if (d.status == DecodeStatus::Ignored) out += "ignored";
        if (d.status == DecodeStatus::Refused) out += "refused";
        bytes.erase(0, d.length);
        if (d.following != nullptr) bytes.insert(0, d.following);
    }
    return out;
}

struct Case {
    const char* bytes;
    const char* events;
};

// Written with explicit escapes for control bytes; ESC is \x1b.
const Case kCases[] = {
    // characters
    {"a", "'a'"},
    {"Zz 9~", "'Z' 'z' ' ' '9' '~'"},
    {"\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f", "'ä' 'ö' 'ü' 'ß'"},
    {"\xc3\x84\xc3\x96\xc3\x9c", "'Ä' 'Ö' 'Ü'"},
    {"L\xc3\xb6schen", "'L' 'ö' 's' 'c' 'h' 'e' 'n'"},
    {"\xe2\x94\x80\xe2\x88\x9a", "'─' '√'"},       // box drawing and the root sign are CP437
    {"\xce\xbc", "'µ'"},                           // Greek mu is CP437's micro sign
    {"\xc2\xa0", "'\xc2\xa0'"},                  // no-break space is 0xFF
    // letters CP437 lacks: their letters without the accent, as the import
    // reads them
    {"\xc5\x91", "'o'"},                           // o with double acute
    {"Ay\xc5\x9f" "e", "'A' 'y' 's' 'e'"},         // s with cedilla
    {"Nguy\xe1\xbb\x85n", "'N' 'g' 'u' 'y' 'e' 'n'"},   // e with circumflex and tilde
    {"\xc5\x81\xc4\x8c", "'L' 'C'"},              // L with stroke, C with caron
    {"\xc5\x92uvre", "'O' 'E' 'u' 'v' 'r' 'e'"},   // the ligature OE stands for two
    // other characters CP437 lacks: refused, the next one still decodes
    {"\xe2\x82\xac" "a", "refused 'a'"},           // euro sign
    {"\xf0\x9f\x98\x80", "refused"},               // emoji
    {"\xc2\x85", "refused"},                       // C1 control
    {"\xe2\x99\xa5", "refused"},                   // a heart is a screen glyph, not text
    // malformed UTF-8: ignored without swallowing what follows
    {"\x80" "a", "ignored 'a'"},
    {"\xc0\xaf", "ignored ignored"},               // overlong '/'
    {"\xe0\x80\xaf", "ignored ignored ignored"},   // overlong
    {"\xed\xa0\x80", "ignored ignored ignored"},   // surrogate
    {"\xf4\x90\x80\x80", "ignored ignored ignored ignored"},   // past U+10FFFF
    {"\xc3" "a", "ignored 'a'"},
    {"\xc3", "ignored"},                           // cut off at the end
    {"\xff\xfe", "ignored ignored"},
    // control bytes
    {"\r", "Enter"},
    {"\n", "Enter"},
    {"\t", "Tab"},
    {"\x7f", "Backspace"},
    {"\x08", "Backspace"},
    {"\x01\x03\x1a", "C-'a' C-'c' C-'z'"},
    {"\x1c\x1d\x1e\x1f", "C-'\\' C-']' C-'^' C-'_'"},
    // Escape and Alt
    {"\x1b", "Escape"},
    {"\x1b\x1b", "Escape Escape"},
    {"\x1bx", "A-'x'"},
    {"\x1b" "X", "A-'X'"},
    {"\x1b" "f\x1b" "d", "A-'f' A-'d'"},
    {"\x1b\xc3\xa4", "A-'ä'"},
    {"\x1b\r", "A-Enter"},
    {"\x1b\x7f", "A-Backspace"},
    {"\x1b\x01", "C-A-'a'"},
    {"\x1b[", "A-'['"},
    {"\x1bO", "A-'O'"},
    {"\x1b\xe2\x82\xac", "refused"},
    // cursor keys, normal and application mode, with modifiers
    {"\x1b[A\x1b[B\x1b[C\x1b[D", "Up Down Right Left"},
    {"\x1bOA\x1bOB\x1bOC\x1bOD", "Up Down Right Left"},
    {"\x1b[1;2A", "S-Up"},
    {"\x1b[1;3B", "A-Down"},
    {"\x1b[1;5C", "C-Right"},
    {"\x1b[1;6D", "C-S-Left"},
    {"\x1b[1;9A", "A-Up"},                         // meta counts as Alt
    {"\x1bO5C", "C-Right"},                        // old xterm
    {"\x1b[a\x1b[d", "S-Up S-Left"},               // rxvt
    {"\x1bOc", "C-Right"},                         // rxvt
    // Home, End and the editing block
    {"\x1b[H\x1b[F", "Home End"},
    {"\x1bOH\x1bOF", "Home End"},
    {"\x1b[1~\x1b[4~", "Home End"},
    {"\x1b[7~\x1b[8~", "Home End"},
    {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "Insert Delete PageUp PageDown"},
    {"\x1b[3;5~", "C-Delete"},
    {"\x1b[5;2~", "S-PageUp"},
    {"\x1b[1;5H", "C-Home"},
    {"\x1b[3^\x1b[3$\x1b[3@", "C-Delete S-Delete C-S-Delete"},   // rxvt
    // function keys
    {"\x1bOP\x1bOQ\x1bOR\x1bOS", "F1 F2 F3 F4"},
    {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", "F1 F2 F3 F4"},
    {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", "F1 F2 F3 F4 F5"},     // Linux console
    {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~", "F5 F6 F7 F8"},
    {"\x1b[20~\x1b[21~\x1b[23~\x1b[24~", "F9 F10 F11 F12"},
    {"\x1b[1;2P", "S-F1"},
    {"\x1b[1;3S", "A-F4"},
    {"\x1bO2R", "S-F3"},
    {"\x1b[21;5~", "C-F10"},
    {"\x1b[24;2~", "S-F12"},
    // Shift+Tab, keypad
    {"\x1b[Z", "S-Tab"},
    {"\x1bOM", "Enter"},
    {"\x1bOj\x1bOk\x1bOm\x1bOp\x1bOy\x1bOX", "'*' '+' '-' '0' '9' '='"},
    // unknown sequences are swallowed whole
    {"\x1b[99~a", "ignored 'a'"},
    {"\x1b[?1;2c", "ignored"},                     // a device attributes answer
    {"\x1b[I\x1b[O", "ignored ignored"},           // focus reports
    {"\x1b[200~", "ignored"},
    {"\x1b[1;5", "ignored"},                       // cut off at the end
    {"\x1b[1;5\x1b[B", "ignored Down"},            // cut off by the next sequence
    {"\x1bO\x01", "ignored C-'a'"},
    {"\x1b[99999999999999999999~", "ignored"},     // parameters never overflow
    // SGR mouse: button;column;row from 1, M press, m release
    {"\x1b[<0;1;1M", "Down(0,0)"},
    {"\x1b[<0;10;5M\x1b[<0;10;5m", "Down(9,4) Up(9,4)"},
    {"\x1b[<0;80;25M", "Down(79,24)"},
    {"\x1b[<4;3;3M", "S-Down(2,2)"},
    {"\x1b[<16;3;3M", "C-Down(2,2)"},
    {"\x1b[<8;3;3m", "A-Up(2,2)"},
    {"\x1b[<64;20;7M", "WheelUp(19,6)"},
    {"\x1b[<65;20;7M", "WheelDown(19,6)"},
    {"\x1b[<66;20;7M", "ignored"},                 // sideways wheel
    {"\x1b[<1;3;3M\x1b[<2;3;3M\x1b[<2;3;3m", "ignored ignored ignored"},   // middle, right
    {"\x1b[<32;3;3M", "ignored"},                  // motion
    {"\x1b[<0;0;3M", "ignored"},                   // column 0 does not exist
    {"\x1b[<0;3M", "ignored"},
    {"\x1b[<0;300;200M", "Down(299,199)"},
    // X10 mouse: ESC [ M then button, column, row each + 32
    {"\x1b[M !!", "Down(0,0)"},
    {"\x1b[M#*%", "Up(9,4)"},
    {"\x1b[M`!!\x1b[Ma!!", "WheelUp(0,0) WheelDown(0,0)"},
    {"\x1b[M\x22!!", "ignored"},                   // right button
    {"\x1b[M !", "ignored"},                       // cut off
};

TEST(KeyDecoding, RawBytesDecodeToTheirEvents) {
    for (const Case& c : kCases) {
        EXPECT_EQ(decodeAll(c.bytes), c.events) << "bytes: " << ::testing::PrintToString(std::string(c.bytes));
    }
    // NUL cannot stand in the table of C strings.
    EXPECT_EQ(decodeAll(std::string_view("\0", 1)), "C-' '");
}

// A sequence that arrives in pieces waits for the rest instead of decoding
// its head as something else.
TEST(KeyDecoding, EveryProperPrefixOfASingleEventWaitsForMore) {
    for (const Case& c : kCases) {
        const std::string bytes = c.bytes;
        const std::string events = c.events;
        if (events.empty() || events.find(' ') != std::string::npos || events == "ignored" || events == "refused")
            continue;
        if (events == "A-'['" || events == "A-'O'" || events == "Escape") continue;   // decided by idleness
        for (std::size_t n = 1; n < bytes.size(); ++n) {
            const ui::Decoded d = ui::decodeInput(std::string_view(bytes).substr(0, n), false);
            EXPECT_EQ(d.status, DecodeStatus::NeedMore)
                << ::testing::PrintToString(bytes) << " cut to " << n << " bytes";
        }
        EXPECT_EQ(decodeAll(bytes), events);
    }
}

TEST(KeyDecoding, ArbitraryBytesAlwaysMakeProgress) {
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<char>((seed >> 16) & 0xFF);
    };
    const char alphabet[] = {'\x1b', '[', 'O', '<', ';', 'M', 'm', '~', '1', '5', 'A', '\xc3', '\xa4', '\xe2'};
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        const int length = 1 + round % 24;
        for (int i = 0; i < length; ++i) {
            const char c = next();
            bytes += (c & 1) ? alphabet[static_cast<unsigned char>(c) % sizeof alphabet] : c;
        }
        const std::string decoded = decodeAll(bytes);
        ASSERT_EQ(decoded.find("<stuck>"), std::string::npos) << ::testing::PrintToString(bytes);
    }
}

// ---- KeyReader over a scripted byte source ------------------------------------

struct Step {
    ui::ReadStatus status;
    std::string bytes;
};

class ScriptedSource final : public ui::ByteSource {
public:
    explicit ScriptedSource(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {}
    ui::ReadStatus read(std::string& out, int waitMs) override {
        waits.push_back(waitMs);
        if (steps_.empty()) return ui::ReadStatus::Closed;
        Step s = steps_.front();
        steps_.pop_front();
        out += s.bytes;
        return s.status;
    }
    std::vector<int> waits;   // the wait asked for at each read

private:
    std::deque<Step> steps_;
};

// Reads until Closed; events as tokens, other results by name.
std::string readAll(ui::KeyReader& reader) {
    std::string out;
    for (int guard = 0; guard < 100; ++guard) {
        InputEvent e;
        const auto r = reader.next(e);
        if (!out.empty()) out += ' ';
        switch (r) {
        case ui::KeyReader::Result::Event: out += describe(e); break;
        case ui::KeyReader::Result::Refused: out += "refused"; break;
        case ui::KeyReader::Result::Interrupted: out += "interrupted"; break;
        case ui::KeyReader::Result::Closed: return out + "closed";
        case ui::KeyReader::Result::Timeout: out += "timeout"; break;
        }
    }
    return out + "<no end>";
}

constexpr auto kBytes = ui::ReadStatus::Bytes;
constexpr auto kTimeout = ui::ReadStatus::Timeout;
constexpr auto kInterrupted = ui::ReadStatus::Interrupted;
constexpr auto kClosed = ui::ReadStatus::Closed;

TEST(KeyReader, ResolvesSequencesByArrivalAndTimeout) {
    struct ReaderCase {
        std::vector<Step> steps;
        const char* events;
    };
    const ReaderCase cases[] = {
        {{{kBytes, "\x1b"}, {kTimeout, ""}, {kBytes, "[A"}}, "Escape '[' 'A' closed"},
        {{{kBytes, "\x1b"}, {kBytes, "[A"}}, "Up closed"},
        {{{kBytes, "\x1b[1"}, {kBytes, ";5"}, {kBytes, "D"}}, "C-Left closed"},
        {{{kBytes, "\xc3"}, {kBytes, "\xa4"}}, "'ä' closed"},
        {{{kBytes, "\x1b[1;"}, {kClosed, ""}}, "closed"},
        {{{kBytes, "\x1b"}, {kClosed, ""}}, "Escape closed"},
        {{{kBytes, "\x1b["}, {kInterrupted, ""}, {kBytes, "B"}}, "interrupted Down closed"},
        {{{kInterrupted, ""}, {kBytes, "q"}}, "interrupted 'q' closed"},
        {{{kBytes, "\xe2\x82\xac" "x"}}, "refused 'x' closed"},
        {{{kBytes, "\xc5\x92"}, {kBytes, "x"}}, "'O' 'E' 'x' closed"},
        {{{kBytes, "ab\x1b[Z\r"}}, "'a' 'b' S-Tab Enter closed"},
    };
    for (const ReaderCase& c : cases) {
        ScriptedSource source(c.steps);
        ui::KeyReader reader(source, 100);
        EXPECT_EQ(readAll(reader), c.events) << "first bytes: " << ::testing::PrintToString(c.steps[0].bytes);
    }
}

TEST(KeyReader, WaitsBrieflyOnlyInsideASequence) {
    ScriptedSource source({{kBytes, "a\x1b"}, {kTimeout, ""}, {kBytes, "b"}});
    ui::KeyReader reader(source, 75);
    EXPECT_EQ(readAll(reader), "'a' Escape 'b' closed");
    // -1 for the first bytes, 75 for the rest of the ESC, -1 again after it
    // ran out, and -1 when the source has ended.
    EXPECT_EQ(source.waits, (std::vector<int>{-1, 75, -1, -1}));
}

// ---- double clicks ----------------------------------------------------------

InputEvent mouse(EventType type, int x, int y) {
    InputEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    return e;
}

TEST(ClickTracker, SecondPressOnTheSameCellInTimeIsADoubleClick) {
    struct Timed {
        InputEvent event;
        std::int64_t ms;
    };
    const InputEvent down = mouse(EventType::MouseDown, 5, 3);
    const InputEvent up = mouse(EventType::MouseUp, 5, 3);
    InputEvent key;
    key.key = Key::Char;
    key.ch = 'x';
    struct ClickCase {
        std::vector<Timed> events;
        const char* types;
    };
    const ClickCase cases[] = {
        {{{down, 0}, {up, 50}, {down, 200}, {up, 250}}, "Down(5,3) Up(5,3) Dbl(5,3) Up(5,3)"},
        {{{down, 0}, {up, 50}, {down, 401}}, "Down(5,3) Up(5,3) Down(5,3)"},
        {{{down, 0}, {mouse(EventType::MouseDown, 6, 3), 100}}, "Down(5,3) Down(6,3)"},
        {{{down, 0}, {key, 50}, {down, 100}}, "Down(5,3) 'x' Down(5,3)"},
        // a third quick click starts a new pair
        {{{down, 0}, {down, 100}, {down, 200}, {down, 300}}, "Down(5,3) Dbl(5,3) Down(5,3) Dbl(5,3)"},
        {{{mouse(EventType::MouseWheelUp, 5, 3), 0}, {down, 10}}, "WheelUp(5,3) Down(5,3)"},
    };
    for (const ClickCase& c : cases) {
        ui::ClickTracker tracker(400);
        std::string out;
        for (Timed t : c.events) {
            tracker.classify(t.event, t.ms);
            if (!out.empty()) out += ' ';
            out += describe(t.event);
        }
        EXPECT_EQ(out, c.types);
    }
}

}  // namespace
