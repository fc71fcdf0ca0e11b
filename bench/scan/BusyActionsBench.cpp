// scan_busy_actions_bench [--seconds N]
//
// The analysis keeps its pace while an alarm action works: the engine runs
// on a synthetic camera (lavfi, 640 x 480 at 10 pictures a second, a box
// crossing the scene without end, every picture analysed) for N seconds
// (default 12) twice: alone, then while the FTP alarm runner uploads ten
// 1280 x 720 pictures to the tests' FTP server on loopback again and again.
// Compared: the pictures analysed and those dropped because the analysis
// was late. Goal: with the uploads, at least 95 % of the pictures analysed
// alone, and no more than 2 % of them dropped.
// Exit status 0 when met, 1 when not, 2 when something could not run.
#include "core/base/Clock.h"
#include "core/base/StopEvent.h"
#include "core/scan/AlarmRunners.h"
#include "core/scan/PictureStore.h"
#include "core/scan/ScanEngine.h"
#include "core/scan/ScanLog.h"
#include "core/scan/ffmpeg/FfmpegSource.h"
#include "core/settings/SystemDefaults.h"

#include "FtpPeers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace orv::scan;

class QuietLog : public ScanLogSink {
public:
    void scanLog(const std::string&) override {}
};

RgbImage cameraPicture(unsigned seed)
{
    RgbImage image{1280, 720, {}};
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    std::mt19937 random(seed);
    for (auto& p : image.pixels)
        p = static_cast<std::uint8_t>(random());
    return image;
}

struct Pace {
    long analysed = 0;
    long dropped = 0;
    int uploads = 0;
};

// One run of the engine for the given time; with `upload`, the FTP runner
// sends its pictures again and again meanwhile.
Pace runEngine(const orv::AllSettings& settings, const orv::SettingsFileSet& files, seconds length,
               const AlarmRunnerSetup* upload, const std::vector<std::string>& pictures, std::string& failure)
{
    orv::StopEvent stop;
    orv::Clock& clock = orv::systemClock();
    FfmpegSourceOptions source;
    source.name = "lavfi:testsrc2=s=640x480:r=10,drawbox=x='mod(t*160,720)-80':y=120:w=80:h=200:c=white:t=fill";
    source.clock = &clock;
    source.stop = &stop;
    QuietLog log;
    ScanEngine engine(settings, files, [source] { return std::make_unique<FfmpegSource>(source); }, clock, log);
    engine.start();

    std::atomic<int> uploads{0};
    std::mutex mutex;
    std::condition_variable ended;
    bool running = false;
    std::unique_ptr<AlarmRunner> runner;
    std::atomic<bool> quit{false};
    std::thread uploader;
    if (upload) {
        runner = makeAlarmRunner(AlarmKind::Ftp, *upload);
        uploader = std::thread([&] {
            while (!quit) {
                {
                    std::lock_guard lk(mutex);
                    running = true;
                }
                AlarmRequest request;
                request.kind = AlarmKind::Ftp;
                request.pictures = pictures;
                runner->start(request, [&](const AlarmResult& result) {
                    if (result.ok)
                        ++uploads;
                    else if (!quit) {
                        std::lock_guard lk(mutex);
                        failure = result.reason;
                    }
                    std::lock_guard lk(mutex);
                    running = false;
                    ended.notify_all();
                });
                std::unique_lock lk(mutex);
                ended.wait(lk, [&] { return !running; });
                if (!failure.empty())
                    return;
            }
        });
    }
    std::thread timer([&] {
        stop.wait(duration_cast<milliseconds>(length));
        stop.signal();
    });
    engine.run(stop);
    timer.join();
    quit = true;
    if (uploader.joinable()) {
        runner->stop();
        uploader.join();
    }
    const ScanStatus status = engine.status();
    return {status.analysed, status.dropped, uploads.load()};
}

} // namespace

int main(int argc, char** argv)
{
    int secondsToRun = 12;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--seconds"))
            secondsToRun = std::max(3, std::atoi(argv[i + 1]));

    const fs::path dir = fs::temp_directory_path() / ("orv-busy-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "Captures");
    fs::create_directories(dir / "Sent");
    const auto cleanup = [&] {
        std::error_code ec;
        fs::remove_all(dir, ec);
    };
    setenv("ORV_SOURCE_DIR", ORV_SOURCE_DIR, 0); // where the server's script is
    orv::test::FtpServerPeer server;
    if (!server.ready()) {
        std::fprintf(stderr, "the FTP server did not start:\n%s\n", server.log().c_str());
        cleanup();
        return 2;
    }

    const orv::SettingsFileSet files(dir.string() + "/orvscan", dir.string() + "/");
    const orv::SystemDefaults system;
    orv::AllSettings settings = orv::AllSettings::defaults(orv::LoadContext{files, system, {}, false});
    settings.alerte.beep = false;
    settings.alerte.log = false;
    settings.image.folder = (dir / "Captures").string();
    settings.image.frequency = 0; // every picture
    settings.ftp.host = server.address();
    settings.ftp.port = std::to_string(server.port());
    settings.ftp.userName = server.options().user;
    settings.ftp.password = server.options().password;
    settings.ftp.num = 10;
    settings.ftp.test = true;

    PictureSettings pictureSettings;
    pictureSettings.folder = (dir / "Sent").string();
    PictureStore store(pictureSettings, [](const std::string&) {});
    std::vector<std::string> pictures;
    for (int i = 0; i < 10; ++i)
        if (const auto path = store.store(cameraPicture(static_cast<unsigned>(i)), {2026, 12, 16, 22, 0, i, 0}))
            pictures.push_back(*path);
    if (pictures.size() != 10) {
        std::fprintf(stderr, "the pictures to send could not be stored\n");
        cleanup();
        return 2;
    }
    const AlarmRunnerSetup setup{files, settings};

    std::string failure;
    const Pace alone = runEngine(settings, files, seconds(secondsToRun), nullptr, pictures, failure);
    const Pace busy = runEngine(settings, files, seconds(secondsToRun), &setup, pictures, failure);
    cleanup();
    if (!failure.empty() || busy.uploads == 0 || alone.analysed == 0) {
        std::fprintf(stderr, "the run did not work: %s (uploads %d, analysed alone %ld)\n",
                     failure.empty() ? "no upload ended" : failure.c_str(), busy.uploads, alone.analysed);
        return 2;
    }
    std::printf("alone: %ld pictures analysed, %ld dropped in %d s\n", alone.analysed, alone.dropped, secondsToRun);
    std::printf("during %d uploads of 10 pictures: %ld analysed, %ld dropped\n", busy.uploads, busy.analysed,
                busy.dropped);
    const double kept = static_cast<double>(busy.analysed) / static_cast<double>(alone.analysed);
    const double droppedShare = static_cast<double>(busy.dropped) / static_cast<double>(alone.analysed);
    const bool met = kept >= 0.95 && droppedShare <= 0.02;
    std::printf("analysed with the uploads: %.1f %% of alone (goal >= 95 %%), dropped %.1f %% (goal <= 2 %%): %s\n",
                kept * 100, droppedShare * 100, met ? "met" : "MISSED");
    return met ? 0 : 1;
}
