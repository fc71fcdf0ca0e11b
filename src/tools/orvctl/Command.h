#pragma once

#include "core/settings/SettingsFileSet.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace orv::tools {

// One subcommand of orvctl. run() gets the arguments after the command name
// and returns the process exit code.
struct Command {
    const char* name;
    const char* usage;   // arguments, e.g. "DIR"
    const char* summary; // one line
    int (*run)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

// Every subcommand, one per file, each listed in main.cpp.
extern const Command kSettingsCommand;
extern const Command kSoundCommand;
extern const Command kProgramCommand;
extern const Command kEmailCommand;
extern const Command kFtpCommand;
extern const Command kG3Command;
extern const Command kModemCommand;
extern const Command kFaxCommand;
extern const Command kFaxPageCommand;
extern const Command kScheduleCommand;
extern const Command kProxyCommand;
extern const Command kDialUpCommand;
extern const Command kVersionCommand;
extern const Command kWhereCommand;
extern const Command kScanCommand;

// The program directory named on the command line, with a trailing "/".
std::string programDirArgument(const std::string& dir);

// The files of the program directory DIR. An installed copy still finds its
// help file in its data folder and proposes the desktop's pictures folder;
// a copy run from its own folder keeps everything beside DIR.
SettingsFileSet programFiles(const std::string& dir);

} // namespace orv::tools
