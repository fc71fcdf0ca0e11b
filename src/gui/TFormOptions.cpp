/*
 * Builds the Options dialog: ten pages in one tab control over an OK/Cancel/Apply/Help bar, then
 * loads every settings group into its page, restores the lock buttons and fixes the dialog's size.
 * Save reverses the load page by page and adds each action's test result from the m_*Tested flags.
 * Workers post Windows-style messages through postMessage; they arrive as WorkerEvent in
 * customEvent and go to the trial controllers in the order they were added, the first that claims
 * a message ending the search. Each trial kind has one slot holding its running worker; the close
 * query waits for, stops or ends these before hanging up the line. An application-wide event
 * filter adds the keypad quality keys, hint switching and What's This help.
 */
#include "TFormOptions.h"

#include "AppMessageBox.h"
#include "ContextHelp.h"
#include "DialUpController.h"
#include "EmailTrial.h"
#include "FaxTrial.h"
#include "FtpTrial.h"
#include "OptionsNames.h"
#include "OptionsWidgets.h"
#include "PageAlarm.h"
#include "PageConnection.h"
#include "PageEmail.h"
#include "PageFax.h"
#include "PageFtp.h"
#include "PageLog.h"
#include "PagePictures.h"
#include "PageProgram.h"
#include "PageScan.h"
#include "PageUpgrade.h"
#include "ProgramTrial.h"
#include "SoundTrial.h"
#include "TFormPeriod.h"
#include "TFormWaitClose.h"
#include "TrialController.h"
#include "VersionCheck.h"
#include "core/fax/TFax.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QUrl>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWhatsThis>

#include <cstdio>
#include <utility>

