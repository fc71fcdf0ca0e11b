// orvctl where: the folders the programs use, and why.
#include "Command.h"

#include "core/platform/ProgramLocation.h"
#include "core/settings/Settings.h"

#include <ostream>

namespace orv::tools {

namespace {

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (!args.empty()) {
        err << "usage: orvctl where\n";
        return 2;
    }
    const ProgramLocation location = locateProgram(runningExecutablePath());
    const SettingsFileSet files(location, SettingsFileSet::systemTempDir());
    // The pictures folder in use is the stored one, or the default; the
    // look creates nothing.
    const DiscoveredSystemDefaults system = discoverSystemDefaults();
    const LoadContext ctx{files, system, loadScrambleKey(files), false};
    const AllSettings all = AllSettings::load(ctx);

    out << "Copy: " << (location.installed ? "installed" : "run from its own folder") << "\n";
    out << "Executables: " << location.executableDir << "\n";
    out << "Data: " << location.dataDir << "\n";
    out << "Settings: " << files.programDir() << "\n";
    out << "Help file: " << files[SettingsFile::Help] << "\n";
    out << "Pictures: " << all.image.folder << "\n";
    out << "Default pictures: " << files.capturesDir() << "\n";
    out << "Temporary files: " << files.tempDir() << "\n";
    return 0;
}

} // namespace

const Command kWhereCommand{"where", "", "the folders in use: executables, data, settings, pictures", run};

} // namespace orv::tools
