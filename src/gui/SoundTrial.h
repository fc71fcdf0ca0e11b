#pragma once

#include "TrialController.h"

namespace orv {

class TFormStopAlarm;

// The dialog's side of the alarm sound: the Alarm page's Play/Stop button,
// the start and finish steps, the running flag and the stop-alarm window
// that follows it, and the close's stop. The worker plays the sound once,
// or in a loop until it is stopped.
class SoundTrial : public TrialController {
    Q_OBJECT
public:
    explicit SoundTrial(TFormOptions& form);

    bool handleWorkerMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) override;

    // Play while idle, Stop while a loop plays.
    void BitBtnTestSOUNDClick();
    void StartSound();
    // Asks the worker to end the sound; it then ends with WM_SOUND_END.
    void StopSound();
    // Frees the worker (waiting for its thread) and gives the page back.
    void FinishSound();
    // The close's step: the sound, looping or played once, is stopped and
    // its end message handled before this returns (the event loop runs).
    void StopSoundAtClose();

    // The running flag; while a looping sound runs the stop-alarm window
    // shows.
    void SetSoundRunning(bool running);
    bool running() const { return m_running; }
    // Created hidden with the dialog, owned by it; its click arrives here at
    // once, not through the queue.
    TFormStopAlarm* stopAlarmWindow() const { return m_stopAlarm; }

private:
    TFormStopAlarm* m_stopAlarm = nullptr;
    bool m_running = false;
};

} // namespace orv
