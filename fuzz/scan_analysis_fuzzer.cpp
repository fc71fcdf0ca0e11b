// The motion analysis on pictures of any size, stride and content: never a
// crash or a read outside the plane, and results that hold together.
#include "FuzzSupport.h"

#include "core/scan/MotionDetector.h"

#include <chrono>
#include <cstdint>
#include <vector>

using orv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8)
        return 0;
    // Settings and the plane's shape from the first bytes, the pixels from
    // the rest (repeated to fill the plane).
    const orv::scan::DetectorSettings settings{data[0] % 101, data[1] % 101, data[2] % 6};
    const int width = 1 + data[3] % 200;
    const int height = 1 + data[4] % 150;
    const int stride = width + data[5] % 16;
    const int pictures = 2 + data[6] % 3;
    const std::uint8_t* pixels = data + 7;
    const std::size_t count = size - 7;

    orv::scan::MotionDetector detector(settings);
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    std::size_t at = 0;
    for (int p = 0; p < pictures; ++p) {
        // Each picture takes the next bytes of the input, so they differ.
        for (auto& v : plane)
            v = pixels[at++ % count];
        const orv::scan::Analysis a =
            detector.analyse({plane.data(), width, height, stride}, std::chrono::milliseconds(100 * p));
        check(a.share >= 0 && a.share <= 100);
        check(a.countedPoints <= a.changedPoints && a.changedPoints <= a.totalPoints);
        check(!(a.uniform && a.detected));
        check(!a.detected || a.ready);
    }
    return 0;
}
