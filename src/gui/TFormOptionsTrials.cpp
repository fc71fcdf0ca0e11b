// The dialog's side of the alarm-sound and program trials: starting the
// worker, the page's running state, stopping, and the finish steps.

#include "TFormOptions.h"

#include "AppMessageBox.h"
#include "OptionsWidgets.h"
#include "PageAlarm.h"
#include "PageLog.h"
#include "PageProgram.h"
#include "SettingsText.h"
#include "WorkerTrial.h"
#include "core/actions/TSoundThread.h"
#include "core/actions/TWinExecThread.h"
#include "core/platform/SoundOutput.h"
#include "core/worker/WorkerKind.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace orv {

namespace {

using SoundTrial = WorkerTrial<TSoundThread>;
using ProgramTrial = WorkerTrial<TWinExecThread>;

// Marks a trial start in progress for as long as it lives.
class StartingTrial {
public:
    // Sets the flag when the guard is made and clears it when the guard goes out of scope, so
    // every return path of the holding method drops it.
    explicit StartingTrial(bool& flag) : m_flag(flag) { m_flag = true; }
    ~StartingTrial() { m_flag = false; }
    StartingTrial(const StartingTrial&) = delete;
    StartingTrial& operator=(const StartingTrial&) = delete;

private:
    // Refers to the form's own flag, so the guard must not outlive the form.
    bool& m_flag;
};

// Warns that the worker thread for this kind could not be created, with the kind's text and a
// single OK button.
void showCreateThreadError(TFormOptions& form, WorkerKind kind)
{
    form.messageBox(QString::fromStdString(createThreadErrorText(kind)), static_cast<int>(BoxIcon::Warning),
                    static_cast<int>(BoxButtons::Ok));
}

} // namespace

// --- alarm sound ---------------------------------------------------------------

void TFormOptions::BitBtnTestSOUNDClick()
{
    // The Play button toggles: a filled sound slot means a trial is running, so the press stops
    // it.
    if (trial(TrialKind::Sound))
        StopSound();
    else
        StartSound();
}

