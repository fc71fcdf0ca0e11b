// net_mobile_picture_bench: the picture conversion for mobile telephones of
// 1920 x 1080 camera pictures against the decode alone of the same file at
// the conversion's DCT scale (1/8: 240 x 135, the smallest that covers the
// 160 x 90 result) with the conversion's fast settings, in the same run.
// Whatever the conversion does, it must read every entropy-coded bit of the
// file at that scale: that decode is its floor. Goal: the conversion takes
// at most 1.1 times its floor, i.e. resampling, encoding and putting the
// file in place add at most a tenth. Exit status 0 when the goal is met for
// every picture.
//
// Three pictures of the same scene with more and more sensor noise, at the
// scanner's default quality 90: the noisier, the more entropy-coded data.
//
// Processor time of the calling thread, so that other work on the machine
// does not blur the figures. Both read the same file whole from the page
// cache and decode it from memory.
// The conversion is timed whole: opening, decoding at the reduced scale,
// resampling to 160 x 90, encoding and putting the file in place. Shown
// beside it for reference: a plain full-size decode with libjpeg-turbo's
// default settings ("decode": accurate integer transform, fancy
// upsampling), which is what a viewer does, and the same decode with the
// conversion's fast settings ("fast dec").
#include "NetBench.h"

#include "core/actions/MobilePicture.h"
#include "core/platform/AtomicFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <time.h>
#include <unistd.h>

namespace {

using orv::bench::median;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRounds = 30;
constexpr double kGoal = 1.1; // conversion / decode at its scale

// A camera-like picture: soft gradients, a few hard-edged shapes and sensor
// noise, so the entropy-coded data has a photograph's density.
std::vector<unsigned char> scene(double noiseLevel)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, noiseLevel);
    std::vector<unsigned char> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double v[3] = {80 + 100.0 * x / kWidth, 60 + 120.0 * y / kHeight,
                           120 + 60 * std::sin(x / 90.0) * std::cos(y / 70.0)};
            if ((x / 160 + y / 120) % 5 == 0)
                v[0] += 70;
            if (std::hypot(x - 1300, y - 500) < 220)
                v[2] -= 90;
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3 + c] =
                    static_cast<unsigned char>(std::clamp(v[c] + noise(rng), 0.0, 255.0));
        }
    return rgb;
}

bool writeScene(const std::string& path, double noiseLevel)
{
    const auto rgb = scene(noiseLevel);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(&rgb[static_cast<std::size_t>(c.next_scanline) * kWidth * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(out) == 0;
}

// The whole picture into memory, as a viewer would: at full size, or at the
// DCT scale 1/denominator. The file is read the way the conversion reads it:
// whole, then decoded from memory.
bool decodePicture(const std::string& path, std::vector<unsigned char>& pixels, bool fast, unsigned denominator = 1)
{
    const auto bytes = orv::readWholeFile(path);
    if (!bytes)
        return false;
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    d.scale_num = 1;
    d.scale_denom = denominator;
    if (fast) {
        d.dct_method = JDCT_IFAST;
        d.do_fancy_upsampling = FALSE;
    }
    jpeg_start_decompress(&d);
    const std::size_t stride = static_cast<std::size_t>(d.output_width) * 3;
    pixels.resize(stride * d.output_height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &pixels[d.output_scanline * stride];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

double threadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <typename F>
double milliseconds(F&& f)
{
    const double start = threadCpuMs();
    f();
    return threadCpuMs() - start;
}

} // namespace

int main()
{
    char dirTemplate[] = "/tmp/orv-mobile-bench-XXXXXX";
    if (!::mkdtemp(dirTemplate)) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::filesystem::path dir = dirTemplate;
    const std::string source = (dir / "camera.jpg").string();
    const std::string target = (dir / "ORV_iMODE_TMP.jpg").string();

    std::printf("%d x %d pictures at quality 90, processor time, median of %d rounds\n", kWidth, kHeight, kRounds);
    std::printf("%-6s %9s %10s %12s %12s %11s %7s %10s\n", "noise", "bytes", "decode ms", "fast dec ms",
                "1/8 dec ms", "convert ms", "ratio", "vs decode");
    bool met = true;
    for (const double noiseLevel : {1.0, 3.0, 6.0}) {
        if (!writeScene(source, noiseLevel)) {
            std::fprintf(stderr, "cannot write %s\n", source.c_str());
            return 2;
        }
        std::vector<unsigned char> pixels;
        std::vector<double> convert, decode, decodeFast, decodeScaled;
        bool ok = true;
        for (int i = 0; i < kRounds; ++i) {
            decode.push_back(milliseconds([&] { ok = decodePicture(source, pixels, false) && ok; }));
            decodeFast.push_back(milliseconds([&] { ok = decodePicture(source, pixels, true) && ok; }));
            decodeScaled.push_back(milliseconds([&] { ok = decodePicture(source, pixels, true, 8) && ok; }));
            convert.push_back(milliseconds([&] { ok = orv::ConvertForMobile(source, target).ok() && ok; }));
        }
        if (!ok) {
            std::fprintf(stderr, "a conversion or decode failed\n");
            return 2;
        }
        const double c = median(convert), d = median(decode), f = median(decodeFast), e = median(decodeScaled);
        std::printf("%-6.0f %9ju %10.3f %12.3f %12.3f %11.3f %7.3f %10.3f%s\n", noiseLevel,
                    static_cast<std::uintmax_t>(std::filesystem::file_size(source)), d, f, e, c, c / e, c / d,
                    c / e <= kGoal ? "" : "  (goal missed)");
        met = met && c / e <= kGoal;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::printf("goal: conversion <= %.2f x the decode at its own scale (1/8, fast settings) for every picture: %s\n"
                "ratio: convert / 1/8 dec; vs decode: the conversion against a full-size decode with the default "
                "settings\n",
                kGoal, met ? "met" : "MISSED");
    return met ? 0 : 1;
}
