#pragma once

#include "TrialController.h"
#include "core/base/Clock.h"

#include <string>
#include <vector>

namespace orv {

class PageFax;
class TFaxThread;

// The Fax page's Test: starting the fax job with the latest picture,
// aborting it, its progress on the page and its result on the Alarm page.
class FaxTrial : public TrialController {
    Q_OBJECT
public:
    explicit FaxTrial(TFormOptions& form);

    bool handleWorkerMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) override;

    // Test while idle, Abort while the job runs.
    void BitBtnTestFAXClick();
    void StartFaxJob(const std::vector<std::string>& pictures);
    // Asks the job to stop; it ends by itself with its end message.
    void StopFaxJob();
    // Frees the job and gives the page back.
    void FinishFaxJob();
    void FaxProgress(std::intptr_t code, std::intptr_t value);

    // The clock of the job's pauses and waits (tests pass a fast one); it
    // must outlive the jobs.
    void setClock(Clock& clock) { m_clock = &clock; }
    // The running job, or null.
    TFaxThread* job() const;

private:
    PageFax& page() const;

    Clock* m_clock = &systemClock();
    // The dialog's picture list: the latest picture.
    std::vector<std::string> m_pictures;
};

} // namespace orv
