#include "FaxTrial.h"

#include "AppMessageBox.h"
#include "PageAlarm.h"
#include "PageFax.h"
#include "PageLog.h"
#include "SettingsText.h"
#include "TFormOptions.h"
#include "WorkerTrial.h"
#include "core/actions/FaxTrialText.h"
#include "core/actions/TFaxThread.h"
#include "core/worker/WorkerKind.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace orv {

namespace {

using FaxJobTrial = WorkerTrial<TFaxThread>;

} // namespace

FaxTrial::FaxTrial(TFormOptions& form) : TrialController(form)
{
    connect(form.pageFax(), &PageFax::testRequested, this, &FaxTrial::BitBtnTestFAXClick);
}

PageFax& FaxTrial::page() const { return *form().pageFax(); }

TFaxThread* FaxTrial::job() const
{
    const auto* trial = dynamic_cast<FaxJobTrial*>(form().trial(TrialKind::Fax));
    return trial ? trial->worker() : nullptr;
}

bool FaxTrial::handleWorkerMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam)
{
    switch (message) {
    case WM_FAX_END:
        FinishFaxJob();
        form().SetFaxTested(lParam == 1);
        form().SetFaxRunning(false);
        return true;
    case WM_FAX_PROGRESS:
        FaxProgress(wParam, lParam);
        return true;
    default:
        return false;
    }
}

void FaxTrial::BitBtnTestFAXClick()
{
    TFormOptions& f = form();
    const bool internetRunning =
        f.smtpRunning() || f.ftpRunning() || f.trial(TrialKind::Email) || f.trial(TrialKind::Ftp) || f.dialling();
    if (internetRunning && f.pageAlarm()->CheckBoxSameDevice->isChecked()) {
        f.messageBox(QStringLiteral("E-mail and/or FTP running...\rand using the same modem."),
                     static_cast<int>(BoxIcon::Information), static_cast<int>(BoxButtons::Ok));
        return;
    }
    if (f.trial(TrialKind::Fax)) {
        // The stop is asynchronous: the job's own messages replace this
        // caption and its end gives the page back.
        StopFaxJob();
        page().LabelFAXResult->setText(QStringLiteral("Test result: Already in use - Abort request"));
        return;
    }
    try {
        f.SetModified(true);
        // A test carries the latest picture only (an empty path draws the
        // missing-picture box).
        m_pictures = {f.lastImage()};
        StartFaxJob(m_pictures);
    } catch (const std::exception&) {
        page().LabelFAXResult->setText(QStringLiteral("Test result: Error send by FAX"));
    }
}

void FaxTrial::StartFaxJob(const std::vector<std::string>& pictures)
{
    TFormOptions& f = form();
    if (f.trial(TrialKind::Fax))
        return;
    PageFax& p = page();
    f.SetFaxRunning(true);
    p.setTrialRunning(true);
    p.ApplyFaxSettings();
    f.SetFaxTested(false);

    // The slot is taken before anything can process events, so neither a
    // second press nor the close query finds it free meanwhile.
    auto owned = std::make_unique<FaxJobTrial>([](TFaxThread& job) { job.requestStop(); });
    FaxJobTrial* trial = owned.get();
    f.setTrial(TrialKind::Fax, std::move(owned));
    const std::vector<std::string> numbers = p.faxNumbers();
    FaxSettings fax;
    p.save(fax);
    AlerteSettings alerte;
    alerte.log = f.pageLog()->CheckBoxLogFile->isChecked();
    const auto result = trial->slot().start(
        [&] {
            return std::make_unique<TFaxThread>(&f, f.files().faxLog(), f.files().faxTempBmp(), &pictures, &numbers,
                                                &f.Fax());
        },
        [&](TFaxThread& job) {
            job.setClock(*m_clock);
            setUpFaxRun(job, fax, alerte, true);
        });
    if (result == WorkerSlot<TFaxThread>::StartResult::Started)
        return;
    FinishFaxJob();
    f.SetFaxRunning(false);
    f.messageBox(QString::fromStdString(createThreadErrorText(WorkerKind::Fax)), static_cast<int>(BoxIcon::Warning),
                 static_cast<int>(BoxButtons::Ok));
}

void FaxTrial::StopFaxJob()
{
    // The job's stop is safe from this thread: it aborts the modem's call
    // without touching the port, which stays with the job's own thread.
    if (TrialHandle* trial = form().trial(TrialKind::Fax))
        trial->requestStop();
}

void FaxTrial::FinishFaxJob()
{
    if (auto trial = form().takeTrial(TrialKind::Fax))
        trial->waitFor();
    page().setTrialRunning(false);
    form().SetFaxRunning(false);
}

void FaxTrial::FaxProgress(std::intptr_t code, std::intptr_t value)
{
    page().LabelFAXResult->setText(QStringLiteral("Test result: ") +
                                   QString::fromStdString(faxProgressText(static_cast<int>(code), value)));
    // A modem error stops the job from here as well.
    if (code == kFaxError && form().trial(TrialKind::Fax))
        StopFaxJob();
}

} // namespace orv
