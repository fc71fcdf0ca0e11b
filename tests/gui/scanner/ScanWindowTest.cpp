// The scanner's window under Qt offscreen: its texts for every state on a
// fake engine and clock, the picture, the tray menu, the stop window of a
// looping sound and the hand-off of the lock to the options dialog.
#include "ManualClock.h"
#include "TempDir.h"

#include "core/base/Clock.h"
#include "core/base/PollWait.h"
#include "core/base/StopEvent.h"
#include "core/platform/SingleInstance.h"
#include "core/scan/AlarmAction.h"
#include "core/settings/SettingsFileSet.h"
#include "gui/AppMessageBox.h"
#include "gui/TFormStopAlarm.h"
#include "gui/scanner/EngineHost.h"
#include "gui/scanner/TFormScan.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {
namespace {

using namespace std::chrono_literals;
using scan::ScanState;
namespace fs = std::filesystem;

class FakeHost : public ScannerHost {
public:
    scan::ScanStatus now;
    AllSettings values;
    bool isRunning = true;
    bool lockKept = false;
    int starts = 0, pauses = 0;
    scan::PreviewFeed feed;

    scan::ScanStatus status() const override { return now; }
    void start() override { ++starts; }
    void pause() override { ++pauses; }
    const AllSettings& settings() const override { return values; }
    void setPreviewFeed(scan::PreviewFeed f) override { feed = std::move(f); }
    void release(bool keepLock = false) override
    {
        isRunning = false;
        lockKept = keepLock;
    }
    bool resume(std::string&) override { return isRunning = true; }
    bool running() const override { return isRunning; }
};

class FakeAlarm : public scan::AlarmControl {
public:
    std::atomic<bool> sounding{false};
    int stops = 0;
    bool alarmSounding() const override { return sounding; }
    void stopAlarm() override
    {
        ++stops;
        sounding = false;
    }
};

template <class T> T* child(QWidget& w, const char* name)
{
    T* found = w.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QAction* action(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    ADD_FAILURE() << "no menu entry " << text.toStdString();
    return nullptr;
}

struct ScanWindowTest : ::testing::Test {
    FakeHost host;
    FakeAlarm alarm;
    test::ManualClock clock{{2024, 1, 1, 12, 0, 0, 2}}; // Monday noon
    std::unique_ptr<TFormScan> form;

    TFormScan& make()
    {
        form.reset(); // one window per host at a time
        form = std::make_unique<TFormScan>(host, clock, &alarm, "/nonexistent/orvsetup");
        return *form;
    }
};

TEST_F(ScanWindowTest, StatusLineButtonAndTrayStateFollowTheEngine)
{
    host.values.param.shellIcon = true;
    TFormScan& w = make();
    EXPECT_EQ(w.windowTitle(), "i-Orvalis");
    struct Case {
        ScanState state;
        std::optional<std::chrono::milliseconds> until;
        const char* line;
        const char* button;
        TFormScan::TrayState tray;
    };
    const Case cases[] = {
        {ScanState::Scanning, {}, "Scanning", "&Pause scanning", TFormScan::TrayState::Armed},
        {ScanState::StartDelay, 150s, "Starting in 3 min", "&Pause scanning", TFormScan::TrayState::Armed},
        {ScanState::StartDelay, 60s, "Starting in 1 min", "&Pause scanning", TFormScan::TrayState::Armed},
        {ScanState::WaitingSchedule, 20h, "Waiting for the schedule (next period: Tuesday 08:00)", "&Pause scanning",
         TFormScan::TrayState::Armed},
        {ScanState::WaitingSchedule, 6 * 24h + 12h + 15min, "Waiting for the schedule (next period: Monday 00:15)",
         "&Pause scanning", TFormScan::TrayState::Armed},
        // Read a moment after the clock, the change is still on its minute.
        {ScanState::WaitingSchedule, 2h - 1200ms, "Waiting for the schedule (next period: Monday 14:00)",
         "&Pause scanning", TFormScan::TrayState::Armed},
        {ScanState::CameraLost, 4500ms, "Camera lost, retrying in 5 s", "&Pause scanning",
         TFormScan::TrayState::CameraLost},
        {ScanState::Paused, {}, "Paused", "&Start scanning", TFormScan::TrayState::Paused},
        {ScanState::Idle, {}, "Waiting for a start (Start scanning)", "&Start scanning",
         TFormScan::TrayState::Paused},
    };
    for (const Case& c : cases) {
        host.now.state = c.state;
        host.now.untilChange = c.until;
        w.refresh();
        EXPECT_EQ(child<QLabel>(w, "LabelStatus")->text().toStdString(), c.line);
        EXPECT_EQ(child<QPushButton>(w, "ButtonScan")->text().toStdString(), c.button) << c.line;
        EXPECT_EQ(w.trayState(), c.tray) << c.line;
        // The button and the tray's entry do what the button says.
        const int starts = host.starts, pauses = host.pauses;
        child<QPushButton>(w, "ButtonScan")->click();
        const bool start = std::string(c.button) == "&Start scanning";
        EXPECT_EQ(host.starts - starts, start ? 1 : 0) << c.line;
        EXPECT_EQ(host.pauses - pauses, start ? 0 : 1) << c.line;
        action(w.trayMenu(), start ? "&Resume" : "&Pause")->trigger();
        EXPECT_EQ(host.starts - starts, start ? 2 : 0) << c.line;
    }

    EXPECT_EQ(child<QLabel>(w, "LabelDetection")->text(), "Last detection: none");
    host.now.lastDetection = LocalDateTime{2024, 1, 1, 9, 5, 7, 2};
    host.now.picturesToday = 12;
    w.refresh();
    EXPECT_EQ(child<QLabel>(w, "LabelDetection")->text(), "Last detection: 2024-01-01 09:05:07");
    EXPECT_EQ(child<QLabel>(w, "LabelPictures")->text(), "Pictures stored today: 12");
}

// A 64x48 white picture whose left half counted as changed.
void feedPicture(FakeHost& host)
{
    std::vector<std::uint8_t> white(64 * 48, 255);
    std::vector<std::uint8_t> counted(8 * 6, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x)
            counted[static_cast<std::size_t>(y * 8 + x)] = 1;
    scan::PreviewFrame frame;
    frame.picture = {white.data(), 64, 48, 64};
    frame.counted = counted.data();
    frame.gridWidth = 8;
    frame.gridHeight = 6;
    frame.cellSize = 8;
    ASSERT_TRUE(host.feed);
    host.feed(frame);
}

TEST_F(ScanWindowTest, ThePictureIsDrawnWithItsChangesOnRequestAndNotAtAllWithPauseOnScanning)
{
    for (const bool pause : {false, true}) {
        host.values.param.pause = pause;
        TFormScan& w = make();
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        host.now.state = ScanState::Scanning;
        feedPicture(host);
        w.refresh();
        QWidget* panel = child<QWidget>(w, "PanelPicture");
        // Picture 4:3 in the panel, aspect kept: sample well inside it.
        const QPoint centre = panel->rect().center();
        const QPoint left = centre - QPoint(panel->height() / 3, 0);
        const QPoint right = centre + QPoint(panel->height() / 3, 0);
        QImage shot = panel->grab().toImage();
        if (pause) {
            EXPECT_EQ(shot.pixelColor(left), QColor(Qt::black)) << "not redrawn while scanning";
            continue;
        }
        EXPECT_EQ(shot.pixelColor(left), QColor(Qt::white));
        EXPECT_EQ(shot.pixelColor(right), QColor(Qt::white));
        child<QCheckBox>(w, "CheckBoxChanges")->setChecked(true);
        shot = panel->grab().toImage();
        const QColor marked = shot.pixelColor(left);
        EXPECT_GT(marked.red(), 200);
        EXPECT_LT(marked.green(), 200) << "the changed half is marked";
        EXPECT_EQ(shot.pixelColor(right), QColor(Qt::white));
    }
}

TEST_F(ScanWindowTest, TrayMenuActionsAndNoTrayMeansTheWindowStays)
{
    host.values.param.shellIcon = true;
    TFormScan& w = make();
    QSignalSpy quit(&w, &TFormScan::quitRequested);
    w.showAtStart();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_FALSE(w.usesTray());
        EXPECT_TRUE(w.isVisible()) << "never an invisible scanner";
        // Closing it is quitting: nothing would be left to reach it by.
        w.close();
        EXPECT_EQ(quit.count(), 1);
        make();
    }
    TFormScan& v = *form;
    QSignalSpy quit2(&v, &TFormScan::quitRequested);
    QMenu* menu = v.trayMenu();
    v.hide();
    action(menu, "&Show")->trigger();
    EXPECT_TRUE(v.isVisible());

    QAction* stop = action(menu, "Stop &alarm");
    v.refresh();
    EXPECT_FALSE(stop->isEnabled()) << "no sound plays";
    alarm.sounding = true;
    v.refresh();
    EXPECT_EQ(v.trayState(), TFormScan::TrayState::Alarm);
    ASSERT_TRUE(stop->isEnabled());
    stop->trigger();
    EXPECT_EQ(alarm.stops, 1);
    EXPECT_FALSE(alarm.sounding);

    // Settings from the tray: the same hand-off as the button (here to a
    // dialog that cannot start, which is said).
    QStringList said;
    ScopedMessageBoxAnswerer answer([&](const MessageBoxRequest& r) {
        said << r.text;
        return int(IdOk);
    });
    QSignalSpy closed(&v, &TFormScan::settingsClosed);
    action(menu, "S&ettings")->trigger();
    ASSERT_TRUE(closed.count() == 1 || closed.wait(10000));
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].startsWith("Cannot start the settings:")) << said[0].toStdString();
    EXPECT_TRUE(host.isRunning);

    action(menu, "&Quit")->trigger();
    EXPECT_EQ(quit2.count(), 1);
}

