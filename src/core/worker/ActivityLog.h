#pragma once

#include "LogDate.h"
#include "WorkerKind.h"
#include "WorkerLock.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orv {

// The text file in which a worker records one run after another. The whole
// file is kept in memory (LogLines) and rewritten after every line through a
// temporary file and a rename, so the file on disk is always complete. After
// a failed load or save the lines are dropped and the rest of the run writes
// nothing, silently: a log must never stop an alarm action.
class ActivityLog {
public:
    using LineObserver = std::function<void(const std::string& line)>;

    ActivityLog(std::string path, const ActivityLogFormat& format);
    ~ActivityLog();
    ActivityLog(const ActivityLog&) = delete;
    ActivityLog& operator=(const ActivityLog&) = delete;

    const std::string& path() const { return m_path; }
    const ActivityLogFormat& format() const { return m_format; }

    // LogEnabled: when false no line reaches the file (the size rule still
    // applies when the log is opened).
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool enabled() const { return m_enabled; }
    void setLock(WorkerLock* lock) { m_lock = lock; }
    void setClock(const Clock& clock) { m_clock = &clock; }
    void setMonthNames(MonthNames names) { m_months = std::move(names); }
    const MonthNames& monthNames() const { return m_months; }
    // Sees every line a run produces, written or not (command-line tools
    // print them). Called on the writing thread, in order.
    void setLineObserver(LineObserver observer) { m_observer = std::move(observer); }
    // Lines are saved by a thread of the log's own, so a writer in the middle
    // of a network conversation never waits for the disk. Each save still
    // writes the whole file at once (so it is always complete), taking every
    // line written so far; close() saves the last ones before it returns.
    // Set before open().
    void setWriteBehind(bool on) { m_writeBehind = on; }

    // Starts a run's block: the old lines (after the size rule) or the title
    // of a new file, an empty line, the separator when the format has one,
    // "Date: " with the time now and an empty line.
    void open();
    // Appends one line and saves the file.
    void writeLine(const std::string& line);
    // Appends several lines and saves the file once.
    void writeLines(const std::vector<std::string>& lines);
    // "Date: " + the time now.
    std::string dateLine() const;
    // The time now as the date line writes it (month names of the log).
    std::string dateText() const;
    // Ends the run: the closing line and the end date, then the lines are
    // dropped. Later lines are ignored. Without open() nothing is written.
    void close();

    // Whether LogLines is still held (false after a failed load or save).
    bool present() const;
    std::vector<std::string> lines() const;
    // LogLine: the last line handed to writeLine.
    std::string lastLine() const;

private:
    void save();       // throws on a refused write
    std::uintmax_t sizeOnDisk() const;
    void trim();       // throws on a refused write
    void drop();
    std::unique_lock<WorkerLock> fileLock() const;
    void append(const std::string& line);
    void keep(const std::string& line); // no save
    void saveBehind();  // the saving thread
    void stopSaving();  // lets it save what is left, then ends it

    std::string m_path;
    ActivityLogFormat m_format;
    bool m_enabled = false;
    WorkerLock* m_lock = nullptr;
    const Clock* m_clock;
    MonthNames m_months;
    LineObserver m_observer;

    mutable std::mutex m_mutex; // guards the members below
    std::vector<std::string> m_lines;
    bool m_present = true;
    bool m_opened = false;
    std::string m_lastLine;

    bool m_writeBehind = false;
    bool m_unsaved = false; // lines the saving thread has not written yet
    bool m_stopSaver = false;
    std::condition_variable m_saveWanted;
    std::thread m_saver;
};

// The lines of a log file: CR LF, LF or a lone CR end a line; a last line
// without an end counts, a final line end adds no empty line.
std::vector<std::string> splitLogLines(std::string_view bytes);
// Each line followed by CR LF.
std::string joinLogLines(const std::vector<std::string>& lines);

// The size rule on its own (the dial-up log uses it too): while size is above
// the limit and more than the threshold of lines remain, the step's number of
// oldest lines go and rewrite() saves the rest, returning the new size.
void applyLogSizeRule(std::vector<std::string>& lines, const LogSizeLimits& limits, std::uintmax_t size,
                      const std::function<std::uintmax_t(const std::vector<std::string>&)>& rewrite);

} // namespace orv
