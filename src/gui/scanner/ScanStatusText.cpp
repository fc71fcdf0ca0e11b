/*
 * Turns the engine's ScanStatus into the status line, the last-detection line and the
 * pictures-today line that the window and tray show. Waits arrive as milliseconds in untilChange.
 * They are rounded up into whole minutes or seconds with ceilDiv, or, for the schedule, turned
 * into a weekday and clock time by dayTimeAfter, counted from the local time the status was read
 * at.
 */
#include "ScanStatusText.h"

#include <chrono>

namespace orv {

namespace {

// Rounded up, so a wait never reads as over before it is.
long long ceilDiv(long long value, long long unit) { return value <= 0 ? 0 : (value + unit - 1) / unit; }

} // namespace

QString dayTimeAfter(const LocalDateTime& now, std::chrono::milliseconds after)
{
    using namespace std::chrono;
    static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    // The date becomes a day count and the time is added as durations, so a sum past midnight
    // moves to the next day on its own: Saturday 23:50 plus 20 minutes gives Sunday 00:10.
    const sys_days day = year(now.year) / month(static_cast<unsigned>(now.month)) / std::chrono::day(static_cast<unsigned>(now.day));
    // To the nearest minute: the state and the local time are read a moment
    // apart, and the schedule changes on whole quarter hours.
    const auto t = time_point_cast<seconds>(day) + hours(now.hour) + minutes(now.minute) + seconds(now.second) +
                   round<seconds>(after) + seconds(30);
    // Seconds are never printed, so the 30 s added above rounds to the nearest minute: 07:59:40
    // becomes 08:00:10 and shows as 08:00.
    const auto dayOf = floor<days>(t);
    const hh_mm_ss hms(t - dayOf);
    // c_encoding counts Sunday as 0, the order of kDays.
    const weekday wd(dayOf);
    return QStringLiteral("%1 %2:%3")
        .arg(QString::fromLatin1(kDays[wd.c_encoding()]))
        .arg(hms.hours().count(), 2, 10, QLatin1Char('0'))
        .arg(hms.minutes().count(), 2, 10, QLatin1Char('0'));
}

QString scanStatusLine(const scan::ScanStatus& status, const LocalDateTime& now)
{
    using scan::ScanState;
    // A missing wait counts as 0 ms.
    const long long until = status.untilChange ? status.untilChange->count() : 0;
    switch (status.state) {
    case ScanState::Idle: return QStringLiteral("Waiting for a start (Start scanning)");
    case ScanState::StartDelay:
        // At least 1, so the line never says 0 min: 30000 ms gives 1, 61000 ms gives 2, and a
        // missing or zero wait also gives 1.
        return QStringLiteral("Starting in %1 min").arg(std::max(1LL, ceilDiv(until, 60000)));
    case ScanState::WaitingSchedule:
        if (!status.untilChange)
            return QStringLiteral("Waiting for the schedule");
        return QStringLiteral("Waiting for the schedule (next period: %1)").arg(dayTimeAfter(now, *status.untilChange));
    case ScanState::Scanning:
        return status.uniformPicture ? QStringLiteral("Scanning (uniform picture: lens covered?)")
                                     : QStringLiteral("Scanning");
    case ScanState::Paused: return QStringLiteral("Paused");
    // 1500 ms gives 2 s; a missing wait gives 0 s.
    case ScanState::CameraLost: return QStringLiteral("Camera lost, retrying in %1 s").arg(ceilDiv(until, 1000));
    case ScanState::Stopped: return QStringLiteral("Stopped");
    }
    // Reached only for a state value outside the listed cases: an empty line.
    return {};
}

QString lastDetectionText(const scan::ScanStatus& status)
{
    if (!status.lastDetection)
        return QStringLiteral("Last detection: none");
    const LocalDateTime& t = *status.lastDetection;
    return QStringLiteral("Last detection: %1-%2-%3 %4:%5:%6")
        .arg(t.year, 4, 10, QLatin1Char('0'))
        .arg(t.month, 2, 10, QLatin1Char('0'))
        .arg(t.day, 2, 10, QLatin1Char('0'))
        .arg(t.hour, 2, 10, QLatin1Char('0'))
        .arg(t.minute, 2, 10, QLatin1Char('0'))
        .arg(t.second, 2, 10, QLatin1Char('0'));
}

QString picturesTodayText(const scan::ScanStatus& status)
{
    return QStringLiteral("Pictures stored today: %1").arg(status.picturesToday);
}

} // namespace orv
