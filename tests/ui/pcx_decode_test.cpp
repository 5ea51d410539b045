// PCX decoder: small pictures written here decode to the expected pixels;
// truncated, malformed and lying files give false with an empty image.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "ui/pcx.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Pixels = std::vector<std::uint32_t>;

// Pixels are 0xRRGGBB with the top byte zero.
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// Describes a picture from which header() builds the 128 header bytes. The defaults give a version
// 5 picture of one pixel with 8 bits in one plane; tests change only what they are about.
struct Layout {
    int version = 5;
    int bitsPerPixel = 8;
    int planes = 1;
    // The header stores a window with inclusive corners, not a size, so the origin matters only
    // through the difference.
    int xMin = 0, yMin = 0;
    int width = 1, height = 1;
    // Counts the bytes of one plane; a full scanline takes this many times planes.
    int bytesPerLine = 0;   // 0: the width's need rounded up to even
    // Sixteen entries of red, green and blue, or the CGA choice bytes in the first and fourth
    // place.
    std::array<unsigned char, 48> ega{};
};

// Writes the low byte first, so 300 (0x012C) becomes 2C 01. Bits above the sixteenth are dropped,
// and both places must already exist in b.
void putU16(Bytes& b, std::size_t at, int v) {
    b[at] = static_cast<unsigned char>(v & 0xFF);
    b[at + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

// A width of 10 at 1 bit needs (10 + 7) / 8 = 2 bytes and stays at 2; a width of 3 at 8 bits needs
// 3 and is padded to 4. An explicit value is taken as it is, even if odd.
int bytesPerLine(const Layout& l) {
    if (l.bytesPerLine != 0) return l.bytesPerLine;
    const int need = (l.width * l.bitsPerPixel + 7) / 8;
    return need + need % 2;
}

Bytes header(const Layout& l) {
    Bytes h(128, 0);
    h[0] = 10;
    h[1] = static_cast<unsigned char>(l.version);
    h[2] = 1;
    h[3] = static_cast<unsigned char>(l.bitsPerPixel);
    putU16(h, 4, l.xMin);
    putU16(h, 6, l.yMin);
    // The maximum is inclusive: xMin 10 and width 3 give 12, and the decoder must add 1 to get the
    // width back.
    putU16(h, 8, l.xMin + l.width - 1);
    putU16(h, 10, l.yMin + l.height - 1);
    putU16(h, 12, 75);
    putU16(h, 14, 75);
    // The 48 palette bytes fill places 16 to 63, which leaves the plane count at 65 untouched.
    std::copy(l.ega.begin(), l.ega.end(), h.begin() + 16);
    h[65] = static_cast<unsigned char>(l.planes);
    putU16(h, 66, bytesPerLine(l));
    putU16(h, 68, 1);
    return h;
}

// RLE: runs of up to 63 equal bytes; a byte of the form 11xxxxxx always as a
// run. `lineBytes` > 0 restarts the runs at every scanline (as most writers
// do); 0 encodes the scanlines as one stream, so runs cross line ends.
Bytes rle(const Bytes& raw, std::size_t lineBytes) {
    Bytes out;
    std::size_t i = 0;
    while (i < raw.size()) {
        // End of the scanline that holds i: with 4 bytes per line and i = 5 it is (1 + 1) * 4 = 8.
        const std::size_t lineEnd = lineBytes ? (i / lineBytes + 1) * lineBytes : raw.size();
        std::size_t n = 1;
        while (i + n < lineEnd && n < 63 && raw[i + n] == raw[i]) ++n;
        // The low six bits hold the count, hence the limit of 63. Five 9s become C5 09, a single 5
        // stays 05, and a single C8 becomes C1 C8, as it would otherwise be read as a count.
        if (n > 1 || raw[i] >= 0xC0) out.push_back(static_cast<unsigned char>(0xC0 | n));
        out.push_back(raw[i]);
        i += n;
    }
    return out;
}

// Gives the marker byte and 256 colours of 3 bytes, 769 bytes in all; the refusal cases subtract
// that number to find the marker.
Bytes vgaPalette(const std::function<std::uint32_t(int)>& colour) {
    Bytes p{0x0C};
    for (int i = 0; i < 256; ++i) {
        const std::uint32_t c = colour(i);
        p.push_back(static_cast<unsigned char>(c >> 16));
        p.push_back(static_cast<unsigned char>(c >> 8));
        p.push_back(static_cast<unsigned char>(c));
    }
    return p;
}

// Gives every index its own colour with channels that rarely agree, so a wrong index or swapped
// channels show up. Index 5 gives 0x05FA5F.
std::uint32_t vgaColour(int i) {
    return (std::uint32_t(i) << 16) | (std::uint32_t(255 - i) << 8) | std::uint32_t(i ^ 0x5A);
}

// The tail follows the picture data directly; for VGA pictures it is the palette, which has to end
// the file.
Bytes file(const Layout& l, const Bytes& encoded, const Bytes& tail = {}) {
    Bytes f = header(l);
    f.insert(f.end(), encoded.begin(), encoded.end());
    f.insert(f.end(), tail.begin(), tail.end());
    return f;
}

// The index must be 0 to 15; 15 fills the last three bytes, 45 to 47.
void setEga(Layout& l, int index, std::uint32_t c) {
    l.ega[std::size_t(3 * index)] = static_cast<unsigned char>(c >> 16);
    l.ega[std::size_t(3 * index + 1)] = static_cast<unsigned char>(c >> 8);
    l.ega[std::size_t(3 * index + 2)] = static_cast<unsigned char>(c);
}

// The added 3 keeps index 0 apart from plain black: 0 gives 0x000003 and 15 gives 0xF0F0F3.
std::uint32_t egaColour(int i) { return 0x101010u * std::uint32_t(i) + 0x000003u; }

Layout withEgaPalette(Layout l) {
    for (int i = 0; i < 16; ++i) setEga(l, i, egaColour(i));
    return l;
}

::testing::AssertionResult decodesTo(const Bytes& f, int width, int height, const Pixels& expected) {
    ui::PcxImage img;
    if (!ui::decodePcx(f.data(), f.size(), img)) return ::testing::AssertionFailure() << "rejected";
    // The size is compared before the pixels, because 2x3 and 3x2 pictures could hold the same
    // list.
    if (img.width != width || img.height != height)
        return ::testing::AssertionFailure() << "size " << img.width << "x" << img.height;
    if (img.pixels != expected) {
        auto r = ::testing::AssertionFailure() << "pixels:";
        for (std::uint32_t p : img.pixels) r << " " << std::hex << p;
        return r;
    }
    return ::testing::AssertionSuccess();
}

// ---- the supported kinds ------------------------------------------------------

TEST(PcxDecode, MonochromeOddWidth) {
    Layout l;
    l.bitsPerPixel = 1;
    l.width = 10;
    l.height = 2;
    // Rows 1010110011 and 0111111110, 2 bytes per line; pad bits set on purpose.
    const Bytes raw = {0xAC, 0xFF, 0x7F, 0x80 | 0x3F};
    // A set bit is white and the highest bit is the leftmost pixel. The last byte is 0xBF: its top
    // bits 1 and 0 are pixels, the other six are padding that must not show.
    const std::uint32_t W = kWhite, B = kBlack;
    EXPECT_TRUE(decodesTo(file(l, rle(raw, 2)), 10, 2,
                          {W, B, W, B, W, W, B, B, W, W,   //
                           B, W, W, W, W, W, W, W, W, B}));
}

TEST(PcxDecode, SixteenColoursInFourPlanesWithHeaderPalette) {
    Layout l = withEgaPalette({});
    l.bitsPerPixel = 1;
    l.planes = 4;
    l.width = 5;
    l.height = 2;
    // Row 0 indices 1 2 4 8 15, row 1 indices 0 3 12 6 0; per line plane 0..3.
    const Bytes raw = {0x88, 0, 0x48, 0, 0x28, 0, 0x18, 0,
                       0x40, 0, 0x50, 0, 0x30, 0, 0x20, 0};
    // Plane p supplies bit p of the index. In row 0 the planes start with the bits 10001, 01001,
    // 00101 and 00011, so the first pixel is 1 and the fifth is 15.
    const auto c = egaColour;
    EXPECT_TRUE(decodesTo(file(l, rle(raw, 8)), 5, 2,
                          {c(1), c(2), c(4), c(8), c(15), c(0), c(3), c(12), c(6), c(0)}));
}

TEST(PcxDecode, VersionThreeUsesTheDefaultColours) {
    // The header palette is filled in on purpose: version 3 must ignore it and use the standard
    // colours, light blue for 9 and brown for 6.
    Layout l = withEgaPalette({});
    l.version = 3;
    l.bitsPerPixel = 1;
    l.planes = 4;
    l.width = 2;
    // Indices 9 and 6: bit 0 in planes 0 and 3, bits 1 and 2.
    const Bytes raw = {0x80, 0, 0x40, 0, 0x40, 0, 0x80, 0};
    EXPECT_TRUE(decodesTo(file(l, rle(raw, 8)), 2, 1, {0x5555FF, 0xAA5500}));
}

// With three planes the index has three bits: the planes 110, 101 and 110 read downwards give 7, 5
// and 2.
TEST(PcxDecode, EightColoursInThreePlanes) {
    Layout l = withEgaPalette({});
    l.bitsPerPixel = 1;
    l.planes = 3;
    l.width = 3;
    // Indices 7 5 2.
    const Bytes raw = {0xC0, 0, 0xA0, 0, 0xC0, 0};
    EXPECT_TRUE(decodesTo(file(l, rle(raw, 6)), 3, 1, {egaColour(7), egaColour(5), egaColour(2)}));
}

TEST(PcxDecode, SixteenColoursPacked) {
    Layout l = withEgaPalette({});
    l.bitsPerPixel = 4;
    l.width = 3;
    // The high half of a byte is the left pixel: 1F gives 1 and 15, and 20 gives 2 and a padding
    // half.
    const Bytes raw = {0x1F, 0x20};
    EXPECT_TRUE(decodesTo(file(l, rle(raw, 2)), 3, 1, {egaColour(1), egaColour(15), egaColour(2)}));
}

TEST(PcxDecode, VgaPaletteOddWidth) {
    Layout l;
    l.width = 3;
    l.height = 2;
    // The fourth byte of each line is padding with a value of its own, so taking it for a pixel
    // would shift the second row.
    const Bytes raw = {5, 200, 255, 0xEE, 0, 1, 2, 0xC5};   // 4 bytes per line, padded
    const auto c = vgaColour;
    EXPECT_TRUE(decodesTo(file(l, rle(raw, 4), vgaPalette(vgaColour)), 3, 2,
                          {c(5), c(200), c(255), c(0), c(1), c(2)}));
}

TEST(PcxDecode, TrueColourPlanes) {
    Layout l;
    l.planes = 3;
    l.width = 2;
    // Two bytes per plane: the first pixel takes 10, 30 and 50, which is 0x0A1E32.
    const Bytes raw = {10, 20, 30, 40, 50, 60};   // red, green, blue planes
    EXPECT_TRUE(decodesTo(file(l, rle(raw, 6)), 2, 1, {0x0A1E32, 0x14283C}));
    l.planes = 4;   // a fourth (alpha) plane is ignored
    const Bytes rgba = {10, 20, 30, 40, 50, 60, 0xFF, 0};
    EXPECT_TRUE(decodesTo(file(l, rle(rgba, 8)), 2, 1, {0x0A1E32, 0x14283C}));
}

TEST(PcxDecode, CgaColourChoice) {
    Layout l;
    l.bitsPerPixel = 2;
    l.width = 4;
    // The high half of the first palette byte is a colour number for index 0; here it is 1.
    l.ega[0] = 0x10;          // background: blue
    l.ega[3] = 0x40 | 0x20;   // cyan, magenta, white; light
    const Bytes raw = {0x1B, 0};   // indices 0 1 2 3
    EXPECT_TRUE(decodesTo(file(l, rle(raw, 2)), 4, 1, {0x0000AA, 0x55FFFF, 0xFF55FF, 0xFFFFFF}));
    l.ega[0] = 0x00;
    l.ega[3] = 0x00;   // green, red, brown; dark
    EXPECT_TRUE(decodesTo(file(l, rle(raw, 2)), 4, 1, {0x000000, 0x00AA00, 0xAA0000, 0xAA5500}));
}

// The depth is the same as in the CGA case, but the header holds full RGB triples, and these must
// win over the CGA reading.
TEST(PcxDecode, FourColoursWithRgbHeaderPalette) {
    Layout l = withEgaPalette({});
    l.bitsPerPixel = 2;
    l.width = 4;
    const Bytes raw = {0xE4, 0};   // indices 3 2 1 0
    EXPECT_TRUE(decodesTo(file(l, rle(raw, 2)), 4, 1, {egaColour(3), egaColour(2), egaColour(1), egaColour(0)}));
}

TEST(PcxDecode, WindowGivesTheSize) {
    Layout l;
    l.xMin = 10;
    // 300 does not fit into one byte, so the high byte of the window fields has to be read too.
    // The width is 12 - 10 + 1 = 3.
    l.yMin = 300;
    l.width = 3;
    l.height = 1;
    const Bytes raw = {1, 2, 3, 0};
    EXPECT_TRUE(decodesTo(file(l, rle(raw, 4), vgaPalette(vgaColour)), 3, 1,
                          {vgaColour(1), vgaColour(2), vgaColour(3)}));
}

TEST(PcxDecode, WideLinePaddingIsSkipped) {
    Layout l;
    l.bitsPerPixel = 1;
    l.width = 3;
    l.height = 2;
    l.bytesPerLine = 5;   // odd and larger than needed
    // Only the first byte of each five holds pixels, A0 as 101 and 40 as 010; the nonzero rest
    // would show if it were used.
    const Bytes raw = {0xA0, 0xFF, 0xFF, 0xFF, 0xFF, 0x40, 0x12, 0x34, 0x56, 0x78};
    EXPECT_TRUE(decodesTo(file(l, rle(raw, 5)), 3, 2, {kWhite, kBlack, kWhite, kBlack, kWhite, kBlack}));
}

// Runs written by hand that carry over from one scanline to the next.
TEST(PcxDecode, RunsCrossLineEnds) {
    Layout mono;
    mono.bitsPerPixel = 1;
    mono.width = 16;
    mono.height = 3;
    // FF FF | FF 00 | 0F 0F
    const Bytes stream = {0xC3, 0xFF, 0x00, 0xC2, 0x0F};
    Pixels expected;
    // The first 24 pixels are the three FF bytes of one run: all of row 0 and the left half of row
    // 1.
    for (int i = 0; i < 24; ++i) expected.push_back(kWhite);
    for (int i = 0; i < 8; ++i) expected.push_back(kBlack);
    for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < 4; ++i) expected.push_back(kBlack);
        for (int i = 0; i < 4; ++i) expected.push_back(kWhite);
    }
    EXPECT_TRUE(decodesTo(file(mono, stream), 16, 3, expected));

    Layout vga;
    vga.width = 3;
    vga.height = 2;   // 4 bytes per line: 9 9 9 (9) | 9 4 4 (4)
    // The first run covers row 0 with its padding byte and the first pixel of row 1.
    const Bytes vgaStream = {0xC5, 9, 0xC3, 4};
    const auto c = vgaColour;
    EXPECT_TRUE(decodesTo(file(vga, vgaStream, vgaPalette(vgaColour)), 3, 2,
                          {c(9), c(9), c(9), c(9), c(4), c(4)}));

    // One run over all planes and lines of a four-plane picture: index 15.
    Layout planar = withEgaPalette({});
    planar.bitsPerPixel = 1;
    planar.planes = 4;
    planar.width = 16;
    planar.height = 2;
    // D0 is a run of 16 bytes, which is 2 rows of 4 planes of 2 bytes.
    EXPECT_TRUE(decodesTo(file(planar, {0xD0, 0xFF}), 16, 2, Pixels(32, egaColour(15))));
}