namespace orv {

namespace {

// A worker message on its way to the dialog's thread.
class WorkerEvent : public QEvent {
public:
    // Registered once, on the first call; the same type is used for posting and for recognising
    // the event in customEvent.
    static QEvent::Type eventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    WorkerEvent(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam)
        : QEvent(eventType()), message(message), wParam(wParam), lParam(lParam)
    {
    }
    std::uint32_t message;
    std::intptr_t wParam;
    std::intptr_t lParam;
};

class HourGlass {
public:
    // Scoped: the wait cursor lasts as long as the object, and each one restores only its own
    // override.
    HourGlass() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~HourGlass() { QGuiApplication::restoreOverrideCursor(); }
};

// A log copied from a Windows disk may carry the execute bit: it is still
// a text to show, never a program to run.
bool openWithDesktop(const std::string& path)
{
    // The path is handed to the desktop as a file URL; the result tells whether it could be
    // opened.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

// A field of one line: a text field, a number field, an editable list.
bool isSingleLineField(const QWidget* widget)
{
    // These are the fields where Enter confirms a value; keyPressEvent swallows Enter in them.
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    // A non-editable list is not such a field, so Enter on it goes on to the dialog.
    return combo && combo->isEditable();
}

// The system's defaults, except that the default dial-up entry comes from
// the dialog's own link to the connection service: asking the system would
// open a second one, and wait for it, at every start.
class DialogSystemDefaults : public SystemDefaults {
public:
    // Holds references only; LoadSettings keeps it for the duration of one load.
    DialogSystemDefaults(const SystemDefaults& system, const TRas& ras) : m_system(system), m_ras(ras) {}
    bool proxyEnabled() const override { return m_system.proxyEnabled(); }
    std::string proxyHost(const std::string& protocol) const override { return m_system.proxyHost(protocol); }
    std::string proxyPort(const std::string& protocol) const override { return m_system.proxyPort(protocol); }
    std::string defaultDialUpEntry() const override { return m_ras.defaultDialUpEntry(); }

private:
    const SystemDefaults& m_system;
    const TRas& m_ras;
};

} // namespace

TFormOptions::TFormOptions(const SettingsFileSet& files, const SystemDefaults& system, OptionsServices services,
                           QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowContextHelpButtonHint),
      m_files(files), m_system(system), m_services(std::move(services)), m_scramble(loadScrambleKey(files))
{
    setObjectName(QStringLiteral("FormOptions"));
    setWindowTitle(QStringLiteral("Options"));
    // Services left empty by the caller get defaults: a viewer on the Help file and the desktop
    // opener.
    if (!m_services.help)
        m_services.help = std::make_shared<HtmlHelpViewer>(QString::fromStdString(files[SettingsFile::Help]));
    if (!m_services.openTextFile) {
        m_services.openTextFile = openWithDesktop;
    }

    // The dialog's stored instance: fine mode, "Z" to reset, no automatic
    // scaling. It exists before the pages, which load into it.
    m_faxComponent = std::make_unique<TFax>();
    m_faxComponent->setFaxMode(fmFine);
    m_faxComponent->setModemResetStr("Z");
    m_faxComponent->setScaleAuto(false);

    // The pages and the bottom bar must exist before the controllers and LoadSettings, which fill
    // them.
    buildFrame();
    // Installed on the whole application, so eventFilter sees every object's events and must check
    // isInside itself; it is removed in the destructor.
    qApp->installEventFilter(this);
    // Its entry list is filled before the settings are read.
    m_dialUp = std::make_unique<DialUpController>(
        *this, m_services.dialUpBackend ? m_services.dialUpBackend() : createSystemDialUpBackend(),
        m_services.clock ? *m_services.clock : systemClock());

    // The order decides which controller is asked first in dispatchWorkerMessage; sound and
    // program are also kept for their running flags and the close.
    m_soundTrial = addTrialController(std::make_unique<SoundTrial>(*this));
    m_programTrial = addTrialController(std::make_unique<ProgramTrial>(*this));
    addTrialController(std::make_unique<EmailTrial>(*this));
    addTrialController(std::make_unique<FaxTrial>(*this));
    addTrialController(std::make_unique<FtpTrial>(*this));
    addTrialController(std::make_unique<VersionCheck>(*this));

    // Runs after the dial-up controller exists, since the default dial-up entry comes from its
    // connection link.
    LoadSettings();
    m_dialUp->settingsLoaded();
    m_connection->loadRasLog();
    // The Scan page is the one shown first.
    m_pages->setCurrentWidget(m_scan);
    m_fax->showFaxTab();
    // Fixed size, decided by the layouts while every page is present (the
    // tab bar is as wide as all its tabs), so that the lock buttons hiding
    // pages, now or later, neither shrink nor move the dialog. Centred.
    ensurePolished();
    setFixedSize(sizeHint());
    // Without a primary screen the dialog keeps its position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Run after the size is fixed: the lock buttons may hide pages, and the fixed size keeps the
    // dialog from changing then.
    LoadLocks();
}

TFormOptions::~TFormOptions()
{
    qApp->removeEventFilter(this);
    // The temporary file is removed whether or not it exists; the result is not checked.
    std::remove(m_files.iModeTmp().c_str());
}

void TFormOptions::buildFrame()
{
    m_pages = named(new QTabWidget(this), "PageControlOptions");
    setHelpNumber(m_pages, -40000);
    // Every tab in view: the window grows to fit them rather than scroll.
    m_pages->setUsesScrollButtons(false);

    // The bottom bar first: filling the pages already marks the dialog changed.
    m_bottom = named(new QWidget(this), "PanelBottom");
    m_ok = named(new QPushButton(QStringLiteral("OK"), m_bottom), "BitBtnOK");
    m_cancel = named(new QPushButton(QStringLiteral("Cancel"), m_bottom), "BitBtnCancel");
    m_apply = named(new QPushButton(QStringLiteral("&Apply"), m_bottom), "BitBtnApply");
    m_helpButton = named(new QPushButton(QStringLiteral("Help"), m_bottom), "BitBtnHelp");
    // Apply becomes enabled only through SetModified(true).
    m_apply->setEnabled(false);
    m_ok->setDefault(true);
    for (QPushButton* b : {m_ok, m_cancel, m_apply, m_helpButton}) {
        setHelpNumber(b, 6000);
        b->setAutoDefault(false);
    }
    // After no button is auto-default, only OK is made so again, so it alone takes Enter as
    // default.
    m_ok->setAutoDefault(true);
    m_scan = new PageScan(*this);
    m_pictures = new PagePictures(*this);
    m_alarm = new PageAlarm(*this);
    m_program = new PageProgram(*this);
    m_email = new PageEmail(*this);
    m_ftp = new PageFtp(*this);
    m_connection = new PageConnection(*this);
    m_fax = new PageFax(*this);
    m_log = new PageLog(*this);
    m_upgrade = new PageUpgrade(*this);
    // The full order is kept apart from the tab control, so setPageVisible can put a hidden page
    // back in its place.
    m_pageOrder = {
        {m_scan, QStringLiteral("Scan")},
        {m_pictures, QStringLiteral("Pictures")},
        {m_alarm, QStringLiteral("Alarm")},
        {m_program, QStringLiteral("Program")},
        {m_email, QStringLiteral("E-mail")},
        {m_ftp, QStringLiteral("Transfer by FTP")},
        {m_connection, QStringLiteral("Internet connection")},
        {m_fax, QStringLiteral("Fax")},
        {m_log, QStringLiteral("Log")},
        {m_upgrade, QStringLiteral("Upgrade")},
    };
    for (const auto& entry : m_pageOrder)
        m_pages->addTab(entry.page, entry.caption);

    auto* bar = new QHBoxLayout(m_bottom);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addStretch(1);
    bar->addWidget(m_ok);
    bar->addWidget(m_cancel);
    bar->addWidget(m_apply);
    bar->addWidget(m_helpButton);

    auto* column = new QVBoxLayout(this);
    column->addWidget(m_pages);
    column->addWidget(m_bottom);

    connect(m_ok, &QPushButton::clicked, this, &TFormOptions::BitBtnOKClick);
    connect(m_cancel, &QPushButton::clicked, this, &TFormOptions::BitBtnCancelClick);
    connect(m_apply, &QPushButton::clicked, this, &TFormOptions::BitBtnApplyClick);
    connect(m_helpButton, &QPushButton::clicked, this, &TFormOptions::BitBtnHelpClick);
    connect(m_pages, &QTabWidget::currentChanged, this, &TFormOptions::PageControlOptionsChange);

    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::WindowShortcut);
    // F1 shows help for the focused control if it belongs to this dialog, else for the current
    // page, at the mouse pointer.
    connect(f1, &QShortcut::activated, this, [this] {
        QWidget* item = QApplication::focusWidget();
        ShowContextHelp(isInside(item) ? item : m_pages->currentWidget(), QCursor::pos());
    });
    auto* whatsThis = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1), this);
    // In What's This mode the next click arrives as a WhatsThis event, handled in eventFilter.
    connect(whatsThis, &QShortcut::activated, this, [] { QWhatsThis::enterWhatsThisMode(); });
}

