#pragma once

// Where the engine writes its log lines ("Orv_SCAN.LOG" in the program;
// a list in tests; the console too with orvscan).

#include <functional>
#include <memory>
#include <string>

namespace orv {
class ActivityLog;
class Clock;
class SettingsFileSet;
} // namespace orv

namespace orv::scan {

class ScanLogSink {
public:
    virtual ~ScanLogSink() = default;
    virtual void scanLog(const std::string& line) = 0;
};

// The scanner's log file: an activity log bounded like the others, written
// only when "Log" is ticked. open() starts the run's block, close() ends it.
class ScanLogFile : public ScanLogSink {
public:
    ScanLogFile(const SettingsFileSet& files, bool enabled, const Clock& clock);
    ~ScanLogFile() override;
    void open();
    void close();
    void scanLog(const std::string& line) override;
    // Sees every line, written or not (orvscan prints them).
    void setObserver(std::function<void(const std::string&)> observer);

private:
    std::unique_ptr<ActivityLog> m_log;
};

} // namespace orv::scan
