/*
 * Turns xterm-256 indices into RGB by arithmetic, and from there into the closest CGA colour or a
 * brightness. reduceColour decides from the terminal's colour count how far to go; the results
 * depend on the arguments alone.
 */
#include "ui/terminal/palette.h"

namespace ui {
namespace {

constexpr Rgb kCga[16] = {
    {0, 0, 0},       {170, 0, 0},     {0, 170, 0},    {170, 85, 0},    {0, 0, 170},     {170, 0, 170},
    {0, 170, 170},   {170, 170, 170}, {85, 85, 85},   {255, 85, 85},   {85, 255, 85},   {255, 255, 85},
    {85, 85, 255},   {255, 85, 255},  {85, 255, 255}, {255, 255, 255},
};

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int distance(Rgb a, Rgb b) {
    // Weighted for the eye: green counts most, blue least.
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

}  // namespace

Rgb xtermRgb(std::uint8_t index) {
    if (index < 16) return kCga[index];
    if (index < 232) {
        const int i = index - 16;
        // Index 208 gives i = 192, in base 6 the digits 5, 2, 0, hence {255, 135, 0}.
        return {kCubeLevels[i / 36], kCubeLevels[(i / 6) % 6], kCubeLevels[i % 6]};
    }
    const int grey = 8 + 10 * (index - 232);
    return {grey, grey, grey};
}

int nearestCgaColour(std::uint8_t index) {
    if (index < 16) return index;
    const Rgb want = xtermRgb(index);
    int best = 0;
    // The strict comparison lets the lower index win a tie.
    for (int i = 1; i < 16; ++i)
        if (distance(want, kCga[i]) < distance(want, kCga[best])) best = i;
    return best;
}

TerminalColour reduceColour(std::uint8_t index, int colours) {
    if (colours >= 256) return {index, false};
    const int cga = nearestCgaColour(index);
    if (colours >= 16) return {cga, false};
    // On 8 colours, 208 is nearest to CGA 9 and becomes colour 1 with bright set.
    return {cga & 7, cga >= 8};
}

int luminance(std::uint8_t index) {
    const Rgb c = xtermRgb(index);
    return (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
}

}  // namespace ui
