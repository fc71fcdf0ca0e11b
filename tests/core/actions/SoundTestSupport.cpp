/*
 * Test helpers for sound playback. AlsaFileSink points ALSA_CONFIG_PATH at a generated
 * configuration whose default PCM writes raw bytes to a file, and played() reads that file back as
 * 16-bit samples. writeTestWav turns generated samples into a WAV file through libsndfile, and
 * decodeWav turns a WAV image back into samples. A test can then compare what was written, what
 * was decoded and what reached the sink. FrameGate carries a frame count from the output's
 * progress callback to a waiting test through a mutex and a condition variable.
 */
#include "SoundTestSupport.h"

#include <sndfile.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace orv::test {

// The raw file's path is fixed at construction, so played() knows where to look without any other
// state.
AlsaFileSink::AlsaFileSink(const TempDir& dir) : m_raw(dir.file("played.raw"))
{
    const auto conf = dir.file("alsa-test.conf");
    // The default PCM becomes a file plugin over a null device, so every block sent to it lands in
    // m_raw as raw bytes. Overwrite flag 1 makes this the configuration for the whole process,
    // replacing any earlier one.
    writeFile(conf, "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" + m_raw.string() +
                        "\"\n  format \"raw\"\n}\n");
    ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
}

void AlsaFileSink::useNoDevice(const TempDir& dir)
{
    const auto conf = dir.file("alsa-none.conf");
    // A file holding only a comment defines no PCM, so a later open of "default" has nothing to
    // find. Like the constructor, it overwrites the process-wide setting.
    writeFile(conf, "# no device at all\n");
    ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
}

std::vector<std::int16_t> AlsaFileSink::played() const
{
    // No file means nothing was ever written, so the result is empty rather than an error.
    if (!std::filesystem::exists(m_raw))
        return {};
    const std::string bytes = readFile(m_raw);
    // Two bytes per sample, rounded down, so an odd trailing byte is dropped: 2401 bytes give 1200
    // samples. The bytes are taken in host byte order.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    // An empty vector has no buffer: memcpy must not see its null pointer.
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

std::vector<std::int16_t> writeTestWav(const std::filesystem::path& path, int rate, int channels, int frames)
{
    // Samples are interleaved frame by frame with the value (i*7 + c*1000) % 30000 - 15000, which
    // stays within int16. For example, frame 3 of channel 1 gives 1021 % 30000 - 15000 = -13979.
    // The returned vector is exactly what was written, so tests compare the sink against it.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // sf_strerror with a null handle reports libsndfile's most recent error.
    if (!f)
        throw std::runtime_error(sf_strerror(nullptr));
    std::vector<std::int16_t> samples;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples.push_back(static_cast<std::int16_t>((i * 7 + c * 1000) % 30000 - 15000));
    // The count is in frames, not samples: 700 frames of 2 channels write 1400 samples.
    sf_writef_short(f, samples.data(), frames);
    sf_close(f);
    return samples;
}

namespace {

// Read state for the virtual I/O callbacks. data is borrowed, so the image must outlive the
// SNDFILE handle; pos is the current byte offset into it.
struct Memory {
    const std::vector<std::uint8_t>* data;
    sf_count_t pos = 0;
};

} // namespace

std::vector<std::int16_t> decodeWav(const std::vector<std::uint8_t>& image)
{
    Memory m{&image};
    // The callbacks follow SF_VIRTUAL_IO's order: length, seek, read, write, tell. Write reports 0
    // bytes, since the image is only read.
    SF_VIRTUAL_IO io{
        [](void* u) { return static_cast<sf_count_t>(static_cast<Memory*>(u)->data->size()); },
        [](sf_count_t off, int whence, void* u) {
            auto* m = static_cast<Memory*>(u);
            // SEEK_SET sets pos to off, SEEK_CUR adds off, and any other whence counts from the
            // end. For example, off -4 from the end of a 44-byte image gives 40.
            m->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : static_cast<sf_count_t>(m->data->size()) + off;
            return m->pos;
        },
        [](void* p, sf_count_t n, void* u) {
            auto* m = static_cast<Memory*>(u);
            // Reads are clipped to the bytes left, so a read near the end returns fewer bytes than
            // asked, and 0 once pos reaches the end.
            const sf_count_t left = static_cast<sf_count_t>(m->data->size()) - m->pos;
            if (n > left)
                n = left;
            std::memcpy(p, m->data->data() + m->pos, static_cast<std::size_t>(n));
            m->pos += n;
            return n;
        },
        [](const void*, sf_count_t, void*) -> sf_count_t { return 0; },
        [](void* u) { return static_cast<Memory*>(u)->pos; },
    };
    SF_INFO info{};
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &m);
    if (!f)
        throw std::runtime_error(sf_strerror(nullptr));
    // The buffer is sized from the header as frames times channels before reading: 700 stereo
    // frames give 1400 samples.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_short(f, samples.data(), info.frames);
    sf_close(f);
    return samples;
}

bool isRepetitionOf(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b)
{
    // An empty pattern matches only an empty a; returning here also keeps i % b.size() from
    // dividing by zero.
    if (b.empty())
        return a.empty();
    // Each a[i] is compared with b at i modulo b's length. For example, a = 1,2,3,1 matches b =
    // 1,2,3, and an a shorter than b only has to match b's prefix.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i % b.size()])
            return false;
    return true;
}

void FrameGate::onFrames(std::uint64_t frames)
{
    {
        // m_frames is replaced, not added to, so it holds the last value reported. The lock is
        // released before notify_all, so a woken waiter can take it at once and see the new value.
        std::lock_guard lk(m_mutex);
        m_frames = frames;
    }
    m_cv.notify_all();
    // A null device takes blocks as fast as they come; a short pause keeps
    // the raw file small.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
}

bool FrameGate::waitFor(std::uint64_t frames, int timeoutMs)
{
    std::unique_lock lk(m_mutex);
    // The predicate is checked before the first wait and after each wakeup, so a count already
    // reached returns true at once. False means timeoutMs passed without m_frames reaching frames.
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return m_frames >= frames; });
}

} // namespace orv::test
