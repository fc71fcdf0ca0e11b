/*
 * Tests the per-worker activity log, which writes CR LF lines to one file per worker kind. On
 * open, a first run writes a title, an empty line, a date line and another empty line. A later run
 * instead appends an empty line, the kind's optional 50-dash separator, the date line and an empty
 * line. Close adds a closing line and a date. A fixed clock and English month names make every
 * date line predictable. The tests also cover the disabled mode, write failures, the write-behind
 * thread, the size rule that trims whole steps of the oldest lines, the line split and join
 * helpers, and month names.
 */
#include "core/worker/ActivityLog.h"
#include "core/worker/WorkerKind.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orv {
namespace {

// The steady time is always zero, and local() returns the public time field, so a test can move
// the date between open and close and see the new date in the closing block.
struct FixedClock : Clock {
    std::chrono::milliseconds steady() const override { return {}; }
    LocalDateTime time{2024, 3, 5, 14, 3, 9};
    LocalDateTime local() const override { return time; }
};

// Each line gets CR LF after it, the last one included, which is the form the log files take on
// disk.
std::string crlf(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines)
        s += l + "\r\n";
    return s;
}

class ActivityLogTest : public ::testing::Test {
protected:
    // Every log made here writes to the same Orv_TEST.LOG, so a test that needs several runs must
    // remove the file in between. The tests rely on the log seeing changes made to clock.time
    // after this call.
    std::unique_ptr<ActivityLog> makeLog(WorkerKind kind, bool enabled = true)
    {
        auto log = std::make_unique<ActivityLog>(path(), workerKindInfo(kind).log);
        log->setClock(clock);
        log->setMonthNames(englishMonthNames());
        log->setEnabled(enabled);
        return log;
    }
    std::string path() const { return dir.file("Orv_TEST.LOG").string(); }
    std::string content() const { return dir.read("Orv_TEST.LOG"); }

    test::TempDir dir;
    FixedClock clock;
};

// No file exists yet, so open takes the first-run path with the title. The closing date is read at
// close time, so it shows 31 December, not the opening date.
TEST_F(ActivityLogTest, FirstRunWritesTitleDateLinesAndClosingBlock)
{
    auto log = makeLog(WorkerKind::Sound);
    log->open();
    log->writeLine("# EXECUTE TEST");
    EXPECT_EQ(content(), crlf({"Logfile \"Sound Alarm\"", "", "Date: 05 March 2024 14:03:09", "", "# EXECUTE TEST"}));
    clock.time = {2024, 12, 31, 23, 59, 58};
    log->close();
    EXPECT_EQ(content(), crlf({"Logfile \"Sound Alarm\"", "", "Date: 05 March 2024 14:03:09", "", "# EXECUTE TEST",
                               "End of Thread \"Sound Alarm\"", "Date: 31 December 2024 23:59:58"}));
    EXPECT_FALSE(log->present());
}

// The old text, which has mixed line ends, comes back with CR LF on every line. The FTP kind adds
// the 50-dash separator and writes "thread" in lower case in its closing line.
TEST_F(ActivityLogTest, LaterRunAppendsAfterAnEmptyLineAndFtpAddsItsSeparator)
{
    dir.write("Orv_TEST.LOG", "old one\r\nold two\n");
    auto log = makeLog(WorkerKind::Ftp);
    log->open();
    log->writeLine("# Ready");
    log->close();
    EXPECT_EQ(content(), crlf({"old one", "old two", "", std::string(50, '-'), "Date: 05 March 2024 14:03:09", "",
                               "# Ready", "End of thread \"FTP\"", "Date: 05 March 2024 14:03:09"}));
}

