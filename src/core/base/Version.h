#pragma once

namespace orv {

// The version this program shows, compares with the published one and
// names in what it sends (e-mail, fax page).
inline constexpr const char* kProgramVersion = "3.6.0.0.EN";

} // namespace orv
