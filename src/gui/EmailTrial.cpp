/*
 * Runs the e-mail trial from the E-mail page's Test button to its end. The click checks the shared
 * modem and reads the latest picture. StartEmail passes the dial-up step and starts a TSMTPThread
 * in the form's Email trial slot. The worker's progress and end messages come back through
 * handleWorkerMessage. FinishEmail takes the slot back and keeps the worker's failure, which
 * EmailEnd shows in its box. The form's slot and m_starting together stop a second press from
 * starting a second worker.
 */
#include "EmailTrial.h"

#include "AppMessageBox.h"
#include "PageAlarm.h"
#include "PageConnection.h"
#include "PageEmail.h"
#include "PageLog.h"
#include "TFormOptions.h"
#include "WorkerTrial.h"
#include "core/actions/TSMTPThread.h"
#include "core/net/SmtpClient.h"
#include "core/worker/WorkerKind.h"

#include <QCheckBox>
#include <QLabel>

namespace orv {

namespace {

using EmailWorkerTrial = WorkerTrial<TSMTPThread>;

// The whole failure box, its fixed text included, stays within this many characters; failureText
// cuts the reason to fit.
constexpr int kMaxBoxText = 255;
const QString kFailedBox = QStringLiteral("Error occured.\rYou can't use \"Send an E-mail\"");
const QString kSucceededBox = QStringLiteral("You didn't find error.\rVerify reception of the e-mail\rto use \"Send an E-mail\".");
const QString kErrorCaption = QStringLiteral("Test result: Error Send an E-mail");

} // namespace

EmailTrial::EmailTrial(TFormOptions& form) : TrialController(form)
{
    connect(form.pageEmail(), &PageEmail::testRequested, this, &EmailTrial::BitBtnTestSmtpClick);
}

// Progress carries its step in wParam and the end carries its result in lParam. False leaves an
// unknown message to the caller's other handlers.
bool EmailTrial::handleWorkerMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam)
{
    switch (message) {
    case WM_EMAIL_PROGRESS:
        EmailProgress(wParam);
        return true;
    case WM_EMAIL_END:
        EmailEnd(lParam);
        return true;
    default:
        return false;
    }
}

void EmailTrial::BitBtnTestSmtpClick()
{
    TFormOptions& f = form();
    // One modem cannot carry a fax call and the Internet at once.
    if (f.faxRunning() && f.pageAlarm()->CheckBoxSameDevice->isChecked()) {
        f.messageBox(QStringLiteral("Fax process running...\rand using the same device (modem)."),
                     static_cast<int>(BoxIcon::Information), static_cast<int>(BoxButtons::Ok));
        return;
    }
    // Pressing Test marks the settings modified only when no trial is running or starting, so a
    // press that StartEmail will ignore changes nothing.
    if (!f.trial(TrialKind::Email) && !m_starting)
        f.SetModified(true);
    // Any exception from reading the picture or building the attachments leaves the error caption
    // on the page and in the dial-up log, and starts no worker.
    try {
        f.setLastImage(readLastImage(f.files(), f.lastImage()));
        StartEmail(emailTestAttachments(f.lastImage()));
    } catch (const std::exception&) {
        f.pageEmail()->LabelSMTPResult->setText(kErrorCaption);
        f.pageConnection()->appendRasLineWhenDialling(kErrorCaption);
    }
}

