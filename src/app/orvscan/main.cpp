// orvscan: the scanner. Watches the camera named by "Driver" (or --source),
// detects motion and stores the pictures the alarm actions send.
#include "ScanCommands.h"
#include "SourceList.h"
#include "WindowMode.h"

#include "core/base/StopEvent.h"
#include "core/platform/ProgramLocation.h"
#include "core/platform/SingleInstance.h"
#include "core/scan/ScanAlarms.h"
#include "core/scan/ScanEngine.h"
#include "core/scan/ScanLog.h"
#include "core/scan/ffmpeg/FfmpegSource.h"
#include "core/scan/ffmpeg/SourceProbe.h"
#include "core/scan/ffmpeg/V4l2Devices.h"
#include "core/settings/Settings.h"
#include "core/settings/SettingsFileSet.h"
#include "core/settings/SystemDefaults.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr const char* kUsage =
    "usage: orvscan [--headless] [--autostart] [--dir DIR] [--source SOURCE]\n"
    "       orvscan --replay FILE [--no-actions] [--dir DIR]\n"
    "       orvscan --list-sources\n"
    "  --headless       run without a window (also without a display)\n"
    "  --autostart      started at log-in: exit quietly when another copy runs\n"
    "  --dir DIR        the settings of this program directory (default: the program's own)\n"
    "  --source SOURCE  this camera for this run instead of \"Driver\": a device (/dev/video0),\n"
    "                   an rtsp:// or http(s):// address or a video file (read at its own rate)\n"
    "  --replay FILE    a run on a recording as fast as it decodes, its timestamps as the clock;\n"
    "                   prints one line per detection event\n"
    "  --no-actions     with --replay: store pictures but run no alarm action\n"
    "  --list-sources   the capture devices with their formats and sizes\n"
    "Exit: 0 normal stop, 1 the source could not be opened (replay) or another copy runs, 2 usage.\n";

struct Arguments {
    bool headless = false;
    bool autostart = false;
    bool listSources = false;
    bool noActions = false;
    std::string dir;
    std::string source;
    std::string replay;
};

int usageError(const std::string& message)
{
    std::cerr << "orvscan: " << message << "\n" << kUsage;
    return 2;
}

// Parses argv; returns -1 to go on, else the exit code.
int parse(int argc, char** argv, Arguments& a)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](std::string& into) {
            if (i + 1 >= argc || std::string(argv[i + 1]).empty())
                return false;
            into = argv[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--headless") {
            a.headless = true;
        } else if (arg == "--autostart") {
            a.autostart = true;
        } else if (arg == "--list-sources") {
            a.listSources = true;
        } else if (arg == "--no-actions") {
            a.noActions = true;
        } else if (arg == "--dir" || arg == "--source" || arg == "--replay") {
            std::string& into = arg == "--dir" ? a.dir : arg == "--source" ? a.source : a.replay;
            if (!value(into))
                return usageError(arg + " needs a value");
        } else {
            return usageError("unknown argument \"" + arg + "\"");
        }
    }
    if (!a.replay.empty() && !a.source.empty())
        return usageError("--replay and --source exclude each other");
    if (a.noActions && a.replay.empty())
        return usageError("--no-actions goes with --replay");
    if (a.listSources && (!a.replay.empty() || !a.source.empty()))
        return usageError("--list-sources takes no other option");
    if (!a.dir.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(a.dir, ec))
            return usageError("no such folder: " + a.dir);
    }
    return -1;
}

// A path named on the command line is opened from wherever the user ran
// us; addresses and lavfi scenes stay as they are.
std::string absoluteName(const std::string& name)
{
    if (name.empty() || name.find("://") != std::string::npos || name.rfind("lavfi:", 0) == 0)
        return name;
    std::error_code ec;
    const auto p = std::filesystem::absolute(name, ec);
    return ec ? name : p.lexically_normal().string();
}

