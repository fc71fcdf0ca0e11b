/*
 * Implements the scanner engine behind a pimpl: ScanEngine forwards each call to Impl, whose run()
 * loop owns the camera source, the motion detector, the event tracker and the picture store. Each
 * pass of the loop first takes any pending user command. It then settles the arming mode (idle,
 * paused, start delay, schedule or user) and either sleeps until a deadline or a command, or keeps
 * a camera open and reads one picture with a bounded wait. A picture passes the lag check, the
 * frequency throttle and the detector, and the motion events decide whether it is stored. The
 * status, the pending command and the deadline are shared with other threads under m_mutex; the
 * rest is touched only by run() and, before it, by the setters.
 */
#include "ScanEngine.h"

#include "MotionDetector.h"
#include "PictureStore.h"

#include "core/base/PollWait.h"
#include "core/base/StopEvent.h"
#include "core/schedule/TTimeCells.h"
#include "core/settings/Settings.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace orv::scan {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

// The analysis needs no wider picture (Auto then takes every 4th point).
constexpr int kAnalysisWidth = 640;
// A read waits no longer, so user commands take effect within it.
constexpr milliseconds kReadSlice = 500ms;
// KeepDays is applied at the start and then this often.
constexpr milliseconds kPruneEvery = std::chrono::hours(1);
// A picture that reaches the engine this much later than the freshest ones
// waited behind a busy analysis: it is dropped, not analysed.
constexpr milliseconds kMaxLag = 300ms;

// Formats a share with one decimal and a percent sign, e.g. 12.345 gives "12.3 %".
std::string percentText(double share)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", share);
    return text;
}

// Shows a duration in seconds with one decimal, e.g. 1550ms gives "1.6 s" (printf rounding).
std::string secondsText(milliseconds d)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(d.count()) / 1000.0);
    return text;
}

// A local time moved on by d (a replay's pictures are dated by the
// recording's timestamps from the moment the replay started).
PictureStamp stampAfter(const LocalDateTime& base, milliseconds d)
{
    using namespace std::chrono;
    // Builds the instant from base's date and whole seconds, adds d, then splits it back into
    // calendar fields, so days, months and years carry over: 23:59:59 plus 1500ms gives the next
    // day at 00:00:00 and 500 milliseconds.
    const auto day = sys_days(year(base.year) / month(static_cast<unsigned>(base.month)) /
                              std::chrono::day(static_cast<unsigned>(base.day)));
    const auto t = time_point_cast<milliseconds>(day) + hours(base.hour) + minutes(base.minute) +
                   seconds(base.second) + d;
    const auto dayOf = floor<days>(t);
    const year_month_day ymd(dayOf);
    const hh_mm_ss hms(t - dayOf);
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
            static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()),
            static_cast<int>(hms.subseconds().count())};
}

// The time from the present moment to a change of the schedule.
milliseconds untilScheduleChange(const LocalMoment& now, const TTimeCells::Change& change)
{
    // Both sides are counted in seconds from the start of the week. now.weekday() is taken as
    // 1-based and the change's weekday index as 0-based, and each schedule slot is 900 s long.
    const int nowSeconds = (now.weekday() - 1) * 86400 + now.secondsSinceMidnight;
    const int changeSeconds = change.weekdayIndex * 86400 + change.slot * 900;
    int d = changeSeconds - nowSeconds;
    // A change at or before the present moment is next week's. For example, with now on weekday 1
    // at 10:00 (36000 s) and a change at index 0, slot 40 (36000 s), d is 0 and becomes 604800 s.
    if (d <= 0)
        d += 7 * 86400;
    return std::chrono::seconds(d);
}

} // namespace

// Maps the frequency index to an interval; out-of-range indexes are clamped, so -1 gives 0ms
// (every picture analysed), 3 gives 5000ms and 9 gives 60000ms.
milliseconds frequencyInterval(int frequency)
{
    static constexpr milliseconds kIntervals[] = {0ms, 500ms, 1000ms, 5000ms, 30000ms, 60000ms};
    return kIntervals[std::clamp(frequency, 0, 5)];
}

