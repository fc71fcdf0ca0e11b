#pragma once

#include <string>

namespace orv {
class StopEvent;
}

namespace orv::scan {

class AlarmControl;
class ScanEngine;
struct MotionEvent;

// The answer to a command of `orvctl scan` arriving through the instance
// channel: "scan status", "scan start", "scan pause", "scan stop",
// "scan stop-alarm" (the looping alarm sound; alarm is null when the run
// has no alarm actions).
std::string answerCommand(const std::string& command, ScanEngine& engine, StopEvent& stop,
                          AlarmControl* alarm = nullptr);

// "Event 1: 2.4 s to 9.0 s (changed 12.5 %)": a replay's event in seconds of
// the recording.
std::string replayEventLine(const MotionEvent& event);

} // namespace orv::scan
