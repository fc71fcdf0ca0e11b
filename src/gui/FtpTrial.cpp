/*
 * Runs the FTP trial from the FTP page's Test button to its end. The click checks the shared modem
 * and builds the file list from the latest picture and, when chosen, the web page file. StartFtp
 * passes the dial-up step and starts a TFTPThread in the form's Ftp trial slot, and its progress
 * and end messages arrive through handleWorkerMessage. FinishFtp frees the slot and keeps the
 * worker's failure text. FtpEnd puts that text in the result label's tooltip.
 */
#include "FtpTrial.h"

#include "AppMessageBox.h"
#include "OptionsWidgets.h"
#include "PageAlarm.h"
#include "PageConnection.h"
#include "PageFtp.h"
#include "PageLog.h"
#include "SettingsText.h"
#include "TFormOptions.h"
#include "WorkerTrial.h"
#include "core/actions/TFTPThread.h"
#include "core/worker/WorkerKind.h"

#include <QCheckBox>
#include <QLabel>

namespace orv {

namespace {

using FtpWorkerTrial = WorkerTrial<TFTPThread>;

const QString kErrorCaption = QStringLiteral("Test result: Error Transfer by FTP");

} // namespace

FtpTrial::FtpTrial(TFormOptions& form) : TrialController(form)
{
    connect(form.pageFtp(), &PageFtp::testRequested, this, &FtpTrial::BitBtnTestFTPClick);
    // The FTP page's rules follow the connection page's FTP connection choice directly, without
    // passing through this class.
    connect(form.pageConnection(), &PageConnection::ftpConnectionChanged, form.pageFtp(),
            &PageFtp::applyConnectionRules);
}

// wParam and lParam carry the progress step and value; the end carries its result in lParam.
bool FtpTrial::handleWorkerMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam)
{
    switch (message) {
    case WM_FTP_PROGRESS:
        FtpProgress(wParam, lParam);
        return true;
    case WM_FTP_END:
        FtpEnd(lParam);
        return true;
    default:
        return false;
    }
}

void FtpTrial::BitBtnTestFTPClick()
{
    TFormOptions& f = form();
    // One modem cannot carry a fax call and the Internet at once.
    if (f.faxRunning() && f.pageAlarm()->CheckBoxSameDevice->isChecked()) {
        f.messageBox(QStringLiteral("Fax process running...\rand using the same device (modem)."),
                     static_cast<int>(BoxIcon::Information), static_cast<int>(BoxButtons::Ok));
        return;
    }
    // Only a press that can start a trial marks the settings modified.
    if (!f.trial(TrialKind::Ftp) && !m_starting)
        f.SetModified(true);
    try {
        // The latest picture as last read (at load or by the e-mail test).
        const PageFtp& page = *f.pageFtp();
        // Exceptions from building the file list leave the error caption on the page and in the
        // dial-up log, and nothing starts.
        StartFtp(ftpTestFiles(f.lastImage(), page.CheckBoxSendHTML->isChecked(),
                              toSettingsText(page.FilenameEditHTML->text())));
    } catch (const std::exception&) {
        f.pageFtp()->LabelFTPResult->setText(kErrorCaption);
        f.pageConnection()->appendRasLineWhenDialling(kErrorCaption);
    }
}

void FtpTrial::StartFtp(const std::vector<std::string>& files)
{
    TFormOptions& f = form();
    // Re-entry is refused while a trial runs or passes the dial-up step; m_starting is cleared on
    // every way out.
    if (f.trial(TrialKind::Ftp) || m_starting)
        return;
    m_starting = true;
    // The dial-up step says itself why it failed ("RAS Fail"); it also
    // restarts the inactivity countdown, whether it ran or not.
    if (!f.RequestDialUpConnection(DialUpCaller::Ftp)) {
        m_starting = false;
        return;
    }
    PageFtp& page = *f.pageFtp();
    page.setTrialRunning(true);
    f.SetFtpTested(false);
    // The old failure and its tooltip are cleared so the running trial shows none.
    m_lastFailure.clear();
    page.LabelFTPResult->setToolTip(QString());

    // The slot is taken before the worker exists: a second press finds it.
    auto owned = std::make_unique<FtpWorkerTrial>();
    FtpWorkerTrial* trial = owned.get();
    f.setTrial(TrialKind::Ftp, std::move(owned));
    FtpClientTemplate client = page.ftpClient();
    // The connection comes from the connection page and overrides whatever the FTP page's client
    // template held.
    client.connection = f.pageConnection()->ftpConnection();
    FtpSettings ftp;
    page.save(ftp);
    AlerteSettings alerte;
    alerte.log = f.pageLog()->CheckBoxLogFile->isChecked();
    // Both lambdas capture locals by reference and are only valid during start(). On a failed
    // start, FinishFtp frees the slot before the warning box.
    const auto result = trial->slot().start(
        [&] { return std::make_unique<TFTPThread>(&f, f.files().ftpLog(), client, files); },
        [&](TFTPThread& worker) {
            f.SetFtpRunning(true);
            setUpFtpRun(worker, ftp, alerte, f.files().iModeTmp(), true);
            if (m_clock)
                worker.setClock(*m_clock);
        });
    m_starting = false;
    if (result == WorkerSlot<TFTPThread>::StartResult::Started)
        return;
    FinishFtp();
    f.messageBox(QString::fromStdString(createThreadErrorText(WorkerKind::Ftp)), static_cast<int>(BoxIcon::Warning),
                 static_cast<int>(BoxButtons::Ok));
}

void FtpTrial::FinishFtp()
{
    TFormOptions& f = form();
    if (auto handle = f.takeTrial(TrialKind::Ftp)) {
        if (auto* trial = dynamic_cast<FtpWorkerTrial*>(handle.get()); trial && trial->worker()) {
            TFTPThread& worker = *trial->worker();
            worker.join();
            const std::string& hint = worker.failureHint();
            // The failure text is the worker's text, then its hint on a new line when there is
            // one. It is read after join(), so the worker has finished writing it.
            m_lastFailure = fromSettingsText(worker.failureText() + (hint.empty() ? "" : "\n" + hint));
        }
        handle->waitFor();
    }
    f.pageFtp()->setTrialRunning(false);
    f.SetFtpRunning(false);
}

void FtpTrial::FtpProgress(std::intptr_t step, std::intptr_t value)
{
    form().pageFtp()->LabelFTPResult->setText(QStringLiteral("Test result: ") +
                                              QString::fromStdString(ftpProgressText(step, value)));
}

void FtpTrial::FtpEnd(std::intptr_t lParam)
{
    TFormOptions& f = form();
    // The close query may have freed the worker already.
    if (!f.trial(TrialKind::Ftp))
        return;
    FinishFtp();
    // Only lParam 1 is success.
    const bool succeeded = lParam == 1;
    f.SetFtpTested(succeeded);
    f.pageConnection()->appendRasLineWhenDialling(succeeded ? QStringLiteral("Transfer by FTP: OK")
                                                            : QStringLiteral("Fail Transfert by FTP"));
    if (succeeded)
        m_lastFailure.clear();
    // After a success the tooltip is set to an empty text, which removes it; after a failure it
    // holds the reason that FinishFtp stored.
    f.pageFtp()->LabelFTPResult->setToolTip(m_lastFailure);
}

} // namespace orv
