/*
 * Turns pixels into half-block character cells in two ways. For a whole picture, pictureToCells
 * asks fitPicture for the target size, averages the source box behind each target pixel, maps that
 * average to a palette index and stacks two pixel rows into one cell row; drawCellPicture then
 * copies the cells into a grid. PixelCanvas instead collects single pixels or unscaled pictures
 * and maps them to cells when toCells is called. Both ways choose colours through
 * nearestXtermColour, and both take the background where a cell has no lower pixel.
 */
#include "ui/picture_cells.h"

#include <cstddef>

namespace ui {
namespace {

struct Rgb {
    int r, g, b;
};

// Ordered as terminal colour numbers, red at 1 and blue at 4. The EGA table in pcx.cpp has blue at
// 1 and red at 4, so the two cannot be exchanged.
constexpr Rgb kCga[16] = {
    {0, 0, 0},       {170, 0, 0},     {0, 170, 0},    {170, 85, 0},    {0, 0, 170},     {170, 0, 170},
    {0, 170, 170},   {170, 170, 170}, {85, 85, 85},   {255, 85, 85},   {85, 255, 85},   {255, 255, 85},
    {85, 85, 255},   {255, 85, 255},  {85, 255, 255}, {255, 255, 255},
};

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

constexpr Rgb unpack(std::uint32_t rgb) {
    return {int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)};
}

constexpr std::uint32_t pack(Rgb c) {
    return (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | std::uint32_t(c.b);
}

// Squared distance weighted for the eye: green counts most, blue least.
constexpr int distance(Rgb a, Rgb b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// Compares squares to ignore the sign. The strict comparison keeps the lower level on a tie: 115
// is 20 away from both 95 and 135 and gives index 1, level 95.
int nearestCubeLevel(int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
        const int d = kCubeLevels[i] - v, bd = kCubeLevels[best] - v;
        if (d * d < bd * bd) best = i;
    }
    return best;
}

}  // namespace

std::uint32_t xtermColourRgb(std::uint8_t index) {
    if (index < 16) return pack(kCga[index]);
    if (index < 232) {
        // The cube offset is a three-digit base-6 number, red first. Index 110 gives 94 = 2*36 +
        // 3*6 + 4, so levels 135, 175, 215 and the colour 0x87AFD7.
        const int i = index - 16;
        return pack({kCubeLevels[i / 36], kCubeLevels[(i / 6) % 6], kCubeLevels[i % 6]});
    }
    const int grey = 8 + 10 * (index - 232);
    return pack({grey, grey, grey});
}

std::uint8_t nearestXtermColour(std::uint32_t rgb) {
    const Rgb want = unpack(rgb);
    // The weighted distance is a sum over the channels, so the nearest cube
    // colour is the nearest level in each channel.
    const int r = nearestCubeLevel(want.r), g = nearestCubeLevel(want.g), b = nearestCubeLevel(want.b);
    // The cube candidate comes first and later ones must be strictly nearer. Black therefore stays
    // 16 although CGA colour 0 matches too, while (170, 0, 0) starts as 124 at distance 75 and
    // ends as 1 at distance 0.
    int best = 16 + 36 * r + 6 * g + b;
    int bestDistance = distance(want, {kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]});
    for (int i = 232; i < 256; ++i) {
        const int d = distance(want, unpack(xtermColourRgb(std::uint8_t(i))));
        if (d < bestDistance) best = i, bestDistance = d;
    }
    for (int i = 0; i < 16; ++i) {
        const int d = distance(want, kCga[i]);
        if (d < bestDistance) best = i, bestDistance = d;
    }
    return std::uint8_t(best);
}

