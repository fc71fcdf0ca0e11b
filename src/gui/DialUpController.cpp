#include "DialUpController.h"

#include "AppMessageBox.h"
#include "OptionsWidgets.h"
#include "PageAlarm.h"
#include "PageConnection.h"
#include "PageEmail.h"
#include "PageFtp.h"
#include "SettingsText.h"
#include "TFormOptions.h"
#include "core/worker/LogDate.h"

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

namespace {

// What sets the callers of the connection step apart.
struct CallerRules {
    const char* banner;
    const char* suffix;
    bool stopsTimerRas; // and handles pending events before it looks
};

const CallerRules& rulesOf(DialUpCaller caller)
{
    static const CallerRules email{"--- Send E-mail --- ", " (E-mail)", true};
    static const CallerRules ftp{"--- Transfer by FTP --- ", " (FTP)", false};
    static const CallerRules version{"--- Check Version --- ", " (version)", true};
    switch (caller) {
    case DialUpCaller::Email:
        return email;
    case DialUpCaller::Ftp:
        return ftp;
    case DialUpCaller::Version:
        break;
    }
    return version;
}

// A duration in whole seconds as a time of day in the user's time format;
// a day or more has no time of day and keeps counting hours ("27:03:00").
QString durationText(std::uint32_t ms)
{
    const unsigned s = ms / 1000;
    if (s < 24 * 3600)
        return QString::fromStdString(formatUserTime(int(s / 3600), int(s / 60 % 60), int(s % 60)));
    return QString::asprintf("%02u:%02u:%02u", s / 3600, (s / 60) % 60, s % 60);
}

} // namespace

DialUpController::DialUpController(TFormOptions& form, std::unique_ptr<DialUpBackend> backend, Clock& clock)
    : m_form(form), m_clock(clock), m_ras(std::make_unique<TRas>(std::move(backend)))
{
    TRas& ras = *m_ras;
    ras.onError = [this](TRas&, int error, const std::string& text) { RasError(error, text); };
    ras.onConnect = [this](TRas&) { RasConnect(); };
    ras.onDisconnect = [this](TRas&) { RasDisconnect(); };
    ras.onEvent = [this](TRas&, std::uint16_t value, const std::string& status) { RasEvent(value, status); };
    ras.onBusy = [this](TRas&) { RasBusy(); };
    ras.onEntriesChanged = [this](TRas&) { refreshEntries(); };

    // The component's reports reach this thread through the event loop.
    m_rasEvents = new QSocketNotifier(ras.eventFd(), QSocketNotifier::Read, this);
    connect(m_rasEvents, &QSocketNotifier::activated, this, [this] { m_ras->dispatchEvents(); });

    m_timerRas = new QTimer(&form);
    m_timerRas->setObjectName(QStringLiteral("TimerRas"));
    m_timerRas->setInterval(1000);
    connect(m_timerRas, &QTimer::timeout, this, &DialUpController::TimerRasTimer);

    PageConnection& p = page();
    connect(&p, &PageConnection::editEntryRequested, this, &DialUpController::editEntry);
    connect(&p, &PageConnection::createEntryRequested, this, &DialUpController::createEntry);
    connect(&p, &PageConnection::connectionToggleRequested, this, &DialUpController::toggleConnection);
    connect(p.RadioGroupConnexion, &RadioGroup::indexChanged, this, &DialUpController::deriveEnabled);
    connect(p.ComboBoxRas, &QComboBox::currentIndexChanged, this, &DialUpController::deriveEnabled);
    connect(p.CheckBoxAutoDisconnect, &QCheckBox::toggled, this, &DialUpController::showProgressBar);

    // The list is filled before the settings select their entry.
    p.setRasEntries(ras.listEntries(), QString());
}

DialUpController::~DialUpController() = default;

PageConnection& DialUpController::page() const { return *m_form.pageConnection(); }

std::string DialUpController::entry() const { return toSettingsText(page().rasEntry()); }

std::uint32_t DialUpController::tickNow() const
{
    // A 32-bit millisecond tick count, as the countdown compares them.
    return static_cast<std::uint32_t>(m_clock.steady().count());
}

void DialUpController::append(const QString& line) { page().appendRasLine(line); }

