#pragma once

#include "core/platform/ShellOpen.h"
#include "core/settings/PasswordCodec.h"
#include "core/settings/Settings.h"
#include "core/worker/MessageSink.h"
#include "gui/DialUpStep.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QPushButton;
class QTabWidget;
class QWidget;

namespace orv {

class Clock;
class DialUpBackend;
class DialUpController;
class HelpViewer;
class TFax;
class SoundOutput;
class PageAlarm;
class PageConnection;
class PageEmail;
class PageFax;
class PageFtp;
class PageLog;
class PagePictures;
class PageProgram;
class PageScan;
class PageUpgrade;
class ProgramTrial;
class SoundTrial;
class TFormStopAlarm;
class TFormWaitClose;
class TrialController;

// What the dialog needs of a running trial at close; the workers provide it
// (tests give stand-ins).
class TrialHandle {
public:
    virtual ~TrialHandle() = default;
    // Sound: stop the loop; fax: abort the call. The trial then ends and
    // posts its end message.
    virtual void requestStop() {}
    // E-mail, FTP: ask the thread to end at its next wait.
    virtual void requestTerminate() {}
    // Blocks until the trial's thread has ended.
    virtual void waitFor() {}
};

enum class TrialKind { Sound, Program, Email, Ftp, Fax };

// Seams of the dialog; the defaults are the real ones.
struct OptionsServices {
    std::shared_ptr<HelpViewer> help;   // default: the HTML help file
    ShellOpener shell;                  // opens logs, the modem settings
    // Opens a text file in the desktop's text editor; returns false when no
    // editor could be started.
    std::function<bool(const std::string& path)> openTextFile;
    // The sound channel of the process; default: the system's, made on the
    // dialog's thread at the first Play.
    std::shared_ptr<SoundOutput> sound;
    // The clock of the dialog's own countdowns (the dial-up inactivity);
    // default: the system's.
    Clock* clock = nullptr;
    // Makes the dial-up component's backend; default: the system's
    // (NetworkManager).
    std::function<std::unique_ptr<DialUpBackend>()> dialUpBackend;
};

// The options dialog: every settings page, the trials and their workers.
class TFormOptions : public QDialog, public MessageSink {
    Q_OBJECT
public:
    TFormOptions(const SettingsFileSet& files, const SystemDefaults& system, OptionsServices services = {},
                 QWidget* parent = nullptr);
    ~TFormOptions() override;

    const SettingsFileSet& files() const { return m_files; }
    const SystemDefaults& system() const { return m_system; }
    const ScrambleKey& scrambleKey() const { return m_scramble; }
    OptionsServices& services() { return m_services; }

    // Settings: all files, as OK / Apply write them and creation reads them.
    void LoadSettings();
    // False when a write was refused (the error was shown; still changed).
    bool SaveSettings();
    void LoadLocks();
    void SaveLocks();
    void SetModified(bool modified);
    bool isModified() const { return m_modified; }
    // Change action of most controls.
    void AControlChange() { SetModified(true); }

    // Test results of the four testable actions (captions on the Alarm page
    // and the action's page).
    void SetWinExecTested(bool tested);
    void SetSmtpTested(bool tested);
    void SetFtpTested(bool tested);
    void SetFaxTested(bool tested);
    bool winExecTested() const { return m_winExecTested; }
    bool smtpTested() const { return m_smtpTested; }
    bool ftpTested() const { return m_ftpTested; }
    bool faxTested() const { return m_faxTested; }

    // Running flags of the five workers; the sound and program trials keep
    // their own.
    void SetSmtpRunning(bool running);
    void SetFtpRunning(bool running);
    void SetFaxRunning(bool running);
    bool soundRunning() const;
    bool winExecRunning() const;
    bool smtpRunning() const { return m_smtpRunning; }
    bool ftpRunning() const { return m_ftpRunning; }
    bool faxRunning() const { return m_faxRunning; }

    // Worker slots: at most one trial per kind. The finish steps clear them.
    TrialHandle* trial(TrialKind kind) const;
    void setTrial(TrialKind kind, std::unique_ptr<TrialHandle> handle);
    std::unique_ptr<TrialHandle> takeTrial(TrialKind kind);

    // Held while a trial's start steps run: they process events, and a close
    // meanwhile must wait for them.
    class StartingTrial {
    public:
        explicit StartingTrial(TFormOptions& form) : m_form(form), m_was(std::exchange(form.m_startingTrial, true)) {}
        ~StartingTrial() { m_form.m_startingTrial = m_was; }
        StartingTrial(const StartingTrial&) = delete;
        StartingTrial& operator=(const StartingTrial&) = delete;

    private:
        TFormOptions& m_form;
        bool m_was;
    };

    // The dialog side of a trial; the form owns it and offers it every
    // worker message.
    template <class C>
    C* addTrialController(std::unique_ptr<C> controller)
    {
        C* raw = controller.get();
        m_controllers.push_back(std::move(controller));
        return raw;
    }
    // The hosted controller of type C, or null (tests use it).
    template <class C>
    C* trialController() const
    {
        for (const auto& c : m_controllers)
            if (auto* found = dynamic_cast<C*>(c.get()))
                return found;
        return nullptr;
    }

