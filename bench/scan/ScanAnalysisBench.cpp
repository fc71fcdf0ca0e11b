// scan_analysis_bench: the analysis of one 1920x1080 picture pair at the
// default settings (85 %, 5 %, Auto) against decoding that picture from a
// JPEG at full size with libjpeg-turbo (the work an MJPEG camera costs at
// the least). Goal: the analysis takes at most 0.1x the decode.
//
// The picture is a textured scene with a moving block and noise, encoded at
// quality 90 (4:2:0) by our own encoder. The decode is timed from the bytes
// in memory to the last RGB row; the analysis from a fresh detector through
// both pictures of the pair (two reductions, one comparison).
#include "core/scan/MotionDetector.h"
#include "core/scan/PictureStore.h"

#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace orv::scan;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRounds = 21;

std::vector<std::uint8_t> scene(int shift, unsigned seed)
{
    std::vector<std::uint8_t> p(static_cast<std::size_t>(kWidth) * kHeight);
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double v = 120 + 40 * std::sin(x * 0.02) * std::cos(y * 0.03) + ((x / 37 + y / 23) % 3) * 15;
            if (x >= 600 + shift && x < 800 + shift && y > 300 && y < 900)
                v = 210 - (y % 40);
            p[static_cast<std::size_t>(y) * kWidth + x] =
                static_cast<std::uint8_t>(std::clamp(std::lround(v + noise(random)), 0L, 255L));
        }
    return p;
}

double decodeMs(const std::string& jpeg, std::vector<std::uint8_t>& rgb)
{
    const auto start = Clock::now();
    jpeg_decompress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    rgb.resize(static_cast<std::size_t>(info.output_width) * info.output_height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgb.data() + static_cast<std::size_t>(info.output_scanline) * info.output_width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    const auto first = scene(0, 1);
    const auto second = scene(300, 2);
    RgbImage rgb{kWidth, kHeight, std::vector<std::uint8_t>(static_cast<std::size_t>(kWidth) * kHeight * 3)};
    for (std::size_t i = 0; i < second.size(); ++i)
        std::fill_n(rgb.pixels.begin() + static_cast<std::ptrdiff_t>(i * 3), 3, second[i]);
    const std::string jpeg = encodeJpeg(rgb, 90);
    if (jpeg.empty()) {
        std::fprintf(stderr, "encoding failed\n");
        return 1;
    }

    std::vector<double> decode, analysis;
    std::vector<std::uint8_t> out;
    bool detected = false;
    for (int round = 0; round < kRounds; ++round) {
        decode.push_back(decodeMs(jpeg, out));
        const auto start = Clock::now();
        MotionDetector detector;
        detector.analyse({first.data(), kWidth, kHeight, kWidth}, std::chrono::milliseconds(0));
        const Analysis a = detector.analyse({second.data(), kWidth, kHeight, kWidth}, std::chrono::milliseconds(500));
        analysis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        detected = a.detected;
    }
    const double d = median(decode), a = median(analysis);
    std::printf("JPEG %dx%d, %zu bytes\n", kWidth, kHeight, jpeg.size());
    std::printf("decode at full size: %.2f ms (median of %d)\n", d, kRounds);
    std::printf("analysis of the pair: %.2f ms (median of %d), motion %s\n", a, kRounds, detected ? "seen" : "missed");
    std::printf("ratio: %.3f (goal <= 0.100): %s\n", a / d, a / d <= 0.1 ? "met" : "NOT MET");
    return a / d <= 0.1 && detected ? 0 : 1;
}
