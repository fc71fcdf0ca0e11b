// orvctl schedule, run as the administrator runs it.
#include "core/schedule/ScheduleText.h"
#include "core/schedule/TTimeCells.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace orv {
namespace {

using test::TempDir;

// Result of one orvctl run: status stays -1 when popen fails or the child does not exit normally;
// lines is standard output split at each newline, and err is the whole of standard error.
struct ToolRun {
    int status = -1;
    std::vector<std::string> lines;
    std::string err;
};

// The programs' folder; the tests are built into it too.
std::string binDir()
{
    // A non-empty ORV_BIN_DIR wins; otherwise the folder holding the running test binary, found
    // through the Linux /proc/self/exe link.
    if (const char* bin = std::getenv("ORV_BIN_DIR"); bin && *bin)
        return bin;
    return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

class ScheduleCommandTest : public ::testing::Test {
protected:
    ToolRun orvctl(const std::string& args)
    {
        const std::string errFile = m_scratch.file("stderr").string();
        // The program path and the stderr file are put in single quotes so the shell keeps spaces
        // in them, but args goes in as written, so callers quote their own arguments. Standard
        // error is redirected to a scratch file because popen only reads standard output.
        const std::string command = "'" + binDir() + "/orvctl' " + args + " 2>'" + errFile + "'";
        ToolRun run;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return run;
        std::string out;
        char buffer[4096];
        // Reads until fread returns 0, which is end of output or a read error.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        // pclose waits for the child and returns its wait status; only a normal exit gives a real
        // code, so a signal leaves status at -1.
        const int status = ::pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            run.lines.push_back(line);
        run.err = m_scratch.read("stderr");
        return run;
    }
    // The grid folder is quoted so it reaches orvctl as one argument.
    ToolRun schedule() { return orvctl("schedule '" + m_dir.dir() + "'"); }

    // The two lines about the present moment as the tool should print them
    // for the file at the moment of the call.
    std::vector<std::string> presentLines() const
    {
        // Builds the expectation with the same grid and text helpers the tool uses, so only the
        // tool's wiring is under test, not the wording.
        TTimeCells cells;
        cells.LoadFromFile(path());
        const auto present = cells.GetCurrentCell();
        return {"Now: " + cellText(present.slot, present.day, false) + (present.state ? " on" : " off"),
                nextChangeText(present, cells.FindNextChange(present))};
    }

    // Output checked against the expectation taken just before and just after
    // the run, so a quarter hour turning during the run does no harm.
    void expectPresentLines(const ToolRun& run, const std::vector<std::string>& before)
    {
        ASSERT_GE(run.lines.size(), 3u);
        const std::vector<std::string> printed(run.lines.begin() + 1, run.lines.begin() + 3);
        const auto after = presentLines();
        EXPECT_TRUE(printed == before || printed == after) << printed[0] << "\n" << printed[1];
    }

    std::string path() const { return m_dir.file("Orv_SCHEDULE.DAT").string(); }

    TempDir m_dir;
    TempDir m_scratch;
};

TEST_F(ScheduleCommandTest, PrintsTheWeekAndThePresentState)
{
    // 672 bytes are 7 days of 96 quarter hours, day 1 first; slots 32 to 71 on days 2 to 6 are
    // 08:00 to 18:00, e.g. day 2 slot 32 is byte 96 + 32 = 128.
    std::string bytes(672, '\0');
    for (int day = 2; day <= 6; ++day)
        for (int slot = 32; slot < 72; ++slot)
            bytes[static_cast<std::size_t>((day - 1) * 96 + slot)] = 1;
    m_dir.write("Orv_SCHEDULE.DAT", bytes);

    const auto before = presentLines();
    const ToolRun run = schedule();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Ten lines: the header, two lines about the present, then one row per day.
    ASSERT_EQ(run.lines.size(), 10u);
    EXPECT_EQ(run.lines[0], "Schedule: " + path());
    expectPresentLines(run, before);
    const std::string weekend(96, '.');
    // 32 off + 40 on + 24 off = 96 cells, '#' for on and '.' for off.
    const std::string workday = std::string(32, '.') + std::string(40, '#') + std::string(24, '.');
    // Row 3 is day 1 and row 9 is day 7, both left all off.
    EXPECT_EQ(run.lines[3], weekend);
    for (int i = 4; i <= 8; ++i)
        EXPECT_EQ(run.lines[static_cast<std::size_t>(i)], workday);
    EXPECT_EQ(run.lines[9], weekend);
}

TEST_F(ScheduleCommandTest, MissingAllOffAndDamagedFiles)
{
    {
        SCOPED_TRACE("no file");
        const ToolRun run = schedule();
        EXPECT_EQ(run.status, 0);
        ASSERT_EQ(run.lines.size(), 10u);
        // With no file every cell is on, so no change to a stop can be found.
        EXPECT_EQ(run.lines[0], "Schedule: " + path() + " (no file: the whole week is scan time)");
        EXPECT_EQ(run.lines[2], "No stop programmed");
        EXPECT_EQ(run.lines[3], std::string(96, '#'));
    }
    {
        SCOPED_TRACE("all off");
        m_dir.write("Orv_SCHEDULE.DAT", std::string(672, '\0'));
        const ToolRun run = schedule();
        EXPECT_EQ(run.status, 0);
        ASSERT_EQ(run.lines.size(), 10u);
        // The last four characters of the "Now:" line give the present state.
        EXPECT_EQ(run.lines[1].substr(run.lines[1].size() - 4), " off");
        EXPECT_EQ(run.lines[2], "No scan programmed");
    }
    {
        SCOPED_TRACE("600 bytes");
        m_dir.write("Orv_SCHEDULE.DAT", std::string(600, '\0'));
        const ToolRun run = schedule();
        // A 600-byte file warns on stderr and exits 1 but still prints the grid: 600 - 6 × 96 = 24
        // bytes reach day 7, so its first 24 slots read off and the rest stay on.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "orvctl: Invalid File \"Scheduler\" !\n");
        ASSERT_EQ(run.lines.size(), 10u);
        EXPECT_EQ(run.lines[9], std::string(24, '.') + std::string(72, '#'));
    }
    // Two operands are a usage error, exit status 2.
    EXPECT_EQ(orvctl("schedule a b").status, 2);
}

} // namespace
} // namespace orv
