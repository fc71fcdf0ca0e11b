// i-Orvalis Setup: the options dialog of the scanner.
#include "core/platform/ProgramLocation.h"
#include "core/settings/SettingsFileSet.h"
#include "core/settings/SystemDefaults.h"
#include "gui/AppMessageBox.h"
#include "gui/AppStartup.h"
#include "gui/TFormOptions.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const orv::ProgramLocation location = orv::locateProgram(orv::runningExecutablePath(argv[0]));
    std::string reason;
    if (!orv::prepareProgramDir(location, reason)) {
        orv::AppMessageBox(nullptr, QString::fromStdString(reason), orv::BoxIcon::Error, orv::BoxButtons::Ok);
        return 1;
    }
    const orv::SettingsFileSet files(location, orv::SettingsFileSet::systemTempDir());

    // The proxy the desktop and the shell name, proposed where no setting is saved.
    const orv::DiscoveredSystemDefaults system = orv::discoverSystemDefaults();
    return orv::runApplication(files, [&system](const orv::SettingsFileSet& set) {
        return std::make_unique<orv::TFormOptions>(set, system);
    });
}