// --- changed state ------------------------------------------------------------

void TFormOptions::SetModified(bool modified)
{
    // Apply follows the flag; an unchanged value touches nothing.
    if (modified == m_modified)
        return;
    m_modified = modified;
    m_apply->setEnabled(modified);
}

// --- loading and saving -------------------------------------------------------

void TFormOptions::LoadSettings()
{
    HourGlass hourGlass;
    const DialogSystemDefaults system(m_system, m_dialUp->Ras());
    const LoadContext ctx{m_files, system, m_scramble, true};
    // All groups are read in one call before any page is filled.
    const AllSettings all = AllSettings::load(ctx);
    // The hints flag decides in eventFilter whether tooltips show, and is passed to the schedule
    // editor.
    m_showHints = all.param.infoBulle;
    m_lastImage = all.image.lastImage;

    // Filling a field clears its action's test result, so each stored
    // result goes in after its action's fields.
    m_scan->load(all.param);
    m_pictures->load(all.image);
    m_alarm->load(all.alerte);
    // The log switch lives on the Log page but is stored with the alarm settings.
    m_log->CheckBoxLogFile->setChecked(all.alerte.log);
    m_program->load(all.prog);
    SetWinExecTested(all.prog.test);
    m_connection->load(all.net);
    m_email->load(all.smtp);
    SetSmtpTested(all.smtp.test);
    m_ftp->load(all.ftp);
    SetFtpTested(all.ftp.test);
    m_fax->load(all.fax);
    SetFaxTested(all.fax.test);
    m_upgrade->load(all.ver);
    m_email->loadMessage(all.message);
    m_fax->LoadFaxNumbers(all.faxNumbers);
    m_scan->loadAutoRun();
    // Filling the pages marks the dialog changed, so the flag is cleared once all are loaded.
    SetModified(false);
}

