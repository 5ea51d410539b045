// Terminal input decoding. See keys.h for the contract.
//
// Sequences understood (CSI = ESC [, SS3 = ESC O, m = xterm modifier
// parameter 1 + shift 1 | alt 2 | ctrl 4 | meta 8):
//   arrows      CSI A..D, SS3 A..D, CSI 1;m A..D, SS3 m A..D,
//               rxvt: CSI a..d (shift), SS3 a..d (ctrl)
//   Home/End    CSI H/F, SS3 H/F, CSI 1~/4~ (VT220), CSI 7~/8~ (rxvt)
//   Ins/Del     CSI 2~ / CSI 3~      PgUp/PgDn CSI 5~ / CSI 6~
//   F1..F4      SS3 P..S, CSI 1;m P..S, CSI 11~..14~, Linux CSI [A..[D
//   F5..F12     CSI 15~ 17~ 18~ 19~ 20~ 21~ 23~ 24~, Linux CSI [E for F5
//   modifiers   CSI n;m ~, rxvt CSI n^ (ctrl), CSI n$ (shift), CSI n@ (both)
//   Shift+Tab   CSI Z
//   keypad      SS3 M (Enter), SS3 j..y (* + , - . / 0..9), SS3 X (=)
//   mouse       SGR CSI < b;x;y M/m, X10 CSI M b x y
#include "ui/terminal/keys.h"

#include "text/cp437.h"
#include "text/nearest_letter.h"
#include "text/utf8.h"

