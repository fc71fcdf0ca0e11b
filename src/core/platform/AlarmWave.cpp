#include "AlarmWave.h"

#include <cstddef>

namespace orv {

// Generated at build time from sounds/alarm.wav.
extern const unsigned char kAlarmWaveData[];
extern const std::size_t kAlarmWaveData_size;

std::span<const std::uint8_t> alarmWave()
{
    return {kAlarmWaveData, kAlarmWaveData_size};
}

} // namespace orv
