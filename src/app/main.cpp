// i-Orvalis Setup: the options dialog of the scanner.
#include "core/platform/SingleInstance.h"
#include "core/platform/Splash.h"
#include "core/settings/SettingsFileSet.h"
#include "gui/AppMessageBox.h"

#include <QApplication>
#include <QMainWindow>
#include <QSocketNotifier>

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

    orv::SingleInstance instance("i-Orvalis");
    if (instance.anotherRunning()) {
        orv::AppMessageBox(nullptr, QStringLiteral("\"i-Orvalis\" or \"Setup i-Orvalis\"\ralready in use"),
                           orv::BoxIcon::Information, orv::BoxButtons::Ok);
        orv::InstanceChannel::sendRequest();
        return 0;
    }

    QApplication::setApplicationName(QString::fromUtf8(orv::kAppTitle));
    QMainWindow window;
    window.setWindowTitle(QString::fromUtf8(orv::kAppTitle));

    orv::InstanceChannel channel;
    QSocketNotifier notifier(channel.fd(), QSocketNotifier::Read);
    notifier.setEnabled(channel.fd() >= 0);
    QObject::connect(&notifier, &QSocketNotifier::activated, &window, [&] {
        if (channel.acceptRequest()) {
            if (window.isMinimized())
                window.showNormal();
            window.raise();
            window.activateWindow();
        }
    });

    orv::SplashLibrary splash;
    splash.show(static_cast<std::uintptr_t>(window.winId()));
    window.show();
    return app.exec();
}
