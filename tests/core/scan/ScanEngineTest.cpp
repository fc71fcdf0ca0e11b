/*
 * Drives ScanEngine through scripted cameras on a manual clock. It checks analysis rates, motion
 * events, camera loss and reopening, dropping of stale pictures, the schedule, start arming,
 * replays, pause and a covered lens. For each opening, the fixture's factory hands out the next
 * queued CameraScript. Once the queue is empty it returns a camera that does not open and signals
 * stop, so a run that uses up the queue ends. ScriptedSource records each opening time and each
 * close in record. LogLines and the EventObserver callbacks collect what the engine reports so
 * each test can count it.
 */
#include "ScanScenes.h"
#include "ScriptedSource.h"
#include "TempDir.h"

#include "core/base/StopEvent.h"
#include "core/scan/ScanEngine.h"
#include "core/schedule/TTimeCells.h"
#include "core/settings/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

using namespace std::chrono_literals;
using namespace orv::scan;
using namespace orv::scan::test;
using std::chrono::milliseconds;
using orv::test::TempDir;

namespace fs = std::filesystem;

namespace {

// Size of every scene the tests build.
constexpr int W = 160;
constexpr int H = 120;

// Keeps each log line the engine writes. count gives the number of lines that contain a text
// anywhere in them.
struct LogLines : ScanLogSink {
    std::vector<std::string> lines;
    void scanLog(const std::string& line) override { lines.push_back(line); }
    int count(const std::string& part) const
    {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                              [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
    std::string all() const
    {
        std::string text;
        for (const auto& l : lines)
            text += l + "\n";
        return text;
    }
};

// A still room with sensor noise (a few noisy copies in turn).
std::vector<std::shared_ptr<const Plane>> stillRoom()
{
    // Four noisy copies with seeds 1 to 4, so pictures in a row differ only by noise.
    const Plane room = roomScene(W, H);
    std::vector<std::shared_ptr<const Plane>> out;
    for (unsigned i = 0; i < 4; ++i)
        out.push_back(std::make_shared<const Plane>(withNoise(room, 3.0, i + 1)));
    return out;
}

// Appends count frames that cycle through the four still copies, each shown for every.
void addStill(CameraScript& script, int count, milliseconds every = 100ms)
{
    // Static, so it is built once and shared by each call in each test.
    static const auto room = stillRoom();
    for (int i = 0; i < count; ++i)
        script.steps.push_back({ReadStatus::Frame, room[static_cast<std::size_t>(i) % room.size()], every, {}});
}

// A person walking across the view, one step of `pixels` a picture.
void addWalk(CameraScript& script, int count, milliseconds every = 100ms, int pixels = 6)
{
    const Plane room = roomScene(W, H);
    for (int i = 0; i < count; ++i) {
        // The person's position starts at -20 + pixels and moves pixels further with each picture.
        // Seeds from 9 up keep its noise apart from the still copies.
        auto p = std::make_shared<const Plane>(withNoise(withPerson(room, -20 + pixels * (i + 1), 20, 75), 3.0, i + 9));
        script.steps.push_back({ReadStatus::Frame, p, every, {}});
    }
}

// Times are checked after taking off 1000000 ms, the point the scripted clock counts from.
struct EngineTest : ::testing::Test {
    TempDir dir;
    orv::SettingsFileSet files{(dir.path() / "orvscan").string(), dir.path().string()};
    orv::AllSettings settings;
    // Set to 2024-01-01 12:00:00, a Monday.
    WallClock clock{{2024, 1, 1, 12, 0, 0, 2}}; // a Monday
    orv::StopEvent stop;
    CameraRecord record;
    std::deque<CameraScript> cameras;
    LogLines log;
    // Copies of each event passed to the started and ended callbacks.
    std::vector<MotionEvent> started, ended;
    std::vector<std::string> cameraLost; // reasons
    int cameraBack = 0;

    void SetUp() override
    {
        fs::create_directories(dir.path() / "Captures");
        settings.image.folder = (dir.path() / "Captures").string();
        settings.image.date = false;
        // With autoStart on and no delay, most tests scan from the first moment.
        settings.param.autoStart = true;
        settings.param.delay = 0;
    }
    std::unique_ptr<ScanEngine> make(ScanEngineOptions options = {})
    {
        auto engine = std::make_unique<ScanEngine>(
            settings, files,
            [this]() -> std::unique_ptr<FrameSource> {
                CameraScript script;
                if (cameras.empty()) {
                    // Nothing more to play: the run ends.
                    script.opens = false;
                    stop.signal();
                } else {
                    script = std::move(cameras.front());
                    cameras.pop_front();
                }
                // Every source shares the fixture's clock, record and stop, so openings and closes
                // are recorded across reopenings.
                return std::make_unique<ScriptedSource>(std::move(script), clock, record, stop);
            },
            clock, log, options);
        EventObserver observer;
        observer.started = [this](const MotionEvent& e) { started.push_back(e); };
        observer.ended = [this](const MotionEvent& e) { ended.push_back(e); };
        observer.cameraLost = [this](const std::string& reason) { cameraLost.push_back(reason); };
        observer.cameraBack = [this] { ++cameraBack; };
        engine->setEventObserver(observer);
        return engine;
    }
    std::vector<std::string> pictures() const { return orv::test::namesIn(dir.path() / "Captures"); }
};

TEST_F(EngineTest, FrequencySetsHowManyPicturesAreAnalysed)
{
    // Thirty pictures 100 ms apart span 3 s. Six analysed means about one every 500 ms, three
    // means one a second, and one means a gap of at least 3 s.
    const struct { int frequency; long analysed; } cases[] = {{0, 30}, {1, 6}, {2, 3}, {3, 1}};
    for (const auto& c : cases) {
        settings.image.frequency = c.frequency;
        CameraScript script;
        addStill(script, 30);
        cameras = {script};
        // The previous run's factory signalled stop, so it is cleared before each run.
        stop.clear();
        auto engine = make();
        EXPECT_TRUE(engine->run(stop));
        EXPECT_EQ(engine->status().analysed, c.analysed) << "frequency " << c.frequency;
        EXPECT_EQ(engine->status().state, ScanState::Stopped);
    }
    EXPECT_TRUE(pictures().empty()) << "a still room stores nothing";
}

TEST_F(EngineTest, AnEventStoresItsFirstPictureAtOnceThenAtMostTwoASecondAndEndsAfterFiveQuietSeconds)
{
    CameraScript script;
    addStill(script, 10);
    // One second still, two walking, then seven still: the event must end five quiet seconds after
    // its last detection, before the run ends.
    addWalk(script, 20); // two seconds of walking at 10 pictures a second
    addStill(script, 70);
    cameras = {script};
    auto engine = make();
    ASSERT_TRUE(engine->run(stop));

    ASSERT_EQ(started.size(), 1u) << log.all();
    ASSERT_EQ(ended.size(), 1u) << log.all();
    const MotionEvent& e = ended[0];
    EXPECT_EQ(e.number, 1);
    // The walk starts 1000 ms into the run, so the detection must come within 600 ms of it.
    EXPECT_LE(e.start - 1000000ms, 1600ms) << "detected within a few pictures of the walk";
    EXPECT_GE(e.end - e.start, 1000ms);
    // Two seconds of motion: the first picture and then one each 500 ms.
    ASSERT_GE(e.pictures.size(), 3u);
    EXPECT_LE(e.pictures.size(), 7u);
    EXPECT_EQ(pictures().size(), e.pictures.size());
    // When the started event already carries pictures, its first one must be the ended event's
    // first one.
    EXPECT_EQ(e.pictures.front(), started[0].pictures.empty() ? e.pictures.front() : started[0].pictures.front());
    EXPECT_EQ(engine->status().picturesToday, static_cast<int>(e.pictures.size()));
    EXPECT_EQ(engine->status().lastPicture, e.pictures.back());
    // LastImage in the image settings file names the newest stored picture.
    const auto image = orv::ProfileFile::load(files[orv::SettingsFile::Image]);
    EXPECT_EQ(image.value("Setup", "LastImage"), e.pictures.back());
    EXPECT_EQ(log.count("Detection 1: "), 1) << log.all();
    EXPECT_EQ(log.count("Detection 1 ended after"), 1) << log.all();
    EXPECT_EQ(log.count("Picture stored: "), static_cast<int>(e.pictures.size()));
}

TEST_F(EngineTest, ALostCameraIsReopenedWithDoublingWaitsAndLoggedOnceLostAndOnceBack)
{
    CameraScript first;
    addStill(first, 5);
    // One picture held for ten minutes: the engine declares the camera lost after 10 s without a
    // picture.
    first.steps.push_back({ReadStatus::Frame, stillRoom()[0], 10min, {}}); // stalls
    std::deque<CameraScript> scripts{first};
    // Eight openings that fail before a camera comes back with pictures.
    for (int i = 0; i < 8; ++i)
        scripts.push_back(CameraScript{false, {}, false});
    CameraScript back;
    addStill(back, 5);
    scripts.push_back(back);
    cameras = scripts;
    auto engine = make();
    ASSERT_TRUE(engine->run(stop));

    // Ten openings: the first, eight failures and the one that comes back.
    ASSERT_EQ(record.openedAt.size(), 10u);
    // Lost 10 s after the last picture, then waits of 1, 2, 4 ... 60 s.
    const milliseconds lastPicture = 1000000ms + 500ms;
    // Waits double from 1 s up to a cap of 60 s, so 64 s becomes 60 s. Starting from the loss at
    // 10.5 s, the openings fall at 11.5 s, 13.5 s, 17.5 s and so on.
    const milliseconds expected[] = {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s};
    milliseconds at = lastPicture + 10s;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        at += expected[i];
        EXPECT_EQ(record.openedAt[i + 1], at) << "opening " << i + 2;
    }
    EXPECT_EQ(log.count("Camera lost: no picture for 10.0 s"), 1) << log.all();
    EXPECT_EQ(log.count("Camera back: scripted camera"), 1) << log.all();
    // Failed reopenings are not logged one by one.
    EXPECT_EQ(log.count("cannot open"), 0) << log.all();
    // The alarm actions hear it once each way, failed reopenings included.
    EXPECT_EQ(cameraLost, std::vector<std::string>{"no picture for 10.0 s"});
    EXPECT_EQ(cameraBack, 1);
}

TEST_F(EngineTest, ACameraThatOpensButSendsNothingIsNotBackAndItsWaitsGrow)
{
    CameraScript first;
    addStill(first, 5);
    first.steps.push_back({ReadStatus::Frame, stillRoom()[0], 10min, {}}); // stalls
    std::deque<CameraScript> scripts{first};
    for (int i = 0; i < 8; ++i) { // takes the connection, never a picture
        CameraScript silent;
        silent.steps.push_back({ReadStatus::Frame, stillRoom()[0], 1h, {}});
        scripts.push_back(silent);
    }
    CameraScript back;
    addStill(back, 5);
    scripts.push_back(back);
    cameras = scripts;
    auto engine = make();
    ASSERT_TRUE(engine->run(stop));

    ASSERT_EQ(record.openedAt.size(), 10u);
    // Each silent opening is lost after 10 s; the waits still double.
    const milliseconds expected[] = {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s};
    // Each gap holds the 10 s of silence before the loss plus the wait. The second gap, for
    // example, is 10 s + 2 s. The first gap also holds the first camera's pictures, so it is not
    // checked.
    for (std::size_t i = 1; i < std::size(expected); ++i)
        EXPECT_EQ(record.openedAt[i + 1] - record.openedAt[i], 10s + expected[i]) << "opening " << i + 2;
    EXPECT_EQ(log.count("Camera lost"), 1) << log.all();
    EXPECT_EQ(log.count("Camera back: scripted camera"), 1) << log.all();
    // "back" only once a picture came: after the last opening's first one.
    ASSERT_FALSE(log.lines.empty());
    // Finds the first "Camera back" line. No other camera line may follow it.
    const auto backLine = std::find_if(log.lines.begin(), log.lines.end(),
                                       [](const std::string& l) { return l.find("Camera back") != std::string::npos; });
    EXPECT_EQ(std::count_if(backLine, log.lines.end(),
                            [](const std::string& l) { return l.find("Camera") != std::string::npos; }),
              1)
        << log.all();
}

TEST_F(EngineTest, SkippedPicturesAreNotAnalysedAndOnlySkippedPicturesMeanALostCamera)
{
    CameraScript script;
    addStill(script, 3);
    // Skipped pictures for fifteen seconds: after 10 s with no real picture, the camera counts as
    // lost.
    for (int i = 0; i < 150; ++i) // fifteen seconds of damaged pictures
        script.steps.push_back({ReadStatus::Skipped, nullptr, 100ms, {}});
    cameras = {script};
    auto engine = make();
    ASSERT_TRUE(engine->run(stop));
    EXPECT_EQ(engine->status().analysed, 3);
    EXPECT_GE(engine->status().skipped, 100);
    EXPECT_EQ(log.count("Camera lost"), 1) << log.all();
    EXPECT_TRUE(started.empty());
}

TEST_F(EngineTest, PicturesThatWaitedBehindABusyAnalysisAreDropped)
{
    CameraScript script;
    addStill(script, 5);
    // The engine was busy for two seconds: twenty pictures came meanwhile
    // and are read at once, stamped with the times they arrived.
    const milliseconds busyFrom = 1000000ms + 500ms;
    // This read waits 2000 ms but is stamped busyFrom + 100 ms. The next nineteen arrive at once,
    // stamped 100 ms apart up to busyFrom + 2000 ms.
    script.steps.push_back({ReadStatus::Frame, stillRoom()[1], 2000ms, busyFrom + 100ms});
    for (int i = 2; i <= 20; ++i)
        script.steps.push_back({ReadStatus::Frame, stillRoom()[i % 4], 0ms, busyFrom + milliseconds(100 * i)});
    addStill(script, 5);
    cameras = {script};
    auto engine = make();
    ASSERT_TRUE(engine->run(stop));
    // Dropped: the late one and those up to 300 ms behind the freshest.
    EXPECT_EQ(engine->status().dropped, 16);
    // Five before the busy time, four fresh ones from it, and five after.
    EXPECT_EQ(engine->status().analysed, 5 + 4 + 5);
}

orv::TTimeCells mondayMorning()
{
    orv::TTimeCells cells;
    // All cells are cleared first, so only the period set next lies inside the schedule.
    cells.Fill(false);
    cells.setCells(32, 35, 2, 2, true); // Monday 08:00 - 09:00
    return cells;
}

TEST_F(EngineTest, TheScheduleOpensTheCameraInsideItsPeriodsOnly)
{
    settings.param.autoStart = false;
    settings.param.scheduler = true;
    settings.image.frequency = 5; // one picture a minute keeps the hour short
    ASSERT_TRUE(mondayMorning().SaveToFile(files.schedule()));
    // Starts Monday at 07:30, half an hour before the period.
    WallClock morning({2024, 1, 1, 7, 30, 0, 2});
    CameraScript script;
    // 800 pictures 5 s apart make 4000 s, which outlasts the hour.
    addStill(script, 800, 5s); // more than the hour
    cameras = {script};
    auto engine = std::make_unique<ScanEngine>(
        settings, files,
        [&]() -> std::unique_ptr<FrameSource> {
            CameraScript s; // after the first: a camera with nothing to show ends the test
            if (!cameras.empty()) {
                s = cameras.front();
                cameras.pop_front();
            }
            return std::make_unique<ScriptedSource>(std::move(s), morning, record, stop);
        },
        morning, log);
    ASSERT_TRUE(engine->run(stop));
    ASSERT_EQ(record.openedAt.size(), 2u) << log.all();
    EXPECT_EQ(record.openedAt[0] - 1000000ms, 30min) << "opened at 08:00";
    // Closed at 09:00, opened again next Monday at 08:00.
    EXPECT_EQ(record.openedAt[1] - record.openedAt[0], std::chrono::hours(7 * 24));
    EXPECT_EQ(log.count("Scanning follows the schedule"), 1);
    EXPECT_EQ(log.count("Inside the schedule"), 2) << log.all();
    // 1800 s is 07:30 to 08:00. 601200 s is seven days less one hour, from 09:00 to the next
    // Monday at 08:00.
    EXPECT_EQ(log.count("Outside the schedule: waiting 1800.0 s"), 1) << log.all();
    EXPECT_EQ(log.count("Outside the schedule: waiting 601200.0 s"), 1) << log.all();
}

TEST_F(EngineTest, TheStartDelayAndTheUserArmTheScanner)
{
    // "Auto" with a delay of 2 minutes.
    settings.param.delay = 2;
    CameraScript script;
    addStill(script, 3);
    cameras = {script};
    auto delayed = make();
    ASSERT_TRUE(delayed->run(stop));
    ASSERT_EQ(record.openedAt.size(), 1u);
    // With a delay of 2, the camera opens two minutes after the start.
    EXPECT_EQ(record.openedAt[0] - 1000000ms, 2min);
    EXPECT_EQ(log.count("Scanning starts in 2 minutes"), 1);

    // Neither "Auto" nor a schedule: idle until the user starts it.
    settings.param.autoStart = false;
    // Clears what the first run left behind, so the second run is checked on its own.
    stop.clear();
    record = {};
    log.lines.clear();
    CameraScript idle;
    addStill(idle, 3);
    cameras = {idle};
    auto waiting = make();
    bool result = false;
    // run blocks while the engine is idle, so it runs on a thread while the test watches its
    // state.
    std::thread runner([&] { result = waiting->run(stop); });
    // Polls for up to about one second until the engine reports Idle.
    for (int i = 0; i < 500 && waiting->status().state != ScanState::Idle; ++i)
        std::this_thread::sleep_for(2ms);
    EXPECT_EQ(waiting->status().state, ScanState::Idle);
    EXPECT_TRUE(record.openedAt.empty());
    // The start opens the one queued camera. When its pictures run out, the factory's empty queue
    // stops the run.
    waiting->start();
    runner.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(record.openedAt.size(), 1u);
    EXPECT_EQ(log.count("Waiting for a start from the user"), 1);
    EXPECT_EQ(log.count("Scanning started by the user"), 1);
}

TEST_F(EngineTest, AReplayUsesTheRecordingsTimeAndEndsWithIt)
{
    settings.param.autoStart = false; // a replay ignores arming
    settings.param.delay = 5;
    CameraScript script;
    script.recording = true;
    addStill(script, 10);
    addWalk(script, 20);
    addStill(script, 80);
    script.steps.push_back({ReadStatus::EndOfStream, nullptr, 0ms, {}});
    // As fast as it decodes: no clock time passes, the timestamps count.
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
        // Steps are stamped 100 ms apart and take no clock time, so every time comes from the
        // recording.
        script.steps[i].timestamp = milliseconds(100 * static_cast<long>(i));
        script.steps[i].after = 0ms;
    }
    cameras = {script};
    // Built as a replay, which ignores autoStart and the delay.
    auto engine = make({true});
    ASSERT_TRUE(engine->run(stop));
    // stop was never signalled, so the EndOfStream step ended the run.
    EXPECT_FALSE(stop.isSet()) << "ended by the recording";
    ASSERT_EQ(engine->events().size(), 1u) << log.all();
    const MotionEvent& e = engine->events()[0];
    // The walk begins at step 10, which is 1000 ms into the recording.
    EXPECT_GE(e.start, 1000ms);
    EXPECT_LE(e.start, 1500ms);
    EXPECT_GE(e.end, 2000ms);
    EXPECT_LE(e.end, 3500ms);
    ASSERT_FALSE(e.pictures.empty());
    // Named from the replay's start (12:00:00) plus the recording's time.
    const std::string first = fs::path(e.pictures[0]).filename().string();
    const int millis = static_cast<int>(e.start.count());
    char expected[64];
    // For example, a start of 1200 ms gives "ORV_2024_01_01_12_00_01_200.jpg".
    std::snprintf(expected, sizeof expected, "ORV_2024_01_01_12_00_%02d_%03d.jpg", millis / 1000, millis % 1000);
    EXPECT_EQ(first, expected);

