/*
 * Exercises TTimeCells, a week of 7 × 96 quarter-hour cells saved as a 672-byte file written day
 * by day from Sunday. Every test runs against a clock fixed by m_now and a RecordingPresenter that
 * captures each warning the grid shows. The tests cover the byte layout, short, long, missing and
 * non-regular files, failed saves, the lookup of the present cell and the search for the next cell
 * whose state differs. Tests move time by assigning m_now and then query the same grid again.
 */
#include "core/schedule/TTimeCells.h"

#include "RecordingPresenter.h"
#include "ManualClock.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace orv {
namespace {

using test::RecordingPresenter;
using test::TempDir;

// Day numbers start at 1 for Sunday, the order of the days in the file.
constexpr int Sunday = 1, Monday = 2, Tuesday = 3, Wednesday = 4, Friday = 6, Saturday = 7;

std::string bytesOf(std::size_t size, char value) { return std::string(size, value); }

// A grid at a fixed moment, its schedule file in a fresh folder.
class TimeCellsTest : public ::testing::Test {
protected:
    const Clock& clock() const { return m_clock; }
    std::string path() const { return m_dir.file("Orv_SCHEDULE.DAT").string(); }

    // Wednesday 12:00 is slot 48 of day 4; tests reassign this value to move the clock.
    LocalMoment m_now = LocalMoment::at(Wednesday, 12, 0);
    test::MomentClock m_clock{m_now};
    TempDir m_dir;
    RecordingPresenter m_messages;
    // Declared after the clock and the presenter, so both are constructed before the grid that is
    // handed them.
    TTimeCells m_cells{clock(), &m_messages};
};

TEST_F(TimeCellsTest, NewGridIsAllOnAndFillSetsEveryCell)
{
    // A new grid has every cell on, stored as byte 1.
    EXPECT_EQ(m_cells.fileBytes(), bytesOf(672, 1));
    m_cells.Fill(false);
    EXPECT_EQ(m_cells.fileBytes(), bytesOf(672, 0));
}

TEST_F(TimeCellsTest, FileIsWrittenDayByDayAndReadsBack)
{
    m_cells.Fill(false);
    m_cells.setCell(0, Sunday, true);     // byte 0
    // A cell's byte is (day - 1) × 96 + slot: Monday slot 5 is 96 + 5 = 101.
    m_cells.setCell(5, Monday, true);     // byte 96 + 5
    m_cells.setCell(95, Saturday, true);  // byte 671
    // Both ranges are inclusive, as the expected bytes below show: slots 32 to 35 on Monday to
    // Friday.
    m_cells.setCells(32, 35, Monday, Friday, true);
    ASSERT_TRUE(m_cells.SaveToFile(path()));

    const std::string bytes = m_dir.read("Orv_SCHEDULE.DAT");
    ASSERT_EQ(bytes.size(), 672u);
    std::string expected = bytesOf(672, 0);
    expected[0] = expected[101] = expected[671] = 1;
    for (int day = Monday; day <= Friday; ++day)
        for (int slot = 32; slot <= 35; ++slot)
            expected[static_cast<std::size_t>((day - 1) * 96 + slot)] = 1;
    EXPECT_EQ(bytes, expected);

    TTimeCells reread(clock(), &m_messages);
    EXPECT_EQ(reread.LoadFromFile(path()), TTimeCells::LoadResult::Read);
    EXPECT_EQ(reread.fileBytes(), expected);
    // A successful save and load show no message.
    EXPECT_TRUE(m_messages.texts.empty());
}

TEST_F(TimeCellsTest, BytesAreKeptAsReadAndNonZeroCountsAsOn)
{
    std::string bytes = bytesOf(672, 0);
    bytes[10] = 2;
    // Any non-zero byte reads as on, but the raw byte is kept and written back unchanged.
    bytes[11] = '\xFF';
    m_dir.write("Orv_SCHEDULE.DAT", bytes);
    ASSERT_EQ(m_cells.LoadFromFile(path()), TTimeCells::LoadResult::Read);
    EXPECT_TRUE(m_cells.cell(10, Sunday));
    EXPECT_EQ(m_cells.rawCell(11, Sunday), 0xFF);

    ASSERT_TRUE(m_cells.SaveToFile(path()));
    EXPECT_EQ(m_dir.read("Orv_SCHEDULE.DAT"), bytes);
}

// What a file at the schedule path leaves in a grid whose cells were all on.
struct LoadCase {
    const char* name;
    std::size_t size; // of a file of zero bytes; npos: no file
    TTimeCells::LoadResult result;
    std::size_t cellsRead; // the first cells in file order now off
    bool warned;
};

class LoadFileTest : public TimeCellsTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadFileTest, ReadsWhatThereIsAndWarnsWhenShort)
{
    const LoadCase& c = GetParam();
    // Only the npos case leaves the path without a file.
    if (c.size != std::string::npos)
        m_dir.write("Orv_SCHEDULE.DAT", bytesOf(c.size, 0));

