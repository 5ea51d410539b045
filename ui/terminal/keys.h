// Terminal input decoding: raw bytes from a terminal in, InputEvent out.
//
// Contract
// - decodeInput() is a pure function over the bytes received so far. It
//   knows UTF-8 characters, the control bytes, and the escape sequences of
//   xterm and its relatives (VT220, rxvt, the Linux console, tmux/screen):
//   cursor and editing keys, F1..F12, modifiers, Shift+Tab, Alt+key, SGR and
//   X10 mouse reports.
// - A Latin letter that CP437 lacks is typed as its nearest letters
//   without the accent (text/nearest_letter.h: ş -> 's', Œ -> 'O' 'E'),
//   as the import reads it; any other character CP437 lacks is Refused
//   (consumed, no event). Unknown or malformed sequences are Ignored
//   (consumed, no event).
// - An incomplete sequence gives NeedMore until the caller says the input is
//   idle (no byte came within a short wait); a lone ESC then is Escape, ESC [
//   and ESC O are Alt+'[' and Alt+'O', any other fragment is Ignored.
// - KeyReader pulls bytes from a ByteSource and applies decodeInput; it is
//   what the terminal backend reads its keys with.
// - ClickTracker turns a second press on the same cell within the double
//   click time into MouseDoubleClick.
//
// Event conventions
// - Printable characters: Key::Char with the CP437 byte in ch (shift stays
//   false: the character already says it).
// - Ctrl+letter (bytes 0x01..0x1A other than Tab, Enter and Backspace):
//   Key::Char, ch the lower-case letter, ctrl set. 0x00 is Ctrl+Space,
//   0x1C..0x1F are Ctrl+\ ] ^ _.
// - Alt+key (ESC before the key): the key's event with alt set.
// - Mouse: only the left button makes MouseDown/MouseUp; the wheel makes
//   MouseWheelUp/Down; x and y are 0-based cells. Other buttons and motion
//   are Ignored (the window system uses the left button only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/backend.h"

namespace ui {

enum class DecodeStatus : std::uint8_t {
    Event,     // `event` holds a key or mouse event
    Ignored,   // unknown or malformed input, swallowed
    Refused,   // a character CP437 lacks, swallowed
    NeedMore,  // the bytes so far begin a longer sequence
};

struct Decoded {
    DecodeStatus status = DecodeStatus::NeedMore;
    std::size_t length = 0;   // bytes consumed; 0 with NeedMore
    InputEvent event;
    // A letter that stands for two: the second, typed after the event's
    // (ASCII; nullptr for none). KeyReader puts it before the bytes pending.
    const char* following = nullptr;
};

// Decodes the first event in `pending`. `idle` means no further byte is
// coming soon, so an incomplete sequence must be resolved now.
Decoded decodeInput(std::string_view pending, bool idle);

// A source of terminal input bytes.
enum class ReadStatus : std::uint8_t { Bytes, Timeout, Interrupted, Closed };

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Appends the bytes available to `out`, waiting at most waitMs for the
    // first (waitMs < 0: no limit). Interrupted: something other than input
    // needs attention (a resize); Closed: no byte will ever come.
    virtual ReadStatus read(std::string& out, int waitMs) = 0;
};

class KeyReader {
public:
    // sequenceWaitMs: how long the rest of an escape sequence may take to
    // arrive before the bytes so far are taken as they are.
    explicit KeyReader(ByteSource& source, int sequenceWaitMs = 100)
        : source_(source), sequenceWaitMs_(sequenceWaitMs) {}

    enum class Result : std::uint8_t { Event, Refused, Interrupted, Closed, Timeout };
    // Blocks until an event (Event), a refused character (Refused), an
    // interruption of the source, or its end; with waitMs >= 0 at most that
    // long for a first byte (Timeout). Bytes not yet decoded are kept across
    // calls.
    Result next(InputEvent& event, int waitMs = -1);
    // Forgets undecoded bytes and a past end of input (a new session).
    void reset() {
        pending_.clear();
        closed_ = false;
    }

private:
    ByteSource& source_;
    int sequenceWaitMs_;
    std::string pending_;   // bytes read but not yet decoded
    bool closed_ = false;   // the source has ended
};

class ClickTracker {
public:
    explicit ClickTracker(int doubleClickMs = 400) : doubleClickMs_(doubleClickMs) {}
    // Call for every event in arrival order; nowMs is a monotonic clock.
    void classify(InputEvent& event, std::int64_t nowMs);

private:
    int doubleClickMs_;
    bool havePress_ = false;   // the last press may start a double click
    std::int64_t pressMs_ = 0;
    int pressX_ = 0;
    int pressY_ = 0;
};

}  // namespace ui
