#pragma once

// The seam between the alarm rules (when an action is due) and the actions
// themselves (the same workers as the dialog's trials, not in test mode).

#include <functional>
#include <string>
#include <vector>

namespace orv::scan {

enum class AlarmKind { Sound, Program, Email, Ftp, Fax };

// "Sound", "Program", "E-mail", "FTP", "Fax": for log lines.
const char* alarmKindName(AlarmKind kind);

struct AlarmRequest {
    AlarmKind kind = AlarmKind::Sound;
    // The pictures to send, newest first, already cut to the action's
    // number ("Num", "Img"); may be empty.
    std::vector<std::string> pictures;
    // Camera trouble instead of motion: the e-mail's subject says so.
    // Empty for a detection.
    std::string trouble;
};

struct AlarmResult {
    bool ok = false;
    // Why it failed (a stop included), for the scanner's log.
    std::string reason;
};

// Runs one kind of action; the rules never start a runner twice at once.
class AlarmRunner {
public:
    virtual ~AlarmRunner() = default;
    // Starts the action on a thread of its own and returns at once; done is
    // called exactly once, on any thread, when the action ended.
    virtual void start(const AlarmRequest& request, std::function<void(const AlarmResult&)> done) = 0;
    // Ends a running action as the dialog's close does (workers terminated,
    // a fax call ended cleanly); returns when it has ended. Nothing when
    // idle.
    virtual void stop() = 0;
};

// What a window, the tray and `orvctl scan stop-alarm` need of the alarm.
class AlarmControl {
public:
    virtual ~AlarmControl() = default;
    // A looping alarm sound is playing.
    virtual bool alarmSounding() const = 0;
    // Ends the looping sound; nothing when none plays. Any thread.
    virtual void stopAlarm() = 0;
    // Called (on any thread) when a looping sound starts (true) or ends.
    // Set before the scanner runs.
    std::function<void(bool sounding)> onAlarmSound;
};

} // namespace orv::scan
