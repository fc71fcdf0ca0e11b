#include "ScanScenes.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace orv::scan::test {

namespace {
std::uint8_t level(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }
} // namespace

Plane roomScene(int width, int height, unsigned seed)
{
    Plane p(width, height);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> texture(-12, 12);
    const int floorY = height * 2 / 3;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double v = y < floorY ? 150 + 20 * std::sin(x * 0.05) : 90 + 10 * std::sin((x + y) * 0.3);
            p.at(x, y) = level(v + texture(random));
        }
    // A cupboard, a window and a table.
    const struct { int x0, y0, x1, y1, v; } blocks[] = {
        {width / 10, height / 4, width / 4, floorY + height / 10, 70},
        {width / 2, height / 8, width * 3 / 4, height / 3, 200},
        {width * 3 / 5, floorY - height / 10, width * 9 / 10, floorY + height / 20, 50},
    };
    for (const auto& b : blocks)
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x)
                p.at(x, y) = level(b.v + texture(random));
    return p;
}

Plane withNoise(const Plane& p, double sigma, unsigned seed)
{
    Plane out = p;
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, sigma);
    for (auto& v : out.pixels)
        v = level(v + noise(random));
    return out;
}

Plane withBrightness(const Plane& p, double gain, int offset)
{
    Plane out = p;
    for (auto& v : out.pixels)
        v = level(gain * v + offset);
    return out;
}

Plane withPerson(const Plane& p, int x, int personWidth, int personHeight)
{
    Plane out = p;
    const int feet = p.height * 5 / 6;
    for (int y = std::max(0, feet - personHeight); y < feet; ++y)
        for (int px = std::max(0, x); px < std::min(p.width, x + personWidth); ++px) {
            const int row = y - (feet - personHeight);
            // Dark hair, a light shirt, dark trousers.
            const int v = row < personHeight / 8 ? 35 : row < personHeight / 2 ? 215 : 60;
            out.at(px, y) = level(v + ((px + y) % 5) * 3);
        }
    return out;
}

RgbImage rgbOf(const Plane& p)
{
    RgbImage image{p.width, p.height, std::vector<std::uint8_t>(static_cast<std::size_t>(p.width * p.height * 3))};
    for (std::size_t i = 0; i < p.pixels.size(); ++i)
        for (int c = 0; c < 3; ++c)
            image.pixels[i * 3 + static_cast<std::size_t>(c)] = p.pixels[i];
    return image;
}

} // namespace orv::scan::test