TEST_F(ActivityLogTest, ClosingLinesOfEveryKind)
{
    const std::pair<WorkerKind, const char*> cases[] = {
        {WorkerKind::Sound, "End of Thread \"Sound Alarm\""}, {WorkerKind::Program, "End of Thread \"Program\""},
        {WorkerKind::Email, "End of Thread \"E-mail\""},      {WorkerKind::Ftp, "End of thread \"FTP\""},
        {WorkerKind::Fax, "End of Thread \"Fax\""},
    };
    // The file is removed on every pass, so each kind takes the first-run path: its title is the
    // first line, and its closing line sits just before the final date line.
    for (const auto& [kind, closing] : cases) {
        std::filesystem::remove(path());
        auto log = makeLog(kind);
        log->open();
        log->close();
        const auto lines = splitLogLines(content());
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], closing);
        EXPECT_EQ(lines.front(), workerKindInfo(kind).log.title);
    }
}

// Seven lines reach the observer: title, empty line, date, empty line, "Processing", closing line
// and date. That is why "Processing" is at index 4.
TEST_F(ActivityLogTest, DisabledLogWritesNothing)
{
    std::vector<std::string> seen;
    auto log = makeLog(WorkerKind::Program, false);
    log->setLineObserver([&](const std::string& l) { seen.push_back(l); });
    log->open();
    log->writeLine("Processing");
    log->close();
    EXPECT_FALSE(dir.exists("Orv_TEST.LOG"));
    // Tools still see the run's lines.
    EXPECT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[4], "Processing");
}

// Close with no open before it must neither add a closing block nor rewrite the existing file.
TEST_F(ActivityLogTest, ClosingWithoutARunLeavesTheFileAlone)
{
    dir.write("Orv_TEST.LOG", "kept\r\n");
    auto log = makeLog(WorkerKind::Sound);
    log->close();
    EXPECT_EQ(content(), "kept\r\n");
}

// This log sets no month names, so only the file's existence is checked. Once one save fails,
// present() stays false and later writes are dropped, even after the directory exists again.
TEST_F(ActivityLogTest, FailedWriteStopsLoggingSilently)
{
    const auto sub = dir.path() / "logs";
    std::filesystem::create_directory(sub);
    ActivityLog log((sub / "Orv_EXE.LOG").string(), workerKindInfo(WorkerKind::Program).log);
    log.setClock(clock);
    log.setEnabled(true);
    log.open();
    ASSERT_TRUE(log.present());
    std::filesystem::remove_all(sub); // the next save cannot create its temporary file
    log.writeLine("lost");
    EXPECT_FALSE(log.present());
    std::filesystem::create_directory(sub);
    log.writeLine("also lost");
    log.close();
    EXPECT_FALSE(std::filesystem::exists(sub / "Orv_EXE.LOG"));
}

// Open cannot load a directory, so the log turns itself off instead of replacing what is at the
// path.
TEST_F(ActivityLogTest, UnreadableLogIsNeitherRewrittenNorLost)
{
    // A directory where the file should be: it exists but cannot be loaded.
    std::filesystem::create_directory(path());
    auto log = makeLog(WorkerKind::Sound);
    log->open();
    log->writeLine("x");
    EXPECT_FALSE(log->present());
    EXPECT_TRUE(std::filesystem::is_directory(path()));
}

// Each old line is 9 + 50 + 2 = 61 bytes, so 2100 of them make 128100 bytes, just under 131072.
// Close must wait for the write-behind thread, because the last line and the closing block are
// checked on disk right after it.
TEST_F(ActivityLogTest, WriteBehindSavesEveryLineAndTheSizeRuleOnItsOwnThread)
{
    // An e-mail log already at its size: the lines written now push it over.
    std::string old;
    for (int i = 0; i < 2100; ++i)
        old += "old line " + std::string(50, 'o') + "\r\n";
    ASSERT_LT(old.size(), 131072u);
    dir.write("Orv_TEST.LOG", old);
    auto log = makeLog(WorkerKind::Email);
    log->setWriteBehind(true);
    log->open();
    for (int i = 0; i < 200; ++i)
        log->writeLine("# Return: 250 line " + std::to_string(i) + std::string(40, 'r'));
    log->close();
    const std::string bytes = content();
    EXPECT_LE(bytes.size(), 131072u);
    EXPECT_NE(bytes.find("# Return: 250 line 199"), std::string::npos);
    EXPECT_NE(bytes.find("End of Thread \"E-mail\"\r\nDate: 05 March 2024 14:03:09\r\n"), std::string::npos);
    const auto lines = splitLogLines(bytes);
    // Whole steps of 64 lines went from the front.
    EXPECT_EQ((2100 + 1 + 2 + 200 + 2 - lines.size()) % 64, 0u) << lines.size();
    EXPECT_EQ(lines.front().rfind("old line", 0), 0u);
}