TEST(PcxDecode, StreamEncodingMatchesLineEncoding) {
    Layout l;
    l.width = 7;
    l.height = 5;
    Bytes raw;
    // C7 has to be written as a run, and row 2 consists of it entirely. Encoded by lines, rows 2
    // and 3 give runs of 8 and 3; encoded as a stream they merge into one of 11.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) raw.push_back(static_cast<unsigned char>(x < 3 || y == 2 ? 0xC7 : x));
    Pixels expected;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) expected.push_back(vgaColour(x < 3 || y == 2 ? 0xC7 : x));
    EXPECT_TRUE(decodesTo(file(l, rle(raw, 8), vgaPalette(vgaColour)), 7, 5, expected));
    EXPECT_TRUE(decodesTo(file(l, rle(raw, 0), vgaPalette(vgaColour)), 7, 5, expected));
}

TEST(PcxDecode, ZeroLengthRunsAndTrailingBytesAreHarmless) {
    Layout l;
    l.bitsPerPixel = 1;
    l.width = 8;
    // C0 55 and C0 00 are runs of length zero: the byte after the count is read but adds nothing.
    // C1 F0 and the plain 00 then fill the 2 bytes of the line.
    const Bytes stream = {0xC0, 0x55, 0xC1, 0xF0, 0xC0, 0x00, 0x00, 0x12, 0x34};   // F0 00, then junk
    Pixels expected(8, kBlack);
    for (int i = 0; i < 4; ++i) expected[std::size_t(i)] = kWhite;
    EXPECT_TRUE(decodesTo(file(l, stream), 8, 1, expected));
}

