/*
 * Exercises AlsaSoundOutput against the ALSA file sink set up in a temporary directory, which
 * records every frame played. The output's progress hook feeds a frame gate, so a test or a helper
 * thread can wait until a given number of frames has gone out before stopping or checking. The
 * tests cover playing once and in a loop, and the refusal of a once play during a loop. They also
 * cover stop() and a caller's StopEvent from other threads, bad or missing sources, and a system
 * with no device.
 */
#include "core/base/StopEvent.h"
#include "core/platform/AlarmWave.h"
#include "core/platform/linux/AlsaSoundOutput.h"

#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orv {
namespace {

class SoundOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        output = std::make_unique<AlsaSoundOutput>();
        // Every progress report goes to the gate, so a thread waiting on the gate wakes as frames
        // go out.
        output->setProgressHook([this](std::uint64_t frames) { gate.onFrames(frames); });
    }

    test::TempDir dir;
    // Declared after dir, because members are built in declaration order and the sink is built
    // from dir.
    test::AlsaFileSink sink{dir};
    test::FrameGate gate;
    // Declared last, so it is destroyed first, before the gate its hook uses and the sink it plays
    // into.
    std::unique_ptr<AlsaSoundOutput> output;
};

TEST_F(SoundOutputTest, OncePlaysEverySampleOfTheFile)
{
    // 3001 frames of 8 kHz stereo; the returned samples are what the sink must hold after a single
    // play.
    const auto wav = test::writeTestWav(dir.file("bell.wav"), 8000, 2, 3001);
    const SoundResult r = output->play(SoundSource::fromFile(dir.file("bell.wav").string()), PlayMode::Once, nullptr);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_FALSE(output->playing());
    EXPECT_EQ(sink.played(), wav);
}

TEST_F(SoundOutputTest, TheBuiltInAlarmPlaysFromMemory)
{
    const auto image = alarmWave();
    // Larger than the 44-byte canonical WAV header, with RIFF at offset 0 and WAVE at offset 8.
    ASSERT_GT(image.size(), 44u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()), 4), "RIFF");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()) + 8, 4), "WAVE");
    const SoundResult r = output->play(SoundSource::fromMemory(image), PlayMode::Once, nullptr);
    ASSERT_TRUE(r.ok()) << r.error;
    const auto expected = test::decodeWav({image.begin(), image.end()});
    EXPECT_GT(expected.size(), 10000u);
    EXPECT_EQ(sink.played(), expected);
}

TEST_F(SoundOutputTest, LoopRepeatsTheSoundUntilStopped)
{
    const int frames = 1500;
    const auto wav = test::writeTestWav(dir.file("loop.wav"), 11025, 1, frames);
    const SoundResult r = output->play(SoundSource::fromFile(dir.file("loop.wav").string()), PlayMode::Loop, nullptr);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(output->playing());
    // Waits until three full passes of the one-channel sound have gone out, then stops the loop.
    ASSERT_TRUE(gate.waitFor(3 * frames, 20000));
    output->stop();
    EXPECT_FALSE(output->playing());

    const auto played = sink.played();
    EXPECT_GE(played.size(), 3u * frames);
    // What was played must be nothing but the file repeated.
    EXPECT_TRUE(test::isRepetitionOf(played, wav));
    // Nothing goes out after stop() has returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(sink.played().size(), played.size());
    output->stop(); // nothing playing: returns at once
}

TEST_F(SoundOutputTest, OnceNeverInterruptsALoopingSound)
{
    const int frames = 1000;
    const auto loop = test::writeTestWav(dir.file("loop.wav"), 8000, 1, frames);
    test::writeTestWav(dir.file("other.wav"), 22050, 2, 500);
    ASSERT_TRUE(output->play(SoundSource::fromFile(dir.file("loop.wav").string()), PlayMode::Loop, nullptr).ok());
    ASSERT_TRUE(gate.waitFor(frames, 20000));

    // A once play during a loop returns Busy and leaves the loop running.
    const SoundResult once = output->play(SoundSource::fromFile(dir.file("other.wav").string()), PlayMode::Once, nullptr);
    EXPECT_EQ(once.status, SoundResult::Busy);
    EXPECT_TRUE(output->playing());
    const std::size_t before = sink.played().size();
    // The loop must go on for two more passes after the refusal.
    ASSERT_TRUE(gate.waitFor(before + 2 * frames, 20000));
    output->stop();
    EXPECT_TRUE(test::isRepetitionOf(sink.played(), loop));
}

