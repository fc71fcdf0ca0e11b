/*
 * Runs TSoundThread against the real ALSA output, with ALSA's default device redirected to a raw
 * file by AlsaFileSink. Each test then checks the messages posted to the queue, the play flags,
 * the samples that reached the file and the lines of the sound log. The fixture hooks the output's
 * progress into a FrameGate, so a test can wait until a number of frames has gone out. It starts
 * workers through a WorkerSlot with a fixed clock and test flags. The cases cover looping until
 * stopped, choosing between a WAV file and the built-in alarm, termination, a stop racing the
 * start, freeing a running worker and having no device at all.
 */
#include "core/actions/TSoundThread.h"
#include "core/platform/AlarmWave.h"
#include "core/platform/linux/AlsaSoundOutput.h"
#include "core/worker/MessageQueue.h"
#include "core/worker/WorkerSlot.h"

#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace orv {
namespace {

using namespace std::chrono_literals;

// A fixed local time makes every logged date line equal kDate, and steady time stays at zero.
struct FixedClock : Clock {
    std::chrono::milliseconds steady() const override { return {}; }
    LocalDateTime local() const override { return {2024, 6, 7, 8, 9, 10}; }
};

constexpr const char* kDate = "Date: 07 June 2024 08:09:10";

// Members are built in declaration order, so dir exists before sink writes its configuration into
// it, and the configuration is set before SetUp creates the output. slot is declared after output,
// so it is destroyed before the output.
class SoundThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        output = std::make_unique<AlsaSoundOutput>();
        // Every progress report from the output updates gate and wakes any test waiting on it.
        output->setProgressHook([this](std::uint64_t frames) { gate.onFrames(frames); });
    }

    // The dialog's start steps for the sound.
    void start(const std::string& file, bool loop, SoundOutput* through = nullptr)
    {
        // A test can pass a wrapper such as StopAtTheStart instead of the fixture's real output.
        SoundOutput& out = through ? *through : *output;
        const auto r = slot.start(
            [&] { return std::make_unique<TSoundThread>(&queue, dir.file("Orv_SOUND.LOG").string(), out); },
            [&](TSoundThread& w) {
                worker = &w;
                w.activityLog().setClock(clock);
                w.activityLog().setMonthNames(englishMonthNames());
                w.setIsTest(true);
                w.setLogEnabled(true);
                w.setSoundFile(file);
                w.setLoop(loop);
            });
        ASSERT_EQ(r, WorkerSlot<TSoundThread>::StartResult::Started);
    }
    std::vector<std::string> logLines() const { return splitLogLines(dir.read("Orv_SOUND.LOG")); }

    test::TempDir dir;
    test::AlsaFileSink sink{dir};
    test::FrameGate gate;
    FixedClock clock;
    MessageQueue queue;
    std::unique_ptr<AlsaSoundOutput> output;
    WorkerSlot<TSoundThread> slot;
    TSoundThread* worker = nullptr; // the last one started, for the worker's own thread
};

TEST_F(SoundThreadTest, LoopPlaysUntilTheDialogClearsLoop)
{
    const int frames = 1200;
    const std::string file = dir.file("siren.wav").string();
    const auto wav = test::writeTestWav(file, 8000, 1, frames);
    start(file, true);
    // Waiting for three times the file's 1200 frames proves the file was sent again, which only a
    // loop does. The 20 s bound keeps a broken loop from hanging the test.
    ASSERT_TRUE(gate.waitFor(3 * frames, 20000));
    EXPECT_FALSE(queue.take(20ms)) << "a loop must not end by itself";
    // The worker holds the sound lock for as long as the sound plays.
    EXPECT_FALSE(std::async(std::launch::async, [&] {
                     // The probe runs on a separate thread, so it reports whether any other thread
                     // holds the lock. If it does get the lock, it releases it at once.
                     const bool got = slot.lock().try_lock();
                     if (got)
                         slot.lock().unlock();
                     return got;
                 }).get());
    EXPECT_EQ(slot.worker()->playFlags(), TSoundThread::kPlayLoop);

    slot.worker()->stopSound(); // the Stop button
    EXPECT_EQ(queue.take(10s), (PostedMessage{WM_SOUND_END, 1, 1}));
    slot.finish();
    EXPECT_FALSE(output->playing());
    // A stop can cut the last pass anywhere, so the sink holds whole copies of the file and then
    // part of one.
    EXPECT_TRUE(test::isRepetitionOf(sink.played(), wav));
    EXPECT_GE(sink.played().size(), 3u * frames);
    // A stopped loop logs one play request and the end of the thread, with no error lines in
    // between.
    EXPECT_EQ(logLines(), (std::vector<std::string>{"Logfile \"Sound Alarm\"", "", kDate, "", "# EXECUTE TEST",
                                                    "Request play sound: " + file, kDate,
                                                    "End of Thread \"Sound Alarm\"", kDate}));
}

