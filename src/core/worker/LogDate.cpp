#include "LogDate.h"

#include <cstdio>

#include <langinfo.h>
#include <locale.h>

namespace orv {

const MonthNames& englishMonthNames()
{
    static const MonthNames names{"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
    return names;
}

MonthNames userMonthNames()
{
    MonthNames names = englishMonthNames();
    // A private locale object: the process-wide locale may still be "C"
    // (core code runs before or without QApplication's setlocale).
    locale_t loc = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (!loc)
        return names;
    for (int i = 0; i < 12; ++i) {
        const char* name = ::nl_langinfo_l(static_cast<nl_item>(MON_1 + i), loc);
        if (name && *name)
            names[static_cast<std::size_t>(i)] = name;
    }
    ::freelocale(loc);
    return names;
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
