#pragma once

#include <array>
#include <string>

namespace orv {

// A local date and time, as the activity logs print it.
struct LocalDateTime {
    int year = 1970;
    int month = 1; // 1..12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

using MonthNames = std::array<std::string, 12>;

// The full English month names.
const MonthNames& englishMonthNames();
// The full month names of the user's locale (LC_TIME / LANG), English when
// the locale is unset, "C" or not installed.
MonthNames userMonthNames();

// "dd mmmm yyyy hh:nn:ss": two-digit day, full month name, four-digit year,
// 24-hour time.
std::string formatLogDate(const LocalDateTime& t, const MonthNames& months);

// Where the logs take the date of a line from; tests pass a fixed one.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual LocalDateTime now() const = 0;
};

// The system's local time.
class SystemWallClock : public WallClock {
public:
    LocalDateTime now() const override;
    static const SystemWallClock& instance();
};

} // namespace orv
