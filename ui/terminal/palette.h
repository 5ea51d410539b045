// Colour reduction for terminals with fewer than 256 colours.
//
// Cells carry xterm-256 colour indices (0..15 the CGA colours in ANSI
// order, 16..231 the 6x6x6 cube, 232..255 the grey ramp). A terminal with
// 256 colours shows them as they are; one with 16 gets the nearest CGA
// colour; one with 8 gets the nearest CGA colour with the bright half shown
// as the dark colour plus a bright flag (bold for a foreground).
#pragma once

#include <cstdint>

namespace ui {

struct Rgb {
    int r, g, b;
};

// The colour an xterm-256 index stands for (CGA values for 0..15).
Rgb xtermRgb(std::uint8_t index);

// Nearest of the 16 CGA colours (identity for 0..15).
int nearestCgaColour(std::uint8_t index);

struct TerminalColour {
    int colour;    // index the terminal has
    bool bright;   // only with 8 colours: the bright form was asked for
};

// The colour to use on a terminal with `colours` colours (8, 16, 88, 256...).
TerminalColour reduceColour(std::uint8_t index, int colours);

// Perceived brightness 0..255, for terminals without colour.
int luminance(std::uint8_t index);

}  // namespace ui
