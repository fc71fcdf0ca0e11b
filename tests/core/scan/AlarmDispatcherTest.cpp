// The alarm rules on a manual clock, with runners that record what they are
// asked and end when the test says so.
#include "ManualClock.h"
#include "ScanScenes.h"
#include "ScriptedSource.h"
#include "TempDir.h"

#include "core/base/StopEvent.h"
#include "core/dialup/InternetLine.h"
#include "core/scan/AlarmDispatcher.h"
#include "core/scan/ScanLog.h"
#include "core/settings/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>

using namespace std::chrono_literals;
using namespace orv::scan;
using std::chrono::milliseconds;
using Pictures = std::vector<std::string>;

namespace {

// Lines are added and read under one mutex, since the dispatcher and the test reach the sink from
// different threads.
struct LogLines : ScanLogSink {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
    void scanLog(const std::string& line) override
    {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    }
    // Counts lines that contain the text anywhere, so a message can be matched without its prefix.
    int count(const std::string& part) const
    {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                              [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
    std::string all() const
    {
        std::lock_guard lock(mutex);
        std::string text;
        for (const auto& l : lines)
            text += l + "\n";
        return text;
    }
};

// Records every request; runs until the test ends it or a stop comes.
class FakeRunner : public AlarmRunner {
public:
    // Succeeds at once, from inside start().
    bool endAtOnce = false;

    // The held callback is the running action; a second start while one is held fails the check,
    // so the dispatcher must never run one kind twice at once. With endAtOnce the request is still
    // recorded, and success is reported after the lock is released.
    void start(const AlarmRequest& request, std::function<void(const AlarmResult&)> done) override
    {
        {
            std::lock_guard lock(m_mutex);
            EXPECT_FALSE(m_done) << alarmKindName(request.kind) << " started twice at once";
            m_requests.push_back(request);
            if (!endAtOnce) {
                m_done = std::move(done);
                return;
            }
        }
        // Called outside the lock, so a callback that reaches this runner again does not block on
        // its non-recursive mutex.
        done({true, {}});
    }
    // Counts every stop, running or not; a running action ends with a failure result "stopped".
    void stop() override
    {
        std::function<void(const AlarmResult&)> done;
        {
            std::lock_guard lock(m_mutex);
            ++m_stops;
            // std::exchange takes the callback and clears it in one step, so running() is false
            // before the callback runs.
            done = std::exchange(m_done, nullptr);
        }
        if (done)
            done({false, "stopped"});
    }
    // Ends the running action as it would end by itself.
    void end(bool ok = true, const std::string& reason = {})
    {
        std::function<void(const AlarmResult&)> done;
        {
            std::lock_guard lock(m_mutex);
            done = std::exchange(m_done, nullptr);
        }
        ASSERT_TRUE(done) << "nothing runs";
        done({ok, reason});
    }
    bool running() const
    {
        std::lock_guard lock(m_mutex);
        return m_done != nullptr;
    }
    std::vector<AlarmRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::size_t count() const { return requests().size(); }
    Pictures lastPictures() const
    {
        const auto r = requests();
        // Pictures of the newest request, or none before the first.
        return r.empty() ? Pictures{} : r.back().pictures;
    }
    int stops() const
    {
        std::lock_guard lock(m_mutex);
        return m_stops;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<AlarmRequest> m_requests;
    std::function<void(const AlarmResult&)> m_done;
    int m_stops = 0;
};

// The test sets up and the dispatcher reads it through lineUp, hence the atomic.
struct FakeLine : orv::InternetLine {
    std::atomic<bool> up{false};
    bool request(orv::DialUpCaller, std::string&) override { return true; }
    void activityChanged(bool) override {}
    void hangUpOurs() override {}
    bool lineUp() const override { return up; }
};

// Table tests rebuild this fixture per case by resetting settings, calling SetUp and then make.
struct AlarmTest : ::testing::Test {
    orv::AllSettings settings;
    orv::test::ManualClock clock;
    LogLines log;
    FakeLine line;
    // Filled by the runner factory as the dispatcher asks for runners, so it holds only the kinds
    // the dispatcher chose to run; the dispatcher owns the runners behind these pointers.
    std::map<AlarmKind, FakeRunner*> fakes;
    std::unique_ptr<AlarmDispatcher> alarms;
    EventObserver events;
    int eventCount = 0;
    MotionEvent current;

    // Also between the cases of a table.
    void SetUp() override
    {
        eventCount = 0;
        {
            std::lock_guard lock(log.mutex);
            log.lines.clear();
        }
        settings.alerte.beep = false;
        settings.net.type = 2; // a local network: no shared modem unless a test says so
    }
    // Switches an action on, its trial a success.
    void enable(AlarmKind kind)
    {
        // Every kind but Sound has a trial flag beside its switch; an action switched on without
        // its trial flag gets no runner, as the test on failed trials shows.
        switch (kind) {
        case AlarmKind::Sound: settings.alerte.beep = true; break;
        case AlarmKind::Program: settings.alerte.program = settings.prog.test = true; break;
        case AlarmKind::Email: settings.alerte.email = settings.smtp.test = true; break;
        case AlarmKind::Ftp: settings.alerte.ftp = settings.ftp.test = true; break;
        case AlarmKind::Fax: settings.alerte.fax = settings.fax.test = true; break;
        }
    }
    void make()
    {
        // Drops pointers to the previous dispatcher's runners before a new dispatcher asks for its
        // own.
        fakes.clear();
        alarms = std::make_unique<AlarmDispatcher>(
            settings, clock, log,
            [this](AlarmKind kind) {
                auto runner = std::make_unique<FakeRunner>();
                fakes[kind] = runner.get();
                return runner;
            },
            &line);
        // The observer is taken before start(), and every event goes through it.
        events = alarms->observer();
        alarms->start();
    }
    FakeRunner& fake(AlarmKind kind)
    {
        EXPECT_TRUE(fakes.count(kind)) << alarmKindName(kind) << " has no runner";
        return *fakes[kind];
    }
    // The path holds the event number and the picture index, e.g. event 3's second picture is
    // "/pics/e3_2".
    std::string picture(int n) const { return "/pics/e" + std::to_string(current.number) + "_" + std::to_string(n); }
    // A new event and its first picture; the rules have seen them on return.
    void startEvent()
    {
        current = MotionEvent{};
        current.number = ++eventCount;
        events.started(current);
        events.pictureStored(current, picture(1));
        alarms->settle();
    }
    // More pictures of the event (numbered on from 2), then its end.
    void endEvent(int morePictures = 0)
    {
        // Stores pictures 2 to morePictures + 1, e.g. endEvent(2) adds _2 and _3.
        for (int i = 2; i < 2 + morePictures; ++i)
            events.pictureStored(current, picture(i));
        events.ended(current);
        alarms->settle();
    }
    void event(int pictures = 1)
    {
        startEvent();
        endEvent(pictures - 1);
    }
    void advance(milliseconds d)
    {
        // Moves the manual clock, then settle() lets the dispatcher act on what became due.
        clock.advance(d);
        alarms->settle();
    }
};

// Trace for e-mail with Num 4 and 30 minutes: event 1 sends its first picture at once and opens
// the interval. Events 2 and 3 come at 10 and 20 minutes with pictures _1 to _3 each. At 30
// minutes less 1 ms nothing more is sent; at 30 minutes the send carries the newest four, newest
// first: e3_3, e3_2, e3_1, e2_3. Fax with Img 2 keeps two; FTP with Num 10 gets all six.
TEST_F(AlarmTest, ThreeEventsInsideTheIntervalMakeTwoSendsOneAtOnceOneWithTheNewestPicturesWhenItEnds)
{
    // Events 2 and 3 (three pictures each) come inside the interval opened
    // by event 1; the second send carries the newest of theirs only.
    struct Case {
        const char* name;
        AlarmKind kind;
        std::function<void(orv::AllSettings&)> set;
        milliseconds laps;
        Pictures gathered;
    };
    const Case cases[] = {
        {"e-mail, Num 4", AlarmKind::Email,
         [](orv::AllSettings& s) {
             s.alerte.lapsEmail = 30;
             s.smtp.num = 4;
         },
         30min, {"/pics/e3_3", "/pics/e3_2", "/pics/e3_1", "/pics/e2_3"}},
        {"e-mail without Files", AlarmKind::Email,
         [](orv::AllSettings& s) {
             s.alerte.lapsEmail = 5;
             s.smtp.files = false;
         },
         5min, {}},
        {"FTP, Num 10: fewer exist", AlarmKind::Ftp,
         [](orv::AllSettings& s) {
             s.alerte.lapsFtp = 10;
             s.ftp.num = 10;
         },
         10min, {"/pics/e3_3", "/pics/e3_2", "/pics/e3_1", "/pics/e2_3", "/pics/e2_2", "/pics/e2_1"}},
        {"fax, Img 2", AlarmKind::Fax,
         [](orv::AllSettings& s) {
             s.alerte.lapsFax = 15;
             s.fax.img = 2;
         },
         15min, {"/pics/e3_3", "/pics/e3_2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings = {};
        SetUp();
        c.set(settings);
        enable(c.kind);
        make();
        FakeRunner& runner = fake(c.kind);
        // Only the case that turns Files off expects no picture in the first send.
        const bool withPictures = c.name != std::string("e-mail without Files");

        startEvent();
        ASSERT_EQ(runner.count(), 1u) << "the first event sends at once";
        EXPECT_EQ(runner.lastPictures(), withPictures ? Pictures{"/pics/e1_1"} : Pictures{});
        endEvent(2);
        runner.end();
        advance(c.laps / 3);
        event(3);
        advance(c.laps / 3);
        event(3);
        // Adds up with the two earlier thirds to laps less 1 ms after event 1, e.g. for 30
        // minutes: 10 + 10 + 9:59.999.
        advance(c.laps - 2 * (c.laps / 3) - 1ms);
        EXPECT_EQ(runner.count(), 1u) << "gathered until the interval ends";
        advance(1ms);
        ASSERT_EQ(runner.count(), 2u) << log.all();
        EXPECT_EQ(runner.lastPictures(), c.gathered);
        runner.end();

        // The next interval gathers nothing and closes: the next event
        // sends at once again.
        advance(c.laps);
        EXPECT_EQ(runner.count(), 2u);
        event();
        EXPECT_EQ(runner.count(), 3u) << log.all();
        runner.end();
        // The dispatcher goes before the next case rebuilds settings and runners.
        alarms.reset();
    }
}

// A failed send is logged and not tried again by itself; only successes count toward the limit of
// 2. Trace: one failure and two successes make three requests, and the fourth event is refused
// with one log line naming the setting.
TEST_F(AlarmTest, TheLimitCountsSuccessfulSendsOnlyAndSaysWhenItStopsOne)
{
    struct Case {
        AlarmKind kind;
        const char* key;
    };
    for (const Case c : {Case{AlarmKind::Email, "MaxEmail"}, Case{AlarmKind::Fax, "MaxFax"}}) {
        SCOPED_TRACE(c.key);
        settings = {};
        SetUp();
        enable(c.kind);
        settings.alerte.limit = settings.alerte.limiteFax = true;
        settings.alerte.maxEmail = settings.alerte.maxFax = 2;
        settings.alerte.lapsEmail = settings.alerte.lapsFax = 10;
        make();
        FakeRunner& runner = fake(c.kind);

        event();
        runner.end(false, "refused by the peer");
        alarms->settle();
        EXPECT_EQ(log.count(std::string("Alarm: ") + alarmKindName(c.kind) + " failed: refused by the peer"), 1)
            << log.all();
        // Not tried again by itself, however long nothing happens.
        advance(10min);
        advance(10min);
        EXPECT_EQ(runner.count(), 1u);

        // Each round: the event sends at once and succeeds, and the two 10-minute steps pass its
        // interval, so the next event is again sent at once.
        for (int sent = 1; sent <= 2; ++sent) {
            event(); // the next due event tries again
            runner.end();
            advance(10min);
            advance(10min);
        }
        EXPECT_EQ(runner.count(), 3u);
        event();
        EXPECT_EQ(runner.count(), 3u) << "two successes reach the limit";
        EXPECT_EQ(log.count(std::string("Alarm: ") + alarmKindName(c.kind) + " not sent: the limit of 2 (\"" + c.key +
                            "\") for this run is reached"),
                  1)
            << log.all();
        alarms.reset();
    }
}

// Event 1 sends; event 2 is gathered. At 10 minutes the gathered send is due but the first still
// runs, so it waits, and event 3 comes meanwhile. When the run ends, the send starts with the
// newest three pictures of that moment: e3_2, e3_1, e2_2.
TEST_F(AlarmTest, ASendDueWhileItsActionStillRunsStartsWhenTheRunEndsWithThePicturesThen)
{
    enable(AlarmKind::Email);
    settings.alerte.lapsEmail = 10;
    settings.smtp.num = 3;
    make();
    FakeRunner& email = fake(AlarmKind::Email);
    event();
    event(2); // gathered
    advance(10min);
    EXPECT_EQ(email.count(), 1u) << "due, but the first send still runs";
    event(2); // after the interval's end
    email.end();
    alarms->settle();
    ASSERT_EQ(email.count(), 2u) << log.all();
    EXPECT_EQ(email.lastPictures(), (Pictures{"/pics/e3_2", "/pics/e3_1", "/pics/e2_2"}));
}

// Program, FTP and fax are switched on without their trial flags, so they get no runner and each
// is logged once; the e-mail passes its trial and Sound has none, which makes two runners.
TEST_F(AlarmTest, AnActionSwitchedOnWithoutASuccessfulTrialIsNotRunAndSaidOnceAtStart)
{
    settings.alerte.beep = true; // the sound has no trial to pass
    settings.alerte.program = settings.alerte.email = settings.alerte.ftp = settings.alerte.fax = true;
    settings.smtp.test = true;
    make();
    EXPECT_EQ(fakes.size(), 2u);
    EXPECT_TRUE(fakes.count(AlarmKind::Sound));
    EXPECT_TRUE(fakes.count(AlarmKind::Email));
    for (const char* file : {"Orv_PROG.DAT", "Orv_FTP.DAT", "Orv_FAX.DAT"})
        EXPECT_EQ(log.count(std::string("its trial did not succeed (\"Test\" in ") + file + "): it is not run"), 1)
            << log.all();
    // The passing e-mail trial is not mentioned.
    EXPECT_EQ(log.count("Orv_SMTP.DAT"), 0) << log.all();
    EXPECT_EQ(log.count("Alarm actions: Sound (looped), E-mail every 30 minutes"), 1) << log.all();
    event();
    event();
    // Later events add no more of these lines.
    EXPECT_EQ(log.count("did not succeed"), 3) << "said once, at start";
}

// The program starts with the newest picture of that moment, e1_1; pictures 2 to 4 come after.
// While it runs, further events never start a second copy. With Wait they are dropped and said
// once per run; without it one start is owed and happens when the run ends, with e3_1.
TEST_F(AlarmTest, WithWaitTheProgramIsNotStartedAgainWhileItRunsWithoutItItStartsWhenTheRunEnds)
{
    for (const bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "Wait" : "no Wait");
        settings = {};
        SetUp();
        enable(AlarmKind::Program);
        settings.alerte.wait = wait;
        make();
        FakeRunner& program = fake(AlarmKind::Program);
        startEvent();
        endEvent(3);
        ASSERT_EQ(program.count(), 1u);
        EXPECT_EQ(program.lastPictures(), Pictures{"/pics/e1_1"}) << "the newest picture when it starts";
        event();
        event();
        EXPECT_EQ(program.count(), 1u) << "never twice at once";
        EXPECT_EQ(log.count("not started again (\"Wait\") until it ends"), wait ? 1 : 0) << "once a run\n" << log.all();
        program.end();
        alarms->settle();
        EXPECT_EQ(program.count(), wait ? 1u : 2u);
        if (!wait) {
            EXPECT_EQ(program.lastPictures(), Pictures{"/pics/e3_1"}) << "one start for both, the newest picture";
            program.end();
        }
        event();
        EXPECT_EQ(program.count(), wait ? 2u : 3u) << "started at the next event";
        program.end();
        alarms.reset();
    }
}

// A looping sound counts as sounding until stopAlarm, which stops its runner, logs and reports
// false; events while it plays start no second sound. A sound played once never counts as
// sounding, so stopAlarm leaves it alone.
TEST_F(AlarmTest, ALoopingSoundPlaysOnceForEventsWhileItPlaysAndStopsOnStopAlarm)
{
    enable(AlarmKind::Sound);
    std::vector<bool> heard;
    std::mutex heardMutex;
    make();
    // Records each change of the sounding state in order, under its own mutex, since the
    // dispatcher reports the changes.
    alarms->onAlarmSound = [&](bool sounding) {
        std::lock_guard lock(heardMutex);
        heard.push_back(sounding);
    };
    FakeRunner& sound = fake(AlarmKind::Sound);
    EXPECT_FALSE(alarms->alarmSounding());
    alarms->stopAlarm(); // nothing plays: nothing to stop
    EXPECT_EQ(sound.stops(), 0);

    event();
    event();
    EXPECT_EQ(sound.count(), 1u) << "a new event while it plays starts no second one";
    EXPECT_TRUE(alarms->alarmSounding());
    alarms->stopAlarm();
    alarms->settle();
    EXPECT_EQ(sound.stops(), 1);
    EXPECT_FALSE(sound.running());
    EXPECT_FALSE(alarms->alarmSounding());
    EXPECT_EQ(log.count("Alarm: Sound stopped"), 1) << log.all();
    {
        std::lock_guard lock(heardMutex);
        EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    }
    event();
    EXPECT_EQ(sound.count(), 2u) << "the next event sounds again";

    // Played once, it is no alarm to stop: it ends by itself.
    alarms.reset();
    settings.alerte.loop = false;
    make();
    FakeRunner& once = fake(AlarmKind::Sound);
    event();
    EXPECT_EQ(once.count(), 1u);
    EXPECT_FALSE(alarms->alarmSounding());
    alarms->stopAlarm();
    EXPECT_EQ(once.stops(), 0);
    once.end();
}

// With dial-up and Device set, the fax and the Internet actions share the modem. Trace: both due
// at once, the e-mail runs and the fax waits for its end and then for lineUp to turn false,
// starting by the next 5 s step. Later an e-mail due during a fax waits up to 10 minutes, then is
// skipped for good.
TEST_F(AlarmTest, OnASharedModemTheFaxAndTheInternetActionsWaitForEachOtherAndAWaitIsBounded)
{
    enable(AlarmKind::Email);
    enable(AlarmKind::Fax);
    settings.net.type = 0; // dial-up
    settings.alerte.device = true;
    make();
    FakeRunner& email = fake(AlarmKind::Email);
    FakeRunner& fax = fake(AlarmKind::Fax);

    // Both due at once: the e-mail goes, the fax waits for its end and then
    // for the line to hang up.
    event();
    EXPECT_EQ(email.count(), 1u);
    EXPECT_EQ(fax.count(), 0u);
    EXPECT_EQ(log.count("Alarm: Fax waits for the shared modem: an Internet action uses the dial-up line"), 1)
        << log.all();
    line.up = true;
    email.end();
    advance(1min);
    EXPECT_EQ(fax.count(), 0u) << "the line is still up";
    line.up = false;
    advance(5s);
    ASSERT_EQ(fax.count(), 1u) << log.all();
    EXPECT_EQ(fax.lastPictures(), Pictures{"/pics/e1_1"});

    // The other way round: the e-mail due while the fax runs waits, at most
    // 10 minutes, then is skipped and said so.
    advance(30min);
    event();
    EXPECT_EQ(email.count(), 1u);
    EXPECT_EQ(log.count("Alarm: E-mail waits for the shared modem: a fax uses the modem"), 1) << log.all();
    advance(9min);
    EXPECT_EQ(email.count(), 1u);
    advance(1min);
    EXPECT_EQ(log.count("Alarm: E-mail skipped: the shared modem was still busy after 10 minutes (a fax uses the "
                        "modem)"),
              1)
        << log.all();
    fax.end();
    alarms->settle();
    EXPECT_EQ(email.count(), 1u) << "skipped, not sent later";

    // Without "Device", or without dial-up, nothing waits.
    for (const auto& [device, type] : {std::pair{false, 0}, std::pair{true, 1}}) {
        // Device off with dial-up, or Device on with type 1: both actions start at once even
        // though the line is up.
        alarms.reset();
        settings.alerte.device = device;
        settings.net.type = type;
        line.up = true;
        make();
        event();
        EXPECT_EQ(fake(AlarmKind::Email).count(), 1u);
        EXPECT_EQ(fake(AlarmKind::Fax).count(), 1u) << "device " << device << ", type " << type;
    }
}

// A camera lost under 2 minutes raises nothing; at 2 minutes one trouble e-mail without pictures
// goes out and is not repeated while still lost. A uniform picture sends at once, even right after
// a motion send. Each end of trouble is logged; with e-mail off the trouble is only logged, and
// the sound never plays for it.
TEST_F(AlarmTest, CameraTroubleSendsTheEmailOnceAndBackToNormalIsLogged)
{
    enable(AlarmKind::Email);
    settings.alerte.lapsEmail = 30;
    make();
    FakeRunner& email = fake(AlarmKind::Email);

    // Back within 2 minutes: no alarm.
    events.cameraLost("no picture for 10.0 s");
    // 119 s is just under the 2-minute threshold.
    advance(119s);
    events.cameraBack();
    advance(10min);
    EXPECT_EQ(email.count(), 0u) << log.all();

    events.cameraLost("no picture for 10.0 s");
    advance(2min);
    ASSERT_EQ(email.count(), 1u) << log.all();
    EXPECT_EQ(email.requests()[0].trouble, "Camera lost for more than 2 minutes");
    EXPECT_TRUE(email.requests()[0].pictures.empty());
    EXPECT_EQ(log.count("Alarm: the camera is lost for more than 2 minutes (no picture for 10.0 s): e-mail"), 1)
        << log.all();
    email.end();
    advance(1h);
    EXPECT_EQ(email.count(), 1u) << "once";
    events.cameraBack();
    alarms->settle();
    EXPECT_EQ(log.count("Alarm: camera trouble over, the camera is back"), 1) << log.all();

    // A covered lens at once; a motion event's interval is its own.
    event();
    EXPECT_EQ(email.count(), 2u);
    email.end();
    // Right after the motion send, the trouble e-mail still starts, so the motion event's interval
    // does not hold it back.
    events.uniformPicture(true);
    alarms->settle();
    ASSERT_EQ(email.count(), 3u) << log.all();
    EXPECT_NE(email.requests()[2].trouble.find("uniform picture"), std::string::npos);
    email.end();
    events.uniformPicture(false);
    alarms->settle();
    EXPECT_EQ(email.count(), 3u);
    EXPECT_EQ(log.count("Alarm: camera trouble over, the picture has detail again"), 1) << log.all();

    // E-mail off: logged all the same.
    alarms.reset();
    settings.alerte.email = false;
    enable(AlarmKind::Sound);
    make();
    events.uniformPicture(true);
    alarms->settle();
    EXPECT_EQ(log.count("(lens covered or no picture) (no e-mail: the action is off)"), 1) << log.all();
    EXPECT_EQ(fake(AlarmKind::Sound).count(), 0u) << "trouble is no motion";
}

// Event 1 starts e-mail and FTP; FTP ends and e-mail keeps running. Event 2 is gathered by both.
// stop() drops both pending sends in one log line, stops only the running e-mail, and afterwards
// nothing starts.
TEST_F(AlarmTest, StopDropsPendingSendsWithALogLineAndStopsRunningActions)
{
    enable(AlarmKind::Email);
    enable(AlarmKind::Ftp);
    make();
    FakeRunner& email = fake(AlarmKind::Email);
    FakeRunner& ftp = fake(AlarmKind::Ftp);
    event();
    ftp.end();
    event(); // gathered by both
    EXPECT_TRUE(email.running());
    alarms->stop();
    EXPECT_EQ(email.stops(), 1);
    EXPECT_EQ(ftp.stops(), 0) << "not running";
    EXPECT_EQ(log.count("Alarm: pending at the stop, dropped: E-mail, FTP"), 1) << log.all();
    EXPECT_EQ(log.count("Alarm: E-mail stopped"), 1) << log.all();
    // Nothing more starts, and a second stop is nothing.
    advance(1h);
    event();
    alarms->stop();
    EXPECT_EQ(email.count(), 1u);
    EXPECT_EQ(ftp.count(), 1u);
}

// Each runner start blocks on a gate while fifty events are delivered, and delivery must not
// block. After release exactly one fax has started, as the clock never moves.
TEST_F(AlarmTest, TheEngineNeverWaitsForTheRules)
{
    // A runner whose start takes its time (a slow modem set-up): the
    // events keep coming and returning at once.
    struct SlowRunner : FakeRunner {
        std::promise<void> release;
        std::shared_future<void> gate{release.get_future().share()};
        void start(const AlarmRequest& r, std::function<void(const AlarmResult&)> done) override
        {
            gate.wait();
            FakeRunner::start(r, std::move(done));
        }
    };
    enable(AlarmKind::Fax);
    SlowRunner* slow = nullptr;
    // Built by hand with no line (nullptr), handing the factory a SlowRunner instead of a plain
    // FakeRunner.
    alarms = std::make_unique<AlarmDispatcher>(
        settings, clock, log,
        [&](AlarmKind) {
            auto r = std::make_unique<SlowRunner>();
            slow = r.get();
            return r;
        },
        nullptr);
    events = alarms->observer();
    alarms->start();
    for (int i = 1; i <= 50; ++i) {
        MotionEvent e;
        e.number = i;
        events.started(e);
        events.pictureStored(e, "/pics/p" + std::to_string(i));
        events.ended(e);
    }
    // The gate opens only after every event has been handed over.
    slow->release.set_value();
    alarms->settle();
    EXPECT_EQ(slow->count(), 1u);
    slow->end();
}

// At the end of a replay, finish() stops the looping sound, drops the e-mail not yet due with a
// log line, lets the owed program start, and returns only when the started actions end by
// themselves. A StopEvent signalled during the wait ends it as a stop does, stopping the running
// actions.
TEST_F(AlarmTest, TheEndOfAReplayStartsWhatIsDueAndWaitsForStartedActionsToEnd)
{
    enable(AlarmKind::Sound);
    enable(AlarmKind::Program);
    enable(AlarmKind::Email);
    settings.alerte.wait = false;
    make();
    FakeRunner& sound = fake(AlarmKind::Sound);
    FakeRunner& program = fake(AlarmKind::Program);
    FakeRunner& email = fake(AlarmKind::Email);
    event();
    email.end();
    event(); // the program is due behind its run; the e-mail gathered
    ASSERT_EQ(program.count(), 1u);
    ASSERT_TRUE(alarms->alarmSounding());

    // Never signalled, so finish can only return once the actions end.
    orv::StopEvent never;
    auto finished = std::async(std::launch::async, [&] { alarms->finish(never); });
    // After 100 ms finish is still waiting.
    EXPECT_EQ(finished.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(sound.stops(), 1) << "a looping sound would never end by itself";
    EXPECT_EQ(log.count("Alarm: not due at the end of the replay, dropped: E-mail"), 1) << log.all();
    program.end();
    alarms->settle();
    ASSERT_EQ(program.count(), 2u) << "due: it still starts";
    EXPECT_EQ(finished.wait_for(100ms), std::future_status::timeout);
    program.end();
    EXPECT_EQ(finished.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(program.stops(), 0) << "ended by itself";
    EXPECT_EQ(email.count(), 1u);

    // A stop during the wait ends it as a stop does.
    alarms.reset();
    make();
    event();
    orv::StopEvent stop;
    auto stopped = std::async(std::launch::async, [&] { alarms->finish(stop); });
    EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout);
    stop.signal();
    EXPECT_EQ(stopped.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(fake(AlarmKind::Email).stops(), 1);
    EXPECT_EQ(fake(AlarmKind::Program).stops(), 1);
}

// Through the real engine on a scripted camera: the hooks and the wiring.
TEST(AlarmEngineTest, AnEventSendsItsStoredPictureAndALongLostCameraSendsTheTroubleEmail)
{
    using namespace orv::scan::test;
    // Drives ScanEngine with scripted cameras: 10 still frames, 20 with a person walking, 70
    // still, then a 10-minute stall; eight opens then fail before a camera comes back.
    // startAlarmDispatcher hooks the dispatcher to the engine, and the e-mail runner ends each
    // send at once.
    orv::test::TempDir dir;
    const orv::SettingsFileSet files{(dir.path() / "orvscan").string(), dir.path().string()};
    orv::AllSettings settings;
    std::filesystem::create_directories(dir.path() / "Captures");
    settings.image.folder = (dir.path() / "Captures").string();
    settings.image.date = false;
    settings.param.autoStart = true;
    settings.param.delay = 0;
    settings.alerte.beep = false;
    settings.alerte.email = settings.smtp.test = true;

    // A person walks through a still room; then the camera stalls and is
    // lost, its reopenings fail for more than 2 minutes, and it comes back.
    const Plane room = roomScene(160, 120);
    CameraScript first;
    const auto still = [&](int count) {
        for (int i = 0; i < count; ++i)
            first.steps.push_back(
                {ReadStatus::Frame, std::make_shared<const Plane>(withNoise(room, 3.0, i + 1)), 100ms, {}});
    };
    still(10);
    for (int i = 0; i < 20; ++i)
        first.steps.push_back(
            {ReadStatus::Frame,
             std::make_shared<const Plane>(withNoise(withPerson(room, -20 + 6 * (i + 1), 20, 75), 3.0, i + 9)), 100ms,
             {}});
    still(70);
    first.steps.push_back({ReadStatus::Frame, std::make_shared<const Plane>(room), 10min, {}}); // stalls
    std::deque<CameraScript> cameras{first};
    for (int i = 0; i < 8; ++i) // 1 + 2 + 4 + ... + 60 s: more than 2 minutes
        cameras.push_back(CameraScript{false, {}, false});
    CameraScript back;
    back.steps.push_back({ReadStatus::Frame, std::make_shared<const Plane>(withNoise(room, 3.0, 1)), 100ms, {}});
    cameras.push_back(back);

    WallClock clock{{2024, 1, 1, 12, 0, 0, 2}};
    orv::StopEvent stop;
    CameraRecord record;
    LogLines log;
    ScanEngine engine(
        settings, files,
        [&]() -> std::unique_ptr<FrameSource> {
            CameraScript script;
            // When the scripts run out, the open fails and the stop is signalled, so the run ends
            // after the last script.
            if (cameras.empty()) {
                script.opens = false;
                stop.signal();
            } else {
                script = std::move(cameras.front());
                cameras.pop_front();
            }
            return std::make_unique<ScriptedSource>(std::move(script), clock, record, stop);
        },
        clock, log);
    FakeRunner* email = nullptr;
    auto alarms = startAlarmDispatcher(
        engine, settings, clock, log,
        [&](AlarmKind) {
            auto runner = std::make_unique<FakeRunner>();
            runner->endAtOnce = true;
            email = runner.get();
            return runner;
        },
        nullptr);
    ASSERT_TRUE(engine.run(stop));
    // finish waits for the started actions, so the requests below are complete.
    alarms->finish(stop);

    ASSERT_NE(email, nullptr);
    const auto requests = email->requests();
    ASSERT_EQ(requests.size(), 2u) << log.all();
    ASSERT_EQ(requests[0].pictures.size(), 1u) << "the first picture, sent at once";
    EXPECT_TRUE(requests[0].trouble.empty());
    // The picture path names a real file stored by the engine in the Captures folder.
    EXPECT_TRUE(std::filesystem::exists(requests[0].pictures[0])) << requests[0].pictures[0];
    EXPECT_EQ(requests[1].trouble, "Camera lost for more than 2 minutes");
    EXPECT_EQ(log.count("Alarm: camera trouble over, the camera is back"), 1) << log.all();
}

} // namespace
