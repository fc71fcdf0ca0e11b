#pragma once

#include <cstdint>
#include <span>

namespace orv {

// The built-in "ALARM" sound: a complete RIFF WAVE file image compiled into
// the program (sounds/alarm.wav), played when no usable WAV file is chosen.
std::span<const std::uint8_t> alarmWave();

} // namespace orv
