/*
 * Turns the scan engine's event callbacks into alarm actions and runs them through one AlarmRunner
 * per kind. The observer's callbacks and the runners' done callbacks only post time-stamped
 * Messages into a queue under m_mutex. One thread (loop) drains that queue, applies the interval
 * and camera-lost deadlines, decides which sends are due, then launches them and runs deferred
 * callbacks with the lock released. Each Slot holds one kind's rule state, and m_pictures keeps
 * the newest stored pictures the sends draw from. Nothing is handled before start(); settle()
 * waits for what was posted so far, finish() waits for the due sends after a replay, and stop()
 * drops what is pending, stops the runners and joins the thread.
 */
#include "AlarmDispatcher.h"

#include "ScanLog.h"

#include "core/base/PollWait.h"
#include "core/base/StopEvent.h"
#include "core/dialup/InternetLine.h"
#include "core/settings/Settings.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace orv::scan {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

// Every kind in the enum's own order, so m_slots, the constructor's choices[] and slotOf() all
// index a kind the same way.
constexpr AlarmKind kKinds[] = {AlarmKind::Sound, AlarmKind::Program, AlarmKind::Email, AlarmKind::Ftp,
                                AlarmKind::Fax};

// The newest pictures kept for the sends: the most one send carries ("Num"
// of the e-mail and FTP files, at most 20).
constexpr std::size_t kKeptPictures = 20;

// The subjects of the camera trouble e-mails.
constexpr const char* kLostTrouble = "Camera lost for more than 2 minutes";
constexpr const char* kUniformTrouble = "Camera shows a uniform picture (lens covered or no picture)";

// Uses the enum's default values 0 to 4, an index only valid for kinds listed in kKinds, whose
// size m_slots takes.
std::size_t slotOf(AlarmKind kind) { return static_cast<std::size_t>(kind); }

// Truncates to whole minutes: 150000 ms gives "2 minutes", 60000 ms "1 minute", and anything under
// a minute "0 minutes".
std::string minutesText(milliseconds d)
{
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(d).count();
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

// The file whose "Test" says whether the action's trial succeeded.
const char* testFile(AlarmKind kind)
{
    // The constructor always counts the sound as tested, so its empty name never reaches the
    // warning line.
    switch (kind) {
    case AlarmKind::Program: return "Orv_PROG.DAT";
    case AlarmKind::Email: return "Orv_SMTP.DAT";
    case AlarmKind::Ftp: return "Orv_FTP.DAT";
    case AlarmKind::Fax: return "Orv_FAX.DAT";
    case AlarmKind::Sound: break;
    }
    return "";
}

// E-mail and FTP go out over the Internet line, so only they compete with the fax when the modem
// is shared.
bool usesLine(AlarmKind kind) { return kind == AlarmKind::Email || kind == AlarmKind::Ftp; }

// "Limit" and "LimiteFAX" count in these keys.
const char* limitKey(AlarmKind kind) { return kind == AlarmKind::Fax ? "MaxFax" : "MaxEmail"; }

// What the engine and the runners tell the rules' thread.
struct Message {
    // Started, Picture and Ended carry an event number; Uniform and an action's result use flag;
    // CameraLost and a failed action carry their reason in text.
    enum class Type { Started, Picture, Ended, Uniform, CameraLost, CameraBack, ActionEnded } type = Type::Started;
    int event = 0;
    std::string text;  // picture path, reason
    bool flag = false; // uniform; the action succeeded
    AlarmKind kind = AlarmKind::Sound;
    // Set by post(), not by note(), so deadlines are checked against a message's arrival rather
    // than against when the loop gets to it.
    milliseconds at{0}; // when it was queued
};

// Leaves kind and at at their defaults: launch() sets kind, post() sets at.
Message note(Message::Type type, int event = 0, std::string text = {}, bool flag = false)
{
    Message m;
    m.type = type;
    m.event = event;
    m.text = std::move(text);
    m.flag = flag;
    return m;
}

} // namespace

// The queue, the flags declared after m_mutex and every Slot's state change only with m_mutex
// held. The runner calls themselves go through each Slot's call mutex, which is taken before
// m_mutex and never while m_mutex is held.
class AlarmDispatcher::Impl {
public:
    Impl(AlarmDispatcher& owner, const AllSettings& settings, Clock& clock, ScanLogSink& log,
         const AlarmRunnerFactory& runners, InternetLine* line, AlarmTimings timings);

