// orvctl schedule DIR: the weekly schedule of program directory DIR.
#include "Command.h"

#include "core/schedule/ScheduleText.h"
#include "core/schedule/TTimeCells.h"
#include "core/settings/SettingsFileSet.h"

#include <algorithm>
#include <ostream>

namespace orv::tools {

namespace {

// The schedule's warnings go to the error stream, one line each.
class StreamPresenter : public MessagePresenter {
public:
    explicit StreamPresenter(std::ostream& err) : m_err(err) {}
    // Every message, whatever its icon and buttons, is answered with IdOk, so loading never waits
    // for a person; carriage returns become spaces to keep each message on one line.
    int showMessage(const std::string& text, BoxIcon, BoxButtons) override
    {
        std::string line = text;
        std::replace(line.begin(), line.end(), '\r', ' ');
        m_err << "orvctl: " << line << "\n";
        return IdOk;
    }

private:
    std::ostream& m_err;
};

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.size() != 1) {
        err << "usage: orvctl schedule DIR\n";
        return 2;
    }
    const SettingsFileSet files = programFiles(args[0]);
    StreamPresenter messages(err);
    TTimeCells cells(systemClock(), &messages);
    // The load result is kept for the exit code; NoFile is also noted after the path.
    const auto loaded = cells.LoadFromFile(files.schedule());

    // One reading of the clock for the whole report.
    const LocalMoment now = cells.now();
    // The same cell feeds the "Now" line and the next-change search, so both describe one moment.
    const TTimeCells::Cell present = cells.cellAt(now);

    out << "Schedule: " << files.schedule();
    if (loaded == TTimeCells::LoadResult::NoFile)
        out << " (no file: the whole week is scan time)";
    out << "\n";
    out << "Now: " << cellText(present.slot, present.day, false) << (present.state ? " on" : " off") << "\n";
    out << nextChangeText(present, cells.FindNextChange(present)) << "\n";
    // Days run from 1 to kDays; each row starts as kSlots '.' characters and gets a '#' at every
    // slot the schedule marks for scanning.
    for (int day = 1; day <= TTimeCells::kDays; ++day) {
        std::string line(TTimeCells::kSlots, '.');
        for (int slot = 0; slot < TTimeCells::kSlots; ++slot)
            if (cells.cell(slot, day))
                line[static_cast<std::size_t>(slot)] = '#';
        out << line << "\n";
    }
    // Any load result other than Read or NoFile still prints the whole report but exits with 1.
    const bool clean = loaded == TTimeCells::LoadResult::Read || loaded == TTimeCells::LoadResult::NoFile;
    return clean ? 0 : 1;
}

} // namespace

const Command kScheduleCommand{"schedule", "[DIR]",
                               "print the schedule of program directory DIR: now, the next change, and a line\n"
                               "      per day from Sunday, one character per quarter hour (# scan, . no scan)",
                               run};

} // namespace orv::tools
