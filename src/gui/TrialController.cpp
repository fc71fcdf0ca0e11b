#include "TrialController.h"

#include "TFormOptions.h"

namespace orv {

// Owned by the form's list, not by Qt's parent chain.
TrialController::TrialController(TFormOptions& form) : m_form(form) {}

TrialController::~TrialController() = default;

} // namespace orv