PictureFit fitPicture(int width, int height, int cols, int rows) {
    PictureFit fit;
    if (width <= 0 || height <= 0 || cols <= 0 || rows <= 0) return fit;
    // 64-bit values keep the cross products below from overflowing for large int sizes.
    const std::int64_t roomW = cols, roomH = 2 * std::int64_t(rows);
    std::int64_t w = width, h = height;
    // For 640x480 in 80x25 cells the room is 80x50 pixels. 80 * 480 exceeds 50 * 640, so height is
    // the tighter side: h becomes 50 and w 640 * 50 / 480 = 66.
    if (w > roomW || h > roomH) {
        // Scale by the tighter of roomW / w and roomH / h, rounding down.
        if (roomW * h <= roomH * w) {
            h = h * roomW / w;
            w = roomW;
        } else {
            w = w * roomH / h;
            h = roomH;
        }
        // Rounding down can reach zero for very thin pictures: 1000x1 in 80 columns gives h = 80 /
        // 1000 = 0. boxAverage divides by both sizes, so each must be at least 1.
        if (w < 1) w = 1;
        if (h < 1) h = 1;
    }
    fit.pixelWidth = int(w);
    fit.pixelHeight = int(h);
    fit.cols = int(w);
    fit.rows = int((h + 1) / 2);
    return fit;
}

namespace {

// The average colour of the source box of target pixel (tx, ty).
std::uint32_t boxAverage(const PcxImage& image, const PictureFit& fit, int tx, int ty) {
    // The end of one box is computed like the start of the next, so the boxes neither overlap nor
    // leave gaps. Ten source columns on four targets split at 0, 2, 5, 7, 10.
    const std::int64_t x0 = std::int64_t(tx) * image.width / fit.pixelWidth;
    const std::int64_t x1 = std::int64_t(tx + 1) * image.width / fit.pixelWidth;
    const std::int64_t y0 = std::int64_t(ty) * image.height / fit.pixelHeight;
    const std::int64_t y1 = std::int64_t(ty + 1) * image.height / fit.pixelHeight;
    // n counts the pixels of the box; adding n / 2 before the division rounds the average to
    // nearest instead of down.
    std::uint64_t r = 0, g = 0, b = 0, n = 0;
    for (std::int64_t y = y0; y < y1; ++y) {
        for (std::int64_t x = x0; x < x1; ++x) {
            const Rgb c = unpack(image.pixels[std::size_t(y * image.width + x)]);
            r += std::uint64_t(c.r);
            g += std::uint64_t(c.g);
            b += std::uint64_t(c.b);
            ++n;
        }
    }
    // Every box holds at least one pixel: the picture is never scaled up.
    return pack({int((r + n / 2) / n), int((g + n / 2) / n), int((b + n / 2) / n)});
}

}  // namespace

CellPicture pictureToCells(const PcxImage& image, int cols, int rows, std::uint8_t background) {
    CellPicture out;
    // boxAverage indexes the pixels without a check of its own, so the size must match before it
    // runs.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height))
        return out;
    const PictureFit fit = fitPicture(image.width, image.height, cols, rows);
    if (fit.cols == 0) return out;

    // Holds palette indices, not RGB, so averaging has to be finished before this step.
    std::vector<std::uint8_t> scaled(std::size_t(fit.pixelWidth) * std::size_t(fit.pixelHeight));
    for (int y = 0; y < fit.pixelHeight; ++y)
        for (int x = 0; x < fit.pixelWidth; ++x)
            scaled[std::size_t(y) * std::size_t(fit.pixelWidth) + std::size_t(x)] =
                nearestXtermColour(boxAverage(image, fit, x, y));

    out.cols = fit.cols;
    out.rows = fit.rows;
    out.cells.resize(std::size_t(out.cols) * std::size_t(out.rows));
    for (int cy = 0; cy < out.rows; ++cy) {
        for (int cx = 0; cx < out.cols; ++cx) {
            const auto pixel = [&](int y) { return scaled[std::size_t(y) * std::size_t(fit.pixelWidth) + std::size_t(cx)]; };
            // The upper row always exists because the row count is half the pixel height rounded
            // up. With 5 pixel rows the last cell row is 2: upper is 4, lower would be 5 and falls
            // to the background.
            const int upper = 2 * cy, lower = 2 * cy + 1;
            out.cells[std::size_t(cy) * std::size_t(out.cols) + std::size_t(cx)] =
                Cell{kUpperHalfBlock, pixel(upper), lower < fit.pixelHeight ? pixel(lower) : background};
        }
    }
    return out;
}

