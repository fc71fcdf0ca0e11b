/*
 * Checks the system clock against the C library: the weekday in its local date must equal the one
 * mktime works out for that date, and sleep must pass its whole duration to the given wait and
 * return that wait's answer.
 */
#include "core/base/Clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace orv {
namespace {

TEST(SystemClock, LocalTimeCarriesTheWeekdayOfItsDate)
{
    const LocalDateTime t = systemClock().local();
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    // Noon keeps the date fixed even if mktime shifts the hour for daylight saving.
    tm.tm_hour = 12;
    ASSERT_NE(std::mktime(&tm), std::time_t(-1));
    EXPECT_EQ(t.weekday, tm.tm_wday + 1);
}

TEST(SystemClock, SleepBlocksThroughTheGivenWaitForTheWholeDuration)
{
    std::chrono::milliseconds asked{};
    const bool woken = systemClock().sleep(std::chrono::milliseconds(1234), [&](std::chrono::milliseconds d) {
        asked = d;
        return true;
    });
    EXPECT_TRUE(woken);
    EXPECT_EQ(asked.count(), 1234);
}

} // namespace
} // namespace orv
