/*
 * Answers the text commands of the scanner's control channel and writes a replay's event as one
 * line. answerCommand matches the whole command string against fixed texts, and each action
 * command makes a single call on the engine, the stop event or the alarm control before returning
 * a short word. "scan status" builds a report from one engine.status() snapshot, leaving out the
 * optional lines whose value is absent.
 */
#include "ScanCommands.h"

#include "core/base/StopEvent.h"
#include "core/scan/AlarmAction.h"
#include "core/scan/ScanEngine.h"

#include <cstdio>

namespace orv::scan {

namespace {

// Milliseconds as seconds with one decimal: 2400 ms gives "2.4".
std::string seconds(std::chrono::milliseconds t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(t.count()) / 1000.0);
    return text;
}

// Year to second, each field zero-padded to its width, with hyphens between the date fields and
// colons between the time fields.
std::string dateTime(const LocalDateTime& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

} // namespace

std::string answerCommand(const std::string& command, ScanEngine& engine, StopEvent& stop, AlarmControl* alarm)
{
    if (command == "scan stop-alarm") {
        // A null control and a silent alarm get the same answer, and neither calls stopAlarm.
        if (!alarm || !alarm->alarmSounding())
            return "no alarm sounding";
        alarm->stopAlarm();
        return "alarm stopped";
    }
    if (command == "scan start") {
        engine.start();
        return "started";
    }
    if (command == "scan pause") {
        engine.pause();
        return "paused";
    }
    if (command == "scan stop") {
        // This only signals; the answer comes back before the run has ended.
        stop.signal();
        return "stopping";
    }
    // The match is exact, so different case or a trailing space gives "unknown command".
    if (command != "scan status")
        return "unknown command";
    const ScanStatus s = engine.status();
    std::string text = std::string("State: ") + scanStateName(s.state) + "\n";
    if (s.untilChange)
        text += "Next change in: " + seconds(*s.untilChange) + " s\n";
    if (!s.source.empty())
        text += "Source: " + s.source + "\n";
    if (s.uniformPicture)
        text += "Picture: uniform (covered lens or no picture)\n";
    if (alarm && alarm->alarmSounding())
        text += "Alarm: sounding (orvctl scan stop-alarm stops it)\n";
    // Unlike the optional lines, this one is always written, with "none" when there was no
    // detection.
    text += "Last detection: " + (s.lastDetection ? dateTime(*s.lastDetection) : std::string("none")) + "\n";
    text += "Pictures today: " + std::to_string(s.picturesToday) + "\n";
    if (!s.lastPicture.empty())
        text += "Last picture: " + s.lastPicture + "\n";
    return text;
}

std::string replayEventLine(const MotionEvent& event)
{
    char share[32];
    std::snprintf(share, sizeof share, "%.1f", event.peakShare);
    return "Event " + std::to_string(event.number) + ": " + seconds(event.start) + " s to " + seconds(event.end) +
           " s (changed " + share + " %, " + std::to_string(event.pictureCount) + " pictures)";
}

} // namespace orv::scan