// left and top may be negative; cells outside the clip are skipped one by one, so the visible rest
// keeps its position.
void drawCellPicture(CellGrid& grid, const CellPicture& picture, int left, int top, const RECT& clip) {
    for (int y = 0; y < picture.rows; ++y) {
        const int gy = top + y;
        if (gy < clip.top || gy >= clip.bottom) continue;
        for (int x = 0; x < picture.cols; ++x) {
            const int gx = left + x;
            if (gx < clip.left || gx >= clip.right) continue;
            grid.put(gx, gy, picture.at(x, y));   // the grid ignores what lies outside it
        }
    }
}

// ---- PixelCanvas ----------------------------------------------------------------

PixelCanvas::PixelCanvas(int width, int height)
    : width_(width < 0 ? 0 : width),
      height_(height < 0 ? 0 : height),
      pixels_(std::size_t(width_) * std::size_t(height_), 0),
      isSet_(pixels_.size(), false) {}

bool PixelCanvas::set(int x, int y, std::uint32_t rgb) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    const std::size_t i = std::size_t(y) * std::size_t(width_) + std::size_t(x);
    // Dropping the top byte keeps stored values within 0..0xFFFFFF.
    pixels_[i] = rgb & 0xFFFFFF;
    isSet_[i] = true;
    return true;
}

// The signed 64-bit result leaves -1 free as a marker, and isSet_ tells a drawn black pixel (0)
// from an unset one.
std::int64_t PixelCanvas::get(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
    const std::size_t i = std::size_t(y) * std::size_t(width_) + std::size_t(x);
    return isSet_[i] ? std::int64_t(pixels_[i]) : -1;
}

void PixelCanvas::drawImage(const PcxImage& image, int x, int y) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height))
        return;
    for (int iy = 0; iy < image.height; ++iy) {
        // Added in 64 bits because the position plus the offset could overflow an int; narrowing
        // for set is harmless once the range check has passed.
        const std::int64_t cy = std::int64_t(y) + iy;
        if (cy < 0 || cy >= height_) continue;
        for (int ix = 0; ix < image.width; ++ix) {
            const std::int64_t cx = std::int64_t(x) + ix;
            if (cx < 0 || cx >= width_) continue;
            set(int(cx), int(cy), image.pixels[std::size_t(iy) * std::size_t(image.width) + std::size_t(ix)]);
        }
    }
}

// Old values stay in pixels_ but cannot be seen, since get looks at isSet_ first.
void PixelCanvas::clear() { isSet_.assign(isSet_.size(), false); }

CellPicture PixelCanvas::toCells(std::uint8_t background) const {
    CellPicture out;
    out.cols = width_;
    out.rows = (height_ + 1) / 2;
    out.cells.resize(std::size_t(out.cols) * std::size_t(out.rows));
    const auto colour = [&](int x, int y) {
        // get also answers -1 below the canvas, so the missing lower half at an odd height becomes
        // background without a separate test.
        const std::int64_t c = get(x, y);
        return c < 0 ? background : nearestXtermColour(std::uint32_t(c));
    };
    for (int cy = 0; cy < out.rows; ++cy)
        for (int cx = 0; cx < out.cols; ++cx)
            out.cells[std::size_t(cy) * std::size_t(out.cols) + std::size_t(cx)] =
                Cell{kUpperHalfBlock, colour(cx, 2 * cy), colour(cx, 2 * cy + 1)};
    return out;
}

}  // namespace ui