bool TFormOptions::SaveSettings()
{
    HourGlass hourGlass;
    AllSettings all;
    m_scan->save(all.param);
    m_pictures->save(all.image);
    m_alarm->save(all.alerte);
    all.alerte.log = m_log->CheckBoxLogFile->isChecked();
    m_program->save(all.prog);
    // Test results are not read from the pages but from the flags the Set*Tested methods keep.
    all.prog.test = m_winExecTested;
    m_email->save(all.smtp);
    all.smtp.test = m_smtpTested;
    m_ftp->save(all.ftp);
    all.ftp.test = m_ftpTested;
    m_connection->save(all.net);
    m_fax->save(all.fax);
    all.fax.test = m_faxTested;
    m_upgrade->save(all.ver);
    all.message = m_email->messageText();
    all.faxNumbers = m_fax->faxNumbers();
    try {
        all.save(m_files, m_scramble, m_email->messageModified());
    } catch (const SettingsWriteError& error) {
        showError(QString::fromUtf8(error.what()));
        return false;
    }
    // The message and the autorun entry are marked or saved only after the settings file write
    // succeeded.
    m_email->setMessageModified(false);
    m_scan->saveAutoRun();
    SetModified(false);
    return true;
}

void TFormOptions::LoadLocks()
{
    const MainIni ini = MainIni::load(m_files);
    // The checked state is set without emitting signals, then the page's click handler runs once
    // in any case, so pages are shown or hidden to match even when the state did not change.
    const auto apply = [](QAbstractButton* button, bool down, auto click) {
        button->blockSignals(true);
        button->setChecked(down);
        button->blockSignals(false);
        click();
    };
    apply(m_alarm->SpeedButtonWinExecLock, ini.lockProg, [this] { m_alarm->SpeedButtonWinExecLockClick(); });
    apply(m_alarm->SpeedButtonSMTPLock, ini.lockSmtp, [this] { m_alarm->SpeedButtonSMTPLockClick(); });
    apply(m_alarm->SpeedButtonFTPLock, ini.lockFtp, [this] { m_alarm->SpeedButtonFTPLockClick(); });
    apply(m_alarm->SpeedButtonFAXLock, ini.lockFax, [this] { m_alarm->SpeedButtonFAXLockClick(); });
    // The click handlers can mark the dialog changed; restoring the locks is not a change.
    SetModified(false);
}

void TFormOptions::SaveLocks()
{
    // The file is read first, so only the four lock fields differ from what is stored.
    MainIni ini = MainIni::load(m_files);
    ini.lockProg = m_alarm->SpeedButtonWinExecLock->isChecked();
    ini.lockSmtp = m_alarm->SpeedButtonSMTPLock->isChecked();
    ini.lockFtp = m_alarm->SpeedButtonFTPLock->isChecked();
    ini.lockFax = m_alarm->SpeedButtonFAXLock->isChecked();
    try {
        ini.saveLocks(m_files);
    } catch (const SettingsWriteError& error) {
        // The error is shown but not returned: the close that called this goes on.
        showError(QString::fromUtf8(error.what()));
    }
}

// --- test results and running flags --------------------------------------------

