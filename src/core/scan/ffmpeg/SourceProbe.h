#pragma once

// The test of a camera chosen by the user: opened, and a first picture
// within a limit.

#include <chrono>
#include <string>

namespace orv {
class StopEvent;
}

namespace orv::scan {

// True when `source` opens and gives a picture within `limit` (both steps
// together); else false with a reason, passwords masked. A raised stop
// ends it at once.
bool probeSource(const std::string& source, std::chrono::milliseconds limit, const StopEvent& stop,
                 std::string& reason, const std::string& deviceDir = "/dev");

} // namespace orv::scan