    void post(const Message& message);
    void start();
    void stop();
    void finish(const StopEvent& stopEvent);
    void settle();
    bool sounding() const
    {
        std::lock_guard lock(m_mutex);
        return m_sounding;
    }
    void stopAlarm();

    Clock& m_clock;

private:
    struct Slot {
        AlarmKind kind = AlarmKind::Sound;
        std::unique_ptr<AlarmRunner> runner; // none: the action is off
        // The runner's start() and stop() one at a time, outside m_mutex.
        std::mutex call;
        // Set when collectStarts() hands the send to launch() and cleared only by the ActionEnded
        // message, so a runner is never started twice at once.
        bool running = false;
        bool stopAsked = false; // by stopAlarm(), finish() or stop()
        bool skipSaid = false;  // "Wait": said once per run of the program
        // A send that starts as soon as the action (and a shared modem) is
        // free: the pictures of the events from dueFrom on, or a trouble.
        bool due = false;
        // The lowest event number whose pictures the next send takes; for the Program, the last
        // triggering event.
        int dueFrom = 0;
        // A trouble e-mail's subject. It goes before pending pictures, which then wait for the
        // pass after that run ends.
        std::optional<std::string> dueTrouble;
        std::optional<milliseconds> waitingSince; // for the shared modem
        // The interval rule (e-mail, FTP, fax): the end of the interval the
        // last send opened, and the first event gathered in it.
        milliseconds laps{0};
        std::optional<milliseconds> intervalEnd;
        std::optional<int> gatheredFrom;
        int limit = 0; // most successful sends of the run; 0: no limit
        // Counts only results reported ok with no stop asked; trouble e-mails count as well.
        int successes = 0;
        std::size_t pictures = 0; // pictures a send carries
    };
    // Points into m_slots, a member array, so the pointer stays valid for the Impl's whole life.
    struct Start {
        Slot* slot;
        AlarmRequest request;
    };
    struct Picture {
        int event;
        std::string path;
    };

    Slot& slot(AlarmKind kind) { return m_slots[slotOf(kind)]; }
    bool on(AlarmKind kind) const { return m_slots[slotOf(kind)].runner != nullptr; }
    // False from the first moment of finish() or stop(): new events and camera troubles then start
    // nothing, though pictures are still stored.
    bool accepting() const { return !m_stopping && !m_finishing; }

    void loop();
    void handle(const Message& m, std::vector<std::function<void()>>& after);
    void trigger(int event, milliseconds at);
    void trouble(const std::string& subject, const std::string& line);
    void deadlines(milliseconds now);
    void collectStarts(milliseconds now, std::vector<Start>& starts, std::vector<std::function<void()>>& after);
    std::optional<std::string> modemBusy(const Slot& s) const;
    std::optional<milliseconds> nextDeadline(milliseconds now) const;
    bool idle() const;
    void launch(Start& start);
    // The sends not started yet, dropped; their names for the log line.
    std::string dropPending(bool dueToo);
    void stopRunner(Slot& s);

    AlarmDispatcher& m_owner;
    ScanLogSink& m_log;
    InternetLine* m_line;
    AlarmTimings m_timings;
    std::array<Slot, std::size(kKinds)> m_slots;
    bool m_loop = false;
    bool m_wait = false;
    bool m_sharedModem = false;
    // Built by the constructor and logged once by start(), the summary line first.
    std::vector<std::string> m_startLines;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_settledCv;
    std::deque<Message> m_queue;
    // settle() raises m_settleAsked; the loop copies the value it saw at the start of a pass into
    // m_settled once that pass has launched its sends and run its callbacks.
    unsigned long m_settleAsked = 0;
    unsigned long m_settled = 0;
    bool m_threadRunning = false;
    bool m_quit = false;
    bool m_stopping = false;
    bool m_finishing = false;
    bool m_sounding = false;
    std::thread m_thread;
    StopEvent m_finished; // finish() may return
    std::mutex m_stopMutex;
    // Makes every later stop(), the destructor's included, return at once.
    bool m_stopped = false;

    // What the rules know of the scanner.
    std::deque<Picture> m_pictures; // newest at the back
    // Each event number triggers once: its later pictures and its end only add to what the sends
    // can carry.
    int m_triggered = 0;            // the last event that started the actions
    // When the camera-lost e-mail falls due; cleared when it fires or when the camera is back.
    std::optional<milliseconds> m_lostAlarmAt;
    std::string m_lostReason;
    // Set once the camera-lost trouble fired; further CameraLost messages then arm nothing until
    // CameraBack.
    bool m_lostAlarmed = false;
    // The last uniform state reported, so only a change logs or mails.
    bool m_uniform = false;
};

