#pragma once

#include <cstdint>
#include <string>

namespace orv {

class TFax;
struct FaxSettings;

// What the Fax page shows after "Test result: " for a WM_FAX_PROGRESS code
// and its value; nothing for an unknown code. Code 13 is the time left,
// written as a time of day in the user's format.
std::string faxProgressText(int code, std::intptr_t value);

// The fax component as the settings of "Orv_FAX.DAT" describe it: what the
// Setup tab applies to the dialog's component before every trial.
void applyFaxSettings(const FaxSettings& settings, TFax& fax);

} // namespace orv