const char* scanStateName(ScanState state)
{
    switch (state) {
    case ScanState::Idle: return "Idle";
    case ScanState::StartDelay: return "Start delay";
    case ScanState::WaitingSchedule: return "Waiting for the schedule";
    case ScanState::Scanning: return "Scanning";
    case ScanState::Paused: return "Paused";
    case ScanState::CameraLost: return "Camera lost";
    case ScanState::Stopped: return "Stopped";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// Holds all of the engine's working state. run() is meant for one thread, while command() and
// status() lock m_mutex and may be called from any thread.
class ScanEngine::Impl {
public:
    // The start delay is clamped to 0..60 minutes. The store's log callback captures this, so the
    // store must not outlive the Impl.
    Impl(ScanEngine& owner, const AllSettings& settings, const SettingsFileSet& files, SourceFactory factory,
         Clock& clock, ScanLogSink& log, ScanEngineOptions options)
        : m_owner(owner), m_factory(std::move(factory)), m_clock(clock), m_log(log), m_options(options),
          m_detector({settings.param.sensibility, settings.param.delta, settings.param.sharpness}),
          m_store(pictureSettings(settings, files), [this](const std::string& line) { m_log.scanLog(line); }),
          m_interval(frequencyInterval(settings.image.frequency)),
          m_autoStart(settings.param.autoStart), m_delay(std::chrono::minutes(std::clamp(settings.param.delay, 0, 60))),
          m_scheduler(settings.param.scheduler), m_schedulePath(files.schedule())
    {
    }

    static PictureSettings pictureSettings(const AllSettings& s, const SettingsFileSet& files)
    {
        PictureSettings p;
        p.folder = s.image.folder;
        p.prefix = s.image.prefix;
        p.date = s.image.date;
        p.quality = s.image.quality;
        p.keepDays = s.image.keepDays;
        p.imageFile = files[SettingsFile::Image];
        return p;
    }

    bool run(const StopEvent& stop);
    // A later command overwrites one not yet taken, so only the last start or pause counts.
    // Signalling m_wake after the lock wakes a poll in waitUntil().
    void command(bool start)
    {
        {
            std::lock_guard lock(m_mutex);
            m_command = start ? Command::Start : Command::Pause;
        }
        m_wake.signal();
    }
    ScanStatus status() const
    {
        std::lock_guard lock(m_mutex);
        ScanStatus s = m_status;
        // untilChange is worked out when asked, from the stored steady-clock deadline, and never
        // goes below zero once the deadline has passed.
        if (m_deadline)
            s.untilChange = std::max(0ms, *m_deadline - m_clock.steady());
        return s;
    }

    EventObserver m_observer;
    ScanTimings m_timings;

private:
    enum class Command { None, Start, Pause };
    enum class Arming { User, Delay, Schedule, Idle, Paused };

    // In replay, time is the timestamp of the last picture read, so intervals and events follow
    // the recording and not the wall clock.
    milliseconds now() const { return m_options.replay ? m_replayNow : m_clock.steady(); }
    void setState(ScanState state, std::optional<milliseconds> deadline = std::nullopt)
    {
        std::lock_guard lock(m_mutex);
        m_status.state = state;
        // Each state replaces the deadline; with none given, status() reports no untilChange.
        m_deadline = deadline;
    }
    Command takeCommand()
    {
        std::lock_guard lock(m_mutex);
        // The wake signal is cleared under the same lock that guards m_command, so a command
        // stored after this point leaves the signal raised and the next wait returns at once.
        m_wake.clear();
        return std::exchange(m_command, Command::None);
    }
    // Waits until stop, a command or (with a time) the deadline passes on
    // the clock; true when stopped.
    bool waitUntil(const StopEvent& stop, std::optional<milliseconds> deadline)
    {
        // Blocks on the stop and wake descriptors for up to d and is true when either became
        // readable.
        const auto block = [&](milliseconds d) {
            pollfd fds[2] = {{stop.fd(), POLLIN, 0}, {m_wake.fd(), POLLIN, 0}};
            return pollFor(fds, 2, d) > 0;
        };
        if (!deadline) {
            pollfd fds[2] = {{stop.fd(), POLLIN, 0}, {m_wake.fd(), POLLIN, 0}};
            // Without a deadline, an hour-long poll that a stop or command cuts short; the
            // caller's loop then simply looks again.
            pollFor(fds, 2, std::chrono::hours(1)); // then looks again
        } else if (*deadline > m_clock.steady()) {
            // With a deadline, the remaining time goes to the clock's sleep together with the
            // blocking poll. A deadline already passed returns at once.
            m_clock.sleep(*deadline - m_clock.steady(), block);
        }
        return stop.isSet();
    }

    // Whether a picture waited too long while the engine was busy: such
    // pictures are dropped until the camera's pictures are fresh again.
    bool late(const SourceFrame& frame)
    {
        // Only differences between offsets matter, so the frame timestamps' origin cancels out.
        // The smallest offset since opening stands for a fresh picture; e.g. a best of 40ms and a
        // picture at 400ms gives 360ms, more than kMaxLag, so it is late.
        const milliseconds offset = m_clock.steady() - frame.timestamp;
        if (!m_freshOffset || offset < *m_freshOffset)
            m_freshOffset = offset;
        return offset - *m_freshOffset > kMaxLag;
    }
    void openCamera();
    void closeCamera(bool lost, const std::string& reason);
    void handleFrame(SourceFrame& frame);
    void endEvents(bool ended);
    void storePicture(SourceFrame& frame, milliseconds at);
    void retryAfterLoss();
    LocalDateTime localAt(milliseconds at) const;

    ScanEngine& m_owner;
    SourceFactory m_factory;
    Clock& m_clock;
    ScanLogSink& m_log;
    ScanEngineOptions m_options;
    MotionDetector m_detector;
    MotionEvents m_events;
    PictureStore m_store;
    milliseconds m_interval;
    bool m_autoStart;
    milliseconds m_delay;
    bool m_scheduler;
    std::string m_schedulePath;

    mutable std::mutex m_mutex;
    ScanStatus m_status;
    std::optional<milliseconds> m_deadline;
    Command m_command = Command::None;
    StopEvent m_wake;

    std::unique_ptr<FrameSource> m_source;
    // Cleared at the first picture after an opening, or by a pause, never by the opening itself.
    bool m_lost = false;          // lost and said so; "back" is said at its first picture
    bool m_pictureSinceOpen = false;
    // Zero means the next opening is tried at once; otherwise it is the wait before it, doubled up
    // to maxRetry.
    milliseconds m_retryWait{0};
    milliseconds m_lastPicture{0}; // the last picture from the camera
    // When the last picture was analysed, on now()'s scale. It is cleared with the camera so the
    // first picture after reopening is analysed.
    std::optional<milliseconds> m_lastAnalysed;
    std::optional<milliseconds> m_lastPrune;
    milliseconds m_replayNow{0};
    LocalDateTime m_startLocal;
    // The stored date as year*10000+month*100+day, used to restart picturesToday on a new day.
    int m_today = 0;
    bool m_uniform = false;
    std::optional<milliseconds> m_freshOffset; // the least delay seen since the camera opened
};

LocalDateTime ScanEngine::Impl::localAt(milliseconds at) const
{
    // Live, the clock's present local time is used and at is ignored; in replay, the recording's
    // offset is added to the local time at which run() started.
    if (!m_options.replay)
        return m_clock.local();
    const PictureStamp s = stampAfter(m_startLocal, at);
    LocalDateTime t{s.year, s.month, s.day, s.hour, s.minute, s.second, 1, s.millis};
    return t;
}

void ScanEngine::Impl::openCamera()
{
    // An empty factory gives no source, and the failure reason stays "no camera".
    m_source = m_factory ? m_factory() : nullptr;
    std::string reason = "no camera";
    if (m_source && m_source->open(kAnalysisWidth, reason)) {
        // A camera that takes the connection but sends nothing is not back:
        // that, and the end of the growing waits, wait for its first picture.
        if (!m_lost)
            m_log.scanLog("Camera opened: " + m_source->description());
        {
            std::lock_guard lock(m_mutex);
            m_status.source = m_source->description();
        }
        m_pictureSinceOpen = false;
        // The time counted toward lostAfter starts at the opening, so a silent camera is declared
        // lost lostAfter after it opened.
        m_lastPicture = m_clock.steady();
        // The best lag is measured again for the new connection, since its timestamps may have a
        // different origin.
        m_freshOffset.reset();
        m_detector.reset();
        return;
    }
    m_source.reset();
    // Log line and observer only on the first failure; repeated failures during the retries stay
    // silent until the camera is back.
    if (!m_lost) {
        m_log.scanLog("Error: cannot open the camera: " + reason);
        if (m_observer.cameraLost)
            m_observer.cameraLost(reason);
    }
    m_lost = true;
    m_owner.m_failure = reason;
}

void ScanEngine::Impl::retryAfterLoss()
{
    // Lost again before a single picture: the wait grows on (it doubled
    // before the opening); a camera that gave pictures is asked again soon.
    if (m_pictureSinceOpen || m_retryWait == 0ms)
        m_retryWait = m_timings.firstRetry;
}

void ScanEngine::Impl::closeCamera(bool lost, const std::string& reason)
{
    if (m_source)
        m_source->close();
    m_source.reset();
    {
        std::lock_guard lock(m_mutex);
        m_status.source.clear();
    }
    m_detector.reset();
    // Cleared so the first picture after a reopening is analysed without waiting for the interval.
    m_lastAnalysed.reset();
    // The lost report and observer fire only once; a close with lost false (pause, schedule, end
    // of run) reports nothing.
    if (lost && !m_lost) {
        m_log.scanLog("Camera lost: " + reason);
        m_lost = true;
        m_owner.m_failure = reason;
        if (m_observer.cameraLost)
            m_observer.cameraLost(reason);
    }
}

void ScanEngine::Impl::endEvents(bool ended)
{
    // ended comes from the MotionEvents call the caller just made; when true, lastFinished() is
    // the event that call closed.
    if (!ended)
        return;
    const MotionEvent& e = m_events.lastFinished();
    m_log.scanLog("Detection " + std::to_string(e.number) + " ended after " + secondsText(e.end - e.start) + ", " +
                  std::to_string(e.pictureCount) + " pictures");
    if (m_options.replay) // a live scanner runs for days: it keeps none
        m_owner.m_finished.push_back(e);
    if (m_observer.ended)
        m_observer.ended(e);
}

void ScanEngine::Impl::storePicture(SourceFrame& frame, milliseconds at)
{
    // The event is taken before storing, so the picture is attached to the event that asked for
    // it.
    MotionEvent* event = m_events.current();
    RgbImage full;
    std::string reason = "the camera gave no full picture";
    // The full-size picture is fetched only when one is stored, through the frame's own callback;
    // a missing callback or a refusal logs the reason and stores nothing.
    if (!frame.fullPicture || !frame.fullPicture(full, reason)) {
        m_log.scanLog("Error: picture not stored: " + reason);
        return;
    }
    PictureStamp stamp;
    if (m_options.replay) {
        stamp = stampAfter(m_startLocal, at);
    } else {
        const LocalDateTime t = m_clock.local();
        stamp = {t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond};
    }
    const auto path = m_store.store(std::move(full), stamp);
    // No path means the store did not write the picture; the counters and the event stay as they
    // were.
    if (!path)
        return;
    m_log.scanLog("Picture stored: " + *path);
    {
        std::lock_guard lock(m_mutex);
        const int day = stamp.year * 10000 + stamp.month * 100 + stamp.day;
        // A new day key restarts the count, so the count from the previous day is shown until the
        // first picture of the new day is stored.
        if (day != m_today)
            m_status.picturesToday = 0;
        m_today = day;
        ++m_status.picturesToday;
        m_status.lastPicture = *path;
    }
    if (event) {
        event->addPicture(*path);
        if (m_observer.pictureStored)
            m_observer.pictureStored(*event, *path);
    }
}

void ScanEngine::Impl::handleFrame(SourceFrame& frame)
{
    const milliseconds at = now();
    // Throttles analysis to one picture per interval: with 1000ms, after an analysis at 10000ms a
    // picture at 10600ms is ignored and one at 11000ms is analysed. An interval of 0 analyses
    // every picture.
    if (m_interval > 0ms && m_lastAnalysed && at - *m_lastAnalysed < m_interval)
        return;
    m_lastAnalysed = at;
    {
        std::lock_guard lock(m_mutex);
        ++m_status.analysed;
    }
    const Analysis a = m_detector.analyse(frame.luma, at);
    // Turning uniform is reported at once, but a return to detail only when the detector says it
    // is ready.
    if (a.uniform != m_uniform && (a.uniform || a.ready)) {
        m_uniform = a.uniform;
        m_log.scanLog(a.uniform ? "Warning: the camera shows a uniform picture (lens covered or no picture)"
                                : "The camera shows a picture with detail again");
        {
            std::lock_guard lock(m_mutex);
            m_status.uniformPicture = a.uniform;
        }
        if (m_observer.uniformPicture)
            m_observer.uniformPicture(a.uniform);
    }
    const LocalDateTime local = localAt(at);
    const MotionEvents::Outcome out = m_events.picture(at, local, a.detected, a.share);
    // A finished event is reported before any new start, so its "ended" line comes before the next
    // "Detection" line.
    endEvents(out.ended);
    if (a.detected) {
        std::lock_guard lock(m_mutex);
        m_status.lastDetection = local;
    }
    if (out.step == MotionEvents::Step::Started) {
        m_log.scanLog("Detection " + std::to_string(m_events.current()->number) + ": " + percentText(a.share) +
                      " of the points changed");
        if (m_observer.started)
            m_observer.started(*m_events.current());
    } else if (out.step == MotionEvents::Step::Continued && out.store) {
        m_log.scanLog("Motion: " + percentText(a.share) + " of the points changed");
    }
    if (out.store)
        storePicture(frame, at);
}

bool ScanEngine::Impl::run(const StopEvent& stop)
{
    m_startLocal = m_clock.local();
    m_retryWait = 0ms;
    // Replay keeps User arming: no start delay and no schedule, scanning from the first pass.
    Arming arming = Arming::User;
    std::optional<milliseconds> armAt;
    const bool replay = m_options.replay;
    m_log.scanLog(replay ? "Scanner started (replay)" : "Scanner started");
    if (!replay) {
        if (m_autoStart) {
            arming = Arming::Delay;
            // With a delay of 0 the deadline is already reached, and the first pass turns Delay
            // into User.
            armAt = m_clock.steady() + m_delay;
            if (m_delay > 0ms)
                m_log.scanLog("Scanning starts in " + std::to_string(m_delay.count() / 60000) + " minutes");
        } else if (m_scheduler && TTimeCells::ScheduleHasPeriod(m_schedulePath, m_clock)) {
            arming = Arming::Schedule;
            m_log.scanLog("Scanning follows the schedule");
        } else {
            arming = Arming::Idle;
            m_log.scanLog("Waiting for a start from the user (no start delay and no schedule)");
        }
    }
    bool ok = true;
    bool wasInside = false;
    bool saidOutside = false;
    while (!stop.isSet()) {
        switch (takeCommand()) {
        case Command::Start:
            // A start overrides every arming, the schedule and a running delay included, until the
            // next pause.
            if (arming != Arming::User)
                m_log.scanLog("Scanning started by the user");
            arming = Arming::User;
            break;
        case Command::Pause:
            if (arming != Arming::Paused) {
                m_log.scanLog("Scanning paused by the user");
                // The camera is closed and open events finished. Clearing m_lost lets a later
                // start open the camera as a fresh one with "Camera opened".
                closeCamera(false, {});
                endEvents(m_events.finish());
                // Paused, the camera is not watched: no longer lost.
                if (std::exchange(m_lost, false) && m_observer.cameraBack)
                    m_observer.cameraBack();
                m_retryWait = 0ms; // a start opens the camera at once
            }
            arming = Arming::Paused;
            break;
        case Command::None: break;
        }

        if (arming == Arming::Idle || arming == Arming::Paused) {
            setState(arming == Arming::Idle ? ScanState::Idle : ScanState::Paused);
            waitUntil(stop, std::nullopt);
            continue;
        }
        // Once the delay has run out, arming becomes User for good, so a later pass no longer
        // looks at armAt.
        if (arming == Arming::Delay) {
            if (m_clock.steady() < *armAt) {
                setState(ScanState::StartDelay, armAt);
                waitUntil(stop, armAt);
                continue;
            }
            arming = Arming::User;
        }
        std::optional<milliseconds> scheduleEnd;
        if (arming == Arming::Schedule) {
            // The schedule file is read again on every scanning pass, so changes to it take effect
            // within one read slice.
            TTimeCells cells(m_clock);
            cells.LoadFromFile(m_schedulePath);
            const TTimeCells::Cell present = cells.GetCurrentCell();
            const auto change = cells.FindNextChange(present);
            const auto until = change ? std::optional(m_clock.steady() + untilScheduleChange(cells.now(), *change))
                                      : std::nullopt;
            if (!present.state) {
                // The camera stays closed outside the periods.
                closeCamera(false, {});
                endEvents(m_events.finish());
                // The outside message is logged on leaving a period, or once at the start when the
                // run begins outside; the "Inside" line is logged only on entering.
                if (wasInside || !saidOutside)
                    m_log.scanLog(until ? "Outside the schedule: waiting " + secondsText(*until - m_clock.steady())
                                        : "The schedule has no period");
                saidOutside = true;
                wasInside = false;
                setState(ScanState::WaitingSchedule, until);
                waitUntil(stop, until);
                continue;
            }
            if (!wasInside)
                m_log.scanLog("Inside the schedule: scanning");
            wasInside = true;
            // Caps the read wait and sets the Scanning deadline, so the loop notices the period's
            // end in time.
            scheduleEnd = until;
        }

        // Scanning: the camera open, reopened after a growing wait when lost.
        if (!m_source) {
            if (m_retryWait > 0ms) {
                const milliseconds retryAt = m_clock.steady() + m_retryWait;
                setState(ScanState::CameraLost, retryAt);
                // If a command or stop wakes the wait early, the loop goes round again without
                // doubling the wait or reopening.
                if (waitUntil(stop, retryAt) || m_clock.steady() < retryAt)
                    continue; // stopped, or a command came first
                m_retryWait = std::min(m_retryWait * 2, m_timings.maxRetry);
            }
            openCamera();
            if (!m_source) {
                // A replay whose source cannot be opened ends the run with false, with the reason
                // left in m_failure by openCamera().
                if (replay) {
                    ok = false;
                    break;
                }
                // The first failed opening of a run starts the growing waits.
                if (m_retryWait == 0ms)
                    m_retryWait = m_timings.firstRetry;
                continue;
            }
        }
        if (!m_lastPrune || m_clock.steady() - *m_lastPrune >= kPruneEvery) {
            m_lastPrune = m_clock.steady();
            // Old pictures are pruned at the first scanning pass, then at most once an hour of
            // steady time.
            m_store.prune(localAt(now()));
        }
        setState(ScanState::Scanning, scheduleEnd);

        // The allowed silence grows with the analysis interval, e.g. a 5000ms interval and a
        // lostAfter of 10000ms give 15000ms.
        const milliseconds lostAfter = std::max(m_timings.lostAfter, m_interval + m_timings.lostAfter);
        const milliseconds quiet = m_clock.steady() - m_lastPicture;
        // Live, a read waits only as long as remains before the camera counts as lost, and never
        // longer than kReadSlice, so commands are taken within 500ms.
        milliseconds wait = replay ? kReadSlice : std::clamp(lostAfter - quiet, 0ms, kReadSlice);
        if (scheduleEnd)
            wait = std::min(wait, std::max(0ms, *scheduleEnd - m_clock.steady()));
        SourceFrame frame;
        std::string reason;
        const ReadStatus status = m_source->read(frame, wait, stop, reason);
        switch (status) {
        case ReadStatus::Frame:
            m_lastPicture = m_clock.steady();
            // Only the first picture after an opening ends a loss: it logs "Camera back", calls
            // the observer and resets the retry wait.
            if (!m_pictureSinceOpen) {
                m_pictureSinceOpen = true;
                if (m_lost) {
                    m_log.scanLog("Camera back: " + m_source->description());
                    if (m_observer.cameraBack)
                        m_observer.cameraBack();
                }
                m_lost = false;
                m_retryWait = 0ms;
            }
            if (replay)
                m_replayNow = frame.timestamp;
            // Time passing is given to the events before the picture's own analysis.
            endEvents(m_events.tick(now()));
            // Late pictures are only counted. Replay is exempt, since a recording is read as fast
            // as it decodes.
            if (!replay && late(frame)) {
                std::lock_guard lock(m_mutex);
                ++m_status.dropped;
            } else {
                handleFrame(frame);
            }
            break;
        case ReadStatus::Skipped:
            {
                std::lock_guard lock(m_mutex);
                ++m_status.skipped;
            }
            // A damaged picture counts as a skip and then as silence: it does not reset
            // m_lastPicture.
            [[fallthrough]];
        case ReadStatus::Timeout:
            endEvents(m_events.tick(now()));
            if (!replay && m_clock.steady() - m_lastPicture >= lostAfter) {
                closeCamera(true, "no picture for " + secondsText(m_clock.steady() - m_lastPicture));
                retryAfterLoss();
            }
            break;
        case ReadStatus::EndOfStream:
            if (replay) {
                endEvents(m_events.finish());
                m_log.scanLog("End of the recording");
                closeCamera(false, {});
                setState(ScanState::Stopped);
                return true;
            }
            // Live, the end of the stream is treated as a lost camera, with a retry after the
            // usual wait.
            [[fallthrough]];
        case ReadStatus::Lost:
            if (replay) {
                m_owner.m_failure = reason.empty() ? "the recording failed" : reason;
                m_log.scanLog("Error: " + m_owner.m_failure);
                ok = false;
                closeCamera(false, {});
                endEvents(m_events.finish());
                setState(ScanState::Stopped);
                return false;
            }
            endEvents(m_events.finish());
            closeCamera(true, status == ReadStatus::EndOfStream ? "end of the recording" : reason);
            retryAfterLoss();
            break;
        // The read ended because stop was raised, and the loop condition ends the run.
        case ReadStatus::Stopped: break;
        }
    }
    // A stop ends any open event, closes the camera without a lost report and leaves the state
    // Stopped.
    endEvents(m_events.finish());
    closeCamera(false, {});
    setState(ScanState::Stopped);
    m_log.scanLog("Scanner stopped");
    return ok;
}

ScanEngine::ScanEngine(const AllSettings& settings, const SettingsFileSet& files, SourceFactory factory, Clock& clock,
                       ScanLogSink& log, ScanEngineOptions options)
    : m_impl(std::make_unique<Impl>(*this, settings, files, std::move(factory), clock, log, options))
{
}

ScanEngine::~ScanEngine() = default;

bool ScanEngine::run(const StopEvent& stop) { return m_impl->run(stop); }
void ScanEngine::start() { m_impl->command(true); }
void ScanEngine::pause() { m_impl->command(false); }
ScanStatus ScanEngine::status() const { return m_impl->status(); }
// These write the Impl's members without m_mutex, and run()'s thread reads them unlocked, so they
// belong before run() starts.
void ScanEngine::setEventObserver(EventObserver observer) { m_impl->m_observer = std::move(observer); }
void ScanEngine::setTimings(const ScanTimings& timings) { m_impl->m_timings = timings; }

} // namespace orv::scan
