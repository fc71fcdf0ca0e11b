#pragma once

#include "TrialController.h"

namespace orv {

// The dialog's side of the program launch: the Program page's Test button,
// the start and finish steps, the running flag, the result from the end
// message, and the close's wait. The worker starts the program and, with
// "Wait", waits for its end; nothing here can stop it.
class ProgramTrial : public TrialController {
    Q_OBJECT
public:
    explicit ProgramTrial(TFormOptions& form);

    bool handleWorkerMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) override;

    void BitBtnTestWINEXECClick();
    void StartProgram();
    // Frees the worker (waiting for its thread) and gives the page back.
    void FinishProgram();
    // The close's first step: while the started program runs, the user is
    // told to close it, until its end message has emptied the slot.
    void WaitForProgramAtClose();

    void SetWinExecRunning(bool running) { m_running = running; }
    bool running() const { return m_running; }

private:
    bool m_running = false;
};

} // namespace orv
