/*
 * Drives a trial of the alarm sound from the Alarm page: the Play/Stop button starts a
 * TSoundThread through a worker trial in the dialog's Sound slot, or asks a running one to stop.
 * The worker's WM_SOUND_END comes back through handleWorkerMessage and frees the slot, restoring
 * the page's controls; WM_STOP_ALARM comes from the stop-alarm window, which calls
 * handleWorkerMessage directly. The running flag also shows and hides that window when the loop
 * box is checked. At close, StopSoundAtClose asks for the stop and runs the event loop until the
 * end message has emptied the slot.
 */
#include "SoundTrial.h"

#include "AppMessageBox.h"
#include "OptionsWidgets.h"
#include "PageAlarm.h"
#include "PageLog.h"
#include "TFormOptions.h"
#include "TFormStopAlarm.h"
#include "WorkerTrial.h"
#include "core/actions/TSoundThread.h"
#include "core/platform/SoundOutput.h"
#include "core/worker/WorkerKind.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>

namespace orv {

namespace {

using SoundWorkerTrial = WorkerTrial<TSoundThread>;

} // namespace

SoundTrial::SoundTrial(TFormOptions& form) : TrialController(form)
{
    // The window has the dialog as parent.
    m_stopAlarm = new TFormStopAlarm(&form);
    // Its messages are handled at once on the calling side rather than posted through the dialog's
    // queue.
    m_stopAlarm->setTargetWindow([this](std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) {
        handleWorkerMessage(message, wParam, lParam);
    });
    connect(form.pageAlarm()->BitBtnTestSOUND, &QPushButton::clicked, this, &SoundTrial::BitBtnTestSOUNDClick);
}

bool SoundTrial::handleWorkerMessage(std::uint32_t message, std::intptr_t, std::intptr_t)
{
    switch (message) {
    case WM_SOUND_END:
        // Its lParam is always 1: the end of a sound is no test result.
        FinishSound();
        QCoreApplication::processEvents();
        SetSoundRunning(false);
        return true;
    case WM_STOP_ALARM:
        // Only asks for the stop; the slot is freed later, when WM_SOUND_END arrives.
        StopSound();
        return true;
    default:
        return false;
    }
}

void SoundTrial::BitBtnTestSOUNDClick()
{
    try {
        // The button's meaning follows the slot: occupied means Stop, empty means Play.
        if (form().trial(TrialKind::Sound))
            StopSound();
        else
            StartSound();
    } catch (const std::exception&) {
        // Errors around the start are not reported; a worker that cannot
        // start shows its own box.
    }
}

void SoundTrial::StartSound()
{
    TFormOptions& f = form();
    if (f.trial(TrialKind::Sound))
        return;
    // The sound output is created once, on the first Play, and kept in the dialog's services for
    // later trials.
    if (!f.services().sound)
        f.services().sound = createDefaultSoundOutput();
    SoundOutput& output = *f.services().sound;

    PageAlarm& page = *f.pageAlarm();
    AlerteSettings alerte;
    page.save(alerte);
    alerte.log = f.pageLog()->CheckBoxLogFile->isChecked();

    // Stopping ends the loop, or at close a sound played once; the worker
    // then ends by itself. The trial takes its slot before the start
    // processes events: a second press meanwhile must find it taken.
    auto owned = std::make_unique<SoundWorkerTrial>([](TSoundThread& worker) { worker.stopSound(); });
    SoundWorkerTrial* trial = owned.get();
    f.setTrial(TrialKind::Sound, std::move(owned));
    const TFormOptions::StartingTrial starting(f);
    const auto result = trial->slot().start(
        [&] { return std::make_unique<TSoundThread>(&f, f.files().soundLog(), output); },
        [&](TSoundThread& worker) {
            // Setting the flag first shows the stop-alarm window, when the loop box is checked,
            // before the sound starts.
            SetSoundRunning(true);
            page.BitBtnTestSOUND->setText(QStringLiteral("Sto&p"));
            // A sound played once cannot be stopped.
            page.BitBtnTestSOUND->setEnabled(alerte.loop);
            // The sound fields stay disabled while it plays, so the page keeps matching the
            // settings the worker was given.
            page.CheckBoxBip->setEnabled(false);
            page.FilenameEditSound->setEnabled(false);
            page.CheckBoxSoundLoop->setEnabled(false);
            // Lets the changed button and fields repaint; user input is held back so no click
            // reaches the page during the start.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            setUpSoundRun(worker, alerte, true);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    if (result == WorkerSlot<TSoundThread>::StartResult::Started)
        return;
    // The page's controls come back before the warning box, and the slot is already empty when it
    // shows.
    FinishSound();
    SetSoundRunning(false);
    f.messageBox(QString::fromStdString(createThreadErrorText(WorkerKind::Sound)), static_cast<int>(BoxIcon::Warning),
                 static_cast<int>(BoxButtons::Ok));
}

void SoundTrial::StopSound()
{
    if (TrialHandle* trial = form().trial(TrialKind::Sound)) {
        trial->requestStop();
        // Lets the stop request take effect and any queued message be handled; the slot stays
        // until WM_SOUND_END.
        QCoreApplication::processEvents();
    }
}

void SoundTrial::FinishSound()
{
    // Waits for the worker's thread after taking it from the slot, then restores every control the
    // start disabled.
    if (auto trial = form().takeTrial(TrialKind::Sound))
        trial->waitFor();
    PageAlarm& page = *form().pageAlarm();
    page.BitBtnTestSOUND->setText(QStringLiteral("Pla&y"));
    page.BitBtnTestSOUND->setEnabled(true);
    page.CheckBoxBip->setEnabled(true);
    page.FilenameEditSound->setEnabled(true);
    page.CheckBoxSoundLoop->setEnabled(true);
    SetSoundRunning(false);
}

void SoundTrial::StopSoundAtClose()
{
    TFormOptions& f = form();
    if (TrialHandle* trial = f.trial(TrialKind::Sound)) {
        trial->requestStop();
        // WaitForMoreEvents sleeps until an event comes, so the loop does not spin; it ends when
        // the end message's FinishSound empties the slot.
        while (f.trial(TrialKind::Sound))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void SoundTrial::SetSoundRunning(bool running)
{
    // Only real changes go further, so the window is not shown or hidden twice.
    if (running == m_running)
        return;
    m_running = running;
    // The loop box is disabled while a sound plays, so it reads the same at the flag's set and
    // clear; with it unchecked the window is never shown.
    if (form().pageAlarm()->CheckBoxSoundLoop->isChecked())
        m_stopAlarm->setVisible(running);
}

} // namespace orv
