#pragma once

#include <algorithm>
#include <functional>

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
};

// Where the present moment comes from; tests pass a function of their own.
using LocalClock = std::function<LocalMoment()>;

// The machine's local time (time zone and daylight saving applied).
LocalMoment systemLocalMoment();

} // namespace orv