void DialUpController::settingsLoaded() { deriveEnabled(); }

void DialUpController::deriveEnabled()
{
    m_ras->setEnabled(page().rasEnabled());
    if (!m_ras->isBusy() && !m_lineUp) {
        const std::string e = entry();
        const bool up = m_ras->isConnected(e);
        if (up)
            seenConnected(e);
        else if (m_connectedEntry == e)
            m_connectedEntry.reset(); // went down elsewhere
        page().setDoConnexionCaption(up);
    }
}

void DialUpController::seenConnected(const std::string& e)
{
    if (m_connectedEntry == e)
        return;
    m_connectedEntry = e;
    m_connectStartTick = tickNow();
}

void DialUpController::refreshEntries()
{
    // Whatever the editors changed: the selected name stays selected.
    page().setRasEntries(m_ras->listEntries(), page().rasEntry());
    deriveEnabled();
}

// --- the page's buttons --------------------------------------------------------------

void DialUpController::editorNotStarted(EditorStart result)
{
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
    if (const auto result = m_ras->editEntry(toSettingsText(name)))
        editorNotStarted(*result);
}

void DialUpController::createEntry()
{
    editorNotStarted(m_ras->createEntry());
    // The editor runs on its own: the list follows NetworkManager's reports
    // of its changes as they come.
    refreshEntries();
}

void DialUpController::toggleConnection(const QString& name)
{
    const std::string e = toSettingsText(name);
    if (m_ras->isConnected(e)) {
        seenConnected(e);
        m_ras->hangUp(e);
    } else {
        m_rasErrorFlag = false;
        m_ras->dial(e);
    }
    // Nothing under way (an entry on its way up elsewhere, say): no event
    // will give the button back.
    if (!m_ras->isBusy())
        page().ButtonDoConnexion->setEnabled(page().rasEntryListed());
}

// --- events of the component -----------------------------------------------------------

void DialUpController::RasBusy()
{
    PageConnection& p = page();
    for (QWidget* w : std::initializer_list<QWidget*>{p.RadioGroupConnexion, p.LabelRas, p.ComboBoxRas,
                                                      p.ButtonRasParametre, p.ButtonRasNew})
        w->setEnabled(false);
}

void DialUpController::RasEvent(std::uint16_t, const std::string& status)
{
    page().appendRasStatus(fromSettingsText(status));
}

void DialUpController::RasConnect()
{
    PageConnection& p = page();
    append(QStringLiteral("RAS connected: ") + p.rasEntry());
    p.setDoConnexionCaption(true);
    p.ButtonDoConnexion->setEnabled(true);
    m_lineUp = true;
    m_inactivityStartTick = tickNow();
    p.ProgressBarRas->setValue(100);
    showProgressBar();
    m_connectStartTick = tickNow();
    m_connectedEntry = entry();
    setTimerRas(true);
}

void DialUpController::RasDisconnect()
{
    PageConnection& p = page();
    append(QStringLiteral("RAS disconnected: ") + p.rasEntry());
    p.setDoConnexionCaption(false);
    p.ButtonDoConnexion->setEnabled(true);
    m_lineUp = false;
    m_inactivityStartTick = 0;
    m_timerRas->stop();
    p.ProgressBarRas->setValue(0);
    showProgressBar();
    // A line the dialog never saw up (a failed dial) has no time.
    const std::uint32_t duration = m_rasErrorFlag || !m_connectedEntry ? 0 : tickNow() - m_connectStartTick;
    m_connectedEntry.reset();
    append(QStringLiteral("Time: ") + durationText(duration));

    const bool modem = p.connectionType() == PageConnection::Modem;
    p.RadioGroupConnexion->setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{p.LabelRas, p.ComboBoxRas, p.ButtonRasNew,
                                                      p.CheckBoxAutoDisconnect})
        w->setEnabled(modem);
    m_ras->setEnabled(p.rasEnabled());
    p.ButtonRasParametre->setEnabled(p.rasEnabled());
}

void DialUpController::RasError(int error, const std::string& errorMsg)
{
    m_rasErrorFlag = true;
    append(QStringLiteral("Error: ") + QString::number(error) + QLatin1Char(' ') + fromSettingsText(errorMsg));
    RasDisconnect();
}

