#pragma once

#include "core/base/Clock.h"

#include <algorithm>

namespace orv {

// The present moment as the schedule sees it: the local weekday and time of
// day, nothing more (the schedule repeats every week).
struct LocalMoment {
    int day = 1;                  // 1 = Sunday .. 7 = Saturday
    int secondsSinceMidnight = 0; // 0 .. 86399

    // The quarter hour of the day (0..95) and the day (1..7), kept in range
    // whatever the clock said.
    constexpr int quarterHour() const { return std::clamp(secondsSinceMidnight / 900, 0, 95); }
    constexpr int weekday() const { return std::clamp(day, 1, 7); }

    // For tests and fixed scenes: day 1..7 at hh:mm:ss.
    static constexpr LocalMoment at(int day, int hour, int minute, int second = 0)
    {
        return {day, hour * 3600 + minute * 60 + second};
    }

    static constexpr LocalMoment from(const LocalDateTime& t)
    {
        return {t.weekday, std::clamp(t.hour * 3600 + t.minute * 60 + t.second, 0, 86399)};
    }
    // A date with this weekday and time (the first week of 2023 began on a
    // Sunday, the 1st), for clocks set from a moment.
    constexpr LocalDateTime dateTime() const
    {
        const int s = std::clamp(secondsSinceMidnight, 0, 86399);
        return {2023, 1, weekday(), s / 3600, s / 60 % 60, s % 60, weekday()};
    }
};

inline LocalMoment localMoment(const Clock& clock) { return LocalMoment::from(clock.local()); }

} // namespace orv