    EXPECT_EQ(m_cells.LoadFromFile(path()), c.result);

    // Cells read from the file become off (byte 0); the cells past what was read keep the grid's
    // initial on.
    const std::string expected = bytesOf(c.cellsRead, 0) + bytesOf(672 - c.cellsRead, 1);
    EXPECT_EQ(m_cells.fileBytes(), expected);
    if (c.warned) {
        ASSERT_EQ(m_messages.texts.size(), 1u);
        EXPECT_EQ(m_messages.texts[0], "Invalid File \"Scheduler\" !");
        EXPECT_EQ(m_messages.icons[0], BoxIcon::Warning);
        EXPECT_EQ(m_messages.buttons[0], BoxButtons::Ok);
    } else {
        EXPECT_TRUE(m_messages.texts.empty());
    }
}

// Each case is named after its name field. LongerIsCut: bytes past 672 are ignored and give no
// warning.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadFileTest,
    ::testing::Values(
        LoadCase{"NoFile", std::string::npos, TTimeCells::LoadResult::NoFile, 0, false},
        LoadCase{"Complete", 672, TTimeCells::LoadResult::Read, 672, false},
        // Sunday to Friday and Saturday 00:00-06:00 read; later Saturday cells stay on.
        LoadCase{"Short600", 600, TTimeCells::LoadResult::Invalid, 600, true},
        LoadCase{"Empty", 0, TTimeCells::LoadResult::Invalid, 0, true},
        LoadCase{"LongerIsCut", 1000, TTimeCells::LoadResult::Read, 672, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TimeCellsTest, SomethingThatIsNoFileIsReportedAndLeavesTheCells)
{
    // Messages are cleared per case so each obstacle must raise exactly one.
    const auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        m_messages.texts.clear();
        EXPECT_EQ(m_cells.LoadFromFile(path()), TTimeCells::LoadResult::Unreadable);
        EXPECT_EQ(m_cells.fileBytes(), bytesOf(672, 1));
        ASSERT_EQ(m_messages.texts.size(), 1u);
        // The message carries a carriage return and then the path.
        EXPECT_EQ(m_messages.texts[0], "Cannot open file \"Scheduler\" !\r" + path());
    };

    std::filesystem::create_directory(path());
    check("a folder");
    std::filesystem::remove(path());

    // A FIFO would block a plain open until a writer came.
    ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
    check("a FIFO");
    std::filesystem::remove(path());

    std::filesystem::create_symlink(path(), path()); // ELOOP, even for root
    check("a symbolic link loop");
}

TEST_F(TimeCellsTest, FailedSaveWarnsAndLeavesNoFile)
{
    // A file in a folder that does not exist cannot be saved and gives the write warning.
    const std::string missingFolder = m_dir.file("gone/Orv_SCHEDULE.DAT").string();
    EXPECT_FALSE(m_cells.SaveToFile(missingFolder));
    ASSERT_EQ(m_messages.texts.size(), 1u);
    EXPECT_EQ(m_messages.texts[0], "Error writing file \"Scheduler\" !");

    // A folder in the way: the rename fails and the folder is left alone.
    std::filesystem::create_directories(m_dir.file("busy/inside"));
    EXPECT_FALSE(m_cells.SaveToFile(m_dir.file("busy").string()));
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.file("busy/inside")));
    // Only the "busy" folder remains, so the save's temporary file was removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}), 1)
        << "no temporary file left behind";
}

TEST_F(TimeCellsTest, SaveReplacesTheWholeFile)
{
    // The 900-byte file becomes exactly 672 bytes: the save replaces it rather than writing over
    // its start.
    m_dir.write("Orv_SCHEDULE.DAT", bytesOf(900, 7));
    m_cells.Fill(false);
    ASSERT_TRUE(m_cells.SaveToFile(path()));
    EXPECT_EQ(m_dir.read("Orv_SCHEDULE.DAT"), bytesOf(672, 0));
}

struct PresentCase {
    LocalMoment moment;
    int slot;
    int day;
};

TEST_F(TimeCellsTest, PresentCellIsTheQuarterHourOfToday)
{
    // The slot is seconds since midnight divided by 900: 10:14:59 is 36899 s, slot 40; 10:15:00 is
    // 36900 s, slot 41; 23:59:59 is 86399 s, slot 95. A leap second at 86400 s would give 96 and
    // is held at 95.
    const PresentCase cases[] = {
        {LocalMoment::at(Sunday, 0, 0, 0), 0, Sunday},
        {LocalMoment::at(Saturday, 23, 59, 59), 95, Saturday},
        {LocalMoment::at(Monday, 10, 14, 59), 40, Monday},
        {LocalMoment::at(Monday, 10, 15, 0), 41, Monday},
        {{Friday, 86400}, 95, Friday}, // a leap second
    };
    m_cells.Fill(false);
    m_cells.setCell(41, Monday, true);
    for (const auto& c : cases) {
        m_now = c.moment;
        const auto cell = m_cells.GetCurrentCell();
        EXPECT_EQ(cell.slot, c.slot) << c.moment.secondsSinceMidnight;
        EXPECT_EQ(cell.day, c.day);
        // Only Monday slot 41 is on, so only that case reads as on.
        EXPECT_EQ(cell.state, c.slot == 41 && c.day == Monday);
    }
    m_now = LocalMoment::at(Wednesday, 1, 2, 3);
    // 1 h 2 min 3 s is 3600 + 120 + 3 = 3723 s.
    EXPECT_EQ(m_cells.SecondsSinceMidnight(), 3723);
}