TEST(PcxDecode, LargestSideIsAccepted) {
    Layout l;
    l.bitsPerPixel = 1;
    // 4096 is the last width allowed; the refusal table tries 4097.
    l.width = 4096;
    l.height = 2;
    const Bytes raw(2 * 512, 0xFF);
    ui::PcxImage img;
    const Bytes f = file(l, rle(raw, 512));
    ASSERT_TRUE(ui::decodePcx(f.data(), f.size(), img));
    EXPECT_EQ(img.width, 4096);
    EXPECT_EQ(img.pixels, Pixels(8192, kWhite));
}

// ---- files that must be refused ------------------------------------------------

Bytes validVga() {
    Layout l;
    l.width = 3;
    l.height = 2;
    return file(l, rle({5, 200, 255, 0, 0, 1, 2, 0}, 4), vgaPalette(vgaColour));
}

// Has no palette at the end, so its last byte belongs to the picture data and cutting even one
// byte makes it incomplete.
Bytes validPlanar() {
    Layout l = withEgaPalette({});
    l.bitsPerPixel = 1;
    l.planes = 4;
    l.width = 5;
    l.height = 2;
    return file(l, rle({0x88, 0, 0x48, 0, 0x28, 0, 0x18, 0, 0x40, 0, 0x50, 0, 0x30, 0, 0x20, 0}, 8));
}