AlarmDispatcher::Impl::Impl(AlarmDispatcher& owner, const AllSettings& settings, Clock& clock, ScanLogSink& log,
                            const AlarmRunnerFactory& runners, InternetLine* line, AlarmTimings timings)
    : m_clock(clock), m_owner(owner), m_log(log), m_line(line), m_timings(timings)
{
    const AlerteSettings& a = settings.alerte;
    struct Choice {
        bool on;
        bool tested;
    };
    // Ordered as kKinds. The sound has no trial, so it always counts as tested.
    const Choice choices[] = {{a.beep, true},
                              {a.program, settings.prog.test},
                              {a.email, settings.smtp.test},
                              {a.ftp, settings.ftp.test},
                              {a.fax, settings.fax.test}};
    m_loop = a.loop;
    m_wait = a.wait;
    std::string running;
    for (const AlarmKind kind : kKinds) {
        Slot& s = slot(kind);
        s.kind = kind;
        const Choice& c = choices[slotOf(kind)];
        if (!c.on)
            continue;
        if (!c.tested) {
            // The dialog switches an action on only after a successful
            // trial; a file edited by hand or a setting changed since does
            // not run it.
            m_startLines.push_back(std::string("Alarm: ") + alarmKindName(kind) +
                                   " is switched on but its trial did not succeed (\"Test\" in " + testFile(kind) +
                                   "): it is not run");
            continue;
        }
        // An empty factory, or one that returns nothing for a kind that cannot run here, leaves
        // the slot without a runner, which on() reads as off.
        s.runner = runners ? runners(kind) : nullptr;
        if (!s.runner) {
            m_startLines.push_back(std::string("Alarm: ") + alarmKindName(kind) + " cannot run here: it is not run");
            continue;
        }
        std::string text = alarmKindName(kind);
        switch (kind) {
        case AlarmKind::Sound:
            if (m_loop)
                text += " (looped)";
            break;
        case AlarmKind::Program:
            s.pictures = 1; // "%f": the newest picture
            if (m_wait)
                text += " (one at a time)";
            break;
        case AlarmKind::Email:
            // At least one minute: a lapsEmail of 0 or -3 gives a 1-minute interval.
            s.laps = std::chrono::minutes(std::max(1, a.lapsEmail));
            // Limit off gives 0, no limit; limit on with maxEmail 0 still allows one send.
            s.limit = a.limit ? std::max(1, a.maxEmail) : 0;
            // Without attached files the e-mail carries no picture, whatever its count.
            s.pictures = settings.smtp.files ? static_cast<std::size_t>(std::max(0, settings.smtp.num)) : 0;
            break;
        case AlarmKind::Ftp:
            s.laps = std::chrono::minutes(std::max(1, a.lapsFtp));
            s.pictures = static_cast<std::size_t>(std::max(0, settings.ftp.num));
            break;
        case AlarmKind::Fax:
            s.laps = std::chrono::minutes(std::max(1, a.lapsFax));
            s.limit = a.limiteFax ? std::max(1, a.maxFax) : 0;
            s.pictures = static_cast<std::size_t>(std::max(0, settings.fax.img));
            break;
        }
        // A count above the kept pictures is cut: an FTP num of 30 sends at most 20.
        s.pictures = std::min(s.pictures, kKeptPictures);
        // Only e-mail, FTP and fax get an interval, so a summary part reads, for example, "E-mail
        // every 5 minutes, at most 3".
        if (s.laps > 0ms)
            text += " every " + minutesText(s.laps);
        if (s.limit > 0)
            text += ", at most " + std::to_string(s.limit);
        running += (running.empty() ? "" : ", ") + text;
    }
    // One modem for the fax and a dial-up line: never both at once.
    m_sharedModem = a.device && settings.net.type == 0 && on(AlarmKind::Fax) &&
                    (on(AlarmKind::Email) || on(AlarmKind::Ftp));
    // The fax and at least one Internet action must have runners, as on() counts only kinds that
    // got one.
    if (m_sharedModem)
        running += " (fax and Internet share the modem)";
    // Inserted first so the summary comes before the warnings gathered above; "none" when no
    // action got a runner.
    m_startLines.insert(m_startLines.begin(), "Alarm actions: " + (running.empty() ? "none" : running));
}