void TFormOptions::StartSound()
{
    // A start while a trial still holds the slot does nothing.
    if (trial(TrialKind::Sound))
        return;
    // The sound output is made lazily on the first Play, on the dialog's thread, and is kept in
    // the services for later trials.
    if (!m_services.sound)
        m_services.sound = createDefaultSoundOutput();

    // Stopping ends the loop, or at close a sound played once; the worker
    // then ends by itself. The trial takes its slot first: the start
    // processes events, and a second press meanwhile must find the slot taken.
    auto owned = std::make_unique<SoundTrial>([](TSoundThread& worker) { worker.stopSound(); });
    SoundTrial* sound = owned.get();
    setTrial(TrialKind::Sound, std::move(owned));
    // Keeps m_startingTrial raised for the rest of this method, so a close during the event
    // processing below has to wait.
    const StartingTrial starting(m_startingTrial);
    PageAlarm& page = *m_alarm;
    // Read once here, so the button state and the worker's loop setting come from the same value.
    const bool loop = page.CheckBoxSoundLoop->isChecked();
    // The first lambda makes the worker with the sound log and the process's sound channel; the
    // second sets up the page and the worker.
    const auto result = sound->slot().start(
        [this] { return std::make_unique<TSoundThread>(this, m_files.soundLog(), *m_services.sound); },
        [&](TSoundThread& worker) {
            SetSoundRunning(true);
            page.BitBtnTestSOUND->setText(QStringLiteral("Sto&p"));
            // Stop is only offered for a looping sound; a sound played once ends by itself.
            page.BitBtnTestSOUND->setEnabled(loop);
            page.CheckBoxBip->setEnabled(false);
            page.FilenameEditSound->setEnabled(false);
            page.CheckBoxSoundLoop->setEnabled(false);
            // Lets the page repaint in its running state while user input stays blocked.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            worker.setIsTest(true);
            worker.setLogEnabled(m_log->CheckBoxLogFile->isChecked());
            worker.setSoundFile(toSettingsText(page.FilenameEditSound->text()));
            worker.setLoop(loop);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    // On success the trial keeps its slot until a finish step clears it.
    if (result == WorkerSlot<TSoundThread>::StartResult::Started)
        return;
    // Any other result: the slot is emptied and the page reset before the warning is shown.
    FinishSound();
    SetSoundRunning(false);
    showCreateThreadError(*this, WorkerKind::Sound);
}

void TFormOptions::StopSound()
{
    if (auto* sound = trial(TrialKind::Sound)) {
        // The worker ends its loop and then posts its end message; processing events lets that
        // message be handled now.
        sound->requestStop();
        QCoreApplication::processEvents();
    }
}

void TFormOptions::FinishSound()
{
    // Taking the handle empties the slot, and waitFor blocks until the thread has ended; with an
    // empty slot only the page is reset.
    if (auto sound = takeTrial(TrialKind::Sound))
        sound->waitFor();
    PageAlarm& page = *m_alarm;
    page.BitBtnTestSOUND->setText(QStringLiteral("Pla&y"));
    page.BitBtnTestSOUND->setEnabled(true);
    page.CheckBoxBip->setEnabled(true);
    page.FilenameEditSound->setEnabled(true);
    page.CheckBoxSoundLoop->setEnabled(true);
    SetSoundRunning(false);
}

// --- program -------------------------------------------------------------------

void TFormOptions::StartProgram()
{
    if (trial(TrialKind::Program))
        return;
    PageProgram& page = *m_program;
    // The page's texts are read before the start, so the worker gets the values as they were at
    // the press.
    const std::string command = toSettingsText(page.FilenameEditProgram->text());
    const std::string parameters = toSettingsText(page.EditParam->text());
    const std::string startFolder = toSettingsText(page.DirectoryEditDirProg->text());
    // Maps the combo's index to the worker's window style.
    const std::int16_t style = TWinExecThread::windowStyleForIndex(page.ComboBoxWindowStyle->currentIndex());
    // The wait-for-end choice is read from the Alarm page, not the Program page.
    const bool waitForEnd = m_alarm->CheckBoxWinExecWait->isChecked();

    // The slot is taken before events are processed, so that neither a
    // second press nor the close query can slip in during the start.
    auto owned = std::make_unique<ProgramTrial>();
    ProgramTrial* program = owned.get();
    setTrial(TrialKind::Program, std::move(owned));
    const StartingTrial starting(m_startingTrial);
    page.setTrialRunning(true);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Clears the earlier result, so a failed or still-running trial never shows as tested.
    SetWinExecTested(false);
    const auto result = program->slot().start(
        [this] { return std::make_unique<TWinExecThread>(this, m_files.exeLog()); },
        [&](TWinExecThread& worker) {
            SetWinExecRunning(true);
            worker.setIsTest(true);
            worker.setLogEnabled(m_log->CheckBoxLogFile->isChecked());
            worker.setCommand(command);
            worker.setParameters(parameters);
            worker.setStartFolder(startFolder);
            worker.setWindowStyle(style);
            worker.setWaitForEnd(waitForEnd);
            // When the trial waits for the program, the result caption says so until the finish
            // step updates it.
            if (waitForEnd)
                page.LabelWINEXECResult->setText(QStringLiteral("Test result: Wait end of program"));
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    if (result == WorkerSlot<TWinExecThread>::StartResult::Started)
        return;
    // A failed start frees the slot and resets the page before the warning.
    FinishProgram();
    showCreateThreadError(*this, WorkerKind::Program);
}

void TFormOptions::FinishProgram()
{
    // Blocks until the program's thread has ended; an empty slot only resets the page and the
    // running flag.
    if (auto program = takeTrial(TrialKind::Program))
        program->waitFor();
    m_program->setTrialRunning(false);
    SetWinExecRunning(false);
}

} // namespace orv