// One row of the refusal table: a label for the failure message and a function that builds the
// file when its turn comes.
struct BadFile {
    const char* what;
    std::function<Bytes()> make;
};

// Takes the file by value, so the table rows can share one original without changing it for each
// other. The same holds for withU16 and cut.
Bytes with(Bytes f, std::size_t at, unsigned char v) {
    f[at] = v;
    return f;
}

Bytes withU16(Bytes f, std::size_t at, int v) {
    putU16(f, at, v);
    return f;
}

Bytes cut(Bytes f, std::size_t keep) {
    f.resize(keep);
    return f;
}

TEST(PcxDecode, MalformedTruncatedAndLyingFilesAreRefused) {
    const Bytes vga = validVga();
    const Bytes planar = validPlanar();
    // 4096 * 2048 is 8,388,608 pixels; tooMany has twice that with both sides still at 4096.
    Layout huge;
    huge.bitsPerPixel = 1;
    huge.width = 4096;
    huge.height = 2048;
    Layout tooTall = huge;
    tooTall.width = 2048;
    tooTall.height = 4097;
    Layout tooMany = huge;
    tooMany.height = 4096;   // each side allowed, the product is not
    // A row damages a valid file in one respect where it can, so that the named check has to catch
    // it. For example, Xmin 5 lies beyond the Xmax of 4, and Xmax 0xFFFF with Xmin 0 is a width of
    // 65536, which would be 0 in 16 bits. The functions refer to vga, planar and the layouts by
    // reference, so these must outlive the table.
    const BadFile table[] = {
        {"empty", [] { return Bytes{}; }},
        {"shorter than the header", [&] { return cut(planar, 127); }},
        {"header only", [&] { return cut(planar, 128); }},
        {"manufacturer", [&] { return with(planar, 0, 11); }},
        {"version 6", [&] { return with(planar, 1, 6); }},
        {"not RLE", [&] { return with(planar, 2, 0); }},
        {"unknown encoding", [&] { return with(planar, 2, 2); }},
        {"0 bits per pixel", [&] { return with(planar, 3, 0); }},
        {"3 bits per pixel", [&] { return with(planar, 3, 3); }},
        {"24 bits per pixel", [&] { return with(planar, 3, 24); }},
        {"no planes", [&] { return with(planar, 65, 0); }},
        {"5 planes", [&] { return with(planar, 65, 5); }},
        {"8 bits in 2 planes", [&] { return with(with(planar, 3, 8), 65, 2); }},
        {"4 bits in 4 planes", [&] { return with(planar, 3, 4); }},
        {"Xmax before Xmin", [&] { return withU16(planar, 4, 5); }},
        {"Ymax before Ymin", [&] { return withU16(planar, 6, 2); }},
        {"width 4097", [&] { return withU16(planar, 8, 4096); }},
        {"width 65536 by wrap", [&] { return withU16(withU16(planar, 4, 0), 8, 0xFFFF); }},
        {"height 4097", [&] { return file(tooTall, {0xFF, 0xFF}); }},
        {"too many pixels", [&] { return file(tooMany, {0xFF, 0xFF}); }},
        {"huge picture, tiny data", [&] { return file(huge, {0xFF, 0xFF, 0xC1, 0xFF}); }},
        {"no bytes per line", [&] { return withU16(planar, 66, 0); }},
        {"bytes per line below the width", [&] { return withU16(vga, 66, 2); }},
        {"lines wider than the data", [&] { return withU16(planar, 66, 400); }},
        {"taller than the data", [&] { return withU16(planar, 10, 3); }},
        {"data cut in the last line", [&] { return cut(planar, planar.size() - 1); }},
        {"run count without its byte", [&] {
             Layout l;
             l.bitsPerPixel = 1;
             l.width = 16;
             // The line needs 2 bytes: 12 is the first, and C1 announces one more that the file
             // does not have.
             return file(l, {0x12, 0xC1});
         }},
        {"VGA palette missing", [&] { return cut(vga, vga.size() - 769); }},
        {"VGA palette cut", [&] { return cut(vga, vga.size() - 1); }},
        {"VGA palette marker", [&] { return with(vga, vga.size() - 769, 0x0B); }},
        {"VGA data cut before the palette", [&] {
             Bytes f = vga;
             f.erase(f.end() - 770);   // the last data byte; the palette stays intact
             return f;
         }},
        {"VGA palette only", [&] {
             // The palette directly follows the header, so its bytes must not be taken for the
             // missing picture data.
             Bytes f = header({});
             const Bytes p = vgaPalette(vgaColour);
             f.insert(f.end(), p.begin(), p.end());
             return f;
         }},
    };
    for (const BadFile& bad : table) {
        const Bytes f = bad.make();
        ui::PcxImage img;
        // The image starts out filled, so the checks below prove that a refusal clears it and does
        // not merely leave it alone.
        img.width = 7;
        img.height = 7;
        img.pixels.assign(49, 1);
        EXPECT_FALSE(ui::decodePcx(f.data(), f.size(), img)) << bad.what;
        EXPECT_EQ(img.width, 0) << bad.what;
        EXPECT_EQ(img.height, 0) << bad.what;
        EXPECT_TRUE(img.pixels.empty()) << bad.what;
    }
    ui::PcxImage img;
    // A null pointer is refused even when the size claims data.
    EXPECT_FALSE(ui::decodePcx(nullptr, 1000, img));
}

