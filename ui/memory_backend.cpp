// The memory backend: scripted input in, the presented screen out.
#include "ui/memory_backend.h"

#include "text/cp437.h"
#include "text/nearest_letter.h"

namespace ui {
namespace {

// Fields not set here keep InputEvent's defaults; x and y count cells of the display, not of a
// window.
InputEvent mouseAt(int x, int y, EventType type) {
    InputEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    return e;
}

}  // namespace

MemoryBackend::MemoryBackend(int width, int height) : width_(width), height_(height), grid_(width, height) {}

// A reason given to failStart() is kept, so each later start() fails with it too, and error() then
// returns it.
bool MemoryBackend::start() {
    if (!failReason_.empty()) {
        error_ = failReason_;
        return false;
    }
    started_ = true;
    return true;
}

void MemoryBackend::stop() { started_ = false; }

// Copies the grid, so the screen queries read the last presented state whatever the window system
// draws afterwards.
void MemoryBackend::present(const CellGrid& grid, int cursorX, int cursorY) {
    grid_ = grid;
    cursorX_ = cursorX;
    cursorY_ = cursorY;
    ++presents_;
}

// Loops until it has an event to return: actions, and clicks whose control is not found, use up
// their step and the loop goes on. It returns false only when both queues are empty.
bool MemoryBackend::nextEvent(InputEvent& event) {
    for (;;) {
        if (!ready_.empty()) {
            event = ready_.front();
            ready_.pop_front();
            return true;
        }
        if (script_.empty()) return false;
        // The step leaves the queue before it runs, so an action can itself add steps or clear the
        // script. Steps it adds go to the back, behind those already waiting.
        Step step = std::move(script_.front());
        script_.pop_front();
        switch (step.kind) {
        case Step::Kind::Event: event = step.event; return true;
        case Step::Kind::Action:
            if (step.action) step.action();
            break;
        case Step::Kind::ControlClick: {
            int x = 0, y = 0;
            if (!controlDisplayCell(step.id, step.dx, step.dy, x, y)) break;   // no such control: no click
            ready_.push_back(mouseAt(x, y, EventType::MouseDown));
            ready_.push_back(mouseAt(x, y, EventType::MouseUp));
            // One step becomes four events: down, up, double click, up. The first is returned on
            // the next pass, the other three wait in ready_ and come before any further step.
            if (step.doubleClick) {
                ready_.push_back(mouseAt(x, y, EventType::MouseDoubleClick));
                ready_.push_back(mouseAt(x, y, EventType::MouseUp));
            }
            break;
        }
        }
    }
}

// Stops at an action or a control click and leaves it in place for nextEvent(), so polling never
// runs test code or looks up a control.
bool MemoryBackend::pollEvent(InputEvent& event) {
    if (!ready_.empty()) {
        event = ready_.front();
        ready_.pop_front();
        return true;
    }
    if (script_.empty() || script_.front().kind != Step::Kind::Event) return false;
    event = script_.front().event;
    script_.pop_front();
    return true;
}

void MemoryBackend::push(const InputEvent& e) {
    Step s;
    s.event = e;
    script_.push_back(std::move(s));
}

MemoryBackend& MemoryBackend::key(Key k, unsigned modifiers) {
    InputEvent e;
    e.key = k;
    e.shift = (modifiers & kShift) != 0;
    e.ctrl = (modifiers & kCtrl) != 0;
    e.alt = (modifiers & kAlt) != 0;
    push(e);
    return *this;
}

MemoryBackend& MemoryBackend::keys(std::initializer_list<Key> list) {
    for (Key k : list) key(k);
    return *this;
}

void MemoryBackend::typeCharacter(unsigned char c) {
    InputEvent e;
    e.key = Key::Char;
    e.ch = c;
    push(e);
}

MemoryBackend& MemoryBackend::type(std::string_view typed) {
    for (std::size_t i = 0; i < typed.size();) {
        // nextUtf8 moves i past the character it read; the loop has no other increment.
        const char32_t u = unicode::nextUtf8(typed, i);
        if (u == U'\n') {
            key(Key::Enter);
            continue;
        }
        if (u == U'\t') {
            key(Key::Tab);
            continue;
        }
        const int c = cp437::fromUnicode(u);
        // A letter CP437 lacks is typed as the terminal types it.
        const char* letters = c < 0 ? text::lettersWithoutAccent(u) : nullptr;
        if (letters != nullptr) {
            for (; *letters != '\0'; ++letters) typeCharacter(static_cast<unsigned char>(*letters));
            continue;
        }
        // Drops control characters and also the negative c of a character with neither a CP437
        // code nor substitute letters.
        if (c < 0x20) continue;
        typeCharacter(static_cast<unsigned char>(c));
    }
    return *this;
}

MemoryBackend& MemoryBackend::alt(char letter) {
    InputEvent e;
    e.key = Key::Char;
    e.ch = static_cast<unsigned char>(letter);
    e.alt = true;
    push(e);
    return *this;
}

MemoryBackend& MemoryBackend::click(int x, int y) {
    push(mouseAt(x, y, EventType::MouseDown));
    push(mouseAt(x, y, EventType::MouseUp));
    return *this;
}

MemoryBackend& MemoryBackend::doubleClick(int x, int y) {
    click(x, y);
    push(mouseAt(x, y, EventType::MouseDoubleClick));
    push(mouseAt(x, y, EventType::MouseUp));
    return *this;
}

MemoryBackend& MemoryBackend::wheel(int x, int y, bool up) {
    push(mouseAt(x, y, up ? EventType::MouseWheelUp : EventType::MouseWheelDown));
    return *this;
}

MemoryBackend& MemoryBackend::clickControl(int id, int dx, int dy) {
    Step s;
    s.kind = Step::Kind::ControlClick;
    s.id = id;
    s.dx = dx;
    s.dy = dy;
    script_.push_back(std::move(s));
    return *this;
}

MemoryBackend& MemoryBackend::doubleClickControl(int id, int dx, int dy) {
    clickControl(id, dx, dy);
    // Relies on clickControl() having just put its step at the back of the script.
    script_.back().doubleClick = true;
    return *this;
}

// width() and height() report the new size at once, while the event waits its turn in the script.
// The grid keeps its old size until the next present().
MemoryBackend& MemoryBackend::resize(int width, int height) {
    width_ = width;
    height_ = height;
    InputEvent e;
    e.type = EventType::Resize;
    e.x = width;
    e.y = height;
    push(e);
    return *this;
}

MemoryBackend& MemoryBackend::then(std::function<void()> action) {
    Step s;
    s.kind = Step::Kind::Action;
    s.action = std::move(action);
    script_.push_back(std::move(s));
    return *this;
}

std::string MemoryBackend::line(int y) const {
    if (y < 0 || y >= grid_.height()) return "";
    // With "OK" at the left of an 80-cell row, last falls from 79 to 1 and two glyphs are written;
    // a blank row ends at -1 and gives an empty string.
    int last = grid_.width() - 1;
    while (last >= 0 && grid_.at(last, y).ch == ' ') --last;
    std::string out;
    for (int x = 0; x <= last; ++x) unicode::appendUtf8(out, cp437::glyph(grid_.at(x, y).ch));
    return out;
}

std::vector<std::string> MemoryBackend::lines() const {
    std::vector<std::string> out;
    for (int y = 0; y < grid_.height(); ++y) out.push_back(line(y));
    return out;
}

std::string MemoryBackend::text() const {
    std::string out;
    for (int y = 0; y < grid_.height(); ++y) {
        out += line(y);
        out += '\n';
    }
    return out;
}

bool MemoryBackend::contains(std::string_view utf8) const {
    int x = 0, y = 0;
    return find(utf8, x, y);
}

// Searches row by row, so a text running over two rows is not found, nor are blanks cut from a
// row's end. x and y stay untouched when nothing matches.
bool MemoryBackend::find(std::string_view utf8, int& x, int& y) const {
    for (int row = 0; row < grid_.height(); ++row) {
        const std::string l = line(row);
        const std::size_t at = l.find(utf8);
        if (at == std::string::npos) continue;
        int cells = 0;
        // Turns the byte offset into cells by counting only bytes that begin a character: in
        // "Müller Notiz", "Notiz" starts at byte 8 but in cell 7.
        for (std::size_t i = 0; i < at; ++i) cells += !unicode::isUtf8Continuation(static_cast<unsigned char>(l[i]));
        x = cells;
        y = row;
        return true;
    }
    return false;
}

Cell MemoryBackend::cell(int x, int y) const {
    if (!grid_.contains(x, y)) return Cell{};
    return grid_.at(x, y);
}

}  // namespace ui