TEST_F(ScanWindowTest, ALoopingSoundShowsTheStopWindowOnTopAndItsClickStopsTheSound)
{
    TFormScan& w = make();
    w.show();
    TFormStopAlarm* stop = w.stopAlarmWindow();
    ASSERT_NE(stop, nullptr);
    w.setRefreshInterval(10);
    EXPECT_FALSE(stop->isVisible());
    alarm.sounding = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return stop->isVisible(); }, 5000));
    EXPECT_TRUE(stop->isTopmost());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stop));
    QTest::mouseClick(stop, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(alarm.stops, 1);
    EXPECT_FALSE(alarm.sounding);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stop->isVisible(); }, 5000));

    // The next looping sound shows it again, on top again.
    alarm.sounding = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return stop->isVisible(); }, 5000));
    EXPECT_TRUE(stop->isTopmost());
}

TEST_F(ScanWindowTest, AnUnusableCameraIsSaidAndTheChooserOfferedWithTheCameraFree)
{
    TFormScan& w = make();
    w.show();
    QPushButton* choose = child<QPushButton>(w, "ButtonSource");
    host.now.state = ScanState::CameraLost;
    w.refresh();
    EXPECT_FALSE(choose->isVisible()) << "no chooser given (a --source run)";
    bool runningWhileChoosing = true;
    bool settingsWhileChoosing = true;
    w.setSourceChooser([&](QWidget*) {
        runningWhileChoosing = host.running();
        settingsWhileChoosing = child<QPushButton>(w, "ButtonSettings")->isEnabled();
        return true;
    });
    const struct {
        ScanState state;
        bool offered;
    } cases[] = {{ScanState::CameraLost, true}, {ScanState::Scanning, false}, {ScanState::Paused, false}};
    for (const auto& c : cases) {
        host.now.state = c.state;
        w.refresh();
        EXPECT_EQ(choose->isVisible(), c.offered) << static_cast<int>(c.state);
        EXPECT_EQ(child<QLabel>(w, "LabelSource")->isVisible(), c.offered);
    }
    host.now.state = ScanState::CameraLost;
    w.refresh();
    choose->click();
    EXPECT_FALSE(runningWhileChoosing) << "the camera is let go while the user chooses";
    EXPECT_TRUE(host.lockKept) << "no other scanner starts meanwhile";
    EXPECT_FALSE(settingsWhileChoosing);
    EXPECT_TRUE(host.running());
}

