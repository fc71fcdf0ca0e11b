#pragma once

#include "core/dialup/TRas.h"
#include "gui/DialUpStep.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;
class QTimer;

namespace orv {

class Clock;
class PageConnection;
class TFormOptions;

// The dialog's dial-up management: the dial-up component `Ras` with its
// events, the entry buttons and the Connect button of the connection page,
// the connection step of the Internet trials, the inactivity hang-up
// (`TimerRas`) and the dial-up log lines.
class DialUpController : public QObject {
    Q_OBJECT
public:
    DialUpController(TFormOptions& form, std::unique_ptr<DialUpBackend> backend, Clock& clock);
    ~DialUpController() override;

    TRas& Ras() const { return *m_ras; }
    QTimer* TimerRas() const { return m_timerRas; }
    bool rasErrorFlag() const { return m_rasErrorFlag; }

    // The settings were loaded: the component's flag and the Connect
    // button's caption follow the selected entry.
    void settingsLoaded();

    // The connection step of the Internet trials: dials the selected entry
    // when the component is usable and waits, handling events, until the
    // dial ended. False: an error was reported and the caller's failure
    // texts are written; the trial does not start.
    bool RequestDialUpConnection(DialUpCaller caller);
    // The e-mail or the FTP worker started or ended.
    void workerRunningChanged();
    // An Internet step that stopped the countdown (the version check) is
    // over: the countdown starts again from full.
    void restartInactivityCountdown();
    // The dialog closes: the selected entry is hung up when connected.
    void hangUpAtClose();

    // Events of the component.
    void RasBusy();
    void RasEvent(std::uint16_t value, const std::string& status);
    void RasConnect();
    void RasDisconnect();
    void RasError(int error, const std::string& errorMsg);
    // Every second while TimerRas runs: the inactivity rule.
    void TimerRasTimer();

private:
    PageConnection& page() const;
    std::string entry() const;
    std::uint32_t tickNow() const;
    void append(const QString& line);
    // The component's flag follows the type and the selection (and the
    // Connect button's caption the selected entry's state, when idle).
    void deriveEnabled();
    // The entry is seen connected: its connection time counts from the
    // first time the dialog saw it up (a line brought up elsewhere has no
    // connect notice of ours).
    void seenConnected(const std::string& entry);
    void setTimerRas(bool on);
    void showProgressBar();
    void refreshEntries();
    void editEntry(const QString& name);
    void createEntry();
    void toggleConnection(const QString& name);
    void editorNotStarted(EditorStart result);

    TFormOptions& m_form;
    Clock& m_clock;
    std::unique_ptr<TRas> m_ras;
    QSocketNotifier* m_rasEvents = nullptr;
    QTimer* m_timerRas = nullptr;

    bool m_rasErrorFlag = false;
    std::uint32_t m_inactivityStartTick = 0;
    std::uint32_t m_connectStartTick = 0;
    std::optional<std::string> m_connectedEntry; // the entry m_connectStartTick is for
    bool m_lineUp = false; // between RasConnect and RasDisconnect
};

} // namespace orv
