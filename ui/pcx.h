// PCX picture files: the decoder behind DrawPcxFile.
//
// Handles 1, 2, 4 and 8 bits per pixel with 1 to 4 planes, the EGA palette
// of the header and the VGA 256-colour palette at the end of the file, with
// RLE runs that cross line ends. Any malformed, truncated or lying file
// gives false and leaves `out` empty; the decoder never reads outside the
// input and bounds the picture size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ui {

struct PcxImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;   // row-major, 0x00RRGGBB
};

bool decodePcx(const unsigned char* data, std::size_t size, PcxImage& out);
bool loadPcxFile(const char* path, PcxImage& out);

}  // namespace ui
