// The terminal backend: the window system's cell grid on a real terminal.
//
// Contract
// - ncursesw draws and sets the terminal mode; the keys are read as raw
//   bytes from standard input and decoded by decodeInput (keys.h), so the
//   decoder's tests cover exactly what the program sees.
// - start() refuses, with a reason in error() (plain ASCII, German), when
//   standard input or output is not a terminal, TERM is unset or unknown or
//   cannot address the cursor, or the locale has no UTF-8. A terminal
//   smaller than 80 x 25 is no reason: it gets the notice below from the
//   start until it is large enough.
// - start() sets LC_CTYPE from the environment; a locale without UTF-8
//   (LANG=C) falls back to C.UTF-8, since every terminal Velmor draws on
//   speaks UTF-8.
// - Cells are drawn as the Unicode forms of their CP437 glyphs. Colours are
//   xterm-256 indices, shown as they are on a 256-colour terminal and as the
//   nearest CGA colour on one with 16 or 8 (palette.h).
// - Mouse (when the terminal has one): SGR reports, left button clicks,
//   double clicks (second press on the same cell within 400 ms), wheel.
// - A resize gives a Resize event with the new width in x and height in y.
//   While the terminal is smaller than 80 x 25 a notice replaces the grid
//   and keys and clicks are dropped (they would act on what is not shown).
// - The terminal is restored by stop(), at exit, and on a fatal signal
//   (HUP, INT, QUIT, TERM, ABRT, SEGV, BUS, FPE, ILL), which is then
//   raised again with its previous handling.
#pragma once

#include <cstdint>

#include "ui/backend.h"

namespace ui {

// The process-wide terminal backend; the caller does not own it.
Backend* terminalBackend();

// Milliseconds on a clock that never goes back.
using TerminalClock = std::int64_t (*)();
// The clock double clicks are timed on: the system's monotonic clock, or
// one a test program sets (nullptr puts the system's back).
void setTerminalClock(TerminalClock clock);

}  // namespace ui