namespace ui {
namespace {

// Turns raw terminal bytes into key and mouse events. decodeInput looks at the front of the
// pending bytes and branches on ESC to the CSI, SS3 or Alt path, or else to plain bytes; each path
// returns a status with the number of bytes consumed. The decoders keep no state, so an incomplete
// sequence is decoded again from its first byte when more arrives. KeyReader::next holds the
// undecoded bytes, drops what was consumed and decides when waiting for the rest is over.
// ClickTracker runs afterwards on the finished events and needs them in arrival order.
constexpr unsigned char kEsc = 0x1B;
constexpr std::size_t kMaxSequence = 64;   // longer "sequences" are garbage
constexpr int kMaxParam = 100000;          // parameters are capped, never overflow
constexpr int kMaxParams = 8;

// Relies on the defaults of Decoded: status NeedMore and length 0, so the caller drops nothing and
// the same bytes are decoded again later.
Decoded needMore() { return Decoded{}; }

// The length must be above 0: KeyReader::next erases that many bytes and loops, so with 0 it would
// meet the same bytes again without end.
Decoded ignored(std::size_t length) {
    Decoded d;
    d.status = DecodeStatus::Ignored;
    d.length = length;
    return d;
}

Decoded refused(std::size_t length) {
    Decoded d;
    d.status = DecodeStatus::Refused;
    d.length = length;
    return d;
}

Decoded event(const InputEvent& e, std::size_t length) {
    Decoded d;
    d.status = DecodeStatus::Event;
    d.length = length;
    d.event = e;
    return d;
}

Decoded key(Key k, std::size_t length) {
    InputEvent e;
    e.key = k;
    return event(e, length);
}

Decoded character(unsigned char c, std::size_t length, bool ctrl = false) {
    InputEvent e;
    e.key = Key::Char;
    e.ch = c;
    e.ctrl = ctrl;
    return event(e, length);
}

// The parameter is 1 plus a bit set, so 1 or a missing value (0) means no modifier. Example: 6
// gives bits 5 = 1 + 4, Shift and Ctrl. Meta (8) is reported as Alt. From 2 on all three flags are
// overwritten, so flags from another source have to be merged after this call.
void applyModifier(InputEvent& e, int param) {
    if (param < 2) return;
    const int bits = param - 1;
    e.shift = (bits & 1) != 0;
    e.alt = (bits & (2 | 8)) != 0;
    e.ctrl = (bits & 4) != 0;
}

// ---- plain bytes: controls, ASCII, UTF-8 -----------------------------------

// A character typed as UTF-8 (text/utf8.h decides what is well-formed).
Decoded decodeUtf8Character(std::string_view in, bool idle) {
    const unicode::DecodedUtf8 d = unicode::decodeUtf8(in, 0);
    switch (d.status) {
    case unicode::Utf8Status::Malformed: return ignored(d.length);
    // A character cut off at the end of the input may still be completed by the next read; only
    // when idle are its bytes given up.
    case unicode::Utf8Status::Cut: return idle ? ignored(d.length) : needMore();
    case unicode::Utf8Status::Character: break;
    }
    const int c = cp437::fromUnicode(d.codePoint);
    if (c < 0) {
        const char* letters = text::lettersWithoutAccent(d.codePoint);
        if (letters == nullptr) return refused(d.length);
        Decoded typed = character(static_cast<unsigned char>(letters[0]), d.length);
        // Only the first letter fits in this event. For Œ the event carries 'O' and following
        // points at "E", which KeyReader::next decodes as a character of its own on its next
        // round.
        if (letters[1] != '\0') typed.following = letters + 1;
        return typed;
    }
    if (c < 0x20 || c == 0x7F) return refused(d.length);   // C1 controls
    return character(static_cast<unsigned char>(c), d.length);
}

// Needs a non-empty input that does not start with ESC: decodeInput and decodeEscape both sort
// that byte out first. The switch takes Tab, Enter and Backspace before the Ctrl+letter range
// below, which would otherwise turn 0x09 into Ctrl+I.
Decoded decodePlain(std::string_view in, bool idle) {
    const auto b = static_cast<unsigned char>(in[0]);
    switch (b) {
    case 0x0D:
    case 0x0A: return key(Key::Enter, 1);
    case 0x09: return key(Key::Tab, 1);
    case 0x08:
    case 0x7F: return key(Key::Backspace, 1);
    case 0x00: return character(' ', 1, true);
    case 0x1C: return character('\\', 1, true);
    case 0x1D: return character(']', 1, true);
    case 0x1E: return character('^', 1, true);
    case 0x1F: return character('_', 1, true);
    default: break;
    }
    // 0x01 becomes 'a' and 0x1A becomes 'z'; for example 0x03 gives 'a' + 3 - 1 = 'c' with ctrl
    // set.
    if (b < 0x1B) return character(static_cast<unsigned char>('a' + b - 1), 1, true);
    if (b < 0x80) return character(b, 1);
    return decodeUtf8Character(in, idle);
}

// ---- CSI sequences ----------------------------------------------------------

struct Csi {
    char prefix = 0;          // '<', '=', '>' or '?' before the parameters
    int params[kMaxParams] = {};
    int count = 0;            // parameters seen (an empty one counts as 0)
    char final = 0;
    std::size_t length = 0;   // bytes including ESC [ and the final
};

// Incomplete means the bytes ran out before a final byte, so more input may help; Malformed means
// no further byte can repair the sequence.
enum class Parse : std::uint8_t { Complete, Incomplete, Malformed };

// Parses ESC [ params final from in[0]. rxvt's '$' ends a sequence too.
Parse parseCsi(std::string_view in, Csi& csi, std::size_t& malformedAt) {
    std::size_t i = 2;
    if (i < in.size() && (in[i] == '<' || in[i] == '=' || in[i] == '>' || in[i] == '?')) csi.prefix = in[i++];
    bool inParam = false;
    for (; i < in.size(); ++i) {
        // Bounds how long input without a final byte can keep the decoder asking for more. The
        // first 64 bytes are then dropped and decoding resumes with the byte after them.
        if (i >= kMaxSequence) {
            malformedAt = i;
            return Parse::Malformed;
        }
        const auto c = static_cast<unsigned char>(in[i]);
        if (c >= '0' && c <= '9') {
            if (!inParam) {
                if (csi.count < kMaxParams) csi.params[csi.count] = 0;
                ++csi.count;
                inParam = true;
            }
            // count goes on rising past kMaxParams, but the index stays at the last slot, so a
            // long parameter list cannot write outside the array.
            int& p = csi.params[csi.count <= kMaxParams ? csi.count - 1 : kMaxParams - 1];
            // The cap is tested before multiplying: a value below 100000 grows to at most 999999,
            // which fits an int, and a further digit sets it to 100000.
            p = p >= kMaxParam ? kMaxParam : p * 10 + (c - '0');
        } else if (c == ';' || c == ':') {
            // A separator with no digits before it counts as a parameter of 0, which keeps later
            // ones in their places: ESC [ ; 5 A has parameters 0 and 5, so it is Ctrl+Up.
            if (!inParam) {
                if (csi.count < kMaxParams) csi.params[csi.count] = 0;
                ++csi.count;
            }
            // '$' lies in the intermediate range tested next, so it has to be caught here to end
            // rxvt's shifted keys.
            inParam = false;
        } else if ((c >= 0x40 && c <= 0x7E) || c == '$') {
            csi.final = char(c);
            csi.length = i + 1;
            if (csi.count > kMaxParams) csi.count = kMaxParams;
            return Parse::Complete;
        } else if (c >= 0x20 && c <= 0x2F) {
            // intermediate byte: no input report we know uses one
        } else {
            // The offending byte is not consumed, as it may begin the next event: in ESC [ 1 ESC [
            // A three bytes are dropped and the rest decodes as Up.
            malformedAt = i;   // a control byte or non-ASCII inside: cut here
            return Parse::Malformed;
        }
    }
    return Parse::Incomplete;
}

// Shared by CSI and SS3 finals. None tells the caller to ignore the sequence.
Key letterKey(char c) {
    switch (c) {
    case 'A': return Key::Up;
    case 'B': return Key::Down;
    case 'C': return Key::Right;
    case 'D': return Key::Left;
    case 'H': return Key::Home;
    case 'F': return Key::End;
    case 'P': return Key::F1;
    case 'Q': return Key::F2;
    case 'R': return Key::F3;
    case 'S': return Key::F4;
    default: return Key::None;
    }
}

// The codes have gaps (16 and 22 are not used here), so the key cannot be computed from the
// number.
Key tildeKey(int code) {
    switch (code) {
    case 1:
    case 7: return Key::Home;
    case 2: return Key::Insert;
    case 3: return Key::Delete;
    case 4:
    case 8: return Key::End;
    case 5: return Key::PageUp;
    case 6: return Key::PageDown;
    case 11: return Key::F1;
    case 12: return Key::F2;
    case 13: return Key::F3;
    case 14: return Key::F4;
    case 15: return Key::F5;
    case 17: return Key::F6;
    case 18: return Key::F7;
    case 19: return Key::F8;
    case 20: return Key::F9;
    case 21: return Key::F10;
    case 23: return Key::F11;
    case 24: return Key::F12;
    default: return Key::None;
    }
}

// Takes the modifiers from the button code, where Shift is 4, Alt 8 and Ctrl 16, unlike the key
// modifiers in applyModifier. x and y must already be 0-based.
Decoded mouseEvent(EventType type, int x, int y, int buttons, std::size_t length) {
    InputEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    e.shift = (buttons & 4) != 0;
    e.alt = (buttons & 8) != 0;
    e.ctrl = (buttons & 16) != 0;
    return event(e, length);
}

// SGR report CSI < b ; x ; y M (press) or m (release); x, y from 1.
Decoded decodeSgrMouse(const Csi& csi) {
    if (csi.count != 3 || (csi.final != 'M' && csi.final != 'm')) return ignored(csi.length);
    const int b = csi.params[0];
    const int x = csi.params[1] - 1;
    const int y = csi.params[2] - 1;
    // A missing coordinate parses as 0 and becomes -1 here, so it is dropped as well.
    if (x < 0 || y < 0 || (b & (32 | 128)) != 0) return ignored(csi.length);   // motion, extra buttons
    // With bit 64 set the low two bits give the wheel direction instead of a button: 64 is up, 65
    // is down. Example of a button report: ESC [ < 20 ; 5 ; 3 M has 20 = 16 + 4, a left press with
    // Ctrl and Shift at cell 4, 2.
    if ((b & 64) != 0) {
        if (csi.final == 'm') return ignored(csi.length);
        if ((b & 3) == 0) return mouseEvent(EventType::MouseWheelUp, x, y, b, csi.length);
        if ((b & 3) == 1) return mouseEvent(EventType::MouseWheelDown, x, y, b, csi.length);
        return ignored(csi.length);   // sideways wheel
    }
    if ((b & 3) != 0) return ignored(csi.length);   // middle and right button
    return mouseEvent(csi.final == 'M' ? EventType::MouseDown : EventType::MouseUp, x, y, b, csi.length);
}

// X10 report CSI M b x y, each byte offset by 32; the release does not say
// which button it was.
Decoded decodeX10Mouse(std::string_view in, bool idle) {
    if (in.size() < 6) return idle ? ignored(in.size()) : needMore();
    const int b = static_cast<unsigned char>(in[3]) - 32;
    // Takes off the offset of 32 and one more, since positions count from 1: the byte '!' (33) is
    // cell 0.
    const int x = static_cast<unsigned char>(in[4]) - 33;
    const int y = static_cast<unsigned char>(in[5]) - 33;
    if (b < 0 || x < 0 || y < 0 || (b & (32 | 128)) != 0) return ignored(6);
    if ((b & 64) != 0) {
        if ((b & 3) == 0) return mouseEvent(EventType::MouseWheelUp, x, y, b, 6);
        if ((b & 3) == 1) return mouseEvent(EventType::MouseWheelDown, x, y, b, 6);
        return ignored(6);
    }
    // Low bits 3 mean a release. As the button is unknown, the release of a middle or right button
    // also comes out as MouseUp, though its press was ignored.
    if ((b & 3) == 3) return mouseEvent(EventType::MouseUp, x, y, b, 6);
    if ((b & 3) == 0) return mouseEvent(EventType::MouseDown, x, y, b, 6);
    return ignored(6);
}

// Linux console F1..F5: ESC [ [ A..E.
Decoded decodeLinuxFunctionKey(std::string_view in, bool idle) {
    if (in.size() < 4) return idle ? ignored(in.size()) : needMore();
    const char c = in[3];
    // The sum depends on F1 to F5 standing next to each other in Key: 'C' gives F1 + 2 = F3.
    if (c >= 'A' && c <= 'E') return key(Key(int(Key::F1) + (c - 'A')), 4);
    return ignored(4);
}

// Private prefixes are dropped first, so a terminal's reply such as ESC [ ? ... is not taken for a
// key. For letter finals the first parameter is ignored and the second is the modifier; for the
// '~' family the first names the key. ESC [ 3 ; 5 ~ is Ctrl+Delete, ESC [ 5 ^ is Ctrl+PageUp.
Decoded decodeCsiKey(const Csi& csi) {
    if (csi.prefix != 0) return ignored(csi.length);
    InputEvent e;
    switch (csi.final) {
    case 'Z':
        e.key = Key::Tab;
        e.shift = true;
        return event(e, csi.length);
    case 'a':
    case 'b':
    case 'c':
    case 'd':   // rxvt shifted arrows
        e.key = letterKey(char(csi.final - 'a' + 'A'));
        e.shift = true;
        return event(e, csi.length);
    case '~':
    case '^':
    case '$':
    case '@':
        e.key = csi.count >= 1 ? tildeKey(csi.params[0]) : Key::None;
        if (csi.final == '~' && csi.count >= 2) applyModifier(e, csi.params[1]);
        e.ctrl = e.ctrl || csi.final == '^' || csi.final == '@';
        e.shift = e.shift || csi.final == '$' || csi.final == '@';
        break;
    default:
        e.key = letterKey(csi.final);
        if (csi.count >= 2) applyModifier(e, csi.params[1]);
        break;
    }
    if (e.key == Key::None) return ignored(csi.length);
    return event(e, csi.length);
}

Decoded decodeCsi(std::string_view in, bool idle) {
    // Both forms are tested before parseCsi, which would accept '[' or 'M' as a final byte and end
    // there, leaving the bytes after it to be typed as text.
    if (in.size() >= 3 && in[2] == '[') return decodeLinuxFunctionKey(in, idle);
    if (in.size() >= 3 && in[2] == 'M') return decodeX10Mouse(in, idle);
    Csi csi;
    std::size_t malformedAt = 0;
    switch (parseCsi(in, csi, malformedAt)) {
    case Parse::Malformed: return ignored(malformedAt);
    case Parse::Incomplete:
        if (!idle) return needMore();
        if (in.size() == 2) {   // ESC [ alone: Alt+[
            Decoded d = character('[', 2);
            d.event.alt = true;
            return d;
        }
        return ignored(in.size());
    case Parse::Complete: break;
    }
    if (csi.prefix == '<') return decodeSgrMouse(csi);
    return decodeCsiKey(csi);
}

// ---- SS3 sequences -----------------------------------------------------------

Decoded decodeSs3Final(char c, int modifier, std::size_t length) {
    InputEvent e;
    if (c == 'M') {
        e.key = Key::Enter;
    } else if (c >= 'a' && c <= 'd') {   // rxvt ctrl arrows
        e.key = letterKey(char(c - 'a' + 'A'));
        e.ctrl = true;
        return event(e, length);
    } else if (c >= 'j' && c <= 'y') {   // application keypad
        static constexpr char kKeypad[] = "*+,-./0123456789";
        // j to y are 16 consecutive codes matching the 16 characters of the string in order: 'p' -
        // 'j' = 6 picks '0'.
        return character(static_cast<unsigned char>(kKeypad[c - 'j']), length);
    } else if (c == 'X') {
        return character('=', length);
    } else {
        e.key = letterKey(c);
    }
    if (e.key == Key::None) return ignored(length);
    applyModifier(e, modifier);
    return event(e, length);
}

Decoded decodeSs3(std::string_view in, bool idle) {
    if (in.size() < 3) {
        if (!idle) return needMore();
        Decoded d = character('O', 2);   // ESC O alone: Alt+O
        d.event.alt = true;
        return d;
    }
    const char c = in[2];
    if (c >= '1' && c <= '9') {   // old xterm: SS3 modifier final
        if (in.size() < 4) return idle ? ignored(in.size()) : needMore();
        return decodeSs3Final(in[3], c - '0', 4);
    }
    // Only ESC O is dropped; the third byte stays pending, since a control byte such as ESC may
    // start an event of its own.
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return ignored(2);
    return decodeSs3Final(c, 0, 3);
}

// ---- ESC ------------------------------------------------------------------------

Decoded decodeEscape(std::string_view in, bool idle) {
    if (in.size() == 1) return idle ? key(Key::Escape, 1) : needMore();
    const auto second = static_cast<unsigned char>(in[1]);
    if (second == '[') return decodeCsi(in, idle);
    if (second == 'O') return decodeSs3(in, idle);
    // Consumes just the first ESC, so Escape followed quickly by an arrow key still gives both
    // events.
    if (second == kEsc) return key(Key::Escape, 1);   // the second ESC starts anew
    Decoded d = decodePlain(in.substr(1), idle);   // Alt+key
    if (d.status == DecodeStatus::NeedMore) return d;
    // decodePlain counted from the byte after ESC, so the ESC is added here, also for Ignored and
    // Refused results. A NeedMore result returned earlier because its length has to stay 0.
    d.length += 1;
    d.event.alt = true;
    return d;
}

}  // namespace

Decoded decodeInput(std::string_view pending, bool idle) {
    if (pending.empty()) return needMore();
    if (static_cast<unsigned char>(pending[0]) == kEsc) return decodeEscape(pending, idle);
    return decodePlain(pending, idle);
}

KeyReader::Result KeyReader::next(InputEvent& event, int waitMs) {
    for (;;) {
        if (!pending_.empty()) {
            // Once the source has ended, input counts as idle, so leftover bytes are resolved
            // without reading the source again.
            Decoded d = decodeInput(pending_, closed_);
            if (d.status == DecodeStatus::NeedMore) {
                const ReadStatus r = source_.read(pending_, sequenceWaitMs_);
                if (r == ReadStatus::Bytes) continue;
                // The partial sequence stays in pending_, and the next call goes on with it after
                // the caller has dealt with the interruption.
                if (r == ReadStatus::Interrupted) return Result::Interrupted;
                if (r == ReadStatus::Closed) closed_ = true;
                // Reached on a timeout or at the end of the source: the rest did not come, so a
                // lone ESC now becomes Escape.
                d = decodeInput(pending_, true);
            }
            pending_.erase(0, d.length);
            // Goes in after the erase and at the front, so the second letter comes before bytes
            // typed later.
            if (d.following != nullptr) pending_.insert(0, d.following);
            if (d.status == DecodeStatus::Event) {
                event = d.event;
                return Result::Event;
            }
            if (d.status == DecodeStatus::Refused) return Result::Refused;
            continue;
        }
        if (closed_) return Result::Closed;
        const ReadStatus r = source_.read(pending_, waitMs);
        if (r == ReadStatus::Interrupted) return Result::Interrupted;
        // Does not return yet: the loop first decodes any bytes in pending_ and reports Closed
        // only when it is empty.
        if (r == ReadStatus::Closed) closed_ = true;
        if (r == ReadStatus::Timeout && waitMs >= 0) return Result::Timeout;
    }
}

void ClickTracker::classify(InputEvent& event, std::int64_t nowMs) {
    switch (event.type) {
    case EventType::MouseDown:
        // The limit is inclusive: with 400 ms, presses at 1000 and 1400 on one cell are a double
        // click, while one at 1401 counts as a new first press.
        if (havePress_ && nowMs - pressMs_ <= doubleClickMs_ && event.x == pressX_ && event.y == pressY_) {
            event.type = EventType::MouseDoubleClick;
            // Forgetting the press makes a third quick click start over as a single one, not a
            // second double click.
            havePress_ = false;
            return;
        }
        havePress_ = true;
        pressMs_ = nowMs;
        pressX_ = event.x;
        pressY_ = event.y;
        return;
    case EventType::MouseUp: return;   // the release between two clicks
    // A key, a wheel turn or any other event between two presses breaks the pair.
    default: havePress_ = false; return;
    }
}

}  // namespace ui
