// Pictures as character cells: half-block cells, colour mapping, and a
// pixel canvas for SetPixel-style drawing.
//
// Geometry
// - A terminal cell is about twice as high as wide. Each cell shows two
//   pixels stacked as '▀' (CP437 0xDF): fg = upper pixel, bg = lower pixel.
//   So one cell column is one pixel column and one cell row two pixel rows,
//   and a picture's square pixels stay (about) square on the screen.
// - A picture is fitted into cols x (2 * rows) pixels with one scale factor
//   for both axes, s = min(1, cols / width, 2 * rows / height): scaled down
//   with its aspect kept, never scaled up. Each target pixel is the average
//   of the source pixels of its box (box filter), then mapped to the nearest
//   xterm-256 colour.
// - The cells cover the scaled picture only: ceil(pixelHeight / 2) rows of
//   pixelWidth cells. A picture of odd pixel height has the background
//   colour in the lower half of its last row.
//
// Colours: pixels are 0x00RRGGBB; cell colours xterm-256 indices. The nearest
// colour is chosen among the 6x6x6 cube (16..231), the grey ramp (232..255)
// and the 16 CGA colours (0..15, CGA values), by squared distance weighted
// for the eye (3 red, 4 green, 2 blue); on a tie the cube or ramp colour
// wins, since terminals show those the same everywhere.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/backend.h"
#include "ui/pcx.h"
#include "ui/windows.h"

namespace ui {

inline constexpr unsigned char kUpperHalfBlock = 0xDF;   // '▀'

// Nearest xterm-256 colour of an 0x00RRGGBB pixel.
std::uint8_t nearestXtermColour(std::uint32_t rgb);
// The 0x00RRGGBB value an xterm-256 index stands for (CGA values for 0..15).
std::uint32_t xtermColourRgb(std::uint8_t index);
// COLORREF (0x00BBGGRR, as SetPixel takes it) -> 0x00RRGGBB and back.
constexpr std::uint32_t colorrefToRgb(COLORREF c) {
    return (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) | std::uint32_t(GetBValue(c));
}
constexpr COLORREF rgbToColorref(std::uint32_t rgb) {
    return RGB(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

// Size of a picture fitted as in the geometry above. All zero when the
// picture or the room is empty.
struct PictureFit {
    int pixelWidth = 0;    // scaled picture, in pixels
    int pixelHeight = 0;
    int cols = 0;          // cells it covers: pixelWidth x ceil(pixelHeight / 2)
    int rows = 0;
};
PictureFit fitPicture(int width, int height, int cols, int rows);

// A rectangle of cells, row-major.
struct CellPicture {
    int cols = 0;
    int rows = 0;
    std::vector<Cell> cells;
    const Cell& at(int x, int y) const { return cells[std::size_t(y) * std::size_t(cols) + std::size_t(x)]; }
};

// Scales `image` down into at most cols x rows cells. `background` fills the
// lower half of the last row of a picture with odd pixel height. An empty or
// inconsistent image (pixels.size() != width * height) gives no cells.
CellPicture pictureToCells(const PcxImage& image, int cols, int rows, std::uint8_t background);

// Copies `picture` into `grid` with its top-left cell at (left, top), only
// inside the clip rectangle [clip.left, clip.right) x [clip.top, clip.bottom)
// and the grid.
void drawCellPicture(CellGrid& grid, const CellPicture& picture, int left, int top, const RECT& clip);

// Pixels for SetPixel-style drawing: width x height pixels, each unset until
// drawn. toCells shows it unscaled, one cell per pixel column and two pixel
// rows; unset pixels take the background colour.
class PixelCanvas {
public:
    PixelCanvas() = default;
    PixelCanvas(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    // Sets a pixel (0x00RRGGBB); false, and nothing changes, outside.
    bool set(int x, int y, std::uint32_t rgb);
    // The pixel's colour, or -1 when it is unset or outside.
    std::int64_t get(int x, int y) const;
    // Draws a whole picture unscaled at (x, y), clipped to the canvas.
    void drawImage(const PcxImage& image, int x, int y);
    void clear();
    CellPicture toCells(std::uint8_t background) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
    std::vector<bool> isSet_;
};

}  // namespace ui