// ---- robustness properties (cheap under ASan) ----------------------------------

std::vector<Bytes> samples() {
    // Valid files of several kinds, none with a VGA palette, because EveryPrefixIsRefused relies
    // on files that end with their picture data.
    Layout mono;
    mono.bitsPerPixel = 1;
    mono.width = 10;
    mono.height = 3;
    Layout cga;
    cga.bitsPerPixel = 2;
    cga.width = 9;
    cga.height = 2;
    Layout rgbLayout;
    rgbLayout.planes = 3;
    rgbLayout.width = 3;
    rgbLayout.height = 2;
    return {
        validPlanar(),
        file(mono, rle({0xAC, 0xFF, 0xFF, 0x00, 0x0F, 0xC3}, 0)),
        file(cga, rle({0x1B, 0xE4, 0x00, 0x00, 0xFF, 0xFF, 0xC0, 0x01}, 0)),
        file(rgbLayout, rle(Bytes(24, 0xC9), 12)),
    };
}

// For files whose right pixels are unknown, checks only that an accepted image has a size and
// exactly width times height pixels.
void expectConsistent(const ui::PcxImage& img) {
    EXPECT_GE(img.width, 1);
    EXPECT_GE(img.height, 1);
    EXPECT_EQ(img.pixels.size(), std::size_t(img.width) * std::size_t(img.height));
}

