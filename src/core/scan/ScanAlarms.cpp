#include "ScanAlarms.h"

#include "AlarmDispatcher.h"
#include "AlarmRunners.h"
#include "ScanEngine.h"
#include "ScanLog.h"

#include "core/dialup/DialUpLine.h"
#include "core/dialup/DialUpLineKeeper.h"
#include "core/settings/Settings.h"
#include "core/settings/SettingsFileSet.h"

namespace orv::scan {

namespace {

// The dial-up line is needed when an Internet action goes over dial-up, or
// when the fax shares the modem with it (it asks whether the line is up).
bool needsLine(const AllSettings& s)
{
    if (DialUpLine::settingsOf(s.net).dialUp == false)
        return false;
    return (s.alerte.email && s.smtp.test) || (s.alerte.ftp && s.ftp.test) ||
           (s.alerte.fax && s.fax.test && s.alerte.device);
}

} // namespace

RunAlarms::RunAlarms(ScanEngine& engine, const AllSettings& settings, const SettingsFileSet& files, Clock& clock,
                     ScanLogSink& log)
{
    if (needsLine(settings)) {
        m_line = std::make_unique<DialUpLine>(std::make_unique<TRas>(), clock,
                                              [&log](const std::string& line, DialUpLine::LineKind) {
                                                  if (!line.empty())
                                                      log.scanLog("Dial-up: " + line);
                                              });
        m_line->setSettings(DialUpLine::settingsOf(settings.net));
        // Unattended: a line someone else brought up is not ours to end.
        m_line->setHangUpOnlyOurs(true);
        m_keeper = std::make_unique<DialUpLineKeeper>(*m_line);
    }
    AlarmRunnerSetup runners{files, settings};
    runners.line = m_line.get();
    m_dispatcher = startAlarmDispatcher(
        engine, settings, clock, log, [runners](AlarmKind kind) { return makeAlarmRunner(kind, runners); },
        m_line.get());
}

RunAlarms::~RunAlarms() { stop(); }

AlarmControl& RunAlarms::control() { return *m_dispatcher; }

void RunAlarms::stop()
{
    if (std::exchange(m_ended, true))
        return;
    // The dispatcher first: its stop ends a dial an action waits for; the
    // keeper then hangs up what we brought up.
    m_dispatcher->stop();
    if (m_keeper)
        m_keeper->stop();
}

void RunAlarms::finish(const StopEvent& stopEvent)
{
    if (m_ended)
        return;
    m_dispatcher->finish(stopEvent);
    stop();
}

void AlarmRelay::attach(AlarmControl* current)
{
    std::lock_guard lock(m_mutex);
    m_current = current;
}

bool AlarmRelay::alarmSounding() const
{
    std::lock_guard lock(m_mutex);
    return m_current && m_current->alarmSounding();
}

void AlarmRelay::stopAlarm()
{
    std::lock_guard lock(m_mutex);
    if (m_current)
        m_current->stopAlarm();
}

} // namespace orv::scan
