/*
 * Runs the scanner with its window. runWindowMode builds the Qt application and watches an
 * optional signal descriptor that quits it. It installs the command and front-request hooks on
 * setup.host before moving that host into EngineHost, may show the source chooser, then resumes
 * the engine and runs the form's event loop. The host is released while the form still exists, and
 * the window pointer the hooks share is cleared before the form goes.
 */
#include "WindowMode.h"

#include "ScanCommands.h"

#include "core/base/StopEvent.h"
#include "core/platform/SingleInstance.h"
#include "gui/AppMessageBox.h"
#include "gui/scanner/TFormScan.h"
#include "gui/scanner/TFormSelectSource.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cstdlib>

#include <sys/signalfd.h>
#include <unistd.h>

namespace orv::scan {

bool displayAvailable()
{
    // Either variable with a non-empty value counts; an empty value is the same as unset.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value)
            return true;
    return false;
}

void showAlreadyInUse(int& argc, char** argv)
{
    // The application exists only for this box and ends when it is closed.
    QApplication app(argc, argv);
    AppMessageBox(nullptr, QString::fromLatin1(kAlreadyInUseText), BoxIcon::Information, BoxButtons::Ok);
}

int runWindowMode(int& argc, char** argv, WindowModeSetup setup)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("i-Orvalis"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.iorvalis.Orvalis"));
    // Closing the window may only hide it to the tray; the window says when
    // to quit.
    QApplication::setQuitOnLastWindowClosed(false);

    bool signalled = false;
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (setup.signalFd >= 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(setup.signalFd, QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &app, [fd = setup.signalFd, &signalled] {
            signalfd_siginfo info{};
            // A short read leaves the notification ignored.
            if (::read(fd, &info, sizeof info) != sizeof info)
                return;
            // Before the main loop (the start-up chooser) a quit alone
            // would be forgotten: the flag ends the start too.
            signalled = true;
            // Closing the modal widget ends a dialog's exec, such as the start-up chooser's, so
            // control reaches the signalled check.
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
            QCoreApplication::quit();
        });
    }

    TFormScan* window = nullptr;
    setup.host.command = [alarm = setup.alarm](const std::string& command, ScanEngine& engine) -> std::string {
        // The whole program stops, not only this run of the engine.
        if (command == "scan stop") {
            // Queued, so the answer is returned before the loop ends.
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            return "stopping";
        }
        // answerCommand signals its stop event only for "scan stop", which is caught above, so
        // this event is never signalled.
        StopEvent unused;
        return answerCommand(command, engine, unused, alarm);
    };
    setup.host.frontRequest = [&window] {
        // Checked on the application's thread, so a request before the form exists or after it is
        // gone does nothing.
        QMetaObject::invokeMethod(qApp, [&window] {
            if (window)
                window->showFromTray();
        }, Qt::QueuedConnection);
    };
    Clock& clock = *setup.host.clock;
    // Copied because setup.host is moved into EngineHost below, while choose keeps calling it.
    const auto loadSettings = setup.host.loadSettings;
    const auto choose = [&setup, &loadSettings](QWidget* owner) {
        TFormSelectSource dialog(setup.chooser, setup.paramFile, loadSettings().param.driver, owner);
        return dialog.exec() == QDialog::Accepted;
    };
    // "Select video driver when start-up": the choice before the camera
    // opens.
    if (!setup.sourceFixed && loadSettings().param.select)
        choose(nullptr);
    // A signal during the chooser ends the program with 0 before the engine resumes.
    if (signalled)
        return 0;
    EngineHost host(std::move(setup.host), std::move(setup.lock));
    std::string reason;
    if (!host.resume(reason)) {
        AppMessageBox(nullptr, QString::fromStdString(reason), BoxIcon::Information, BoxButtons::Ok);
        return 1;
    }
    int code = 0;
    {
        TFormScan form(host, clock, setup.alarm, setup.setupProgram);
        window = &form;
        QObject::connect(&form, &TFormScan::quitRequested, &app, &QCoreApplication::quit);
        if (!setup.sourceFixed)
            form.setSourceChooser(choose);
        form.showAtStart();
        code = app.exec();
        // The channel's thread stops before the window goes.
        host.release();
        // Later queued front requests then find no window.
        window = nullptr;
    }
    return code;
}

} // namespace orv::scan
