#pragma once

// Plain picture views shared by the video source, the analysis and the
// picture store. No FFmpeg or Qt type: the analysis is benchmarked and
// fuzzed on these alone.

#include <cstdint>
#include <vector>

namespace orv::scan {

// One 8-bit luminance plane; rows are stride bytes apart (stride >= width).
struct LumaView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// A full-size picture to store: packed RGB, 3 bytes a pixel, rows
// width * 3 bytes apart.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

} // namespace orv::scan
