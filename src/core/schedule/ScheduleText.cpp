#include "ScheduleText.h"

#include <cstdio>

namespace orv {

std::string quarterTime(int quarter)
{
    const int minutes = quarter * 15;
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", (minutes / 60) % 100, minutes % 60);
    return text;
}

std::string slotSpanText(int firstSlot, int lastSlot)
{
    return quarterTime(firstSlot) + " - " + quarterTime(lastSlot + 1);
}

std::string cellText(int slot, int day, bool isNow)
{
    std::string text(DayNames.at(static_cast<std::size_t>(day)));
    text += " " + slotSpanText(slot, slot);
    if (isNow)
        text += " (Now)";
    return text;
}

std::string nextChangeText(const TTimeCells::Cell& present, const std::optional<TTimeCells::Change>& change)
{
    if (!change)
        return present.state ? "No stop programmed" : "No scan programmed";
    const int day = change->weekdayIndex + 1;
    std::string text = present.state ? "Next programmed Stop: " : "Next programmed Scan: ";
    text += DayNames.at(static_cast<std::size_t>(day));
    text += " " + quarterTime(change->slot);
    // A change on today's weekday at or before the present quarter hour is a
    // week away: "(Today)" would send the user looking at the wrong day.
    if (day == present.day && change->slot > present.slot)
        text += " (Today)";
    return text;
}

} // namespace orv
