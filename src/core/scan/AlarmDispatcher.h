#pragma once

// The alarm rules: which actions a detection or a camera trouble starts,
// and when (the intervals and limits of the Internet actions and the fax,
// the shared modem, busy actions, stop and the end of a replay). The
// actions themselves are AlarmRunners. The engine's events only queue here
// (observer()); a thread of the dispatcher's own applies the rules, so the
// engine never waits for an action. docs/scanner.md gives every rule.

#include "AlarmAction.h"
#include "ScanEngine.h"

#include <chrono>
#include <functional>
#include <memory>

namespace orv {
class Clock;
class InternetLine;
class StopEvent;
struct AllSettings;
} // namespace orv

namespace orv::scan {

class ScanLogSink;

// Makes the runner of one kind of action; called once per kind switched on
// (and tested) when the dispatcher is made. Nothing leaves the kind off.
using AlarmRunnerFactory = std::function<std::unique_ptr<AlarmRunner>(AlarmKind)>;

// The dispatcher's fixed times, in one place (docs/scanner.md gives them).
struct AlarmTimings {
    // A camera lost for longer is an alarm.
    std::chrono::milliseconds cameraLost{std::chrono::minutes(2)};
    // On a shared modem, the later of the fax and an Internet action waits
    // at most this long for the other, then is skipped (and logged).
    std::chrono::milliseconds deviceWait{std::chrono::minutes(10)};
    // While a fax waits for a dial-up line to hang up, the line is looked
    // at again this often (it reports no change of its own).
    std::chrono::milliseconds lineCheck{std::chrono::seconds(5)};
};

class AlarmDispatcher : public AlarmControl {
public:
    // settings: the loaded settings (copied). log: the scanner's log. line:
    // the dial-up line, asked only whether it is up (the shared modem);
    // may be null when the connection is not dial-up.
    AlarmDispatcher(const AllSettings& settings, Clock& clock, ScanLogSink& log, AlarmRunnerFactory runners,
                    InternetLine* line, AlarmTimings timings = {});
    // Stops first (stop()).
    ~AlarmDispatcher() override;
    AlarmDispatcher(const AlarmDispatcher&) = delete;
    AlarmDispatcher& operator=(const AlarmDispatcher&) = delete;

    // The engine's events for the rules (ScanEngine::setEventObserver).
    // Every member only queues: safe on the engine's thread.
    EventObserver observer();

    // Logs which actions run (and which are switched on but untested, so
    // left off) and starts the rules' thread. Once.
    void start();
    // The end of a run: sends not started yet are dropped (logged), running
    // actions are stopped (AlarmRunner::stop, all at once) and the thread
    // ends. Any thread; a second call returns when the first has ended.
    void stop();
    // The end of a replay, which is no stop: sends already due still start
    // (their turn included), those not due yet are dropped (logged), a
    // looping sound ends, and this waits until every started action has
    // ended by itself; then as stop(). A raised stopEvent (or a stop() from
    // another thread) ends the wait as stop() does.
    void finish(const StopEvent& stopEvent);

    // Returns when everything queued before the call is handled and what is
    // due at the clock's present time has started. Tests move a manual clock
    // and call it; the thread otherwise sleeps until the next deadline.
    void settle();

    // AlarmControl: the looping sound.
    bool alarmSounding() const override;
    void stopAlarm() override;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

// orvscan's wiring: a dispatcher hooked to the engine's events, started.
// Set onAlarmSound on it (if wanted) before the engine runs.
std::unique_ptr<AlarmDispatcher> startAlarmDispatcher(ScanEngine& engine, const AllSettings& settings, Clock& clock,
                                                      ScanLogSink& log, AlarmRunnerFactory runners,
                                                      InternetLine* line);

} // namespace orv::scan