TEST_F(ScanWindowTest, QuitWhileTheOptionsDialogRunsWaitsForItAndDoesNotStartAgain)
{
    // The stand-in dialog runs until the test writes a line into its fifo.
    test::TempDir dir;
    const std::string fifo = dir.file("fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    dir.write("orvsetup", "#!/bin/sh\nread line < '" + fifo + "'\n");
    fs::permissions(dir.file("orvsetup"), fs::perms::owner_all);
    form = std::make_unique<TFormScan>(host, clock, &alarm, dir.file("orvsetup").string());
    TFormScan& w = *form;
    QSignalSpy quit(&w, &TFormScan::quitRequested);
    QSignalSpy closed(&w, &TFormScan::settingsClosed);
    child<QPushButton>(w, "ButtonSettings")->click();
    ASSERT_TRUE(w.settingsOpen());
    w.ButtonQuitClick();
    EXPECT_EQ(quit.count(), 0) << "the dialog still runs";
    EXPECT_TRUE(w.settingsOpen());
    // The fifo opens for writing once the stand-in reads it.
    int release = -1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (release = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, 10000));
    ASSERT_EQ(::write(release, "done\n", 5), 5);
    ::close(release);
    ASSERT_TRUE(QTest::qWaitFor([&] { return quit.count() == 1; }, 20000));
    EXPECT_FALSE(host.isRunning) << "not started again";
    EXPECT_EQ(closed.count(), 0);
}