    // A recording that cannot be opened ends the replay with its reason.
    cameras.clear();
    stop.clear();
    // With the queue empty, the factory returns a camera that does not open, and the replay fails
    // with the source's reason.
    auto missing = make({true});
    EXPECT_FALSE(missing->run(stop));
    EXPECT_EQ(missing->failure(), "no such device");
}

TEST_F(EngineTest, PauseClosesTheCameraAndEndsTheEvent)
{
    CameraScript script;
    addStill(script, 5);
    addWalk(script, 8);
    cameras = {script};
    auto engine = make();
    ScanEngine* e = engine.get();
    EventObserver observer;
    // Pausing from inside the started callback must end the event. The ended callback then stops
    // the run.
    observer.started = [&](const MotionEvent& ev) {
        started.push_back(ev);
        e->pause();
    };
    observer.ended = [&](const MotionEvent& ev) {
        ended.push_back(ev);
        stop.signal();
    };
    engine->setEventObserver(observer);
    ASSERT_TRUE(engine->run(stop));
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(ended.size(), 1u);
    // The pause closed the camera exactly once.
    EXPECT_EQ(record.closes, 1);
    EXPECT_EQ(log.count("Scanning paused by the user"), 1) << log.all();
}

TEST_F(EngineTest, ACoveredLensIsReportedOnceAndIsNoMotion)
{
    CameraScript script;
    addStill(script, 5);
    // A dark, nearly flat picture stands for a covered lens.
    const auto covered = std::make_shared<const Plane>(withNoise(Plane(W, H, 8), 1.5, 5));
    for (int i = 0; i < 20; ++i)
        script.steps.push_back({ReadStatus::Frame, covered, 100ms, {}});
    addStill(script, 5);
    cameras = {script};
    auto engine = make();
    std::vector<bool> uniform;
    EventObserver observer;
    observer.started = [&](const MotionEvent& e) { started.push_back(e); };
    observer.uniformPicture = [&](bool u) { uniform.push_back(u); };
    engine->setEventObserver(observer);
    ASSERT_TRUE(engine->run(stop));
    // Reported as uniform once, then once as not uniform when detail comes back.
    EXPECT_EQ(uniform, (std::vector<bool>{true, false}));
    EXPECT_EQ(log.count("uniform picture"), 1) << log.all();
    EXPECT_EQ(log.count("detail again"), 1) << log.all();
    EXPECT_TRUE(started.empty()) << "covering or uncovering the lens is not motion";
    EXPECT_FALSE(engine->status().uniformPicture);
}

} // namespace
