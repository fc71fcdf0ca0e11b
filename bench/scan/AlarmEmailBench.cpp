// scan_alarm_email_bench [--runs N]
//
// From the detected picture to the alarm e-mail handed to a mail server on
// loopback (the tests' smtp_peer.py): the picture of the detection (1280 x
// 720) is stored as the engine stores it, the engine's reports go to the
// alarm dispatcher, which starts the e-mail runner (the e-mail worker with
// its activity log, IsTest false, the picture attached). Measured per run:
// the whole time until the runner reported the e-mail sent, and the
// transfer alone (the runner's start to its end: connection, message,
// QUIT). Goal: whole <= 1 s + transfer (the median of N runs, default 5).
// Exit status 0 when it is met, 1 when not, 2 when something could not run.
#include "core/base/Clock.h"
#include "core/base/StopEvent.h"
#include "core/scan/AlarmDispatcher.h"
#include "core/scan/AlarmRunners.h"
#include "core/scan/PictureStore.h"
#include "core/scan/ScanLog.h"
#include "core/settings/SystemDefaults.h"

#include "SmtpPeer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using Steady = steady_clock;
using namespace orv::scan;

constexpr double kGoalSeconds = 1.0;

class QuietLog : public ScanLogSink {
public:
    void scanLog(const std::string&) override {}
};

// The real e-mail runner, with the time it was started and the time it
// reported.
class TimedRunner : public AlarmRunner {
public:
    explicit TimedRunner(std::unique_ptr<AlarmRunner> inner) : m_inner(std::move(inner)) {}
    void start(const AlarmRequest& request, std::function<void(const AlarmResult&)> done) override
    {
        {
            std::lock_guard lk(m_mutex);
            m_started = Steady::now();
        }
        m_inner->start(request, [this, done = std::move(done)](const AlarmResult& result) {
            {
                std::lock_guard lk(m_mutex);
                m_ended = Steady::now();
                m_result = result;
            }
            m_changed.notify_all();
            done(result);
        });
    }
    void stop() override { m_inner->stop(); }

    // Waits for the end of the run; its start, end and result.
    bool wait(Steady::time_point& started, Steady::time_point& ended, AlarmResult& result)
    {
        std::unique_lock lk(m_mutex);
        if (!m_changed.wait_for(lk, minutes(2), [&] { return m_result.has_value(); }))
            return false;
        started = m_started;
        ended = m_ended;
        result = *m_result;
        return true;
    }

private:
    std::unique_ptr<AlarmRunner> m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Steady::time_point m_started;
    Steady::time_point m_ended;
    std::optional<AlarmResult> m_result;
};

RgbImage cameraPicture(unsigned seed)
{
    RgbImage image{1280, 720, {}};
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    std::mt19937 random(seed);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c)
                image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3 + c] =
                    static_cast<std::uint8_t>((x / 5 + y / 3 + c * 40) % 200 + random() % 24);
    return image;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));

    const fs::path dir = fs::temp_directory_path() / ("orv-alarm-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "Captures");
    const auto cleanup = [&] {
        std::error_code ec;
        fs::remove_all(dir, ec);
    };
    setenv("ORV_SOURCE_DIR", ORV_SOURCE_DIR, 0); // where the server's script is
    if (const auto missing = orv::test::SmtpPeer::unavailable()) {
        std::fprintf(stderr, "the mail server cannot run: %s\n", missing->c_str());
        cleanup();
        return 2;
    }
    orv::test::SmtpPeer server({.discard = true}, dir / "mail");
    if (!server.started()) {
        std::fprintf(stderr, "the mail server did not start:\n%s\n", server.process().output().c_str());
        cleanup();
        return 2;
    }

    const orv::SettingsFileSet files(dir.string() + "/orvscan", dir.string() + "/");
    const orv::SystemDefaults system;
    orv::AllSettings settings = orv::AllSettings::defaults(orv::LoadContext{files, system, {}, false});
    settings.alerte.beep = false;
    settings.alerte.email = true;
    settings.alerte.log = true;
    settings.smtp.host = "127.0.0.1";
    settings.smtp.port = std::to_string(server.port());
    settings.smtp.from = "cam@home.test";
    settings.smtp.to = "owner@dest.test";
    settings.smtp.subject = "Alarm";
    settings.smtp.files = true;
    settings.smtp.test = true;
    settings.message = "Someone is here.";

    PictureSettings pictures;
    pictures.folder = (dir / "Captures").string();
    PictureStore store(pictures, [](const std::string&) {});
    const AlarmRunnerSetup setup{files, settings};
    QuietLog log;

    std::vector<double> wholes, transfers, befores;
    for (int run = 0; run < runs; ++run) {
        TimedRunner* timed = nullptr;
        AlarmDispatcher dispatcher(settings, orv::systemClock(), log, [&](AlarmKind kind) -> std::unique_ptr<AlarmRunner> {
            if (kind != AlarmKind::Email)
                return nullptr;
            auto runner = std::make_unique<TimedRunner>(makeAlarmRunner(kind, setup));
            timed = runner.get();
            return runner;
        }, nullptr);
        const EventObserver engine = dispatcher.observer();
        dispatcher.start();
        if (!timed) {
            std::fprintf(stderr, "the dispatcher did not take the e-mail action\n");
            cleanup();
            return 2;
        }

        RgbImage picture = cameraPicture(static_cast<unsigned>(run));
        const auto detected = Steady::now();
        const auto path = store.store(std::move(picture), {2026, 12, 16, 22, 0, run, 0});
        if (!path) {
            std::fprintf(stderr, "the picture could not be stored\n");
            cleanup();
            return 2;
        }
        MotionEvent event;
        event.number = 1;
        event.addPicture(*path);
        engine.started(event);
        engine.pictureStored(event, *path);

        Steady::time_point started, ended;
        AlarmResult result;
        if (!timed->wait(started, ended, result) || !result.ok) {
            std::fprintf(stderr, "run %d: the e-mail was not sent: %s\n", run + 1, result.reason.c_str());
            cleanup();
            return 2;
        }
        const orv::StopEvent never;
        dispatcher.finish(never);
        const double whole = duration<double>(ended - detected).count();
        const double transfer = duration<double>(ended - started).count();
        wholes.push_back(whole);
        transfers.push_back(transfer);
        befores.push_back(whole - transfer);
        std::printf("run %d: detected picture to e-mail sent %.3f s, of which the transfer %.3f s\n", run + 1, whole,
                    transfer);
    }
    if (server.messageCount() != runs) {
        std::fprintf(stderr, "the server received %d messages, %d expected\n", server.messageCount(), runs);
        cleanup();
        return 2;
    }
    const double whole = median(wholes);
    const double transfer = median(transfers);
    const double before = median(befores);
    // Per run the time before the transfer is the whole minus the transfer.
    const bool met = before <= kGoalSeconds;
    std::printf("median of %d runs: %.3f s from the detected picture to the e-mail handed to the server, transfer "
                "%.3f s, before the transfer %.3f s\n",
                runs, whole, transfer, before);
    std::printf("goal: <= %.1f s + the transfer, i.e. <= %.1f s before it: %s\n", kGoalSeconds, kGoalSeconds,
                met ? "met" : "NOT met");
    cleanup();
    return met ? 0 : 1;
}