// A camera showing a still grey ramp (dark left, light right), 20 a second.
class RampCamera : public scan::FrameSource {
public:
    bool open(int, std::string&) override { return true; }
    scan::ReadStatus read(scan::SourceFrame& frame, std::chrono::milliseconds wait, const StopEvent& stop,
                          std::string&) override
    {
        pollfd fd{stop.fd(), POLLIN, 0};
        if (pollFor(&fd, 1, std::min(wait, std::chrono::milliseconds(50))) > 0)
            return scan::ReadStatus::Stopped;
        frame.luma = {m_ramp.data(), 64, 48, 64};
        frame.timestamp = systemClock().steady();
        return scan::ReadStatus::Frame;
    }
    void close() override {}
    std::string description() const override { return "ramp camera"; }
    bool isRecording() const override { return false; }

private:
    std::vector<std::uint8_t> m_ramp = [] {
        std::vector<std::uint8_t> p(64 * 48);
        for (std::size_t i = 0; i < p.size(); ++i)
            p[i] = static_cast<std::uint8_t>((i % 64) * 4);
        return p;
    }();
};

// The real host: its engine already runs when the window comes (as in
// orvscan), and the window's picture is the camera's.
TEST(ScanWindowHost, TheWindowShowsThePicturesOfAnEngineStartedBeforeIt)
{
    test::TempDir dir;
    fs::create_directory(dir.path() / "run");
    fs::permissions(dir.path() / "run", fs::perms::owner_all);
    const SettingsFileSet files(dir.dir(), dir.dir());
    EngineHostSetup setup;
    setup.files = &files;
    setup.clock = &systemClock();
    setup.runtimeDir = (dir.path() / "run").string();
    setup.loadSettings = [] {
        AllSettings s;
        s.param.autoStart = true;
        s.param.delay = 0;
        s.param.pause = false;
        s.alerte.log = false;
        return s;
    };
    setup.sourceFactory = [](const AllSettings&, const StopEvent&) {
        return scan::SourceFactory([] { return std::make_unique<RampCamera>(); });
    };
    EngineHost host(setup, nullptr);
    std::string reason;
    ASSERT_TRUE(host.resume(reason)) << reason;
    TFormScan w(host, systemClock(), nullptr, "orvsetup");
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QWidget* panel = child<QWidget>(w, "PanelPicture");
    // Mid-grey half-way across, clear of any text in the panel.
    const auto grey = [panel] {
        return panel->grab().toImage().pixelColor(panel->width() / 2, panel->height() / 3).red();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return grey() > 100 && grey() < 160; }, 10000));
    EXPECT_EQ(child<QLabel>(w, "LabelStatus")->text(), "Scanning");
}

