/*
 * Lets one copy of the program run per user. A second copy shows a notice, asks the running copy
 * to come forward and returns. Otherwise the program builds the main window, raises it on such
 * requests, shows the splash and the window, and runs the event loop.
 */
#include "AppStartup.h"

#include "AppMessageBox.h"
#include "core/platform/Splash.h"

#include <QApplication>
#include <QSocketNotifier>

#include <optional>

namespace orv {

namespace {

// Restores and raises the window when another copy asks for it.
void bringToFront(QWidget& window)
{
    if (window.isMinimized())
        window.showNormal();
    window.raise();
    window.activateWindow();
}

} // namespace

int runApplication(const SettingsFileSet& files, const MainWindowFactory& createMainWindow,
                   const std::string& runtimeDir)
{
    // The lock is held until this function returns, so for the whole event loop.
    const SingleInstance instance(kInstanceName, runtimeDir);
    if (instance.anotherRunning()) {
        AppMessageBox(nullptr, QString::fromUtf8(kAlreadyInUseText), BoxIcon::Information, BoxButtons::Ok);
        InstanceChannel::sendRequest(runtimeDir);
        return 0;
    }

    QApplication::setApplicationName(QString::fromUtf8(kAppTitle));
    const std::unique_ptr<QWidget> window = createMainWindow(files);

    InstanceChannel channel(runtimeDir);
    std::optional<QSocketNotifier> notifier;
    // A negative descriptor means no channel; the window then cannot be raised by another copy.
    if (channel.fd() >= 0) {
        notifier.emplace(channel.fd(), QSocketNotifier::Read);
        // channel and window are captured by reference; the notifier is declared after them, so it
        // is destroyed first.
        QObject::connect(&*notifier, &QSocketNotifier::activated, window.get(), [&channel, &window] {
            if (channel.acceptRequest())
                bringToFront(*window);
        });
    }

    SplashLibrary splash;
    splash.show(static_cast<std::uintptr_t>(window->winId()));
    window->show();
    return QApplication::exec();
}

} // namespace orv
