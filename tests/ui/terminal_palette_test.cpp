// Colour reduction and the glyphs the terminal draws.
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>

#include "text/cp437.h"
#include "ui/terminal/palette.h"

namespace {

TEST(Palette, XtermIndicesHaveTheirColours) {
    struct Case {
        int index, r, g, b;
    };
    const Case cases[] = {
        {0, 0, 0, 0},      {3, 170, 85, 0},     {7, 170, 170, 170}, {8, 85, 85, 85},     {15, 255, 255, 255},
        {16, 0, 0, 0},     {196, 255, 0, 0},    {21, 0, 0, 255},    {130, 175, 95, 0},   {231, 255, 255, 255},
        {232, 8, 8, 8},    {244, 128, 128, 128}, {255, 238, 238, 238},
    };
    for (const Case& c : cases) {
        const ui::Rgb rgb = ui::xtermRgb(std::uint8_t(c.index));
        EXPECT_EQ(rgb.r, c.r) << c.index;
        EXPECT_EQ(rgb.g, c.g) << c.index;
        EXPECT_EQ(rgb.b, c.b) << c.index;
    }
}

TEST(Palette, ReducesToTheNearestColourTheTerminalHas) {
    struct Case {
        int index, colours, colour;
        bool bright;
    };
    const Case cases[] = {
        // 256 colours: as they are
        {0, 256, 0, false}, {12, 256, 12, false}, {130, 256, 130, false}, {250, 256, 250, false},
        // 16 colours: the CGA ones stay, the rest go to the nearest
        {9, 16, 9, false}, {16, 16, 0, false}, {231, 16, 15, false}, {232, 16, 0, false},
        {255, 16, 15, false}, {240, 16, 8, false}, {130, 16, 3, false}, {18, 16, 4, false},
        {226, 16, 11, false}, {51, 16, 14, false}, {88, 8, 1, false},
        // 8 colours: the bright half is the dark colour, flagged
        {15, 8, 7, true}, {9, 8, 1, true}, {8, 8, 0, true}, {4, 8, 4, false}, {231, 8, 7, true},
    };
    for (const Case& c : cases) {
        const ui::TerminalColour t = ui::reduceColour(std::uint8_t(c.index), c.colours);
        EXPECT_EQ(t.colour, c.colour) << c.index << " on " << c.colours;
        EXPECT_EQ(t.bright, c.bright) << c.index << " on " << c.colours;
        EXPECT_LT(t.colour, c.colours);
    }
}

TEST(Palette, LightGroundsAreBrighterThanDarkText) {
    EXPECT_GT(ui::luminance(7), ui::luminance(0));
    EXPECT_GT(ui::luminance(15), ui::luminance(4));
    EXPECT_GT(ui::luminance(11), ui::luminance(1));
}

// Every glyph takes one cell, or a row would shift on the terminal.
TEST(Glyphs, EveryCp437GlyphIsOneCellWide) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    for (int c = 0; c < 256; ++c) {
        const char32_t u = cp437::glyph(static_cast<unsigned char>(c));
        EXPECT_EQ(::wcwidth(static_cast<wchar_t>(u)), 1) << "byte " << c;
    }
    std::setlocale(LC_CTYPE, "C");
}

}  // namespace
