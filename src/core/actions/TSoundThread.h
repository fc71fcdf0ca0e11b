#pragma once

#include "core/base/StopEvent.h"
#include "core/platform/SoundOutput.h"
#include "core/worker/WorkerThread.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

namespace orv {

struct AlerteSettings;

// Plays the alarm sound once or in a loop: the chosen WAV file, or the
// built-in alarm when the name is empty, missing or not a ".WAV" file. A
// loop plays until the dialog stops it (its Stop button, the stop-alarm
// window, the close) or asks the worker to terminate; the worker sleeps
// meanwhile. Always ends with WM_SOUND_END, lParam 1, unless asked to
// terminate.
class TSoundThread : public WorkerThread {
public:
    // The flags of the original sound call, kept for the log and tools.
    static constexpr std::uint16_t kPlayOnceNoStop = 0x10; // SND_NOSTOP, synchronous
    static constexpr std::uint16_t kPlayLoop = 0x09;       // SND_ASYNC | SND_LOOP

    // output: the process's sound channel, which outlives the worker.
    TSoundThread(MessageSink* notifyWindow, std::string logPath, SoundOutput& output);
    ~TSoundThread() override;

    void setSoundFile(std::string file) { m_soundFile = std::move(file); }
    const std::string& soundFile() const { return m_soundFile; }
    // Loop, set before the start.
    void setLoop(bool loop);
    bool loop() const { return m_loop.load(); }
    // Stop, from any thread while the worker runs: clears Loop and ends the
    // sound, a loop or one played once, also one that has not started yet.
    // The run then ends normally, with its end message.
    void stopSound();
    std::uint16_t playFlags() const { return m_playFlags; }
    // The built-in sound (AlarmWave); an empty image plays nothing.
    void setAlarmWave(std::span<const std::uint8_t> wave) { m_alarmWave = wave; }

    // What the output said, once the run has ended (the dialog ignores it).
    SoundResult playResult() const;

    // The ".WAV" rule: an existing regular file whose extension is ".WAV"
    // in any letter case.
    static bool isWavFile(const std::string& name);

protected:
    void execute() override;

private:
    SoundOutput& m_output;
    std::string m_soundFile;
    std::atomic<bool> m_loop{true};
    StopEvent m_soundStop; // raised by stopSound() and by termination
    std::uint16_t m_playFlags = 0;
    std::span<const std::uint8_t> m_alarmWave;

    mutable std::mutex m_resultMutex;
    SoundResult m_result;
};

// The set-up of a run from the alarm settings, shared by the dialog's Play
// button, orvctl and the scanner: IsTest, LogEnabled ("Log"), the sound
// file ("Wav"; the built-in sound when it is no WAV file) and Loop.
void setUpSoundRun(TSoundThread& worker, const AlerteSettings& alerte, bool isTest);

} // namespace orv