struct ChoiceCase {
    const char* name;
    const char* file; // in the test folder; "" stays empty
    bool playsFile;
};

class SoundChoiceTest : public SoundThreadTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(SoundChoiceTest, WavFilesPlayAndAnythingElseFallsBackToTheBuiltInSound)
{
    const ChoiceCase& c = GetParam();
    // An empty name stays empty; any other name becomes a path in the temporary folder.
    const std::string file = *c.file ? dir.file(c.file).string() : std::string();
    // real.wav gives the reference samples. Each file that should play is written with the same
    // generator and length, so its sink output must equal wav exactly.
    const auto wav = test::writeTestWav(dir.file("real.wav"), 8000, 1, 700);
    // bell.mp3 holds valid WAV data, so only its extension can make it fall back.
    if (c.playsFile || std::string(c.file) == "bell.mp3")
        test::writeTestWav(file, 8000, 1, 700);
    // folder.wav names a directory, which has the right extension but is not a file.
    if (std::string(c.file) == "folder.wav")
        std::filesystem::create_directory(file);
    // The Default sound case passes the bare text, not a path.
    const std::string shown = std::string(c.file) == "Default sound" ? "Default sound" : file;

    start(shown, false);
    EXPECT_EQ(queue.take(20s), (PostedMessage{WM_SOUND_END, 1, 1}));
    EXPECT_EQ(slot.worker()->playFlags(), TSoundThread::kPlayOnceNoStop);
    slot.finish();

    // An empty name is logged as the default alarm; any other name is logged as given.
    std::vector<std::string> expected{"Logfile \"Sound Alarm\"", "", kDate, "", "# EXECUTE TEST",
                                      shown.empty() ? "Request play sound: Default Alarm" : "Request play sound: " + shown,
                                      kDate};
    if (c.playsFile) {
        EXPECT_EQ(sink.played(), wav);
    } else {
        // Each fallback case logs the name as passed, then the use of the default sound.
        expected.push_back("WAV file: " + shown + " not defined !");
        expected.push_back("Default WAV sound will be used");
        const auto image = alarmWave();
        // The built-in alarm's bytes are decoded with libsndfile, so samples are compared, not WAV
        // headers.
        EXPECT_EQ(sink.played(), test::decodeWav({image.begin(), image.end()}));
    }
    expected.push_back("End of Thread \"Sound Alarm\"");
    expected.push_back(kDate);
    EXPECT_EQ(logLines(), expected);
}