// A grid in one state except a few cells, and where the next change lies.
struct ChangeCase {
    const char* name;
    LocalMoment now;
    bool background;
    std::vector<std::pair<int, int>> others; // (slot, day) in the other state
    std::optional<TTimeCells::Change> expected;
};

class NextChangeTest : public TimeCellsTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(NextChangeTest, FirstDifferingCellAfterThePresentOne)
{
    const ChangeCase& c = GetParam();
    m_now = c.now;
    // Every cell takes the background state and the listed cells the other one.
    m_cells.Fill(c.background);
    for (auto [slot, day] : c.others)
        m_cells.setCell(slot, day, !c.background);

    // Without an argument the search starts from the present cell of the clock.
    const auto change = m_cells.FindNextChange();
    ASSERT_EQ(change.has_value(), c.expected.has_value());
    if (change) {
        EXPECT_EQ(change->slot, c.expected->slot);
        EXPECT_EQ(change->weekdayIndex, c.expected->weekdayIndex);
    }
}

// Change weekdayIndex counts from 0. Saturday 23:50 is slot 95 of the last day, so the search
// wraps to Sunday slot 0. At Monday 10:00 the only on cell, Monday 08:00, is found by going round
// the whole week. At Wednesday 12:00 (slot 48) a present cell unlike all others makes slot 49 the
// change. A grid in one state has no change.
INSTANTIATE_TEST_SUITE_P(
    Week, NextChangeTest,
    ::testing::Values(
        ChangeCase{"SaturdayNightToSundayMorning", LocalMoment::at(Saturday, 23, 50), true, {{0, Sunday}},
                   TTimeCells::Change{0, 0}},
        ChangeCase{"WrapsToEarlierToday", LocalMoment::at(Monday, 10, 0), false, {{32, Monday}},
                   TTimeCells::Change{32, 1}},
        ChangeCase{"LaterTodayBeforeTomorrow", LocalMoment::at(Monday, 7, 59, 59), false,
                   {{40, Tuesday}, {32, Monday}}, TTimeCells::Change{32, 1}},
        ChangeCase{"NextQuarterHour", LocalMoment::at(Wednesday, 12, 0), true, {{49, Wednesday}},
                   TTimeCells::Change{49, 3}},
        ChangeCase{"OnlyThePresentCellDiffers", LocalMoment::at(Wednesday, 12, 0), true, {{48, Wednesday}},
                   TTimeCells::Change{49, 3}},
        ChangeCase{"AllOn", LocalMoment::at(Friday, 18, 30), true, {}, std::nullopt},
        ChangeCase{"AllOff", LocalMoment::at(Sunday, 0, 0), false, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TimeCellsTest, NonZeroBytesAreOneStateForTheSearch)
{
    std::string bytes = bytesOf(672, 1);
    // Byte 2 among 1s is still on, so the week holds one state and no change exists.
    bytes[(Wednesday - 1) * 96 + 60] = 2;
    m_dir.write("Orv_SCHEDULE.DAT", bytes);
    ASSERT_EQ(m_cells.LoadFromFile(path()), TTimeCells::LoadResult::Read);
    EXPECT_FALSE(m_cells.FindNextChange().has_value());
}

TEST_F(TimeCellsTest, ScheduleHasPeriod)
{
    // ScheduleHasPeriod answers from the file at the path, with no grid kept.
    const auto has = [&] { return TTimeCells::ScheduleHasPeriod(path(), clock(), &m_messages); };
    // It is true when any cell in the week is on, even one earlier in the week than now or the
    // present one.
    EXPECT_TRUE(has()) << "no file: the whole week is scan time";

    m_dir.write("Orv_SCHEDULE.DAT", bytesOf(672, 0));
    EXPECT_FALSE(has());

    std::string bytes = bytesOf(672, 0);
    bytes[(Monday - 1) * 96 + 32] = 1; // earlier in the week than now (Wednesday noon)
    m_dir.write("Orv_SCHEDULE.DAT", bytes);
    EXPECT_TRUE(has());

    bytes = bytesOf(672, 0);
    bytes[(Wednesday - 1) * 96 + 48] = 1; // only the present quarter hour
    m_dir.write("Orv_SCHEDULE.DAT", bytes);
    EXPECT_TRUE(has());
    // None of these files, including the missing one, raised a message.
    EXPECT_TRUE(m_messages.texts.empty());
}

} // namespace
} // namespace orv