void EmailTrial::StartEmail(const std::vector<std::string>& files)
{
    TFormOptions& f = form();
    // A running trial or one still passing the dial-up step makes the press a no-op.
    if (f.trial(TrialKind::Email) || m_starting)
        return;
    // m_starting covers the stretch before the slot is taken, the dial-up step included. It is
    // cleared on every way out of this method.
    m_starting = true;
    // The dial-up step says itself why it failed ("RAS Fail").
    if (!f.RequestDialUpConnection(DialUpCaller::Email)) {
        m_starting = false;
        return;
    }
    PageEmail& page = *f.pageEmail();
    page.setTrialRunning(true);
    f.SetSmtpTested(false);

    // The slot is taken before the worker exists: a second press finds it.
    auto owned = std::make_unique<EmailWorkerTrial>();
    EmailWorkerTrial* trial = owned.get();
    f.setTrial(TrialKind::Email, std::move(owned));
    // The previous trial's failure is cleared so a new start never shows an old reason.
    m_lastFailure = {};
    const SmtpClientTemplate client = page.smtpClient();
    const std::string message = page.messageText();
    const bool addSendDate = page.CheckBoxDateMail->isChecked();
    const bool logEnabled = f.pageLog()->CheckBoxLogFile->isChecked();
    // The factory builds the worker and the second lambda sets it up before it runs. Both capture
    // this method's locals by reference, so they are only valid during start().
    const auto result = trial->slot().start(
        [&] { return std::make_unique<TSMTPThread>(&f, f.files()[SettingsFile::SmtpLog], client); },
        [&](TSMTPThread& worker) {
            f.SetSmtpRunning(true);
            setUpEmailTest(worker, message, addSendDate, files);
            worker.setLogEnabled(logEnabled);
            if (m_clock)
                worker.setClock(*m_clock);
        });
    // m_starting is cleared before the result is checked, so a failed start leaves no stale flag
    // behind.
    m_starting = false;
    if (result == WorkerSlot<TSMTPThread>::StartResult::Started)
        return;
    // If the thread did not start, the slot is freed and the page is unlocked before the warning
    // box shows.
    FinishEmail();
    f.messageBox(QString::fromStdString(createThreadErrorText(WorkerKind::Email)),
                 static_cast<int>(BoxIcon::Warning), static_cast<int>(BoxButtons::Ok));
}

void EmailTrial::FinishEmail()
{
    TFormOptions& f = form();
    if (auto handle = f.takeTrial(TrialKind::Email)) {
        // The worker's thread is joined before its failure is read, so the failure read is the
        // final one. A slot without a worker keeps the cleared failure.
        if (auto* trial = dynamic_cast<EmailWorkerTrial*>(handle.get()); trial && trial->worker()) {
            trial->worker()->join();
            m_lastFailure = trial->worker()->failure();
        }
        handle->waitFor();
    }
    f.pageEmail()->setTrialRunning(false);
    f.SetSmtpRunning(false);
}

void EmailTrial::EmailProgress(std::intptr_t step)
{
    form().pageEmail()->LabelSMTPResult->setText(
        displayText(QStringLiteral("Test result:\r") + QString::fromStdString(emailProgressText(step))));
}

void EmailTrial::EmailEnd(std::intptr_t lParam)
{
    TFormOptions& f = form();
    // The close query may have freed the worker already.
    if (!f.trial(TrialKind::Email))
        return;
    FinishEmail();
    // Only lParam 1 counts as success; any other value is a failure.
    const bool succeeded = lParam == 1;
    f.SetSmtpTested(succeeded);
    f.pageConnection()->appendRasLineWhenDialling(succeeded ? QStringLiteral("E-mail send")
                                                            : QStringLiteral("Fail sending e-mail"));
    // The failure box comes from m_lastFailure, which FinishEmail filled just above.
    f.messageBox(succeeded ? kSucceededBox : failureText(m_lastFailure), static_cast<int>(BoxIcon::Information),
                 static_cast<int>(BoxButtons::Ok));
    f.SetSmtpRunning(false);
}

QString EmailTrial::failureText(const NetError& error)
{
    // With no recorded failure reason, the box has the usual text alone.
    if (error.ok())
        return kFailedBox;
    const QString hint = QString::fromStdString(smtpFailureHint(error));
    QString reason = QString::fromStdString(error.reason());
    // The room left for the reason is 255 minus the fixed text, the two line breaks and, when
    // there is a hint, the hint plus its line break. The fixed text is 45 characters, so with a
    // 20-character hint the room is 255 − 45 − 2 − 21 = 187.
    const int room = kMaxBoxText - static_cast<int>(kFailedBox.size()) - 2 -
                     static_cast<int>(hint.isEmpty() ? 0 : hint.size() + 1);
    if (reason.size() > room)
        reason = reason.left(room - 3) + QStringLiteral("...");
    return kFailedBox + QStringLiteral("\r\r") + reason + (hint.isEmpty() ? QString() : QStringLiteral("\r") + hint);
}

} // namespace orv
