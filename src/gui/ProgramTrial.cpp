/*
 * Drives a trial run of the configured program from the Program page: the Test button calls
 * StartProgram, which copies the page's and the alarm settings, puts a worker trial in the
 * dialog's Program slot and starts a TWinExecThread through it. The worker's end arrives as
 * WM_PROGRAM_END through handleWorkerMessage, which frees the slot, records whether the run
 * succeeded and clears the running flag. A failed start frees the slot at once and shows a
 * warning. At close, WaitForProgramAtClose keeps asking the user to close the program until that
 * end message has emptied the slot.
 */
#include "ProgramTrial.h"

#include "AppMessageBox.h"
#include "PageAlarm.h"
#include "PageLog.h"
#include "PageProgram.h"
#include "TFormOptions.h"
#include "WorkerTrial.h"
#include "core/actions/TSMTPThread.h"
#include "core/actions/TWinExecThread.h"
#include "core/worker/WorkerKind.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>

namespace orv {

namespace {

using ProgramWorkerTrial = WorkerTrial<TWinExecThread>;

} // namespace

ProgramTrial::ProgramTrial(TFormOptions& form) : TrialController(form)
{
    // The page only signals the request; the start itself lives here.
    connect(form.pageProgram(), &PageProgram::testRequested, this, &ProgramTrial::BitBtnTestWINEXECClick);
}

bool ProgramTrial::handleWorkerMessage(std::uint32_t message, std::intptr_t, std::intptr_t lParam)
{
    // Other messages are left to the next controller in the dialog's list.
    if (message != WM_PROGRAM_END)
        return false;
    // The slot is emptied and the thread joined before the result is stored, so the close's wait
    // loop sees an empty slot once this message is handled.
    FinishProgram();
    // The outcome is read from lParam by isSuccessfulEnd; this also updates the alarm page's
    // Program checkbox and the result label.
    form().SetWinExecTested(isSuccessfulEnd(WorkerKind::Program, message, lParam));
    QCoreApplication::processEvents();
    SetWinExecRunning(false);
    return true;
}

void ProgramTrial::BitBtnTestWINEXECClick()
{
    try {
        StartProgram();
    } catch (const std::exception&) {
        form().pageProgram()->LabelWINEXECResult->setText(QStringLiteral("Test result: Error Execute program"));
    }
}

void ProgramTrial::StartProgram()
{
    TFormOptions& f = form();
    // A second press while a run is active does nothing.
    if (f.trial(TrialKind::Program))
        return;
    PageProgram& page = *f.pageProgram();
    ProgSettings prog;
    page.save(prog);
    AlerteSettings alerte;
    f.pageAlarm()->save(alerte);
    // The log switch sits on the Log page but is carried in the alarm settings, as LoadSettings
    // and SaveSettings do.
    alerte.log = f.pageLog()->CheckBoxLogFile->isChecked();

    // The slot is taken before events are processed, so that neither a
    // second press nor the close query can slip in during the start.
    auto owned = std::make_unique<ProgramWorkerTrial>();
    ProgramWorkerTrial* trial = owned.get();
    f.setTrial(TrialKind::Program, std::move(owned));
    // Lives until StartProgram returns, so it covers both event-loop runs below.
    const TFormOptions::StartingTrial starting(f);
    page.setTrialRunning(true);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The old result is cleared before the start, so a run that fails or is cut short never leaves
    // an earlier success shown.
    f.SetWinExecTested(false);
    const auto result = trial->slot().start(
        [&] { return std::make_unique<TWinExecThread>(&f, f.files().exeLog()); },
        [&](TWinExecThread& worker) {
            SetWinExecRunning(true);
            // Settings are copied into the worker only after the running flag is set; the last
            // argument marks it as a trial.
            setUpProgramRun(worker, prog, alerte, true);
            // "%f" in a trial: the newest picture there is.
            worker.setPicture(readLastImage(f.files(), f.lastImage()));
            // Only with Wait does the label say the dialog waits for the program's end.
            if (alerte.wait)
                page.LabelWINEXECResult->setText(QStringLiteral("Test result: Wait end of program"));
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    if (result == WorkerSlot<TWinExecThread>::StartResult::Started)
        return;
    FinishProgram();
    f.messageBox(QString::fromStdString(createThreadErrorText(WorkerKind::Program)),
                 static_cast<int>(BoxIcon::Warning), static_cast<int>(BoxButtons::Ok));
}

void ProgramTrial::FinishProgram()
{
    // takeTrial leaves the slot empty even when the handle is then destroyed here after waitFor
    // returns.
    if (auto trial = form().takeTrial(TrialKind::Program))
        trial->waitFor();
    form().pageProgram()->setTrialRunning(false);
    SetWinExecRunning(false);
}

void ProgramTrial::WaitForProgramAtClose()
{
    TFormOptions& f = form();
    // A started program cannot be stopped from here.
    while (f.trial(TrialKind::Program)) {
        const QString program = QFileInfo(f.pageProgram()->commandText()).fileName();
        // The box text uses "\r" as the line break, and shows only the file name of the command.
        f.messageBox(QStringLiteral("Before, you must close the program:\r") + program +
                         QStringLiteral("\rThen clic OK."),
                     static_cast<int>(BoxIcon::Warning), static_cast<int>(BoxButtons::Ok));
        QCoreApplication::processEvents();
    }
}

} // namespace orv
