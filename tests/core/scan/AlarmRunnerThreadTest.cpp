// The runners' own thread: a start from inside done (what is due when a run
// ends starts then), a stop from inside done, a stop at once after the
// start, a runner freed while it runs. Built a second time under
// ThreadSanitizer.
#include "TempDir.h"

#include "core/platform/SoundOutput.h"
#include "core/scan/AlarmRunners.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace orv::scan {
namespace {

using namespace std::chrono_literals;

// Plays nothing; a loop lasts until the worker stops the output.
class NoOutput : public SoundOutput {
public:
    // Counts each call under the mutex, then wakes waiters after the lock is released, and returns
    // a default SoundResult at once instead of playing.
    SoundResult play(const SoundSource&, PlayMode, const StopEvent*) override
    {
        {
            std::lock_guard lk(m_mutex);
            ++m_plays;
        }
        m_changed.notify_all();
        return {};
    }
    void stop() override {}
    bool playing() const override { return false; }

    int plays()
    {
        std::lock_guard lk(m_mutex);
        return m_plays;
    }
    // Waits up to 30 s for the first play and returns false on timeout, so a test fails instead of
    // hanging.
    bool waitForPlay()
    {
        std::unique_lock lk(m_mutex);
        return m_changed.wait_for(lk, 30s, [&] { return m_plays > 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_plays = 0;
};

// The results a runner reported, in order.
class Results {
public:
    void add(const AlarmResult& r)
    {
        {
            std::lock_guard lk(m_mutex);
            m_results.push_back(r);
        }
        m_changed.notify_all();
    }
    // True once at least n results have arrived, false after 30 s without them.
    bool waitFor(std::size_t n)
    {
        std::unique_lock lk(m_mutex);
        return m_changed.wait_for(lk, 30s, [&] { return m_results.size() >= n; });
    }
    // Returns a copy taken under the lock, so a test can iterate it while the runner thread may
    // still add.
    std::vector<AlarmResult> all()
    {
        std::lock_guard lk(m_mutex);
        return m_results;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<AlarmResult> m_results;
};

class AlarmRunnerThread : public ::testing::Test {
protected:
    // Settings files are placed inside the temporary directory; looping is off here, and the tests
    // that need a run that lasts until stopped turn it on.
    AlarmRunnerThread() : files(dir.dir() + "orvscan", dir.dir())
    {
        settings.alerte.log = true;
        settings.alerte.loop = false;
    }
    // Each call makes a new sound runner over these files and settings that plays into the
    // NoOutput, with the third field left null.
    std::unique_ptr<AlarmRunner> soundRunner() { return makeAlarmRunner(AlarmKind::Sound, {files, settings, nullptr, &output}); }

    // Declared before files, so the directory exists when files is built from dir.dir().
    test::TempDir dir;
    SettingsFileSet files;
    AllSettings settings;
    NoOutput output;
    Results results;
};

TEST_F(AlarmRunnerThread, AStartFromInsideDoneRunsAgain)
{
    auto runner = soundRunner();
    std::atomic<int> runs{0};
    // The callback calls start with itself, held by reference through the std::function; runs 1
    // and 2 start again and the third does not, so exactly three results and three plays are
    // expected.
    std::function<void(const AlarmResult&)> done = [&](const AlarmResult& r) {
        results.add(r);
        if (++runs < 3)
            runner->start({AlarmKind::Sound, {}, ""}, done);
    };
    runner->start({AlarmKind::Sound, {}, ""}, done);
    ASSERT_TRUE(results.waitFor(3));
    // The runner is freed before the checks, so the counts are read once it is gone.
    runner.reset();
    for (const auto& r : results.all())
        EXPECT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(results.all().size(), 3u);
    EXPECT_EQ(output.plays(), 3);
}

TEST_F(AlarmRunnerThread, AStopFromInsideDoneReturns)
{
    auto runner = soundRunner();
    runner->start({AlarmKind::Sound, {}, ""}, [&](const AlarmResult& r) {
        // stop() is called on the runner's own thread from inside done; the test needs it to
        // return so the result is still added.
        runner->stop();
        results.add(r);
    });
    ASSERT_TRUE(results.waitFor(1));
    runner.reset();
    EXPECT_EQ(results.all().size(), 1u);
}

TEST_F(AlarmRunnerThread, AStopAtOnceAfterTheStartEndsTheRunBeforeItReturns)
{
    // With looping on, the run lasts until stopped, so each stop() ends a live run; twenty rounds
    // vary the timing between start and stop.
    settings.alerte.loop = true;
    for (int i = 0; i < 20; ++i) {
        auto runner = soundRunner();
        Results once;
        runner->start({AlarmKind::Sound, {}, ""}, [&](const AlarmResult& r) { once.add(r); });
        runner->stop();
        // Reported before stop() returned, and once.
        EXPECT_EQ(once.all().size(), 1u);
        runner.reset();
        // Checked again after freeing: freeing must not report a second result.
        EXPECT_EQ(once.all().size(), 1u);
    }
}

TEST_F(AlarmRunnerThread, ARunnerFreedWhileItRunsEndsTheRun)
{
    settings.alerte.loop = true;
    auto runner = soundRunner();
    runner->start({AlarmKind::Sound, {}, ""}, [&](const AlarmResult& r) { results.add(r); });
    // The first play shows the run is under way before it is freed.
    ASSERT_TRUE(output.waitForPlay());
    EXPECT_TRUE(results.all().empty());
    runner.reset();
    // No result while running, exactly one once reset returns: freeing ends the run and reports
    // it.
    ASSERT_EQ(results.all().size(), 1u);
}

} // namespace
} // namespace orv::scan