// Each case's name field becomes its test name.
INSTANTIATE_TEST_SUITE_P(Files, SoundChoiceTest,
                         ::testing::Values(ChoiceCase{"Lower", "a.wav", true}, ChoiceCase{"Mixed", "B.WaV", true},
                                           ChoiceCase{"Empty", "", false},
                                           ChoiceCase{"DefaultSoundText", "Default sound", false},
                                           ChoiceCase{"OtherExtension", "bell.mp3", false},
                                           ChoiceCase{"Missing", "gone.wav", false},
                                           ChoiceCase{"Directory", "folder.wav", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundThreadTest, TerminationEndsALoopWithoutAnEndMessage)
{
    // An empty file name with loop on plays the built-in sound again and again, so termination has
    // to end a sound that is still playing.
    start("", true);
    ASSERT_TRUE(gate.waitFor(1000, 20000));
    slot.terminateAndFinish();
    EXPECT_FALSE(output->playing());
    // take(0ms) checks the queue without waiting: termination must post no end message.
    EXPECT_FALSE(queue.take(0ms));
    const auto lines = logLines();
    ASSERT_GE(lines.size(), 2u);
    // The log ends with a date line, so the thread's end line is second from the end.
    EXPECT_EQ(lines[lines.size() - 2], "End of Thread \"Sound Alarm\"");
}

// The real output, with a stop that arrives after the worker's last look
// and before the sound starts.
class StopAtTheStart : public SoundOutput {
public:
    // play first calls stopNow on the worker's thread, then plays through the real output with the
    // same stop event. This places the stop after the worker's own checks and before any sound is
    // sent.
    StopAtTheStart(SoundOutput& real, std::function<void()> stopNow) : m_real(real), m_stopNow(std::move(stopNow)) {}
    SoundResult play(const SoundSource& source, PlayMode mode, const StopEvent* stop) override
    {
        m_stopNow();
        return m_real.play(source, mode, stop);
    }
    void stop() override { m_real.stop(); }
    bool playing() const override { return m_real.playing(); }

private:
    SoundOutput& m_real;
    std::function<void()> m_stopNow;
};

TEST_F(SoundThreadTest, AStopJustBeforeTheSoundStartsIsNeverLost)
{
    // Two minutes of sound played once: only a stop keeps it from being heard.
    const std::string file = dir.file("long.wav").string();
    // 8000 * 120 frames at 8000 Hz last 120 seconds.
    test::writeTestWav(file, 8000, 1, 8000 * 120);
    // Both rounds use one fixture and one sink file, so an empty sink after the second round shows
    // that neither round played.
    for (const bool terminate : {false, true}) {
        SCOPED_TRACE(terminate ? "dialog closing (terminate)" : "Stop");
        // worker is set by start's setup step before the worker runs, so it is valid when play
        // calls this lambda.
        StopAtTheStart late(*output, [&] {
            if (terminate)
                worker->requestTerminate();
            else
                worker->stopSound();
        });
        start(file, false, &late);
        if (!terminate) {
            // Only a stop is expected to post the end message; a terminated worker must post none,
            // which is checked after finish.
            EXPECT_EQ(queue.take(20s), (PostedMessage{WM_SOUND_END, 1, 1}));
        }
        slot.finish();
        EXPECT_FALSE(queue.take(0ms));
        EXPECT_TRUE(sink.played().empty()) << sink.played().size() << " samples played";
    }
}

TEST_F(SoundThreadTest, FreeingARunningWorkerStopsItFirst)
{
    {
        // The worker is destroyed at the end of this block while its loop is still playing.
        TSoundThread worker(&queue, dir.file("Orv_SOUND.LOG").string(), *output);
        worker.setLoop(true);
        worker.start();
        ASSERT_TRUE(gate.waitFor(1000, 20000));
    }
    EXPECT_FALSE(output->playing());
}

TEST(SoundThreadNoDevice, LogsWhyNothingWasHeardAndEndsNormally)
{
    test::TempDir dir;
    // This must come before the output is created, so that its open of "default" finds no device.
    test::AlsaFileSink::useNoDevice(dir);
    AlsaSoundOutput output;
    MessageQueue queue;
    {
        TSoundThread worker(&queue, dir.file("Orv_SOUND.LOG").string(), output);
        worker.setIsTest(true);
        worker.setLogEnabled(true);
        worker.setLoop(false);
        worker.start();
        // With no device, the worker still posts the same end message as a normal run.
        EXPECT_EQ(queue.take(10s), (PostedMessage{WM_SOUND_END, 1, 1}));
        worker.join();
        EXPECT_EQ(worker.playResult().status, SoundResult::Failed);
    }
    const auto lines = splitLogLines(dir.read("Orv_SOUND.LOG"));
    bool found = false;
    // rfind at position 0 only matches a line that starts with the prefix; any text after it is
    // allowed.
    for (const auto& l : lines)
        found = found || l.rfind("# Error: no sound output \"default\"", 0) == 0;
    EXPECT_TRUE(found) << dir.read("Orv_SOUND.LOG");
}

} // namespace
} // namespace orv
