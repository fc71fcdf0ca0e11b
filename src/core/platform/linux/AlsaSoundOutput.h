#pragma once

#include "core/platform/SoundOutput.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orv {

// SoundOutput on an ALSA PCM with libsndfile decoding. One player thread,
// created with the object (so it keeps its creator's scheduling class), feeds
// the device in non-blocking mode and sleeps in poll() on the device and a
// stop event: a looping sound costs no processor time beyond the copying.
class AlsaSoundOutput : public SoundOutput {
public:
    // Called on the player thread after each block handed to the device,
    // with the frames written so far in this play. Tests pace the output
    // with it (a null device takes data as fast as it comes). It must not
    // call play() or stop().
    using ProgressHook = std::function<void(std::uint64_t framesWritten)>;

    explicit AlsaSoundOutput(std::string device = "default");
    ~AlsaSoundOutput() override;
    AlsaSoundOutput(const AlsaSoundOutput&) = delete;
    AlsaSoundOutput& operator=(const AlsaSoundOutput&) = delete;

    SoundResult play(const SoundSource& source, PlayMode mode, const StopEvent* stop) override;
    void stop() override;
    bool playing() const override;

    void setProgressHook(ProgressHook hook);

    struct Session;

private:
    void playerLoop();
    void stopLocked(std::unique_lock<std::mutex>& lk);

    const std::string m_device;
    int m_stopFd = -1;
    ProgressHook m_hook;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::unique_ptr<Session> m_next; // handed to the player
    bool m_playing = false;
    bool m_quit = false;
    std::uint64_t m_started = 0;  // sessions handed over
    std::uint64_t m_finished = 0; // sessions ended
    std::string m_lastError;      // of the last session ended

    std::thread m_player;
};

} // namespace orv
