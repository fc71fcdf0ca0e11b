/*
 * Runs one alarm-sound play on a worker thread. execute() logs the request, picks the WAV file or
 * the built-in image, and plays it through the shared output with m_soundStop as its stop event.
 * It then stores the result under a mutex and sleeps while Loop stays set. stopSound() and
 * termination both raise that same event, so either one ends a sound in progress.
 */
#include "TSoundThread.h"

#include "core/platform/AlarmWave.h"
#include "core/settings/Settings.h"

#include <stop_token>

#include <sys/stat.h>

namespace orv {

TSoundThread::TSoundThread(MessageSink* notifyWindow, std::string logPath, SoundOutput& output)
    : WorkerThread(notifyWindow, WorkerKind::Sound, std::move(logPath)),
      m_output(output),
      m_alarmWave(alarmWave())
{
}

TSoundThread::~TSoundThread()
{
    terminateAndJoin();
}

void TSoundThread::setLoop(bool loop)
{
    // Goes through changeAndWake so a worker asleep in waitUntil sees the new value and checks its
    // condition again.
    changeAndWake([&] { m_loop.store(loop); });
}

void TSoundThread::stopSound()
{
    // Loop is cleared first so the worker's wait ends once the sound does; the signal then ends
    // the sound itself.
    setLoop(false);
    m_soundStop.signal();
}

SoundResult TSoundThread::playResult() const
{
    std::lock_guard lk(m_resultMutex);
    return m_result;
}

bool TSoundThread::isWavFile(const std::string& name)
{
    if (name.empty())
        return false;
    struct stat st{};
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // The dot must fall in the last path part. "/snd.d/alarm" has its last dot before the last
    // slash and is refused, while "alarm.wav" gives ".WAV" after upper-casing and passes.
    const auto slash = name.rfind('/');
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string ext = name.substr(dot);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return ext == ".WAV";
}

void TSoundThread::execute()
{
    openActivityLog();
    if (isTest())
        writeLogLine("# EXECUTE TEST");
    writeLogLine(m_soundFile.empty() ? "Request play sound: Default Alarm" : "Request play sound: " + m_soundFile);
    writeLogLine(dateLine());

    const bool looping = m_loop.load();
    m_playFlags = looping ? kPlayLoop : kPlayOnceNoStop;
    const PlayMode mode = looping ? PlayMode::Loop : PlayMode::Once;

    SoundSource source;
    const bool fromFile = isWavFile(m_soundFile);
    if (fromFile) {
        source = SoundSource::fromFile(m_soundFile);
    } else {
        writeLogLine("WAV file: " + m_soundFile + " not defined !");
        writeLogLine("Default WAV sound will be used");
        source = SoundSource::fromMemory(m_alarmWave);
    }

    {
        // The worker lock is taken only when the worker has one, and it is held through both the
        // play and the wait.
        std::unique_lock<WorkerLock> guard;
        if (lock())
            guard = std::unique_lock<WorkerLock>(*lock());
        // Termination also ends a sound played once, so closing never waits
        // for a long file to finish. The output watches the event itself from
        // before the start of the sound: a stop can never come too early.
        std::stop_callback terminate(stopToken(), [this] { m_soundStop.signal(); });
        SoundResult result;
        // With no file and an empty built-in image nothing is played, and the result stays
        // default-constructed.
        if (fromFile || !m_alarmWave.empty())
            result = m_output.play(source, mode, &m_soundStop);
        {
            // Guarded because playResult() may read it from another thread.
            std::lock_guard lk(m_resultMutex);
            m_result = result;
        }
        // The dialog never learns about it (the run still ends normally), but
        // the log says why nothing was heard.
        if (result.status == SoundResult::Failed)
            writeLogLine("# Error: " + result.error);
        // Returns at once when Loop is clear; otherwise sleeps until stopSound() clears it.
        waitUntil([this] { return !m_loop.load(); });
        m_output.stop();
    }
    postEnd(true);
}

void setUpSoundRun(TSoundThread& worker, const AlerteSettings& alerte, bool isTest)
{
    worker.setIsTest(isTest);
    worker.setLogEnabled(alerte.log);
    worker.setSoundFile(alerte.wav);
    worker.setLoop(alerte.loop);
}

} // namespace orv