void AlarmDispatcher::Impl::post(const Message& message)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(message);
        m_queue.back().at = m_clock.steady();
    }
    // Notified after the lock is released, so the woken loop does not block at once on m_mutex.
    m_wake.notify_one();
}

void AlarmDispatcher::Impl::start()
{
    std::lock_guard lock(m_mutex);
    // A second start() does nothing, nor does one after stop(); messages posted before start()
    // wait in the queue until the thread runs.
    if (m_threadRunning || m_stopping)
        return;
    for (const std::string& line : m_startLines)
        m_log.scanLog(line);
    m_threadRunning = true;
    m_thread = std::thread([this] { loop(); });
}

void AlarmDispatcher::Impl::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Taken before the drain: a settle() asked after this point is only answered by a later
        // pass that saw its messages.
        const unsigned long seen = m_settleAsked;
        std::vector<std::function<void()>> after;
        while (!m_queue.empty()) {
            Message m = std::move(m_queue.front());
            m_queue.pop_front();
            // What fell due before the message comes first (a camera back
            // after its 2 minutes was lost for them).
            if (!m_quit)
                deadlines(m.at);
            handle(m, after);
        }
        std::vector<Start> starts;
        const milliseconds now = m_clock.steady();
        // After stop() set m_quit, this last pass still handles the queue, so runs that ended log
        // their line, but nothing falls due and nothing starts.
        if (!m_quit) {
            deadlines(now);
            collectStarts(now, starts, after);
        }
        // Unlocked for the starts and callbacks: launch() takes m_mutex itself, its catch calls
        // done, which posts, and onAlarmSound may call back into alarmSounding().
        lock.unlock();
        for (Start& s : starts)
            launch(s);
        for (const auto& f : after)
            f();
        lock.lock();
        // Answers every settle() that asked up to seen, only now that its messages are handled,
        // launched and their callbacks run.
        m_settled = seen;
        m_settledCv.notify_all();
        if (m_quit)
            break;
        // While finishing, the wait ends once nothing runs or is due; gathered intervals were
        // already dropped by finish().
        if (m_finishing && idle())
            m_finished.signal();
        if (!m_queue.empty() || m_settleAsked != seen)
            continue;
        // Sleeps until the earliest deadline or a post; with no deadline, only a post or stop()
        // wakes it. A deadline already past loops again at once.
        if (const auto deadline = nextDeadline(now)) {
            const milliseconds wait = *deadline - m_clock.steady();
            if (wait > 0ms)
                m_wake.wait_for(lock, wait);
        } else {
            m_wake.wait(lock);
        }
    }
}

void AlarmDispatcher::Impl::handle(const Message& m, std::vector<std::function<void()>>& after)
{
    switch (m.type) {
    case Message::Type::Started:
        // The sound needs no picture: at once. A new event while it plays
        // starts no second one.
        if (accepting() && on(AlarmKind::Sound) && !slot(AlarmKind::Sound).running)
            slot(AlarmKind::Sound).due = true;
        break;
    case Message::Type::Picture:
        m_pictures.push_back({m.event, m.text});
        // Only the newest kKeptPictures stay: a 21st picture pushes out the oldest.
        if (m_pictures.size() > kKeptPictures)
            m_pictures.pop_front();
        // An event starts the actions at its first stored picture, so that
        // they have one to send.
        if (accepting() && m.event != m_triggered)
            trigger(m.event, m.at);
        break;
    case Message::Type::Ended:
        // An event whose pictures could not be stored alarms at its end.
        if (accepting() && m.event != m_triggered)
            trigger(m.event, m.at);
        break;
    case Message::Type::Uniform:
        // Only a change acts, so a repeated true sends no second e-mail.
        if (m.flag == m_uniform)
            break;
        m_uniform = m.flag;
        if (m.flag)
            trouble(kUniformTrouble, "the camera shows a uniform picture (lens covered or no picture)");
        else
            m_log.scanLog("Alarm: camera trouble over, the picture has detail again");
        break;
    case Message::Type::CameraLost:
        // Every report refreshes the reason; before the alarm fires, each one also moves the
        // deadline to its own time plus cameraLost.
        m_lostReason = m.text;
        if (!m_lostAlarmed)
            m_lostAlarmAt = m.at + m_timings.cameraLost;
        break;
    case Message::Type::CameraBack:
        m_lostAlarmAt.reset();
        // Logs only when the lost alarm had fired; a camera back in time just cancels the pending
        // one.
        if (std::exchange(m_lostAlarmed, false))
            m_log.scanLog("Alarm: camera trouble over, the camera is back");
        break;
    case Message::Type::ActionEnded: {
        Slot& s = slot(m.kind);
        s.running = false;
        s.skipSaid = false;
        const std::string name = alarmKindName(m.kind);
        // A stop asked wins over the result: a run that ended ok after a stop is logged as stopped
        // and not counted.
        if (std::exchange(s.stopAsked, false)) {
            m_log.scanLog("Alarm: " + name + " stopped");
        } else if (m.flag) {
            ++s.successes;
            m_log.scanLog("Alarm: " + name + " done");
        } else {
            // Not tried again now: the next due event tries again.
            m_log.scanLog("Alarm: " + name + " failed: " + (m.text.empty() ? "no reason given" : m.text));
        }
        // Only a looping sound set m_sounding, so this false answers each true; it runs after the
        // lock is released.
        if (m.kind == AlarmKind::Sound && std::exchange(m_sounding, false) && m_owner.onAlarmSound)
            after.push_back([this] { m_owner.onAlarmSound(false); });
        break;
    }
    }
}

