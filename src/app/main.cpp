// i-Orvalis Setup: the options dialog of the scanner.
#include "core/settings/SettingsFileSet.h"
#include "core/settings/SystemDefaults.h"
#include "gui/AppMessageBox.h"
#include "gui/AppStartup.h"
#include "gui/TFormOptions.h"

#include <QApplication>

#include <filesystem>
#include <system_error>

namespace {

std::string executablePath(const char* argv0)
{
    std::error_code ec;
    auto p = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec)
        p = std::filesystem::absolute(argv0, ec);
    return p.string();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const orv::SettingsFileSet files(executablePath(argv[0]), orv::SettingsFileSet::systemTempDir());

    // The proxy the desktop and the shell name, proposed where no setting is saved.
    const orv::DiscoveredSystemDefaults system = orv::discoverSystemDefaults();
    return orv::runApplication(files, [&system](const orv::SettingsFileSet& set) {
        return std::make_unique<orv::TFormOptions>(set, system);
    });
}
