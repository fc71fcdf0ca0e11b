#include "ActivityLog.h"

#include "core/settings/ProfileFile.h"

#include <algorithm>
#include <filesystem>

namespace orv {

namespace {

constexpr std::size_t kSeparatorLength = 50;

} // namespace

std::vector<std::string> splitLogLines(std::string_view bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.emplace_back(bytes.substr(start, i - start));
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < bytes.size())
        lines.emplace_back(bytes.substr(start));
    return lines;
}

std::string joinLogLines(const std::vector<std::string>& lines)
{
    std::size_t total = 0;
    for (const auto& l : lines)
        total += l.size() + 2;
    std::string out;
    out.reserve(total);
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

void applyLogSizeRule(std::vector<std::string>& lines, const LogSizeLimits& limits, std::uintmax_t size,
                      const std::function<std::uintmax_t(const std::vector<std::string>&)>& rewrite)
{
    // A log of a few very long lines stays as it is: the line threshold
    // bounds the loop, not the size.
    while (size > limits.sizeLimit && lines.size() > limits.lineThreshold) {
        const std::size_t n = std::min(limits.linesPerStep, lines.size());
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(n));
        size = rewrite(lines);
    }
}

ActivityLog::ActivityLog(std::string path, const ActivityLogFormat& format)
    : m_path(std::move(path)),
      m_format(format),
      m_clock(&systemClock()),
      m_months(userMonthNames())
{
}

ActivityLog::~ActivityLog() { stopSaving(); }

void ActivityLog::stopSaving()
{
    {
        std::lock_guard guard(m_mutex);
        m_stopSaver = true;
    }
    m_saveWanted.notify_one();
    if (m_saver.joinable())
        m_saver.join();
}

void ActivityLog::saveBehind()
{
    std::unique_lock lk(m_mutex);
    for (;;) {
        m_saveWanted.wait(lk, [this] { return m_unsaved || m_stopSaver; });
        if (!m_unsaved)
            return;
        m_unsaved = false;
        if (!m_present)
            continue;
        const std::string bytes = joinLogLines(m_lines);
        lk.unlock();
        bool saved = true;
        std::uintmax_t size = 0;
        try {
            const auto fileGuard = fileLock();
            writeFileAtomically(m_path, bytes);
            size = sizeOnDisk();
        } catch (...) {
            saved = false;
        }
        lk.lock();
        if (!saved) {
            drop();
            continue;
        }
        // The size rule, one step per save: the next round saves the rest.
        const LogSizeLimits& limits = m_format.limits;
        if (size > limits.sizeLimit && m_lines.size() > limits.lineThreshold) {
            const std::size_t n = std::min(limits.linesPerStep, m_lines.size());
            m_lines.erase(m_lines.begin(), m_lines.begin() + static_cast<std::ptrdiff_t>(n));
            m_unsaved = true;
        }
    }
}

std::unique_lock<WorkerLock> ActivityLog::fileLock() const
{
    if (m_lock && m_format.fileUnderLock)
        return std::unique_lock<WorkerLock>(*m_lock);
    return {};
}

std::string ActivityLog::dateLine() const { return "Date: " + dateText(); }

std::string ActivityLog::dateText() const
{
    return formatLogDate(m_clock->local(), m_months);
}

void ActivityLog::save()
{
    writeFileAtomically(m_path, joinLogLines(m_lines));
}

std::uintmax_t ActivityLog::sizeOnDisk() const
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(m_path, ec);
    return ec ? 0 : size;
}

void ActivityLog::trim()
{
    applyLogSizeRule(m_lines, m_format.limits, sizeOnDisk(), [this](const std::vector<std::string>&) {
        save();
        return sizeOnDisk();
    });
}

void ActivityLog::drop()
{
    m_present = false;
    m_lines.clear();
    m_lines.shrink_to_fit();
}

void ActivityLog::keep(const std::string& line)
{
    if (m_observer)
        m_observer(line);
    m_lastLine = line;
    if (m_enabled && m_present)
        m_lines.push_back(line);
}

void ActivityLog::append(const std::string& line)
{
    try {
        keep(line);
        if (!m_enabled || !m_present)
            return;
        if (m_writeBehind) {
            m_unsaved = true;
            if (!m_saver.joinable())
                m_saver = std::thread([this] { saveBehind(); });
            m_saveWanted.notify_one();
            return;
        }
        save();
        trim();
    } catch (...) {
        drop();
    }
}

void ActivityLog::open()
{
    const auto fileGuard = fileLock();
    std::lock_guard guard(m_mutex);
    if (!m_present)
        return;
    m_opened = true;
    std::error_code ec;
    if (std::filesystem::exists(m_path, ec)) {
        // An oversized log shrinks at the start of every run, logging or not.
        try {
            auto bytes = readWholeFile(m_path);
            if (!bytes) {
                // Unreadable: rewriting it from nothing would lose it.
                drop();
            } else {
                m_lines = splitLogLines(*bytes);
                trim();
                m_lines.emplace_back();
            }
        } catch (...) {
            drop();
        }
    } else {
        append(m_format.title);
        append("");
    }
    if (m_format.separator)
        append(std::string(kSeparatorLength, '-'));
    append(dateLine());
    append("");
}

void ActivityLog::writeLine(const std::string& line)
{
    const auto fileGuard = fileLock();
    std::lock_guard guard(m_mutex);
    append(line);
}

void ActivityLog::writeLines(const std::vector<std::string>& lines)
{
    if (lines.empty())
        return;
    const auto fileGuard = fileLock();
    std::lock_guard guard(m_mutex);
    try {
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            keep(lines[i]);
    } catch (...) {
        drop();
    }
    append(lines.back());
}

void ActivityLog::close()
{
    {
        const auto fileGuard = fileLock();
        std::lock_guard guard(m_mutex);
        // A worker that never ran has no block to end: its empty LogLines
        // would replace the whole file with the two closing lines.
        if (m_opened) {
            append(m_format.closing);
            append(dateLine());
        }
    }
    stopSaving();
    std::lock_guard guard(m_mutex);
    drop();
    m_observer = nullptr;
}

bool ActivityLog::present() const
{
    std::lock_guard guard(m_mutex);
    return m_present;
}

std::vector<std::string> ActivityLog::lines() const
{
    std::lock_guard guard(m_mutex);
    return m_lines;
}

std::string ActivityLog::lastLine() const
{
    std::lock_guard guard(m_mutex);
    return m_lastLine;
}

} // namespace orv