void AlarmDispatcher::Impl::trigger(int event, milliseconds at)
{
    m_triggered = event;
    for (Slot& s : m_slots) {
        // The sound is made due by Started, not here.
        if (!s.runner || s.kind == AlarmKind::Sound)
            continue;
        if (s.kind == AlarmKind::Program) {
            // With "Wait", an event during a run is skipped and logged once per run; without it,
            // several events during one run give a single following run with the newest picture.
            if (s.running && m_wait) {
                if (!std::exchange(s.skipSaid, true))
                    m_log.scanLog("Alarm: Program still running, not started again (\"Wait\") until it ends");
            } else {
                s.due = true; // without "Wait", started when the run ends
            }
            s.dueFrom = event;
            continue;
        }
        if (!s.intervalEnd) {
            // The first event sends at once and opens the interval.
            s.dueFrom = s.due ? std::min(s.dueFrom, event) : event;
            s.due = true;
            s.intervalEnd = at + s.laps;
        } else if (!s.gatheredFrom) {
            // Later events in the interval only record the first of them, and deadlines() sends
            // them together. With laps of 5 minutes: event 7 at 0:00 sends at once and opens 0:00
            // to 5:00; events 8 and 9 at 1:00 and 3:00 make one send at 5:00 with pictures of
            // events 8 and up, which opens 5:00 to 10:00.
            s.gatheredFrom = event;
        }
    }
}

void AlarmDispatcher::Impl::trouble(const std::string& subject, const std::string& line)
{
    if (!accepting())
        return;
    if (!on(AlarmKind::Email)) {
        m_log.scanLog("Alarm: " + line + " (no e-mail: the action is off)");
        return;
    }
    m_log.scanLog("Alarm: " + line + ": e-mail");
    // Only the e-mail reports troubles; a newer trouble replaces one not yet sent, and it passes
    // the e-mail's limit and modem checks like any send.
    slot(AlarmKind::Email).dueTrouble = subject;
}

void AlarmDispatcher::Impl::deadlines(milliseconds now)
{
    for (Slot& s : m_slots) {
        // Only e-mail, FTP and fax ever set intervalEnd.
        if (!s.intervalEnd || now < *s.intervalEnd)
            continue;
        if (s.gatheredFrom) {
            // One send for the events of the interval, with their newest
            // pictures; it opens the next interval.
            s.dueFrom = s.due ? std::min(s.dueFrom, *s.gatheredFrom) : *s.gatheredFrom;
            s.due = true;
            s.gatheredFrom.reset();
            // The next interval is measured from the check time, not from the old end.
            s.intervalEnd = now + s.laps;
        } else {
            // A quiet interval closes, so the next event sends at once.
            s.intervalEnd.reset();
        }
    }
    if (m_lostAlarmAt && now >= *m_lostAlarmAt) {
        m_lostAlarmAt.reset();
        m_lostAlarmed = true;
        trouble(kLostTrouble, "the camera is lost for more than " + minutesText(m_timings.cameraLost) + " (" +
                                  m_lostReason + ")");
    }
}