// --- inactivity -----------------------------------------------------------------------

void DialUpController::setTimerRas(bool on)
{
    // Never while an e-mail or FTP trial may be using the line, even when
    // the other one of the two has just ended.
    if (on && !m_form.smtpRunning() && !m_form.ftpRunning())
        m_timerRas->start();
    else
        m_timerRas->stop();
}

void DialUpController::showProgressBar()
{
    page().ProgressBarRas->setVisible(m_lineUp && page().CheckBoxAutoDisconnect->isChecked());
}

void DialUpController::workerRunningChanged()
{
    if (!m_ras->enabled())
        return;
    m_inactivityStartTick = tickNow();
    setTimerRas(true);
}

void DialUpController::restartInactivityCountdown()
{
    if (!m_ras->enabled() || !m_lineUp)
        return;
    m_inactivityStartTick = tickNow();
    setTimerRas(true);
}

void DialUpController::TimerRasTimer()
{
    PageConnection& p = page();
    if (!m_ras->enabled() || !p.CheckBoxAutoDisconnect->isChecked() || !p.CheckBoxAutoDisconnect->isEnabled())
        return;
    const std::uint64_t limit = static_cast<std::uint64_t>(p.SpinEditMinute->value()) * 60000;
    const std::uint32_t elapsed = tickNow() - m_inactivityStartTick;
    const std::uint64_t percent = std::uint64_t{elapsed} * 100 / limit;
    if (percent <= 100)
        p.ProgressBarRas->setValue(100 - static_cast<int>(percent));
    const std::string e = entry();
    // The hang-up's notice then runs RasDisconnect.
    if (elapsed > limit && m_ras->isConnected(e)) {
        seenConnected(e);
        m_ras->hangUp(e);
    }
}

// --- the Internet trials ---------------------------------------------------------------

bool DialUpController::RequestDialUpConnection(DialUpCaller caller)
{
    const CallerRules& rules = rulesOf(caller);
    bool ok = true;
    // Without a usable entry (another connection type, an empty phone book)
    // the trials go on line without this step.
    if (m_ras->enabled()) {
        if (rules.stopsTimerRas)
            m_timerRas->stop();
        m_rasErrorFlag = false;
        append(QString());
        append(QString::fromLatin1(rules.banner) +
               fromSettingsText(formatLogDate(m_clock.local(), userShortMonthNames())));
        if (rules.stopsTimerRas)
            QCoreApplication::processEvents();
        const std::string e = entry();
        const QString suffix = QString::fromLatin1(rules.suffix);
        if (m_ras->isConnected(e)) {
            seenConnected(e);
            append(QStringLiteral("Connection already activated: ") + fromSettingsText(e) + suffix);
        } else if (!m_ras->isBusy()) {
            append(QStringLiteral("Connection request: ") + fromSettingsText(e) + suffix);
            m_ras->dial(e);
        }
        // The component's notices and the user's clicks are handled meanwhile.
        while (m_ras->isBusy() && !m_rasErrorFlag)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ok = !m_rasErrorFlag;
    }
    if (!ok) {
        switch (caller) {
        case DialUpCaller::Email:
            append(QStringLiteral("Error RAS"));
            m_form.pageAlarm()->CheckBoxSMTP->setText(QStringLiteral("Send an E-mail (RAS Fail)"));
            m_form.pageEmail()->LabelSMTPResult->setText(QStringLiteral("Test result: RAS Fail"));
            break;
        case DialUpCaller::Ftp:
            m_form.pageAlarm()->CheckBoxFTP->setText(QStringLiteral("Transfer by &FTP (RAS Fail)"));
            m_form.pageFtp()->LabelFTPResult->setText(QStringLiteral("Test result: RAS Fail"));
            break;
        case DialUpCaller::Version:
            break;
        }
    }
    if (caller == DialUpCaller::Ftp)
        m_inactivityStartTick = tickNow();
    return ok;
}

void DialUpController::hangUpAtClose()
{
    const std::string e = entry();
    if (m_ras->isConnected(e)) {
        seenConnected(e);
        m_ras->hangUp(e);
    }
}

} // namespace orv
