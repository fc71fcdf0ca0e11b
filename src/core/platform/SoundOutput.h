#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace orv {

class StopEvent;

// What to play: a sound file by name, or a complete WAV file image in memory
// (which must outlive the sound).
struct SoundSource {
    std::string file;
    std::span<const std::uint8_t> memory;
    bool inMemory = false;

    static SoundSource fromFile(std::string path) { return {std::move(path), {}, false}; }
    static SoundSource fromMemory(std::span<const std::uint8_t> wav) { return {{}, wav, true}; }
};

enum class PlayMode {
    Once, // synchronous: returns when the sound has ended; never interrupts
          // a sound already playing (returns Busy without playing instead)
    Loop, // asynchronous: replaces any sound playing, repeats until stop()
};

struct SoundResult {
    enum Status { Played, Busy, Failed };
    Status status = Played;
    std::string error; // Failed: why, for the log
    bool ok() const { return status == Played; }
};

// The process's one sound channel, usable from any thread.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // stop (may be null): the caller's stop event. Raised before the call,
    // nothing plays; raised later, the sound ends as with stop(). It is
    // watched until the sound has ended, so a request can never fall between
    // the caller's last check and the start of the sound. A loop keeps
    // watching it after play() returned: the caller stops the output before
    // the event goes.
    virtual SoundResult play(const SoundSource& source, PlayMode mode, const StopEvent* stop) = 0;
    // Ends whatever plays (a loop, or a once play from another thread) and
    // returns when the output has stopped. Nothing playing: does nothing.
    virtual void stop() = 0;
    virtual bool playing() const = 0;
};

// The system's default output (ALSA "default": PipeWire or PulseAudio on a
// desktop). A machine without any device still gets an object; its play
// calls fail with the reason.
std::unique_ptr<SoundOutput> createDefaultSoundOutput();

} // namespace orv