std::optional<std::string> AlarmDispatcher::Impl::modemBusy(const Slot& s) const
{
    if (!m_sharedModem)
        return std::nullopt;
    // The fax waits for a running Internet action or any dial-up line InternetLine reports up;
    // e-mail and FTP wait only for a running fax. The reason goes into the wait's log lines.
    if (s.kind == AlarmKind::Fax) {
        if (m_slots[slotOf(AlarmKind::Email)].running || m_slots[slotOf(AlarmKind::Ftp)].running)
            return "an Internet action uses the dial-up line";
        if (m_line && m_line->lineUp())
            return "the dial-up line is up";
    } else if (usesLine(s.kind) && m_slots[slotOf(AlarmKind::Fax)].running) {
        return "a fax uses the modem";
    }
    return std::nullopt;
}

void AlarmDispatcher::Impl::collectStarts(milliseconds now, std::vector<Start>& starts,
                                          std::vector<std::function<void()>>& after)
{
    // After stop() nothing starts; finish() still lets due sends go.
    if (m_stopping)
        return;
    for (Slot& s : m_slots) {
        if (!s.runner || s.running || (!s.due && !s.dueTrouble))
            continue;
        const std::string name = alarmKindName(s.kind);
        // A send over the limit is dropped, a trouble e-mail included, and logged at each drop.
        if (s.limit > 0 && s.successes >= s.limit) {
            m_log.scanLog("Alarm: " + name + " not sent: the limit of " + std::to_string(s.limit) + " (\"" +
                          limitKey(s.kind) + "\") for this run is reached");
            s.due = false;
            s.dueTrouble.reset();
            s.waitingSince.reset();
            continue;
        }
        if (const auto busy = modemBusy(s)) {
            // The first busy pass starts the wait and logs once; after deviceWait the send is
            // dropped, otherwise it stays due for a later pass.
            if (!s.waitingSince) {
                s.waitingSince = now;
                m_log.scanLog("Alarm: " + name + " waits for the shared modem: " + *busy);
            } else if (now - *s.waitingSince >= m_timings.deviceWait) {
                m_log.scanLog("Alarm: " + name + " skipped: the shared modem was still busy after " +
                              minutesText(m_timings.deviceWait) + " (" + *busy + ")");
                s.due = false;
                s.dueTrouble.reset();
                s.waitingSince.reset();
            }
            continue;
        }
        // Free now, so a later busy modem starts a new wait.
        s.waitingSince.reset();
        AlarmRequest request;
        request.kind = s.kind;
        if (s.dueTrouble) {
            request.trouble = *s.dueTrouble;
            s.dueTrouble.reset();
        } else {
            // Newest first, skipping events before dueFrom, up to the action's count: with kept
            // pictures of events 5, 6, 6, 6 (newest last), dueFrom 6 and a count of 2, the two
            // newest of event 6 go.
            for (auto p = m_pictures.rbegin(); p != m_pictures.rend() && request.pictures.size() < s.pictures; ++p)
                if (p->event >= s.dueFrom)
                    request.pictures.push_back(p->path);
            s.due = false;
        }
        // Marked under the lock before launch(), so the next pass cannot start it again.
        s.running = true;
        m_log.scanLog("Alarm: " + name + " started" +
                      (!request.trouble.empty() ? std::string(" (camera trouble)")
                       : s.pictures > 0 ? " (" + std::to_string(request.pictures.size()) +
                                              (request.pictures.size() == 1 ? " picture)" : " pictures)")
                                                : std::string()));
        // Only a looping sound counts as sounding; the callback waits in after until the lock is
        // released.
        if (s.kind == AlarmKind::Sound && m_loop) {
            m_sounding = true;
            if (m_owner.onAlarmSound)
                after.push_back([this] { m_owner.onAlarmSound(true); });
        }
        starts.push_back({&s, std::move(request)});
    }
}

void AlarmDispatcher::Impl::launch(Start& start)
{
    Slot& s = *start.slot;
    const AlarmKind kind = s.kind;
    // Any thread may call done; it only posts, so the result is handled on the loop thread.
    auto done = [this, kind](const AlarmResult& result) {
        Message m = note(Message::Type::ActionEnded, 0, result.reason, result.ok);
        m.kind = kind;
        post(m);
    };
    // Held through start(), so a stopRunner() for this slot waits until the runner has started;
    // taken before m_mutex, as everywhere.
    std::lock_guard call(s.call);
    {
        // A stop that came between the decision and now: not started.
        std::lock_guard lock(m_mutex);
        if (m_stopping || s.stopAsked) {
            Message m = note(Message::Type::ActionEnded);
            m.kind = kind;
            // Queued directly, as m_mutex is already held and post() would take it again; the
            // ActionEnded frees the slot as if the run had ended.
            m_queue.push_back(m);
            m_wake.notify_one();
            return;
        }
    }
    // A runner that throws is reported as a failed run, so the slot does not stay running.
    try {
        s.runner->start(start.request, done);
    } catch (const std::exception& e) {
        done({false, std::string("cannot start: ") + e.what()});
    }
}