// Without trailing data every strict prefix of a file is truncated.
TEST(PcxDecode, EveryPrefixIsRefused) {
    for (const Bytes& f : samples()) {
        ui::PcxImage img;
        // The whole file must decode first; otherwise the refusals below would say nothing about
        // the cut.
        ASSERT_TRUE(ui::decodePcx(f.data(), f.size(), img));
        // Stops one short of the full size and starts with an empty file. The last byte counts
        // even where it is only line padding, as in the CGA sample.
        for (std::size_t n = 0; n < f.size(); ++n) {
            const Bytes prefix(f.begin(), f.begin() + std::ptrdiff_t(n));
            EXPECT_FALSE(ui::decodePcx(prefix.data(), prefix.size(), img)) << n;
        }
    }
}

// A VGA file's palette sits at the end, so a prefix may find a palette where
// the data was: it must then still give a whole picture.
TEST(PcxDecode, EveryPrefixOfAVgaFileIsRefusedOrWhole) {
    const Bytes f = validVga();
    // Includes the full length, so the undamaged file goes through the same check.
    for (std::size_t n = 0; n <= f.size(); ++n) {
        const Bytes prefix(f.begin(), f.begin() + std::ptrdiff_t(n));
        ui::PcxImage img;
        if (ui::decodePcx(prefix.data(), prefix.size(), img)) {
            expectConsistent(img);
        } else {
            EXPECT_TRUE(img.pixels.empty());
        }
    }
}