// Signals and requests from the instance channel, on a thread of their own
// while the engine runs on the main one. SIGINT and SIGTERM are blocked in
// every thread and read from a signalfd, so no handler runs inside the
// engine.
class ControlThread {
public:
    ControlThread(int signalFd, orv::InstanceChannel* channel, orv::StopEvent& stop,
                  orv::InstanceChannel::CommandHandler commands)
        : m_thread([=, this, &stop] { loop(signalFd, channel, stop, commands); })
    {
    }
    ~ControlThread()
    {
        m_quit.signal();
        m_thread.join();
    }

private:
    void loop(int signalFd, orv::InstanceChannel* channel, orv::StopEvent& stop,
              const orv::InstanceChannel::CommandHandler& commands)
    {
        for (;;) {
            pollfd fds[3] = {{m_quit.fd(), POLLIN, 0}, {signalFd, POLLIN, 0}, {channel ? channel->fd() : -1, POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[0].revents)
                return;
            if (fds[1].revents & POLLIN) {
                signalfd_siginfo info{};
                if (::read(signalFd, &info, sizeof info) == sizeof info)
                    stop.signal();
            }
            if (fds[2].revents & POLLIN)
                channel->acceptRequest(commands);
        }
    }

    orv::StopEvent m_quit;
    std::thread m_thread;
};

} // namespace

// The stop a SIGINT or SIGTERM raises when no signalfd could be made.
// StopEvent::signal() is one write() to an eventfd: safe in a handler.
static std::atomic<orv::StopEvent*> g_signalStop{nullptr};

static void raiseStop(int)
{
    if (orv::StopEvent* stop = g_signalStop.load())
        stop->signal();
}

