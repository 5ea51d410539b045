/*
 * Runs the PCX decoder on arbitrary bytes and aborts if its result contradicts itself. A decoded
 * image needs positive sides and exactly width times height pixels; a rejected input must leave
 * the pixels empty.
 */
#include <cstdio>
#include <cstdlib>

#include "fuzz/targets.h"
#include "ui/pcx.h"

namespace fuzzing {

int pcxTarget(const std::uint8_t* data, std::size_t size) {
    ui::PcxImage image;
    const bool decoded = ui::decodePcx(data, size, image);
    const bool sound = decoded ? image.width > 0 && image.height > 0 &&
                                     image.pixels.size() == static_cast<std::size_t>(image.width) *
                                                                static_cast<std::size_t>(image.height)
                               : image.pixels.empty();
    if (!sound) {
        std::fprintf(stderr, "pcx target: decoded=%d width=%d height=%d pixels=%zu\n", decoded, image.width,
                     image.height, image.pixels.size());
        std::abort();
    }
    return 0;
}

}  // namespace fuzzing
