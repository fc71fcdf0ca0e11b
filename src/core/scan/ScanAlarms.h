#pragma once

// The alarm actions of one run of the engine, wired together: the dial-up
// line (with its keeper) when an action goes over dial-up, one runner per
// action and the dispatcher with its rules. orvscan makes one per run,
// with or without its window.

#include "AlarmAction.h"

#include <memory>
#include <mutex>

namespace orv {
class Clock;
class DialUpLine;
class DialUpLineKeeper;
class SettingsFileSet;
class StopEvent;
struct AllSettings;
} // namespace orv

namespace orv::scan {

class AlarmDispatcher;
class ScanEngine;
class ScanLogSink;

class RunAlarms {
public:
    // Hooks the dispatcher to the engine's events and starts it; the
    // dial-up line's lines go to the scanner's log.
    RunAlarms(ScanEngine& engine, const AllSettings& settings, const SettingsFileSet& files, Clock& clock,
              ScanLogSink& log);
    // stop() when neither stop() nor finish() was called.
    ~RunAlarms();
    RunAlarms(const RunAlarms&) = delete;
    RunAlarms& operator=(const RunAlarms&) = delete;

    AlarmControl& control();

    // The end of a run: pending sends dropped, running actions and a dial
    // under way ended, a line the scanner brought up hung up.
    void stop();
    // The end of a replay: what was started (and is due) is sent first;
    // stopEvent ends that wait as stop() would. Then as stop().
    void finish(const StopEvent& stopEvent);

private:
    std::unique_ptr<DialUpLine> m_line;
    std::unique_ptr<DialUpLineKeeper> m_keeper;
    std::unique_ptr<AlarmDispatcher> m_dispatcher;
    bool m_ended = false;
};

// One alarm control across the runs of a window (each run has its own
// dispatcher); nothing sounds between runs.
class AlarmRelay : public AlarmControl {
public:
    void attach(AlarmControl* current);
    bool alarmSounding() const override;
    void stopAlarm() override;

private:
    mutable std::mutex m_mutex;
    AlarmControl* m_current = nullptr;
};

} // namespace orv::scan
