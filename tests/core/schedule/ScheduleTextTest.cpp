/*
 * Checks the helpers that turn a quarter-hour slot and a day number into the text of the schedule
 * listing, and that build the line naming the next programmed scan or stop from the present cell
 * and the result of the change search.
 */
#include "core/schedule/ScheduleText.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(ScheduleText, QuarterHoursAndSpans)
{
    EXPECT_EQ(quarterTime(0), "00:00");
    EXPECT_EQ(quarterTime(33), "08:15");
    EXPECT_EQ(quarterTime(95), "23:45");
    // Slot 96 is one past the last slot and prints as 24:00, the end of slot 95.
    EXPECT_EQ(quarterTime(96), "24:00");
    EXPECT_EQ(slotSpanText(32, 35), "08:00 - 09:00");
    EXPECT_EQ(slotSpanText(92, 95), "23:00 - 24:00");
    EXPECT_EQ(cellText(95, 7, false), "Saturday 23:45 - 24:00");
    // Day 1 is Sunday; the last argument adds the "(Now)" mark.
    EXPECT_EQ(cellText(0, 1, true), "Sunday 00:00 - 00:15 (Now)");
}

struct NextChangeTextCase {
    TTimeCells::Cell present;
    std::optional<TTimeCells::Change> change;
    const char* text;
};

TEST(ScheduleText, NextChangeLine)
{
    // The present cell's day counts from 1 for Sunday, but a Change's weekdayIndex counts from 0,
    // so {32, 1} is Monday 08:00. An off present state names a Scan and an on one a Stop;
    // "(Today)" is added only when the change lies later on the present day.
    const NextChangeTextCase cases[] = {
        {{20, 2, false}, TTimeCells::Change{32, 1}, "Next programmed Scan: Monday 08:00 (Today)"},
        {{40, 2, true}, TTimeCells::Change{72, 1}, "Next programmed Stop: Monday 18:00 (Today)"},
        {{40, 2, true}, TTimeCells::Change{0, 2}, "Next programmed Stop: Tuesday 00:00"},
        {{95, 7, true}, TTimeCells::Change{0, 0}, "Next programmed Stop: Sunday 00:00"},
        // Earlier today: the change is a week away, not today.
        {{40, 2, false}, TTimeCells::Change{32, 1}, "Next programmed Scan: Monday 08:00"},
        {{40, 2, true}, std::nullopt, "No stop programmed"},
        {{40, 2, false}, std::nullopt, "No scan programmed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nextChangeText(c.present, c.change), c.text);
}

} // namespace
} // namespace orv
