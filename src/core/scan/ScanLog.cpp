#include "ScanLog.h"

#include "core/settings/SettingsFileSet.h"
#include "core/worker/ActivityLog.h"

#include <cstdio>

namespace orv::scan {

namespace {

// A scanner runs for days: its log keeps more than a trial's before the
// oldest lines go, with the same rule.
const ActivityLogFormat kScanLogFormat{"Logfile \"Scanner\"", "End of \"Scanner\"", {131072, 2048, 64}, true, false};

} // namespace

ScanLogFile::ScanLogFile(const SettingsFileSet& files, bool enabled, const Clock& clock)
    : m_log(std::make_unique<ActivityLog>(files.scanLog(), kScanLogFormat))
{
    m_log->setEnabled(enabled);
    m_log->setClock(clock);
}

ScanLogFile::~ScanLogFile() = default;

void ScanLogFile::open() { m_log->open(); }

void ScanLogFile::close() { m_log->close(); }

void ScanLogFile::setObserver(std::function<void(const std::string&)> observer)
{
    m_log->setLineObserver(std::move(observer));
}

void ScanLogFile::scanLog(const std::string& line)
{
    // Lines of a long run carry their time; the run's block gives the date.
    const std::string date = m_log->dateText();
    const auto space = date.rfind(' ');
    m_log->writeLine((space == std::string::npos ? date : date.substr(space + 1)) + " " + line);
}

} // namespace orv::scan