std::optional<milliseconds> AlarmDispatcher::Impl::nextDeadline(milliseconds now) const
{
    std::optional<milliseconds> next;
    const auto take = [&next](milliseconds t) { next = next ? std::min(*next, t) : t; };
    for (const Slot& s : m_slots) {
        if (s.intervalEnd)
            take(*s.intervalEnd);
        // A modem wait is checked again every lineCheck as well, since the line's state is only
        // read through lineUp(), never posted.
        if (s.waitingSince)
            take(std::min(*s.waitingSince + m_timings.deviceWait, now + m_timings.lineCheck));
    }
    if (m_lostAlarmAt)
        take(*m_lostAlarmAt);
    return next;
}

bool AlarmDispatcher::Impl::idle() const
{
    // Gathered events do not count: finish() has already dropped them.
    return std::none_of(m_slots.begin(), m_slots.end(),
                        [](const Slot& s) { return s.running || s.due || s.dueTrouble; });
}

std::string AlarmDispatcher::Impl::dropPending(bool dueToo)
{
    std::string names;
    for (Slot& s : m_slots) {
        // Gathered events always count as dropped; due sends only when dueToo.
        const bool dropped = (dueToo && (s.due || s.dueTrouble)) || s.gatheredFrom;
        // With dueToo false, as in finish(), sends already due still go out.
        if (dueToo) {
            s.due = false;
            s.dueTrouble.reset();
            s.waitingSince.reset();
        }
        s.gatheredFrom.reset();
        s.intervalEnd.reset();
        if (dropped)
            names += (names.empty() ? "" : ", ") + std::string(alarmKindName(s.kind));
    }
    // The camera-lost deadline goes in both cases.
    m_lostAlarmAt.reset();
    return names;
}

void AlarmDispatcher::Impl::stopRunner(Slot& s)
{
    std::lock_guard call(s.call);
    // Outside m_mutex: the runner's stop() returns only when the action has ended, and holding
    // m_mutex that long would block every post and the loop.
    s.runner->stop();
}

void AlarmDispatcher::Impl::stopAlarm()
{
    Slot& s = slot(AlarmKind::Sound);
    {
        std::lock_guard lock(m_mutex);
        // Only a looping sound is stopped here; a second call while the first stop runs does
        // nothing.
        if (!m_sounding || s.stopAsked)
            return;
        s.stopAsked = true;
    }
    stopRunner(s);
}

void AlarmDispatcher::Impl::settle()
{
    std::unique_lock lock(m_mutex);
    // Nothing to wait for without the thread.
    if (!m_threadRunning)
        return;
    const unsigned long target = ++m_settleAsked;
    m_wake.notify_one();
    // Also released when stop() ends the thread.
    m_settledCv.wait(lock, [&] { return m_settled >= target || !m_threadRunning; });
}

void AlarmDispatcher::Impl::finish(const StopEvent& stopEvent)
{
    // The events of the replay come first, as they would have live.
    settle();
    Slot& sound = slot(AlarmKind::Sound);
    bool stopSound = false;
    {
        std::lock_guard lock(m_mutex);
        // Only the first finish() while the thread runs does this; later ones, or one after
        // stop(), go straight to the wait.
        if (m_threadRunning && !m_stopping && !m_finishing) {
            m_finishing = true;
            const std::string dropped = dropPending(false);
            if (!dropped.empty())
                m_log.scanLog("Alarm: not due at the end of the replay, dropped: " + dropped);
            // A looping sound would never end by itself.
            if (m_sounding && !sound.stopAsked) {
                sound.stopAsked = true;
                stopSound = true;
            }
            m_wake.notify_one();
        }
    }
    if (stopSound)
        stopRunner(sound);
    {
        std::lock_guard lock(m_mutex);
        // If the thread runs, it signals m_finished once idle; otherwise nothing will, so this
        // signals it.
        if (m_threadRunning && !m_stopping)
            m_wake.notify_one();
        else
            m_finished.signal();
    }
    // Waits, in hour-long rounds, until the caller's stop event or m_finished is ready, then stops
    // either way.
    pollfd fds[2] = {{stopEvent.fd(), POLLIN, 0}, {m_finished.fd(), POLLIN, 0}};
    while (pollFor(fds, 2, std::chrono::hours(1)) == 0) {
    }
    stop();
}

