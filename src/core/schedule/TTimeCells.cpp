/*
 * Holds the weekly grid as 672 bytes in file order, loads and saves it, and finds the present cell
 * and the next change of state. The clock passed to the constructor is kept by reference and read
 * by now() and GetCurrentCell, so it must outlive the object; messages only receives warnings.
 * Loading writes straight into the cells, so the all-on state set by the constructor shows through
 * wherever a file is missing or short.
 */
#include "TTimeCells.h"

#include "core/settings/ProfileFile.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

TTimeCells::TTimeCells(const Clock& clock, MessagePresenter* messages)
    : m_clock(clock), m_messages(messages)
{
    Fill(true);
}

// Day-major layout: (day - 1) * 96 + slot, so Monday 08:00 (day 2, slot 32) is byte 128. Anything
// out of range throws std::out_of_range instead of touching memory.
std::size_t TTimeCells::index(int slot, int day)
{
    if (slot < 0 || slot >= kSlots || day < 1 || day > kDays)
        throw std::out_of_range("schedule cell out of range");
    return static_cast<std::size_t>((day - 1) * kSlots + slot);
}

void TTimeCells::warn(const std::string& text) const
{
    if (m_messages)
        m_messages->showMessage(text, BoxIcon::Warning, BoxButtons::Ok);
}

void TTimeCells::Fill(bool value) { m_cells.fill(value ? 1 : 0); }

// Both ranges are inclusive; a first value above the last changes nothing, and an out-of-range
// cell throws after the cells before it were already set.
void TTimeCells::setCells(int firstSlot, int lastSlot, int firstDay, int lastDay, bool on)
{
    for (int day = firstDay; day <= lastDay; ++day)
        for (int slot = firstSlot; slot <= lastSlot; ++slot)
            setCell(slot, day, on);
}

// The view points into this object's cells, so it follows later changes and is valid only while
// the object lives.
std::string_view TTimeCells::fileBytes() const
{
    return {reinterpret_cast<const char*>(m_cells.data()), m_cells.size()};
}

TTimeCells::LoadResult TTimeCells::LoadFromFile(const std::string& path)
{
    // Non-blocking open: a FIFO left at the path must not hang the dialog.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // A missing path is not reported; other open failures warn with the path appended.
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return LoadResult::NoFile;
        warn(std::string(kUnreadableText) + path);
        return LoadResult::Unreadable;
    }
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        warn(std::string(kUnreadableText) + path);
        return LoadResult::Unreadable;
    }

    // Straight into the cells: after a short read the rest keep their values.
    std::size_t done = 0;
    while (done < kFileSize) {
        const ssize_t n = ::read(fd.get(), m_cells.data() + done, kFileSize - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // Bytes after the first 672 are never read, so a longer file still counts as Read.
    if (done < kFileSize) {
        warn(std::string(kInvalidFileText));
        return LoadResult::Invalid;
    }
    return LoadResult::Read;
}

bool TTimeCells::SaveToFile(const std::string& path) const
{
    try {
        writeFileAtomically(path, fileBytes());
        return true;
    } catch (const SettingsWriteError&) {
        warn(std::string(kWriteErrorText));
        return false;
    }
}

TTimeCells::Cell TTimeCells::cellAt(const LocalMoment& moment) const
{
    Cell c;
    c.slot = moment.quarterHour();
    c.day = moment.weekday();
    c.state = cell(c.slot, c.day);
    return c;
}

// Steps through the linear week from the position after present, wrapping modulo 672; the last
// step returns to present itself. Example: Saturday 23:45 is position 6 * 96 + 95 = 671, and step
// 1 lands on position 0, Sunday 00:00, reported as slot 0, weekdayIndex 0.
std::optional<TTimeCells::Change> TTimeCells::FindNextChange(const Cell& present) const
{
    const int week = static_cast<int>(kFileSize);
    const int start = (present.day - 1) * kSlots + present.slot;
    for (int step = 1; step <= week; ++step) {
        const int position = (start + step) % week;
        if ((m_cells[static_cast<std::size_t>(position)] != 0) != present.state)
            return Change{position % kSlots, position / kSlots};
    }
    return std::nullopt;
}

// The load result is ignored: a missing or unopenable file leaves the grid all on, so the answer
// is true. An off present cell with some later on cell also gives true.
bool TTimeCells::ScheduleHasPeriod(const std::string& path, const Clock& clock, MessagePresenter* messages)
{
    TTimeCells grid(clock, messages);
    grid.LoadFromFile(path);
    const Cell present = grid.GetCurrentCell();
    return present.state || grid.FindNextChange(present).has_value();
}

} // namespace orv
