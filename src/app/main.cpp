// i-Orvalis Setup: the options dialog of the scanner.
#include "core/platform/ProgramLocation.h"
#include "core/platform/DialUpBackend.h"
#include "core/platform/SystemProxy.h"
#include "core/settings/SettingsFileSet.h"
#include "core/settings/SystemDefaults.h"
#include "gui/AppMessageBox.h"
#include "gui/AppStartup.h"
#include "gui/TFormOptions.h"

#include <QApplication>

#include <cstdlib>
#include <future>

namespace {

// The system's defaults as found on another thread, waited for at their
// first use (the settings load, after the pages are built).
class PendingSystemDefaults : public orv::SystemDefaults {
public:
    explicit PendingSystemDefaults(std::future<orv::DiscoveredSystemDefaults> found) : m_found(std::move(found)) {}
    bool proxyEnabled() const override { return get().proxyEnabled(); }
    std::string proxyHost(const std::string& protocol) const override { return get().proxyHost(protocol); }
    std::string proxyPort(const std::string& protocol) const override { return get().proxyPort(protocol); }
    std::string defaultDialUpEntry() const override { return get().defaultDialUpEntry(); }

private:
    const orv::DiscoveredSystemDefaults& get() const { return m_found.get(); }
    std::shared_future<orv::DiscoveredSystemDefaults> m_found;
};

} // namespace

int main(int argc, char** argv)
{
    // Without a session bus (a minimal window manager, ssh -X), the process
    // is told there is none: otherwise D-Bus clients in it (Qt's, GIO's)
    // would start a bus daemon on the display at every start. Programs the
    // dialog starts inherit it. Set before any thread exists.
    if (!orv::sessionBusAvailable([](const std::string& name) {
            const char* value = std::getenv(name.c_str());
            return std::string(value ? value : "");
        }))
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);

    // The proxy the desktop and the shell name (proposed where no setting is
    // saved) and the link to the dial-up service (whose entries are listed
    // before the settings are read) are made on threads of their own while
    // the window system is reached and the pages are built, so that neither
    // delays the dialog.
    const PendingSystemDefaults system(std::async(std::launch::async, orv::discoverSystemDefaults));
    auto dialUp = std::async(std::launch::async, orv::createSystemDialUpBackend);

    QApplication app(argc, argv);
    const orv::ProgramLocation location = orv::locateProgram(orv::runningExecutablePath(argv[0]));
    std::string reason;
    if (!orv::prepareProgramDir(location, reason)) {
        orv::AppMessageBox(nullptr, QString::fromStdString(reason), orv::BoxIcon::Error, orv::BoxButtons::Ok);
        return 1;
    }
    const orv::SettingsFileSet files(location, orv::SettingsFileSet::systemTempDir());
    return orv::runApplication(files, [&system, &dialUp](const orv::SettingsFileSet& set) {
        orv::OptionsServices services;
        services.dialUpBackend = [&dialUp] { return dialUp.get(); };
        return std::make_unique<orv::TFormOptions>(set, system, std::move(services));
    });
}
