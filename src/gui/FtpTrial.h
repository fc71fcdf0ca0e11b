#pragma once

#include "TrialController.h"

#include <QString>

#include <string>
#include <vector>

namespace orv {

class Clock;

// The dialog's side of the FTP trial: the FTP page's Test button, the start
// and finish steps, the progress captions and the end with the Alarm page's
// result. The worker uploads the latest picture and the web page file. A
// failure says why in the result label's tooltip.
class FtpTrial : public TrialController {
    Q_OBJECT
public:
    explicit FtpTrial(TFormOptions& form);

    bool handleWorkerMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) override;

    void BitBtnTestFTPClick();
    // Starts the worker with these files (after the dial-up step).
    void StartFtp(const std::vector<std::string>& files);
    // Frees the worker (waiting for its thread) and unlocks the page.
    void FinishFtp();
    void FtpProgress(std::intptr_t step, std::intptr_t value);
    void FtpEnd(std::intptr_t lParam);

    // The clock every worker counts its limits on (tests); null: the system's.
    void setWorkerClock(Clock* clock) { m_clock = clock; }
    // Why the last trial failed, as the tooltip shows it; empty after a
    // success.
    const QString& lastFailure() const { return m_lastFailure; }

private:
    Clock* m_clock = nullptr;
    bool m_starting = false; // between the Test button and the worker's start
    QString m_lastFailure;
};

} // namespace orv