namespace {

const QString kSucces = QStringLiteral("Test result: Succes");
const QString kFailed = QStringLiteral("Test result: Not tested or Failed");

} // namespace

void TFormOptions::SetWinExecTested(bool tested)
{
    // The flag is what SaveSettings stores; the rest shows it on the Alarm and Program pages.
    m_winExecTested = tested;
    // An action that has not passed its test cannot be chosen on the Alarm page, nor can its
    // options.
    m_alarm->CheckBoxWinExec->setEnabled(tested);
    m_alarm->CheckBoxWinExec->setText(tested ? QStringLiteral("&Program (Test Succes)")
                                             : QStringLiteral("&Program (Not tested or Failed)"));
    m_program->LabelWINEXECResult->setText(tested ? kSucces : kFailed);
    m_alarm->CheckBoxWinExecWait->setEnabled(tested);
}

void TFormOptions::SetSmtpTested(bool tested)
{
    m_smtpTested = tested;
    PageAlarm& a = *m_alarm;
    a.CheckBoxSMTP->setEnabled(tested);
    a.CheckBoxSMTP->setText(tested ? QStringLiteral("Send an &E-mail (Test Succes)")
                                   : QStringLiteral("Send an &E-mail (Not tested or Failed)"));
    m_email->LabelSMTPResult->setText(tested ? kSucces : kFailed);
    a.CheckBoxLimiteSMTP->setEnabled(tested);
    // The limit field needs both a passed test and its own checkbox checked.
    a.SpinEditLimiteSMTP->setEnabled(tested && a.CheckBoxLimiteSMTP->isChecked());
    a.SpinEditFrequenceSMTP->setEnabled(tested);
    a.LabelFrequenceSMTP->setEnabled(tested);
}

void TFormOptions::SetFtpTested(bool tested)
{
    m_ftpTested = tested;
    PageAlarm& a = *m_alarm;
    a.CheckBoxFTP->setEnabled(tested);
    a.CheckBoxFTP->setText(tested ? QStringLiteral("Transfer by &FTP (Test Succes)")
                                  : QStringLiteral("Transfer by &FTP (Not tested or Failed)"));
    m_ftp->LabelFTPResult->setText(tested ? kSucces : kFailed);
    a.SpinEditFrequenceFTP->setEnabled(tested);
    a.LabelFrequenceFTP->setEnabled(tested);
}

void TFormOptions::SetFaxTested(bool tested)
{
    m_faxTested = tested;
    PageAlarm& a = *m_alarm;
    a.CheckBoxFAX->setEnabled(tested);
    a.CheckBoxFAX->setText(tested ? QStringLiteral("Send by FA&X (Test Succes)")
                                  : QStringLiteral("Send by FA&X (Not tested or Failed)"));
    m_fax->LabelFAXResult->setText(tested ? kSucces : kFailed);
    a.CheckBoxLimiteFAX->setEnabled(tested);
    a.SpinEditLimiteFAX->setEnabled(tested && a.CheckBoxLimiteFAX->isChecked());
}

// The sound and program running flags are kept by their trial controllers.
bool TFormOptions::soundRunning() const { return m_soundTrial->running(); }

bool TFormOptions::winExecRunning() const { return m_programTrial->running(); }

TFormStopAlarm* TFormOptions::stopAlarmWindow() const { return m_soundTrial->stopAlarmWindow(); }

void TFormOptions::SetSmtpRunning(bool running)
{
    if (running == m_smtpRunning)
        return;
    m_smtpRunning = running;
    // Both SMTP and FTP report their changes to the dial-up controller; fax does not.
    m_dialUp->workerRunningChanged(running);
}

void TFormOptions::SetFtpRunning(bool running)
{
    if (running == m_ftpRunning)
        return;
    m_ftpRunning = running;
    m_dialUp->workerRunningChanged(running);
}

