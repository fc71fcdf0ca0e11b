// Saves pictures of the scanner's window for review, into the folder given
// as argument: scanning a synthetic lavfi camera (with the changed points
// shown), a camera that cannot be opened, and a looping alarm sound with
// its stop window on top.
#include "TempDir.h"

#include "core/base/Clock.h"
#include "core/base/StopEvent.h"
#include "core/scan/AlarmAction.h"
#include "core/scan/ffmpeg/FfmpegSource.h"
#include "core/settings/SettingsFileSet.h"
#include "core/settings/SystemDefaults.h"
#include "gui/TFormStopAlarm.h"
#include "gui/scanner/EngineHost.h"
#include "gui/scanner/TFormScan.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QThread>

#include <cstdio>
#include <filesystem>

namespace {

// An AlarmControl whose sounding state is a plain flag: the alarm shot sets it directly to make
// the scanner's window react, and stopAlarm only clears it, with no sound behind it.
class ShownAlarm : public orv::scan::AlarmControl {
public:
    bool sounding = false;
    bool alarmSounding() const override { return sounding; }
    void stopAlarm() override { sounding = false; }
};

// Runs the event loop until `done` or the time is up.
bool waitFor(const std::function<bool()>& done, int ms)
{
    // Polls `done` between rounds of up to 50 ms of event processing and a 20 ms sleep, so a
    // timeout is noticed at most one round late; a `done` that always returns false turns it into
    // a fixed wait that keeps the window painting.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);

    orv::test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "run");
    // Owner-only access (rwx for the owner, nothing for others) on the folder handed to the host
    // as its runtime folder.
    std::filesystem::permissions(dir.path() / "run", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(dir.path() / "Captures");
    // Armed at once; the picture drawn while scanning.
    dir.write("Orv_PARAM.DAT", "[Setup]\r\nAuto=1\r\nDelay=0\r\nPause=0\r\nSensibility=95\r\nDelta=1\r\n");
    // The captures folder is given as an absolute path inside the temporary folder.
    dir.write("Orv_IMAGE.DAT", "[Setup]\r\nFolder=" + (dir.path() / "Captures").string() + "\r\n");
    dir.write("Orv_ALERTE.DAT", "[Setup]\r\nLog=0\r\n");
    const orv::SettingsFileSet files(dir.dir(), dir.dir());
    const orv::SystemDefaults system;
    const orv::LoadContext context{files, system, {}, true};

    std::string camera;
    orv::EngineHostSetup setup;
    setup.files = &files;
    setup.clock = &orv::systemClock();
    setup.runtimeDir = (dir.path() / "run").string();
    // Captures the LoadContext by value, so the function keeps its own copy of the context.
    setup.loadSettings = [context] { return orv::AllSettings::load(context); };
    // `camera` is captured by reference and read when sourceFactory runs, which is why shoot
    // assigns it before building each host; the inner lambda then copies `options`, name included,
    // so every FfmpegSource it makes uses that one camera.
    setup.sourceFactory = [&camera](const orv::AllSettings&, const orv::StopEvent& stop) {
        orv::scan::FfmpegSourceOptions options;
        options.name = camera;
        options.clock = &orv::systemClock();
        options.stop = &stop;
        return orv::scan::SourceFactory(
            [options] { return std::make_unique<orv::scan::FfmpegSource>(options); });
    };

    int saved = 0;
    // Counts only files actually written; a failed write is reported on stderr, and the exit code
    // needs all three pictures.
    const auto save = [&](const QPixmap& picture, const char* name) {
        if (picture.save(QStringLiteral("%1/%2.png").arg(out, QLatin1String(name))))
            ++saved;
        else
            std::fprintf(stderr, "not saved: %s\n", name);
    };
    // Each shot builds its own EngineHost and TFormScan, destroyed when the lambda returns, so the
    // shots share nothing but `setup`, `camera` and the counters.
    const auto shoot = [&](const std::string& source, bool alarmOn, const char* name) {
        camera = source;
        orv::EngineHost host(setup, nullptr);
        std::string reason;
        // When the host does not start, the shot is dropped and saved stays below 3, so the run
        // ends with 1.
        if (!host.resume(reason)) {
            std::fprintf(stderr, "%s\n", reason.c_str());
            return;
        }
        ShownAlarm alarm;
        orv::TFormScan form(host, orv::systemClock(), &alarm, "orvsetup");
        form.setSourceChooser([](QWidget*) { return false; });
        form.findChild<QCheckBox*>("CheckBoxChanges")->setChecked(true);
        // At least 660 by 600, larger if the form's size hint asks for more.
        form.resize(form.sizeHint().expandedTo(QSize(660, 600)));
        form.show();
        const QRect area = form.screen()->availableGeometry();
        form.move(area.center() - form.rect().center());
        // rfind(..., 0) == 0 is a starts-with test: "lavfi:testsrc2=..." begins with
        // "lavfi:testsrc" and waits for Scanning, while "lavfi:nosuchfilter=..." waits for
        // CameraLost.
        const orv::scan::ScanState wanted =
            source.rfind("lavfi:testsrc", 0) == 0 ? orv::scan::ScanState::Scanning : orv::scan::ScanState::CameraLost;
        // A timeout only prints a message; the picture is still taken in whatever state was
        // reached.
        if (!waitFor([&] { return host.status().state == wanted; }, 15000))
            std::fprintf(stderr, "%s: state not reached\n", name);
        // A few pictures with motion in them first.
        waitFor([] { return false; }, wanted == orv::scan::ScanState::Scanning ? 2500 : 300);
        // With the flag raised, waits up to 5 s for the stop window to appear, then 300 ms more
        // for it to paint before the screen is grabbed.
        if (alarmOn) {
            alarm.sounding = true;
            waitFor([&] { return form.stopAlarmWindow()->isVisible(); }, 5000);
            waitFor([] { return false; }, 300);
            // The stop window is a window of its own above the scanner's:
            // the screen shows both.
            save(form.screen()->grabWindow(0, form.x(), form.y(), form.frameGeometry().width(),
                                           form.frameGeometry().height()),
                 name);
        } else {
            // grab() renders the scanner's widget alone, which is enough when no stop window is
            // involved.
            save(form.grab(), name);
        }
        form.hide();
    };
    // testsrc2 moves: the counted points show on it.
    shoot("lavfi:testsrc2=s=640x480:r=10", false, "scan-scanning");
    // The filter name is not one lavfi knows, so the camera cannot be opened.
    shoot("lavfi:nosuchfilter=s=640x480", false, "scan-camera-lost");
    shoot("lavfi:testsrc2=s=640x480:r=10", true, "scan-alarm");
    std::printf("%d pictures of the scanner's window saved in %s\n", saved, qPrintable(out));
    // Success only when all three pictures were written.
    return saved == 3 ? 0 : 1;
}
