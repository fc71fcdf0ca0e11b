#pragma once

// What the source chooser needs from the camera layer (no Qt here: the
// scanner's main fills it in).

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace orv {

class StopEvent;

struct CameraChoice {
    std::string name; // as its driver names it; may be empty
    std::string path; // /dev/video0
};

struct SourceChooserServices {
    // The capture devices present now.
    std::function<std::vector<CameraChoice>()> listCameras;
    // Opens the source and waits at most `limit` for its first picture
    // (on a thread of the dialog's; stop ends it). False with a reason.
    std::function<bool(const std::string& source, std::chrono::milliseconds limit, const StopEvent& stop,
                       std::string& reason)>
        probe;
    std::chrono::milliseconds limit{10000};
};

} // namespace orv
