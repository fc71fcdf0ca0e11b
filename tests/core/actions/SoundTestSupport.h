#pragma once

#include "TempDir.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace orv::test {

// Routes ALSA's default PCM of this process to a raw file through an ALSA
// configuration of our own (a file plugin over a null device), so what would
// have been heard can be compared sample for sample. Must exist before the
// sound output opens the device.
class AlsaFileSink {
public:
    explicit AlsaFileSink(const TempDir& dir);
    // A configuration without any device: opening "default" fails.
    static void useNoDevice(const TempDir& dir);

    std::vector<std::int16_t> played() const;

private:
    std::filesystem::path m_raw;
};

// A 16-bit WAV of distinct samples (a counter per frame and channel).
std::vector<std::int16_t> writeTestWav(const std::filesystem::path& path, int rate, int channels, int frames);
// The samples of any WAV image, decoded the way the output reads them.
std::vector<std::int16_t> decodeWav(const std::vector<std::uint8_t>& image);

// Whether a is b repeated: whole copies and then a prefix of one.
bool isRepetitionOf(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b);

// Paces a device that takes data as fast as it comes and lets a test wait
// for a number of frames to have gone out.
class FrameGate {
public:
    void onFrames(std::uint64_t frames);
    bool waitFor(std::uint64_t frames, int timeoutMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::uint64_t m_frames = 0;
};

} // namespace orv::test