TEST(PcxDecode, DamagedBytesNeverBreakTheDecoder) {
    // The seed is fixed and the sequence of mt19937 is laid down by the standard, so a failure can
    // be repeated.
    std::mt19937 random(4711);
    std::vector<Bytes> files = samples();
    files.push_back(validVga());
    for (const Bytes& original : files) {
        for (int round = 0; round < 400; ++round) {
            Bytes f = original;
            // Changes 1 to 4 bytes. A place can be hit twice or get its old value back, and damage
            // to pixels alone still decodes, so both outcomes are accepted as long as the image
            // fits the result.
            const int changes = 1 + int(random() % 4);
            for (int k = 0; k < changes; ++k)
                f[random() % f.size()] = static_cast<unsigned char>(random());
            ui::PcxImage img;
            if (ui::decodePcx(f.data(), f.size(), img)) {
                expectConsistent(img);
            } else {
                EXPECT_TRUE(img.pixels.empty());
            }
        }
    }
}

// ---- loading from a file --------------------------------------------------------

using velmor::testing::writeFile;

TEST(PcxLoad, ReadsAFile) {
    const velmor::testing::TempDir dir("pcx");
    const std::string path = dir / "vga.pcx";
    ASSERT_TRUE(writeFile(path, validVga()));

    ui::PcxImage img;
    ASSERT_TRUE(ui::loadPcxFile(path.c_str(), img));
    EXPECT_EQ(img.width, 3);
    EXPECT_EQ(img.height, 2);
    // The padding bytes of validVga do not appear: 6 pixels come out of 8 data bytes.
    EXPECT_EQ(img.pixels, (Pixels{vgaColour(5), vgaColour(200), vgaColour(255), vgaColour(0),
                                  vgaColour(1), vgaColour(2)}));
}

TEST(PcxLoad, MissingBrokenOrUnreadableFilesGiveFalse) {
    const velmor::testing::TempDir dir("pcx");
    const std::string broken = dir / "broken.pcx";
    // The full file has 144 bytes, 128 of header and 16 of data, so 4 data bytes are lost.
    ASSERT_TRUE(writeFile(broken, cut(validPlanar(), 140)));
    const std::string missing = dir / "does_not_exist.pcx";
    // The directory itself stands for a path that exists but cannot be read as a file; on POSIX
    // systems opening one can succeed and only the reading fails.
    for (const std::string& path : {missing, broken, dir.str()}) {
        ui::PcxImage img;
        // Old contents are put in first to show that loading clears the image on failure too.
        img.width = 2;
        img.pixels.assign(2, 0);
        EXPECT_FALSE(ui::loadPcxFile(path.c_str(), img)) << path;
        EXPECT_EQ(img.width, 0) << path;
        EXPECT_TRUE(img.pixels.empty()) << path;
    }
    ui::PcxImage img;
    EXPECT_FALSE(ui::loadPcxFile(nullptr, img));
}

}  // namespace
