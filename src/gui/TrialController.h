#pragma once

#include <QObject>

#include <cstdint>

namespace orv {

class TFormOptions;

// The dialog's side of one trial: its start, its progress, its end and its
// result. The form hosts one per trial and offers it every worker message,
// so the form itself does not grow with each trial.
class TrialController : public QObject {
    Q_OBJECT
public:
    explicit TrialController(TFormOptions& form);
    ~TrialController() override;

    // A worker message on the dialog's thread; true when it was this
    // trial's (the form then looks no further).
    virtual bool handleWorkerMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) = 0;

protected:
    TFormOptions& form() const { return m_form; }

private:
    TFormOptions& m_form;
};

} // namespace orv
