#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

// An RGB picture, 3 bytes a pixel, rows top to bottom.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* pixel(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// Red grows from left to right, green from top to bottom, blue is 128: a
// smooth picture whose shrunk form is easy to predict.
RgbPicture gradientPicture(int width, int height);
// What the gradient looks like at (x, y) of a copy shrunk to width × height.
void expectedGradient(int width, int height, int x, int y, int rgb[3]);

// Writes picture as a JPEG with libjpeg-turbo's own cjpeg, so the pictures
// our code reads are not made by our code. Returns cjpeg's complaints, empty
// on success.
std::string writeJpeg(const RgbPicture& picture, const std::filesystem::path& path, bool grey = false);

// What djpeg, an independent decoder, makes of a JPEG file.
struct JpegCheck {
    bool decoded = false;    // exit 0: no error and no warning
    bool baseline = false;   // a baseline frame (SOF0) with 8-bit tables
    int width = 0, height = 0, components = 0;
    std::string lumaTableRow; // the first row of quantisation table 0
    RgbPicture picture;       // the decoded pixels
    std::string diagnostics;  // djpeg's output, for failure messages
};
JpegCheck checkJpeg(const std::filesystem::path& path);

} // namespace orv::test