void TFormOptions::SetFaxRunning(bool running)
{
    if (running == m_faxRunning)
        return;
    m_faxRunning = running;
    // For fax the change only switches the Fax page's test button.
    m_fax->setTestButtonRunning(running);
}

// --- worker slots and messages -------------------------------------------------

TrialHandle* TFormOptions::trial(TrialKind kind) const { return m_trials[static_cast<int>(kind)].get(); }

void TFormOptions::setTrial(TrialKind kind, std::unique_ptr<TrialHandle> handle)
{
    // Any handle already in the slot is destroyed by the assignment.
    m_trials[static_cast<int>(kind)] = std::move(handle);
}

std::unique_ptr<TrialHandle> TFormOptions::takeTrial(TrialKind kind)
{
    // The slot is left empty and the caller owns the handle; once it goes out of scope it is
    // destroyed.
    return std::move(m_trials[static_cast<int>(kind)]);
}

void TFormOptions::postMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam)
{
    // Safe to call from a worker thread: Qt queues the event, delivers it in the dialog's thread
    // to customEvent and deletes it afterwards.
    QCoreApplication::postEvent(this, new WorkerEvent(message, wParam, lParam));
}

void TFormOptions::customEvent(QEvent* event)
{
    if (event->type() == WorkerEvent::eventType()) {
        const auto* e = static_cast<WorkerEvent*>(event);
        dispatchWorkerMessage(e->message, e->wParam, e->lParam);
        // Emitted after dispatching, so listeners see the state the handling left.
        emit workerMessageHandled(e->message, e->wParam, e->lParam);
        return;
    }
    QDialog::customEvent(event);
}

void TFormOptions::dispatchWorkerMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam)
{
    // The first controller that returns true stops the search; a message no one claims is dropped.
    for (const auto& controller : m_controllers)
        if (controller->handleWorkerMessage(message, wParam, lParam))
            return;
}

bool TFormOptions::RequestDialUpConnection(DialUpCaller caller)
{
    // The dial runs the event loop: a close meanwhile would leave the line
    // it brings up behind a hidden dialog, as during any trial's start.
    const StartingTrial starting(*this);
    // The previous value is restored rather than false, so a dial inside another dial keeps the
    // outer one's state.
    const bool wasDialling = std::exchange(m_dialling, true);
    const bool connected = m_dialUp->RequestDialUpConnection(caller);
    m_dialling = wasDialling;
    return connected;
}

// --- buttons, close -------------------------------------------------------------

void TFormOptions::showEvent(QShowEvent* event)
{
    if (m_firstShowPending) {
        m_firstShowPending = false;
        // The title set in the constructor is replaced on the first show only.
        setWindowTitle(QString::fromUtf8(kAppTitle));
    }
    QDialog::showEvent(event);
}

void TFormOptions::BitBtnOKClick()
{
    if (!SaveSettings())
        return;
    // The connection log is saved on OK only after the settings were written, on Apply likewise,
    // and on Cancel always.
    m_connection->SaveRasLog();
    close();
}

void TFormOptions::BitBtnApplyClick()
{
    if (SaveSettings())
        m_connection->SaveRasLog();
}

void TFormOptions::BitBtnCancelClick()
{
    m_connection->SaveRasLog();
    close();
}

void TFormOptions::BitBtnHelpClick() { m_services.help->openHelpFile(); }

// Escape and other rejections take Cancel's path, so they go through close() and the close query
// instead of hiding the dialog.
void TFormOptions::reject() { BitBtnCancelClick(); }

void TFormOptions::closeEvent(QCloseEvent* event)
{
    // The query waits for trials with the event loop running: a second
    // close meanwhile must not start a second query. Nor may a close run
    // inside a trial's start steps.
    if (m_closing || m_startingTrial) {
        event->ignore();
        return;
    }
    m_closing = true;
    // A refused query clears the guard, so a later close can ask again.
    if (!CloseQuery()) {
        m_closing = false;
        event->ignore();
        return;
    }
    // The locks are saved on every accepted close, including after Cancel.
    SaveLocks();
    m_services.help->closeHelp();
    event->accept();
    m_closing = false;
}