TEST_F(SoundOutputTest, StopFromAnotherThreadEndsAOncePlay)
{
    // Two minutes of sound at 8 kHz: only a stop ends it early.
    test::writeTestWav(dir.file("long.wav"), 8000, 1, 8000 * 120);
    std::thread stopper([&] {
        // Stops after 4000 frames, half a second at 8 kHz.
        gate.waitFor(4000, 20000);
        output->stop();
    });
    const auto t0 = std::chrono::steady_clock::now();
    const SoundResult r = output->play(SoundSource::fromFile(dir.file("long.wav").string()), PlayMode::Once, nullptr);
    stopper.join();
    EXPECT_TRUE(r.ok()) << r.error;
    // Well under the two minutes the file lasts, so the stop really cut it short.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
    EXPECT_LT(sink.played().size(), 8000u * 120);
}

TEST_F(SoundOutputTest, TheCallersStopEventKeepsASoundFromStartingOrEndsIt)
{
    test::writeTestWav(dir.file("long.wav"), 8000, 1, 8000 * 120);
    const SoundSource longSound = SoundSource::fromFile(dir.file("long.wav").string());
    StopEvent stop;
    // With the event already raised, play returns success in both modes without sending a single
    // frame.
    stop.signal();
    for (const PlayMode mode : {PlayMode::Once, PlayMode::Loop}) {
        EXPECT_TRUE(output->play(longSound, mode, &stop).ok());
        EXPECT_FALSE(output->playing());
    }
    EXPECT_TRUE(sink.played().empty());

    // Raised from another thread while a sound plays once.
    stop.clear();
    std::thread stopper([&] {
        gate.waitFor(4000, 20000);
        stop.signal();
    });
    const SoundResult r = output->play(longSound, PlayMode::Once, &stop);
    stopper.join();
    EXPECT_TRUE(r.ok()) << r.error;
    // At least the 4000 frames the gate waited for, and fewer than the whole file.
    EXPECT_GE(sink.played().size(), 4000u);
    EXPECT_LT(sink.played().size(), 8000u * 120);
}

TEST_F(SoundOutputTest, DamagedOrMissingFilesFailWithAReason)
{
    // The length is given explicitly because the literal holds NUL bytes; the header stops before
    // any format data.
    const std::string wavHeaderOnly = std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
    const std::pair<const char*, std::string> cases[] = {
        {"text.wav", "this is not a sound\n"},
        {"empty.wav", ""},
        {"header.wav", wavHeaderOnly},
        {"garbage.wav", std::string(5000, '\xff')},
    };
    for (const auto& [name, bytes] : cases) {
        dir.write(name, bytes);
        const SoundResult r = output->play(SoundSource::fromFile(dir.file(name).string()), PlayMode::Once, nullptr);
        EXPECT_EQ(r.status, SoundResult::Failed) << name;
        // All four kinds of bad content must give the same reason.
        EXPECT_NE(r.error.find("cannot decode"), std::string::npos) << r.error;
        EXPECT_FALSE(output->playing());
    }
    // A missing file fails in loop mode too.
    const SoundResult missing = output->play(SoundSource::fromFile(dir.file("none.wav").string()), PlayMode::Loop, nullptr);
    EXPECT_EQ(missing.status, SoundResult::Failed);
    const std::vector<std::uint8_t> junk(100, 0x42);
    EXPECT_EQ(output->play(SoundSource::fromMemory(junk), PlayMode::Once, nullptr).status, SoundResult::Failed);
}

TEST(SoundOutputNoDevice, PlayFailsWithTheReasonInsteadOfCrashing)
{
    test::TempDir dir;
    // No device is available, so play in either mode must fail with the device name in the reason
    // and leave nothing playing.
    test::AlsaFileSink::useNoDevice(dir);
    AlsaSoundOutput output;
    for (PlayMode mode : {PlayMode::Once, PlayMode::Loop}) {
        const SoundResult r = output.play(SoundSource::fromMemory(alarmWave()), mode, nullptr);
        EXPECT_EQ(r.status, SoundResult::Failed);
        EXPECT_NE(r.error.find("no sound output \"default\""), std::string::npos) << r.error;
        EXPECT_FALSE(output.playing());
    }
}

} // namespace
} // namespace orv