// One size-rule scenario: the number of lines and the total bytes of the existing file, whether
// logging is on, and how many of the oldest lines open should drop.
struct TrimCase {
    const char* name;
    WorkerKind kind;
    std::size_t lines;
    std::size_t bytes; // total file size
    bool enabled;
    std::size_t expectLinesRemoved; // 0: unchanged
};

class ActivityLogTrimTest : public ActivityLogTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(ActivityLogTrimTest, OpeningAppliesTheSizeRule)
{
    const TrimCase& c = GetParam();
    // Lines of equal length adding up to the wanted size with CR LF.
    const std::size_t each = c.bytes / c.lines - 2;
    std::vector<std::string> lines;
    std::string bytes;
    for (std::size_t i = 0; i < c.lines; ++i) {
        std::string l = std::to_string(i) + ":";
        l.resize(each, 'x');
        if (i == c.lines - 1)
            l.resize(each + c.bytes % c.lines, 'x');
        lines.push_back(l);
        bytes += l + "\r\n";
    }
    ASSERT_EQ(bytes.size(), c.bytes);
    dir.write("Orv_TEST.LOG", bytes);

    auto log = makeLog(c.kind, c.enabled);
    log->open();
    // Expected content is the surviving old lines. With logging on, open then appends the run
    // block: an empty line, the separator if the kind has one, the date line, and an empty line.
    // With logging off, open only applies the size rule.
    std::vector<std::string> expected(lines.begin() + static_cast<std::ptrdiff_t>(c.expectLinesRemoved), lines.end());
    const std::size_t kept = expected.size();
    if (c.enabled) {
        expected.emplace_back();
        if (workerKindInfo(c.kind).log.separator)
            expected.push_back(std::string(50, '-'));
        expected.push_back("Date: 05 March 2024 14:03:09");
        expected.emplace_back();
    }
    EXPECT_EQ(splitLogLines(content()), expected);
    // Only the kept old lines are measured against the limit, because the run block added by open
    // may push the file past it.
    if (c.expectLinesRemoved) {
        std::vector<std::string> keptLines(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(kept));
        EXPECT_LE(joinLogLines(keptLines).size(), workerKindInfo(c.kind).log.limits.sizeLimit);
    }
}

// Sound: 300 lines of 133 bytes lose 51 (6783 bytes) per step, and need two
// steps to get from 40000 to 26434. E-mail: 3000 lines of 43 bytes lose 64
// once (131073 -> 128321); at 2048 lines the threshold keeps them all (with
// logging on, the run's own lines would then go past the threshold).
INSTANTIATE_TEST_SUITE_P(
    Limits, ActivityLogTrimTest,
    ::testing::Values(TrimCase{"SoundAboveLimit", WorkerKind::Sound, 300, 40000, true, 102},
                      TrimCase{"SoundAboveLimitLoggingOff", WorkerKind::Sound, 300, 40000, false, 102},
                      TrimCase{"SoundFewLongLines", WorkerKind::Sound, 50, 40000, true, 0},
                      TrimCase{"SoundWithinLimit", WorkerKind::Sound, 300, 32000, true, 0},
                      TrimCase{"EmailAboveLimit", WorkerKind::Email, 3000, 131073, true, 64},
                      TrimCase{"EmailAtThreshold", WorkerKind::Email, 2048, 131073, false, 0},
                      TrimCase{"FtpAboveLimit", WorkerKind::Ftp, 100, 40000, true, 51}),
    [](const auto& info) { return std::string(info.param.name); });

