#pragma once

// The camera through FFmpeg's libraries: a V4L2 device, an RTSP or HTTP
// network camera, a video file, or a filter graph (test scenes).
//
// Decoding does no more than the analysis needs: MJPEG is decoded at reduced
// scale (the decoder's lowres) and the kept packet again at full size only
// when a picture is stored; other codecs (H.264) skip the non-reference
// frames the analysis interval does not need and are scaled once, luma only.
// Every blocking call of FFmpeg ends on the stop event or its time-out
// through the interrupt callback.

#include "core/scan/FrameSource.h"
#include "core/scan/ffmpeg/SourceName.h"

#include <chrono>
#include <memory>
#include <string>

namespace orv {
class Clock;
}

namespace orv::scan {

struct FfmpegSourceOptions {
    // The "Driver" setting or orvscan's --source.
    std::string name;
    // Time between analysed pictures (0: every picture). Frames the
    // analysis would not look at may be left undecoded, and a JPEG snapshot
    // URL is fetched at this rate.
    std::chrono::milliseconds interval{0};
    // A file is read at its own rate, like a camera; false for a replay,
    // read as fast as it decodes (isRecording()).
    bool paced = true;
    // Longest wait for a camera to open (connect, first answer), and for a
    // network camera's or a replay's read, whatever wait it is given.
    std::chrono::milliseconds openTimeout{10000};
    // Where the first V4L2 capture device is looked for ("/dev").
    std::string deviceDir = "/dev";
    // "Orv_USER.VID": the mode a V4L2 camera is opened with is kept there
    // (empty: not kept).
    std::string videoFile;
    // For the arrival time of a camera's pictures and the pacing of files.
    Clock* clock = nullptr;
    // Ends a waiting open() at once (read() takes its own).
    const StopEvent* stop = nullptr;
};

class FfmpegSource : public FrameSource {
public:
    explicit FfmpegSource(FfmpegSourceOptions options);
    ~FfmpegSource() override;

    bool open(int maxAnalysisWidth, std::string& reason) override;
    ReadStatus read(SourceFrame& frame, std::chrono::milliseconds wait, const StopEvent& stop,
                    std::string& reason) override;
    void close() override;
    std::string description() const override;
    bool isRecording() const override;

    // The scale the MJPEG decoder works at (0 full, 1 half ... 3 eighth).
    int lowres() const;

private:
    struct State;
    FfmpegSourceOptions m_options;
    std::unique_ptr<State> m_state;
};

} // namespace orv::scan
