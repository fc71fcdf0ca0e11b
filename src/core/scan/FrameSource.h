#pragma once

// What the scan engine needs of a camera: open it, read the next picture
// for the analysis, and, only when a picture is stored, its full size.
// The FFmpeg implementation lives beside it; tests may give the engine
// scripted sources.

#include "LumaPlane.h"

#include <chrono>
#include <functional>
#include <string>

namespace orv {
class StopEvent;
}

namespace orv::scan {

// One picture handed to the analysis. The views stay valid until the next
// read() or close().
struct SourceFrame {
    // Luminance at the scale the analysis asked for (see FrameSource::open).
    LumaView luma;
    // The picture's time on the source's own clock (a recording's
    // timestamps; a camera's arrival time), for replays and the log.
    std::chrono::milliseconds timestamp{0};
    // Decodes the full-size picture of this frame; false (with a reason)
    // when it cannot be had. Valid until the next read() or close().
    std::function<bool(RgbImage& out, std::string& reason)> fullPicture;
};

enum class ReadStatus {
    Frame,       // a picture was read
    Skipped,     // a damaged or unused picture was dropped; read again
    Timeout,     // nothing arrived within the wait given to read()
    EndOfStream, // a recording has ended
    Lost,        // the camera failed (reason set); close and reopen later
    Stopped,     // the stop event was raised
};

class FrameSource {
public:
    virtual ~FrameSource() = default;

    // Opens the source. maxAnalysisWidth: the analysis needs no wider
    // picture, so a source that can decode at reduced scale does. False
    // with a reason the log can show (passwords already masked).
    virtual bool open(int maxAnalysisWidth, std::string& reason) = 0;
    // Waits at most `wait` for the next picture; a raised stop ends the wait.
    virtual ReadStatus read(SourceFrame& frame, std::chrono::milliseconds wait, const StopEvent& stop,
                            std::string& reason) = 0;
    virtual void close() = 0;
    // "MJPEG 1280x720 at 10/s from /dev/video0" and the like, for the log;
    // passwords masked.
    virtual std::string description() const = 0;
    // A recording read as fast as it decodes (replay): its timestamps are
    // the scanner's clock.
    virtual bool isRecording() const = 0;
};

} // namespace orv::scan