// Sound lines of 120 characters plus CR LF are 122 bytes each, so 330 of them write 40260 bytes in
// one run. The file must pass the size rule after every single write, not only on open.
TEST_F(ActivityLogTest, EveryLineKeepsTheFileWithinItsLimit)
{
    const LogSizeLimits& limits = workerKindInfo(WorkerKind::Sound).log.limits;
    auto log = makeLog(WorkerKind::Sound);
    log->open();
    int trims = 0;
    // 330 lines of 122 bytes: 40260 bytes written in one run.
    for (int i = 0; i < 330; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        line.resize(120, 'x');
        const std::vector<std::string> before = splitLogLines(content());
        log->writeLine(line);
        const std::string now = content();
        const std::vector<std::string> lines = splitLogLines(now);
        // Either condition is enough: a file over its byte limit is left alone while its line
        // count is at or below the threshold.
        ASSERT_TRUE(now.size() <= limits.sizeLimit || lines.size() <= limits.lineThreshold)
            << "after line " << i << ": " << now.size() << " bytes in " << lines.size() << " lines";
        // A write that does not grow the line count must have trimmed. Exactly linesPerStep of the
        // oldest lines are gone, and the new line is last.
        if (lines.size() <= before.size()) {
            // The line that went past the limit: the oldest step of lines went.
            ++trims;
            std::vector<std::string> expected(before.begin() + static_cast<std::ptrdiff_t>(limits.linesPerStep),
                                              before.end());
            expected.push_back(line);
            EXPECT_EQ(lines, expected) << "after line " << i;
        }
        // The in-memory lines and the file on disk must agree after every write.
        ASSERT_EQ(lines, log->lines());
    }
    EXPECT_GE(trims, 2);
}

TEST(ActivityLogSizeRule, StopsAtTheLineThreshold)
{
    std::vector<std::string> lines(60, std::string(1000, 'x'));
    int rewrites = 0;
    // The callback stands in for rewriting the file: it returns the new byte size, at 1002 bytes
    // per line, and is called once per trimming step.
    applyLogSizeRule(lines, kDialUpLogLimits, 60 * 1002, [&](const std::vector<std::string>& l) {
        ++rewrites;
        return l.size() * 1002;
    });
    // 60 > 55: one step of 51 leaves 9 lines, still above the limit but
    // below the threshold.
    EXPECT_EQ(lines.size(), 9u);
    EXPECT_EQ(rewrites, 1);
}

// LF, CR LF and a lone CR all end a line. A final line end makes no extra empty line, but an empty
// line written before it is kept. Join puts CR LF after every line.
TEST(ActivityLogLines, SplitsEveryLineEnd)
{
    EXPECT_EQ(splitLogLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(splitLogLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
    EXPECT_TRUE(splitLogLines("").empty());
    EXPECT_EQ(joinLogLines({"a", ""}), "a\r\n\r\n");
}

// The day and the time fields are zero-padded to two digits, and the hour uses 24-hour time. Month
// m takes entry m - 1 of the table, so february is index 1.
TEST(LogDate, FormatsDayMonthYearAndTime)
{
    EXPECT_EQ(formatLogDate({2003, 1, 2, 3, 4, 5}, englishMonthNames()), "02 January 2003 03:04:05");
    EXPECT_EQ(formatLogDate({2024, 9, 30, 23, 0, 59}, englishMonthNames()), "30 September 2024 23:00:59");
    MonthNames french = englishMonthNames();
    french[1] = "février";
    EXPECT_EQ(formatLogDate({2024, 2, 29, 12, 0, 0}, french), "29 février 2024 12:00:00");
}

// LC_ALL is set for the whole test process and unset afterwards. A locale that does not exist also
// falls back to English names.
TEST(LogDate, UnsetOrCLocaleGivesEnglishNames)
{
    for (const char* value : {"C", "xx_NOWHERE.UTF-8"}) {
        setenv("LC_ALL", value, 1);
        EXPECT_EQ(userMonthNames(), englishMonthNames()) << value;
    }
    unsetenv("LC_ALL");
}

} // namespace
} // namespace orv
