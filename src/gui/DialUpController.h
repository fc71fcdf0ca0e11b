#pragma once

#include "core/dialup/DialUpLine.h"
#include "core/dialup/TRas.h"
#include "gui/DialUpStep.h"

#include <QObject>

#include <memory>
#include <string>

class QSocketNotifier;
class QTimer;

namespace orv {

class Clock;
class PageConnection;
class TFormOptions;

// The dialog's side of the dial-up line: the entry buttons and the Connect
// button of the connection page, the connection log on the page, the
// progress bar and the timer of the inactivity hang-up (`TimerRas`), and
// the trials' failure captions. The connection step, its lines and its
// rules are the core's DialUpLine, fed with the page's choices.
class DialUpController : public QObject {
    Q_OBJECT
public:
    DialUpController(TFormOptions& form, std::unique_ptr<DialUpBackend> backend, Clock& clock);
    ~DialUpController() override;

    TRas& Ras() const { return m_line->ras(); }
    DialUpLine& line() const { return *m_line; }
    QTimer* TimerRas() const { return m_timerRas; }
    bool rasErrorFlag() const { return m_line->errorFlag(); }

    // The settings were loaded: the component's flag and the Connect
    // button's caption follow the selected entry.
    void settingsLoaded();

    // The connection step of the Internet trials. False: an error was
    // reported and the caller's failure texts are written; the trial does
    // not start.
    bool RequestDialUpConnection(DialUpCaller caller);
    // The e-mail or the FTP worker started or ended.
    void workerRunningChanged(bool running);
    // An Internet step that stopped the countdown (the version check) is
    // over: the countdown starts again from full.
    void restartInactivityCountdown();
    // The dialog closes: the selected entry is hung up when connected.
    void hangUpAtClose();

    // Every second while TimerRas runs: the inactivity rule.
    void TimerRasTimer();

private:
    PageConnection& page() const;
    std::string entry() const;
    // The line follows the page: the type, the selected entry and the
    // inactivity choices as they are now.
    void syncSettings();
    // The component's flag follows the type and the selection (and the
    // Connect button's caption the selected entry's state, when idle).
    void deriveEnabled();
    void showProgressBar();
    void refreshEntries();
    void editEntry(const QString& name);
    void createEntry();
    void toggleConnection(const QString& name);
    void editorNotStarted(EditorStart result);

    // The widgets after the line's own handling of the component's events.
    void RasBusy();
    void RasConnect();
    void RasDisconnect();

    TFormOptions& m_form;
    std::unique_ptr<DialUpLine> m_line;
    QSocketNotifier* m_rasEvents = nullptr;
    QTimer* m_timerRas = nullptr;
};

} // namespace orv
