#pragma once

// Small made-up camera pictures for the scanner's tests: a textured room,
// sensor noise, a person walking through, a light switched on.

#include "core/scan/LumaPlane.h"

#include <cstdint>
#include <vector>

namespace orv::scan::test {

struct Plane {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    Plane() = default;
    Plane(int w, int h, std::uint8_t level = 0) : width(w), height(h), pixels(static_cast<std::size_t>(w * h), level) {}
    std::uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    LumaView view() const { return {pixels.data(), width, height, width}; }
};

// A still room: walls, furniture-like blocks and fine texture, levels 40..200.
Plane roomScene(int width, int height, unsigned seed = 1);
// Gaussian sensor noise of this deviation (deterministic for a seed).
Plane withNoise(const Plane& p, double sigma, unsigned seed);
// Every level v becomes gain * v + offset, kept in 0..255.
Plane withBrightness(const Plane& p, double gain, int offset);
// A person seen from a few metres: a textured upright block whose left
// edge is at x (may lie outside the picture), standing on the floor.
Plane withPerson(const Plane& p, int x, int personWidth, int personHeight);

// Packed RGB of a plane (grey) or of a colour gradient, for the store.
RgbImage rgbOf(const Plane& p);

} // namespace orv::scan::test
