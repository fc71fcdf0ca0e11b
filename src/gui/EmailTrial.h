#pragma once

#include "TrialController.h"
#include "core/net/NetError.h"

#include <QString>

#include <string>
#include <vector>

namespace orv {

class Clock;
class TSMTPThread;

// The dialog's side of the e-mail trial: the E-mail page's Test button, the
// start and finish steps, the progress captions, and the end with its box
// and the Alarm page's result. The worker sends the test e-mail.
class EmailTrial : public TrialController {
    Q_OBJECT
public:
    explicit EmailTrial(TFormOptions& form);

    bool handleWorkerMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) override;

    void BitBtnTestSmtpClick();
    // Starts the worker with these attachments (after the dial-up step).
    void StartEmail(const std::vector<std::string>& files);
    // Frees the worker (waiting for its thread) and unlocks the page.
    void FinishEmail();
    void EmailProgress(std::intptr_t step);
    void EmailEnd(std::intptr_t lParam);

    // The clock every worker counts its limits on (tests); null: the system's.
    void setWorkerClock(Clock* clock) { m_clock = clock; }
    // Why the last trial failed; ok after a success.
    const NetError& lastFailure() const { return m_lastFailure; }

    // The failure box: the usual text, then after an empty line the reason
    // and, where the failure is recognised, a hint; within the box's 255
    // characters.
    static QString failureText(const NetError& error);

private:
    Clock* m_clock = nullptr;
    bool m_starting = false; // between the Test button and the worker's start
    NetError m_lastFailure;
};

} // namespace orv
