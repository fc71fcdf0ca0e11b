#include "AlsaSoundOutput.h"

#include "core/base/StopEvent.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace orv {

namespace {

constexpr unsigned kLatencyUs = 200000;   // device buffer: short enough that Stop feels instant
constexpr sf_count_t kBlockFrames = 1024; // frames decoded per write

// ALSA prints its own diagnostics to stderr; ours go to the activity log.
void silentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// libsndfile reading from a WAV image in memory.
struct MemoryFile {
    std::span<const std::uint8_t> data;
    sf_count_t pos = 0;
};

sf_count_t memLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->data.size()); }

sf_count_t memSeek(sf_count_t offset, int whence, void* user)
{
    auto* m = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(m->data.size());
    sf_count_t p = offset;
    if (whence == SEEK_CUR)
        p = m->pos + offset;
    else if (whence == SEEK_END)
        p = size + offset;
    if (p < 0 || p > size)
        return -1;
    m->pos = p;
    return p;
}

sf_count_t memRead(void* ptr, sf_count_t count, void* user)
{
    auto* m = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(m->data.size());
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - m->pos));
    std::memcpy(ptr, m->data.data() + m->pos, static_cast<std::size_t>(n));
    m->pos += n;
    return n;
}

sf_count_t memWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t memTell(void* user) { return static_cast<MemoryFile*>(user)->pos; }

void clearEvent(int fd)
{
    std::uint64_t v;
    while (::read(fd, &v, sizeof v) > 0) {
    }
}

std::string alsaError(const char* what, int err) { return std::string(what) + ": " + snd_strerror(err); }

} // namespace

struct AlsaSoundOutput::Session {
    MemoryFile memory;
    SNDFILE* file = nullptr;
    SF_INFO info{};
    snd_pcm_t* pcm = nullptr;
    bool loop = false;
    int callerStop = -1; // the caller's stop event, watched with our own

    ~Session()
    {
        if (pcm)
            snd_pcm_close(pcm);
        if (file)
            sf_close(file);
    }

    // Decoder and device, on the caller's thread so that play() can report
    // a missing device or a damaged file at once.
    std::string open(const SoundSource& source, const std::string& device)
    {
        if (source.inMemory) {
            memory.data = source.memory;
            SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
            file = sf_open_virtual(&io, SFM_READ, &info, &memory);
        } else {
            file = sf_open(source.file.c_str(), SFM_READ, &info);
        }
        if (!file)
            return std::string("cannot decode ") + (source.inMemory ? "the built-in sound" : source.file) + ": " +
                   sf_strerror(nullptr);
        int rc = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (rc < 0) {
            pcm = nullptr;
            return alsaError(("no sound output \"" + device + "\"").c_str(), rc);
        }
        rc = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                                static_cast<unsigned>(info.channels), static_cast<unsigned>(info.samplerate),
                                1, kLatencyUs);
        if (rc < 0)
            return alsaError("sound output refused the format", rc);
        return {};
    }

    // The output's own stop event and the caller's (-1 when none): either
    // ends the sound.
    std::array<pollfd, 2> stopFds(int stopFd) const { return {{{stopFd, POLLIN, 0}, {callerStop, POLLIN, 0}}}; }

    // Waits on the stop events alone, up to timeoutMs (-1: no limit).
    bool waitStop(int stopFd, int timeoutMs) const
    {
        auto p = stopFds(stopFd);
        int r;
        do {
            r = ::poll(p.data(), p.size(), timeoutMs);
        } while (r < 0 && errno == EINTR);
        return r > 0;
    }

    // Lets the device play out what it holds, still listening for stop.
    void drain(int stopFd)
    {
        int rc = snd_pcm_drain(pcm);
        if (rc != -EAGAIN)
            return;
        // Non-blocking drain: wait roughly what is left, a few rounds at
        // most; a device that stopped moving is dropped after a second more.
        const unsigned rate = static_cast<unsigned>(std::max(1, info.samplerate));
        int budgetMs = static_cast<int>(kLatencyUs / 1000) + 1000;
        while (snd_pcm_state(pcm) == SND_PCM_STATE_DRAINING && budgetMs > 0) {
            snd_pcm_sframes_t delay = 0;
            if (snd_pcm_delay(pcm, &delay) < 0 || delay < 0)
                delay = 0;
            const int ms = std::clamp(static_cast<int>(delay * 1000 / rate) + 10, 10, budgetMs);
            if (waitStop(stopFd, ms))
                break;
            budgetMs -= ms;
        }
        snd_pcm_drop(pcm);
    }

    // Feeds the device until the end (or forever when looping) or stop.
    // Returns an error text, empty when it ended normally.
    std::string run(int stopFd, const ProgressHook& hook)
    {
        const int channels = info.channels;
        std::vector<short> block(static_cast<std::size_t>(kBlockFrames * channels));
        if (info.frames == 0) {
            // Nothing to play: a loop of nothing waits for its stop.
            if (loop)
                waitStop(stopFd, -1);
            return {};
        }

        const int nfds = snd_pcm_poll_descriptors_count(pcm);
        if (nfds <= 0)
            return "sound output has no poll descriptors";
        std::vector<pollfd> fds(static_cast<std::size_t>(nfds));
        snd_pcm_poll_descriptors(pcm, fds.data(), static_cast<unsigned>(nfds));
        for (const pollfd& p : stopFds(stopFd))
            fds.push_back(p);

        sf_count_t have = 0, pos = 0;
        std::uint64_t written = 0;
        bool rewound = false;
        while (true) {
            if (pos == have) {
                have = sf_readf_short(file, block.data(), kBlockFrames);
                pos = 0;
                if (have <= 0) {
                    // A loop needs at least one frame per round, or a broken
                    // file would turn it into a busy rewind loop.
                    if (!loop || rewound || sf_seek(file, 0, SEEK_SET) < 0)
                        break;
                    rewound = true;
                    continue;
                }
                rewound = false;
            }
            int r = ::poll(fds.data(), fds.size(), -1);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                return std::string("poll: ") + std::strerror(errno);
            }
            if ((fds[fds.size() - 1].revents | fds[fds.size() - 2].revents) & POLLIN) {
                snd_pcm_drop(pcm);
                return {};
            }
            unsigned short revents = 0;
            snd_pcm_poll_descriptors_revents(pcm, fds.data(), static_cast<unsigned>(nfds), &revents);
            if (revents & POLLERR) {
                // An underrun (a busy machine) or a suspend is recovered; a
                // vanished device ends the sound.
                const snd_pcm_state_t state = snd_pcm_state(pcm);
                const int err = state == SND_PCM_STATE_XRUN        ? -EPIPE
                                : state == SND_PCM_STATE_SUSPENDED ? -ESTRPIPE
                                                                   : -ENODEV;
                const int rc = snd_pcm_recover(pcm, err, 1);
                if (rc < 0)
                    return alsaError("sound output failed", rc);
                continue;
            }
            if (!(revents & POLLOUT))
                continue;
            const snd_pcm_sframes_t w =
                snd_pcm_writei(pcm, block.data() + pos * channels, static_cast<snd_pcm_uframes_t>(have - pos));
            if (w == -EAGAIN)
                continue;
            if (w < 0) {
                const int rc = snd_pcm_recover(pcm, static_cast<int>(w), 1);
                if (rc < 0)
                    return alsaError("sound output failed", rc);
                continue;
            }
            pos += w;
            written += static_cast<std::uint64_t>(w);
            if (hook)
                hook(written);
        }
        drain(stopFd);
        return {};
    }
};

