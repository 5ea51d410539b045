// PCX decoder.
//
// File layout (little-endian):
//   offset size  field
//   0      1     manufacturer, 10
//   1      1     version 0..5 (3: no palette information)
//   2      1     encoding, 1 = RLE
//   3      1     bits per pixel per plane: 1, 2, 4 or 8
//   4      8     window Xmin, Ymin, Xmax, Ymax; width = Xmax - Xmin + 1
//   12     4     resolution (ignored)
//   16     48    16-entry RGB palette (EGA), or the CGA colour choice
//   64     1     reserved
//   65     1     planes, 1..4
//   66     2     bytes per line of one plane (at least what the width needs)
//   68     60    palette kind, screen size, filler (ignored)
//   128    ...   RLE data: a byte of the form 11nnnnnn repeats the next byte
//                n times, any other byte stands for itself. The scanlines
//                (per line: plane 0, plane 1, ...) form one stream; runs may
//                cross plane and line ends.
//   end-769 1+768 8 bits x 1 plane only: 0x0C and the 256-entry RGB palette.
//
// Invariants
// 1. Every read of the input is bounded by `size` (RleStream, readU16).
// 2. Nothing is allocated before the header is checked against the caps and
//    the input is long enough to hold the picture at the best RLE ratio.
// 3. On any failure `out` is left empty.
#include "ui/pcx.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ui/user_file.h"

