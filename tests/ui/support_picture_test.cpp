// Pictures as half-block cells: fitting (aspect kept, never scaled up),
// box averaging, the xterm-256 colour mapping, clipping, the pixel canvas.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ui/picture_cells.h"

namespace {

using ui::Cell;
using ui::CellPicture;
using ui::PcxImage;

// The pixel colours are 0xRRGGBB; the background and the drawn cells use xterm indices instead.
constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF,
                        kBlack = 0x000000;
// The indices follow the 6 x 6 x 6 cube, 16 + 36 r + 6 g + b with steps from 0 to 5: red is 16 +
// 180 = 196, green 16 + 30 = 46, blue 16 + 5 = 21.
constexpr std::uint8_t kXRed = 196, kXGreen = 46, kXBlue = 21, kXWhite = 231, kXBlack = 16;

// Sizes and pixel count are not compared here, which lets a test build an image that contradicts
// itself.
PcxImage image(int w, int h, std::vector<std::uint32_t> pixels) {
    PcxImage img;
    img.width = w;
    img.height = h;
    img.pixels = std::move(pixels);
    return img;
}

PcxImage filled(int w, int h, std::uint32_t colour) {
    return image(w, h, std::vector<std::uint32_t>(std::size_t(w) * std::size_t(h), colour));
}

// One cell shows two pixels, one above the other: the block takes the first colour, and the second
// fills the lower half behind it.
Cell half(std::uint8_t upper, std::uint8_t lower) { return Cell{ui::kUpperHalfBlock, upper, lower}; }

TEST(PictureCells, FourByFourIntoTwoByOneCellsAveragesQuadrants) {
    // Quadrants: red | green over blue | white; each 2 x 2 pixels.
    const std::uint32_t R = kRed, G = kGreen, B = kBlue, W = kWhite;
    const PcxImage img = image(4, 4, {R, R, G, G,  //
                                      R, R, G, G,  //
                                      B, B, W, W,  //
                                      B, B, W, W});
    // Two by one cells are two by two pixels, so each of them averages a 2 x 2 square of the
    // picture. Nothing is left uncovered, so the background 7 must not appear.
    const CellPicture cells = ui::pictureToCells(img, 2, 1, 7);
    ASSERT_EQ(cells.cols, 2);
    ASSERT_EQ(cells.rows, 1);
    EXPECT_EQ(cells.at(0, 0), half(kXRed, kXBlue));
    EXPECT_EQ(cells.at(1, 0), half(kXGreen, kXWhite));
}

TEST(PictureCells, AveragesRatherThanSamples) {
    // A black and white checkerboard scaled to one pixel is mid grey (128:
    // grey ramp 244), never black or white.
    // Black above white, and black beside white, likewise.
    for (const auto& pixels : {std::vector<std::uint32_t>{kBlack, kWhite, kWhite, kBlack},
                               std::vector<std::uint32_t>{kBlack, kBlack, kWhite, kWhite},
                               std::vector<std::uint32_t>{kBlack, kWhite, kBlack, kWhite}}) {
        // Half black and half white average 127.5, rounded to 128. The grey ramp starts with 8 at
        // index 232 and rises by 10, so 128 is 232 + 12 = 244.
        const CellPicture cells = ui::pictureToCells(image(2, 2, pixels), 1, 1, 3);
        ASSERT_EQ(cells.cols, 1);
        ASSERT_EQ(cells.rows, 1);
        EXPECT_EQ(cells.at(0, 0), half(244, 3));   // odd pixel height: lower half is the background
    }
}

TEST(PictureCells, FitKeepsAspectAndNeverScalesUp) {
    struct Case {
        int w, h, cols, rows;
        int pw, ph, wantCols, wantRows;
    };
    // A box has twice as many pixel rows as cell rows. For 640 x 480 in 55 x 25 the width limits:
    // 480 * 55 / 640 is 41.25, so 41 pixel rows, and these need 21 cell rows. A side that would
    // shrink to nothing stays at 1, while an empty picture or box gives zeros throughout.
    const Case cases[] = {
        {4, 4, 2, 1, 2, 2, 2, 1},          // halved
        {3, 2, 10, 10, 3, 2, 3, 1},        // small picture stays at its size
        {1, 3, 10, 10, 1, 3, 1, 2},        // odd height: half a row more
        {100, 50, 80, 25, 80, 40, 80, 20}, // width-limited
        {50, 100, 80, 25, 25, 50, 25, 25}, // height-limited
        {640, 480, 55, 25, 55, 41, 55, 21},
        {1000, 1, 10, 10, 10, 1, 10, 1},   // thin picture keeps one pixel row
        {1, 1000, 10, 10, 1, 20, 1, 10},
        {80, 50, 80, 25, 80, 50, 80, 25},  // exactly fits
        {0, 5, 10, 10, 0, 0, 0, 0},
        {5, 5, 0, 10, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const ui::PictureFit fit = ui::fitPicture(c.w, c.h, c.cols, c.rows);
        EXPECT_EQ(fit.pixelWidth, c.pw) << c.w << "x" << c.h << " in " << c.cols << "x" << c.rows;
        EXPECT_EQ(fit.pixelHeight, c.ph) << c.w << "x" << c.h << " in " << c.cols << "x" << c.rows;
        EXPECT_EQ(fit.cols, c.wantCols) << c.w << "x" << c.h;
        EXPECT_EQ(fit.rows, c.wantRows) << c.w << "x" << c.h;
        EXPECT_LE(fit.cols, c.cols);
        EXPECT_LE(fit.rows, c.rows);
    }
}

TEST(PictureCells, UnscaledPictureMapsPixelByPixel) {
    const PcxImage img = image(3, 2, {kRed, kGreen, kBlue, kWhite, kBlack, kRed});
    // The box is much larger than the picture, so no averaging takes place: the first three pixels
    // become the upper halves and the next three the lower ones.
    const CellPicture cells = ui::pictureToCells(img, 40, 20, 7);
    ASSERT_EQ(cells.cols, 3);
    ASSERT_EQ(cells.rows, 1);
    EXPECT_EQ(cells.at(0, 0), half(kXRed, kXWhite));
    EXPECT_EQ(cells.at(1, 0), half(kXGreen, kXBlack));
    EXPECT_EQ(cells.at(2, 0), half(kXBlue, kXRed));
}

TEST(PictureCells, LargeUniformPictureStaysUniform) {
    // The sizes do not divide evenly, so the averaged areas have edges that cut through pixels.
    // Wrong weights there would shift the colour. 0x5F87AF is step 1, 2, 3 of the cube: 16 + 36 +
    // 12 + 3 = 67.
    const CellPicture cells = ui::pictureToCells(filled(333, 217, 0x5F87AF), 55, 12, 0);
    ASSERT_GT(cells.cols, 0);
    EXPECT_LE(cells.cols, 55);
    EXPECT_LE(cells.rows, 12);
    for (const Cell& c : cells.cells) EXPECT_EQ(c, half(67, 67));
}

TEST(PictureCells, BrokenImagesGiveNoCells) {
    EXPECT_TRUE(ui::pictureToCells(PcxImage{}, 10, 10, 0).cells.empty());
    EXPECT_TRUE(ui::pictureToCells(image(4, 4, {kRed}), 10, 10, 0).cells.empty());   // size lies
    EXPECT_TRUE(ui::pictureToCells(filled(4, 4, kRed), 0, 0, 0).cells.empty());
}

TEST(PictureColours, NearestXtermColour) {
    struct Case {
        std::uint32_t rgb;
        int want;
    };
    // Between two greys the nearer one wins: 0x7A is 122, which is 4 from 118 (index 243) and 6
    // from 128 (index 244).
    const Case cases[] = {
        {0x000000, 16},  {0xFFFFFF, 231},   // cube beats the equal CGA black/white
        {0xFF0000, 196}, {0x00FF00, 46},  {0x0000FF, 21},
        {0x5F87AF, 67},  {0xD7AF00, 178},   // exact cube colours
        {0x808080, 244}, {0x080808, 232}, {0xEEEEEE, 255}, {0x7A7A7A, 243},   // grey ramp
        {0xAA0000, 1},   {0x00AA00, 2},   {0xAA5500, 3},   {0x555555, 8},   // CGA colours
        {0x5555FF, 12},  {0xFFFF55, 11},
        {0xFE0101, 196}, {0x010101, 16},  {0x0C0C0C, 232},   // near misses
    };
    for (const auto& c : cases) EXPECT_EQ(int(ui::nearestXtermColour(c.rgb)), c.want) << std::hex << c.rgb;
}

TEST(PictureColours, EveryIndexMapsBackToItself) {
    // 0 and 15 equal cube colours and give way to them.
    for (int i = 1; i < 256; ++i) {
        // Index 15 has the same white as 231. The round trip works for the others because no two
        // of them share a colour.
        if (i == 15) continue;
        EXPECT_EQ(int(ui::nearestXtermColour(ui::xtermColourRgb(std::uint8_t(i)))), i);
    }
    EXPECT_EQ(ui::xtermColourRgb(0), 0x000000u);
    EXPECT_EQ(ui::xtermColourRgb(67), 0x5F87AFu);
    EXPECT_EQ(ui::xtermColourRgb(244), 0x808080u);
}

TEST(PictureColours, ColorrefOrder) {
    // A COLORREF keeps red in its lowest byte, so RGB(0x12, 0x34, 0x56) is 0x563412 and the two
    // conversions swap the outer bytes.
    EXPECT_EQ(ui::colorrefToRgb(RGB(0x12, 0x34, 0x56)), 0x123456u);
    EXPECT_EQ(ui::rgbToColorref(0x123456), RGB(0x12, 0x34, 0x56));
}

TEST(PictureCells, DrawIsClippedToRectangleAndGrid) {
    ui::CellGrid grid(6, 4);
    const CellPicture cells = ui::pictureToCells(filled(4, 6, kRed), 4, 3, 0);
    ASSERT_EQ(cells.cols, 4);
    ASSERT_EQ(cells.rows, 3);
    // The right and bottom edges do not belong to the rectangle. Drawn at (1, 0) the picture
    // covers columns 1 to 4 and rows 0 to 2, more than the clip lets through.
    const RECT clip{2, 1, 5, 3};   // columns 2..4, rows 1..2
    ui::drawCellPicture(grid, cells, 1, 0, clip);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            EXPECT_EQ(grid.at(x, y), inside ? half(kXRed, kXRed) : Cell{}) << x << "," << y;
        }
    // Of the whole picture its last cell, (3, 2), is the one that lands on the grid, at (0, 0).
    // That cell was empty before, so the check proves that it was drawn.
    ui::drawCellPicture(grid, cells, -3, -2, RECT{-10, -10, 100, 100});   // partly off the grid
    EXPECT_EQ(grid.at(0, 0), half(kXRed, kXRed));
}

TEST(PixelCanvas, SetGetAndCells) {
    ui::PixelCanvas canvas(3, 3);
    // -1 marks a pixel that was not set, or one outside the canvas; no 24-bit colour has this
    // value.
    EXPECT_EQ(canvas.get(0, 0), -1);
    EXPECT_TRUE(canvas.set(0, 0, kRed));
    EXPECT_TRUE(canvas.set(2, 2, ui::colorrefToRgb(RGB(0, 0, 255))));
    EXPECT_FALSE(canvas.set(3, 0, kRed));
    EXPECT_FALSE(canvas.set(0, -1, kRed));
    EXPECT_EQ(canvas.get(0, 0), std::int64_t(kRed));
    EXPECT_EQ(canvas.get(9, 9), -1);

    // Three pixel rows need two cell rows. The missing fourth row and the unset pixels show the
    // background 7, as in cell (2, 1), whose upper half is pixel (2, 2).
    const CellPicture cells = canvas.toCells(7);
    ASSERT_EQ(cells.cols, 3);
    ASSERT_EQ(cells.rows, 2);
    EXPECT_EQ(cells.at(0, 0), half(kXRed, 7));
    EXPECT_EQ(cells.at(1, 0), half(7, 7));
    EXPECT_EQ(cells.at(2, 1), half(kXBlue, 7));

    canvas.clear();
    EXPECT_EQ(canvas.get(0, 0), -1);
    // The image would cover columns 2 and 3 and rows -1 and 0 of a canvas 3 pixels wide.
    canvas.drawImage(filled(2, 2, kGreen), 2, -1);   // clipped: only (2, 0) lands
    EXPECT_EQ(canvas.get(2, 0), std::int64_t(kGreen));
    EXPECT_EQ(canvas.get(2, 1), -1);
    EXPECT_EQ(canvas.get(1, 0), -1);
}

}  // namespace