bool TFormOptions::CloseQuery()
{
    // The program comes first: the user has to close it before any other question.
    m_programTrial->WaitForProgramAtClose();

    QString running;
    // The running workers are joined into one line: e-mail and fax give "E-mail, FAX".
    if (trial(TrialKind::Email))
        running += QStringLiteral("E-mail");
    if (trial(TrialKind::Ftp))
        running += running.isEmpty() ? QStringLiteral("Tansfer by FTP") : QStringLiteral(", Transfer FTP");
    if (trial(TrialKind::Fax))
        running += running.isEmpty() ? QStringLiteral("FAX") : QStringLiteral(", FAX");
    if (!running.isEmpty()) {
        const int answer = messageBox(QStringLiteral("Process:\r") + running +
                                          QStringLiteral("\rstill running.\rDo you want to quit ?"),
                                      static_cast<int>(BoxIcon::Warning), static_cast<int>(BoxButtons::YesNo));
        // No keeps the dialog open with all trials still running.
        if (answer == IdNo)
            return false;
    }

    // The wait window shows while the trials end and goes when wait is reset, after the hang-up.
    auto wait = std::make_unique<TFormWaitClose>(this);
    wait->show();
    // Sound and fax end through their end messages, handled while we wait.
    m_soundTrial->StopSoundAtClose();
    if (auto* fax = trial(TrialKind::Fax)) {
        fax->requestStop();
        // Like the sound, the fax slot empties only when its end message is handled during this
        // loop.
        while (trial(TrialKind::Fax))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // E-mail and FTP are asked to end and waited for here.
    for (TrialKind kind : {TrialKind::Email, TrialKind::Ftp}) {
        if (auto t = takeTrial(kind)) {
            // These two are taken from their slots first, then told to end and joined here.
            t->requestTerminate();
            t->waitFor();
        }
    }
    // A version check over the line ends before the line goes; the
    // hang-up may take seconds, so the wait window stays until it is done.
    if (auto* check = trialController<VersionCheck>(); check && check->running())
        check->BitBtnCancelUpdateClick();
    // Runs after every worker has ended, so none loses its line in the middle.
    m_dialUp->hangUpAtClose();
    wait.reset();
    return true;
}

int TFormOptions::messageBox(const QString& text, int icon, int buttons)
{
    // Returns the button pressed, which CloseQuery compares with IdNo.
    return AppMessageBox(this, text, icon, buttons);
}

void TFormOptions::showError(const QString& text)
{
    AppMessageBox(this, text, static_cast<int>(BoxIcon::Error), static_cast<int>(BoxButtons::Ok));
}

void TFormOptions::BringToFront()
{
    // A minimized dialog is restored first, then shown, raised and given the focus.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

// --- pages ----------------------------------------------------------------------

void TFormOptions::setPageVisible(QWidget* page, bool visible)
{
    const int index = m_pages->indexOf(page);
    // indexOf gives -1 for a hidden page, so a page already in the asked state is left alone.
    if (visible == (index >= 0))
        return;
    if (!visible) {
        m_pages->removeTab(index);
        return;
    }
    // Back in its place: after the visible pages that come before it.
    int at = 0;
    // The position counts visible pages ahead of it in the full order: with Program hidden,
    // showing E-mail counts Scan, Pictures and Alarm and inserts at 3.
    for (const auto& entry : m_pageOrder) {
        if (entry.page == page) {
            m_pages->insertTab(at, page, entry.caption);
            return;
        }
        if (m_pages->indexOf(entry.page) >= 0)
            ++at;
    }
}

bool TFormOptions::isPageVisible(QWidget* page) const { return m_pages->indexOf(page) >= 0; }

void TFormOptions::updateConnectionPageVisible()
{
    // The connection page is needed while either E-mail or FTP is visible.
    setPageVisible(m_connection, isPageVisible(m_email) || isPageVisible(m_ftp));
}

void TFormOptions::editSchedule()
{
    TFormPeriod editor(this, m_files.schedule(), m_showHints);
    // Modal: exec runs its own event loop until the editor closes.
    editor.exec();
}

void TFormOptions::PageControlOptionsChange()
{
    // The connection page is told each time it becomes the current tab.
    if (m_pages->currentWidget() == m_connection)
        m_connection->pageShown();
}

void TFormOptions::BitBtnMinusClick() { m_pictures->BitBtnMinusClick(); }

void TFormOptions::BitBtnPlusClick() { m_pictures->BitBtnPlusClick(); }

// --- help -----------------------------------------------------------------------

void TFormOptions::ShowContextHelp(QWidget* item, QPoint globalPos)
{
    // Controls outside this dialog get the current page's help.
    if (!isInside(item))
        item = m_pages->currentWidget();
    const int number = resolveHelpNumber(item, globalPos);
    // A negative number opens the help topic of its absolute value; zero or above shows a popup at
    // the given point.
    if (number < 0)
        m_services.help->showTopic(-number);
    else
        m_services.help->showPopup(number, globalPos);
}

bool TFormOptions::isInside(const QObject* object) const
{
    // Walks the parent chain up to this dialog; a null object gives false.
    for (const QObject* o = object; o; o = o->parent())
        if (o == this)
            return true;
    return false;
}

void TFormOptions::keyPressEvent(QKeyEvent* event)
{
    // Enter reaches the dialog when the control with the focus left it
    // unused; the dialog would press OK then. Someone confirming a value
    // with Enter does not mean to save and close (the fax number field adds
    // its number itself), and Enter on a button means that button.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only plain Enter or keypad Enter is handled here; with Ctrl, Shift or Alt it goes on to
    // QDialog.
    if (enter && !(event->modifiers() & ~Qt::KeypadModifier)) {
        QWidget* focus = QApplication::focusWidget();
        // Enter in a one-line field is swallowed: it neither presses OK nor goes further.
        if (isSingleLineField(focus)) {
            event->accept();
            return;
        }
        auto* button = qobject_cast<QAbstractButton*>(focus);
        // Checkboxes and radio buttons are left out, so Enter on them reaches QDialog, which
        // presses the default button.
        if (button && isInside(button) && !qobject_cast<QCheckBox*>(button) && !qobject_cast<QRadioButton*>(button)) {
            event->accept();
            // A disabled button swallows the Enter without acting.
            if (button->isEnabled())
                button->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

bool TFormOptions::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        // The keypad's minus and plus act on the quality from any page; the
        // key still reaches the control that has the focus.
        const auto* key = static_cast<QKeyEvent*>(event);
        // The filter sees the key once for each object it passes through; acting only when the
        // watched object is the focus widget makes one press act once, and window() == this leaves
        // out other windows.
        if ((key->modifiers() & Qt::KeypadModifier) && watched->isWidgetType() && isInside(watched) &&
            static_cast<QWidget*>(watched)->window() == this && watched == QApplication::focusWidget()) {
            if (key->key() == Qt::Key_Minus)
                BitBtnMinusClick();
            else if (key->key() == Qt::Key_Plus)
                BitBtnPlusClick();
        }
        // break, not return true, so the key still reaches the focused control.
        break;
    }
    case QEvent::ToolTip:
        // With hints off every tooltip in the dialog is swallowed.
        if (!m_showHints && isInside(watched))
            return true;
        break;
    case QEvent::QueryWhatsThis:
        // Accepting the query lets every control of the dialog take a What's This click, even
        // without a What's This text.
        if (isInside(watched)) {
            event->accept();
            return true;
        }
        break;
    case QEvent::WhatsThis:
        if (watched->isWidgetType() && isInside(watched)) {
            const auto* help = static_cast<QHelpEvent*>(event);
            // The click opens the context help at its point and is consumed, so Qt shows no text
            // of its own.
            ShowContextHelp(static_cast<QWidget*>(watched), help->globalPos());
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orv
