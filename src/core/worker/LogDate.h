#pragma once

#include "core/base/Clock.h"

#include <array>
#include <string>

namespace orv {

using MonthNames = std::array<std::string, 12>;

// The full English month names.
const MonthNames& englishMonthNames();
// The full month names of the user's locale (LC_TIME / LANG), English when
// the locale is unset, "C" or not installed.
MonthNames userMonthNames();

// "dd mmmm yyyy hh:nn:ss": two-digit day, full month name, four-digit year,
// 24-hour time.
std::string formatLogDate(const LocalDateTime& t, const MonthNames& months);

} // namespace orv
