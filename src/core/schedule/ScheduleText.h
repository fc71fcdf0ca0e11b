#pragma once

#include "core/schedule/TTimeCells.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// Weekday names of the schedule, index 1 (Sunday) .. 7; fixed English names,
// whatever the user's locale.
inline constexpr std::array<std::string_view, 8> DayNames{
    "", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Quarter hour q (0..96) of a day as "hh:mm"; 96 is the end of the day, "24:00".
std::string quarterTime(int quarter);

// "hh:mm - hh:mm" for the slots first..last, both included.
std::string slotSpanText(int firstSlot, int lastSlot);

// The editor's status text for one cell, e.g. "Monday 08:00 - 08:15 (Now)".
std::string cellText(int slot, int day, bool isNow);

// The next-change line of the editor, e.g. "Next programmed Scan: Monday
// 08:00 (Today)" or "No stop programmed". present: the cell of the present
// moment; change: FindNextChange from it.
std::string nextChangeText(const TTimeCells::Cell& present, const std::optional<TTimeCells::Change>& change);

} // namespace orv