AlsaSoundOutput::AlsaSoundOutput(std::string device) : m_device(std::move(device))
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(silentAlsaErrors); });
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_player = std::thread([this] { playerLoop(); });
}

AlsaSoundOutput::~AlsaSoundOutput()
{
    {
        std::unique_lock lk(m_mutex);
        stopLocked(lk);
        m_quit = true;
    }
    m_cv.notify_all();
    m_player.join();
    if (m_stopFd >= 0)
        ::close(m_stopFd);
}

void AlsaSoundOutput::setProgressHook(ProgressHook hook)
{
    std::lock_guard lk(m_mutex);
    m_hook = std::move(hook);
}

bool AlsaSoundOutput::playing() const
{
    std::lock_guard lk(m_mutex);
    return m_playing;
}

void AlsaSoundOutput::stopLocked(std::unique_lock<std::mutex>& lk)
{
    if (!m_playing)
        return;
    const std::uint64_t id = m_started;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(m_stopFd, &one, sizeof one);
    m_cv.wait(lk, [&] { return m_finished >= id; });
}

void AlsaSoundOutput::stop()
{
    std::unique_lock lk(m_mutex);
    stopLocked(lk);
}

SoundResult AlsaSoundOutput::play(const SoundSource& source, PlayMode mode, const StopEvent* stop)
{
    std::unique_lock lk(m_mutex);
    if (mode == PlayMode::Once && m_playing)
        return {SoundResult::Busy, {}};
    stopLocked(lk);
    if (m_stopFd < 0)
        return {SoundResult::Failed, std::string("no stop event: ") + std::strerror(errno)};
    // Stopped already: nothing to play. A stop raised after this check is
    // seen by the player, which watches the event from its first wait on.
    if (stop && stop->isSet())
        return {SoundResult::Played, {}};

    auto session = std::make_unique<Session>();
    session->loop = mode == PlayMode::Loop;
    session->callerStop = stop ? stop->fd() : -1;
    const std::string error = session->open(source, m_device);
    if (!error.empty())
        return {SoundResult::Failed, error};

    clearEvent(m_stopFd);
    m_next = std::move(session);
    m_playing = true;
    const std::uint64_t id = ++m_started;
    m_cv.notify_all();
    if (mode == PlayMode::Loop)
        return {SoundResult::Played, {}};
    m_cv.wait(lk, [&] { return m_finished >= id; });
    if (!m_lastError.empty())
        return {SoundResult::Failed, m_lastError};
    return {SoundResult::Played, {}};
}

void AlsaSoundOutput::playerLoop()
{
    std::unique_lock lk(m_mutex);
    while (true) {
        m_cv.wait(lk, [this] { return m_quit || m_next; });
        if (!m_next)
            return;
        std::unique_ptr<Session> session = std::move(m_next);
        const ProgressHook hook = m_hook;
        lk.unlock();
        std::string error = session->run(m_stopFd, hook);
        session.reset(); // closes the device before anyone may open it again
        lk.lock();
        m_lastError = std::move(error);
        m_playing = false;
        ++m_finished;
        m_cv.notify_all();
    }
}

std::unique_ptr<SoundOutput> createDefaultSoundOutput()
{
    return std::make_unique<AlsaSoundOutput>();
}

} // namespace orv