int main(int argc, char** argv)
{
    Arguments args;
    if (const int code = parse(argc, argv, args); code >= 0)
        return code;

    if (args.listSources)
        return orv::scan::printSources(std::cout, std::cerr);

    // SIGINT and SIGTERM go to the control thread's signalfd: blocked here,
    // before any thread starts, so that every thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalFd < 0) // nobody would read them: a plain handler stops instead
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);

    const bool replay = !args.replay.empty();
    bool window = !args.headless && !replay;
    if (window && !orv::scan::displayAvailable()) {
        std::cout << "orvscan: no display: running without a window" << std::endl;
        window = false;
    }

    const std::string runtimeDir = orv::userRuntimeDir();
    auto instance = std::make_unique<orv::SingleInstance>(orv::kInstanceName, runtimeDir);
    if (instance->anotherRunning()) {
        // The start-up entry at every log-in while a scanner already runs
        // (the systemd unit, a copy started by hand): no box, a log line.
        if (args.autostart) {
            std::cerr << "orvscan: started at log-in while another scanner runs: nothing to do" << std::endl;
            return 0;
        }
        std::string text = orv::kAlreadyInUseText;
        std::replace(text.begin(), text.end(), '\r', '\n');
        std::cerr << text << "\n";
        if (window)
            orv::scan::showAlreadyInUse(argc, argv);
        // The running copy comes to the front, as when the dialog is refused.
        orv::InstanceChannel::sendRequest(runtimeDir);
        return 1;
    }

    orv::ProgramLocation location = orv::locateProgram(orv::runningExecutablePath(argv[0]));
    if (!args.dir.empty()) {
        // Another program directory, as if the programs ran from it: a copy
        // run from its own folder keeps its default pictures beside it.
        std::string dir = std::filesystem::absolute(args.dir).lexically_normal().string();
        if (dir.back() == '/')
            dir.pop_back();
        location.programDir = dir + "/";
        if (!location.installed)
            location.picturesDir = dir + "/Captures";
    }
    if (std::string reason; !orv::prepareProgramDir(location, reason)) {
        std::cerr << "orvscan: " << reason << "\n";
        return 2;
    }
    const orv::SettingsFileSet files(location, orv::SettingsFileSet::systemTempDir());
    const orv::DiscoveredSystemDefaults system = orv::discoverSystemDefaults();
    const orv::LoadContext context{files, system, orv::loadScrambleKey(files), true};
    const orv::AllSettings settings = orv::AllSettings::load(context);

    orv::StopEvent stop;
    orv::Clock& clock = orv::systemClock();
    // The camera of a run's settings ("Driver", or the command line's).
    const auto sourceFactory = [&args, &clock, &files, replay](const orv::AllSettings& run,
                                                              const orv::StopEvent& runStop) {
        orv::scan::FfmpegSourceOptions sourceOptions;
        sourceOptions.name = replay ? absoluteName(args.replay)
                                    : (args.source.empty() ? run.param.driver : absoluteName(args.source));
        sourceOptions.interval = orv::scan::frequencyInterval(run.image.frequency);
        sourceOptions.paced = !replay;
        sourceOptions.clock = &clock;
        sourceOptions.stop = &runStop;
        sourceOptions.deviceDir = orv::scan::deviceDir();
        sourceOptions.videoFile = files.userVid();
        return orv::scan::SourceFactory([sourceOptions] {
            return std::make_unique<orv::scan::FfmpegSource>(sourceOptions);
        });
    };
    if (window) {
        // Each run of the window (the Settings hand-off starts a new one)
        // has its own alarm actions; the window and orvctl see them through
        // the relay.
        orv::scan::AlarmRelay alarmRelay;
        orv::scan::WindowModeSetup setup;
        setup.alarm = &alarmRelay;
        setup.host.prepareEngine = [&files, &clock, &alarmRelay](orv::scan::ScanEngine& engine,
                                                                const orv::AllSettings& run,
                                                                orv::scan::ScanLogSink& runLog) {
            auto alarms = std::make_shared<orv::scan::RunAlarms>(engine, run, files, clock, runLog);
            alarmRelay.attach(&alarms->control());
            return std::function<void()>([alarms, &alarmRelay] {
                alarmRelay.attach(nullptr);
                alarms->stop();
            });
        };
        setup.signalFd = signalFd;
        setup.lock = std::move(instance);
        setup.host.files = &files;
        setup.host.clock = &clock;
        setup.host.runtimeDir = runtimeDir;
        setup.host.loadSettings = [context] { return orv::AllSettings::load(context); };
        setup.host.sourceFactory = sourceFactory;
        setup.host.logObserver = [](const std::string& line) { std::cout << line << std::endl; };
        setup.setupProgram = location.executableDir + "orvsetup";
        setup.chooser.listCameras = [] {
            std::vector<orv::CameraChoice> cameras;
            for (const auto& d : orv::scan::listCaptureDevices(orv::scan::deviceDir(), false, orv::scan::sysfsDir()))
                cameras.push_back({d.name, d.path});
            return cameras;
        };
        setup.chooser.probe = [](const std::string& source, std::chrono::milliseconds limit,
                                 const orv::StopEvent& probeStop, std::string& reason) {
            return orv::scan::probeSource(source, limit, probeStop, reason, orv::scan::deviceDir());
        };
        setup.sourceFixed = !args.source.empty();
        setup.paramFile = files[orv::SettingsFile::Param];
        return orv::scan::runWindowMode(argc, argv, std::move(setup));
    }
    if (signalFd < 0) {
        g_signalStop.store(&stop);
        struct sigaction action {};
        action.sa_handler = &raiseStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
    }
    const orv::scan::SourceFactory factory = sourceFactory(settings, stop);

    orv::scan::ScanLogFile log(files, settings.alerte.log, clock);
    log.setObserver([](const std::string& line) { std::cout << line << std::endl; });
    orv::scan::ScanEngineOptions engineOptions;
    engineOptions.replay = replay;
    orv::scan::ScanEngine engine(settings, files, factory, clock, log, engineOptions);

    std::cout << "orvscan: running without a window on " << files.programDir() << std::endl;
    bool ok = true;
    {
        log.open();
        std::unique_ptr<orv::scan::RunAlarms> alarms;
        if (!args.noActions)
            alarms = std::make_unique<orv::scan::RunAlarms>(engine, settings, files, clock, log);
        std::unique_ptr<orv::InstanceChannel> channel;
        if (!replay)
            channel = std::make_unique<orv::InstanceChannel>(runtimeDir);
        ControlThread control(signalFd, channel.get(), stop, [&](const std::string& command) {
            return orv::scan::answerCommand(command, engine, stop, alarms ? &alarms->control() : nullptr);
        });
        ok = engine.run(stop);
        // The end of a replay is no stop: the alarms already started are sent.
        if (alarms && replay && ok)
            alarms->finish(stop);
        else if (alarms)
            alarms->stop();
        log.close();
    }
    if (signalFd >= 0) {
        ::close(signalFd);
    } else {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        g_signalStop.store(nullptr);
    }
    if (replay)
        for (const orv::scan::MotionEvent& e : engine.events())
            std::cout << orv::scan::replayEventLine(e) << "\n";
    if (!ok) {
        std::cerr << "orvscan: " << engine.failure() << "\n";
        return 1;
    }
    return 0;
}
