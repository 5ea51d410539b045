// A small program on the terminal backend alone, for the end-to-end tests:
// it draws a fixed screen (umlauts, box glyphs, DOS control glyphs, colours,
// the bottom-right cell) and shows each input event it receives.
//
//   row 0   title
//   row 2   "Umlaute: Löschen Grüße ÄÖÜ"
//   row 3   box and control glyphs
//   row 5   "Taste: <last event>" (tokens of terminal_events.h)
//   row 6   "Groesse: <width>x<height>"
//   row 7   "Ereignisse: <count>"
//   row 8   "Verlauf: <the last four events>"
//   row 24  "q beendet", and 'X' in the last cell
//
// 'q' ends it with exit code 0; 'c' toggles the cursor at row 5.
//
// Double clicks are timed on a clock of the demo's own, never the wall
// clock: it stands still, or with "--ms-per-event N" moves on N ms with
// each event read, so a test decides how far apart two clicks are.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "tests/ui/terminal_events.h"
#include "text/cp437.h"
#include "ui/terminal/terminal_backend.h"

namespace {

void text(ui::CellGrid& grid, int x, int y, const char* cp437Text, std::uint8_t fg = 0, std::uint8_t bg = 7) {
    for (const char* p = cp437Text; *p != '\0'; ++p, ++x) grid.put(x, y, {static_cast<unsigned char>(*p), fg, bg});
}

void clearRow(ui::CellGrid& grid, int y) {
    for (int x = 0; x < grid.width(); ++x) grid.put(x, y, ui::Cell{});
}

// UTF-8 (the event tokens) into CP437 cells; what CP437 lacks shows as '?'.
void utf8Text(ui::CellGrid& grid, int x, int y, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++x) {
        const int c = cp437::fromUnicode(unicode::nextUtf8(text, i));
        grid.put(x, y, {static_cast<unsigned char>(c < 0 ? '?' : c), 0, 7});
    }
}

void drawFixed(ui::CellGrid& grid) {
    for (int y = 0; y < grid.height(); ++y) clearRow(grid, y);
    for (int x = 0; x < grid.width(); ++x) grid.put(x, 0, {' ', 15, 4});
    text(grid, 2, 0, "Velmor Terminal-Test", 15, 4);
    text(grid, 2, 2, "Umlaute: Löschen Grüße ÄÖÜ"_cp);
    text(grid, 2, 3, "Rahmen: ┌──┐ ║√║ ░▒▓ Glyphen:"_cp);
    const unsigned char glyphs[] = {0x01, 0x03, 0x10, 0x1E, 0x7F};
    for (int i = 0; i < 5; ++i) grid.put(32 + i, 3, {glyphs[i], 0, 7});
    for (int i = 0; i < 16; ++i) grid.put(40 + i, 3, {'#', std::uint8_t(15 - i), std::uint8_t(i)});
    for (int i = 0; i < 8; ++i) grid.put(58 + i, 3, {'#', 231, std::uint8_t(17 + 30 * i)});
    text(grid, 2, grid.height() - 1, "q beendet");
    grid.put(grid.width() - 1, grid.height() - 1, {'X', 15, 1});
}

void drawStatus(ui::CellGrid& grid, const std::deque<std::string>& events, int width, int height, int count) {
    for (int y = 5; y <= 8; ++y) clearRow(grid, y);
    utf8Text(grid, 2, 5, "Taste: " + (events.empty() ? std::string("-") : events.back()));
    utf8Text(grid, 2, 6, "Groesse: " + std::to_string(width) + "x" + std::to_string(height));
    utf8Text(grid, 2, 7, "Ereignisse: " + std::to_string(count));
    std::string history = "Verlauf:";
    for (const std::string& e : events) history += " " + e;
    utf8Text(grid, 2, 8, history);
}

std::int64_t g_now = 0;
std::int64_t g_msPerEvent = 0;

// Read once for each event.
std::int64_t demoClock() { return g_now += g_msPerEvent; }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--ms-per-event") == 0) g_msPerEvent = std::atoi(argv[2]);
    ui::setTerminalClock(demoClock);
    ui::Backend* terminal = ui::terminalBackend();
    if (!terminal->start()) {
        std::fprintf(stderr, "terminal_demo: %s\n", terminal->error());
        return 1;
    }
    ui::CellGrid grid(terminal->width(), terminal->height());
    drawFixed(grid);
    std::deque<std::string> events;
    drawStatus(grid, events, terminal->width(), terminal->height(), 0);
    bool cursor = false;
    terminal->present(grid, -1, -1);
    grid.clearDirty();
    int count = 0;
    ui::InputEvent e;
    while (terminal->nextEvent(e)) {
        ++count;
        if (e.type == ui::EventType::Key && e.key == ui::Key::Char && !e.ctrl && !e.alt) {
            if (e.ch == 'q') break;
            if (e.ch == 'c') cursor = !cursor;
        }
        if (e.type == ui::EventType::Resize) {
            grid.resize(terminal->width(), terminal->height());
            drawFixed(grid);
        }
        events.push_back(velmor::testing::describe(e));
        if (events.size() > 4) events.pop_front();
        drawStatus(grid, events, terminal->width(), terminal->height(), count);
        terminal->present(grid, cursor ? 9 : -1, cursor ? 5 : -1);
        grid.clearDirty();
    }
    terminal->stop();
    return 0;
}
