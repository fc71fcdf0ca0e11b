// orvctl: administrators' tool for an installation's program directory.
#include "Command.h"
#include "TerminalText.h"

#include "core/platform/ProgramLocation.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace {

const orv::tools::Command* const kCommands[] = {
    &orv::tools::kSettingsCommand,
    &orv::tools::kSoundCommand,
    &orv::tools::kProgramCommand,
    &orv::tools::kEmailCommand,
    &orv::tools::kFtpCommand,
    &orv::tools::kG3Command,
    &orv::tools::kModemCommand,
    &orv::tools::kFaxCommand,
    &orv::tools::kFaxPageCommand,
    &orv::tools::kScheduleCommand,
    &orv::tools::kProxyCommand,
    &orv::tools::kDialUpCommand,
    &orv::tools::kVersionCommand,
    &orv::tools::kWhereCommand,
    &orv::tools::kScanCommand,
};

// Commands whose first argument is the program directory: how many
// arguments they need with it, and their options that take a value. With
// one argument fewer, the directory is the one the programs themselves use.
struct DirCommand {
    const char* name;
    std::size_t positionals;
    std::vector<std::string> valued;
};
const DirCommand kDirCommands[] = {
    {"settings", 1, {}}, {"sound", 1, {"--loop-seconds"}}, {"program", 1, {}}, {"email", 1, {}},
    {"ftp", 1, {}},      {"modem", 1, {}},                 {"fax", 1, {}},     {"faxpage", 2, {"--number"}},
    {"schedule", 1, {}}, {"version", 1, {}},
};

std::vector<std::string> positionals(const std::vector<std::string>& args, const std::vector<std::string>& valued)
{
    std::vector<std::string> found;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].rfind("--", 0) != 0)
            found.push_back(args[i]);
        else if (std::find(valued.begin(), valued.end(), args[i]) != valued.end())
            ++i;
    }
    return found;
}

// One argument fewer than the command needs, and that argument is not
// itself a folder (a folder given where an output file is asked for is a
// forgotten argument, not a file name).
bool directoryLeftOut(const DirCommand& command, const std::vector<std::string>& args)
{
    const auto given = positionals(args, command.valued);
    if (given.size() + 1 != command.positionals)
        return false;
    std::error_code ec;
    return given.empty() || !std::filesystem::is_directory(given.front(), ec);
}

int usage(std::ostream& out)
{
    out << "usage: orvctl COMMAND ARGS...\n\n";
    for (const auto* c : kCommands)
        out << "  orvctl " << c->name << " " << c->usage << "\n      " << c->summary << "\n";
    return 2;
}

} // namespace

namespace orv::tools {

std::string programDirArgument(const std::string& dir)
{
    std::error_code ec;
    std::string abs = std::filesystem::absolute(dir.empty() ? "." : dir, ec).lexically_normal().string();
    if (ec)
        abs = dir;
    return (!abs.empty() && abs.back() == '/') ? abs : abs + "/";
}

SettingsFileSet programFiles(const std::string& dir)
{
    ProgramLocation location = locateProgram(runningExecutablePath());
    const std::string programDir = programDirArgument(dir);
    if (!location.installed)
        return SettingsFileSet(programDir + "orvsetup", SettingsFileSet::systemTempDir());
    location.programDir = programDir;
    return SettingsFileSet(location, SettingsFileSet::systemTempDir());
}

} // namespace orv::tools

int main(int argc, char** argv)
{
    // Everything printed passes the terminal filter.
    orv::tools::TerminalSafeBuffer outBuffer(std::cout.rdbuf());
    orv::tools::TerminalSafeBuffer errBuffer(std::cerr.rdbuf());
    std::ostream out(&outBuffer);
    std::ostream err(&errBuffer);
    err.setf(std::ios::unitbuf);

    if (argc < 2)
        return usage(err);
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
        usage(out);
        return 0;
    }
    for (const auto* c : kCommands) {
        if (std::strcmp(argv[1], c->name) != 0)
            continue;
        std::vector<std::string> args(argv + 2, argv + argc);
        for (const auto& d : kDirCommands) {
            if (std::strcmp(d.name, c->name) != 0 || !directoryLeftOut(d, args))
                continue;
            const orv::ProgramLocation location = orv::locateProgram(orv::runningExecutablePath(argv[0]));
            std::string reason;
            if (!orv::prepareProgramDir(location, reason)) {
                err << "orvctl " << c->name << ": " << reason << "\n";
                return 2;
            }
            args.insert(args.begin(), location.programDir);
        }
        return c->run(args, out, err);
    }
    err << "orvctl: unknown command \"" << argv[1] << "\"\n";
    return usage(err);
}