    // The connection step of the Internet trials: brings the dial-up line up
    // when the connection type asks for it. True: the caller may go on line.
    bool RequestDialUpConnection(DialUpCaller caller);
    // An Internet trial waits for its dial-up line (the event loop runs).
    bool dialling() const { return m_dialling; }
    // The dial-up component, the connection page's dialling and the
    // inactivity hang-up.
    DialUpController* dialUpController() const { return m_dialUp.get(); }

    // Messages from workers, from any thread: handled on the dialog's thread
    // in posting order.
    void postMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) override;

    // Answers a help request for `item` with the mouse at globalPos.
    void ShowContextHelp(QWidget* item, QPoint globalPos);
    // A second copy asked for us: restore and raise.
    void BringToFront();

    // The quality control, from any page (keypad minus / plus).
    void BitBtnMinusClick();
    void BitBtnPlusClick();

    // Shown to the user through the program's message box.
    int messageBox(const QString& text, int icon, int buttons);
    // An error that reached the dialog: the standard error box.
    void showError(const QString& text);

    // The close query: whether the dialog may close now (it stops running
    // trials when the user agrees).
    bool CloseQuery();

    QTabWidget* PageControlOptions() const { return m_pages; }
    QWidget* PanelBottom() const { return m_bottom; }
    QPushButton* BitBtnOK() const { return m_ok; }
    QPushButton* BitBtnCancel() const { return m_cancel; }
    QPushButton* BitBtnApply() const { return m_apply; }
    QPushButton* BitBtnHelp() const { return m_helpButton; }

    PageScan* pageScan() const { return m_scan; }
    PagePictures* pagePictures() const { return m_pictures; }
    PageAlarm* pageAlarm() const { return m_alarm; }
    PageProgram* pageProgram() const { return m_program; }
    PageEmail* pageEmail() const { return m_email; }
    PageFtp* pageFtp() const { return m_ftp; }
    PageConnection* pageConnection() const { return m_connection; }
    PageFax* pageFax() const { return m_fax; }
    PageLog* pageLog() const { return m_log; }
    PageUpgrade* pageUpgrade() const { return m_upgrade; }
    TFormStopAlarm* stopAlarmWindow() const;

    // The dialog's fax component: the modem settings every fax job copies.
    TFax& Fax() const { return *m_faxComponent; }

    // The latest picture ("LastImage"), kept for the trials.
    const std::string& lastImage() const { return m_lastImage; }
    void setLastImage(std::string path) { m_lastImage = std::move(path); }

    // Tabs hidden by the lock buttons come back in their place.
    void setPageVisible(QWidget* page, bool visible);
    bool isPageVisible(QWidget* page) const;
    // The connection tab is shown exactly when the e-mail or the FTP tab is.
    void updateConnectionPageVisible();
    // The "Scanning period" editor, modal.
    void editSchedule();
    // Hints shown as tooltips ("InfoBulle").
    bool showHints() const { return m_showHints; }

signals:
    // Every worker message, after its handler ran (tests watch it).
    void workerMessageHandled(unsigned message, qintptr wParam, qintptr lParam);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void customEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void buildFrame();
    void dispatchWorkerMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam);
    void BitBtnOKClick();
    void BitBtnApplyClick();
    void BitBtnCancelClick();
    void BitBtnHelpClick();
    void PageControlOptionsChange();
    bool isInside(const QObject* object) const;

    const SettingsFileSet& m_files;
    const SystemDefaults& m_system;
    OptionsServices m_services;
    ScrambleKey m_scramble;

    QTabWidget* m_pages = nullptr;
    QWidget* m_bottom = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_helpButton = nullptr;

    PageScan* m_scan = nullptr;
    PagePictures* m_pictures = nullptr;
    PageAlarm* m_alarm = nullptr;
    PageProgram* m_program = nullptr;
    PageEmail* m_email = nullptr;
    PageFtp* m_ftp = nullptr;
    PageConnection* m_connection = nullptr;
    PageFax* m_fax = nullptr;
    PageLog* m_log = nullptr;
    PageUpgrade* m_upgrade = nullptr;

    // Every page in tab order, with its caption, so a hidden tab comes back
    // in its place.
    struct PageEntry {
        QWidget* page;
        QString caption;
    };
    std::vector<PageEntry> m_pageOrder;

    bool m_modified = false;
    bool m_firstShowPending = true;
    bool m_showHints = true;
    bool m_closing = false;
    bool m_startingTrial = false; // a trial's start steps are running
    bool m_dialling = false;

    bool m_winExecTested = false;
    bool m_smtpTested = false;
    bool m_ftpTested = false;
    bool m_faxTested = false;
    bool m_smtpRunning = false;
    bool m_ftpRunning = false;
    bool m_faxRunning = false;

    std::unique_ptr<TFax> m_faxComponent;
    std::unique_ptr<DialUpController> m_dialUp;
    std::vector<std::unique_ptr<TrialController>> m_controllers;
    SoundTrial* m_soundTrial = nullptr;     // in m_controllers
    ProgramTrial* m_programTrial = nullptr; // in m_controllers
    std::unique_ptr<TrialHandle> m_trials[5];
    std::string m_lastImage;
};

} // namespace orv
