#include "LogDate.h"

#include <cstdio>
#include <ctime>

#include <langinfo.h>
#include <locale.h>

namespace orv {

namespace {

// Runs f with the user's LC_TIME as a private locale object: the
// process-wide locale may still be "C" (core code runs before or without
// QApplication's setlocale). Nothing happens when the locale is unusable.
template <class F>
void withUserTimeLocale(F f)
{
    locale_t loc = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (!loc)
        return;
    f(loc);
    ::freelocale(loc);
}

// The English names replaced by the locale's wherever it has one.
template <std::size_t N>
std::array<std::string, N> localised(const std::array<std::string, N>& english, int first)
{
    std::array<std::string, N> names = english;
    withUserTimeLocale([&](locale_t loc) {
        for (std::size_t i = 0; i < N; ++i) {
            const char* name = ::nl_langinfo_l(static_cast<nl_item>(first + static_cast<int>(i)), loc);
            if (name && *name)
                names[i] = name;
        }
    });
    return names;
}

} // namespace

const MonthNames& englishMonthNames()
{
    static const MonthNames names{"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
    return names;
}

MonthNames userMonthNames() { return localised(englishMonthNames(), MON_1); }

const MonthNames& englishShortMonthNames()
{
    static const MonthNames names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return names;
}

MonthNames userShortMonthNames() { return localised(englishShortMonthNames(), ABMON_1); }

const DayNames& englishDayNames()
{
    static const DayNames names{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    return names;
}

DayNames userDayNames() { return localised(englishDayNames(), DAY_1); }

std::string formatUserTime(int hour, int minute, int second)
{
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
    std::string out = text;
    withUserTimeLocale([&](locale_t loc) {
        const char* format = ::nl_langinfo_l(T_FMT, loc);
        if (!format || !*format)
            return;
        std::tm tm{};
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        tm.tm_mday = 1;
        tm.tm_year = 100;
        char local[128];
        if (const std::size_t n = ::strftime_l(local, sizeof local, format, &tm, loc); n > 0)
            out.assign(local, n);
    });
    return out;
}

std::string formatLogDate(const LocalDateTime& t, const MonthNames& months)
{
    const int m = (t.month >= 1 && t.month <= 12) ? t.month : 1;
    char day[8], rest[32];
    std::snprintf(day, sizeof day, "%02d ", t.day);
    std::snprintf(rest, sizeof rest, " %04d %02d:%02d:%02d", t.year, t.hour, t.minute, t.second);
    return day + months[static_cast<std::size_t>(m - 1)] + rest;
}

} // namespace orv
