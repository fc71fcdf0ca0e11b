#pragma once

#include "core/fax/MonoBitmap.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

// Writes a baseline JPEG file whose pixel (x, y) is colour(x, y) (0xRRGGBB);
// greyscale files take the green channel.
void writeJpeg(const std::string& path, int width, int height, const std::function<std::uint32_t(int, int)>& colour,
               bool greyscale = false, int quality = 90);

// A camera-like picture: gradients, shapes and noise, different per seed.
std::uint32_t scenePixel(int x, int y, unsigned seed);

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};
// The file decoded by libjpeg's own djpeg, as grey levels.
std::optional<GreyImage> decodeWithDjpeg(const std::string& path);
// A Windows bitmap file read back by netpbm's bmptopnm.
std::optional<MonoBitmap> readBmpWithNetpbm(const std::string& path);

} // namespace orv::test