void AlarmDispatcher::Impl::stop()
{
    // Serialized and run once: the destructor calls it again after an explicit stop() or finish().
    std::lock_guard once(m_stopMutex);
    if (m_stopped)
        return;
    std::vector<Slot*> running;
    {
        std::lock_guard lock(m_mutex);
        // From here nothing is accepted or started, and a launch() not yet past its check gives
        // up.
        m_stopping = true;
        const std::string dropped = dropPending(true);
        if (!dropped.empty())
            m_log.scanLog("Alarm: pending at the stop, dropped: " + dropped);
        for (Slot& s : m_slots)
            if (s.running) {
                s.stopAsked = true;
                running.push_back(&s);
            }
    }
    // Releases a finish() waiting on m_finished.
    m_finished.signal();
    // All at once: each may take up to its own limit (a fax call's abort).
    std::vector<std::thread> stoppers;
    for (Slot* s : running)
        stoppers.emplace_back([this, s] { stopRunner(*s); });
    for (std::thread& t : stoppers)
        t.join();
    {
        std::lock_guard lock(m_mutex);
        // Set only after the runners stopped, so the loop's last pass handles the ActionEnded
        // messages they posted by then.
        m_quit = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    {
        std::lock_guard lock(m_mutex);
        // Releases settle() waiters; later settle() calls return at once.
        m_threadRunning = false;
        m_settledCv.notify_all();
    }
    m_stopped = true;
}

AlarmDispatcher::AlarmDispatcher(const AllSettings& settings, Clock& clock, ScanLogSink& log,
                                 AlarmRunnerFactory runners, InternetLine* line, AlarmTimings timings)
    : m_impl(std::make_unique<Impl>(*this, settings, clock, log, runners, line, timings))
{
}

// Stops and joins before m_impl is freed, since the thread and the runners' done callbacks use it.
AlarmDispatcher::~AlarmDispatcher() { m_impl->stop(); }

EventObserver AlarmDispatcher::observer()
{
    // The callbacks hold the bare Impl pointer, so the engine must not call them after the
    // dispatcher is gone; each only posts and returns at once.
    Impl* impl = m_impl.get();
    EventObserver o;
    o.started = [impl](const MotionEvent& e) { impl->post(note(Message::Type::Started, e.number)); };
    o.pictureStored = [impl](const MotionEvent& e, const std::string& picture) {
        impl->post(note(Message::Type::Picture, e.number, picture));
    };
    o.ended = [impl](const MotionEvent& e) { impl->post(note(Message::Type::Ended, e.number)); };
    o.uniformPicture = [impl](bool uniform) { impl->post(note(Message::Type::Uniform, 0, {}, uniform)); };
    o.cameraLost = [impl](const std::string& reason) { impl->post(note(Message::Type::CameraLost, 0, reason)); };
    o.cameraBack = [impl] { impl->post(note(Message::Type::CameraBack)); };
    return o;
}

void AlarmDispatcher::start() { m_impl->start(); }
void AlarmDispatcher::stop() { m_impl->stop(); }
void AlarmDispatcher::finish(const StopEvent& stopEvent) { m_impl->finish(stopEvent); }
void AlarmDispatcher::settle() { m_impl->settle(); }
bool AlarmDispatcher::alarmSounding() const { return m_impl->sounding(); }
void AlarmDispatcher::stopAlarm() { m_impl->stopAlarm(); }

std::unique_ptr<AlarmDispatcher> startAlarmDispatcher(ScanEngine& engine, const AllSettings& settings, Clock& clock,
                                                      ScanLogSink& log, AlarmRunnerFactory runners,
                                                      InternetLine* line)
{
    auto dispatcher = std::make_unique<AlarmDispatcher>(settings, clock, log, std::move(runners), line);
    // The observer is set before start(); events arriving before the thread runs wait in the
    // queue.
    engine.setEventObserver(dispatcher->observer());
    dispatcher->start();
    return dispatcher;
}

} // namespace orv::scan
