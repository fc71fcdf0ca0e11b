#pragma once

// The scanner's engine: arming (start delay, schedule, user commands), the
// camera loop with its reconnects, the analysis at the chosen frequency, the
// detection events and the stored pictures. One thread runs run(); the
// commands and status() are safe from any other.

#include "FrameSource.h"
#include "MotionEvents.h"
#include "ScanLog.h"

#include "core/base/Clock.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv {
class StopEvent;
struct AllSettings;
class SettingsFileSet;
} // namespace orv

namespace orv::scan {

using SourceFactory = std::function<std::unique_ptr<FrameSource>()>;

enum class ScanState {
    Idle,            // waiting for a start from the user
    StartDelay,      // "Auto": armed Delay minutes after the start
    WaitingSchedule, // outside the schedule's periods; camera closed
    Scanning,
    Paused,          // paused by the user; camera closed
    CameraLost,      // no picture for too long; reopening after a wait
    Stopped,
};

// "Idle", "Start delay", ... for status lines and the log.
const char* scanStateName(ScanState state);

// "Frequency" (its index): the time between analysed pictures; 0 analyses
// every one. The source uses it too (snapshots polled at that rate, H.264
// pictures left undecoded).
std::chrono::milliseconds frequencyInterval(int frequency);

struct ScanStatus {
    ScanState state = ScanState::Idle;
    // Time until the state changes by itself: the end of the start delay,
    // the schedule's next change, the next reopening of a lost camera.
    // Nothing when no change is due (idle, scanning without a schedule).
    std::optional<std::chrono::milliseconds> untilChange;
    // The local time of the last detection, if any.
    std::optional<LocalDateTime> lastDetection;
    // Pictures stored since local midnight.
    int picturesToday = 0;
    // The newest stored picture (what "LastImage" names), empty if none.
    std::string lastPicture;
    // The camera's description while it is open (passwords masked).
    std::string source;
    // The camera delivers a uniform picture (covered lens, dead picture).
    bool uniformPicture = false;
    // Pictures since the start: analysed, dropped because they waited
    // behind a busy analysis, skipped by the camera (damaged).
    long analysed = 0;
    long dropped = 0;
    long skipped = 0;
};

struct ScanEngineOptions {
    // A recording read as fast as it decodes: its timestamps are the clock,
    // no start delay, no schedule; run() ends at the end of the recording.
    bool replay = false;
};

// What the alarm actions hear of the engine. Called on the engine's thread;
// every member may be left empty.
struct EventObserver {
    std::function<void(const MotionEvent&)> started;
    // After each stored picture of the event (the first one included).
    std::function<void(const MotionEvent&, const std::string& picture)> pictureStored;
    std::function<void(const MotionEvent&)> ended;
    // The picture turned uniform (true) or has detail again (false).
    std::function<void(bool uniform)> uniformPicture;
    // The camera was lost (no picture for too long, a failure, or it could
    // not be opened), with the reason; said once until it is back.
    std::function<void(const std::string& reason)> cameraLost;
    // A lost camera gave a picture again, or a pause ended the watch of it.
    std::function<void()> cameraBack;
};

// The engine's fixed rules, in one place (docs/scanner.md gives them).
struct ScanTimings {
    // A camera that delivers nothing for this long is lost.
    std::chrono::milliseconds lostAfter{10000};
    // Waits before reopening a lost camera: first, doubling up to the last.
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds maxRetry{60000};
};

class ScanEngine {
public:
    ScanEngine(const AllSettings& settings, const SettingsFileSet& files, SourceFactory factory, Clock& clock,
               ScanLogSink& log, ScanEngineOptions options = {});
    ~ScanEngine();
    ScanEngine(const ScanEngine&) = delete;
    ScanEngine& operator=(const ScanEngine&) = delete;

    // Runs until stop is raised (or, in replay, the recording ends). Returns
    // false when a replay's source could not be opened or failed.
    bool run(const StopEvent& stop);

    // User commands, from any thread. start() arms at once (no start delay,
    // the schedule ignored until the next pause); pause() closes the camera
    // until the next start().
    void start();
    void pause();

    ScanStatus status() const;
    // Set before run().
    void setEventObserver(EventObserver observer);
    void setTimings(const ScanTimings& timings);

    // Replay: the events of the run, their start and end in the recording's
    // time (a live run keeps none); the reason when run() returned false.
    const std::vector<MotionEvent>& events() const { return m_finished; }
    const std::string& failure() const { return m_failure; }

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
    std::vector<MotionEvent> m_finished;
    std::string m_failure;
};

} // namespace orv::scan
