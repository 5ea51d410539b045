// Writes small PCX pictures for tests: 8 bits per pixel, one plane, the
// VGA palette at the end; every pixel stored as a run of one, so any colour
// index is allowed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace pcx_testing {

// width x height pixels of palette colour indices, row by row; palette:
// 256 entries 0x00RRGGBB (missing entries black).
inline void writePcx(const std::string& path, int width, int height, const std::vector<std::uint8_t>& pixels,
                     const std::vector<std::uint32_t>& palette) {
    std::vector<unsigned char> bytes(128, 0);
    auto put16 = [&bytes](std::size_t at, int v) {
        bytes[at] = static_cast<unsigned char>(v & 0xFF);
        bytes[at + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
    };
    const int bytesPerLine = width + width % 2;
    bytes[0] = 10;   // ZSoft
    bytes[1] = 5;    // version with a VGA palette
    bytes[2] = 1;    // run-length encoded
    bytes[3] = 8;    // bits per pixel
    put16(8, width - 1);
    put16(10, height - 1);
    put16(12, 75);
    put16(14, 75);
    bytes[65] = 1;   // planes
    put16(66, bytesPerLine);
    put16(68, 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < bytesPerLine; ++x) {
            bytes.push_back(0xC1);
            bytes.push_back(x < width ? pixels[std::size_t(y * width + x)] : 0);
        }
    bytes.push_back(0x0C);
    for (int i = 0; i < 256; ++i) {
        const std::uint32_t rgb = std::size_t(i) < palette.size() ? palette[std::size_t(i)] : 0;
        bytes.push_back(static_cast<unsigned char>(rgb >> 16));
        bytes.push_back(static_cast<unsigned char>(rgb >> 8));
        bytes.push_back(static_cast<unsigned char>(rgb));
    }
    velmor::testing::writeFile(path, bytes);
}

// A picture of two halves: red on the left, blue on the right.
inline void writeRedBluePcx(const std::string& path, int width = 40, int height = 20) {
    std::vector<std::uint8_t> pixels(std::size_t(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[std::size_t(y * width + x)] = x < width / 2 ? 1 : 2;
    writePcx(path, width, height, pixels, {0x000000, 0xFF0000, 0x0000FF});
}

}  // namespace pcx_testing
