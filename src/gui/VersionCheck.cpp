#include "VersionCheck.h"

#include "AppMessageBox.h"
#include "DialUpController.h"
#include "PageConnection.h"
#include "PageUpgrade.h"
#include "SettingsText.h"
#include "TFormOptions.h"
#include "core/actions/VersionDownload.h"
#include "core/platform/AtomicFile.h"

#include <QCheckBox>
#include <QLineEdit>

#include <optional>
#include <system_error>

namespace orv {

namespace {

constexpr int kProxyType = 1; // "Proxy / Firewall"

} // namespace

VersionCheck::VersionCheck(TFormOptions& form) : TrialController(form)
{
    connect(form.pageUpgrade(), &PageUpgrade::checkRequested, this, &VersionCheck::BitBtnUpdateClick);
    connect(form.pageUpgrade(), &PageUpgrade::abortRequested, this, &VersionCheck::BitBtnCancelUpdateClick);
}

VersionCheck::~VersionCheck()
{
    m_stop.signal();
    if (m_download.joinable())
        m_download.join();
}

void VersionCheck::BitBtnUpdateClick()
{
    if (m_running || m_starting)
        return;
    TFormOptions& f = form();
    PageUpgrade& page = *f.pageUpgrade();
    // Read at every check: the address is provisioned, never edited here.
    VersionCheckRequest request;
    request.url = MainIni::load(f.files()).checkVer;
    if (request.url.empty()) {
        f.messageBox(QString::fromLatin1(kVersionCheckNoUrl), static_cast<int>(BoxIcon::Warning),
                     static_cast<int>(BoxButtons::Ok));
        return;
    }

    m_overConnectionStep = f.pageConnection()->connectionType() != kProxyType;
    DialUpController& dialUp = *f.dialUpController();
    if (m_overConnectionStep) {
        // Events are handled while the line comes up: a second press must
        // not start a second check.
        m_starting = true;
        const bool lineReady = f.RequestDialUpConnection(DialUpCaller::Version);
        m_starting = false;
        // The dial-up log says why; the page shows nothing new.
        if (!lineReady) {
            dialUp.restartInactivityCountdown();
            return;
        }
    } else {
        request.proxy = versionCheckProxy(
            toSettingsText(page.EditHTTPProxy->text()), toSettingsText(page.EditHTTPProxyPort->text()),
            page.CheckBoxAuthentificateHTTPProxy->isChecked(), toSettingsText(page.EditHTTPProxyUser->text()),
            toSettingsText(page.EditHTTPProxyPassword->text()));
    }

    std::optional<StagedFile> download;
    try {
        download.emplace(f.files().versionFile());
    } catch (const FileWriteError&) {
        // Nothing started: the buttons stay as they are.
        page.showCheckResult(fromSettingsText(versionFileRefusedText(f.files().versionFile())));
        if (m_overConnectionStep)
            dialUp.restartInactivityCountdown();
        return;
    }
    page.setCheckRunning(true);
    page.showCheckResult(QString::fromLatin1(kVersionCheckWait));
    m_stop.clear();
    m_running = true;
    Clock* clock = m_clock ? m_clock : &systemClock();
    try {
        m_download = std::thread([this, clock, request, file = std::move(*download)]() mutable {
            const VersionCheckResult result = runVersionCheck(request, std::move(file), &m_stop, *clock);
            // Dropped with this object when the dialog goes first.
            QMetaObject::invokeMethod(this, [this, result] { finishCheck(result); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        VersionCheckResult failed;
        failed.text = versionFailureText(makeNetError(NetErrorKind::Failed, "No thread for the download"));
        finishCheck(failed);
    }
}

void VersionCheck::BitBtnCancelUpdateClick()
{
    if (m_running)
        m_stop.signal();
}

void VersionCheck::finishCheck(const VersionCheckResult& result)
{
    if (m_download.joinable())
        m_download.join();
    m_running = false;
    TFormOptions& f = form();
    PageUpgrade& page = *f.pageUpgrade();
    page.setCheckRunning(false);
    page.showCheckResult(fromSettingsText(result.text));
    // A line brought up for the check hangs up after the usual inactivity
    // instead of staying up until the next trial.
    if (m_overConnectionStep)
        f.dialUpController()->restartInactivityCountdown();
    emit checkFinished(result.completed);
}

} // namespace orv
