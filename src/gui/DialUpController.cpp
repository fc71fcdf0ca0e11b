/*
 * Connects the options dialog's connection page to a DialUpLine that dials, watches and hangs up a
 * phone-book entry through TRas. syncSettings() copies the page's controls into the line's
 * settings before most calls into the line, so the line acts on what the dialog shows. The
 * component's events arrive on a descriptor watched by a QSocketNotifier and are dispatched on the
 * GUI thread. The line reports back through callbacks that enable, disable and relabel the page's
 * controls. A one-second timer drives the inactivity countdown shown in the progress bar. Internet
 * trials ask for the line through RequestDialUpConnection().
 */
#include "DialUpController.h"

#include "AppMessageBox.h"
#include "OptionsWidgets.h"
#include "PageAlarm.h"
#include "PageConnection.h"
#include "PageEmail.h"
#include "PageFtp.h"
#include "SettingsText.h"
#include "TFormOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QTimer>

namespace orv {

DialUpController::DialUpController(TFormOptions& form, std::unique_ptr<DialUpBackend> backend, Clock& clock)
    : m_form(form)
{
    m_line = std::make_unique<DialUpLine>(
        std::make_unique<TRas>(std::move(backend)), clock,
        [this](const std::string& line, DialUpLine::LineKind kind) {
            // Status lines and other lines go to separate parts of the page, both converted from
            // the settings' text form.
            if (kind == DialUpLine::LineKind::Status)
                page().appendRasStatus(fromSettingsText(line));
            else
                page().appendRasLine(fromSettingsText(line));
        });
    // The step waits handling the dialog's events: the component's notices
    // and the user's clicks.
    m_line->setWaitHook([](bool pending) {
        // With events pending, one pass handles them; with none, it blocks until the next event so
        // the wait does not spin.
        if (pending)
            QCoreApplication::processEvents();
        else
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return true;
    });
    DialUpLine& line = *m_line;
    // These callbacks capture this; the line is owned by m_line and goes with the controller.
    line.onBusy = [this] { RasBusy(); };
    line.onConnected = [this] { RasConnect(); };
    line.onDisconnected = [this] { RasDisconnect(); };
    line.onEntriesChanged = [this] { refreshEntries(); };
    // The line only says whether the countdown runs; each tick then goes through TimerRasTimer()
    // to inactivityTick().
    line.onCountdown = [this](bool running) {
        if (running)
            m_timerRas->start();
        else
            m_timerRas->stop();
    };

    // The component's reports reach this thread through the event loop.
    m_rasEvents = new QSocketNotifier(Ras().eventFd(), QSocketNotifier::Read, this);
    // Settings are synced before dispatch, so callbacks run by the events see the page's current
    // choices.
    connect(m_rasEvents, &QSocketNotifier::activated, this, [this] {
        syncSettings();
        m_line->dispatchEvents();
    });

    // Parented to the form, so Qt deletes it with the form; each 1000 ms timeout is one countdown
    // tick.
    m_timerRas = new QTimer(&form);
    m_timerRas->setObjectName(QStringLiteral("TimerRas"));
    m_timerRas->setInterval(1000);
    connect(m_timerRas, &QTimer::timeout, this, &DialUpController::TimerRasTimer);

    PageConnection& p = page();
    connect(&p, &PageConnection::editEntryRequested, this, &DialUpController::editEntry);
    connect(&p, &PageConnection::createEntryRequested, this, &DialUpController::createEntry);
    connect(&p, &PageConnection::connectionToggleRequested, this, &DialUpController::toggleConnection);
    // Changing the connection type or the selected entry recomputes the enabled state and re-reads
    // the entry's state.
    connect(p.RadioGroupConnexion, &RadioGroup::indexChanged, this, &DialUpController::deriveEnabled);
    connect(p.ComboBoxRas, &QComboBox::currentIndexChanged, this, &DialUpController::deriveEnabled);
    connect(p.CheckBoxAutoDisconnect, &QCheckBox::toggled, this, &DialUpController::showProgressBar);

    // The list is filled before the settings select their entry.
    p.setRasEntries(Ras().listEntries(), QString());
}

DialUpController::~DialUpController() = default;

PageConnection& DialUpController::page() const { return *m_form.pageConnection(); }

std::string DialUpController::entry() const { return toSettingsText(page().rasEntry()); }

void DialUpController::syncSettings()
{
    const PageConnection& p = page();
    DialUpLine::Settings s;
    // The step runs when the component's flag is on: an entry of the phone
    // book is selected with the modem type.
    s.dialUp = p.rasEnabled();
    s.entry = entry();
    // A disabled auto-disconnect box counts as unchecked, whatever its check state.
    s.disconnect = p.CheckBoxAutoDisconnect->isChecked() && p.CheckBoxAutoDisconnect->isEnabled();
    s.delayMinutes = p.SpinEditMinute->value();
    m_line->setSettings(s);
}

void DialUpController::settingsLoaded() { deriveEnabled(); }

void DialUpController::deriveEnabled()
{
    Ras().setEnabled(page().rasEnabled());
    syncSettings();
    // No value leaves the button's caption as it is.
    if (const std::optional<bool> up = m_line->lookAtEntry())
        page().setDoConnexionCaption(*up);
}

void DialUpController::refreshEntries()
{
    // Whatever the editors changed: the selected name stays selected.
    page().setRasEntries(Ras().listEntries(), page().rasEntry());
    // Run after the refill, so the enabled state and caption follow the entry now selected.
    deriveEnabled();
}

// --- the page's buttons --------------------------------------------------------------

void DialUpController::editorNotStarted(EditorStart result)
{
    // Only a failure shows a box; any failure other than NoEditor gets the generic text.
    if (result == EditorStart::Started)
        return;
    m_form.messageBox(result == EditorStart::NoEditor
                          ? QStringLiteral("No connection editor is installed.\rInstall \"nm-connection-editor\" "
                                           "or use the network settings of your desktop.")
                          : QStringLiteral("Unable to start the connection editor."),
                      static_cast<int>(BoxIcon::Information), static_cast<int>(BoxButtons::Ok));
}

void DialUpController::editEntry(const QString& name)
{
    // An empty optional means there is no start result to report.
    if (const auto result = Ras().editEntry(toSettingsText(name)))
        editorNotStarted(*result);
}

void DialUpController::createEntry()
{
    editorNotStarted(Ras().createEntry());
    // The editor runs on its own: the list follows NetworkManager's reports
    // of its changes as they come.
    refreshEntries();
}

void DialUpController::toggleConnection(const QString&)
{
    // The page asks for its selected entry, which the line follows.
    syncSettings();
    m_line->connectOrHangUp();
    // Nothing under way (an entry on its way up elsewhere, say): no event
    // will give the button back.
    if (!Ras().isBusy())
        page().ButtonDoConnexion->setEnabled(page().rasEntryListed());
}

// --- events of the component -----------------------------------------------------------

void DialUpController::RasBusy()
{
    PageConnection& p = page();
    // Every control that picks or edits the entry is disabled; the connect button is left as it
    // is.
    for (QWidget* w : std::initializer_list<QWidget*>{p.RadioGroupConnexion, p.LabelRas, p.ComboBoxRas,
                                                      p.ButtonRasParametre, p.ButtonRasNew})
        w->setEnabled(false);
}

void DialUpController::RasConnect()
{
    PageConnection& p = page();
    p.setDoConnexionCaption(true);
    p.ButtonDoConnexion->setEnabled(true);
    p.ProgressBarRas->setValue(100);
    showProgressBar();
}

void DialUpController::RasDisconnect()
{
    PageConnection& p = page();
    p.setDoConnexionCaption(false);
    p.ButtonDoConnexion->setEnabled(true);
    p.ProgressBarRas->setValue(0);
    showProgressBar();

    // After a hang-up, the entry controls and auto-disconnect come back only for the modem type,
    // and the settings button follows rasEnabled().
    const bool modem = p.connectionType() == PageConnection::Modem;
    p.RadioGroupConnexion->setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{p.LabelRas, p.ComboBoxRas, p.ButtonRasNew,
                                                      p.CheckBoxAutoDisconnect})
        w->setEnabled(modem);
    Ras().setEnabled(p.rasEnabled());
    p.ButtonRasParametre->setEnabled(p.rasEnabled());
}

