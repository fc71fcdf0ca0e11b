#pragma once

#include "core/base/Clock.h"

#include <array>
#include <string>

namespace orv {

using MonthNames = std::array<std::string, 12>;
using DayNames = std::array<std::string, 7>; // Sunday first

// The full English month names.
const MonthNames& englishMonthNames();
// The full month names of the user's locale (LC_TIME / LANG), English when
// the locale is unset, "C" or not installed.
MonthNames userMonthNames();
// The full English day names, Sunday first.
const DayNames& englishDayNames();
// The full day names of the user's locale, English as for the months.
DayNames userDayNames();
// A time of day as the user's locale writes one (LC_TIME's time format),
// "hh:mm:ss" when the locale is unset or "C".
std::string formatUserTime(int hour, int minute, int second);

// The short month names ("Jan" ...), of the user's locale likewise.
const MonthNames& englishShortMonthNames();
MonthNames userShortMonthNames();

// "dd mmmm yyyy hh:nn:ss": two-digit day, full month name, four-digit year,
// 24-hour time ("dd mmm yyyy hh:nn:ss" with the short names).
std::string formatLogDate(const LocalDateTime& t, const MonthNames& months);

} // namespace orv
