// From the bytes of a recording or a camera's stream to the analysis: the
// FFmpeg source on any file, then the motion analysis on what it hands out.
// Never a crash, a read outside a plane or a picture of a size it did not
// promise; a damaged input ends as an error, a skipped picture or the end.
#include "FuzzSupport.h"

#include "core/base/StopEvent.h"
#include "core/scan/MotionDetector.h"
#include "core/scan/ffmpeg/FfmpegSource.h"

#include <chrono>
#include <cstdint>

using orv::fuzz::check;
using namespace std::chrono_literals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static orv::fuzz::ScratchDir scratch("scan_source");
    static orv::StopEvent stop;
    orv::scan::FfmpegSourceOptions options;
    options.name = scratch.write("input", orv::fuzz::asText(data, size));
    options.paced = false;
    options.openTimeout = 2s;
    options.stop = &stop;
    constexpr int kMaxWidth = 64;

    orv::scan::FfmpegSource source(options);
    std::string reason;
    if (!source.open(kMaxWidth, reason)) {
        check(!reason.empty());
        return 0;
    }
    orv::scan::MotionDetector detector(orv::scan::DetectorSettings{85, 5, 0});
    for (int i = 0; i < 30; ++i) {
        orv::scan::SourceFrame frame;
        const orv::scan::ReadStatus st = source.read(frame, 2s, stop, reason);
        if (st == orv::scan::ReadStatus::Skipped)
            continue;
        if (st != orv::scan::ReadStatus::Frame)
            break;
        const orv::scan::LumaView& v = frame.luma;
        check(v.data && v.width >= 1 && v.height >= 1 && v.width <= kMaxWidth && v.stride >= v.width);
        unsigned sum = 0;
        for (int y = 0; y < v.height; ++y)
            for (int x = 0; x < v.width; ++x)
                sum += v.data[y * v.stride + x];
        (void)sum;
        const orv::scan::Analysis a = detector.analyse(v, frame.timestamp);
        check(a.share >= 0 && a.share <= 100);
        if (i == 0) {
            orv::scan::RgbImage full;
            if (frame.fullPicture(full, reason))
                check(full.width >= v.width && full.pixels.size() == static_cast<std::size_t>(full.width) * full.height * 3);
        }
    }
    return 0;
}
