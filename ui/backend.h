// The screen adapter between the window system and a display.
//
// The window system draws into a CellGrid; a Backend shows the grid and
// yields input events. Two backends exist: the terminal (ncursesw) and the
// memory backend for tests. Neither knows a window; the window system knows
// no escape sequence.
#pragma once

#include <cstdint>
#include <vector>

namespace ui {

// Colours are xterm-256 indices; 0..15 are the 16 CGA/EGA colours in their
// DOS order as ANSI gives them (0 black, 1 red, 2 green, 3 yellow/brown,
// 4 blue, 5 magenta, 6 cyan, 7 light grey, 8..15 the bright forms).
struct Cell {
    unsigned char ch = ' ';   // CP437 byte, drawn with its DOS glyph
    std::uint8_t fg = 0;      // foreground colour
    std::uint8_t bg = 7;      // background colour
    bool operator==(const Cell&) const = default;
};

// A width x height grid of cells with damage tracking by row.
class CellGrid {
public:
    CellGrid() = default;
    CellGrid(int width, int height) { resize(width, height); }
    void resize(int width, int height) {
        width_ = width < 0 ? 0 : width;
        height_ = height < 0 ? 0 : height;
        cells_.assign(std::size_t(width_) * std::size_t(height_), Cell{});
        dirty_.assign(std::size_t(height_), true);
    }
    int width() const { return width_; }
    int height() const { return height_; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    const Cell& at(int x, int y) const { return cells_[std::size_t(y) * std::size_t(width_) + std::size_t(x)]; }
    // Writes outside the grid are ignored.
    void put(int x, int y, Cell c) {
        if (!contains(x, y)) return;
        Cell& slot = cells_[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
        if (slot == c) return;
        slot = c;
        dirty_[std::size_t(y)] = true;
    }
    bool rowDirty(int y) const { return dirty_[std::size_t(y)]; }
    void markAllDirty() { dirty_.assign(std::size_t(height_), true); }
    void clearDirty() { dirty_.assign(std::size_t(height_), false); }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<Cell> cells_;
    std::vector<bool> dirty_;
};

// Keys that are not characters.
enum class Key : std::uint16_t {
    None = 0,
    Char,        // InputEvent::ch holds the CP437 character
    Enter, Escape, Tab, Backspace, Delete, Insert,
    Up, Down, Left, Right, Home, End, PageUp, PageDown,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

enum class EventType : std::uint8_t { Key, MouseDown, MouseUp, MouseDoubleClick, MouseWheelUp, MouseWheelDown, Resize };

struct InputEvent {
    EventType type = EventType::Key;
    Key key = Key::None;
    unsigned char ch = 0;     // with Key::Char: the CP437 character
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    int x = 0;                // mouse: cell column and row
    int y = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Sets up the display; false (with a reason in error()) when it cannot.
    virtual bool start() = 0;
    // Restores the display. Safe to call twice.
    virtual void stop() = 0;
    virtual const char* error() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Shows the dirty rows of the grid and the cursor (hidden when x < 0).
    virtual void present(const CellGrid& grid, int cursorX, int cursorY) = 0;
    // Waits for the next input event. false means no more input will ever
    // come (a test script ran dry); the window system then fails the wait.
    virtual bool nextEvent(InputEvent& event) = 0;
    // An event that is there already, without waiting; false when none is.
    virtual bool pollEvent(InputEvent& event) = 0;
};

// Replaces the backend that InitWindowSystem will start (the terminal by
// default). The window system does not own it. Used by tests and tools.
void setBackend(Backend* backend);
Backend* currentBackend();

}  // namespace ui
