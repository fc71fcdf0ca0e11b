#include "core/base/Clock.h"

#include <ctime>

namespace orv {

std::chrono::milliseconds SystemClock::steady() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

LocalDateTime SystemClock::local() const
{
    // One reading for the date and its milliseconds: names built from both
    // sort in the order they were taken.
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const std::time_t t = ts.tv_sec;
    std::tm tm{};
    if (!::localtime_r(&t, &tm))
        return {};
    // tm_sec reaches 60 on a leap second; readers expect 0..59.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec,
            tm.tm_wday + 1, static_cast<int>(ts.tv_nsec / 1000000)};
}

Clock& systemClock()
{
    static SystemClock clock;
    return clock;
}

} // namespace orv
