/*
 * Makes pictures for the fax page tests and reads results back with outside tools. writeJpeg
 * encodes a picture with libjpeg from a colour callback giving 0xRRGGBB per pixel, and scenePixel
 * supplies such a callback's colours: a gradient, a dark block and a bright disc with seeded
 * noise. decodeWithDjpeg and readBmpWithNetpbm run djpeg or bmptopnm into a temporary directory
 * and parse the output, returning an empty optional when the tool fails or its output cannot be
 * read. writeJpeg throws if the file cannot be opened.
 */
#include "FaxPictures.h"

#include "FaxTestSupport.h"
#include "TempDir.h"

#include <cstdio>
#include <random>
#include <stdexcept>

#include <jpeglib.h>

namespace orv::test {

void writeJpeg(const std::string& path, int width, int height, const std::function<std::uint32_t(int, int)>& colour,
               bool greyscale, int quality)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot write " + path);
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, file);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = greyscale ? 1 : 3;
    c.in_color_space = greyscale ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    // TRUE limits quantisation to baseline values.
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * static_cast<std::size_t>(c.input_components));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = colour(x, y);
            if (greyscale) {
                // Greyscale keeps the green byte only, so greys like 0x646464 keep their level.
                row[static_cast<std::size_t>(x)] = static_cast<JSAMPLE>((v >> 8) & 0xFF);
            } else {
                row[static_cast<std::size_t>(x) * 3] = static_cast<JSAMPLE>((v >> 16) & 0xFF);
                row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<JSAMPLE>((v >> 8) & 0xFF);
                row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<JSAMPLE>(v & 0xFF);
            }
        }
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&c, &line, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(file);
}

std::uint32_t scenePixel(int x, int y, unsigned seed)
{
    // A sky gradient, a dark block (a door), a bright disc (a lamp) and
    // sensor noise: the kinds of area dithering meets in a camera picture.
    const unsigned h = (static_cast<unsigned>(x) * 73856093u) ^ (static_cast<unsigned>(y) * 19349663u) ^ (seed * 83492791u);
    // Noise lies in -8..8, taken from bits of the per-pixel hash.
    const int noise = static_cast<int>((h >> 7) % 17) - 8;
    int r = 60 + y * 150 / 480, g = 90 + y * 120 / 480, b = 160 + x * 80 / 640;
    // The seed moves the dark block and sets its level, so different seeds give different scenes.
    const int doorLeft = 100 + static_cast<int>(seed % 5) * 60;
    if (x > doorLeft && x < doorLeft + 120 && y > 180)
        r = g = b = 40 + static_cast<int>(seed % 3) * 20;
    const int dx = x - 480, dy = y - 120;
    // A disc of radius 60 around (480, 120).
    if (dx * dx + dy * dy < 60 * 60)
        r = g = b = 245;
    const auto clamp = [](int v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    return clamp(r + noise) << 16 | clamp(g + noise) << 8 | clamp(b + noise);
}

namespace {

// "P5 w h 255" followed by the pixels.
std::optional<GreyImage> parsePgm(const std::string& bytes)
{
    int w = 0, h = 0, max = 0, used = 0;
    if (std::sscanf(bytes.c_str(), "P5 %d %d %d%n", &w, &h, &max, &used) != 3 || max != 255)
        return std::nullopt;
    // One whitespace byte separates the maximum value from the pixels.
    const std::size_t start = static_cast<std::size_t>(used) + 1;
    if (bytes.size() < start + static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
        return std::nullopt;
    GreyImage image{w, h, {}};
    // The size check above ensures at least w * h pixel bytes follow.
    image.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
    return image;
}

} // namespace

std::optional<GreyImage> decodeWithDjpeg(const std::string& path)
{
    TempDir dir;
    const std::string out = dir.file("out.pgm").string();
    if (runProcess({"djpeg", "-grayscale", "-pnm", "-outfile", out, path}, "/dev/null") != 0)
        return std::nullopt;
    return parsePgm(readFile(out));
}

std::optional<MonoBitmap> readBmpWithNetpbm(const std::string& path)
{
    TempDir dir;
    const std::string out = dir.file("out.pbm").string();
    // bmptopnm writes to standard output, which the second argument sends to the file.
    if (runProcess({"bmptopnm", path}, out) != 0)
        return std::nullopt;
    try {
        // A PbmError from parsing becomes an empty result, like a failed tool.
        return MonoBitmap::fromPbm(readFile(out));
    } catch (const PbmError&) {
        return std::nullopt;
    }
}

} // namespace orv::test