// The real host: the engine on its thread with the lock, handed to a
// stand-in options dialog and taken back when it ends.
TEST(ScanWindowHandOff, SettingsLetsGoOfTheLockWhileTheDialogRunsThenReloadsAndRunsAgain)
{
    test::TempDir dir;
    fs::create_directory(dir.path() / "run");
    fs::permissions(dir.path() / "run", fs::perms::owner_all);
    const std::string runtime = (dir.path() / "run").string();
    const SettingsFileSet files(dir.dir(), dir.dir());
    dir.write("Orv_PARAM.DAT", "[Setup]\r\nPause=1\r\n");
    // The stand-in tries the lock as the dialog does, then saves a setting.
    const std::string standIn = dir.file("orvsetup").string();
    dir.write("orvsetup", "#!/bin/sh\n"
                          "if flock -n '" + runtime + "/I_ORVALIS' true; then echo free; else echo held; fi > '" +
                              dir.file("lock-seen").string() +
                              "'\n"
                              "printf '[Setup]\\r\\nPause=0\\r\\n' > '" + dir.file("Orv_PARAM.DAT").string() + "'\n");
    fs::permissions(standIn, fs::perms::owner_all);

    EngineHostSetup setup;
    setup.files = &files;
    setup.clock = &systemClock();
    setup.runtimeDir = runtime;
    setup.loadSettings = [&files] {
        AllSettings s;
        const auto param = ProfileFile::load(files[SettingsFile::Param]);
        s.param.pause = param.value("Setup", "Pause") != "0";
        return s;
    };
    setup.sourceFactory = [](const AllSettings&, const StopEvent&) {
        return scan::SourceFactory([] { return std::unique_ptr<scan::FrameSource>(); });
    };
    EngineHost host(setup, nullptr);
    std::string reason;
    ASSERT_TRUE(host.resume(reason)) << reason;
    ASSERT_TRUE(SingleInstance(kInstanceName, runtime).anotherRunning());
    EXPECT_TRUE(host.settings().param.pause);

    FakeAlarm alarm;
    TFormScan w(host, systemClock(), &alarm, standIn);
    QSignalSpy closed(&w, &TFormScan::settingsClosed);
    child<QPushButton>(w, "ButtonSettings")->click();
    EXPECT_TRUE(w.settingsOpen());
    EXPECT_FALSE(host.running());
    EXPECT_FALSE(child<QPushButton>(w, "ButtonSettings")->isEnabled()) << "one dialog at a time";
    ASSERT_TRUE(closed.wait(20000));
    EXPECT_EQ(dir.read("lock-seen"), "free\n") << "the dialog could start";
    EXPECT_TRUE(host.running());
    EXPECT_TRUE(SingleInstance(kInstanceName, runtime).anotherRunning()) << "the lock is ours again";
    EXPECT_FALSE(host.settings().param.pause) << "the settings saved meanwhile are in force";
    EXPECT_FALSE(w.settingsOpen());
    EXPECT_TRUE(child<QPushButton>(w, "ButtonSettings")->isEnabled());

    // A dialog that cannot start: said, and the scanner runs again.
    QString said;
    ScopedMessageBoxAnswerer answer([&](const MessageBoxRequest& r) {
        said = r.text;
        return int(IdOk);
    });
    TFormScan broken(host, systemClock(), &alarm, dir.file("missing").string());
    QSignalSpy closedBroken(&broken, &TFormScan::settingsClosed);
    child<QPushButton>(broken, "ButtonSettings")->click();
    ASSERT_TRUE(closedBroken.count() == 1 || closedBroken.wait(20000));
    EXPECT_TRUE(said.startsWith("Cannot start the settings:")) << said.toStdString();
    EXPECT_TRUE(host.running());
    EXPECT_TRUE(SingleInstance(kInstanceName, runtime).anotherRunning());
}

} // namespace
} // namespace orv