namespace ui {
namespace {

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kVgaPaletteSize = 1 + 768;   // marker and 256 RGB triples
constexpr unsigned char kVgaPaletteMarker = 0x0C;
constexpr int kMaxDimension = 4096;
constexpr std::uint64_t kMaxPixels = 8u * 1024 * 1024;
constexpr long kMaxFileSize = 64L * 1024 * 1024;

using Palette = std::array<std::uint32_t, 256>;

constexpr std::uint32_t rgb(unsigned r, unsigned g, unsigned b) {
    return (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}

// The 16 colours of the EGA and VGA text modes.
constexpr std::uint32_t kDefaultEga[16] = {
    rgb(0x00, 0x00, 0x00), rgb(0x00, 0x00, 0xAA), rgb(0x00, 0xAA, 0x00), rgb(0x00, 0xAA, 0xAA),
    rgb(0xAA, 0x00, 0x00), rgb(0xAA, 0x00, 0xAA), rgb(0xAA, 0x55, 0x00), rgb(0xAA, 0xAA, 0xAA),
    rgb(0x55, 0x55, 0x55), rgb(0x55, 0x55, 0xFF), rgb(0x55, 0xFF, 0x55), rgb(0x55, 0xFF, 0xFF),
    rgb(0xFF, 0x55, 0x55), rgb(0xFF, 0x55, 0xFF), rgb(0xFF, 0xFF, 0x55), rgb(0xFF, 0xFF, 0xFF),
};

struct Header {
    int version;
    int bitsPerPixel;
    int planes;
    int width;
    int height;
    std::size_t bytesPerLine;    // of one plane
    const unsigned char* egaPalette;   // 48 bytes inside the input
};

unsigned readU16(const unsigned char* p) { return unsigned(p[0]) | (unsigned(p[1]) << 8); }

bool supportedDepth(int bitsPerPixel, int planes) {
    switch (bitsPerPixel) {
        case 1: return planes >= 1 && planes <= 4;   // monochrome, 4, 8 or 16 colours
        case 2: return planes == 1 || planes == 2;   // CGA, or 16 colours
        case 4: return planes == 1;                   // 16 colours packed
        case 8: return planes == 1 || planes == 3 || planes == 4;   // VGA, RGB, RGBA
        default: return false;
    }
}

bool parseHeader(const unsigned char* data, std::size_t size, Header& h) {
    if (size < kHeaderSize) return false;
    if (data[0] != 10 || data[1] > 5 || data[2] != 1) return false;
    h.version = data[1];
    h.bitsPerPixel = data[3];
    h.planes = data[65];
    if (!supportedDepth(h.bitsPerPixel, h.planes)) return false;

    const unsigned xMin = readU16(data + 4), yMin = readU16(data + 6);
    const unsigned xMax = readU16(data + 8), yMax = readU16(data + 10);
    if (xMax < xMin || yMax < yMin) return false;
    h.width = int(xMax - xMin + 1);
    h.height = int(yMax - yMin + 1);
    if (h.width > kMaxDimension || h.height > kMaxDimension) return false;
    if (std::uint64_t(h.width) * std::uint64_t(h.height) > kMaxPixels) return false;

    h.bytesPerLine = readU16(data + 66);
    const std::size_t needed = (std::size_t(h.width) * std::size_t(h.bitsPerPixel) + 7) / 8;
    if (h.bytesPerLine < needed) return false;
    h.egaPalette = data + 16;
    return true;
}

// Most bytes n bytes of RLE data can stand for: 63 per pair.
std::uint64_t maxDecodedBytes(std::size_t n) { return std::uint64_t(n / 2) * 63 + n % 2; }

bool allZero(const unsigned char* p, std::size_t n) {
    return std::all_of(p, p + n, [](unsigned char c) { return c == 0; });
}

void headerPalette(const Header& h, Palette& pal) {
    // Version 3 carries no palette; an all-black one is no palette either.
    if (h.version == 3 || allZero(h.egaPalette, 48)) {
        std::copy(std::begin(kDefaultEga), std::end(kDefaultEga), pal.begin());
        return;
    }
    for (int i = 0; i < 16; ++i) {
        const unsigned char* t = h.egaPalette + 3 * i;
        pal[std::size_t(i)] = rgb(t[0], t[1], t[2]);
    }
}

// CGA form of the header palette: byte 0 holds the background colour in its
// high nibble, byte 3 the colour set (bit 6: cyan/magenta/white, else
// green/red/brown) and the intensity (bit 5). Writers of RGB palettes fill
// other bytes as well.
bool isCgaPalette(const unsigned char* p) {
    return allZero(p + 1, 2) && allZero(p + 4, 44);
}

void cgaPalette(const unsigned char* p, Palette& pal) {
    const bool cyanSet = (p[3] & 0x40) != 0;
    const bool light = (p[3] & 0x20) != 0;
    static constexpr int kSets[2][3] = {{2, 4, 6}, {3, 5, 7}};   // EGA colour numbers
    pal[0] = kDefaultEga[p[0] >> 4];
    for (int i = 0; i < 3; ++i)
        pal[std::size_t(i + 1)] = kDefaultEga[kSets[cyanSet ? 1 : 0][i] + (light ? 8 : 0)];
}

bool vgaPalette(const unsigned char* data, std::size_t size, Palette& pal) {
    if (size < kHeaderSize + kVgaPaletteSize) return false;
    const unsigned char* p = data + size - kVgaPaletteSize;
    if (p[0] != kVgaPaletteMarker) return false;
    for (std::size_t i = 0; i < 256; ++i) pal[i] = rgb(p[1 + 3 * i], p[2 + 3 * i], p[3 + 3 * i]);
    return true;
}

// The run-length decoded byte stream, bounded by [pos, end).
class RleStream {
public:
    RleStream(const unsigned char* begin, const unsigned char* end) : pos_(begin), end_(end) {}

    bool read(unsigned char* dst, std::size_t n) {
        while (n > 0) {
            if (runLeft_ > 0) {
                const std::size_t k = std::min(n, runLeft_);
                std::memset(dst, runValue_, k);
                dst += k;
                n -= k;
                runLeft_ -= k;
                continue;
            }
            if (pos_ == end_) return false;
            const unsigned char b = *pos_++;
            if ((b & 0xC0) != 0xC0) {
                *dst++ = b;
                --n;
                continue;
            }
            if (pos_ == end_) return false;
            runLeft_ = b & 0x3F;
            runValue_ = *pos_++;
        }
        return true;
    }

private:
    const unsigned char* pos_;
    const unsigned char* end_;
    std::size_t runLeft_ = 0;
    unsigned char runValue_ = 0;
};

// One decoded scanline (all planes) to pixels.
void unpackLine(const Header& h, const unsigned char* line, const Palette& pal, std::uint32_t* row) {
    const std::size_t bpl = h.bytesPerLine;
    if (h.bitsPerPixel == 8) {
        for (int x = 0; x < h.width; ++x) {
            const auto i = std::size_t(x);
            row[x] = h.planes == 1 ? pal[line[i]] : rgb(line[i], line[bpl + i], line[2 * bpl + i]);
        }
        return;
    }
    const int bpp = h.bitsPerPixel;
    const unsigned mask = (1u << bpp) - 1;
    for (int x = 0; x < h.width; ++x) {
        const std::size_t bit = std::size_t(x) * std::size_t(bpp);
        const int shift = 8 - bpp - int(bit % 8);
        unsigned index = 0;
        for (int p = 0; p < h.planes; ++p) {
            const unsigned value = (line[std::size_t(p) * bpl + bit / 8] >> shift) & mask;
            index |= value << (p * bpp);
        }
        row[x] = pal[index];
    }
}

}  // namespace

bool decodePcx(const unsigned char* data, std::size_t size, PcxImage& out) {
    out = PcxImage{};
    Header h{};
    if (data == nullptr || !parseHeader(data, size, h)) return false;

    Palette pal{};
    std::size_t dataEnd = size;
    if (h.bitsPerPixel == 8 && h.planes == 1) {
        if (!vgaPalette(data, size, pal)) return false;
        dataEnd = size - kVgaPaletteSize;
    } else if (h.bitsPerPixel == 1 && h.planes == 1) {
        pal[0] = rgb(0, 0, 0);
        pal[1] = rgb(0xFF, 0xFF, 0xFF);
    } else if (h.bitsPerPixel == 2 && h.planes == 1 && isCgaPalette(h.egaPalette)) {
        cgaPalette(h.egaPalette, pal);
    } else if (h.bitsPerPixel < 8) {
        headerPalette(h, pal);
    }

    const std::size_t lineBytes = std::size_t(h.planes) * h.bytesPerLine;
    const std::uint64_t streamBytes = std::uint64_t(lineBytes) * std::uint64_t(h.height);
    if (streamBytes > maxDecodedBytes(dataEnd - kHeaderSize)) return false;   // truncated or lying

    PcxImage image;
    image.width = h.width;
    image.height = h.height;
    image.pixels.resize(std::size_t(h.width) * std::size_t(h.height));
    std::vector<unsigned char> line(lineBytes);
    RleStream rle(data + kHeaderSize, data + dataEnd);
    for (int y = 0; y < h.height; ++y) {
        if (!rle.read(line.data(), lineBytes)) return false;
        unpackLine(h, line.data(), pal, image.pixels.data() + std::size_t(y) * std::size_t(h.width));
    }
    out = std::move(image);
    return true;
}

bool loadPcxFile(const char* path, PcxImage& out) {
    out = PcxImage{};
    if (path == nullptr) return false;
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    // A FIFO or a device named as a picture must not block the program.
    std::unique_ptr<std::FILE, Closer> file(openUserFileStream(path));
    if (!file) return false;

    std::vector<unsigned char> bytes;
    unsigned char chunk[64 * 1024];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        if (n > 0) {
            if (bytes.size() + n > std::size_t(kMaxFileSize)) return false;
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        if (n < sizeof chunk) break;
    }
    if (std::ferror(file.get())) return false;
    return decodePcx(bytes.data(), bytes.size(), out);
}

}  // namespace ui
