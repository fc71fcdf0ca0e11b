#pragma once

#include "core/platform/MessageBox.h"
#include "core/schedule/LocalMoment.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// The weekly schedule of the scanner: one cell per quarter hour of the week,
// on (scan) or off. The file "Orv_SCHEDULE.DAT" holds the 672 cells as bytes,
// day by day from Sunday 00:00; the scanner reads the same file, so every byte
// is kept as it was read (any non-zero byte counts as on).
class TTimeCells {
public:
    static constexpr int kSlots = 96; // quarter hours of a day
    static constexpr int kDays = 7;   // 1 = Sunday .. 7 = Saturday
    static constexpr std::size_t kFileSize = kSlots * kDays;

    // Texts of the two warnings of the schedule file.
    static constexpr std::string_view kInvalidFileText = "Invalid File \"Scheduler\" !";
    static constexpr std::string_view kWriteErrorText = "Error writing file \"Scheduler\" !";
    // Followed by the path: the file is there but cannot be opened.
    static constexpr std::string_view kUnreadableText = "Cannot open file \"Scheduler\" !\r";

    struct Cell {
        int slot = 0; // 0..95
        int day = 1;  // 1..7
        bool state = true;
    };

    // The next cell whose state differs from the present one. A weekday and a
    // time of day, not a date: it may lie a whole week ahead.
    struct Change {
        int slot = 0;         // time of day = slot * 15 minutes
        int weekdayIndex = 0; // 0 = Sunday .. 6 = Saturday
    };

    enum class LoadResult {
        Read,       // all 672 cells read
        NoFile,     // nothing at the path: the cells are unchanged
        Unreadable, // something is there but cannot be opened as a file: unchanged
        Invalid     // too short or a read error: the cells read so far are kept
    };

    // Every cell on. messages may be null: the warnings are then not shown.
    explicit TTimeCells(const Clock& clock = systemClock(), MessagePresenter* messages = nullptr);

    void Fill(bool value);
    bool cell(int slot, int day) const { return m_cells[index(slot, day)] != 0; }
    std::uint8_t rawCell(int slot, int day) const { return m_cells[index(slot, day)]; }
    void setCell(int slot, int day, bool on) { m_cells[index(slot, day)] = on ? 1 : 0; }
    // The rectangle of slots first..last on days firstDay..lastDay.
    void setCells(int firstSlot, int lastSlot, int firstDay, int lastDay, bool on);
    // The 672 bytes as the file holds them.
    std::string_view fileBytes() const;

    // Reading reports a short or damaged file ("Invalid File ...") and a file
    // that cannot be opened; the cells read before a failure keep their values.
    LoadResult LoadFromFile(const std::string& path);
    // Replaces the file whole (temporary file + rename), so a failed write
    // leaves the old schedule intact. False after reporting "Error writing ...".
    bool SaveToFile(const std::string& path) const;

    LocalMoment now() const { return localMoment(m_clock); }
    int SecondsSinceMidnight() const { return now().secondsSinceMidnight; }
    Cell GetCurrentCell() const { return cellAt(now()); }
    Cell cellAt(const LocalMoment& moment) const;

    // Looks through the week in time order from the quarter hour after the
    // present one, wrapping from Saturday night to Sunday morning; the present
    // cell comes last. Nothing when the whole week is in one state.
    std::optional<Change> FindNextChange() const { return FindNextChange(GetCurrentCell()); }
    std::optional<Change> FindNextChange(const Cell& present) const;

    // Whether the schedule file lets the scanner scan at all: the present
    // quarter hour is on or some later one is. A missing file means yes.
    static bool ScheduleHasPeriod(const std::string& path, const Clock& clock = systemClock(),
                                  MessagePresenter* messages = nullptr);

private:
    static std::size_t index(int slot, int day);
    void warn(const std::string& text) const;

    const Clock& m_clock;
    MessagePresenter* m_messages;
    std::array<std::uint8_t, kFileSize> m_cells{}; // file order: day by day
};

} // namespace orv
