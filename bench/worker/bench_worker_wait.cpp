// bench_worker_wait [--seconds N] [--alsa]
//
// Processor time this process uses while a sound worker waits for the end
// of a looping sound and while a program worker waits for its child, each
// for N seconds (default 10). Goal: under 1% of one core for each. Without
// --alsa the loop plays into an output that takes no processor time of its
// own (a machine without a sound card has no real-time device), so only the
// worker's waiting is measured; with --alsa the system's default device plays
// and its feeding is counted too. A loop that was not playing all along (no
// sound device) measured nothing: it is reported as not measured and fails.
// Exit status 0 when every goal is met.
#include "core/actions/TSoundThread.h"
#include "core/actions/TWinExecThread.h"
#include "core/platform/SoundOutput.h"
#include "core/worker/MessageQueue.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <sys/resource.h>

namespace {

using namespace std::chrono;

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// An output whose loop "plays" without using the processor, as a device
// fed by DMA would.
class SilentOutput : public orv::SoundOutput {
public:
    orv::SoundResult play(const orv::SoundSource&, orv::PlayMode, const orv::StopEvent*) override
    {
        std::lock_guard lk(m_mutex);
        m_playing = true;
        return {};
    }
    void stop() override
    {
        std::lock_guard lk(m_mutex);
        m_playing = false;
    }
    bool playing() const override
    {
        std::lock_guard lk(m_mutex);
        return m_playing;
    }

private:
    mutable std::mutex m_mutex;
    bool m_playing = false;
};

struct Measure {
    double wall;
    double cpu;
    std::string notMeasured; // why the figures mean nothing
    double percent() const { return wall > 0 ? 100.0 * cpu / wall : 0; }
};

bool report(const char* what, const Measure& m)
{
    if (!m.notMeasured.empty()) {
        std::printf("%-28s NOT MEASURED: %s\n", what, m.notMeasured.c_str());
        return false;
    }
    const bool ok = m.percent() < 1.0;
    std::printf("%-28s wall %6.2f s  cpu %7.4f s  = %6.3f%% of one core  (goal < 1%%: %s)\n", what, m.wall, m.cpu,
                m.percent(), ok ? "met" : "MISSED");
    return ok;
}

Measure soundLoop(orv::SoundOutput& output, int seconds, const std::string& logDir)
{
    orv::MessageQueue queue;
    orv::TSoundThread worker(&queue, logDir + "/Orv_SOUND.LOG", output);
    worker.setIsTest(true);
    worker.setLoop(true);
    worker.start();
    // Let the worker reach its wait before measuring.
    std::this_thread::sleep_for(milliseconds(200));
    const auto t0 = steady_clock::now();
    const double c0 = processCpuSeconds();
    std::this_thread::sleep_for(seconds * 1s);
    const double c1 = processCpuSeconds();
    const auto t1 = steady_clock::now();
    // A worker that already ended (the device refused the sound) waited for
    // nothing.
    const bool looped = output.playing() && queue.pending() == 0;
    worker.setLoop(false);
    queue.take(60s);
    worker.join();
    Measure m{duration<double>(t1 - t0).count(), c1 - c0, {}};
    if (!looped)
        m.notMeasured = "the sound was not playing (no sound device?), see " + logDir + "/Orv_SOUND.LOG";
    return m;
}

Measure childWait(int seconds, const std::string& logDir)
{
    orv::MessageQueue queue;
    orv::TWinExecThread worker(&queue, logDir + "/Orv_EXE.LOG");
    worker.setIsTest(true);
    worker.setCommand("/bin/sleep");
    worker.setParameters(std::to_string(seconds));
    worker.setWaitForEnd(true);
    const auto t0 = steady_clock::now();
    const double c0 = processCpuSeconds();
    worker.start();
    queue.take(hours(1));
    const double c1 = processCpuSeconds();
    const auto t1 = steady_clock::now();
    worker.join();
    return {duration<double>(t1 - t0).count(), c1 - c0, {}};
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 10;
    bool alsa = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--alsa"))
            alsa = true;
        else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--alsa]\n", argv[0]);
            return 2;
        }
    }
    const std::string logDir = std::filesystem::temp_directory_path().string();
    bool ok = true;
    SilentOutput silent;
    ok &= report("looping sound (worker)", soundLoop(silent, seconds, logDir));
    if (alsa) {
        const auto output = orv::createDefaultSoundOutput();
        ok &= report("looping sound (ALSA default)", soundLoop(*output, seconds, logDir));
    }
    ok &= report("waiting for a child", childWait(seconds, logDir));
    return ok ? 0 : 1;
}
