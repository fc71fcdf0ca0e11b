#include "ScriptedSource.h"

#include "core/base/StopEvent.h"

namespace orv::scan::test {

LocalDateTime WallClock::local() const
{
    using namespace std::chrono;
    const auto day = sys_days(year(m_start.year) / month(static_cast<unsigned>(m_start.month)) /
                              std::chrono::day(static_cast<unsigned>(m_start.day)));
    const auto t = time_point_cast<milliseconds>(day) + hours(m_start.hour) + minutes(m_start.minute) +
                   seconds(m_start.second) + (steady() - m_origin);
    const auto d = floor<days>(t);
    const year_month_day ymd(d);
    const hh_mm_ss hms(floor<seconds>(t - d));
    return {static_cast<int>(ymd.year()),
            static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day())),
            static_cast<int>(hms.hours().count()),
            static_cast<int>(hms.minutes().count()),
            static_cast<int>(hms.seconds().count()),
            static_cast<int>(weekday(d).c_encoding()) + 1};
}

bool ScriptedSource::open(int, std::string& reason)
{
    m_record.openedAt.push_back(m_clock.steady());
    if (!m_script.opens)
        reason = "no such device";
    return m_script.opens;
}

ReadStatus ScriptedSource::read(SourceFrame& frame, std::chrono::milliseconds wait, const StopEvent& stop,
                                std::string& reason)
{
    if (stop.isSet())
        return ReadStatus::Stopped;
    if (m_script.steps.empty()) {
        // The script is over: the test ends the run.
        m_end.signal();
        return ReadStatus::Stopped;
    }
    ScriptStep& step = m_script.steps.front();
    if (step.after > wait) {
        m_clock.advance(wait);
        step.after -= wait;
        return ReadStatus::Timeout;
    }
    m_clock.advance(step.after);
    const ScriptStep s = step;
    m_script.steps.pop_front();
    if (s.status == ReadStatus::Lost)
        reason = "device unplugged";
    if (s.status != ReadStatus::Frame)
        return s.status;
    m_current = s.picture;
    frame.luma = m_current->view();
    frame.timestamp = s.timestamp.value_or(m_clock.steady());
    frame.fullPicture = [picture = m_current](RgbImage& out, std::string&) {
        out = rgbOf(*picture);
        return true;
    };
    return ReadStatus::Frame;
}

} // namespace orv::scan::test
