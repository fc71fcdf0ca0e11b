#pragma once

// The scanner's window "i-Orvalis": the live picture with the changed points
// of the last analysis on request, the status line, the user's commands,
// the tray icon and the stop window of a looping alarm sound.

#include "ScannerHost.h"

#include "core/platform/ShellOpen.h"

#include <QPointer>
#include <QProcess>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

namespace orv {

class Clock;
class TFormStopAlarm;
namespace scan {
class AlarmControl;
}

class TFormScan : public QWidget {
    Q_OBJECT

public:
    enum class TrayState { Armed, Paused, Alarm, CameraLost };

    // alarm: the looping sound's control; may be null (no alarm sound).
    // setupProgram: the options dialog started by Settings.
    TFormScan(ScannerHost& host, Clock& clock, scan::AlarmControl* alarm, std::string setupProgram,
              QWidget* parent = nullptr);
    ~TFormScan() override;

    // Shows the window, or only the tray icon when "ShellIcon" is ticked
    // and the desktop has a tray.
    void showAtStart();
    // Reads the scanner's state and the latest picture (the timer's tick).
    void refresh();

    void ButtonScanClick();
    void ButtonSettingsClick();
    void ButtonPicturesClick();
    void ButtonQuitClick();
    void showFromTray();
    void stopAlarmClick();

    // The tray's menu: Show, Pause/Resume, Settings, Stop alarm, Quit. It
    // exists (and works) even where no tray does.
    QMenu* trayMenu() const { return m_trayMenu; }
    bool usesTray() const;
    TrayState trayState() const { return m_trayState; }
    TFormStopAlarm* stopAlarmWindow() const { return m_stopAlarm; }
    // Settings has handed the lock to the options dialog, which still runs.
    bool settingsOpen() const { return m_setup != nullptr; }
    void setShellOpener(ShellOpener opener) { m_opener = std::move(opener); }
    // The source chooser (modal; true when a camera was stored), offered
    // while the camera cannot be used. None: not offered (--source).
    void setSourceChooser(std::function<bool(QWidget* owner)> choose) { m_choose = std::move(choose); }
    void ButtonSourceClick();
    // The redraw period of the picture and the status (tests shorten it).
    void setRefreshInterval(int ms);

signals:
    void quitRequested();
    // The options dialog ended and the scanner runs again (or could not).
    void settingsClosed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct PreviewSlot;
    class PicturePanel;

    void applySettings();
    void setupEnded();
    // After a hand-off: the lock back, the settings read again, a new run.
    void runAgain();
    void updateTray(TrayState state);

    ScannerHost& m_host;
    Clock& m_clock;
    scan::AlarmControl* m_alarm;
    std::string m_setupProgram;
    ShellOpener m_opener;
    std::function<bool(QWidget*)> m_choose;
    std::shared_ptr<PreviewSlot> m_preview;

    PicturePanel* m_picture;
    QCheckBox* m_checkBoxChanges;
    QLabel* m_labelStatus;
    QLabel* m_labelDetection;
    QLabel* m_labelPictures;
    QLabel* m_labelSource;
    QPushButton* m_buttonSource;
    QPushButton* m_buttonScan;
    QPushButton* m_buttonSettings;
    QPushButton* m_buttonPictures;
    QPushButton* m_buttonQuit;
    QTimer* m_timer;
    QMenu* m_trayMenu;
    QAction* m_actionShow;
    QAction* m_actionScan;
    QAction* m_actionSettings;
    QAction* m_actionStopAlarm;
    QAction* m_actionQuit;
    QSystemTrayIcon* m_tray = nullptr;
    TrayState m_trayState = TrayState::Paused;
    TFormStopAlarm* m_stopAlarm;
    QPointer<QProcess> m_setup;
    bool m_quitting = false;
    bool m_choosing = false; // the source chooser is open
    QString m_trayTip;
};

} // namespace orv