// --- inactivity -----------------------------------------------------------------------

void DialUpController::showProgressBar()
{
    // Example: with a connection made elsewhere and the box checked, the bar stays hidden, because
    // connectedByUs() is false.
    page().ProgressBarRas->setVisible(m_line->connectedByUs() && page().CheckBoxAutoDisconnect->isChecked());
}

void DialUpController::workerRunningChanged(bool running)
{
    syncSettings();
    // The line learns of every worker start and stop, with settings freshly read from the page.
    m_line->activityChanged(running);
}

void DialUpController::restartInactivityCountdown()
{
    syncSettings();
    m_line->restartInactivityCountdown();
}

void DialUpController::TimerRasTimer()
{
    syncSettings();
    // No value means nothing new to show; otherwise the bar takes the amount left.
    if (const std::optional<int> left = m_line->inactivityTick())
        page().ProgressBarRas->setValue(*left);
}

// --- the Internet trials ---------------------------------------------------------------

bool DialUpController::RequestDialUpConnection(DialUpCaller caller)
{
    syncSettings();
    std::string reason;
    // On success the trial goes on; on failure only the caller's check box and result label are
    // relabelled.
    if (m_line->request(caller, reason))
        return true;
    // The connection log holds the reason.
    switch (caller) {
    case DialUpCaller::Email:
        m_form.pageAlarm()->CheckBoxSMTP->setText(QStringLiteral("Send an E-mail (RAS Fail)"));
        m_form.pageEmail()->LabelSMTPResult->setText(QStringLiteral("Test result: RAS Fail"));
        break;
    case DialUpCaller::Ftp:
        m_form.pageAlarm()->CheckBoxFTP->setText(QStringLiteral("Transfer by &FTP (RAS Fail)"));
        m_form.pageFtp()->LabelFTPResult->setText(QStringLiteral("Test result: RAS Fail"));
        break;
    // A version check has no labels to change.
    case DialUpCaller::Version:
        break;
    }
    return false;
}

void DialUpController::hangUpAtClose()
{
    syncSettings();
    // Synced first, so the line decides with the page's final settings.
    m_line->hangUpAtClose();
}

} // namespace orv
